// vantora-dry-run JOB ARGS...: the job Vantora JOB ARGS... would run, carried out without
// changing anything (fs/dry_run.h).
#include "program.h"
#include "standard_streams.h"

int main(int argc, char** argv) {
  vantora::reserve_standard_descriptors();
  return vantora::run_program(argc, argv, true);
}
