// What a dry run has noted, as the overlay's files share it: what each change left under the
// names it touched, and the switch that sets the overlay aside while it reads the disk itself.
// Private to the file-system layer.
#ifndef VANTORA_APP_FS_DRY_RUN_NOTED_H
#define VANTORA_APP_FS_DRY_RUN_NOTED_H

#include <map>
#include <string>

namespace vantora::fs_detail {

// While above 0 the overlay is reading the disk through the layer's own calls.
extern int reading_disk;

// Sets the overlay aside for the calls made while it lives.
class OnDisk {
 public:
  OnDisk() { ++reading_disk; }
  ~OnDisk() { --reading_disk; }
  OnDisk(const OnDisk&) = delete;
  OnDisk& operator=(const OnDisk&) = delete;
};

// What the changes noted so far leave under a name they touch.
struct Left {
  enum Kind { kGone, kWritten, kOnDisk } kind = kGone;
  std::string found;      // the first line written (kWritten), or the name whose bytes on disk
                          // the name now holds (kOnDisk)
  bool has_line = false;  // kWritten: the file written has a first line
};
extern std::map<std::string, Left> noted;

}  // namespace vantora::fs_detail

#endif  // VANTORA_APP_FS_DRY_RUN_NOTED_H
