#include "tovstring.h"

namespace tovstring {}  // namespace tovstring
