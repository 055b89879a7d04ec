// vantora-journal show [CODE] [--file NAME] [--from DATE] [--to DATE] [--json]: per handled file,
// its latest record, told for people, or the records' lines as stored.
#include <algorithm>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "journal/commands.h"
#include "journal/options.h"
#include "journal/station_journals.h"
#include "status/escape.h"
#include "trace.h"

namespace vantora::journal {

namespace {

using status::terminal_text;

const char kShowUsage[] =
    "Usage: vantora-journal show [OPTION...] [--] [CODE]\n"
    "The latest record of each file the jobs handled for CODE (without CODE: every\n"
    "station with a journal in the working directory), oldest first: the file and its\n"
    "new name, the run, what it held, the donor reading used, each field changed and\n"
    "why, the pending readings laid over it, or what a capture did in the store.\n"
    "  --file NAME   only the file NAME (as it waited, or as it was renamed)\n"
    "  --from DATE   only records of runs started at or after DATE\n"
    "  --to DATE     only records of runs started at or before DATE\n"
    "                DATE is YYYY-MM-DD or \"YYYY-MM-DD HH:MM\", in UTC as the journal\n"
    "                times the runs; a day or minute is taken whole\n"
    "  --json        print the records' lines as the journal holds them, one JSON\n"
    "                object per line\n"
    "  -h, --help    print this help\n"
    "Exit status: as vantora-journal verify's for the journals read (0 OK, 1 a last\n"
    "line cut short, 2 damage or a journal that cannot be read), 3 UNKNOWN (a code\n"
    "with no journal, a --file with no record, or a command-line error).\n";

// The values start at 256, above any character code, so a long option without a letter cannot be
// taken for the 'h' that -h and --help share.
enum Key : int { kFile = 256, kFrom, kTo, kJson };

// Each entry's last value is the key that take receives in read_show_options. The entry of nulls
// ends the table, as getopt_long's convention needs, and must stay last.
constexpr option kShowOptions[] = {
    {"file", required_argument, nullptr, kFile}, {"from", required_argument, nullptr, kFrom},
    {"to", required_argument, nullptr, kTo},     {"json", no_argument, nullptr, kJson},
    {"help", no_argument, nullptr, 'h'},         {nullptr, 0, nullptr, 0},
};

// An empty file means that no --file was given: read_show_options refuses an empty name, so the
// two cannot be confused.
struct ShowOptions {
  std::string file;
  TimeBound from;
  TimeBound to;
  bool json = false;
  bool help = false;
};

// The separator goes in only once out holds text: {"RTE", "RRH"} gives "RTE, RRH", and an empty
// list gives "".
std::string joined(const std::vector<std::string>& items) {
  std::string out;
  for (const std::string& item : items)
    out += (out.empty() ? "" : ", ") + terminal_text(item);
  return out;
}

// A line's date, its first field, unquoted.
std::string line_date(const std::string& line) {
  // Without a comma find gives npos, and substr then takes the whole line as the date.
  return std::string(unquoted_date(std::string_view(line).substr(0, line.find(','))));
}

std::string minutes_text(long long minutes) {
  return std::to_string(minutes) + (minutes == 1 ? " minute" : " minutes");
}

// The caller must have checked r.donor, which is read here without a test; block does so. A donor
// can be named without a reading of it having been used, and the text then ends there.
std::string donor_text(const JournalRecord& r) {
  std::string text = "donor " + terminal_text(*r.donor) + ": ";
  if (!r.donor_line)
    return text + "no donor reading used";
  text += "donor reading " + terminal_text(line_date(*r.donor_line));
  // The sign of the lag picks the word and the count is shown without it: 0 gives "of the same
  // minute", 1 gives "1 minute older", -5 gives "5 minutes newer". Without a lag only the
  // reading's date is told.
  if (r.donor_lag)
    text += *r.donor_lag == 0  ? ", of the same minute"
            : *r.donor_lag > 0 ? ", " + minutes_text(*r.donor_lag) + " older"
                               : ", " + minutes_text(-*r.donor_lag) + " newer";
  return text;
}

// Why a field changed: "donor, Te M", "recomputed from RTE, RRH", "manual, from CLAIM".
std::string cause_text(const JournalRecord& r, const FieldChange& c, const std::string& cause) {
  if (cause == "donor")
    return "donor, " + terminal_text(c.label) + " " + terminal_text(c.letter);
  if (cause == "recomputed")
    return "recomputed from " + joined(c.from);
  if (cause == "manual")
    return "manual, from " + terminal_text(r.pending_claim);
  // Any other cause is shown by its own word, so a cause without a case above still reaches the
  // reader.
  return terminal_text(cause);
}

std::string change_text(const JournalRecord& r, const FieldChange& c) {
  // For an emptied field c.cause says only that it was emptied, and what emptied it stands in
  // c.by, which goes through the same wording: by "donor" with label "Te" and letter "M" gives
  // "emptied by donor, Te M".
  const std::string why =
      c.cause == "emptied" ? "emptied by " + cause_text(r, c, c.by) : cause_text(r, c, c.cause);
  return terminal_text(c.field) + " " + shown_value(c.before) + " -> " + shown_value(c.after) +
         " (" + why + ")";
}

// Letter, argument and result are left out where the record has none, but the value is shown even
// when empty. Label "Te", letter "M", argument "5", a true result and value "12" give "group Te
// M=5: true, 12".
std::string group_text(const GroupOutcome& g) {
  std::string text = "group " + terminal_text(g.label);
  if (!g.letter.empty())
    text += " " + terminal_text(g.letter);
  if (!g.argument.empty())
    text += "=" + terminal_text(g.argument);
  text += ": ";
  // The result is optional, so the outer test asks whether there is one and the inner one whether
  // it is true; a false result is still told.
  if (g.result)
    text += *g.result ? "true, " : "false, ";
  return text + shown_value(g.value);
}

// A record without a position is told as a reading that got no slot in the store. With one, the
// slot is followed by the action and, where a reading was displaced, by that reading, so action
// and displaced read as one phrase.
std::string capture_text(const JournalRecord& r) {
  const StoreChange& s = r.store_change;
  if (!s.position)
    return "not captured into " + terminal_text(r.store) + ": " + terminal_text(s.action) +
           " (older than every reading of the full store)";
  std::string text = "captured into " + terminal_text(r.store) + " slot " +
                     std::to_string(*s.position) + ": " + terminal_text(s.action);
  if (s.displaced)
    text += " " + terminal_text(*s.displaced);
  return text;
}

// The block of a file's latest record r, of count records, at place (record_place).
std::string block(const JournalRecord& r, std::size_t count, const std::string& place) {
  std::string out = terminal_text(r.file) + " -> " + terminal_text(r.output) + "\n";
  // The lines under the heading are indented by two spaces, which sets them apart from the next
  // file's heading.
  const auto line = [&out](const std::string& text) { out += "  " + text + "\n"; };
  std::string run = "run " + terminal_text(r.time) + ", " + terminal_text(r.type);
  // count covers only the records that passed the date and file options, so with --from it can be
  // lower than the number the journals hold.
  if (count > 1)
    run += "; " + std::to_string(count) + " records of this file, the latest shown";
  line(run + " (" + place + ")");
  if (r.supersedes_time)
    line("replaces the record of the run " + terminal_text(*r.supersedes_time) + " for " +
         terminal_text(r.supersedes_file));
  // An empty file has no first line, groups or changes to tell, so the block ends here, for
  // captures and processed files alike.
  if (r.raw.size == 0) {
    line("received an empty file: renamed, nothing " +
         std::string(r.type == "capture" ? "captured" : "written"));
    return out;
  }
  std::string received = "received " + std::to_string(r.raw.size) + " bytes";
  // Only the head of a large file is kept in its record: 5000 bytes of which 1000 were kept give
  // "received 5000 bytes (the first 1000 kept)". The first line shown next comes from that head.
  if (r.raw.cut() > 0)
    received += " (the first " + std::to_string(r.raw.head.size()) + " kept)";
  line(received + ": " + shown_value(kept_first_line(r.raw.head)));
  // A capture changes no fields, so its block tells the store's side and the line and leaves out
  // the donor, groups and changes below.
  if (r.type == "capture") {
    line(capture_text(r));
    line("line " + shown_value(r.line));
    return out;
  }
  if (r.donor)
    line(donor_text(r));
  if (r.instructions)
    line("instructions " + shown_value(*r.instructions) + ", preference " +
         terminal_text(r.preference));
  if (r.skipped)
    line("no group carried out: " + terminal_text(*r.skipped));
  for (const GroupOutcome& g : r.groups)
    line(group_text(g));
  if (r.has_pending)
    line("pending " + shown_value(r.pending_line) + " from " + terminal_text(r.pending_claim));
  for (const FieldChange& c : r.changes)
    line(change_text(r, c));
  // Said outright, so that a file written unchanged is not mistaken for a block that lacks its
  // changes.
  if (r.changes.empty())
    line("no field changed");
  line("written " + shown_value(r.line));
  return out;
}

// Fills options and operands, or returns false with error set for run_show to print. The checks on
// operands come after the parsing and apply with --help too.
bool read_show_options(int argc, char** argv, ShowOptions& options,
                       std::vector<std::string>& operands, std::string& error) {
  // Called with an option's key and value; false with message filled refuses the value. The value
  // is not touched for 'h' and kJson, which take no argument.
  const auto take = [&](int key, const char* value, std::string& message) {
    switch (key) {
      case 'h':
        options.help = true;
        return true;
      case kJson:
        options.json = true;
        return true;
      case kFile:
        options.file = value;
        if (options.file.empty()) {
          message = "--file needs a name";
          return false;
        }
        return true;
      // Both --from and --to land here, told apart by the key alone. A new option needs its own
      // case above, or its value would be read as the --to bound.
      default:
        if (!read_time_bound(value, key == kFrom ? options.from : options.to)) {
          message = option_name(kShowOptions, key) +
                    " takes a date, YYYY-MM-DD or \"YYYY-MM-DD HH:MM\", not " +
                    terminal_text(value);
          return false;
        }
        return true;
    }
  };
  if (!read_command_line(argc, argv, "h", kShowOptions, take, operands, error))
    return false;
  if (operands.size() > 1) {
    error = "one code at most";
    return false;
  }
  // An empty argument is not the same as no argument: without this check "" would go on as a code
  // instead of standing for every station.
  if (!operands.empty() && operands[0].empty()) {
    error = "a station code cannot be empty";
    return false;
  }
  return true;
}

}  // namespace

// Goes through the stations one by one and keeps the worst status met, so trouble in one station
// does not keep the others from being shown. Only a failed listing of the directory ends the
// command early.
int run_show(int argc, char** argv) {
  ShowOptions options;
  std::vector<std::string> operands;
  std::string error;
  if (!read_show_options(argc, argv, options, operands, error))
    return command_line_error("show", error);
  if (options.help) {
    print_lines(kShowUsage);
    return kExitOk;
  }
  std::vector<std::string> codes;
  if (const int listed = codes_to_read(operands, codes); listed != kExitOk)
    return listed;
  // Reached only without a CODE, since a given code is passed on whether or not it has a journal.
  if (codes.empty()) {
    print_error_line("no journal in the working directory");
    return kExitUnknown;
  }
  int status = kExitOk;
  // Shared by all stations, so that a blank line stands between any two blocks but not before the
  // first.
  bool first_block = true;
  bool shown_any = false;
  // The records within the dates and of the file asked for; of them, each file's latest. The
  // journals are read twice, so that no more than one is held at a time: first for where each
  // file's latest record is, then for those records, in the order of the journals' lines.
  const auto chosen = [&options](const JournalRecord& r) {
    // The name must match exactly, either as the file waited or as it was renamed.
    return within(r.time, options.from, options.to) &&
           (options.file.empty() || r.file == options.file || r.output == options.file);
  };
  // Where a file's latest chosen record is. A file's first record creates the entry with a count
  // of 0, which is then raised.
  struct Latest {
    std::size_t journal = 0;
    std::size_t index = 0;  // in the journal's records
    std::size_t count = 0;  // the file's records chosen
  };
  for (const std::string& code : codes) {
    std::unordered_map<std::string, Latest> latest;
    // Runs inside read_station_journals as each journal is read; j is the journal's place in
    // journals.readings.
    const auto trim = [&](std::size_t j, JournalReading& reading) {
      for (std::size_t i = 0; i < reading.records.size(); ++i) {
        if (!chosen(reading.records[i]))
          continue;
        // Journals come oldest first, so each later record overwrites the place while the count
        // goes on: two records in journal 0 and one at index 4 of journal 1 leave journal 1, index
        // 4, count 3.
        Latest& l = latest[reading.records[i].file];
        l.journal = j;
        l.index = i;
        ++l.count;
      }
      // clear alone keeps the memory reserved; shrink_to_fit asks for it back. The reading's name
      // stays, as the second pass opens the journal by it.
      reading.records.clear();
      reading.records.shrink_to_fit();
      reading.record_lines.clear();
      reading.record_lines.shrink_to_fit();
    };
    StationJournals journals;
    if (const IoStatus read =
            read_station_journals(code, options.from, options.to, false, journals, trim);
        !read) {
      print_error_line(listing_failure(read));
      return kExitCritical;
    }
    for (const Finding& finding : journals.findings)
      print_error_line(finding_line(finding));
    status = worse_status(status, worst_of(journals.findings));
    // listed counts the journals before the dates are applied, so a station whose journals all lie
    // outside the dates is not reported as having none.
    if (journals.listed == 0) {
      print_error_line(terminal_text(code) + ": no journal");
      status = worse_status(status, kExitUnknown);
      continue;
    }
    // Settled by the first pass: a journal that then fails to be read again gives its own error,
    // not also "no record of" the file.
    shown_any = shown_any || !latest.empty();
    // Each journal's latest records, by their index, with their files' counts.
    std::vector<std::vector<std::pair<std::size_t, std::size_t>>> wanted(journals.readings.size());
    for (const auto& [file, l] : latest)
      wanted[l.journal].emplace_back(l.index, l.count);
    latest.clear();
    for (std::size_t j = 0; j < wanted.size(); ++j) {
      if (wanted[j].empty())
        continue;
      // The map gives its entries in no set order. Sorting by index restores the journal's order
      // and puts the highest index last, where the check below looks for it.
      std::sort(wanted[j].begin(), wanted[j].end());
      const std::string& name = journals.readings[j].name;
      JournalReading reading;
      // The stored lines are asked for only with --json, the one case that prints them.
      const IoStatus read = read_journal(name, reading, options.json);
      // A journal only grows (its torn last line cut off at most): the records found stay where
      // they were.
      if (!read || reading.records.size() <= wanted[j].back().first) {
        print_error_line(finding_line(
            {kExitCritical, name, read ? "changed while read" : "cannot be read: " + read.reason}));
        status = worse_status(status, kExitCritical);
        continue;
      }
      for (const auto& [index, count] : wanted[j]) {
        if (options.json) {
          print_line(reading.stored_lines[index]);
          continue;
        }
        if (!first_block)
          print_line("");
        first_block = false;
        print_lines(block(reading.records[index], count, record_place(reading, index)));
      }
    }
  }
  // A file asked for by name that no journal read has a record of is not known to them.
  if (!options.file.empty() && !shown_any) {
    print_error_line("no record of " + terminal_text(options.file));
    status = worse_status(status, kExitUnknown);
  }
  return status;
}

}  // namespace vantora::journal
