// The command line of vantora-status.
#ifndef VANTORA_APP_STATUS_OPTIONS_H
#define VANTORA_APP_STATUS_OPTIONS_H

#include <string>
#include <vector>

#include "status/figures.h"

namespace vantora::status {

struct Options {
  GatherOptions gather;
  bool json = false;
  bool help = false;
  bool version = false;
  std::string prometheus;  // the metrics file, or "" for none
  std::string html;        // the page, or "" for none
};

// The usage lines, for -h and the man page's synopsis.
extern const char kUsage[];

// Reads argv into options; false with the one line that says what is wrong.
bool read_options(int argc, char** argv, Options& options, std::string& error);

// The command-line error's exit status.
constexpr int kExitCommandLine = 3;

}  // namespace vantora::status

#endif  // VANTORA_APP_STATUS_OPTIONS_H
