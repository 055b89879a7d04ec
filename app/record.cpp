#include "record.h"

namespace vantora {}  // namespace vantora
