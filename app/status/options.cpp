/*
 * Turns the command line into an Options in one pass from left to right, stopping at the first
 * error with one line of explanation. Flags and station codes are dealt with first, so what
 * remains must be an option with a value, which is split off and checked by kind. Rules that
 * involve two options wait until the whole line is read, so the order of the options does not
 * matter.
 */
#include "status/options.h"

#include <charconv>
#include <string_view>

namespace vantora::status {

const char kUsage[] =
    "Usage: vantora-status [OPTION...] [CODE...]\n"
    "The status of the stations in the working directory (every station there without CODE).\n"
    "  --stale MINUTES    a waiting file older than this is a warning (default 120)\n"
    "  --json             print the figures as one JSON document instead of the table\n"
    "  --prometheus FILE  write the figures as metrics to FILE\n"
    "  --html FILE        write a page with the table and plots to FILE\n"
    "  --points N         plot the newest N observations (default 200, up to 1000)\n"
    "  --donor DONOR      draw the store of DONOR beside each station's observations\n"
    "  -h, --help         print this help\n"
    "Exit status: 0 all well, 1 warning, 2 critical, 3 command-line error.\n";

namespace {

constexpr long kMostPoints = 1000;
constexpr long kMostMinutes = 1000000;

// Accepts text only if from_chars uses it to the end and the number is in range: "30" passes,
// while "30m", " 30", "+30" and "" fail. On false, value may still have been overwritten, so
// callers use it only after true.
bool whole(std::string_view text, long least, long most, long& value) {
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  return error == std::errc() && end == text.data() + text.size() && value >= least &&
         value <= most;
}

}  // namespace

bool read_options(int argc, char** argv, Options& options, std::string& error) {
  options = Options{};
  bool points_given = false;
  bool codes_only = false;  // after "--"
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    // A lone "-" counts as an option here and is refused as unknown, unless "--" came before it.
    // An empty argument is refused even after "--".
    if (codes_only || arg.empty() || arg[0] != '-') {
      if (arg.empty()) {
        error = "a station code cannot be empty";
        return false;
      }
      options.gather.codes.push_back(arg);
      continue;
    }
    if (arg == "--") {
      codes_only = true;
      continue;
    }
    if (arg == "-h" || arg == "--help") {
      // Reading goes on after the help flag, so a later mistake still makes the call fail.
      options.help = true;
      continue;
    }
    if (arg == "--json") {
      options.json = true;
      continue;
    }
    // The options that take a value: "--stale 30" or "--stale=30".
    std::string value;
    const std::size_t equals = arg.find('=');
    // Without "=", equals is npos and substr yields the whole argument. "--json=1" gets past the
    // exact test above and ends here as an unknown option.
    const std::string name = arg.substr(0, equals);
    if (name != "--stale" && name != "--prometheus" && name != "--html" && name != "--points" &&
        name != "--donor") {
      error = "unknown option " + arg + "; vantora-status --help shows the options";
      return false;
    }
    if (equals != std::string::npos) {
      value = arg.substr(equals + 1);
    } else if (i + 1 < argc) {
      // The next argument is taken whatever it looks like, so a value may begin with a dash; the
      // increment keeps the loop from reading it again.
      value = argv[++i];
    } else {
      error = name + " needs a value";
      return false;
    }
    long number = 0;
    if (name == "--stale") {
      if (!whole(value, 1, kMostMinutes, number)) {
        error = "--stale takes whole minutes from 1 to " + std::to_string(kMostMinutes);
        return false;
      }
      options.gather.stale_minutes = static_cast<int>(number);
    } else if (name == "--points") {
      if (!whole(value, 1, kMostPoints, number)) {
        error = "--points takes a number from 1 to " + std::to_string(kMostPoints);
        return false;
      }
      options.gather.points = static_cast<std::size_t>(number);
      // The number alone cannot tell "--points 200" from the default of 200, and the check after
      // the loop needs to know.
      points_given = true;
    } else if (value.empty()) {
      // Catches "--html=" and the like. An empty file name would otherwise read as the option not
      // being given.
      error = name + " needs a value";
      return false;
    } else if (name == "--prometheus") {
      options.prometheus = value;
    } else if (name == "--html") {
      options.html = value;
    } else {
      options.gather.donor = value;
    }
  }
  if (options.html.empty() && (points_given || !options.gather.donor.empty())) {
    error =
        std::string(points_given ? "--points" : "--donor") + " is for the page: give --html FILE";
    return false;
  }
  options.gather.plots = !options.html.empty();
  return true;
}

}  // namespace vantora::status
