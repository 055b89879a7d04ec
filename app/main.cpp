#include <iostream>

#include "cli.h"

int main(int argc, char** argv) {
  const int status = vantora::run_vantora(argc, argv);
  std::cout.flush();
  return status;
}
