// What the files of the file-system layer share, and nothing outside the layer uses: failures
// from the system's error numbers, a descriptor that closes itself, the names of the layer's own
// temporaries, and the calls through which every change to the working directory's entries goes.
#ifndef VANTORA_APP_FS_INTERNAL_H
#define VANTORA_APP_FS_INTERNAL_H

#include <dirent.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <utility>

#include "fs/io_status.h"

namespace vantora::fs_detail {

inline IoStatus failure(int error) {
  return IoStatus{false, std::strerror(error), error};
}

inline IoStatus failure_now() {
  return failure(errno);
}

// Owns a file descriptor and closes it on every path.
class Descriptor {
 public:
  Descriptor() = default;
  explicit Descriptor(int fd) : fd_(fd) {}
  ~Descriptor() {
    if (fd_ >= 0)
      ::close(fd_);
  }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;

  int get() const { return fd_; }
  bool valid() const { return fd_ >= 0; }
  int release() { return std::exchange(fd_, -1); }
  void reset(int fd) {
    if (fd_ >= 0)
      ::close(fd_);
    fd_ = fd;
  }
  // Closes now and tells whether the close worked: a failed close can be the first sign of a
  // failed write.
  bool close() {
    const int fd = std::exchange(fd_, -1);
    return ::close(fd) == 0;
  }

 private:
  int fd_ = -1;
};

// Temporaries are hidden and end in ".tmp", so no observation pattern ("...-Observations*.tx"),
// store name or pending name can ever match one.
inline const std::string kTemporaryPrefix = ".vantora-";
inline const std::string kTemporarySuffix = ".tmp";

// ".vantora-{pid}-{counter}.tmp", process being the pid's digits.
inline std::string temporary_name(std::string_view process, unsigned counter) {
  const std::string count = std::to_string(counter);
  std::string name;
  name.reserve(kTemporaryPrefix.size() + process.size() + 1 + count.size() +
               kTemporarySuffix.size());
  name += kTemporaryPrefix;
  name += process;
  name += '-';
  name += count;
  name += kTemporarySuffix;
  return name;
}

// Decimal digits as std::to_string writes them: at least one, no leading zero.
inline bool is_plain_decimal(std::string_view text) {
  if (text.empty() || (text.size() > 1 && text[0] == '0'))
    return false;
  return text.find_first_not_of("0123456789") == std::string_view::npos;
}

// True for the names temporary_name gives, and only those: a person's ".vantora-notes.tmp" is
// not the program's to remove.
inline bool is_own_temporary(std::string_view name) {
  if (name.size() < kTemporaryPrefix.size() + kTemporarySuffix.size() ||
      !name.starts_with(kTemporaryPrefix) || !name.ends_with(kTemporarySuffix))
    return false;
  name.remove_prefix(kTemporaryPrefix.size());
  name.remove_suffix(kTemporarySuffix.size());
  const std::size_t dash = name.find('-');
  return dash != std::string_view::npos && is_plain_decimal(name.substr(0, dash)) &&
         is_plain_decimal(name.substr(dash + 1));
}

// The mask the process creates files under, read once: reading it means setting it.
inline mode_t creation_mask() {
  static const mode_t mask = [] {
    const mode_t old = ::umask(0);
    ::umask(old);
    return old;
  }();
  return mask;
}

// Hands every entry of the working directory to visit, with its type as the listing tells it
// (DT_UNKNOWN where the file system does not), "." and ".." too. Returns 0, or the error that
// stopped the reading. The name handed over lives until visit returns.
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

// Every entry the layer creates, renames or removes goes through these three (changes.cpp),
// which count the change before making it. They return what the system call returns, with errno
// set on failure.
int create_entry(const std::string& name, int flags, mode_t mode);
int rename_entry_now(const std::string& from, const std::string& to);
int remove_entry_now(const std::string& name);

// How many changes the three have made in this process: a listing read before the count moved
// no longer shows the directory (directory.cpp).
std::uint64_t changes_made();

// Removes the temporaries of runs that were killed in the middle of a write, and keeps the names
// the listing cache takes for the listings that follow (directory.cpp), on the directory of that
// device and inode. Only safe while the run lock is held: every other run that writes here waits
// for it.
void sweep_working_directory(dev_t device, ino_t inode);

}  // namespace vantora::fs_detail

#endif  // VANTORA_APP_FS_INTERNAL_H
