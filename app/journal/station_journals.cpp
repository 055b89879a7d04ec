#include "journal/station_journals.h"

#include "status/escape.h"

namespace vantora::journal {

using status::terminal_text;

std::string finding_line(const Finding& finding) {
  static const char* const kWords[] = {"NOTE", "WARNING", "CRITICAL", "UNKNOWN"};
  std::string line = kWords[finding.weight];
  line += ' ';
  if (!finding.subject.empty())
    line += terminal_text(finding.subject) + ": ";
  return line + finding.message;
}

int worst_of(const std::vector<Finding>& findings) {
  int worst = kExitOk;
  for (const Finding& finding : findings)
    worst = worse_status(worst, finding.weight);
  return worst;
}

namespace {

void add_reading_findings(const JournalReading& reading, const std::string& code,
                          const std::string& month, StationJournals& journals) {
  auto add = [&](int weight, std::string message) {
    journals.findings.push_back({weight, reading.name, std::move(message)});
  };
  // No first line yet: the file of a first run, cut short before its header was whole.
  const bool no_header = !reading.header_sound && reading.records.empty() &&
                         reading.damaged.empty() && reading.torn_tail;
  if (!reading.header_sound && !no_header && (reading.damaged.empty() || reading.damaged[0] != 1))
    add(kExitCritical,
        "its first line names another format or a version this program does not "
        "know: its records are not read");
  else if (reading.header_sound && (reading.station != code || reading.month != month))
    add(kExitWarning, "its first line names station " + terminal_text(reading.station) +
                          " and month " + terminal_text(reading.month));
  for (const std::size_t line : reading.damaged)
    add(kExitCritical, "line " + std::to_string(line) + " is damaged (no run cuts it)");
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
  journals = StationJournals{};
  journals.code = code;
  std::vector<std::string> names;
  const IoStatus listed = list_journals(code, names);
  if (!listed)
    return listed;
  journals.listed = names.size();
  for (const std::string& name : names) {
    std::string month;
    (void)is_journal_file_name(name, nullptr, &month);
    if (!month_within(month, from, to))
      continue;
    JournalReading reading;
    if (const IoStatus read = read_journal(name, reading, keep_lines); !read) {
      journals.findings.push_back({kExitCritical, name, "cannot be read: " + read.reason});
      continue;
    }
    add_reading_findings(reading, code, month, journals);
    journals.readings.push_back(std::move(reading));
    if (trim)
      trim(journals.readings.size() - 1, journals.readings.back());
  }
  return listed;
}

IoStatus codes_to_read(const std::vector<std::string>& operands, std::vector<std::string>& codes) {
  if (!operands.empty()) {
    codes = operands;
    return {};
  }
  return list_journal_stations(codes);
}

std::string record_place(const std::string& journal, std::size_t line) {
  return terminal_text(journal) + " line " + std::to_string(line);
}

std::string record_place(const JournalReading& reading, std::size_t index) {
  return record_place(reading.name, reading.record_lines[index]);
}

}  // namespace vantora::journal
