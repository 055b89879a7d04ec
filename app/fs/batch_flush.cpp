#include "fs/batch_flush.h"

#include <fcntl.h>
#include <sys/statfs.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "fs/dry_run_overlay.h"
#include "fs/internal.h"

namespace vantora {

using fs_detail::Descriptor;
using fs_detail::failure;
using fs_detail::failure_now;

namespace {

// Since Linux 5.8 a syncfs reports the write-backs of the file system that failed since its
// descriptor was opened; before, it reported none.
bool syncfs_reports_failures(const char* release) {
  unsigned major = 0;
  unsigned minor = 0;
  if (std::sscanf(release, "%u.%u", &major, &minor) != 2)
    return false;
  return major > 5 || (major == 5 && minor >= 8);
}

const char* kernel_release() {
  static const std::string release = [] {
    utsname system{};
    return ::uname(&system) == 0 ? std::string(system.release) : std::string();
  }();
  return release.c_str();
}

// The file systems where one syncfs writes back every file to the device, and is cheaper than
// an fsync of each: FUSE passes a syncfs to few of its servers, and network file systems make no
// promise for it.
bool syncfs_reaches_the_device(long type) {
  switch (type) {
    case 0xEF53:      // ext2, ext3, ext4
    case 0x58465342:  // XFS
    case 0x9123683E:  // Btrfs
    case 0xF2F52010:  // F2FS
    case 0x4d44:      // FAT
    case 0x2011BAB0:  // exFAT
      return true;
    default:
      return false;
  }
}

// Memory file systems: their files never go to a device, so a syncfs writes nothing back, of
// the batch or of anyone else, and costs a call, where an fsync of each file costs a call each.
bool holds_nothing_to_write_back(long type) {
  return type == 0x01021994      // tmpfs
         || type == 0x858458f6;  // ramfs
}

// The data the system holds not yet written back, dirty or on its way, as /proc/meminfo tells;
// all of it, as if it were dirty, when that cannot be read.
std::uint64_t dirty_bytes_now() {
  constexpr std::uint64_t kUnknown = UINT64_MAX;
  const int fd = ::open("/proc/meminfo", O_RDONLY | O_CLOEXEC);
  if (fd < 0)
    return kUnknown;
  char text[8192];
  std::size_t size = 0;
  for (;;) {
    const ssize_t n = ::read(fd, text + size, sizeof text - 1 - size);
    if (n < 0 && errno == EINTR)
      continue;
    if (n <= 0)
      break;
    size += static_cast<std::size_t>(n);
  }
  ::close(fd);
  text[size] = '\0';
  std::uint64_t total = 0;
  int found = 0;
  for (const char* field : {"\nDirty:", "\nWriteback:"}) {
    const char* at = std::strstr(text, field);
    unsigned long long kib = 0;
    if (at != nullptr && std::sscanf(at + std::strlen(field), "%llu", &kib) == 1) {
      total += kib * 1024;
      ++found;
    }
  }
  return found == 2 ? total : kUnknown;
}

}  // namespace

BatchFlushWay choose_batch_flush(long file_system_type, const char* release, std::size_t files,
                                 std::uint64_t dirty_bytes) {
  if (holds_nothing_to_write_back(file_system_type))
    return BatchFlushWay::kFileSystem;
  if (!syncfs_reaches_the_device(file_system_type) || !syncfs_reports_failures(release))
    return BatchFlushWay::kEachFileAsClosed;
  if (files <= kFewBatchFiles || dirty_bytes >= kQuietDirtyBytes)
    return BatchFlushWay::kEachFileAtFlush;
  return BatchFlushWay::kFileSystem;
}

BatchFlush::BatchFlush() {
  directory_ = ::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (directory_ < 0) {
    open_error_ = errno;
    return;
  }
  struct statfs info {};
  if (::fstatfs(directory_, &info) != 0)
    return;
  file_system_type_ = static_cast<long>(info.f_type);
  way_ = choose_batch_flush(file_system_type_, kernel_release(), 0, 0);
}

BatchFlush::~BatchFlush() {
  for (const int file : kept_)
    ::close(file);
  if (directory_ >= 0)
    ::close(directory_);
}

IoStatus BatchFlush::stage(int file) {
  ++files_;
  if (way_ == BatchFlushWay::kEachFileAsClosed) {
    Descriptor closing(file);
    if (::fsync(file) != 0)
      return failure_now();
    if (!closing.close())
      return failure_now();
    return {};
  }
  if (way_ == BatchFlushWay::kFileSystem) {
    if (::close(file) != 0)
      return failure_now();
    return {};
  }
  // Only a hint that lets the device work while the batch goes on: a write-back that cannot be
  // started now is made, or reported, by the file's fsync.
  static_cast<void>(::sync_file_range(file, 0, 0, SYNC_FILE_RANGE_WRITE));
  kept_.push_back(file);
  if (files_ == kFewBatchFiles + 1) {
    // The batch is no longer a few files: the choice is made again, knowing the system's
    // unwritten data.
    way_ = choose_batch_flush(file_system_type_, kernel_release(), files_, dirty_bytes_now());
    if (way_ == BatchFlushWay::kFileSystem) {
      for (const int kept : kept_) {
        if (::close(kept) != 0 && failed_.ok)
          failed_ = failure_now();
      }
      kept_.clear();
    }
  } else if (kept_.size() >= kKeptBatchFiles) {
    sync_kept_files();
  }
  return {};
}

void BatchFlush::sync_kept_files() {
  for (const int kept : kept_) {
    if (failed_.ok && ::fsync(kept) != 0)
      failed_ = failure_now();
    if (::close(kept) != 0 && failed_.ok)
      failed_ = failure_now();
  }
  kept_.clear();
}

IoStatus BatchFlush::flush_batch() {
  if (fs_detail::overlay_active())
    return {};  // a dry run has made nothing to flush
  if (directory_ < 0)
    return failure(open_error_);
  sync_kept_files();
  if (!failed_.ok)
    return failed_;
  if (way_ == BatchFlushWay::kFileSystem ? ::syncfs(directory_) != 0 : ::fsync(directory_) != 0)
    return failure_now();
  return {};
}

}  // namespace vantora
