// A look at the working directory that changes nothing and never waits: every entry with its
// kind, size and modification time; whether a run holds the directory's lock; the names of the
// layer's own temporaries; and the one kind of file written elsewhere, a report at a path of the
// caller's choosing that another program collects.
#ifndef VANTORA_APP_FS_SURVEY_H
#define VANTORA_APP_FS_SURVEY_H

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "fs/io_status.h"
#include "fs/reading.h"
#include "fs/writing.h"

namespace vantora {

// One entry of the working directory, following symbolic links.
struct SurveyEntry {
  std::string_view name;
  EntryKind kind = EntryKind::kUnexamined;  // kUnexamined when the entry was not examined
  IoStatus examined;                        // why it could not be examined (kind is then kOther)
  std::int64_t size = 0;                    // bytes
  std::int64_t modified = 0;                // seconds since the epoch
};

// Decides whether an entry is examined (one stat call); others come with kUnexamined.
using SurveyFilter = std::function<bool(std::string_view name)>;
using SurveyVisit = std::function<void(const SurveyEntry& entry)>;

// Hands every entry of the working directory but "." and ".." to visit, in listing order (the
// order in which a run meets them). A link that points nowhere is kMissing. Holds one entry at a
// time, whatever the size of the directory.
IoStatus survey_directory(const SurveyFilter& examine, const SurveyVisit& visit);

// Whether a run holds the working directory's lock now. The lock is tried for sharing without
// waiting and let go at once: a run that asks for it in that instant tries again a moment later,
// as it does while another run holds it.
IoStatus directory_lock_held(bool& held);

// The run that holds the working directory's lock (held for changes, exclusive), as the kernel's
// table of locks tells it.
struct LockHolder {
  bool held = false;
  std::int64_t pid = 0;    // 0 where the table does not tell it
  std::int64_t since = 0;  // the start of that process, seconds since the epoch; 0 where unknown
};

// Finds the holder without opening the lock file, which stays closed to those who may only read
// the directory: /proc/locks is read for a lock on the lock file's device and inode (its entry
// examined, not followed). Where the table cannot be read, or does not show the lock while the
// file can be opened (a file system whose inodes the table names by another device), the lock is
// tried as directory_lock_held does; where it cannot be opened either, a lock on its inode
// number under another device, one of the two anonymous, is taken for it (a btrfs subvolume or an
// overlay shows the file under a device other than the one the table names). No lock file: no
// holder.
IoStatus directory_lock_holder(LockHolder& holder);

// The process id of the exclusive lock that table (the text of /proc/locks) shows on the inode
// of that device, "MAJOR:MINOR:INODE" as the table writes it (major and minor in hex); 0 where
// there is none; -1 for a lock held by no process that the table can name. Locks waited for
// ("->") hold nothing. With any_device, also a lock on that inode number of another device where
// one of the two devices is anonymous (major 0).
std::int64_t exclusive_lock_holder(std::string_view table, unsigned major, unsigned minor,
                                   std::uint64_t inode, bool any_device = false);

// True for the names the layer gives its temporaries, ".vantora-{process id}-{counter}.tmp".
bool is_layer_temporary(std::string_view name);

// Replaces (or creates) the file at path (absolute, or relative to the working directory) with
// content, crash-safely: a temporary beside it, named as the layer names its temporaries, is
// written, fsynced and renamed over it, and its folder is fsynced. On failure the old file is
// untouched and the temporary removed. A regular file replaced keeps its read and write bits
// (nothing more: no set-id, sticky or execute bit); a new file, or one that replaces a link or
// anything else, gets 0644 less the process's mask. A link at path is replaced, never followed.
IoStatus write_report_durably(const std::string& path, const std::string& content);
// The same for content given a piece at a time (filesystem.h), never held whole.
IoStatus write_report_durably(const std::string& path, const ContentPieces& next_piece);

}  // namespace vantora

#endif  // VANTORA_APP_FS_SURVEY_H
