// tovdatetime: calendar arithmetic, date and time text, serial date-time values.
#ifndef VANTORA_DATETIME_TOVDATETIME_H
#define VANTORA_DATETIME_TOVDATETIME_H

#include <array>
#include <cstdint>
#include <string>

namespace tovdatetime {}  // namespace tovdatetime

#endif  // VANTORA_DATETIME_TOVDATETIME_H
