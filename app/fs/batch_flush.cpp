#include "fs/batch_flush.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/statfs.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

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

// Reads the whole of a small file of the kernel's (a few KiB) into text; false when it cannot be
// opened or read.
bool read_kernel_figures(const std::string& path, std::string& text) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0)
    return false;
  Descriptor file(fd);
  char buffer[8192];
  std::size_t size = 0;
  for (;;) {
    const ssize_t n = ::read(fd, buffer + size, sizeof buffer - size);
    if (n < 0 && errno == EINTR)
      continue;
    if (n < 0)
      return false;
    if (n == 0 || (size += static_cast<std::size_t>(n)) == sizeof buffer)
      break;
  }
  text.assign(buffer, size);
  return true;
}

// The data the system holds not yet written back, dirty or on its way, as /proc/meminfo tells;
// where /proc shows only processes (ProcSubset=pid, as the shipped units set), as each memory
// node's figures in /sys tell, summed. All of it, as if it were dirty, when neither can be read.
std::uint64_t dirty_bytes_now() {
  std::string text;
  if (read_kernel_figures("/proc/meminfo", text))
    return unwritten_bytes_told(text);
  const std::string nodes = "/sys/devices/system/node";
  DIR* listing = ::opendir(nodes.c_str());
  if (listing == nullptr)
    return kUnknownDirtyBytes;
  std::uint64_t total = 0;
  bool found = false;
  while (const dirent* entry = ::readdir(listing)) {
    const std::string_view name = entry->d_name;
    if (name.size() <= 4 || !name.starts_with("node") ||
        name.find_first_not_of("0123456789", 4) != std::string_view::npos)
      continue;
    const std::uint64_t node =
        read_kernel_figures(nodes + "/" + std::string(name) + "/meminfo", text)
            ? unwritten_bytes_told(text)
            : kUnknownDirtyBytes;
    if (node == kUnknownDirtyBytes) {
      found = false;
      break;
    }
    total += node;
    found = true;
  }
  ::closedir(listing);
  return found ? total : kUnknownDirtyBytes;
}

}  // namespace

std::uint64_t unwritten_bytes_told(std::string_view figures) {
  std::uint64_t total = 0;
  int found = 0;
  while (!figures.empty()) {
    const std::size_t end = figures.find('\n');
    std::string_view line = figures.substr(0, end);
    figures.remove_prefix(end == std::string_view::npos ? figures.size() : end + 1);
    // A memory node's figures lead each line with "Node N ".
    if (line.starts_with("Node ")) {
      const std::size_t blank = line.find(' ', 5);
      line.remove_prefix(blank == std::string_view::npos ? line.size() : blank + 1);
    }
    for (const std::string_view field :
         {std::string_view("Dirty:"), std::string_view("Writeback:")}) {
      if (!line.starts_with(field))
        continue;
      line.remove_prefix(field.size());
      while (!line.empty() && line.front() == ' ')
        line.remove_prefix(1);
      std::uint64_t kib = 0;
      const auto [rest, error] = std::from_chars(line.data(), line.data() + line.size(), kib);
      if (error != std::errc() || rest == line.data() || kib > kUnknownDirtyBytes / 1024)
        return kUnknownDirtyBytes;
      total += kib * 1024;
      ++found;
    }
  }
  return found == 2 ? total : kUnknownDirtyBytes;
}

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
  if (way_ == BatchFlushWay::kFileSystem) {
    if (::syncfs(directory_) != 0)
      return failure_now();
    return {};
  }
  // Each file's data is durable now. Its name needs no flush before the rename: the rename's own
  // directory flush, before any input goes, makes the new name durable with the changes before it.
  if (directory_first_ && ::fsync(directory_) != 0)
    return failure_now();
  return {};
}

}  // namespace vantora
