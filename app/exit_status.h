// The program's exit statuses.
#ifndef VANTORA_APP_EXIT_STATUS_H
#define VANTORA_APP_EXIT_STATUS_H

namespace vantora {

enum ExitStatus : int {
  kExitAllHandled = 0,     // every matched file was handled, or nothing matched
  kExitSomeUnhandled = 1,  // the run went through but left some matched file waiting, or met a
                           // problem with a file it handled
  kExitUsage = 2,          // a command-line error, or a first argument that names no job
};

}  // namespace vantora

#endif  // VANTORA_APP_EXIT_STATUS_H
