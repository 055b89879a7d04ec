// The run's trace: plain lines on standard output, buffered, flushed when the program ends.
#ifndef VANTORA_APP_TRACE_H
#define VANTORA_APP_TRACE_H

#include <string_view>

namespace vantora {

// Writes one line to standard output.
void print_line(std::string_view text);

}  // namespace vantora

#endif  // VANTORA_APP_TRACE_H
