#include "journal/options.h"

#include "trace.h"

namespace vantora::journal {

namespace {

bool digits(std::string_view text, std::size_t at, std::size_t count, int least, int most) {
  int value = 0;
  for (std::size_t i = at; i < at + count; ++i) {
    if (i >= text.size() || text[i] < '0' || text[i] > '9')
      return false;
    value = value * 10 + (text[i] - '0');
  }
  return value >= least && value <= most;
}

}  // namespace

bool read_time_bound(std::string_view given, TimeBound& bound) {
  if (!(given.size() == 10 || given.size() == 16) || !digits(given, 0, 4, 0, 9999) ||
      given[4] != '-' || !digits(given, 5, 2, 1, 12) || given[7] != '-' ||
      !digits(given, 8, 2, 1, 31))
    return false;
  bound.text = std::string(given.substr(0, 10));
  if (given.size() == 10)
    return true;
  if ((given[10] != ' ' && given[10] != 'T') || !digits(given, 11, 2, 0, 23) || given[13] != ':' ||
      !digits(given, 14, 2, 0, 59))
    return false;
  bound.text += 'T';
  bound.text += given.substr(11, 5);
  return true;
}

bool within(const std::string& time, const TimeBound& from, const TimeBound& to) {
  // The texts are of fixed width: their order is the times'. A bound compares with as much of
  // the time as it gives, so that it holds for the whole day or minute.
  if (from.given() && time.compare(0, from.text.size(), from.text) < 0)
    return false;
  return !to.given() || time.compare(0, to.text.size(), to.text) <= 0;
}

bool month_within(const std::string& month, const TimeBound& from, const TimeBound& to) {
  const auto month_of = [](const TimeBound& bound) {
    return bound.text.substr(0, 4) + bound.text.substr(5, 2);
  };
  if (from.given() && month < month_of(from))
    return false;
  return !to.given() || month <= month_of(to);
}

std::string option_name(const option* longs, int key) {
  for (const option* o = longs; o->name != nullptr; ++o) {
    if (o->val == key)
      return std::string("--") + o->name;
  }
  return std::string("-") + static_cast<char>(key);
}

bool read_command_line(int argc, char** argv, const char* short_options, const option* longs,
                       const OptionTaker& take, std::vector<std::string>& operands,
                       std::string& error) {
  // Options and operands in any order, operands that start with "-" after "--"; the messages are
  // this program's own (":" and opterr 0).
  const std::string shorts = std::string(":") + short_options;
  ::opterr = 0;
  ::optind = 0;  // a fresh start, as GNU getopt reads 0
  for (;;) {
    const int key = ::getopt_long(argc, argv, shorts.c_str(), longs, nullptr);
    if (key == -1)
      break;
    const std::string given = argv[::optind - 1];
    if (key == ':') {
      error = option_name(longs, ::optopt) + " needs a value";
      return false;
    }
    if (key == '?') {
      error = "unknown option " + (::optopt != 0 && !given.starts_with("--")
                                       ? std::string("-") + static_cast<char>(::optopt)
                                       : given);
      return false;
    }
    if (!take(key, ::optarg, error))
      return false;
  }
  operands.assign(argv + ::optind, argv + argc);
  return true;
}

int command_line_error(const std::string& command, const std::string& error) {
  print_error_line(command + ": " + error + "; vantora-journal " + command +
                   " --help shows the options");
  return kExitCommandLine;
}

}  // namespace vantora::journal
