/*
 * Reads journals back into records and answers which records stand for a file. read_journal loads
 * the bytes, read_journal_text cuts them into lines and tests the check of a line before its JSON
 * is parsed, and what cannot be read is noted as damaged or as a torn tail instead of stopping the
 * reading. The listing functions find journals by their names in the working directory.
 * latest_records and superseded_records walk the readings in the order given, so that order must
 * be the order of writing, and they return pointers into the readings, which must stay alive and
 * unchanged meanwhile.
 */
#include "journal_read.h"

#include <algorithm>
#include <limits>
#include <unordered_map>

#include "fs/journal_file.h"
#include "fs/survey.h"
#include "json_value.h"

namespace vantora {

namespace {

using Kind = JsonValue::Kind;

// The members of one object, each read into its place; the first that is missing or of another
// kind fails the whole.
class Members {
 public:
  // Keeps a reference, so the parsed object must outlive the reader.
  explicit Members(const JsonValue& object) : object_(object) {}

  bool ok() const { return ok_; }

  // A missing member fails the object for good: nothing sets ok_ back to true. Callers can
  // therefore read all the members in a row and ask ok() once at the end.
  const JsonValue* member(std::string_view key) {
    const JsonValue* value = object_.find(key);
    if (value == nullptr)
      ok_ = false;
    return value;
  }
  void text(std::string_view key, std::string& out) {
    const JsonValue* value = member(key);
    if (value != nullptr && value->is(Kind::kString))
      out = value->text;
    else
      ok_ = false;
  }
  // Missing and null both leave none, but a missing member has already failed the object in
  // member().
  void text_or_null(std::string_view key, std::optional<std::string>& out) {
    const JsonValue* value = member(key);
    if (value == nullptr || value->is(Kind::kNull))
      out.reset();
    else if (value->is(Kind::kString))
      out = value->text;
    else
      ok_ = false;
  }
  // An optional member: absent gives "" and no failure.
  void text_if_there(std::string_view key, std::string& out) {
    // The key is looked up directly, since member() would count its absence as a failure.
    const JsonValue* value = object_.find(key);
    if (value == nullptr)
      return;
    if (value->is(Kind::kString))
      out = value->text;
    else
      ok_ = false;
  }
  // least is the smallest value accepted. size and cut pass 0, so a negative number fails here and
  // cannot turn into a huge unsigned one later.
  void number(std::string_view key, std::int64_t least, std::int64_t& out) {
    const JsonValue* value = member(key);
    if (value != nullptr && value->is(Kind::kNumber) && value->number >= least)
      out = value->number;
    else
      ok_ = false;
  }
  void number_or_null(std::string_view key, std::optional<long long>& out) {
    const JsonValue* value = member(key);
    if (value == nullptr || value->is(Kind::kNull))
      out.reset();
    else if (value->is(Kind::kNumber))
      out = value->number;
    else
      ok_ = false;
  }
  // An array or object member, or nullptr (failing unless null is allowed and given).
  const JsonValue* nested(std::string_view key, Kind kind, bool null_allowed) {
    const JsonValue* value = member(key);
    if (value == nullptr)
      return nullptr;
    if (value->is(kind))
      return value;
    if (!(null_allowed && value->is(Kind::kNull)))
      ok_ = false;
    return nullptr;
  }
  void fail() { ok_ = false; }

 private:
  const JsonValue& object_;
  bool ok_ = true;
};

// Takes exactly eight digits, which fill the 32 bits, and lower case letters only. On false, crc
// may hold the digits read so far.
bool hex_crc(std::string_view text, std::uint32_t& crc) {
  if (text.size() != 8)
    return false;
  crc = 0;
  for (const char c : text) {
    // Moves the earlier digits up one hexadecimal place: for "2a", 2 becomes 32, and 10 is then
    // added to make 42.
    crc <<= 4;
    if (c >= '0' && c <= '9')
      crc |= static_cast<std::uint32_t>(c - '0');
    else if (c >= 'a' && c <= 'f')
      crc |= static_cast<std::uint32_t>(c - 'a' + 10);
    else
      return false;
  }
  return true;
}

bool read_group(const JsonValue& value, GroupOutcome& group) {
  if (!value.is(Kind::kObject))
    return false;
  Members m(value);
  m.text("label", group.label);
  m.text("letter", group.letter);
  m.text("argument", group.argument);
  // Null is a valid result and leaves group.result without a value, which is how append_groups
  // writes a group that has none.
  if (const JsonValue* result = m.member("result")) {
    if (result->is(Kind::kBoolean))
      group.result = result->boolean;
    else if (!result->is(Kind::kNull))
      m.fail();
  }
  m.text("value", group.value);
  return m.ok();
}

bool read_change(const JsonValue& value, FieldChange& change) {
  if (!value.is(Kind::kObject))
    return false;
  Members m(value);
  m.text("field", change.field);
  m.text("before", change.before);
  m.text("after", change.after);
  m.text("cause", change.cause);
  // The members required depend on those already read, so cause must come before by, and label
  // before letter.
  if (change.cause == "emptied")
    m.text("by", change.by);
  m.text_if_there("label", change.label);
  if (!change.label.empty())
    m.text("letter", change.letter);
  // Absence is no failure and leaves the list empty, as append_changes writes from only when it
  // has entries.
  if (const JsonValue* from = value.find("from")) {
    if (!from->is(Kind::kArray))
      return false;
    for (const JsonValue& item : from->items) {
      if (!item.is(Kind::kString))
        return false;
      change.from.push_back(item.text);
    }
  }
  return m.ok();
}

void read_capture(Members& m, JournalRecord& record) {
  m.text("line", record.line);
  m.text("store", record.store);
  m.text("action", record.store_change.action);
  if (const JsonValue* position = m.member("position")) {
    // The range is tested on the wide number before the cast, which would otherwise cut a large
    // one down to a wrong position. Positions start at 1, so 0 fails.
    if (position->is(Kind::kNumber) && position->number >= 1 &&
        position->number <= std::numeric_limits<unsigned>::max())
      record.store_change.position = static_cast<unsigned>(position->number);
    else if (!position->is(Kind::kNull))
      m.fail();
  }
  m.text_or_null("displaced", record.store_change.displaced);
}

// Needs the object besides m, because supersedes is optional and a lookup through m would fail the
// records that do not have it.
void read_process(const JsonValue& object, Members& m, JournalRecord& record) {
  m.text_or_null("donor", record.donor);
  m.text_or_null("donor_line", record.donor_line);
  m.number_or_null("donor_lag", record.donor_lag);
  m.text_or_null("instructions", record.instructions);
  m.text("preference", record.preference);
  if (const JsonValue* groups = m.nested("groups", Kind::kArray, false)) {
    for (const JsonValue& item : groups->items) {
      // The entry is added first and filled in place. One that fails stays in the list half read,
      // but m.fail() then makes parse_journal_record refuse the whole record.
      record.groups.emplace_back();
      if (!read_group(item, record.groups.back()))
        m.fail();
    }
  }
  m.text_or_null("skipped", record.skipped);
  if (const JsonValue* pending = m.nested("pending", Kind::kObject, true)) {
    // The nested object has its own reader, whose failure must be handed on to m by hand or it
    // would be lost.
    Members p(*pending);
    p.text("line", record.pending_line);
    p.text("claim", record.pending_claim);
    record.has_pending = true;
    if (!p.ok())
      m.fail();
  }
  if (const JsonValue* changes = m.nested("changes", Kind::kArray, false)) {
    for (const JsonValue& item : changes->items) {
      record.changes.emplace_back();
      if (!read_change(item, record.changes.back()))
        m.fail();
    }
  }
  m.text("line", record.line);
  if (const JsonValue* supersedes = object.find("supersedes")) {
    if (!supersedes->is(Kind::kObject)) {
      m.fail();
      return;
    }
    Members s(*supersedes);
    record.supersedes_time.emplace();
    s.text("time", *record.supersedes_time);
    s.text("file", record.supersedes_file);
    if (!s.ok())
      m.fail();
  }
}

bool is_record_type(std::string_view type) {
  return type == "process" || type == "inject-only" || type == "capture" || type == "replay";
}

// Reads a sound first line; false when it is no header of this format and version.
bool parse_header(std::string_view line, JournalReading& reading) {
  // The station and month may be filled even when the answer is false, since the format and
  // version are compared last.
  JsonValue object;
  if (!parse_json(line, object) || !object.is(Kind::kObject))
    return false;
  Members m(object);
  std::string format;
  std::int64_t version = 0;
  m.text("format", format);
  m.number("version", 0, version);
  m.text("station", reading.station);
  m.text("month", reading.month);
  return m.ok() && format == kJournalFormat && version == kJournalVersion;
}

}  // namespace

// Starts from an empty record, so one used before leaves nothing behind. On false the record may
// be partly filled and should not be used. The line's check is not tested here; read_journal_text
// does that first.
bool parse_journal_record(std::string_view line, JournalRecord& record) {
  record = JournalRecord{};
  JsonValue object;
  if (!parse_json(line, object) || !object.is(Kind::kObject))
    return false;
  Members m(object);
  m.text("type", record.type);
  // The type is settled before the rest, because it decides which members the line must have.
  if (!m.ok() || !is_record_type(record.type))
    return false;
  m.text("time", record.time);
  m.text("file", record.file);
  m.text("output", record.output);
  m.text("raw", record.raw.head);
  std::int64_t size = 0;
  std::int64_t cut = 0;
  m.number("size", 0, size);
  m.number("cut", 0, cut);
  // From here size, head and cut are held against each other: a size of 70000 with a head of 65536
  // bytes needs a cut of 4464.
  record.raw.size = static_cast<std::uint64_t>(size);
  if (const JsonValue* cut_crc = m.member("cut_crc")) {
    // The sum of the bytes left out must be there exactly when some were: a string with cut 0
    // fails, and so does null with a cut above 0.
    if (cut_crc->is(Kind::kString)) {
      if (cut == 0 || !hex_crc(cut_crc->text, record.raw.cut_crc))
        m.fail();
    } else if (!cut_crc->is(Kind::kNull) || cut != 0) {
      m.fail();
    }
  }
  // The bytes kept and the bytes left out make the size.
  if (record.raw.size < record.raw.head.size() ||
      record.raw.cut() != static_cast<std::uint64_t>(cut))
    m.fail();
  m.text("outcome", record.outcome);
  if (record.type == "capture")
    read_capture(m, record);
  else
    read_process(object, m, record);
  return m.ok();
}

JournalReading read_journal_text(std::string_view text, bool keep_lines) {
  JournalReading reading;
  // An empty text has not even a header, so it counts as a journal whose first line was not
  // finished.
  if (text.empty()) {
    reading.torn_tail = true;
    return reading;
  }
  std::size_t number = 0;
  for (std::size_t at = 0; at < text.size();) {
    ++number;
    const std::size_t end = text.find('\n', at);
    if (end == std::string_view::npos) {
      reading.torn_tail = true;  // no line feed yet
      break;
    }
    const std::string_view line = text.substr(at, end - at);
    at = end + 1;
    // A bad check on the last line is taken for an unfinished write, and anywhere earlier for
    // damage. A last line without its line feed never gets this far.
    const bool last = at == text.size();
    if (!journal_line_sound(line)) {
      if (last)
        reading.torn_tail = true;
      else
        reading.damaged.push_back(number);
      continue;
    }
    // A first line with a bad check never comes here: header_sound is not set from it, yet the
    // records after it are still read.
    if (number == 1) {
      reading.header_sound = parse_header(line, reading);
      if (!reading.header_sound)
        return reading;  // another format, or a version this reader does not know
      continue;
    }
    JournalRecord record;
    // The check was sound but the content is not a record, so this is damage even on the last
    // line.
    if (!parse_journal_record(line, record)) {
      reading.damaged.push_back(number);
      continue;
    }
    // records and record_lines grow together, and stored_lines with them when keep_lines is set,
    // so one index serves them all.
    reading.records.push_back(std::move(record));
    reading.record_lines.push_back(number);
    if (keep_lines)
      reading.stored_lines.emplace_back(line);
  }
  return reading;
}

bool header_unknown(bool header_sound, const std::vector<std::size_t>& damaged, bool torn_tail,
                    std::size_t records) {
  if (header_sound)
    return false;
  // Tells a journal of another format or version from a broken one. The numbers in damaged ascend,
  // so looking at the front is enough. A sound first line of version 2 leaves no damage and no
  // torn tail, which gives true; a single line with a bad check is a torn tail without records,
  // which gives false.
  const bool first_damaged = !damaged.empty() && damaged.front() == 1;
  const bool only_a_torn_line = torn_tail && records == 0;
  return !first_damaged && !only_a_torn_line;
}

IoStatus read_journal(const std::string& name, JournalReading& reading, bool keep_lines) {
  std::string bytes;
  // When the read fails, reading keeps what it held before.
  const IoStatus status = read_journal_file(name, bytes);
  if (!status)
    return status;
  reading = read_journal_text(bytes, keep_lines);
  // The name is set last, because the assignment above replaces the whole reading.
  reading.name = name;
  return status;
}

namespace {

// The journals of the working directory, by code and month.
IoStatus list_journal_names(const std::string* code,
                            std::vector<std::pair<std::string, std::string>>& found) {
  return survey_directory([](std::string_view) { return false; },
                          [&](const SurveyEntry& entry) {
                            std::string entry_code;
                            std::string month;
                            // is_journal_file_name must come first, as it fills entry_code. The
                            // first half of a pair is the code when all stations are listed, and
                            // the month when one station's journals are.
                            if (is_journal_file_name(entry.name, &entry_code, &month) &&
                                (code == nullptr || entry_code == *code))
                              found.emplace_back(code == nullptr ? entry_code : month,
                                                 std::string(entry.name));
                          });
}

}  // namespace

IoStatus list_journals(const std::string& code, std::vector<std::string>& names) {
  names.clear();
  std::vector<std::pair<std::string, std::string>> found;  // month, name
  const IoStatus status = list_journal_names(&code, found);
  // Months are "YYYYMM", so sorting them as text puts the oldest journal first.
  std::sort(found.begin(), found.end());
  for (auto& [month, name] : found)
    names.push_back(std::move(name));
  return status;
}

IoStatus list_journal_stations(std::vector<std::string>& codes) {
  codes.clear();
  std::vector<std::pair<std::string, std::string>> found;  // code, name
  const IoStatus status = list_journal_names(nullptr, found);
  for (auto& [code, name] : found)
    codes.push_back(std::move(code));
  // unique removes only neighbours that are equal, so the codes must be sorted before it. A
  // station with twelve journals is then named once.
  std::sort(codes.begin(), codes.end());
  codes.erase(std::unique(codes.begin(), codes.end()), codes.end());
  return status;
}

std::vector<LatestRecord> latest_records(const std::vector<JournalReading>& readings) {
  // The keys are views of the file names inside the records, which saves copying them.
  std::unordered_map<std::string_view, LatestRecord> by_file;
  for (std::size_t j = 0; j < readings.size(); ++j) {
    for (std::size_t i = 0; i < readings[j].records.size(); ++i) {
      const JournalRecord& record = readings[j].records[i];
      // A later record of the same file overwrites the place of the earlier one, while count goes
      // on rising.
      LatestRecord& latest = by_file[record.file];
      latest.record = &record;
      latest.journal = j;
      latest.index = i;
      ++latest.count;
    }
  }
  std::vector<LatestRecord> latest;
  latest.reserve(by_file.size());
  for (const auto& [file, record] : by_file)
    latest.push_back(record);
  // The map has no useful order, so the records are put back in the order of the journals. Records
  // A, B, A of one journal give B at index 1, then A at index 2.
  std::sort(latest.begin(), latest.end(), [](const LatestRecord& a, const LatestRecord& b) {
    return a.journal != b.journal ? a.journal < b.journal : a.index < b.index;
  });
  return latest;
}

std::vector<const JournalRecord*> superseded_records(const std::vector<JournalReading>& readings,
                                                     const JournalRecord& replay) {
  std::vector<const JournalRecord*> found;
  if (!replay.supersedes_time)
    return found;
  for (const JournalReading& reading : readings) {
    for (const JournalRecord& record : reading.records) {
      // Compares addresses, not contents: replay must be an element of readings itself, as with a
      // copy the search would not stop here. Stopping means that only records before the replay
      // can be replaced by it.
      if (&record == &replay)
        return found;
      // Both time and file must match, since a run gives the same time to the files it handles.
      // More than one record may match, hence the list.
      if (record.time == *replay.supersedes_time && record.file == replay.supersedes_file)
        found.push_back(&record);
    }
  }
  return found;
}

}  // namespace vantora
