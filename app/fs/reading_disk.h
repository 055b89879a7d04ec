// The disk twins of the readers of reading.h: what each public reader does in a real run. The
// public readers dispatch to these, or in a dry run to the overlay (dry_run_overlay.h), which
// calls these for the bytes on disk and never the public readers, so that no reading of the
// overlay comes back through it. Private to the file-system layer.
#ifndef VANTORA_APP_FS_READING_DISK_H
#define VANTORA_APP_FS_READING_DISK_H

#include <cstddef>
#include <string>

#include "fs/io_status.h"
#include "fs/reading.h"

namespace vantora::fs_detail {

IoStatus disk_inspect_entry(const std::string& name, EntryKind& kind, DanglingLink dangling);
IoStatus disk_first_line(const std::string& name, std::string& line, bool& has_line, FileMode* mode,
                         Unfinished unfinished, RawBytes* raw);
IoStatus disk_lines(const std::string& name, const LineTaker& take, std::size_t& count,
                    FileMode* mode);
IoStatus disk_link(const std::string& name, std::string& target);

}  // namespace vantora::fs_detail

#endif  // VANTORA_APP_FS_READING_DISK_H
