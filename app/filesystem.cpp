#include "filesystem.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/utsname.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "bounded_line.h"

namespace vantora {

namespace {

// Temporaries are hidden and end in ".tmp", so no observation pattern ("...-Observations*.tx"),
// store name or pending name can ever match one.
const std::string kTemporaryPrefix = ".vantora-";
const std::string kTemporarySuffix = ".tmp";

// ".vantora-{pid}-{counter}.tmp".
std::string temporary_name(pid_t pid, unsigned counter) {
  return kTemporaryPrefix + std::to_string(pid) + "-" + std::to_string(counter) + kTemporarySuffix;
}

// Decimal digits as std::to_string writes them: at least one, no leading zero.
bool is_plain_decimal(std::string_view text) {
  if (text.empty() || (text.size() > 1 && text[0] == '0'))
    return false;
  return text.find_first_not_of("0123456789") == std::string_view::npos;
}

// True for the names temporary_name gives, and only those: a person's ".vantora-notes.tmp" is
// not the program's to remove.
bool is_own_temporary(std::string_view name) {
  if (name.size() < kTemporaryPrefix.size() + kTemporarySuffix.size() ||
      !name.starts_with(kTemporaryPrefix) || !name.ends_with(kTemporarySuffix))
    return false;
  name.remove_prefix(kTemporaryPrefix.size());
  name.remove_suffix(kTemporarySuffix.size());
  const std::size_t dash = name.find('-');
  return dash != std::string_view::npos && is_plain_decimal(name.substr(0, dash)) &&
         is_plain_decimal(name.substr(dash + 1));
}

IoStatus failure(int error) {
  return IoStatus{false, std::strerror(error), error};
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

// Opens a regular file for reading. O_NONBLOCK keeps a FIFO from holding the run until a writer
// comes; anything that is not a regular file is refused. The descriptor stays non-blocking for
// the whole read: a file that claims to be regular but blocks on read (the kernel's log in
// procfs) then fails with EAGAIN instead of holding the run, and its directory's lock, forever.
// Reads of true regular files never wait on it.
IoStatus open_for_reading(const std::string& name, Descriptor& file, FileMode* mode) {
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
  if (mode != nullptr)
    *mode = FileMode{true, info.st_mode & 0777, info.st_uid, info.st_gid};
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

// The next line end (LF or CR) in one chunk of a file. The positions of both are remembered, so a
// chunk is searched once for each kind of line end however many lines it holds.
class LineEndFinder {
 public:
  explicit LineEndFinder(const char* end) : end_(end) {}

  const char* next(const char* from) {
    lf_ = find(from, lf_, '\n');
    cr_ = find(from, cr_, '\r');
    return std::min(lf_, cr_);
  }

 private:
  const char* find(const char* from, const char* known, char c) const {
    if (known != nullptr && known >= from)
      return known;
    const void* at = std::memchr(from, c, static_cast<std::size_t>(end_ - from));
    return at == nullptr ? end_ : static_cast<const char*>(at);
  }

  const char* end_;
  const char* lf_ = nullptr;  // the next of each from the last search, nullptr before any
  const char* cr_ = nullptr;
};

// Reads the lines of an opened file, handing each to take while it wants more. With count_rest
// the lines after are counted; without it the reading stops there.
IoStatus read_lines_from(int fd, const LineTaker& take, bool count_rest, std::size_t& count) {
  count = 0;
  char buffer[kChunk];
  BoundedLine line;
  bool taking = true;
  bool in_line = false;   // bytes of a line not yet ended have been read
  bool after_cr = false;  // the last chunk ended with a CR, which an LF may complete
  const auto end_line = [&] {
    if (taking)
      taking = take(count, line.take());
    ++count;
    in_line = false;
  };
  for (;;) {
    const ssize_t n = read_some(fd, buffer, sizeof buffer);
    if (n < 0)
      return failure_now();
    if (n == 0)
      break;
    const char* p = buffer;
    const char* const end = buffer + n;
    if (after_cr && *p == '\n')
      ++p;
    after_cr = false;
    LineEndFinder finder(end);
    while (p != end) {
      const char* const line_end = finder.next(p);
      if (taking)
        line.append(std::string_view(p, static_cast<std::size_t>(line_end - p)));
      in_line = true;
      if (line_end == end)
        break;
      end_line();
      if (!taking && !count_rest)
        return {};
      p = line_end + 1;
      if (*line_end == '\r') {
        if (p == end)
          after_cr = true;
        else if (*p == '\n')
          ++p;
      }
    }
  }
  if (in_line)
    end_line();
  return {};
}

// The names ending in ".tx", and the hidden names, that the sweep saw when the lock was taken,
// in listing order, and the directory they were read from. The run's listing of waiting files takes
// them instead of reading the directory a second time, which costs tens of milliseconds in a
// directory of a year's handled files. Every change made through this layer drops them.
struct SweptListing {
  bool valid = false;
  dev_t device = 0;
  ino_t inode = 0;
  std::vector<std::string> names;
  std::vector<unsigned char> types;  // each name's d_type
};

SweptListing& swept_listing() {
  static SweptListing listing;
  return listing;
}

void forget_swept_listing() {
  swept_listing().valid = false;
}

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

// Removes the temporaries of runs that were killed in the middle of a write, and keeps the ".tx"
// names it sees for the listing that follows. Only safe while the run lock is held: every other
// run that writes here waits for it.
void remove_abandoned_temporaries(dev_t device, ino_t inode) {
  SweptListing& listing = swept_listing();
  listing.valid = false;
  listing.names.clear();
  listing.types.clear();
  std::vector<std::string> abandoned;
  const int read_error = read_directory([&](std::string_view name, unsigned char type) {
    if (is_own_temporary(name)) {
      abandoned.emplace_back(name);
    } else if (name.ends_with(".tx") || name.starts_with(".")) {
      listing.names.emplace_back(name);
      listing.types.push_back(type);
    }
  });
  // A listing cut short by an error is not kept: the listing of waiting files reads the
  // directory again and reports the error.
  listing.valid = read_error == 0;
  listing.device = device;
  listing.inode = inode;
  for (const std::string& name : abandoned) {
    struct stat info {};
    if (::lstat(name.c_str(), &info) == 0 && S_ISREG(info.st_mode))
      ::unlink(name.c_str());
  }
}

}  // namespace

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
      std::string name = temporary_name(::getpid(), counter++);
      const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, initial);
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

IoStatus sync_directory() {
  Descriptor dir(::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!dir.valid())
    return failure_now();
  if (::fsync(dir.get()) != 0)
    return failure_now();
  return {};
}

IoStatus inspect_entry(const std::string& name, EntryKind& kind, DanglingLink dangling) {
  struct stat info {};
  if (::stat(name.c_str(), &info) == 0) {
    kind = S_ISREG(info.st_mode) ? EntryKind::kRegular : EntryKind::kOther;
    return {};
  }
  const int error = errno;
  kind = EntryKind::kOther;
  // A dangling link fails with ENOENT, a loop of links with ELOOP: both point nowhere.
  if (error != ENOENT && error != ENOTDIR && error != ELOOP)
    return failure(error);
  struct stat link {};
  if (dangling == DanglingLink::kUnreadable && ::lstat(name.c_str(), &link) == 0)
    return failure(error);
  kind = EntryKind::kMissing;
  return {};
}

EntryKind entry_kind(const std::string& name) {
  EntryKind kind = EntryKind::kOther;
  inspect_entry(name, kind);
  return kind;
}

IoStatus read_first_line(const std::string& name, std::string& line, bool& has_line,
                         FileMode* mode) {
  line.clear();
  has_line = false;
  Descriptor file;
  if (IoStatus status = open_for_reading(name, file, mode); !status)
    return status;
  std::size_t count = 0;
  const IoStatus status = read_lines_from(
      file.get(),
      [&](std::size_t, std::string&& first) {
        line = std::move(first);
        return false;
      },
      false, count);
  if (!status) {
    line.clear();
    return status;
  }
  has_line = count > 0;
  return {};
}

IoStatus read_lines(const std::string& name, const LineTaker& take, std::size_t& count,
                    FileMode* mode) {
  count = 0;
  Descriptor file;
  if (IoStatus status = open_for_reading(name, file, mode); !status)
    return status;
  return read_lines_from(file.get(), take, true, count);
}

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
                            const FileMode& like) {
  forget_swept_listing();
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

IoStatus rename_entry(const std::string& from, const std::string& to) {
  forget_swept_listing();
  if (::rename(from.c_str(), to.c_str()) != 0)
    return failure_now();
  return {};
}

IoStatus delete_entry(const std::string& name) {
  forget_swept_listing();
  if (::unlink(name.c_str()) != 0)
    return failure_now();
  return {};
}

IoStatus read_link(const std::string& name, std::string& target) {
  char text[PATH_MAX];
  const ssize_t length = ::readlink(name.c_str(), text, sizeof text);
  if (length < 0)
    return failure_now();
  target.assign(text, static_cast<std::size_t>(length));
  return {};
}

bool names_nothing(const IoStatus& status) {
  // A dangling link fails with ENOENT, a loop of links with ELOOP: both point nowhere.
  return !status && (status.error == ENOENT || status.error == ENOTDIR || status.error == ELOOP);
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
  if (directory_ < 0)
    return failure(open_error_);
  if (by_file_system_ ? ::syncfs(directory_) != 0 : ::fsync(directory_) != 0)
    return failure_now();
  return {};
}

StagedFile::StagedFile() = default;
StagedFile::~StagedFile() = default;

IoStatus StagedFile::write(const std::string& content, const FileMode& like,
                           const BatchFlush& flush) {
  forget_swept_listing();
  temporary_ = std::make_unique<Temporary>();
  if (IoStatus status = temporary_->create(like); !status)
    return status;
  if (IoStatus status = temporary_->write_all(content); !status)
    return status;
  return flush.file_by_file() ? temporary_->sync_and_close() : temporary_->close();
}

IoStatus StagedFile::commit(const std::string& name) {
  forget_swept_listing();
  return temporary_->commit(name);
}

namespace {

// The names of the working directory that begin with prefix and end with suffix, in listing
// order, from the listing the lock's sweep kept when it is still the directory's (keep_swept
// false uses it up), or else from a fresh read of the directory.
IoStatus list_matching(const std::string& prefix, const std::string& suffix, bool keep_swept,
                       std::vector<std::string>& names, std::vector<unsigned char>* types) {
  names.clear();
  if (types != nullptr)
    types->clear();
  const auto matches = [&](std::string_view name) {
    return name.size() >= prefix.size() + suffix.size() && name.starts_with(prefix) &&
           name.ends_with(suffix);
  };
  SweptListing& swept = swept_listing();
  struct stat here {};
  if (swept.valid && ::stat(".", &here) == 0 && here.st_dev == swept.device &&
      here.st_ino == swept.inode) {
    swept.valid = keep_swept;
    for (std::size_t i = 0; i < swept.names.size(); ++i) {
      if (!matches(swept.names[i]))
        continue;
      names.push_back(swept.names[i]);
      if (types != nullptr)
        types->push_back(swept.types[i]);
    }
    return {};
  }
  // Every match is collected before any is handled: renaming entries while the directory is
  // being read can make the listing skip or repeat them.
  const int read_error = read_directory([&](std::string_view name, unsigned char type) {
    if (!matches(name))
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

// Takes the exclusive lock on descriptor, waiting as long as another run holds it. The lock is
// first only tried, again every kLockRetry, so that once kLongLockWait has passed on_long_wait
// is called, once; then the wait goes on in the kernel. Stop signals interrupt no part of the
// wait: a stop is taken between files, once the lock is held.
IoStatus take_lock(int descriptor, const LockWaitNotice& on_long_wait) {
  const auto start = std::chrono::steady_clock::now();
  while (::flock(descriptor, LOCK_EX | LOCK_NB) != 0) {
    if (errno == EINTR)
      continue;
    // Where the file system cannot lock, the run goes on without the lock.
    if (errno != EWOULDBLOCK)
      return failure_now();
    if (std::chrono::steady_clock::now() - start >= kLongLockWait) {
      if (on_long_wait)
        on_long_wait();
      while (::flock(descriptor, LOCK_EX) != 0) {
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

}  // namespace

IoStatus lock_working_directory(LockFor purpose, const LockWaitNotice& on_long_wait) {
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
  if (IoStatus status = take_lock(dir.get(), on_long_wait); !status)
    return status;
  held.reset(dir.release());
  held_device = info.st_dev;
  held_inode = info.st_ino;
  if (purpose == LockFor::kChanges)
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
