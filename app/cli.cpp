#include "cli.h"

#include "exit_status.h"

namespace vantora {

void HELP() {}

int run_vantora(int, char**) {
  return kExitAllHandled;
}

}  // namespace vantora
