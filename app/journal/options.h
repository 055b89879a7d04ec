// What the subcommands of vantora-journal share: their exit statuses, the reading of their
// command lines, and the dates that bound the records they take.
#ifndef VANTORA_APP_JOURNAL_OPTIONS_H
#define VANTORA_APP_JOURNAL_OPTIONS_H

#include <getopt.h>

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "status/figures.h"

namespace vantora::journal {

// The exit statuses are vantora-status's, a monitoring plugin's: 0 OK, 1 WARNING, 2 CRITICAL,
// 3 UNKNOWN (a command-line error, or a code with no journal).
constexpr int kExitOk = 0;
constexpr int kExitWarning = static_cast<int>(status::Weight::kWarning);
constexpr int kExitCritical = static_cast<int>(status::Weight::kCritical);
constexpr int kExitUnknown = static_cast<int>(status::Weight::kUnknown);
constexpr int kExitCommandLine = kExitUnknown;
using status::worse_status;

// A bound on the run times of the records taken, from the command line's "YYYY-MM-DD" or
// "YYYY-MM-DD HH:MM" (or "YYYY-MM-DDTHH:MM"), in UTC as the records time their runs. A day
// bounds with all of it: --to 2027-01-04 takes that whole day.
struct TimeBound {
  std::string text;  // "YYYY-MM-DD" or "YYYY-MM-DDTHH:MM", compared with the record's time
  bool given() const { return !text.empty(); }
};
bool read_time_bound(std::string_view given, TimeBound& bound);

// Whether a record's time ("2027-01-04T15:05:00Z") lies within from and to, each taken whole.
bool within(const std::string& time, const TimeBound& from, const TimeBound& to);
// Whether a journal of month ("YYYYMM") can hold records within from and to.
bool month_within(const std::string& month, const TimeBound& from, const TimeBound& to);

// The subcommand's command line read by getopt_long: argv[0] is the subcommand's name, short
// the short options (":" first is added), take receives each option and its value (nullptr
// when it takes none) and returns false with error set. Operands are left in operands; error is
// the line that says what is wrong.
using OptionTaker = std::function<bool(int key, const char* value, std::string& error)>;
bool read_command_line(int argc, char** argv, const char* short_options, const option* longs,
                       const OptionTaker& take, std::vector<std::string>& operands,
                       std::string& error);

// The option's name as the messages give it: "--from", "-h".
std::string option_name(const option* longs, int key);

// Prints a command-line error, signed, and tells where the options are shown; the status to
// exit with.
int command_line_error(const std::string& command, const std::string& error);

}  // namespace vantora::journal

#endif  // VANTORA_APP_JOURNAL_OPTIONS_H
