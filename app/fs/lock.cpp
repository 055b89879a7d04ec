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

// Opens the lock file of the working directory (dir), creating it for a run that makes changes,
// with no access for others (and for the group only where the directory's group may write in
// it). A link, anything but a regular file of one name, or a file of an untrusted owner is
// refused. A run as root gives a file it made to the directory's owner and group, so that the
// directory's own user can open it later. A dry run creates nothing: where no run has made the
// file yet, lock is left invalid and the status is good.
IoStatus open_lock_file(LockFor purpose, const struct stat& dir, Descriptor& lock) {
  const int flags = O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC;
  if (purpose == LockFor::kReading) {
    lock.reset(::open(kLockFileName.c_str(), O_RDONLY | flags));
    // Where no run has made the file yet there is no run to wait for; a dry run still fails
    // as its real run would when that run could not make it.
    if (!lock.valid() && errno == ENOENT) {
      const int forbidden = fs_detail::change_forbidden(kLockFileName);
      return forbidden == 0 ? IoStatus{} : failure(forbidden);
    }
  } else {
    const mode_t group = (dir.st_mode & S_IWGRP) != 0 ? S_IRGRP | S_IWGRP : 0;
    lock.reset(fs_detail::create_entry(kLockFileName, O_RDWR | flags, S_IRUSR | S_IWUSR | group));
  }
  const IoStatus not_regular{false, kLockFileName + " is not a regular file"};
  if (!lock.valid() && errno == ELOOP)
    return IoStatus{false, kLockFileName + " is a link", ELOOP};
  if (!lock.valid())
    return errno == EISDIR ? not_regular : failure_now();
  struct stat info {};
  if (::fstat(lock.get(), &info) != 0)
    return failure_now();
  if (!S_ISREG(info.st_mode) || info.st_nlink != 1)
    return not_regular;
  if (!trusted_lock_owner(info, dir))
    return IoStatus{false, kLockFileName + " belongs to another user", EACCES};
  if (purpose == LockFor::kChanges && ::geteuid() == 0 && info.st_size == 0 &&
      (info.st_uid != dir.st_uid || info.st_gid != dir.st_gid) &&
      ::fchown(lock.get(), dir.st_uid, dir.st_gid) != 0) {
    // This run holds the lock all the same; only the directory's own runs are hindered, and
    // they go on without the lock and say so.
  }
  return {};
}

}  // namespace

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
