/*
 * Reserves the standard descriptors first, then returns run_program's result as exit status.
 */
#include "program.h"
#include "standard_streams.h"

int main(int argc, char** argv) {
  vantora::reserve_standard_descriptors();
  return vantora::run_program(argc, argv, false);
}
