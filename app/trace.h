// The run's trace: plain lines on standard output.
//
// The program's trace is held in its own buffer and written with write(2): a file's lines are
// written out once the file is handled, and a failed write (a full disk, a reader that has gone)
// is remembered rather than ending the run. Until trace_to_standard_output is called the lines
// go to std::cout, where the tests of single routines collect them.
#ifndef VANTORA_APP_TRACE_H
#define VANTORA_APP_TRACE_H

#include <string>
#include <string_view>

namespace vantora {

// Writes one line to standard output.
void print_line(std::string_view text);

// Sends the trace to standard output through the program's own buffer. Called once, by main.
void trace_to_standard_output();

// Writes out the lines the trace holds.
void flush_trace();

// The system's reason for the first write of the trace that failed, or "" when none has.
std::string trace_write_failure();

}  // namespace vantora

#endif  // VANTORA_APP_TRACE_H
