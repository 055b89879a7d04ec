// The names a station's files go by in the working directory.
#ifndef VANTORA_APP_FILE_NAMES_H
#define VANTORA_APP_FILE_NAMES_H

#include <string>

namespace vantora {

// The name a waiting observation file takes once it is handled: "X.tx" becomes "X.txt", which
// no search for waiting files matches.
inline std::string handled_name(const std::string& waiting) {
  return waiting + "t";
}

}  // namespace vantora

#endif  // VANTORA_APP_FILE_NAMES_H
