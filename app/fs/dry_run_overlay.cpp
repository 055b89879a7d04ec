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
#include "fs/dry_run_noted.h"
#include "fs/internal.h"
#include "trace.h"

namespace vantora {

namespace {

bool dry = false;

}  // namespace

namespace fs_detail {

int reading_disk = 0;
std::map<std::string, Left> noted;

}  // namespace fs_detail

using fs_detail::Left;
using fs_detail::noted;
using fs_detail::reading_disk;

namespace {

std::vector<std::string> changes;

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
