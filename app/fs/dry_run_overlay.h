// The dry run's overlay (dry_run.h): the changes noted so far, as the layer's calls consult them.
// Private to the file-system layer.
#ifndef VANTORA_APP_FS_DRY_RUN_OVERLAY_H
#define VANTORA_APP_FS_DRY_RUN_OVERLAY_H

#include <string>
#include <vector>

#include "fs/io_status.h"
#include "fs/listing_cache.h"
#include "fs/reading.h"

namespace vantora::fs_detail {

// True in a dry run: the layer's calls then change nothing and answer through the overlay.
bool overlay_active();

// Whether the run's user may make, replace or remove the entry name of the working directory,
// as the system would decide it: write and search access to the directory for the effective
// user (which also tells a read-only file system), and, in a directory with the sticky bit, an
// entry (as the changes noted leave it) owned by the user or a directory owned by the user, unless
// the user is root. 0, or the error the change would meet. A dry run asks before it notes a change
// of a real run, and answers a change forbidden with that change's failure.
int change_forbidden(const std::string& name);

// Notes a change instead of making it. A write of content (or of content that begins so) is
// told as told, or, when told is empty, as the content's first line.
void note_write(const std::string& name, const std::string& content, const std::string& told);
void note_rename(const std::string& from, const std::string& to);
void note_delete(const std::string& name);

// The reading calls of the layer in a dry run: the public ones answer through these, which read
// the disk through the readers' disk twins (reading_disk.h). A link is followed as far as it leads
// to names in the working directory, through what the changes noted leave there, and only where
// may_follow allows it; one it forbids is refused as the disk's readers refuse it.
IoStatus overlaid_inspect(const std::string& name, EntryKind& kind, DanglingLink dangling);
// A file the run wrote gives as raw bytes its first line and a line feed, all that is kept of it.
IoStatus overlaid_first_line(const std::string& name, std::string& line, bool& has_line,
                             FileMode* mode, Unfinished unfinished, RawBytes* raw);
IoStatus overlaid_lines(const std::string& name, const LineTaker& take, std::size_t& count,
                        FileMode* mode);
IoStatus overlaid_link(const std::string& name, std::string& target);

// Brings a listing of the disk up to the changes noted: names gone are left out, names made
// that match pattern are added at the end (a file written as a regular file, a name renamed to
// as one a listing cannot tell).
void overlay_listing(const NamePattern& pattern, std::vector<std::string>& names,
                     std::vector<unsigned char>* types);

}  // namespace vantora::fs_detail

#endif  // VANTORA_APP_FS_DRY_RUN_OVERLAY_H
