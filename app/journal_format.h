// The journal of a station and month: one line per handled file, with what the file held, what
// the job did to it and why, so that no byte a station sent is lost and every changed value can
// be told from a measured one. man/journal-format.md describes the lines for their readers.
#ifndef VANTORA_APP_JOURNAL_FORMAT_H
#define VANTORA_APP_JOURNAL_FORMAT_H

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vantora {

inline constexpr std::string_view kJournalFormat = "vantora-journal";
inline constexpr int kJournalVersion = 1;
inline constexpr std::string_view kJournalNamePrefix = "Vantora-";
inline constexpr std::string_view kJournalNameSuffix = ".journal";

// "Vantora-{code}-{month}.journal", month as "YYYYMM".
std::string journal_file_name(const std::string& code, const std::string& month);
// Whether name is a journal's name; code and month receive its parts when it is.
bool is_journal_file_name(std::string_view name, std::string* code = nullptr,
                          std::string* month = nullptr);

// A record keeps at most this many of a file's bytes; the rest is counted and checked.
inline constexpr std::size_t kRawLimit = 64 * 1024;

// A file's bytes as a record keeps them.
struct RawBytes {
  std::string head;           // its first kRawLimit bytes, or all of them
  std::uint64_t size = 0;     // how many it held
  std::uint32_t cut_crc = 0;  // the CRC-32C of the bytes past head, when there were any
  std::uint64_t cut() const { return size - head.size(); }
};

// A field's change, and why.
struct FieldChange {
  std::string field;  // the record's field: "RTE"
  std::string before;
  std::string after;
  std::string cause;  // "donor", "recomputed", "manual", or "emptied"
  std::string by;     // for "emptied": "donor", "recomputed" or "manual"
  std::string label;  // "donor": the group's label and letter
  std::string letter;
  std::vector<std::string> from;  // "recomputed": the fields it came from
};

// A group of the instruction string as carried out.
struct GroupOutcome {
  std::string label;
  std::string letter;
  std::string argument;
  std::optional<bool> result;  // what the rule returned; none for the pair rules
  std::string value;           // the datum after the group
};

// What a capture did in the store.
struct StoreChange {
  std::string action;  // "added", "replaced", "pushed out" or "dropped"
  std::optional<unsigned> position;
  std::optional<std::string> displaced;
};

struct JournalRecord {
  std::string type;  // "process", "inject-only", "capture" or "replay"
  std::string time;  // the run's start: "2027-01-04T15:05:00Z"
  std::string file;
  std::string output;
  RawBytes raw;
  std::string outcome;  // "written", "captured" or "empty"
  std::string line;     // the output line, or the line captured
  // Process, inject-only, replay.
  std::optional<std::string> donor;
  std::optional<std::string> donor_line;
  std::optional<long long> donor_lag;  // minutes
  std::optional<std::string> instructions;
  std::string preference;  // "O" or "A"
  std::vector<GroupOutcome> groups;
  std::optional<std::string> skipped;
  bool has_pending = false;
  std::string pending_line;
  std::string pending_claim;
  std::vector<FieldChange> changes;
  // Replay: the record it replaces.
  std::optional<std::string> supersedes_time;
  std::string supersedes_file;
  // Capture.
  std::string store;
  StoreChange store_change;
};

// The header, the first line of every journal, with its line end.
std::string journal_header_line(const std::string& code, const std::string& month);
// The record's line, with its check and line end, appended to out.
void append_journal_line(std::string& out, const JournalRecord& record);

// Seals an object's text without its closing brace ("{...", members written): its check member
// and the closing brace and line feed are appended.
void seal_journal_line(std::string& body);
// Whether line (without its line feed) ends in a check that its bytes before it match.
bool journal_line_sound(std::string_view line);

// The time as a record names it, RFC 3339 in UTC to the second, and the month of the journal it
// goes to, "YYYYMM".
std::string journal_time_text(std::int64_t seconds_since_epoch);
std::string journal_month(std::int64_t seconds_since_epoch);

// A line's date without the quotes a station may write around it.
std::string_view unquoted_date(std::string_view date);

// The minutes from donor_date to observation_date, both dates as the lines hold them
// ("YYYY-MM-DD HH:MM[:SS]" or "YYYYMMDDhhmm[ss]", quoted or not); none when either does not
// read so.
std::optional<long long> minutes_between(std::string_view donor_date,
                                         std::string_view observation_date);

}  // namespace vantora

#endif  // VANTORA_APP_JOURNAL_FORMAT_H
