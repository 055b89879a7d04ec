// The plugin's first line, then the table for the terminal: a block per station, a figure per
// line, names cut in the middle where a line would pass 80 columns.
#include <algorithm>
#include <string_view>
#include <vector>

#include "status/escape.h"
#include "status/problems.h"
#include "status/reports.h"

namespace vantora::status {

namespace {

constexpr std::size_t kWidth = 80;
constexpr std::string_view kIndent = "             ";  // beneath a figure's name

// The columns text takes: one per UTF-8 sequence.
std::size_t columns(std::string_view text) {
  // UTF-8 continuation bytes have 10 as their top two bits; every other byte starts a sequence and
  // counts as one column.
  std::size_t n = 0;
  for (const char c : text)
    n += (static_cast<unsigned char>(c) & 0xc0) != 0x80;
  return n;
}

// The byte at which the first n columns of text end.
std::size_t bytes_of_columns(std::string_view text, std::size_t n) {
  std::size_t at = 0;
  for (std::size_t seen = 0; at < text.size(); ++at) {
    // Only a byte that starts a sequence advances seen, so the cut never falls inside a character.
    // For "éa" and n = 1 the answer is 2, past both bytes of "é". Text of n columns or fewer gives
    // its full size.
    if ((static_cast<unsigned char>(text[at]) & 0xc0) != 0x80 && seen++ == n)
      break;
  }
  return at;
}

// A name as the terminal shows it, cut in the middle ("...") to at most room columns.
std::string fitted(std::string_view name, std::size_t room) {
  // Measured and cut in the form terminal_text gives, since that is what takes up the columns.
  const std::string shown = terminal_text(name);
  if (columns(shown) <= room)
    return shown;
  // A name that has to be cut needs room for at least the three dots, as the subtraction is
  // unsigned. With room 60, head is 28 and tail 29, which with the dots makes 60 again.
  const std::size_t head = (room - 3) / 2;
  const std::size_t tail = room - 3 - head;
  const std::size_t total = columns(shown);
  return shown.substr(0, bytes_of_columns(shown, head)) + "..." +
         shown.substr(bytes_of_columns(shown, total - tail));
}

class Table {
 public:
  // A figure: its name in the first 13 columns, then text.
  void figure(std::string_view name, const std::string& text) {
    std::string line = "  ";
    line += name;
    // Pads the name to the indent, but would also cut one longer than 11 characters, so figure
    // names must stay short.
    line.resize(kIndent.size(), ' ');
    out_ += line + text + "\n";
  }
  // A line beneath the figure: words, then a name fitted into the rest of the line.
  void more(const std::string& words, std::string_view name, const std::string& after = "") {
    const std::size_t used = kIndent.size() + columns(words) + columns(after);
    // When the words alone fill the line the name still gets 8 columns, and the line then runs
    // past kWidth. Callers with no name to show pass an empty one.
    out_ += std::string(kIndent) + words + fitted(name, used < kWidth ? kWidth - used : 8) + after +
            "\n";
  }
  void line(const std::string& text) { out_ += text + "\n"; }
  std::string text() const { return out_; }

 private:
  std::string out_;
};

// An observation's date as its line gives it, or its file's time where the line has none.
std::string when(const Moment& m) {
  return m.dated ? terminal_text(m.RDT) : local_time_text(m.modified);
}

std::string files(std::size_t n) {
  return std::to_string(n) + (n == 1 ? " file" : " files");
}

void waiting(Table& table, const StationFigures& s, const DirectoryFigures& d) {
  if (s.waiting == 0) {
    table.figure("waiting", "none");
    return;
  }
  std::string text =
      files(s.waiting) + "; the oldest " + age_text(d.now - s.oldest_waiting.modified) + " old";
  if (s.stale > 0)
    text += "; " + std::to_string(s.stale) + " stale";
  if (s.unreadable > 0)
    text += "; " + std::to_string(s.unreadable) + " unreadable";
  table.figure("waiting", text);
  table.more("oldest ", s.oldest_waiting.name, " (" + when(s.oldest_waiting) + ")");
  if (s.waiting > 1)
    table.more("newest ", s.newest_waiting.name, " (" + when(s.newest_waiting) + ")");
}

void newest(Table& table, const StationFigures& s, const DirectoryFigures& d) {
  if (!s.has_observation) {
    table.figure("newest", "no observation");
    return;
  }
  table.figure("newest", (s.newest_observation.dated ? "dated " : "undated, changed ") +
                             when(s.newest_observation) + ", " +
                             age_text(d.now - s.newest_observation.observed) + " old" +
                             (s.silent ? "; silent" : ""));
}

void store(Table& table, const StationFigures& s) {
  if (!s.store_present) {
    table.figure("store", "none");
    return;
  }
  if (!s.store_readable) {
    table.figure("store", "unreadable");
    return;
  }
  std::string text = std::to_string(s.readings) + (s.readings == 1 ? " reading" : " readings");
  // Damage is added to the count instead of replacing it: the readings that could be taken are
  // still listed below.
  if (s.store_damaged)
    text += ", DAMAGED";
  table.figure("store", text);
  if (s.readings > 0) {
    table.more("newest ", s.newest_reading);
    table.more("oldest ", s.oldest_reading);
  }
}

void pending(Table& table, const StationFigures& s) {
  if (!s.pending) {
    table.figure("pending", "none");
    return;
  }
  if (!s.pending_readable) {
    table.figure("pending", "unreadable");
    return;
  }
  // The fields, as many to a line as fit.
  std::string set = "sets";
  // True until the first line of fields is out. It decides whether a line carries the figure's
  // name or goes beneath it, so "pending" is printed exactly once.
  bool first_line = true;
  for (std::size_t i = 0; i < s.pending_fields.size(); ++i) {
    const std::string word =
        " " + terminal_text(s.pending_fields[i]) + (i + 1 < s.pending_fields.size() ? "," : "");
    // The 13 columns of indent leave 67 for text, and the comma counts as part of its word. A word
    // that would pass that sends out the line so far and begins the next one; a field is never
    // split, however long.
    if (kIndent.size() + columns(set) + columns(word) > kWidth) {
      first_line ? table.figure("pending", set) : table.more(set, "");
      first_line = false;
      set = "   ";
    }
    set += word;
  }
  // No field was added, so first_line is still true and this goes out beside the figure's name.
  if (s.pending_fields.empty())
    set = "sets nothing";
  first_line ? table.figure("pending", set) : table.more(set, "");
  table.more("from ", s.pending_source);
  if (s.pending_goes_to.empty())
    table.more("for the next observation that arrives", "");
  else
    table.more("for ", s.pending_goes_to);
}

// A time of a journal's record, RFC 3339 in UTC, as a local time; as written where it does not
// read.
std::string record_time(const std::string& time) {
  std::int64_t seconds = 0;
  return wall_seconds(time, seconds) ? local_time_text(seconds) : terminal_text(time);
}

// The journals, where the station has any: how many records they hold, and the donor lag of the
// newest handled observation.
void journal(Table& table, const StationFigures& s) {
  const JournalFigures& j = s.journal;
  if (j.names.empty())
    return;
  std::string text = files(j.names.size()) + ", " + std::to_string(j.records) +
                     (j.records == 1 ? " record" : " records");
  if (j.damaged)
    text += ", DAMAGED";
  if (j.unreadable)
    text += ", unreadable";
  table.figure("journal", text);
  table.more("newest ", j.names.back());
  if (!j.processed)
    return;
  table.figure("donor lag", !j.has_donor_lag ? "none: no donor reading whose date reads"
                                             : lag_text(j.donor_lag_minutes) + " (donor " +
                                                   terminal_text(j.donor) + ")" +
                                                   (j.donor_lag_long ? "; long" : ""));
  table.more("for ", j.output, " (run of " + record_time(j.time) + ")");
}

void claims(Table& table, const StationFigures& s) {
  if (s.claims.empty()) {
    table.figure("claims", "none");
    return;
  }
  // Counts the claims listed below; those in claims_not_listed are not part of this number and get
  // a closing line of their own.
  table.figure("claims", std::to_string(s.claims.size()));
  for (const ClaimFigure& claim : s.claims) {
    table.more("", claim.name);
    table.more("  " + fate_words(claim.fate), "");
  }
  if (s.claims_not_listed > 0)
    table.more("and " + std::to_string(s.claims_not_listed) + " more", "");
}

}  // namespace

std::string status_word(int status) {
  return status == 0 ? "OK" : status == 1 ? "WARNING" : status == 2 ? "CRITICAL" : "UNKNOWN";
}

namespace {

// A perfdata label: quoted, a quote doubled, no "=" (the syntax has no escape for it).
std::string perf_label(const std::string& code, const char* figure) {
  std::string label = "'";
  for (const char c : terminal_text(code) + " " + figure) {
    if (c == '\'')
      label += "''";
    else
      label += c == '=' ? '_' : c;
  }
  return label + "'";
}

std::string seconds_of(int minutes) {
  return minutes > 0 ? std::to_string(std::int64_t{minutes} * 60) : "";
}

// A station's perfdata: its waiting files; the time the longest waiting one has waited (0 where
// none waits), against the stale and critical limits; the age of its newest observation ("U"
// where it has none), against the silent and critical limits.
std::string perfdata(const StationFigures& s, const DirectoryFigures& d) {
  const auto age = [&](std::int64_t at) {
    return std::to_string(std::max<std::int64_t>(0, d.now - at));
  };
  const std::string crit = seconds_of(d.critical_minutes);
  // The donor lag where the journal tells one, against its limit.
  const std::string lag = !s.journal.has_donor_lag
                              ? ""
                              : " " + perf_label(s.code, "donor lag") + "=" +
                                    std::to_string(s.journal.donor_lag_minutes * 60) + "s;" +
                                    std::to_string(std::int64_t{d.donor_lag_minutes} * 60) + ";;";
  return perf_label(s.code, "waiting") + "=" + std::to_string(s.waiting) + ";;;0 " +
         perf_label(s.code, "oldest") + "=" +
         (s.waiting > 0 ? age(s.longest_waiting.modified) : "0") + "s;" +
         seconds_of(d.stale_minutes) + ";" + crit + ";0 " + perf_label(s.code, "newest") + "=" +
         (s.has_observation ? age(s.newest_observation.observed) + "s" : "U") + ";" +
         seconds_of(d.silent_minutes) + ";" + crit + ";0" + lag;
}

// The worst stations and why: the first problem of each station (or of the directory) at the
// worst weight, at most kNamed of them.
std::string worst_and_why(const DirectoryFigures& d, int status) {
  constexpr std::size_t kNamed = 3;
  if (status == 0)
    return std::to_string(d.stations.size()) +
           (d.stations.size() == 1 ? " station, all well" : " stations, all well");
  std::vector<std::string> seen;
  std::string why;
  std::size_t others = 0;
  for (const Problem& p : d.problems.listed) {
    if (static_cast<int>(p.weight) != status ||
        std::find(seen.begin(), seen.end(), p.code) != seen.end())
      continue;
    seen.push_back(p.code);
    if (seen.size() > kNamed) {
      ++others;
      continue;
    }
    why += (why.empty() ? "" : "; ") + problem_line(p);
  }
  if (others > 0)
    why += "; and " + std::to_string(others) + (others == 1 ? " more station" : " more stations");
  if (why.empty())
    why = std::to_string(d.problems.more) + " more problems";
  // "|" would begin the perfdata.
  std::replace(why.begin(), why.end(), '|', '/');
  return why;
}

}  // namespace

std::string plugin_line(const DirectoryFigures& d) {
  const int status = exit_status(d);
  std::string line = "VANTORA " + status_word(status) + " - " + worst_and_why(d, status);
  std::string perf;
  for (const StationFigures& s : d.stations)
    perf += (perf.empty() ? "" : " ") + perfdata(s, d);
  return perf.empty() ? line : line + " | " + perf;
}

std::string text_report(const DirectoryFigures& d) {
  Table table;
  const int status = exit_status(d);
  table.line(plugin_line(d));
  table.line(status_word(status) + ": " + std::to_string(d.problems.count()) +
             (d.problems.count() == 1 ? " problem" : " problems") + ", " +
             std::to_string(d.stations.size()) +
             (d.stations.size() == 1 ? " station" : " stations") + " at " + local_time_text(d.now));
  table.line("Directory " + fitted(d.path, kWidth - 10));
  std::string holder;
  if (d.lock_held && d.lock_holder > 0)
    holder = " (process " + std::to_string(d.lock_holder) +
             (d.lock_held_since > 0 ? ", started " + local_time_text(d.lock_held_since) : "") + ")";
  table.line(!d.lock_known ? "Lock: cannot be tested"
             : d.lock_held ? "Lock: held by a run now" + holder + (d.lock_held_long ? ", long" : "")
                           : "Lock: free, no run in progress");
  if (d.temporaries > 0)
    table.line("Temporaries: " + std::to_string(d.temporaries) +
               (d.lock_held ? " (a run is writing)" : " left by killed runs"));
  for (const StationFigures& s : d.stations) {
    table.line("");
    table.line(fitted(s.code, kWidth - 11) + ": " +
               status_word(station_verdict(d.problems, s.code)));
    newest(table, s, d);
    waiting(table, s, d);
    table.figure("handled", s.handled == 0 ? "none" : files(s.handled));
    if (s.handled > 0)
      table.more("newest ", s.newest_handled.name, " (" + when(s.newest_handled) + ")");
    store(table, s);
    pending(table, s);
    claims(table, s);
    journal(table, s);
  }
  return table.text();
}

}  // namespace vantora::status
