#include "program.h"

#include <exception>
#include <string>

#include "cli.h"
#include "exit_status.h"
#include "filesystem.h"
#include "stop_signals.h"
#include "trace.h"

namespace vantora {

// The program's trace goes to standard output's descriptor from its first line (trace.h).
void print_line_before_set_up(std::string_view text) {
  trace_to_standard_output();
  print_line(text);
}

int run_program(int argc, char** argv, bool dry) {
  answer_signals();
  trace_to_standard_output();
  int status = kExitSomeUnhandled;
  try {
    status = run_vantora(argc, argv, dry);
  } catch (const std::exception& e) {
    // A failure outside the handling of a file (each file's own is reported with its name): the
    // trace so far still reaches its reader.
    flush_trace();
    print_error_line(e.what());
    status = kExitSomeUnhandled;
  }
  flush_trace();
  // The job is worked out: other runs may go on, and only then does a dry run write what it
  // kept, however slowly its reader takes it.
  release_working_directory();
  // A trace that could not be written leaves the run's files handled, but whoever reads the log
  // must learn that it is incomplete.
  if (const std::string failure = trace_write_failure(); !failure.empty()) {
    print_error_line("cannot write standard output: " + failure);
    if (status == kExitAllHandled)
      status = kExitSomeUnhandled;
  }
  end_by_stop_signal();
  return status;
}

}  // namespace vantora
