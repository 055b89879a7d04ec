#include "filesystem.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vantora {

namespace {

// Temporaries are hidden and end in ".tmp", so no observation pattern ("...-Observations*.tx"),
// store name or pending name can ever match one.
const std::string kTemporaryPrefix = ".vantora-";
const std::string kTemporarySuffix = ".tmp";

IoStatus failure(int error) {
  return IoStatus{false, std::strerror(error)};
}

IoStatus failure_now() {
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

// Makes the renames and deletions in the working directory durable.
IoStatus sync_directory() {
  Descriptor dir(::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!dir.valid())
    return failure_now();
  if (::fsync(dir.get()) != 0)
    return failure_now();
  return {};
}

// Opens a regular file for reading. O_NONBLOCK keeps a FIFO from holding the run until a writer
// comes; anything that is not a regular file is refused.
IoStatus open_for_reading(const std::string& name, Descriptor& file) {
  file.reset(::open(name.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  if (!file.valid())
    return failure_now();
  struct stat info {};
  if (::fstat(file.get(), &info) != 0)
    return failure_now();
  if (S_ISDIR(info.st_mode))
    return failure(EISDIR);
  if (!S_ISREG(info.st_mode))
    return IoStatus{false, "Not a regular file"};
  const int flags = ::fcntl(file.get(), F_GETFL);
  if (flags < 0 || ::fcntl(file.get(), F_SETFL, flags & ~O_NONBLOCK) != 0)
    return failure_now();
  return {};
}

// Reads up to buffer_size bytes, retrying when a signal interrupts the call.
ssize_t read_some(int fd, char* buffer, std::size_t buffer_size) {
  for (;;) {
    const ssize_t n = ::read(fd, buffer, buffer_size);
    if (n >= 0 || errno != EINTR)
      return n;
  }
}

constexpr std::size_t kChunk = 64 * 1024;

IoStatus read_whole(const std::string& name, std::string& content) {
  content.clear();
  Descriptor file;
  if (IoStatus status = open_for_reading(name, file); !status)
    return status;
  char buffer[kChunk];
  for (;;) {
    const ssize_t n = read_some(file.get(), buffer, sizeof buffer);
    if (n < 0)
      return failure_now();
    if (n == 0)
      return {};
    content.append(buffer, static_cast<std::size_t>(n));
  }
}

bool is_line_end(char c) {
  return c == '\n' || c == '\r';
}

// A temporary file beside its target. Until commit() has renamed it over the target, the
// destructor removes it, so no path out of a write leaves one behind.
class Temporary {
 public:
  Temporary() = default;
  ~Temporary() {
    file_.reset(-1);
    if (!name_.empty() && !committed_)
      ::unlink(name_.c_str());
  }
  Temporary(const Temporary&) = delete;
  Temporary& operator=(const Temporary&) = delete;

  IoStatus create() {
    // The process id keeps concurrent writers apart; the counter skips names left by a run
    // that was killed with the same id.
    static unsigned counter = 0;
    for (int attempt = 0; attempt < 1000; ++attempt) {
      std::string name = kTemporaryPrefix + std::to_string(::getpid()) + "-" +
                         std::to_string(counter++) + kTemporarySuffix;
      const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
      if (fd >= 0) {
        file_.reset(fd);
        name_ = std::move(name);
        return {};
      }
      if (errno != EEXIST)
        return failure_now();
    }
    return failure(EEXIST);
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

  IoStatus commit(const std::string& target) {
    if (::rename(name_.c_str(), target.c_str()) != 0)
      return failure_now();
    committed_ = true;
    return {};
  }

 private:
  Descriptor file_;
  std::string name_;
  bool committed_ = false;
};

// The names ending in ".tx", and the hidden names, that the sweep saw when the lock was taken,
// in listing order, and the directory they were read from. The run's listing of waiting files takes
// them instead of reading the directory a second time, which costs tens of milliseconds in a
// directory of a year's handled files. Every change made through this layer drops them.
struct SweptListing {
  bool valid = false;
  dev_t device = 0;
  ino_t inode = 0;
  std::vector<std::string> names;
};

SweptListing& swept_listing() {
  static SweptListing listing;
  return listing;
}

void forget_swept_listing() {
  swept_listing().valid = false;
}

// Removes the temporaries of runs that were killed in the middle of a write, and keeps the ".tx"
// names it sees for the listing that follows. Only safe while the run lock is held: every other
// run that writes here waits for it.
void remove_abandoned_temporaries(dev_t device, ino_t inode) {
  SweptListing& listing = swept_listing();
  listing.valid = false;
  listing.names.clear();
  DIR* dir = ::opendir(".");
  if (dir == nullptr)
    return;
  std::vector<std::string> abandoned;
  for (;;) {
    errno = 0;
    const dirent* entry = ::readdir(dir);
    if (entry == nullptr)
      break;
    const std::string_view name = entry->d_name;
    if (name.starts_with(kTemporaryPrefix) && name.ends_with(kTemporarySuffix))
      abandoned.emplace_back(name);
    else if (name.ends_with(".tx") || name.starts_with("."))
      listing.names.emplace_back(name);
  }
  // A listing cut short by an error is not kept: the listing of waiting files reads the
  // directory again and reports the error.
  listing.valid = errno == 0;
  listing.device = device;
  listing.inode = inode;
  ::closedir(dir);
  for (const std::string& name : abandoned) {
    struct stat info {};
    if (::lstat(name.c_str(), &info) == 0 && S_ISREG(info.st_mode))
      ::unlink(name.c_str());
  }
}

}  // namespace

IoStatus inspect_entry(const std::string& name, EntryKind& kind) {
  struct stat info {};
  if (::stat(name.c_str(), &info) == 0) {
    kind = S_ISREG(info.st_mode) ? EntryKind::kRegular : EntryKind::kOther;
    return {};
  }
  // A dangling link fails with ENOENT, a loop of links with ELOOP: both point nowhere.
  if (errno == ENOENT || errno == ENOTDIR || errno == ELOOP) {
    kind = EntryKind::kMissing;
    return {};
  }
  kind = EntryKind::kOther;
  return failure_now();
}

EntryKind entry_kind(const std::string& name) {
  EntryKind kind = EntryKind::kOther;
  inspect_entry(name, kind);
  return kind;
}

IoStatus read_first_line(const std::string& name, std::string& line, bool& has_line) {
  line.clear();
  has_line = false;
  Descriptor file;
  if (IoStatus status = open_for_reading(name, file); !status)
    return status;
  char buffer[kChunk];
  for (;;) {
    const ssize_t n = read_some(file.get(), buffer, sizeof buffer);
    if (n < 0) {
      line.clear();
      has_line = false;
      return failure_now();
    }
    if (n == 0)
      return {};
    has_line = true;
    const char* end = buffer + n;
    for (const char* p = buffer; p != end; ++p) {
      if (is_line_end(*p)) {
        line.append(buffer, static_cast<std::size_t>(p - buffer));
        return {};
      }
    }
    line.append(buffer, static_cast<std::size_t>(n));
  }
}

IoStatus read_lines(const std::string& name, std::vector<std::string>& lines) {
  lines.clear();
  std::string content;
  if (IoStatus status = read_whole(name, content); !status)
    return status;
  std::size_t start = 0;
  while (start < content.size()) {
    std::size_t end = start;
    while (end < content.size() && !is_line_end(content[end]))
      ++end;
    lines.emplace_back(content, start, end - start);
    if (end < content.size() && content[end] == '\r' && end + 1 < content.size() &&
        content[end + 1] == '\n')
      ++end;
    start = end + 1;
  }
  return {};
}

IoStatus write_file_durably(const std::string& name, const std::string& content) {
  forget_swept_listing();
  Temporary temporary;
  if (IoStatus status = temporary.create(); !status)
    return status;
  if (IoStatus status = temporary.write_all(content); !status)
    return status;
  if (IoStatus status = temporary.sync_and_close(); !status)
    return status;
  if (IoStatus status = temporary.commit(name); !status)
    return status;
  return sync_directory();
}

IoStatus rename_file(const std::string& from, const std::string& to) {
  forget_swept_listing();
  if (::rename(from.c_str(), to.c_str()) != 0)
    return failure_now();
  return sync_directory();
}

IoStatus delete_file(const std::string& name) {
  forget_swept_listing();
  if (::unlink(name.c_str()) != 0)
    return failure_now();
  return sync_directory();
}

namespace {

// The names of the working directory that begin with prefix and end with suffix, in listing
// order, from the listing the lock's sweep kept when it is still the directory's (keep_swept
// false uses it up), or else from a fresh read of the directory.
IoStatus list_matching(const std::string& prefix, const std::string& suffix, bool keep_swept,
                       std::vector<std::string>& names) {
  names.clear();
  const auto matches = [&](std::string_view name) {
    return name.size() >= prefix.size() + suffix.size() && name.starts_with(prefix) &&
           name.ends_with(suffix);
  };
  SweptListing& swept = swept_listing();
  struct stat here {};
  if (swept.valid && ::stat(".", &here) == 0 && here.st_dev == swept.device &&
      here.st_ino == swept.inode) {
    swept.valid = keep_swept;
    for (const std::string& name : swept.names)
      if (matches(name))
        names.push_back(name);
    return {};
  }
  DIR* dir = ::opendir(".");
  if (dir == nullptr)
    return failure_now();
  // Every match is collected before any is handled: renaming entries while the directory is
  // being read can make the listing skip or repeat them.
  for (;;) {
    errno = 0;
    const dirent* entry = ::readdir(dir);
    if (entry == nullptr)
      break;
    const std::string_view name = entry->d_name;
    if (matches(name))
      names.emplace_back(name);
  }
  const int read_error = errno;
  ::closedir(dir);
  if (read_error != 0) {
    names.clear();
    return failure(read_error);
  }
  return {};
}

}  // namespace

IoStatus list_waiting_files(const std::string& code, std::vector<std::string>& names) {
  if (IoStatus status = list_matching(code + "-Observations", ".tx", false, names); !status)
    return status;
  // A link that points nowhere is no waiting observation.
  std::erase_if(names,
                [](const std::string& name) { return entry_kind(name) == EntryKind::kMissing; });
  return {};
}

IoStatus list_hidden_entries(const std::string& prefix, const std::string& suffix,
                             std::vector<std::string>& names) {
  // The sweep kept every hidden name; the listing stays for the waiting files that follow.
  return list_matching(prefix, suffix, true, names);
}

IoStatus lock_working_directory() {
  // One lock per working directory for the life of the process; a second call for the same
  // directory must not lock it again through a new descriptor, which would wait for itself.
  static Descriptor held;
  static dev_t held_device = 0;
  static ino_t held_inode = 0;
  Descriptor dir(::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!dir.valid())
    return failure_now();
  struct stat info {};
  if (::fstat(dir.get(), &info) != 0)
    return failure_now();
  if (held.valid() && info.st_dev == held_device && info.st_ino == held_inode)
    return {};
  while (::flock(dir.get(), LOCK_EX) != 0) {
    // Where the file system cannot lock, the run goes on without the lock.
    if (errno != EINTR)
      return failure_now();
  }
  held.reset(dir.release());
  held_device = info.st_dev;
  held_inode = info.st_ino;
  remove_abandoned_temporaries(info.st_dev, info.st_ino);
  return {};
}

std::string working_directory_name() {
  char path[PATH_MAX];
  if (::getcwd(path, sizeof path) == nullptr)
    return ".";
  return path;
}

}  // namespace vantora
