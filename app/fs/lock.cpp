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
#include "fs/shared_file.h"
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

constexpr int kOpenFlags = O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC;

// Opens the lock file of the working directory (dir), creating it for a run that makes changes
// (and handing it over). A file the runs refuse (shared_file.h) is not used. A dry run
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
    lock.reset(fs_detail::create_entry(kLockFileName, O_RDWR | kOpenFlags,
                                       fs_detail::shared_file_mode(dir)));
  }
  struct stat info {};
  if (IoStatus refused = fs_detail::examine_shared_file(kLockFileName, lock, dir, info); !refused)
    return refused;
  if (purpose == LockFor::kChanges)
    fs_detail::hand_over_shared_file(lock.get(), info, dir);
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
  refused = fs_detail::shared_file_refusal(kLockFileName, info, dir).reason;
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
