// vantora-dry-run JOB ARGS...: the job Vantora JOB ARGS... would run, carried out without
// changing anything (fs/dry_run.h).
#include "program.h"

int main(int argc, char** argv) {
  return vantora::run_program(argc, argv, true);
}
