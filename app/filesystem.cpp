#include "filesystem.h"

namespace vantora {}  // namespace vantora
