#include <exception>
#include <iostream>

#include "cli.h"
#include "exit_status.h"

int main(int argc, char** argv) {
  // The trace goes through std::cout alone; its own buffer spares a stdio call per line.
  std::ios::sync_with_stdio(false);
  int status = vantora::kExitSomeUnhandled;
  try {
    status = vantora::run_vantora(argc, argv);
  } catch (const std::exception& e) {
    // Out of memory on a huge line, say: the trace so far still reaches its reader.
    std::cout.flush();
    std::cerr << "Vantora: " << e.what() << '\n';
    return vantora::kExitSomeUnhandled;
  }
  std::cout.flush();
  return status;
}
