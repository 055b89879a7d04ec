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
  std::vector<JournalRecord> records;  // the sound records, in file order
  // Line numbers (from 1) of lines that fail their check or do not read as records, with sound
  // lines after them: damage, which no run cuts.
  std::vector<std::size_t> damaged;
  // The last line has no line feed or fails its check: being written, or cut short by a crash;
  // the next run cuts it off. Not damage.
  bool torn_tail = false;
};

// Reads one sound line (journal_line_sound) into record; false when it is not a record of this
// format's version.
bool parse_journal_record(std::string_view line, JournalRecord& record);

// Reads a journal's bytes.
JournalReading read_journal_text(std::string_view text);

// Reads the journal file name of the working directory (read_journal_file).
IoStatus read_journal(const std::string& name, JournalReading& reading);

// The names of code's journals in the working directory, oldest month first.
IoStatus list_journals(const std::string& code, std::vector<std::string>& names);

}  // namespace vantora

#endif  // VANTORA_APP_JOURNAL_READ_H
