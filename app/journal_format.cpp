/*
 * Builds the lines of a journal as JSON text, seals them with a CRC-32C, and holds the helpers for
 * journal names, times and dates. The header line and the record lines take the same path: Members
 * writes an object and leaves it open, then seal_journal_line sums that open text and adds the
 * check member, the brace and the line feed. journal_line_sound repeats the sum over the same
 * bytes, so even the order and spelling of the members are covered by the check.
 */
#include "journal_format.h"

#include <chrono>
#include <cstdio>

#include "crc32c.h"
#include "json_text.h"

namespace vantora {

// The size test leaves a lone quote as it is: its front and back are the same character, and
// size() - 2 would wrap. The result is a view into the caller's bytes, which must outlive it.
std::string_view unquoted_date(std::string_view date) {
  if (date.size() >= 2 && date.front() == '"' && date.back() == '"')
    date = date.substr(1, date.size() - 2);
  return date;
}

namespace {

constexpr std::string_view kCheckMember = ",\"crc\":\"";

// Members of an object being written: each after the first follows a comma.
class Members {
 public:
  // Opens the object but never closes it. A nested object gets its brace from the caller, a whole
  // line from seal_journal_line, which needs the text still open.
  explicit Members(std::string& out) : out_(out) { out_ += '{'; }
  Members& text(std::string_view key, std::string_view value) {
    append_json_string(name(key), value);
    return *this;
  }
  Members& text_or_null(std::string_view key, const std::optional<std::string>& value) {
    if (value)
      return text(key, *value);
    name(key) += "null";
    return *this;
  }
  Members& number(std::string_view key, std::uint64_t value) {
    name(key) += std::to_string(value);
    return *this;
  }
  Members& raw(std::string_view key, std::string_view json) {
    name(key) += json;
    return *this;
  }
  // Returns the output itself, just after the colon, so that a caller can write a nested value
  // straight into it. Exactly one value must follow before the next name.
  std::string& name(std::string_view key) {
    if (!first_)
      out_ += ',';
    first_ = false;
    append_json_string(out_, key);
    out_ += ':';
    return out_;
  }

 private:
  std::string& out_;
  bool first_ = true;
};

std::string string_array(const std::vector<std::string>& items) {
  std::string out = "[";
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i > 0)
      out += ',';
    append_json_string(out, items[i]);
  }
  return out + "]";
}

void append_groups(std::string& out, const std::vector<GroupOutcome>& groups) {
  out += '[';
  for (std::size_t i = 0; i < groups.size(); ++i) {
    if (i > 0)
      out += ',';
    // A result has three states. That there is none is tested first, because *g.result may be read
    // only when there is one.
    const GroupOutcome& g = groups[i];
    Members(out)
        .text("label", g.label)
        .text("letter", g.letter)
        .text("argument", g.argument)
        .raw("result", !g.result   ? "null"
                       : *g.result ? "true"
                                   : "false")
        .text("value", g.value);
    out += '}';
  }
  out += ']';
}

void append_changes(std::string& out, const std::vector<FieldChange>& changes) {
  out += '[';
  for (std::size_t i = 0; i < changes.size(); ++i) {
    if (i > 0)
      out += ',';
    const FieldChange& c = changes[i];
    Members m(out);
    m.text("field", c.field).text("before", c.before).text("after", c.after).text("cause", c.cause);
    // Members that do not apply are left out, not written as null, and read_change relies on the
    // same conditions: by goes with the cause emptied, letter with a label.
    if (c.cause == "emptied")
      m.text("by", c.by);
    if (!c.label.empty())
      m.text("label", c.label).text("letter", c.letter);
    if (!c.from.empty())
      m.raw("from", string_array(c.from));
    out += '}';
  }
  out += ']';
}

// The minutes since 1970 of a date and time of the calendar; none for a day the month has not.
std::optional<long long> minutes_of(unsigned y, unsigned mo, unsigned d, unsigned h, unsigned mi) {
  using namespace std::chrono;
  const year_month_day day{year{static_cast<int>(y)}, month{mo}, std::chrono::day{d}};
  if (!day.ok() || h > 23 || mi > 59)
    return std::nullopt;
  // The days are widened before they are multiplied. 1970-01-02 01:05 gives 1 * 1440 + 1 * 60 + 5
  // = 1505.
  return static_cast<long long>(sys_days{day}.time_since_epoch().count()) * 1440 + h * 60 + mi;
}

// The date and time of the calendar of seconds since 1970, in UTC.
struct Civil {
  int year;
  unsigned month, day, hour, minute, second;
};

Civil civil_from_seconds(std::int64_t t) {
  using namespace std::chrono;
  const sys_seconds at{seconds{t}};
  // floor, unlike a cast, takes the earlier day before 1970 too: t = -1 gives day -1 with 86399
  // seconds left, 1969-12-31 23:59:59.
  const sys_days days = floor<std::chrono::days>(at);
  const year_month_day date{days};
  const hh_mm_ss time{at - days};
  return {static_cast<int>(date.year()),
          static_cast<unsigned>(date.month()),
          static_cast<unsigned>(date.day()),
          static_cast<unsigned>(time.hours().count()),
          static_cast<unsigned>(time.minutes().count()),
          static_cast<unsigned>(time.seconds().count())};
}

// Reads count digits at text[at]; false when they are not all digits.
bool digits(std::string_view text, std::size_t at, std::size_t count, unsigned& value) {
  if (at + count > text.size())
    return false;
  value = 0;
  for (std::size_t i = at; i < at + count; ++i) {
    if (text[i] < '0' || text[i] > '9')
      return false;
    value = value * 10 + static_cast<unsigned>(text[i] - '0');
  }
  return true;
}

// The minutes since 1970 of a line's date, "YYYY-MM-DD HH:MM[:SS]" or "YYYYMMDDhhmm[ss]", quoted
// or not.
std::optional<long long> date_minutes(std::string_view date) {
  date = unquoted_date(date);
  unsigned y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0;
  // The compact form, "YYYYMMDDhhmm[ss]", that sorts as well.
  if ((date.size() == 12 || date.size() == 14) && digits(date, 0, 4, y) && digits(date, 4, 2, mo) &&
      digits(date, 6, 2, d) && digits(date, 8, 2, h) && digits(date, 10, 2, mi) &&
      (date.size() == 12 || digits(date, 12, 2, s))) {
    // Seconds are checked, with 60 let through for a leap second, and then dropped, as minutes_of
    // takes none.
    if (s > 60)
      return std::nullopt;
    return minutes_of(y, mo, d, h, mi);
  }
  if (!(date.size() == 16 || date.size() == 19) || !digits(date, 0, 4, y) || date[4] != '-' ||
      !digits(date, 5, 2, mo) || date[7] != '-' || !digits(date, 8, 2, d) || date[10] != ' ' ||
      !digits(date, 11, 2, h) || date[13] != ':' || !digits(date, 14, 2, mi))
    return std::nullopt;
  if (date.size() == 19 && (date[16] != ':' || !digits(date, 17, 2, s)))
    return std::nullopt;
  if (s > 60)
    return std::nullopt;
  return minutes_of(y, mo, d, h, mi);
}

}  // namespace

std::string journal_file_name(const std::string& code, const std::string& month) {
  std::string name(kJournalNamePrefix);
  name += code;
  name += '-';
  name += month;
  name += kJournalNameSuffix;
  return name;
}

bool is_journal_file_name(std::string_view name, std::string* code, std::string* month) {
  // Prefix, hyphen, month and suffix make 8 + 1 + 6 + 8 = 23 characters. A name must be longer,
  // which leaves at least one for the code and refuses Vantora--202701.journal.
  const std::size_t fixed = kJournalNamePrefix.size() + 1 + 6 + kJournalNameSuffix.size();
  if (name.size() <= fixed || !name.starts_with(kJournalNamePrefix) ||
      !name.ends_with(kJournalNameSuffix))
    return false;
  // The month is found from the end, because a code may hold hyphens itself.
  // Vantora-A-B-202712.journal has 26 characters, so month_at is 26 - 8 - 6 = 12 and the code is
  // the 3 characters from 8.
  const std::size_t month_at = name.size() - kJournalNameSuffix.size() - 6;
  unsigned value = 0;
  if (name[month_at - 1] != '-' || !digits(name, month_at, 6, value) || value % 100 < 1 ||
      value % 100 > 12)
    return false;
  if (code != nullptr)
    *code = std::string(
        name.substr(kJournalNamePrefix.size(), month_at - 1 - kJournalNamePrefix.size()));
  if (month != nullptr)
    *month = std::string(name.substr(month_at, 6));
  return true;
}

void seal_journal_line(std::string& body) {
  const std::uint32_t crc = crc32c(body);
  body += kCheckMember;
  body += crc_text(crc);
  body += "\"}\n";
}

bool journal_line_sound(std::string_view line) {
  // ,"crc":"HHHHHHHH"}
  const std::size_t tail = kCheckMember.size() + 8 + 2;
  // The tail is 8 + 8 + 2 = 18 characters. Asking for one more keeps the subtraction below from
  // wrapping.
  if (line.size() < tail + 1 || !line.ends_with("\"}"))
    return false;
  const std::size_t at = line.size() - tail;
  if (line.substr(at, kCheckMember.size()) != kCheckMember)
    return false;
  return line.substr(at + kCheckMember.size(), 8) == crc_text(crc32c(line.substr(0, at)));
}

std::string journal_header_line(const std::string& code, const std::string& month) {
  std::string out;
  Members(out)
      .text("format", kJournalFormat)
      .number("version", kJournalVersion)
      .text("station", code)
      .text("month", month);
  seal_journal_line(out);
  return out;
}

// The line is built in a string of its own, as out may already hold other lines and the sum must
// cover this one alone.
void append_journal_line(std::string& out, const JournalRecord& r) {
  std::string body;
  body.reserve(512 + r.raw.head.size() + r.line.size() * 2 + r.pending_line.size());
  Members m(body);
  m.text("type", r.type).text("time", r.time).text("file", r.file).text("output", r.output);
  // parse_journal_record refuses a record whose head and cut do not add up to its size. cut()
  // subtracts unsigned numbers, so size must not be below the head's length.
  m.text("raw", r.raw.head).number("size", r.raw.size).number("cut", r.raw.cut());
  if (r.raw.cut() > 0)
    m.text("cut_crc", crc_text(r.raw.cut_crc));
  else
    m.raw("cut_crc", "null");
  m.text("outcome", r.outcome);
  if (r.type == "capture") {
    m.text("line", r.line).text("store", r.store);
    if (r.store_change.action.empty())
      m.raw("action", "null");  // an empty file: nothing went into the store
    else
      m.text("action", r.store_change.action);
    if (r.store_change.position)
      m.number("position", *r.store_change.position);
    else
      m.raw("position", "null");
    m.text_or_null("displaced", r.store_change.displaced);
  } else {
    m.text_or_null("donor", r.donor).text_or_null("donor_line", r.donor_line);
    // A lag is negative when the donor's date is the later one, and number() takes unsigned
    // values, so the text is made here.
    if (r.donor_lag)
      m.raw("donor_lag", std::to_string(*r.donor_lag));
    else
      m.raw("donor_lag", "null");
    m.text_or_null("instructions", r.instructions).text("preference", r.preference);
    append_groups(m.name("groups"), r.groups);
    m.text_or_null("skipped", r.skipped);
    if (r.has_pending) {
      // The inner object writes to the same string but keeps its own comma state; m goes on after
      // it once the brace is added.
      std::string& o = m.name("pending");
      Members(o).text("line", r.pending_line).text("claim", r.pending_claim);
      o += '}';
    } else {
      m.raw("pending", "null");
    }
    append_changes(m.name("changes"), r.changes);
    m.text("line", r.line);
    if (r.supersedes_time) {
      std::string& o = m.name("supersedes");
      Members(o).text("time", *r.supersedes_time).text("file", r.supersedes_file);
      o += '}';
    }
  }
  seal_journal_line(body);
  out += body;
}

std::string journal_time_text(std::int64_t t) {
  const Civil c = civil_from_seconds(t);
  char text[40];
  std::snprintf(text, sizeof text, "%04d-%02u-%02uT%02u:%02u:%02uZ", c.year, c.month, c.day, c.hour,
                c.minute, c.second);
  return text;
}

// The month is that of UTC, so a run near midnight may go to another month's journal than the
// local date suggests.
std::string journal_month(std::int64_t t) {
  const Civil c = civil_from_seconds(t);
  char text[24];
  std::snprintf(text, sizeof text, "%04d%02u", c.year, c.month);
  return text;
}

std::optional<long long> minutes_between(std::string_view donor_date,
                                         std::string_view observation_date) {
  const std::optional<long long> donor = date_minutes(donor_date);
  const std::optional<long long> observation = date_minutes(observation_date);
  if (!donor || !observation)
    return std::nullopt;
  // A donor at 09:20:00 and an observation at 13:00:59 on the same day give 780 - 560 = 220; the
  // seconds do not count.
  return *observation - *donor;
}

}  // namespace vantora
