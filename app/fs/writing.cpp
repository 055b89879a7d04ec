#include "fs/writing.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <string>
#include <utility>

#include "fs/changes.h"
#include "fs/dry_run_overlay.h"
#include "fs/internal.h"
#include "fs/temporary.h"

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
  // any byte is written, so no moment shows its data more widely. The temporary is made in the
  // working directory, or in the folder named by folder ("" or a path ending in "/").
  IoStatus create(const FileMode& like, const std::string& folder = {}) {
    // The process id keeps concurrent writers apart; the counter skips names left by a run
    // that was killed with the same id.
    static unsigned counter = 0;
    // Bits that the mask would not clear are given at once; others after the file is created.
    const bool bits_at_once = like.known && (like.bits & fs_detail::creation_mask()) == 0;
    const mode_t initial = !like.known ? 0666 : bits_at_once ? like.bits : 0600;
    static const std::string process = std::to_string(::getpid());
    for (int attempt = 0; attempt < 1000; ++attempt) {
      std::string name = folder + fs_detail::temporary_name(process, counter++);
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
    static const bool root = ::geteuid() == 0;
    if (root && (like.owner != 0 || like.group != 0) &&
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

  // Hands the open file over to the batch it belongs to, which flushes and closes it.
  int release_file() { return file_.release(); }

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

namespace {

// Writes the pieces to the temporary, makes them durable and gives the temporary the name: the
// steps of every durable write but the flush of the directory, which the caller names.
IoStatus fill_and_commit(Temporary& temporary, const ContentPieces& next_piece,
                         const std::string& name) {
  std::string piece;
  while (next_piece(piece)) {
    if (IoStatus status = temporary.write_all(piece); !status)
      return status;
  }
  if (IoStatus status = temporary.sync_and_close(); !status)
    return status;
  return temporary.commit(name);
}

}  // namespace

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
  if (IoStatus status = fill_and_commit(temporary, next_piece, name); !status)
    return status;
  return sync_directory();
}

StagedFile::StagedFile() = default;
StagedFile::~StagedFile() = default;

IoStatus StagedFile::write(std::string name, const std::string& content, const FileMode& like,
                           BatchFlush& flush) {
  name_ = std::move(name);
  if (fs_detail::overlay_active()) {
    // Told when written, as the file's content is known here; the commit has nothing to add. A
    // file its temporary could not be made for, or that could not take its name, fails here.
    if (const int error = fs_detail::change_forbidden(name_); error != 0)
      return failure(error);
    fs_detail::note_write(name_, content, {});
    return {};
  }
  temporary_ = std::make_unique<Temporary>();
  if (IoStatus status = temporary_->create(like); !status)
    return status;
  if (IoStatus status = temporary_->write_all(content); !status)
    return status;
  return flush.stage(temporary_->release_file());
}

IoStatus StagedFile::commit() {
  if (!temporary_)
    return {};  // a dry run's
  return temporary_->commit(name_);
}

IoStatus fs_detail::write_beside(const std::string& path, const ContentPieces& next_piece,
                                 const FileMode& like) {
  const std::size_t slash = path.rfind('/');
  const std::string folder = slash == std::string::npos ? "" : path.substr(0, slash + 1);
  if (path.size() == folder.size())
    return failure(EISDIR);
  Temporary temporary;
  if (IoStatus status = temporary.create(like, folder); !status)
    return status;
  if (IoStatus status = fill_and_commit(temporary, next_piece, path); !status)
    return status;
  Descriptor directory(
      ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!directory.valid() || ::fsync(directory.get()) != 0)
    return failure_now();
  return {};
}

}  // namespace vantora
