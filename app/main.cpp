#include <exception>
#include <iostream>
#include <string>

#include "cli.h"
#include "exit_status.h"
#include "stop_signals.h"
#include "trace.h"

int main(int argc, char** argv) {
  std::ios::sync_with_stdio(false);
  vantora::answer_signals();
  vantora::trace_to_standard_output();
  int status = vantora::kExitSomeUnhandled;
  try {
    status = vantora::run_vantora(argc, argv);
  } catch (const std::exception& e) {
    // A failure outside the handling of a file (each file's own is reported with its name): the
    // trace so far still reaches its reader.
    vantora::flush_trace();
    std::cerr << "Vantora: " << e.what() << '\n';
    status = vantora::kExitSomeUnhandled;
  }
  vantora::flush_trace();
  // A trace that could not be written leaves the run's files handled, but whoever reads the log
  // must learn that it is incomplete.
  if (const std::string failure = vantora::trace_write_failure(); !failure.empty()) {
    std::cerr << "Vantora: cannot write standard output: " << failure << '\n';
    if (status == vantora::kExitAllHandled)
      status = vantora::kExitSomeUnhandled;
  }
  std::cerr.flush();
  vantora::end_by_stop_signal();
  return status;
}
