/*
 * Hands the command line to run_program and returns its result.
 */
#include "program.h"

int main(int argc, char** argv) {
  return vantora::run_program(argc, argv, false);
}
