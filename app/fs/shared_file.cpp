/*
 * Judges a file shared between runs by comparing its stat result with its directory's, then fits
 * its owner, group and mode to that directory. examine_shared_file reads errno, so it must
 * directly follow the open.
 */
#include "fs/shared_file.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

namespace vantora::fs_detail {

bool trusted_shared_owner(const struct stat& info, const struct stat& dir) {
  return info.st_uid == ::geteuid() || info.st_uid == dir.st_uid ||
         ((dir.st_mode & S_IWGRP) != 0 && info.st_gid == dir.st_gid);
}

IoStatus shared_file_refusal(const std::string& name, const struct stat& info,
                             const struct stat& dir) {
  if (S_ISLNK(info.st_mode))
    return IoStatus{false, name + " is a link", ELOOP};
  // A link count of 0 (unlinked since the open) is refused just as 2 is.
  if (!S_ISREG(info.st_mode) || info.st_nlink != 1)
    return IoStatus{false, name + " is not a regular file"};
  if (!trusted_shared_owner(info, dir))
    return IoStatus{false, name + " belongs to another user", EACCES};
  return {};
}

IoStatus examine_shared_file(const std::string& name, const Descriptor& file,
                             const struct stat& dir, struct stat& info) {
  info = {};
  if (!file.valid() && errno == ELOOP)
    info.st_mode = S_IFLNK;
  else if (!file.valid() && errno == EISDIR)
    info.st_mode = S_IFDIR;
  else if (!file.valid() && errno == ENXIO)
    info.st_mode = S_IFIFO;
  else if (!file.valid() || ::fstat(file.get(), &info) != 0)
    return failure_now();
  // The types set above for a failed open are refused before the owner check, so their zeroed
  // st_uid never passes for root's.
  return shared_file_refusal(name, info, dir);
}

mode_t shared_file_mode(const struct stat& dir) {
  // A directory of mode 0775 gives 0660, one of 0755 gives 0600.
  return S_IRUSR | S_IWUSR | ((dir.st_mode & S_IWGRP) != 0 ? S_IRGRP | S_IWGRP : 0);
}

void hand_over_shared_file(int fd, const struct stat& info, const struct stat& dir) {
  const bool root = ::geteuid() == 0;
  if (info.st_size != 0 || (!root && info.st_uid != ::geteuid()))
    return;
  const uid_t owner = root ? dir.st_uid : info.st_uid;
  // The condition groups as (root || group-writable): root takes the directory's group even under
  // 0755.
  const gid_t group = root || (dir.st_mode & S_IWGRP) != 0 ? dir.st_gid : info.st_gid;
  if (owner != info.st_uid || group != info.st_gid) {
    [[maybe_unused]] const int given = ::fchown(fd, owner, group);
  }
  // Comparing with 07777 means stray set-id or sticky bits also trigger the fchmod.
  if ((info.st_mode & 07777) != shared_file_mode(dir)) {
    [[maybe_unused]] const int set = ::fchmod(fd, shared_file_mode(dir));
  }
}

}  // namespace vantora::fs_detail
