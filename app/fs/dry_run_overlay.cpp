#include "fs/dry_run_overlay.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <map>
#include <utility>

#include "fs/dry_run.h"
#include "fs/internal.h"
#include "trace.h"

namespace vantora {

namespace {

bool dry = false;
// While above 0 the overlay is reading the disk through the layer's own calls.
int reading_disk = 0;

// Sets the overlay aside for the calls made while it lives.
class OnDisk {
 public:
  OnDisk() { ++reading_disk; }
  ~OnDisk() { --reading_disk; }
  OnDisk(const OnDisk&) = delete;
  OnDisk& operator=(const OnDisk&) = delete;
};

std::vector<std::string> changes;

// What the changes noted so far leave under a name they touch.
struct Left {
  enum Kind { kGone, kWritten, kOnDisk } kind = kGone;
  std::string found;      // the first line written (kWritten), or the name whose bytes on disk
                          // the name now holds (kOnDisk)
  bool has_line = false;  // kWritten: the file written has a first line
};
std::map<std::string, Left> noted;

// The d_type a listing gives what a change left: a regular file written, or, for a name renamed
// to, none (DT_UNKNOWN), so that the name is examined when its turn comes.
unsigned char listed_type(const Left& left) {
  return left.kind == Left::kWritten ? static_cast<unsigned char>(DT_REG)
                                     : static_cast<unsigned char>(DT_UNKNOWN);
}
std::vector<std::string> noted_order;  // each name noted, in the order it was first noted

void leave(const std::string& name, Left left) {
  const auto [it, added] = noted.insert_or_assign(name, std::move(left));
  if (added)
    noted_order.push_back(name);
}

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

bool dry_run() {
  return dry;
}

void set_dry_run(bool on) {
  dry = on;
  changes.clear();
  noted.clear();
  noted_order.clear();
}

std::vector<std::string> take_noted_changes() {
  return std::exchange(changes, {});
}

namespace fs_detail {

bool overlay_active() {
  return dry && reading_disk == 0;
}

int change_forbidden(const std::string& name) {
  if (::faccessat(AT_FDCWD, ".", W_OK | X_OK, AT_EACCESS) != 0)
    return errno;
  struct stat directory {};
  if (::stat(".", &directory) != 0)
    return errno;
  const uid_t user = ::geteuid();
  if ((directory.st_mode & S_ISVTX) == 0 || user == 0 || directory.st_uid == user)
    return 0;
  // The owner of what the name holds: the run's user for a file the run wrote, nobody's for a
  // name gone, else the owner of the entry on disk whose inode the name now holds.
  std::string on_disk = name;
  if (const auto it = noted.find(name); it != noted.end()) {
    if (it->second.kind != Left::kOnDisk)
      return 0;
    on_disk = it->second.found;
  }
  struct stat entry {};
  if (::lstat(on_disk.c_str(), &entry) != 0 || entry.st_uid == user)
    return 0;
  return EPERM;
}

void note_write(const std::string& name, const std::string& content, const std::string& told) {
  std::string first_line = content.substr(0, content.find('\n'));
  changes.push_back("would write " + shown_name(name) + ": " + (told.empty() ? first_line : told));
  leave(name, {Left::kWritten, std::move(first_line), !content.empty()});
}

void note_rename(const std::string& from, const std::string& to) {
  changes.push_back("would rename " + shown_name(from) + " to " + shown_name(to));
  const auto it = noted.find(from);
  leave(to, it != noted.end() ? it->second : Left{Left::kOnDisk, from});
  leave(from, {});
}

void note_delete(const std::string& name) {
  changes.push_back("would delete " + shown_name(name));
  leave(name, {});
}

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

void overlay_listing(const NamePattern& pattern, std::vector<std::string>& names,
                     std::vector<unsigned char>* types) {
  std::vector<std::string> kept;
  std::vector<unsigned char> kept_types;
  for (std::size_t i = 0; i < names.size(); ++i) {
    const auto it = noted.find(names[i]);
    if (it != noted.end() && it->second.kind == Left::kGone)
      continue;
    kept.push_back(std::move(names[i]));
    if (types != nullptr)
      kept_types.push_back(it == noted.end() ? (*types)[i] : listed_type(it->second));
  }
  for (const std::string& name : noted_order) {
    const Left& left = noted[name];
    if (left.kind == Left::kGone || !pattern.matches(name) ||
        std::find(kept.begin(), kept.end(), name) != kept.end())
      continue;
    kept.push_back(name);
    kept_types.push_back(listed_type(left));
  }
  names = std::move(kept);
  if (types != nullptr)
    *types = std::move(kept_types);
}

}  // namespace fs_detail

}  // namespace vantora
