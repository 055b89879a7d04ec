#include "fs/writing.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <memory>
#include <string>
#include <utility>

#include "fs/changes.h"
#include "fs/dry_run_overlay.h"
#include "fs/internal.h"

namespace vantora {

using fs_detail::Descriptor;
using fs_detail::failure;
using fs_detail::failure_now;

// A temporary file beside its target. Until commit() has renamed it over the target, the
// destructor removes it, so no path out of a write leaves one behind.
class Temporary {
 public:
  Temporary() = default;
  ~Temporary() {
    file_.reset(-1);
    if (!name_.empty() && !committed_)
      fs_detail::remove_entry_now(name_);
  }
  Temporary(const Temporary&) = delete;
  Temporary& operator=(const Temporary&) = delete;

  // Creates the temporary with the mode like, or the default mode when it is not known. A file
  // that takes a mode is created with it, or readable by its owner alone where the process's mask
  // would clear some of its bits, and given the mode (and, for root, the owner and group) before
  // any byte is written, so no moment shows its data more widely.
  IoStatus create(const FileMode& like) {
    // The process id keeps concurrent writers apart; the counter skips names left by a run
    // that was killed with the same id.
    static unsigned counter = 0;
    // Bits that the mask would not clear are given at once; others after the file is created.
    static const mode_t mask = [] {
      const mode_t old = ::umask(0);
      ::umask(old);
      return old;
    }();
    const bool bits_at_once = like.known && (like.bits & mask) == 0;
    const mode_t initial = !like.known ? 0666 : bits_at_once ? like.bits : 0600;
    for (int attempt = 0; attempt < 1000; ++attempt) {
      std::string name = fs_detail::temporary_name(::getpid(), counter++);
      const int fd = fs_detail::create_entry(name, O_WRONLY | O_EXCL | O_CLOEXEC, initial);
      if (fd >= 0) {
        file_.reset(fd);
        name_ = std::move(name);
        return like.known ? take_mode(like, bits_at_once) : IoStatus{};
      }
      if (errno != EEXIST)
        return failure_now();
    }
    return failure(EEXIST);
  }

  // Gives the new, still empty file the owner and group of like (only root may) and its bits,
  // unless it was created with them.
  IoStatus take_mode(const FileMode& like, bool has_bits) {
    // The owner is set before the bits; a change of owner clears no read, write or execute bit.
    if (::geteuid() == 0 && (like.owner != 0 || like.group != 0) &&
        ::fchown(file_.get(), like.owner, like.group) != 0)
      return failure_now();
    if (!has_bits && ::fchmod(file_.get(), like.bits) != 0)
      return failure_now();
    return {};
  }

  IoStatus write_all(const std::string& content) {
    const char* data = content.data();
    std::size_t left = content.size();
    while (left > 0) {
      const ssize_t n = ::write(file_.get(), data, left);
      if (n < 0) {
        if (errno == EINTR)
          continue;
        return failure_now();
      }
      data += n;
      left -= static_cast<std::size_t>(n);
    }
    return {};
  }

  // Flushes the data to the device and closes the file. A failed fsync is never retried: the
  // kernel may already have dropped the dirty pages, so a second call could report success for
  // data that is gone.
  IoStatus sync_and_close() {
    if (::fsync(file_.get()) != 0)
      return failure_now();
    if (!file_.close())
      return failure_now();
    return {};
  }

  // Closes the file without flushing it: the batch it belongs to flushes it.
  IoStatus close() {
    if (!file_.close())
      return failure_now();
    return {};
  }

  IoStatus commit(const std::string& target) {
    if (fs_detail::rename_entry_now(name_, target) != 0)
      return failure_now();
    committed_ = true;
    return {};
  }

 private:
  Descriptor file_;
  std::string name_;
  bool committed_ = false;
};

IoStatus write_file_durably(const std::string& name, const std::string& content,
                            const FileMode& like) {
  bool given = false;
  return write_file_durably(
      name,
      [&](std::string& piece) {
        if (given)
          return false;
        piece = content;
        given = true;
        return true;
      },
      like);
}

IoStatus write_file_durably(const std::string& name, const ContentPieces& next_piece,
                            const FileMode& like, const std::string& told) {
  if (fs_detail::overlay_active()) {
    if (const int error = fs_detail::change_forbidden(name); error != 0)
      return failure(error);
    std::string piece;
    fs_detail::note_write(name, next_piece(piece) ? piece : std::string(), told);
    return {};
  }
  Temporary temporary;
  if (IoStatus status = temporary.create(like); !status)
    return status;
  std::string piece;
  while (next_piece(piece)) {
    if (IoStatus status = temporary.write_all(piece); !status)
      return status;
  }
  if (IoStatus status = temporary.sync_and_close(); !status)
    return status;
  if (IoStatus status = temporary.commit(name); !status)
    return status;
  return sync_directory();
}

namespace {

// Since Linux 5.8 a syncfs reports the write-backs of the file system that failed since its
// descriptor was opened; before, it reported none.
bool syncfs_reports_failures() {
  static const bool reports = [] {
    utsname system{};
    if (::uname(&system) != 0)
      return false;
    unsigned major = 0;
    unsigned minor = 0;
    if (std::sscanf(system.release, "%u.%u", &major, &minor) != 2)
      return false;
    return major > 5 || (major == 5 && minor >= 8);
  }();
  return reports;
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

}  // namespace

BatchFlush::BatchFlush() {
  directory_ = ::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (directory_ < 0) {
    open_error_ = errno;
    return;
  }
  struct statfs info {};
  by_file_system_ = ::fstatfs(directory_, &info) == 0 &&
                    syncfs_reaches_the_device(static_cast<long>(info.f_type)) &&
                    syncfs_reports_failures();
}

BatchFlush::~BatchFlush() {
  if (directory_ >= 0)
    ::close(directory_);
}

IoStatus BatchFlush::flush_batch() const {
  if (fs_detail::overlay_active())
    return {};  // a dry run has made nothing to flush
  if (directory_ < 0)
    return failure(open_error_);
  if (by_file_system_ ? ::syncfs(directory_) != 0 : ::fsync(directory_) != 0)
    return failure_now();
  return {};
}

StagedFile::StagedFile() = default;
StagedFile::~StagedFile() = default;

IoStatus StagedFile::write(const std::string& name, const std::string& content,
                           const FileMode& like, const BatchFlush& flush) {
  name_ = name;
  if (fs_detail::overlay_active()) {
    // Told when written, as the file's content is known here; the commit has nothing to add. A
    // file its temporary could not be made for, or that could not take its name, fails here.
    if (const int error = fs_detail::change_forbidden(name); error != 0)
      return failure(error);
    fs_detail::note_write(name, content, {});
    return {};
  }
  temporary_ = std::make_unique<Temporary>();
  if (IoStatus status = temporary_->create(like); !status)
    return status;
  if (IoStatus status = temporary_->write_all(content); !status)
    return status;
  return flush.file_by_file() ? temporary_->sync_and_close() : temporary_->close();
}

IoStatus StagedFile::commit() {
  if (!temporary_)
    return {};  // a dry run's
  return temporary_->commit(name_);
}

}  // namespace vantora
