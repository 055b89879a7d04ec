// vantora-journal COMMAND [OPTION...] [ARGUMENT...]: the journals of the working directory, read
// back. show and verify read through the file-system layer and change nothing: no lock is
// taken, nothing is written, no read waits.
#include <string>
#include <string_view>

#include "journal/commands.h"
#include "journal/options.h"
#include "standard_streams.h"
#include "status/version.h"
#include "trace.h"

int main(int argc, char** argv) {
  vantora::reserve_standard_descriptors();
  using namespace vantora::journal;
  using vantora::print_error_line;
  vantora::sign_error_lines("vantora-journal");
  vantora::trace_to_standard_output();
  const std::string_view first = argc > 1 ? argv[1] : "";
  int status = kExitOk;
  if (first == "-h" || first == "--help") {
    vantora::print_lines(program_usage());
  } else if (first == "-V" || first == "--version") {
    vantora::print_lines(std::string("vantora-journal (Vantora) v") +
                         vantora::status::kProgramVersion + "\n");
  } else if (const Command* command = find_command(first)) {
    status = command->run(argc - 1, argv + 1);
  } else {
    print_error_line((first.empty()            ? std::string("no command given")
                      : first.starts_with('-') ? "unknown option " + std::string(first)
                                               : "unknown command " + std::string(first)) +
                     "; vantora-journal --help shows the commands");
    return kExitCommandLine;
  }
  vantora::flush_trace();
  // A report cut short must not pass for the journals' state: a critical failure of the check.
  if (const std::string failure = vantora::trace_write_failure(); !failure.empty()) {
    print_error_line("cannot write standard output: " + failure);
    status = worse_status(status, kExitCritical);
  }
  return status;
}
