// Journals read back: the records of a station's journals, which are sound, which damaged.
#ifndef VANTORA_APP_JOURNAL_READ_H
#define VANTORA_APP_JOURNAL_READ_H

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "fs/io_status.h"
#include "journal_format.h"

namespace vantora {

// A journal's text as read.
struct JournalReading {
  std::string name;           // the file's name
  bool header_sound = false;  // a sound first line naming this format and a version it knows
  std::string station;
  std::string month;
  std::vector<JournalRecord> records;     // the sound records, in file order
  std::vector<std::size_t> record_lines;  // each record's line number (from 1)
  // Each record's line as stored, without its line feed, when the reader was asked to keep them.
  std::vector<std::string> stored_lines;
  // Line numbers (from 1) of lines that fail their check and are not the last line, or that
  // pass it but do not read as records: damage, which no run cuts (a run cuts only a last line
  // that fails its check).
  std::vector<std::size_t> damaged;
  // The last line has no line feed or fails its check: being written, or cut short by a crash;
  // the next run cuts it off. Not damage. A journal of no bytes is a header cut short.
  bool torn_tail = false;
};

// Reads one sound line (journal_line_sound) into record; false when it is not a record of this
// format's version.
bool parse_journal_record(std::string_view line, JournalRecord& record);

// Reads a journal's bytes. A first line that is sound but names another format or a version this
// reader does not know refuses the journal: header_sound is false and nothing more is read. A
// first line that fails its check is damage (or the torn tail), and the records after it are
// read all the same. With keep_lines, stored_lines receives each record's line.
JournalReading read_journal_text(std::string_view text, bool keep_lines = false);

// Whether a journal's first line names another format or a version this reader does not know,
// by what its reading found (damaged: its damaged lines' numbers; records: how many): no sound
// header, yet a first line that is neither damage nor the only line, cut short (a first run's
// file, cut before its header was whole).
bool header_unknown(bool header_sound, const std::vector<std::size_t>& damaged, bool torn_tail,
                    std::size_t records);

// Reads the journal file name of the working directory (read_journal_file).
IoStatus read_journal(const std::string& name, JournalReading& reading, bool keep_lines = false);

// The names of code's journals in the working directory, oldest month first.
IoStatus list_journals(const std::string& code, std::vector<std::string>& names);
// The codes of the stations with a journal in the working directory, sorted.
IoStatus list_journal_stations(std::vector<std::string>& codes);

// A handled file's latest record across a station's journals: a file comes back in a later record
// after a crash between its record and its renames, or after a replay, and the later line wins.
struct LatestRecord {
  const JournalRecord* record = nullptr;  // into the readings given
  std::size_t journal = 0;                // the index of its reading
  std::size_t index = 0;                  // its index in that reading's records
  std::size_t count = 0;                  // how many records the file has in all
};

// The latest record of each file of readings (oldest journal first, as list_journals gives
// them), in the order of those records. The result points into readings.
std::vector<LatestRecord> latest_records(const std::vector<JournalReading>& readings);

// The records a replay record can supersede: those of readings written before it with its
// supersedes' time and file, oldest first (more than one only where runs began within one
// second); none for a record that supersedes none.
std::vector<const JournalRecord*> superseded_records(const std::vector<JournalReading>& readings,
                                                     const JournalRecord& replay);

}  // namespace vantora

#endif  // VANTORA_APP_JOURNAL_READ_H
