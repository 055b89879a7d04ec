// The table for the terminal: a block per station, a figure per line, names cut in the middle
// where a line would pass 80 columns.
#include <string_view>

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

std::string files(std::size_t n) {
  return std::to_string(n) + (n == 1 ? " file" : " files");
}

void waiting(Table& table, const StationFigures& s, const DirectoryFigures& d) {
  // The oldest and newest files are looked at only past this test, when at least one is waiting.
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
  table.more("oldest ", s.oldest_waiting.name,
             " (" + local_time_text(s.oldest_waiting.modified) + ")");
  // With a single file the newest is the oldest, already shown above.
  if (s.waiting > 1)
    table.more("newest ", s.newest_waiting.name,
               " (" + local_time_text(s.newest_waiting.modified) + ")");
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

// Any status other than 0 or 1 reads as CRITICAL.
std::string status_word(int status) {
  return status == 0 ? "OK" : status == 1 ? "WARNING" : "CRITICAL";
}

// Puts what concerns the whole directory first: status, path, lock and temporaries. Then comes a
// block for each station, in the order d.stations holds them, with its figures always in the same
// sequence.
std::string text_report(const DirectoryFigures& d) {
  Table table;
  const int status = exit_status(d);
  table.line(status_word(status) + ": " + std::to_string(d.problems.count()) +
             (d.problems.count() == 1 ? " problem" : " problems") + ", " +
             std::to_string(d.stations.size()) +
             (d.stations.size() == 1 ? " station" : " stations") + " at " + local_time_text(d.now));
  // "Directory " takes 10 columns, and the path is fitted into the other 70.
  table.line("Directory " + fitted(d.path, kWidth - 10));
  table.line(!d.lock_known ? "Lock: cannot be tested"
             : d.lock_held ? "Lock: held by a run now"
                           : "Lock: free, no run in progress");
  if (d.temporaries > 0)
    table.line("Temporaries: " + std::to_string(d.temporaries) +
               (d.lock_held ? " (a run is writing)" : " left by killed runs"));
  for (const StationFigures& s : d.stations) {
    // An empty line sets each station's block apart from what stands above it.
    table.line("");
    table.line(fitted(s.code, kWidth));
    waiting(table, s, d);
    table.figure("handled", s.handled == 0 ? "none" : files(s.handled));
    if (s.handled > 0)
      table.more("newest ", s.newest_handled.name,
                 " (" + local_time_text(s.newest_handled.modified) + ")");
    store(table, s);
    pending(table, s);
    claims(table, s);
  }
  return table.text();
}

}  // namespace vantora::status
