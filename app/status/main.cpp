// vantora-status [OPTION...] [CODE...]: the state of the stations in the working directory, at a
// glance and for monitoring. It reads through the file-system layer and changes nothing: no
// lock is taken, nothing is written in the directory, no read waits.
#include <string>

#include "failure.h"
#include "fs/survey.h"
#include "standard_streams.h"
#include "status/figures.h"
#include "status/options.h"
#include "status/problems.h"
#include "status/reports.h"
#include "status/version.h"
#include "trace.h"

int main(int argc, char** argv) {
  vantora::reserve_standard_descriptors();
  using namespace vantora::status;
  using vantora::print_error_line;
  // Every line goes by the trace's route: the reports to standard output, the problems signed on
  // standard error.
  vantora::sign_error_lines("vantora-status");
  vantora::trace_to_standard_output();
  Options options;
  std::string error;
  if (!read_options(argc, argv, options, error)) {
    print_error_line(error);
    return kExitCommandLine;
  }
  if (options.help || options.version) {
    // The release, as the packages name it; Vantora's help banner keeps the version it has always
    // shown.
    vantora::print_lines(options.help ? std::string(kUsage)
                                      : std::string("vantora-status (Vantora) v") +
                                            vantora::status::kProgramVersion + "\n");
    vantora::flush_trace();
    return 0;
  }
  const DirectoryFigures figures = gather_figures(options.gather);
  for (const Problem& problem : figures.problems.listed)
    print_error_line(problem_line(problem));
  if (figures.problems.more > 0)
    print_error_line(std::to_string(figures.problems.more) + " more problems");
  int status = exit_status(figures);
  if (options.json) {
    const vantora::ContentPieces json = json_report(figures);
    for (std::string piece; json(piece);)
      vantora::print_lines(piece);
  } else if (options.prometheus.empty() && options.html.empty())
    vantora::print_lines(text_report(figures));
  vantora::flush_trace();
  // A report cut short must not pass for the directory's state: a critical failure of the check.
  if (const std::string failure = vantora::trace_write_failure(); !failure.empty()) {
    print_error_line("cannot write standard output: " + failure);
    status = worse_status(status, 2);
  }
  const auto write_report = [&](const std::string& path, const auto& content) {
    const vantora::IoStatus written = vantora::write_report_durably(path, content);
    if (const vantora::Failure failure = failure_of(vantora::Attempt::kWrite, path, written);
        failure.failed()) {
      print_error_line(failure_line(failure));
      status = 2;
    }
  };
  if (!options.prometheus.empty())
    write_report(options.prometheus, metrics_report(figures));
  if (!options.html.empty())
    write_report(options.html, html_report(figures));
  return status;
}
