#include "instructions.h"

namespace vantora {}  // namespace vantora
