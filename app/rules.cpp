#include "rules.h"

namespace vantora {}  // namespace vantora
