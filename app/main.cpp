#include <exception>
#include <string>

#include "cli.h"
#include "exit_status.h"
#include "stop_signals.h"
#include "trace.h"

namespace vantora {

// The program's trace goes to standard output's descriptor from its first line (trace.h).
void print_line_before_set_up(std::string_view text) {
  trace_to_standard_output();
  print_line(text);
}

}  // namespace vantora

int main(int argc, char** argv) {
  vantora::answer_signals();
  vantora::trace_to_standard_output();
  int status = vantora::kExitSomeUnhandled;
  try {
    status = vantora::run_vantora(argc, argv);
  } catch (const std::exception& e) {
    // A failure outside the handling of a file (each file's own is reported with its name): the
    // trace so far still reaches its reader.
    vantora::flush_trace();
    vantora::print_error_line(e.what());
    status = vantora::kExitSomeUnhandled;
  }
  vantora::flush_trace();
  // A trace that could not be written leaves the run's files handled, but whoever reads the log
  // must learn that it is incomplete.
  if (const std::string failure = vantora::trace_write_failure(); !failure.empty()) {
    vantora::print_error_line("cannot write standard output: " + failure);
    if (status == vantora::kExitAllHandled)
      status = vantora::kExitSomeUnhandled;
  }
  vantora::end_by_stop_signal();
  return status;
}
