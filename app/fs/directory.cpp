#include "fs/directory.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "fs/dry_run_overlay.h"
#include "fs/internal.h"
#include "fs/listing_cache.h"
#include "trace.h"

namespace vantora {

using fs_detail::Descriptor;
using fs_detail::failure;
using fs_detail::failure_now;
using fs_detail::listing_cache;
using fs_detail::ListingCache;
using fs_detail::NamePattern;

namespace {

// Hands every entry of the working directory to visit, with its type as the listing tells it
// (DT_UNKNOWN where the file system does not). Returns 0, or the error that stopped the reading.
template <typename Visit>
int read_directory(Visit visit) {
  DIR* dir = ::opendir(".");
  if (dir == nullptr)
    return errno;
  for (;;) {
    errno = 0;
    const dirent* entry = ::readdir(dir);
    if (entry == nullptr)
      break;
    visit(std::string_view(entry->d_name), entry->d_type);
  }
  const int read_error = errno;
  ::closedir(dir);
  return read_error;
}

// Removes the temporaries of runs that were killed in the middle of a write, and keeps the names
// the listing cache takes for the listings that follow. Only safe while the run lock is held:
// every other run that writes here waits for it.
void sweep(dev_t device, ino_t inode) {
  ListingCache& cache = listing_cache();
  cache.start();
  std::vector<std::string> abandoned;
  const int read_error = read_directory([&](std::string_view name, unsigned char type) {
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
  const int read_error = read_directory([&](std::string_view name, unsigned char type) {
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

}  // namespace

IoStatus list_waiting_files(const std::string& code, std::vector<std::string>& names,
                            std::vector<EntryKind>* kinds) {
  std::vector<unsigned char> types;
  if (IoStatus status = list_matching(code + "-Observations", ".tx", false, names, &types); !status)
    return status;
  // The listing tells most kinds. A link (or an entry of a file system that does not tell) is
  // followed, and one that points nowhere is no waiting observation; one that points somewhere is
  // kUnexamined, since what it names may change before it is handled.
  std::vector<std::string> kept;
  std::vector<EntryKind> kept_kinds;
  for (std::size_t i = 0; i < names.size(); ++i) {
    EntryKind kind = EntryKind::kUnexamined;
    if (types[i] == DT_REG)
      kind = EntryKind::kRegular;
    else if (types[i] != DT_LNK && types[i] != DT_UNKNOWN)
      kind = EntryKind::kOther;
    else if (entry_kind(names[i]) == EntryKind::kMissing)
      continue;
    kept.push_back(std::move(names[i]));
    kept_kinds.push_back(kind);
  }
  names = std::move(kept);
  if (kinds != nullptr)
    *kinds = std::move(kept_kinds);
  return {};
}

IoStatus list_hidden_entries(const std::string& prefix, const std::string& suffix,
                             std::vector<std::string>& names) {
  // The sweep kept every hidden name; the listing stays for the waiting files that follow.
  return list_matching(prefix, suffix, true, names, nullptr);
}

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

IoStatus lock_working_directory(LockFor purpose, const LockWaitNotice& on_long_wait) {
  // One lock per working directory until it is released; a second call for the same directory
  // must not lock it again through a new descriptor, which would wait for itself.
  Descriptor dir(::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!dir.valid())
    return failure_now();
  struct stat info {};
  if (::fstat(dir.get(), &info) != 0)
    return failure_now();
  if (held.valid() && info.st_dev == held_device && info.st_ino == held_inode)
    return {};
  const bool reading = purpose == LockFor::kReading;
  if (IoStatus status = take_lock(dir.get(), reading ? LOCK_SH : LOCK_EX, on_long_wait); !status)
    return status;
  held.reset(dir.release());
  held_device = info.st_dev;
  held_inode = info.st_ino;
  if (reading)
    keep_output(true);
  else
    sweep(info.st_dev, info.st_ino);
  return {};
}

void release_working_directory() {
  held.reset(-1);
  keep_output(false);
}

std::string working_directory_name() {
  char path[PATH_MAX];
  if (::getcwd(path, sizeof path) == nullptr)
    return ".";
  return path;
}

}  // namespace vantora
