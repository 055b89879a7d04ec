// Opening the working directory's files for reading: the rule for the links that may be followed,
// and the check that a file is still being written. Private to the file-system layer.
#ifndef VANTORA_APP_FS_OPENING_H
#define VANTORA_APP_FS_OPENING_H

#include <sys/stat.h>

#include <cerrno>
#include <string>

#include "fs/internal.h"
#include "fs/io_status.h"
#include "fs/reading.h"

namespace vantora::fs_detail {

// A link is followed only when it belongs to the run's user or to the working directory's owner:
// the rule the kernel applies to links in sticky directories that everyone may write in, applied
// here in every directory. Anyone else who can create names here could otherwise lead a run (as
// root, say) to a private file and have its lines copied into a file of theirs.
bool may_follow(const struct stat& link);

// The same rule for an entry of the directory examined as directory: its owner is the run's user
// or the directory's.
bool may_follow_in(const struct stat& entry, const struct stat& directory);

// Opens a regular file for reading. O_NONBLOCK keeps a FIFO from holding the run until a writer
// comes; anything that is not a regular file is refused, and so is a name any link on whose way
// may_follow_in refuses (EACCES), and a file with more than one name whose owner it refuses. Each
// link is examined and followed through one descriptor, so swapping entries under the name while
// it is opened never leads the reader past the rule. The descriptor stays non-blocking for the
// whole read: a file that claims to be regular but blocks on read (the kernel's log in procfs) then
// fails with EAGAIN instead of holding the run, and its directory's lock, forever. Reads of true
// regular files never wait on it.
IoStatus open_for_reading(const std::string& name, Descriptor& file, FileMode* mode);

// The status of a file left because it is still being written; an error number no call of the
// layer's readers gives.
constexpr int kStillBeingWrittenError = EINPROGRESS;

// True when the file open as fd changed within the last kRecentChangeSeconds (a time ahead of
// the clock counts within them), or the status of the failure to find out.
IoStatus changed_recently(int fd, bool& recent);

}  // namespace vantora::fs_detail

#endif  // VANTORA_APP_FS_OPENING_H
