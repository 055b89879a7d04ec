/*
 * Reads a station's journals month by month and turns what is wrong with them into findings, which
 * the subcommands print and weigh into an exit status. The main path lists the station's journals,
 * skips the months outside the dates, reads each one left, notes its findings and counts, and then
 * hands it to the caller's trim, which may empty it. A journal that cannot be read becomes a
 * finding and the rest are still read, while a failed listing ends the reading. The remaining
 * functions choose the stations, take the lock and give the subcommands a common wording for
 * values and places.
 */
#include "journal/station_journals.h"

#include "failure.h"
#include "filesystem.h"
#include "fs/reading.h"
#include "status/escape.h"
#include "trace.h"

namespace vantora::journal {

using status::terminal_text;

std::string finding_line(const Finding& finding) {
  // Indexed by the weight, so a weight must be an exit status from 0 to 3, in this order.
  static const char* const kWords[] = {"NOTE", "WARNING", "CRITICAL", "UNKNOWN"};
  std::string line = kWords[finding.weight];
  line += ' ';
  if (!finding.subject.empty())
    line += terminal_text(finding.subject) + ": ";
  // The message goes in as it is: whoever makes a finding must have passed any name in it through
  // terminal_text.
  return line + finding.message;
}

int worst_of(const std::vector<Finding>& findings) {
  // No findings at all give kExitOk.
  int worst = kExitOk;
  for (const Finding& finding : findings)
    worst = worse_status(worst, finding.weight);
  return worst;
}

namespace {

// Must run before the reading is moved away or trimmed, because it counts the records still in it.
void add_reading_findings(const JournalReading& reading, const std::string& code,
                          const std::string& month, StationJournals& journals) {
  auto add = [&](int weight, std::string message) {
    journals.findings.push_back({weight, reading.name, std::move(message)});
  };
  // No first line yet: the file of a first run, cut short before its header was whole.
  const bool no_header = !reading.header_sound && reading.records.empty() &&
                         reading.damaged.empty() && reading.torn_tail;
  // An unknown first line gives one critical finding. Its station and month are compared only when
  // the header is sound, since otherwise there is nothing to compare.
  if (header_unknown(reading.header_sound, reading.damaged, reading.torn_tail,
                     reading.records.size()))
    add(kExitCritical,
        "its first line names another format or a version this program does not "
        "know: its records are not read");
  else if (reading.header_sound && (reading.station != code || reading.month != month))
    add(kExitWarning, "its first line names station " + terminal_text(reading.station) +
                          " and month " + terminal_text(reading.month));
  for (const std::size_t line : reading.damaged)
    add(kExitCritical, "line " + std::to_string(line) + " is damaged (no run cuts it)");
  // A torn tail is a warning, not damage, because the next run repairs it; the wording depends on
  // whether the cut line is the header itself.
  if (reading.torn_tail)
    add(kExitWarning, no_header ? "its first line is being written, or was cut short (the next "
                                  "run writes it)"
                                : "its last line is cut short: being written, or cut short by a "
                                  "crash (the next run cuts it off)");
  journals.records += reading.records.size();
  journals.damaged_lines += reading.damaged.size();
  journals.torn_tails += reading.torn_tail ? 1 : 0;
}

}  // namespace

IoStatus read_station_journals(const std::string& code, const TimeBound& from, const TimeBound& to,
                               bool keep_lines, StationJournals& journals,
                               const JournalTrim& trim) {
  // Starts afresh, so findings or readings left in journals from an earlier call do not mix with
  // these.
  journals = StationJournals{};
  journals.code = code;
  std::vector<std::string> names;
  const IoStatus listed = list_journals(code, names);
  if (!listed)
    return listed;
  // Counted before the months are filtered, so callers can tell a station without journals from
  // one with none in the dates.
  journals.listed = names.size();
  for (const std::string& name : names) {
    std::string month;
    (void)is_journal_file_name(name, nullptr, &month);
    // The month in the name is enough to rule a journal out without opening it.
    if (!month_within(month, from, to))
      continue;
    JournalReading reading;
    if (const IoStatus read = read_journal(name, reading, keep_lines); !read) {
      journals.findings.push_back({kExitCritical, name, "cannot be read: " + read.reason});
      continue;
    }
    // The order matters: findings first, while the records are there, then the move into readings,
    // then trim on the stored copy.
    add_reading_findings(reading, code, month, journals);
    journals.readings.push_back(std::move(reading));
    // The index is the place in readings, not in names: if the first of three journals is skipped,
    // the second is handed over as index 0.
    if (trim)
      trim(journals.readings.size() - 1, journals.readings.back());
  }
  return listed;
}

int codes_to_read(const std::vector<std::string>& operands, std::vector<std::string>& codes) {
  if (!operands.empty()) {
    // A given code is not checked here; the caller learns that it has no journal from listed being
    // 0.
    codes = operands;
    return kExitOk;
  }
  if (const IoStatus listed = list_journal_stations(codes); !listed) {
    print_error_line(listing_failure(listed));
    return kExitCritical;
  }
  return kExitOk;
}

std::string listing_failure(const IoStatus& listed) {
  return failure_line(failure_of(Attempt::kRead, working_directory_name(), listed));
}

void lock_for(const std::string& command, LockFor purpose) {
  const IoStatus locked = lock_working_directory(purpose, [&command] {
    print_error_line(command + ": waiting for another run in " +
                     shown_name(working_directory_name()));
  });
  if (!locked)
    print_error_line(command + ": " +
                     failure_line(failure_of(Attempt::kLock, working_directory_name(), locked)));
}

// kExitOk means only that the reading went through: the findings are printed but do not change the
// result, so a caller that minds damage must look at journals.findings. Without needed, a station
// with no journal also gives kExitOk.
int read_journals_for(const std::string& command, const std::string& code, bool needed,
                      StationJournals& journals, const JournalTrim& trim) {
  if (const IoStatus listed = read_station_journals(code, {}, {}, false, journals, trim); !listed) {
    print_error_line(command + ": " + listing_failure(listed));
    return kExitCritical;
  }
  if (needed && journals.listed == 0) {
    print_error_line(shown_name(code) + ": no journal");
    return kExitUnknown;
  }
  for (const Finding& finding : journals.findings)
    print_error_line(command + ": " + finding_line(finding));
  return kExitOk;
}

std::string kept_first_line(std::string_view bytes) {
  std::string line;
  bool has_line = false;
  bool ended = false;
  first_line_of(bytes, line, has_line, ended);
  // Whether there was a line at all is dropped, so a caller cannot tell missing bytes from an
  // empty first line.
  return line;
}

std::string shown_value(const std::string& text) {
  return text.empty() ? "\"\"" : terminal_text(text);
}

std::string record_place(const std::string& journal, std::size_t line) {
  return terminal_text(journal) + " line " + std::to_string(line);
}

// Needs record_lines, so it cannot be used on a reading that a trim has emptied; the other form
// takes a line number kept aside.
std::string record_place(const JournalReading& reading, std::size_t index) {
  return record_place(reading.name, reading.record_lines[index]);
}

}  // namespace vantora::journal
