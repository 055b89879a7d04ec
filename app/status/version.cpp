#include "status/version.h"

namespace vantora::status {

// Set by the build from the project's version.
const char kProgramVersion[] = VANTORA_VERSION;

}  // namespace vantora::status
