#include "fs/lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <string>

#include "fs/dry_run_overlay.h"
#include "fs/internal.h"
#include "trace.h"

namespace vantora {

using fs_detail::Descriptor;
using fs_detail::failure;
using fs_detail::failure_now;

namespace {

// A run that has waited this long for another run's lock says so.
constexpr std::chrono::seconds kLongLockWait{1};
// How often the lock is tried again until then.
constexpr std::chrono::milliseconds kLockRetry{5};

// Takes the lock (operation: LOCK_EX or LOCK_SH) on descriptor, waiting as long as another run
// holds it. The lock is first only tried, again every kLockRetry, so that once kLongLockWait has
// passed on_long_wait is called, once; then the wait goes on in the kernel. Stop signals interrupt
// no part of the wait: a stop is taken between files, once the lock is held.
IoStatus take_lock(int descriptor, int operation, const LockWaitNotice& on_long_wait) {
  const auto start = std::chrono::steady_clock::now();
  while (::flock(descriptor, operation | LOCK_NB) != 0) {
    if (errno == EINTR)
      continue;
    // Where the file system cannot lock, the run goes on without the lock.
    if (errno != EWOULDBLOCK)
      return failure_now();
    if (std::chrono::steady_clock::now() - start >= kLongLockWait) {
      if (on_long_wait)
        on_long_wait();
      while (::flock(descriptor, operation) != 0) {
        if (errno != EINTR)
          return failure_now();
      }
      return {};
    }
    const timespec pause{0, static_cast<long>(std::chrono::nanoseconds(kLockRetry).count())};
    ::nanosleep(&pause, nullptr);
  }
  return {};
}

// The lock held, on the directory of that device and inode.
Descriptor held;
dev_t held_device = 0;
ino_t held_inode = 0;

}  // namespace

const char kRunLockName[] = ".vantora.lock";

namespace {

// The run lock is this hidden file's, not the directory's: any user who can read the directory
// can lock the directory itself, while this file opens for its owner and group alone. It is
// created by the first run and kept for good, so that no run ever waits on a file another has
// just removed. No pattern of the program's (waiting files, claims, temporaries) matches it.
const std::string kLockFileName = kRunLockName;

// True when the lock file may be trusted: made by this run's user or the directory's owner, or
// shared through the group of a directory its group may write in. Anyone who can create names in
// the directory could otherwise plant one that they hold locked.
bool trusted_lock_owner(const struct stat& lock, const struct stat& dir) {
  return lock.st_uid == ::geteuid() || lock.st_uid == dir.st_uid ||
         ((dir.st_mode & S_IWGRP) != 0 && lock.st_gid == dir.st_gid);
}

// Why the runs refuse the lock file whose entry (not followed) is info, or good: a link,
// anything but a regular file of one name, or a file of an untrusted owner.
IoStatus refusal(const struct stat& info, const struct stat& dir) {
  if (S_ISLNK(info.st_mode))
    return IoStatus{false, kLockFileName + " is a link", ELOOP};
  if (!S_ISREG(info.st_mode) || info.st_nlink != 1)
    return IoStatus{false, kLockFileName + " is not a regular file"};
  if (!trusted_lock_owner(info, dir))
    return IoStatus{false, kLockFileName + " belongs to another user", EACCES};
  return {};
}

// The lock file's mode: no access for others, and for the group only where the directory's group
// may write in it (its members' runs then take turns with the owner's).
mode_t lock_file_mode(const struct stat& dir) {
  return S_IRUSR | S_IWUSR | ((dir.st_mode & S_IWGRP) != 0 ? S_IRGRP | S_IWGRP : 0);
}

// Gives the (empty) lock file info, open as fd, what the directory calls for where this run may
// change it (its own file, or any as root): the mode of lock_file_mode, whatever the umask took
// from it; the directory's group, where that group may write in the directory; and, as root,
// the directory's owner and group, so that the directory's own users can open it later. A
// failure here hinders only other users' runs, which go on without the lock and say so; this run
// holds the lock all the same.
void hand_over(int fd, const struct stat& info, const struct stat& dir) {
  const bool root = ::geteuid() == 0;
  if (info.st_size != 0 || (!root && info.st_uid != ::geteuid()))
    return;
  const uid_t owner = root ? dir.st_uid : info.st_uid;
  const gid_t group = root || (dir.st_mode & S_IWGRP) != 0 ? dir.st_gid : info.st_gid;
  // Its failure is let be (above); hardened builds warn of a bare cast to void.
  if (owner != info.st_uid || group != info.st_gid) {
    [[maybe_unused]] const int given = ::fchown(fd, owner, group);
  }
  if ((info.st_mode & 07777) != lock_file_mode(dir))
    static_cast<void>(::fchmod(fd, lock_file_mode(dir)));
}

constexpr int kOpenFlags = O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC;

// Opens the lock file of the working directory (dir), creating it for a run that makes changes
// (and handing it over, hand_over). A file the runs refuse is not used (refusal). A dry run
// creates nothing: where no run has made the file yet, lock is left invalid and the status is
// good.
IoStatus open_lock_file(LockFor purpose, const struct stat& dir, Descriptor& lock) {
  if (purpose == LockFor::kReading) {
    lock.reset(::open(kLockFileName.c_str(), O_RDONLY | kOpenFlags));
    // Where no run has made the file yet there is no run to wait for; a dry run still fails
    // as its real run would when that run could not make it.
    if (!lock.valid() && errno == ENOENT) {
      const int forbidden = fs_detail::change_forbidden(kLockFileName);
      return forbidden == 0 ? IoStatus{} : failure(forbidden);
    }
  } else {
    lock.reset(fs_detail::create_entry(kLockFileName, O_RDWR | kOpenFlags, lock_file_mode(dir)));
  }
  struct stat info {};
  if (!lock.valid() && errno == ELOOP)
    info.st_mode = S_IFLNK;
  else if (!lock.valid() && errno == EISDIR)
    info.st_mode = S_IFDIR;
  else if (!lock.valid() || ::fstat(lock.get(), &info) != 0)
    return failure_now();
  if (IoStatus refused = refusal(info, dir); !refused)
    return refused;
  if (purpose == LockFor::kChanges)
    hand_over(lock.get(), info, dir);
  return {};
}

}  // namespace

IoStatus lock_file_refusal(std::string& refused) {
  refused.clear();
  struct stat dir {};
  struct stat info {};
  if (::stat(".", &dir) != 0)
    return failure_now();
  if (::lstat(kLockFileName.c_str(), &info) != 0)
    return errno == ENOENT ? IoStatus{} : failure_now();
  refused = refusal(info, dir).reason;
  return {};
}

IoStatus lock_working_directory(LockFor purpose, const LockWaitNotice& on_long_wait) {
  // One lock per working directory until it is released; a second call for the same directory
  // must not lock it again through a new descriptor, which would wait for itself.
  struct stat dir {};
  if (::stat(".", &dir) != 0)
    return failure_now();
  if (held.valid() && dir.st_dev == held_device && dir.st_ino == held_inode)
    return {};
  Descriptor lock;
  if (IoStatus status = open_lock_file(purpose, dir, lock); !status)
    return status;
  const bool reading = purpose == LockFor::kReading;
  if (lock.valid()) {
    if (IoStatus status = take_lock(lock.get(), reading ? LOCK_SH : LOCK_EX, on_long_wait); !status)
      return status;
    held.reset(lock.release());
    held_device = dir.st_dev;
    held_inode = dir.st_ino;
  }
  if (reading)
    keep_output(true);
  else
    fs_detail::sweep_working_directory(dir.st_dev, dir.st_ino);
  return {};
}

void release_working_directory() {
  held.reset(-1);
  keep_output(false);
}

}  // namespace vantora
