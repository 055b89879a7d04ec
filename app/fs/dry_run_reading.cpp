#include <sys/stat.h>

#include <cerrno>
#include <string>

#include "fs/dry_run_noted.h"
#include "fs/dry_run_overlay.h"
#include "fs/internal.h"

// How a dry run answers the layer's reading calls: through the changes noted, following the links
// that lead to names in the working directory.
namespace vantora::fs_detail {

namespace {

// The name in the working directory that a link's target leads to, or "" when it leads
// elsewhere. A target with a slash leads into the working directory when the folder it names is
// the working directory itself, by device and inode ("./NAME", the directory's own path, a path
// through a link to it).
std::string name_in_directory(const std::string& target) {
  const std::size_t slash = target.rfind('/');
  if (slash == std::string::npos)
    return target;
  std::string name = target.substr(slash + 1);
  if (name.empty() || name == "." || name == "..")
    return "";
  const std::string folder = slash == 0 ? "/" : target.substr(0, slash);
  struct stat here {};
  struct stat there {};
  if (::stat(".", &here) != 0 || ::stat(folder.c_str(), &there) != 0 ||
      here.st_dev != there.st_dev || here.st_ino != there.st_ino)
    return "";
  return name;
}

// What name finds after the changes noted so far, following the links that lead to names in the
// working directory (as many as the system follows): what a change left under it or under a
// name a link leads to, or else the bytes on disk under name itself.
Left resolved(const std::string& name) {
  std::string at = name;
  for (int links = 0; links < 40; ++links) {
    if (const auto it = noted.find(at); it != noted.end())
      return it->second;
    std::string target;
    {
      const OnDisk on_disk;
      if (!read_link(at, target))
        break;
    }
    at = name_in_directory(target);
    if (at.empty())
      break;
  }
  return {Left::kOnDisk, name};
}

IoStatus gone() {
  return fs_detail::failure(ENOENT);
}

}  // namespace

IoStatus overlaid_inspect(const std::string& name, EntryKind& kind, DanglingLink dangling) {
  const Left left = resolved(name);
  switch (left.kind) {
    case Left::kGone:
      kind = EntryKind::kMissing;
      return {};
    case Left::kWritten:
      kind = EntryKind::kRegular;
      return {};
    case Left::kOnDisk:
      break;
  }
  const OnDisk on_disk;
  return inspect_entry(left.found, kind, dangling);
}

IoStatus overlaid_first_line(const std::string& name, std::string& line, bool& has_line,
                             FileMode* mode, Unfinished unfinished) {
  const Left left = resolved(name);
  switch (left.kind) {
    case Left::kGone:
      line.clear();
      has_line = false;
      return gone();
    case Left::kWritten:
      line = left.found;
      has_line = left.has_line;
      return {};
    case Left::kOnDisk:
      break;
  }
  const OnDisk on_disk;
  return read_first_line(left.found, line, has_line, mode, unfinished);
}

IoStatus overlaid_lines(const std::string& name, const LineTaker& take, std::size_t& count,
                        FileMode* mode) {
  const Left left = resolved(name);
  count = 0;
  switch (left.kind) {
    case Left::kGone:
      return gone();
    case Left::kWritten:
      // Of a file the run writes only its first line is kept: no run reads one back whole.
      if (left.has_line) {
        take(0, std::string(left.found));
        count = 1;
      }
      return {};
    case Left::kOnDisk:
      break;
  }
  const OnDisk on_disk;
  return read_lines(left.found, take, count, mode);
}

IoStatus overlaid_link(const std::string& name, std::string& target) {
  std::string at = name;
  if (const auto it = noted.find(name); it != noted.end()) {
    if (it->second.kind == Left::kGone)
      return gone();
    if (it->second.kind == Left::kWritten)
      return failure(EINVAL);  // a file written is no link
    at = it->second.found;
  }
  const OnDisk on_disk;
  return read_link(at, target);
}

}  // namespace vantora::fs_detail
