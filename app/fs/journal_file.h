// The journal's file, as a run appends to it and its readers read it: opened as the lock file is
// (no link, a regular file of one name, an owner the runs trust), never truncated but for a last
// line cut short, and written one batch at a time.
#ifndef VANTORA_APP_FS_JOURNAL_FILE_H
#define VANTORA_APP_FS_JOURNAL_FILE_H

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "fs/io_status.h"
#include "fs/reading.h"

namespace vantora {

// Whether a line of the file (without its line feed) is sound: journal_line_sound.
using JournalLineCheck = std::function<bool(std::string_view line)>;

// What opening found.
struct JournalOpening {
  bool created = false;         // the file was new: its header written and durable, with its name
  std::uint64_t cut_bytes = 0;  // the bytes of a last line cut off (torn, or failing its check)
  bool damaged_before = false;  // the line before the one cut fails its check too: damage
};

class JournalFile {
 public:
  JournalFile() = default;
  ~JournalFile();
  JournalFile(const JournalFile&) = delete;
  JournalFile& operator=(const JournalFile&) = delete;

  // Opens name in the working directory for appending (O_APPEND). A link, an entry that is not a
  // regular file with one name, or a file whose owner the runs would not trust for their lock
  // file is refused, with the reason. A missing file (or one of no bytes) is given header and
  // made durable with the directory's entry for it. An existing file's last line is checked: one
  // without its line feed, or that check refuses, is cut off and the cut made durable. Only the
  // end of the file is read, so a run costs the same on the first and the last day of a month.
  IoStatus open(const std::string& name, std::string_view header, const JournalLineCheck& check,
                JournalOpening& opening);
  bool is_open() const { return descriptor_ >= 0; }
  const std::string& name() const { return name_; }

  // Narrows the file's permission bits, never widening them, so that nobody may read it who
  // could not read a file of mode quoted: group read only while quoted's group is the journal's
  // and quoted is group-readable, others' read only while quoted is readable by others.
  IoStatus narrow_to(const FileMode& quoted);

  // Appends bytes in one write. A write that fails or is cut short is cut back to the size before
  // it, so that no later append follows half a line.
  IoStatus append(std::string_view bytes);
  // Makes what was appended durable (fsync).
  IoStatus sync();

 private:
  int descriptor_ = -1;
  std::string name_;
};

// Reads the whole journal name, opened with the same refusals as JournalFile::open, read-only.
// A missing journal is a failure that names_nothing tells.
IoStatus read_journal_file(const std::string& name, std::string& bytes);

}  // namespace vantora

#endif  // VANTORA_APP_FS_JOURNAL_FILE_H
