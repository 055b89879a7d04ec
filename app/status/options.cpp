/*
 * Turns the command line into an Options, or into one line of error text. read_options has
 * getopt_long walk argv by kLongOptions and switches on the key it returns; numbers pass through
 * whole, and option_name supplies names for the messages. The words left over become station
 * codes. Rules between options are checked last, so the order they are given in does not matter.
 * getopt keeps its state in globals, so two calls must not overlap.
 */
#include "status/options.h"

#include <getopt.h>

#include <charconv>
#include <string_view>

namespace vantora::status {

// The upper limit for --points is typed out here and must change together with kMostPoints.
const char kUsage[] =
    "Usage: vantora-status [OPTION...] [--] [CODE...]\n"
    "The status of the stations in the working directory (without CODE: all of them),\n"
    "as a monitoring plugin: a line \"VANTORA STATE - ... | perfdata\", then the table.\n"
    "  --silent MINUTES     a station whose newest observation is older is a warning\n"
    "                       (default 60)\n"
    "  --stale MINUTES      a file waiting longer is a warning (default 120)\n"
    "  --critical MINUTES   a silent station or a file waiting past this is critical\n"
    "                       (default: none)\n"
    "  --lock-held MINUTES  a run holding the lock longer is a warning (default 60)\n"
    "  --donor-lag MINUTES  a donor reading older than the newest handled observation\n"
    "                       by more is a warning (default 60)\n"
    "  --json               print the figures as one JSON document, not the table\n"
    "  --prometheus FILE    write the figures as metrics to FILE\n"
    "  --html FILE          write a page with the table and plots to FILE\n"
    "  --points N           plot the newest N observations (default 200, up to 1000)\n"
    "  --donor DONOR        draw DONOR's store beside each station's observations\n"
    "  -h, --help           print this help\n"
    "  -V, --version        print the program's name and version\n"
    "Observation dates are read in the process's time zone (TZ).\n"
    "Exit status: 0 OK, 1 WARNING, 2 CRITICAL, 3 UNKNOWN (a code with no file, no\n"
    "station, or a command-line error).\n";

namespace {

constexpr long kMostPoints = 1000;
// Small enough that minutes can narrow the long to an int without loss.
constexpr long kMostMinutes = 1000000;

// The whole text must be one decimal number: from_chars takes no leading space or plus sign,
// reports empty or overflowing text as an error, and stops early at "12x", which the comparison
// with the end refuses. An out-of-range number is still written to value, so callers pass a local.
bool whole(std::string_view text, long least, long most, long& value) {
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  return error == std::errc() && end == text.data() + text.size() && value >= least &&
         value <= most;
}

// The keys start above every character code, so they cannot collide with 'h', 'V', ':' or '?' in
// the switch.
enum Key : int {
  kStale = 256,
  kSilent,
  kCritical,
  kLockHeld,
  kDonorLag,
  kJson,
  kPrometheus,
  kHtml,
  kPoints,
  kDonor,
};

// A null flag makes getopt_long return the last field as the key. Unique abbreviations work too:
// "--st" is --stale, while "--s" could also be --silent and is refused.
constexpr option kLongOptions[] = {
    {"stale", required_argument, nullptr, kStale},
    {"silent", required_argument, nullptr, kSilent},
    {"critical", required_argument, nullptr, kCritical},
    {"lock-held", required_argument, nullptr, kLockHeld},
    {"donor-lag", required_argument, nullptr, kDonorLag},
    {"json", no_argument, nullptr, kJson},
    {"prometheus", required_argument, nullptr, kPrometheus},
    {"html", required_argument, nullptr, kHtml},
    {"points", required_argument, nullptr, kPoints},
    {"donor", required_argument, nullptr, kDonor},
    {"help", no_argument, nullptr, 'h'},
    {"version", no_argument, nullptr, 'V'},
    {nullptr, 0, nullptr, 0},
};

// The option's name as given: "--stale" for "--stale=x" or an abbreviation's full name.
std::string option_name(int key) {
  for (const option& o : kLongOptions) {
    // The closing row has no name and must be skipped, as a null pointer cannot be appended to a
    // string.
    if (o.name != nullptr && o.val == key)
      return std::string("--") + o.name;
  }
  return std::string("-") + static_cast<char>(key);
}

// On failure into keeps its old value: "--stale 0" gives "--stale takes whole minutes from 1 to
// 1000000".
bool minutes(int key, const char* value, int least, int& into, std::string& error) {
  long number = 0;
  if (!whole(value, least, kMostMinutes, number)) {
    error = option_name(key) + " takes whole minutes from " + std::to_string(least) + " to " +
            std::to_string(kMostMinutes);
    return false;
  }
  into = static_cast<int>(number);
  return true;
}

}  // namespace

bool read_options(int argc, char** argv, Options& options, std::string& error) {
  // Nothing from an earlier call survives; after a failure, options holds whatever was read before
  // it.
  options = Options{};
  bool points_given = false;
  // Options and codes in any order ("+" is not given), codes that start with "-" after "--";
  // the messages are this program's own (":" and opterr 0).
  ::opterr = 0;
  ::optind = 0;  // a fresh start, as GNU getopt reads 0
  for (;;) {
    int index = -1;
    const int key = ::getopt_long(argc, argv, ":hV", kLongOptions, &index);
    if (key == -1)
      break;
    const std::string given = argv[::optind - 1];
    switch (key) {
      case 'h':
        // Reading goes on after --help, so a later mistake on the line still makes the call fail.
        options.help = true;
        break;
      case 'V':
        options.version = true;
        break;
      case kJson:
        options.json = true;
        break;
      case ':':
        error = option_name(::optopt) + " needs a value";
        return false;
      case '?':
        error = "unknown option " +
                (::optopt != 0 && !given.starts_with("--")
                     ? std::string("-") + static_cast<char>(::optopt)
                     : given) +
                "; vantora-status --help shows the options";
        return false;
      case kStale:
        if (!minutes(key, ::optarg, 1, options.gather.stale_minutes, error))
          return false;
        break;
      case kSilent:
        if (!minutes(key, ::optarg, 1, options.gather.silent_minutes, error))
          return false;
        break;
      case kCritical:
        if (!minutes(key, ::optarg, 1, options.gather.critical_minutes, error))
          return false;
        break;
      case kLockHeld:
        // Zero is accepted here and for --donor-lag; the other three limits start at 1.
        if (!minutes(key, ::optarg, 0, options.gather.lock_held_minutes, error))
          return false;
        break;
      case kDonorLag:
        if (!minutes(key, ::optarg, 0, options.gather.donor_lag_minutes, error))
          return false;
        break;
      case kPoints: {
        long number = 0;
        if (!whole(::optarg, 1, kMostPoints, number)) {
          error = "--points takes a number from 1 to " + std::to_string(kMostPoints);
          return false;
        }
        options.gather.points = static_cast<std::size_t>(number);
        points_given = true;
        break;
      }
      // Only --prometheus, --html and --donor arrive here. An empty value, as in "--html=", is
      // refused because an empty string means not given. A new key needs its own case, or its
      // value would end up in donor.
      default: {
        const std::string value = ::optarg;
        if (value.empty()) {
          error = option_name(key) + " needs a value";
          return false;
        }
        (key == kPrometheus ? options.prometheus
         : key == kHtml     ? options.html
                            : options.gather.donor) = value;
      }
    }
  }
  // getopt_long has moved the words that are not options behind the options, so the codes start at
  // optind.
  for (int i = ::optind; i < argc; ++i) {
    if (argv[i][0] == '\0') {
      error = "a station code cannot be empty";
      return false;
    }
    options.gather.codes.emplace_back(argv[i]);
  }
  // points has a default, so only the flag tells whether it was given; when both options lack a
  // page, the message names --points.
  if (options.html.empty() && (points_given || !options.gather.donor.empty())) {
    error =
        std::string(points_given ? "--points" : "--donor") + " is for the page: give --html FILE";
    return false;
  }
  options.gather.plots = !options.html.empty();
  return true;
}

}  // namespace vantora::status
