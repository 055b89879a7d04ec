// The outcome of every call of the file-system layer (filesystem.h).
#ifndef VANTORA_APP_FS_IO_STATUS_H
#define VANTORA_APP_FS_IO_STATUS_H

#include <string>

namespace vantora {

// A failure is never dropped unseen: a caller that means to ignore one says so.
struct [[nodiscard]] IoStatus {
  bool ok = true;
  std::string reason;  // the system's words for the failure, empty when ok
  int error = 0;       // the system's error number, 0 when ok or when no call failed

  explicit operator bool() const { return ok; }
};

}  // namespace vantora

#endif  // VANTORA_APP_FS_IO_STATUS_H
