// The journal's file, as a run appends to it and its readers read it: opened as the lock file is
// (no link, a regular file of one name, an owner the runs trust), never truncated but for a last
// line cut short, and written one batch at a time.
#ifndef VANTORA_APP_FS_JOURNAL_FILE_H
#define VANTORA_APP_FS_JOURNAL_FILE_H

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "fs/io_status.h"
#include "fs/reading.h"

namespace vantora {

// Whether a line of the file (without its line feed) is sound: journal_line_sound.
using JournalLineCheck = std::function<bool(std::string_view line)>;

// What opening found.
struct JournalOpening {
  // The file was new, or held no bytes (or none once cut): its header written and durable, with
  // its name.
  bool created = false;
  std::uint64_t cut_bytes = 0;  // the bytes of a last line cut off (torn, or failing its check)
  bool damaged_before = false;  // the line before the one cut fails its check too: damage
};

class JournalFile {
 public:
  JournalFile() = default;
  ~JournalFile();
  JournalFile(const JournalFile&) = delete;
  JournalFile& operator=(const JournalFile&) = delete;

  // Opens name in the working directory for appending (O_APPEND), and for reading its end. A
  // link, an entry that is not a regular file with one name, or a file whose owner the runs would
  // not trust for their lock file is refused, with the reason the lock file's refusal gives
  // ("NAME is a link", "NAME is not a regular file", "NAME belongs to another user"). A missing
  // file (or one of no bytes) is created as the lock file is, with its mode and, where the run may
  // give them, its owner and group (0660 where the directory's group may write in it, for its
  // members' runs append too, else 0600), then given header and made durable with the
  // directory's entry for it. An existing file's last line is checked: one without its line feed,
  // or that check refuses (an empty check refuses none), is cut off and the cut made durable;
  // check is given the line without its line feed. Only the end of the file is read, so a run
  // costs the same on the first and the last day of a month. A dry run opens nothing (EROFS).
  IoStatus open(const std::string& name, std::string_view header, const JournalLineCheck& check,
                JournalOpening& opening);
  bool is_open() const { return descriptor_ >= 0; }
  const std::string& name() const { return name_; }

  // Narrows the file's permission bits, never widening them, so that nobody may read it who
  // could not read a file of mode quoted: group read only while quoted's group is the journal's
  // and quoted is group-readable (or quoted is readable by others), others' read only while
  // quoted is readable by others. A quoted mode not known grants no read but the owner's. Only
  // read bits go; a change is made only when some do. The runs of a group that loses read no
  // longer open the journal (open reads its end), as they could not read the file quoted.
  IoStatus narrow_to(const FileMode& quoted);
  // The same for files of every mode quoted, with one look at the file's mode and at most one
  // change: a batch's records narrow it once.
  IoStatus narrow_to(const std::vector<FileMode>& quoted);

  // Appends bytes in one write. A write that fails or is cut short (told as "No space left on
  // device") is cut back to the size before it, so that no later append follows half a line;
  // where even that cut fails the journal is closed, and the next run cuts the half line off.
  IoStatus append(std::string_view bytes);
  // Makes what was appended durable (fsync).
  IoStatus sync();

 private:
  int descriptor_ = -1;
  std::string name_;
  IoStatus closed_by_;  // the failed write that closed it, half of it left at the end
};

// The permission bits of a journal of group group narrowed by quoted (JournalFile::narrow_to):
// bits less the read bits that quoted does not grant.
mode_t journal_bits_narrowed(mode_t bits, gid_t group, const FileMode& quoted);

// What JournalFile::open would find, and cut, in the journal name as it is now, found without
// changing it: for a dry run, which tells what the run would. Opened read-only with the same
// refusals.
IoStatus foresee_journal_opening(const std::string& name, std::string_view header,
                                 const JournalLineCheck& check, JournalOpening& opening);

// Reads the whole journal name, opened with the same refusals as JournalFile::open, read-only.
// A missing journal is a failure that names_nothing tells.
IoStatus read_journal_file(const std::string& name, std::string& bytes);

}  // namespace vantora

#endif  // VANTORA_APP_FS_JOURNAL_FILE_H
