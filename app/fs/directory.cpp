#include "fs/directory.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "file_names.h"
#include "fs/dry_run_overlay.h"
#include "fs/internal.h"
#include "fs/listing_cache.h"

namespace vantora {

using fs_detail::failure;
using fs_detail::failure_now;
using fs_detail::listing_cache;
using fs_detail::ListingCache;
using fs_detail::NamePattern;

void fs_detail::sweep_working_directory(dev_t device, ino_t inode) {
  ListingCache& cache = listing_cache();
  cache.start();
  std::vector<std::string> abandoned;
  const int read_error = fs_detail::read_directory([&](std::string_view name, unsigned char type) {
    if (fs_detail::is_own_temporary(name))
      abandoned.emplace_back(name);
    else if (ListingCache::keeps(name))
      cache.add(name, type);
  });
  for (const std::string& name : abandoned) {
    struct stat info {};
    if (::lstat(name.c_str(), &info) == 0 && S_ISREG(info.st_mode))
      fs_detail::remove_entry_now(name);
  }
  // A listing cut short by an error is not kept: the listing of waiting files reads the
  // directory again and reports the error. The temporaries just removed are no names it keeps.
  if (read_error == 0)
    cache.hold(device, inode);
}

namespace {

// The names of the working directory that match pattern, in listing order, from the listing
// cache when it can answer (use_up drops it then), or else from a fresh read of the directory.
IoStatus list_on_disk(const NamePattern& pattern, bool use_up, std::vector<std::string>& names,
                      std::vector<unsigned char>* types) {
  names.clear();
  if (types != nullptr)
    types->clear();
  if (listing_cache().answer(pattern, use_up, names, types))
    return {};
  // Every match is collected before any is handled: renaming entries while the directory is
  // being read can make the listing skip or repeat them.
  const int read_error = fs_detail::read_directory([&](std::string_view name, unsigned char type) {
    if (!pattern.matches(name))
      return;
    names.emplace_back(name);
    if (types != nullptr)
      types->push_back(type);
  });
  if (read_error != 0) {
    names.clear();
    if (types != nullptr)
      types->clear();
    return failure(read_error);
  }
  return {};
}

// The same, in a dry run as the changes noted so far leave the directory.
IoStatus list_matching(const std::string& prefix, const std::string& suffix, bool use_up,
                       std::vector<std::string>& names, std::vector<unsigned char>* types) {
  const NamePattern pattern{prefix, suffix};
  IoStatus status = list_on_disk(pattern, use_up, names, types);
  if (status && fs_detail::overlay_active())
    fs_detail::overlay_listing(pattern, names, types);
  return status;
}

// The d_type of an entry whose listing did not tell it (ext4 without "filetype", XFS with
// "ftype=0", many FUSE file systems), from the entry itself, not following a link: only a link
// needs handling alone. DT_UNKNOWN when the entry cannot be examined, which takes the careful path.
unsigned char type_of_entry(const std::string& name) {
  struct stat info {};
  if (::fstatat(AT_FDCWD, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0)
    return DT_UNKNOWN;
  return static_cast<unsigned char>(IFTODT(info.st_mode));
}

}  // namespace

IoStatus list_waiting_files(const std::string& code, std::vector<std::string>& names,
                            std::vector<EntryKind>* kinds) {
  std::vector<unsigned char> types;
  // The listing of waiting files uses the sweep's listing up (listing_cache.h).
  if (IoStatus status = list_matching(observations_prefix(code), std::string(kWaitingSuffix), true,
                                      names, &types);
      !status)
    return status;
  // The listing tells most kinds. A link is followed, and one that points nowhere is no waiting
  // observation; one that points somewhere is kUnexamined, since what it names may change before
  // it is handled.
  // The names kept are moved up in place: a listing of a large backlog is not copied.
  std::vector<EntryKind> kept_kinds;
  kept_kinds.reserve(names.size());
  std::size_t kept = 0;
  for (std::size_t i = 0; i < names.size(); ++i) {
    const unsigned char type = types[i] == DT_UNKNOWN ? type_of_entry(names[i]) : types[i];
    EntryKind kind = EntryKind::kUnexamined;
    if (type == DT_REG)
      kind = EntryKind::kRegular;
    else if (type != DT_LNK && type != DT_UNKNOWN)
      kind = EntryKind::kOther;
    else if (entry_kind(names[i]) == EntryKind::kMissing)
      continue;
    if (kept != i)
      names[kept] = std::move(names[i]);
    ++kept;
    kept_kinds.push_back(kind);
  }
  names.resize(kept);
  if (kinds != nullptr)
    *kinds = std::move(kept_kinds);
  return {};
}

IoStatus list_hidden_entries(const std::string& prefix, const std::string& suffix,
                             std::vector<std::string>& names) {
  // The sweep kept every hidden name; its listing stays for the listings that follow.
  return list_matching(prefix, suffix, false, names, nullptr);
}

IoStatus name_can_exist(const std::string& name) {
  // Asked once a run: the working directory's file system does not change during one. Where it
  // cannot be asked, the limit of the file systems of disks is taken.
  static const long longest = [] {
    const long asked = ::pathconf(".", _PC_NAME_MAX);
    return asked > 0 ? asked : static_cast<long>(NAME_MAX);
  }();
  if (name.size() > static_cast<std::size_t>(longest))
    return failure(ENAMETOOLONG);
  return {};
}

std::string working_directory_name() {
  char path[PATH_MAX];
  if (::getcwd(path, sizeof path) == nullptr)
    return ".";
  return path;
}

}  // namespace vantora
