#include "derived.h"

namespace vantora {}  // namespace vantora
