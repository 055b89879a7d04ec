// vantora-journal verify [CODE]: each handled file against its latest record, the records of
// files still waiting, handled files with no record, and the journals' damage.
#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "crc32c.h"
#include "file_names.h"
#include "fs/reading.h"
#include "fs/survey.h"
#include "journal/commands.h"
#include "journal/handled_files.h"
#include "journal/options.h"
#include "journal/station_journals.h"
#include "status/escape.h"
#include "trace.h"

namespace vantora::journal {

namespace {

using status::terminal_text;

const char kVerifyUsage[] =
    "Usage: vantora-journal verify [OPTION...] [--] [CODE]\n"
    "Checks CODE's journals (without CODE: every station with a journal in the\n"
    "working directory) against the directory, one line per finding, then a summary\n"
    "line per station:\n"
    "  CRITICAL  a damaged line (one with sound lines after it, which no run cuts),\n"
    "            a journal that cannot be read, a handled file whose first line is\n"
    "            not its record's (or that is empty, or not, against its record),\n"
    "            a record naming no file of the station (it is not used)\n"
    "  WARNING   a last line cut short (being written, or cut off by the next run),\n"
    "            the record of a file still waiting (a run stopped between its\n"
    "            record and its renames; the next run handles it again), a handled\n"
    "            file still holding the line before its latest replay (a replay\n"
    "            stopped before its renames; the next replay finishes it), a handled\n"
    "            file with no record that changed after the first record's run\n"
    "  NOTE      handled files with no record older than every record (handled\n"
    "            before journalling began), recorded files no longer in the directory\n"
    "  -h, --help  print this help\n"
    "Exit status: 0 OK, 1 WARNING, 2 CRITICAL, 3 UNKNOWN (a code with no journal, no\n"
    "journal at all, or a command-line error).\n";

// --help shares the key of -h. The entry of nulls ends the table and must stay last.
constexpr option kVerifyOptions[] = {
    {"help", no_argument, nullptr, 'h'},
    {nullptr, 0, nullptr, 0},
};

// The station's observation files in the directory, waiting and handled.
struct FileEntry {
  // Filled from the directory survey alone; no file is opened until check_output needs its first
  // line.
  EntryKind kind = EntryKind::kUnexamined;
  std::int64_t size = 0;
  std::int64_t modified = 0;
};

IoStatus station_files(const std::string& code, std::map<std::string, FileEntry>& files) {
  const std::string prefix = observations_prefix(code);
  const std::string waiting(kWaitingSuffix);
  // The handled ending is derived from the waiting one, so both patterns follow if the suffix
  // changes.
  const std::string handled = handled_name(waiting);
  const auto ours = [&](std::string_view name) {
    return NamePattern{prefix, waiting}.matches(name) || NamePattern{prefix, handled}.matches(name);
  };
  // The survey gets the name test as its filter, and each entry is tested again before it is kept,
  // so files holds only names of this station. Being an ordered map, it also gives the files
  // without a record in name order.
  return survey_directory(ours, [&](const SurveyEntry& entry) {
    if (ours(entry.name))
      files[std::string(entry.name)] = {entry.kind, entry.size, entry.modified};
  });
}

// What a station's check counted, for its summary.
struct Tally {
  // Each file with a usable record is counted here once and then in exactly one of agree, differ,
  // unfinished, waiting and gone, so those five add up to files. The unrecorded counts stand
  // outside that sum.
  std::size_t files = 0;
  std::size_t agree = 0;
  std::size_t differ = 0;
  std::size_t unfinished = 0;  // replays cut short before their renames
  std::size_t waiting = 0;
  std::size_t gone = 0;
  std::size_t unrecorded_before = 0;
  std::size_t unrecorded_after = 0;
};

// "1 file", "2 files".
std::string count_text(std::uint64_t n, const char* one, const char* many) {
  return std::to_string(n) + " " + (n == 1 ? one : many);
}

// What the check needs of a file's latest record, kept as each journal is read: a station's
// journals of years are never held whole, and a file's line is kept as its CRC.
struct Recorded {
  // recorded_of fills these members by position, so a member added or moved here must be added or
  // moved there too.
  std::string output;
  std::uint32_t want_crc = 0;  // of the handled file's first line: the line written, or a
                               // capture's first line
  bool empty = false;
  bool capture = false;
  std::string time;  // of the record's run
  // A replay record's: the line (as its CRC) of the record it supersedes, which the output still
  // holds when the replay was cut short before its rename; two where runs began within a second
  // and its time names either.
  std::string before_time;  // the superseded record's run
  // Stays empty unless the latest record is a replay's whose superseded line was found;
  // check_output then has no earlier line to accept.
  std::vector<std::uint32_t> before_crcs;
  std::uint64_t size = 0;  // the bytes a capture's file holds
  std::size_t journal = 0;
  std::size_t line = 0;   // the record's line in its journal
  std::size_t order = 0;  // of the latest records, in journal order
};

Recorded recorded_of(const JournalRecord& r, std::size_t journal, std::size_t line,
                     std::size_t order) {
  // A capture renames the file as it came: its bytes are the record's raw bytes. A processed
  // file's output holds the line the record wrote.
  const bool capture = r.type == "capture";
  // The two empty braces are before_time and before_crcs, which need the file's previous record
  // and are filled in by verify_station's trim.
  return {r.output,
          crc32c(capture ? kept_first_line(r.raw.head) : r.line),
          r.outcome == "empty",
          capture,
          r.time,
          {},
          {},
          r.raw.size,
          journal,
          line,
          order};
}

// The handled file of one record against it.
void check_output(const Recorded& r, const std::string& place, const FileEntry& entry, Tally& tally,
                  std::vector<Finding>& findings) {
  // Counts and reports together, so that tally.differ and the critical findings about handled
  // files stay in step.
  const auto differs = [&](const std::string& what) {
    ++tally.differ;
    findings.push_back({kExitCritical, r.output, what + " (" + place + ")"});
  };
  // Tested first, since neither the size nor a first line means anything for a directory or other
  // special entry.
  if (entry.kind != EntryKind::kRegular) {
    differs("not a regular file, against its record");
    return;
  }
  // For a file recorded as empty the size decides, and it is not opened: 0 bytes agree, anything
  // else differs.
  if (r.empty) {
    if (entry.size != 0)
      differs("holds " + count_text(entry.size, "byte", "bytes") +
              "; its record says it was empty");
    else
      ++tally.agree;
    return;
  }
  std::string line;
  bool has_line = false;
  if (const IoStatus read = read_first_line(r.output, line, has_line); !read) {
    differs("cannot be read: " + read.reason);
    return;
  }
  // The order of the cases matters. The earlier lines count only when the line is not the wanted
  // one, so a replay that wrote the same line again agrees instead of being called unfinished.
  // Take a wanted CRC of A and an earlier one of B: a file holding A agrees, one holding B is an
  // unfinished replay, and any other line differs.
  if (!has_line) {
    differs("is empty; its record says it holds a line");
  } else if (const std::uint32_t crc = crc32c(line);
             crc != r.want_crc &&
             std::find(r.before_crcs.begin(), r.before_crcs.end(), crc) != r.before_crcs.end()) {
    ++tally.unfinished;
    findings.push_back({kExitWarning, r.output,
                        "replay not finished: it still holds the line before the replay of the "
                        "run " +
                            terminal_text(r.time) + " (" + place + "); a replay writes it again"});
  } else if (crc32c(line) != r.want_crc) {
    differs("its first line differs from its record's: " + terminal_text(line));
  } else if (r.capture && static_cast<std::uint64_t>(entry.size) != r.size) {
    // Only a capture's size is compared, because the file was renamed as it came. A processed
    // file's output was written anew, so its size need not be that of the bytes received. This
    // finds a capture changed after its first line, which the CRC does not cover.
    differs("holds " + count_text(entry.size, "byte", "bytes") + "; its record says " +
            std::to_string(r.size));
  } else {
    ++tally.agree;
  }
}

// Gives a line such as "CTO: OK - 2 journals, 40 records of 38 files; 38 agree". The journals are
// those read, not those listed, and the records include the ones refused for naming no file of the
// station, since they are counted before trim sees them.
std::string summary_line(const std::string& code, int status, const StationJournals& journals,
                         const Tally& tally) {
  // Unlike a finding's word, status 0 reads "OK" here, not "NOTE".
  static const char* const kWords[] = {"OK", "WARNING", "CRITICAL", "UNKNOWN"};
  std::string text = terminal_text(code) + ": " + kWords[status] + " - " +
                     count_text(journals.readings.size(), "journal", "journals") + ", " +
                     count_text(journals.records, "record", "records") + " of " +
                     count_text(tally.files, "file", "files") + "; " + std::to_string(tally.agree) +
                     " agree";
  // Counts of 0 are left out, so a station in order has a short line.
  const auto part = [&](std::size_t n, const char* one, const char* many) {
    if (n > 0)
      text += ", " + count_text(n, one, many);
  };
  part(tally.differ, "differs", "differ");
  part(tally.unfinished, "replay not finished", "replays not finished");
  part(tally.waiting, "waiting", "waiting");
  part(tally.gone, "gone", "gone");
  part(tally.unrecorded_before + tally.unrecorded_after, "handled file without a record",
       "handled files without a record");
  part(journals.damaged_lines, "damaged line", "damaged lines");
  part(journals.torn_tails, "last line cut short", "last lines cut short");
  return text;
}

// Checks one station; its findings and summary printed, its status returned.
int verify_station(const std::string& code) {
  // The trim below adds to journals.findings while read_station_journals fills the same object, so
  // a refused record is reported right after its journal's own findings.
  StationJournals journals;
  std::map<std::string, FileEntry> files;
  std::unordered_map<std::string, Recorded> by_file;  // each file's latest record
  std::size_t order = 0;
  std::string first_run;  // the earliest run of any record
  // Keeps what the check needs of each record and then drops the records. Journals arrive oldest
  // first, so the last record stored for a file is its latest.
  const auto trim = [&](std::size_t j, JournalReading& reading) {
    for (std::size_t i = 0; i < reading.records.size(); ++i) {
      const JournalRecord& r = reading.records[i];
      // A refused record leaves no other trace: it sets neither first_run nor a latest record, and
      // its output is not taken as recorded.
      if (!names_a_file_of(code, r)) {
        journals.findings.push_back({kExitCritical, reading.name,
                                     "line " + std::to_string(reading.record_lines[i]) + " names " +
                                         terminal_text(r.file) + ", no file of " +
                                         terminal_text(code) + ": the record is not used"});
        continue;
      }
      // Times are compared as text, which relies on the journal's form of them sorting in order of
      // time.
      if (first_run.empty() || r.time < first_run)
        first_run = r.time;
      // order rises with each record used, and a later record of the same file takes the place of
      // the earlier one with its higher number.
      Recorded next = recorded_of(r, j, reading.record_lines[i], order++);
      // Only a replay of the same file name can have left an earlier line in the output. The
      // lookup must come before by_file[r.file] is overwritten, as b refers to that very entry.
      if (r.supersedes_time && r.supersedes_file == r.file) {
        if (const auto before = by_file.find(r.file); before != by_file.end()) {
          const Recorded& b = before->second;
          next.before_time = *r.supersedes_time;
          // The previous record is the superseded one, so its line is what the output may still
          // hold. An empty file or a capture has no written line to offer.
          if (b.time == next.before_time && !b.empty && !b.capture)
            next.before_crcs.push_back(b.want_crc);
          // The previous record superseded the same run, so its earlier lines may still be there
          // too. If a run at T wrote line A and two replays both supersede T, the second takes
          // over A's CRC from the first.
          if (b.before_time == next.before_time)
            next.before_crcs.insert(next.before_crcs.end(), b.before_crcs.begin(),
                                    b.before_crcs.end());
        }
      }
      by_file[r.file] = std::move(next);
    }
    // Done only after the loop, which still reads the line numbers; those needed later are kept in
    // Recorded, and the reading's name stays for record_place.
    reading.records.clear();
    reading.records.shrink_to_fit();
    reading.record_lines.clear();
    reading.record_lines.shrink_to_fit();
  };
  if (const IoStatus read = read_station_journals(code, {}, {}, false, journals, trim); !read) {
    print_error_line(listing_failure(read));
    return kExitCritical;
  }
  if (journals.listed == 0) {
    print_line(finding_line({kExitUnknown, code, "no journal"}));
    return kExitUnknown;
  }
  if (const IoStatus listed = station_files(code, files); !listed) {
    print_error_line(listing_failure(listed));
    return kExitCritical;
  }
  // Only the findings are moved out: the readings' names and the counts in journals are still
  // needed for the places and the summary.
  std::vector<Finding> findings = std::move(journals.findings);
  Tally tally;
  using Latest = std::pair<const std::string, Recorded>;
  // Pointers into by_file, which must not change from here on.
  std::vector<const Latest*> latest;
  latest.reserve(by_file.size());
  for (const Latest& entry : by_file)
    latest.push_back(&entry);
  // The hash map has no set order; sorting by order makes the findings follow the journals.
  std::sort(latest.begin(), latest.end(),
            [](const Latest* a, const Latest* b) { return a->second.order < b->second.order; });
  tally.files = latest.size();
  // Views of the output names held in by_file, which outlives the set.
  std::set<std::string_view> recorded;
  for (const Latest* entry : latest) {
    const std::string& file = entry->first;
    const Recorded& r = entry->second;
    const std::string place = record_place(journals.readings[r.journal].name, r.line);
    // Entered before the cases below, so that an output is not also reported as having no record
    // when its file is waiting.
    recorded.insert(r.output);
    // The waiting name is looked for first: while it is there the file is to be handled again, and
    // its output is not checked.
    if (files.contains(file)) {
      ++tally.waiting;
      findings.push_back({kExitWarning, file,
                          "record of waiting file (" + place +
                              "): a run stopped between the record and the renames; the next "
                              "run handles the file again"});
      continue;
    }
    const auto found = files.find(r.output);
    // Only counted here; a single note after the loops tells how many are gone.
    if (found == files.end()) {
      ++tally.gone;
      continue;
    }
    check_output(r, place, found->second, tally, findings);
  }
  for (const auto& [name, entry] : files) {
    // Names without the ".txt" ending are passed over here, and so are outputs of a latest record.
    if (!name.ends_with(".txt") || recorded.contains(name))
      continue;
    // The file's time is put into the journal's form so that the two compare as text. A time equal
    // to the first run counts as before it, and with no usable record at all every such file does.
    if (first_run.empty() || journal_time_text(entry.modified) <= first_run) {
      ++tally.unrecorded_before;
      continue;
    }
    ++tally.unrecorded_after;
    findings.push_back({kExitWarning, name,
                        "handled file with no record, changed at " +
                            journal_time_text(entry.modified) + ", after the first record's run " +
                            terminal_text(first_run)});
  }
  // One note for all of them, with the weight of kExitOk, so files from before journalling do not
  // worsen the status.
  if (tally.unrecorded_before > 0)
    findings.push_back({kExitOk, code,
                        count_text(tally.unrecorded_before, "handled file", "handled files") +
                            " with no record, none changed after the first record's run: "
                            "handled before journalling began"});
  if (tally.gone > 0)
    findings.push_back({kExitOk, code,
                        count_text(tally.gone, "recorded file", "recorded files") +
                            " no longer in the directory (moved or deleted)"});
  for (const Finding& finding : findings)
    print_line(finding_line(finding));
  // Taken from the findings alone, so whatever should affect the exit status has to be a finding;
  // the tally only feeds the summary.
  const int status = worst_of(findings);
  print_line(summary_line(code, status, journals, tally));
  return status;
}

}  // namespace

int run_verify(int argc, char** argv) {
  bool help = false;
  std::vector<std::string> operands;
  std::string error;
  // -h is the only option, so the key is not looked at. The assignment's value, true, is also the
  // answer that the option was accepted.
  const auto take = [&](int, const char*, std::string&) { return help = true; };
  if (!read_command_line(argc, argv, "h", kVerifyOptions, take, operands, error))
    return command_line_error("verify", error);
  if (operands.size() > 1)
    return command_line_error("verify", "one code at most");
  // An empty code is refused here, since codes_to_read would pass it on as a station.
  if (!operands.empty() && operands[0].empty())
    return command_line_error("verify", "a station code cannot be empty");
  if (help) {
    print_lines(kVerifyUsage);
    return kExitOk;
  }
  std::vector<std::string> codes;
  if (const int listed = codes_to_read(operands, codes); listed != kExitOk)
    return listed;
  if (codes.empty()) {
    print_line(finding_line({kExitUnknown, "", "no journal in the working directory"}));
    return kExitUnknown;
  }
  // A station with critical findings does not stop the rest; the worst status over all stations is
  // returned.
  int status = kExitOk;
  for (const std::string& code : codes)
    status = worse_status(status, verify_station(code));
  return status;
}

}  // namespace vantora::journal
