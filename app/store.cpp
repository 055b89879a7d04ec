#include "store.h"

namespace vantora {}  // namespace vantora
