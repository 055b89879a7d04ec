#include "fs/opening.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <string>

namespace vantora {

namespace fs_detail {

bool may_follow(const struct stat& link) {
  if (link.st_uid == ::geteuid())
    return true;
  struct stat dir {};
  return ::stat(".", &dir) == 0 && link.st_uid == dir.st_uid;
}

IoStatus open_for_reading(const std::string& name, Descriptor& file, FileMode* mode) {
  constexpr int kFlags = O_RDONLY | O_CLOEXEC | O_NONBLOCK;
  file.reset(::open(name.c_str(), kFlags | O_NOFOLLOW));
  if (!file.valid() && errno == ELOOP) {
    // A link: its owner decides, and the link opened is the one examined.
    struct stat before {};
    struct stat after {};
    if (::lstat(name.c_str(), &before) != 0)
      return failure_now();
    if (S_ISLNK(before.st_mode) && !may_follow(before))
      return failure(EACCES);
    file.reset(::open(name.c_str(), kFlags));
    if (!file.valid())
      return failure_now();
    if (::lstat(name.c_str(), &after) != 0)
      return failure_now();
    if (after.st_ino != before.st_ino || after.st_dev != before.st_dev)
      return failure(EACCES);  // replaced while it was followed
  }
  if (!file.valid())
    return failure_now();
  struct stat info {};
  if (::fstat(file.get(), &info) != 0)
    return failure_now();
  if (S_ISDIR(info.st_mode))
    return failure(EISDIR);
  if (!S_ISREG(info.st_mode))
    return IoStatus{false, "Not a regular file"};
  if (mode != nullptr)
    *mode = FileMode{true, info.st_mode & 0777, info.st_uid, info.st_gid};
  return {};
}

namespace {

// Seconds since the file info was last changed, negative for a time ahead of the clock. The
// system clock is the clock file times are kept by.
double seconds_since_change(const struct stat& info) {
  const double now =
      std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
  return now - (static_cast<double>(info.st_mtim.tv_sec) + info.st_mtim.tv_nsec / 1e9);
}

}  // namespace

IoStatus changed_recently(int fd, bool& recent) {
  struct stat info {};
  if (::fstat(fd, &info) != 0)
    return failure_now();
  const double age = seconds_since_change(info);
  recent = age < kRecentChangeSeconds && age > -kRecentChangeSeconds;
  return {};
}

}  // namespace fs_detail

bool still_being_written(const IoStatus& status) {
  return !status && status.error == fs_detail::kStillBeingWrittenError;
}

double quiet_time_left(const std::string& name) {
  struct stat info {};
  if (::stat(name.c_str(), &info) != 0)
    return 0;
  return std::clamp(kRecentChangeSeconds - fs_detail::seconds_since_change(info), 0.0,
                    double{kRecentChangeSeconds});
}

}  // namespace vantora
