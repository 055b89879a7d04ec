#include "tovdatetime.h"

namespace tovdatetime {}  // namespace tovdatetime
