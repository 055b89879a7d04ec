#include "pending.h"

namespace vantora {}  // namespace vantora
