// vantora-status [OPTION...] [CODE...]: the state of the stations in the working directory, at a
// glance and for monitoring. It reads through the file-system layer and changes nothing: no
// lock is taken, nothing is written in the directory, no read waits.
#include <unistd.h>

#include <string>

#include "fs/survey.h"
#include "status/escape.h"
#include "status/figures.h"
#include "status/options.h"
#include "status/problems.h"
#include "status/reports.h"

namespace {

void write_out(int fd, const std::string& text) {
  std::size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n <= 0)
      return;
    done += static_cast<std::size_t>(n);
  }
}

void tell(const std::string& line) {
  write_out(STDERR_FILENO, line + "\n");
}

}  // namespace

int main(int argc, char** argv) {
  using namespace vantora::status;
  Options options;
  std::string error;
  if (!read_options(argc, argv, options, error)) {
    tell("vantora-status: " + error);
    return kExitCommandLine;
  }
  if (options.help) {
    write_out(STDOUT_FILENO, kUsage);
    return 0;
  }
  const DirectoryFigures figures = gather_figures(options.gather);
  for (const Problem& problem : figures.problems.listed)
    tell(problem_line(problem));
  if (figures.problems.more > 0)
    tell("vantora-status: " + std::to_string(figures.problems.more) + " more problems");
  int status = exit_status(figures);
  if (options.json) {
    const vantora::ContentPieces json = json_report(figures);
    for (std::string piece; json(piece);)
      write_out(STDOUT_FILENO, piece);
  } else if (options.prometheus.empty() && options.html.empty())
    write_out(STDOUT_FILENO, text_report(figures));
  const auto write_report = [&](const std::string& path, const auto& content) {
    if (const vantora::IoStatus written = vantora::write_report_durably(path, content); !written) {
      tell("vantora-status: Cannot write " + terminal_text(path) + ": " + written.reason);
      status = 2;
    }
  };
  if (!options.prometheus.empty())
    write_report(options.prometheus, metrics_report(figures));
  if (!options.html.empty())
    write_report(options.html, html_report(figures));
  return status;
}
