// A file written crash-safely at a path anywhere, through the layer's own temporaries: what the
// survey's reports use. Private to the file-system layer.
#ifndef VANTORA_APP_FS_TEMPORARY_H
#define VANTORA_APP_FS_TEMPORARY_H

#include <string>

#include "fs/io_status.h"
#include "fs/reading.h"
#include "fs/writing.h"

namespace vantora::fs_detail {

// Replaces (or creates) the file at path (absolute, or relative to the working directory) with
// the content next_piece gives, as write_file_durably does in the working directory: a temporary
// named as the layer names its temporaries, in the folder of path (so that the rename stays on
// one file system, and a sweep of that folder knows it), written, fsynced and renamed over path,
// then the folder fsynced. The file takes the mode like as write_file_durably's do. On failure
// the old file is untouched and the temporary removed, except that a failure of the folder's
// fsync is reported after the rename.
IoStatus write_beside(const std::string& path, const ContentPieces& next_piece,
                      const FileMode& like);

}  // namespace vantora::fs_detail

#endif  // VANTORA_APP_FS_TEMPORARY_H
