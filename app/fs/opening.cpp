#include "fs/opening.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <string>
#include <vector>

namespace vantora {

namespace fs_detail {

bool may_follow_in(const struct stat& entry, const struct stat& directory) {
  return entry.st_uid == ::geteuid() || entry.st_uid == directory.st_uid;
}

bool may_follow(const struct stat& link) {
  if (link.st_uid == ::geteuid())
    return true;
  struct stat dir {};
  // A directory that cannot be examined leaves the link refused.
  return ::stat(".", &dir) == 0 && link.st_uid == dir.st_uid;
}

namespace {

constexpr int kReadFlags = O_RDONLY | O_CLOEXEC | O_NONBLOCK;
// As many links as the kernel follows in one name.
constexpr int kMostLinks = 40;

// The parts of a name still to walk, the next one last. A name that ends in a slash names a
// directory: its last part is ".", which opens as one.
void push_parts(const std::string& name, std::vector<std::string>& rest) {
  std::vector<std::string> parts;
  std::size_t from = 0;
  while (from <= name.size()) {
    std::size_t to = name.find('/', from);
    if (to == std::string::npos)
      to = name.size();
    if (to > from)
      parts.emplace_back(name, from, to - from);
    from = to + 1;
  }
  if (!name.empty() && name.back() == '/')
    parts.emplace_back(".");
  rest.insert(rest.end(), parts.rbegin(), parts.rend());
}

// The directory a walk stands in: the working directory until a link leads elsewhere.
struct WalkDirectory {
  Descriptor held;  // invalid: the working directory
  int fd() const { return held.valid() ? held.get() : AT_FDCWD; }
  bool examine(struct stat& info) const {
    return held.valid() ? ::fstat(held.get(), &info) == 0 : ::stat(".", &info) == 0;
  }
};

// Opens name for reading, following its links by hand. Each link is opened itself
// (O_PATH|O_NOFOLLOW) and examined, and its text is read from that descriptor, so what is
// followed is the link examined: an entry swapped for another between two looks never leads the
// walk anywhere the owner rule has not allowed. The rule is applied to every link on the way, by
// the owner of the directory holding it, and the walk goes on from that directory, as the kernel
// resolves a link's text. The last part is opened as it is, never followed; only when it is a link
// (ELOOP) is it pinned and followed. at is left in the directory holding the file opened.
IoStatus open_following_trusted_links(const std::string& name, Descriptor& file,
                                      WalkDirectory& at) {
  std::vector<std::string> rest;
  push_parts(name, rest);
  if (rest.empty())
    return failure(ENOENT);
  if (name.front() == '/') {
    at.held.reset(::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (!at.held.valid())
      return failure_now();
  }
  int links = 0;
  while (!rest.empty()) {
    const std::string part = std::move(rest.back());
    rest.pop_back();
    const bool last = rest.empty();
    if (last) {
      file.reset(::openat(at.fd(), part.c_str(), kReadFlags | O_NOFOLLOW));
      if (file.valid())
        return {};
      if (errno != ELOOP)
        return failure_now();
    }
    Descriptor entry(::openat(at.fd(), part.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
    if (!entry.valid())
      return failure_now();
    struct stat info {};
    if (::fstat(entry.get(), &info) != 0)
      return failure_now();
    if (!S_ISLNK(info.st_mode) && !last) {
      if (!S_ISDIR(info.st_mode))
        return failure(ENOTDIR);
      at.held.reset(entry.release());
      continue;
    }
    // Each link followed counts, and so does each new try of a last part that was a link when
    // opened and is none now: a swapper cannot keep the walk going.
    if (++links > kMostLinks)
      return failure(ELOOP);
    if (!S_ISLNK(info.st_mode)) {
      rest.push_back(part);
      continue;
    }
    struct stat holder {};
    if (!at.examine(holder))
      return failure_now();
    if (!may_follow_in(info, holder))
      return failure(EACCES);
    char text[PATH_MAX];
    const ssize_t length = ::readlinkat(entry.get(), "", text, sizeof text);
    if (length < 0)
      return failure_now();
    const std::string target(text, static_cast<std::size_t>(length));
    if (target.empty())
      return failure(ENOENT);
    if (target.front() == '/') {
      at.held.reset(::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC));
      if (!at.held.valid())
        return failure_now();
    }
    push_parts(target, rest);
  }
  return failure(ENOENT);
}

}  // namespace

IoStatus open_for_reading(const std::string& name, Descriptor& file, FileMode* mode) {
  WalkDirectory at;
  if (IoStatus status = open_following_trusted_links(name, file, at); !status)
    return status;
  struct stat info {};
  if (::fstat(file.get(), &info) != 0)
    return failure_now();
  if (S_ISDIR(info.st_mode))
    return failure(EISDIR);
  if (!S_ISREG(info.st_mode))
    return IoStatus{false, "Not a regular file"};
  // A second name can be made for another user's file (where the system allows it), which makes
  // it a link of sorts whose maker cannot be known: its owner decides, as a link's does.
  if (info.st_nlink > 1 && info.st_uid != ::geteuid()) {
    struct stat holder {};
    if (!at.examine(holder))
      return failure_now();
    if (!may_follow_in(info, holder))
      return failure(EACCES);
  }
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
