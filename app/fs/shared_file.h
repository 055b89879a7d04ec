// The files that the runs in a working directory share, beside the files they handle: the run
// lock's file and the journals. Each is opened without following a link and taken only when it
// is a regular file of one name whose owner a run may trust, so that nobody who may create names
// in the directory can plant one. Private to the file-system layer.
#ifndef VANTORA_APP_FS_SHARED_FILE_H
#define VANTORA_APP_FS_SHARED_FILE_H

#include <sys/stat.h>

#include <string>

#include "fs/internal.h"
#include "fs/io_status.h"

namespace vantora::fs_detail {

// True when the shared file info may be trusted: made by this run's user or the directory's
// owner, or shared through the group of a directory its group may write in. Anyone who can
// create names in the directory could otherwise plant one (a lock file they hold locked, a
// journal of their making).
bool trusted_shared_owner(const struct stat& info, const struct stat& dir);

// Why the runs refuse the shared file name whose entry (not followed) is info, or good: a link
// ("NAME is a link"), anything but a regular file of one name ("NAME is not a regular file"), or a
// file of an untrusted owner ("NAME belongs to another user").
IoStatus shared_file_refusal(const std::string& name, const struct stat& info,
                             const struct stat& dir);

// Examines the shared file name just opened (O_NOFOLLOW) as file: info receives what it is, and
// the status tells the refusal, or the failure of the open. An open that failed because the entry
// is a link (ELOOP), a directory (EISDIR) or a FIFO or socket nobody serves (ENXIO) is refused as
// such.
IoStatus examine_shared_file(const std::string& name, const Descriptor& file,
                             const struct stat& dir, struct stat& info);

// A shared file's mode: no access for others, and for the group only where the directory's
// group may write in it (its members' runs then take turns with the owner's).
mode_t shared_file_mode(const struct stat& dir);

// Gives the shared file info, open as fd and still empty, what the directory calls for where this
// run may change it (its own file, or any as root): the mode of shared_file_mode, whatever the
// umask took from it; the directory's group, where that group may write in the directory; and,
// as root, the directory's owner and group, so that the directory's own users can open it later.
// A failure here hinders only other users' runs, which say so when they refuse or cannot open the
// file; this run goes on with it all the same.
void hand_over_shared_file(int fd, const struct stat& info, const struct stat& dir);

}  // namespace vantora::fs_detail

#endif  // VANTORA_APP_FS_SHARED_FILE_H
