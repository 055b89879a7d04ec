/*
 * Lists the working directory, tests its lock, and replaces a report by way of a temporary file.
 * In survey_directory each name goes through the filter, then examine if chosen, then the visitor.
 * write_report_durably keeps a strict order of write, fsync, close, rename and directory fsync; an
 * error before the rename skips it and removes the temporary. Closing releases descriptors on
 * early returns.
 */
#include "fs/survey.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "fs/directory.h"
#include "fs/internal.h"
#include "fs/lock.h"

namespace vantora {

namespace {

IoStatus failure(int error) {
  return IoStatus{false, std::strerror(error), error};
}

// Closes a descriptor on every path.
struct Closing {
  int fd = -1;
  ~Closing() {
    if (fd >= 0)
      ::close(fd);
  }
};

// Examines name relative to the directory descriptor dir into entry.
void examine(int dir, const char* name, SurveyEntry& entry) {
  struct stat info {};
  if (::fstatat(dir, name, &info, 0) != 0) {
    const int error = errno;
    struct stat link {};
    if (error == ENOENT && ::fstatat(dir, name, &link, AT_SYMLINK_NOFOLLOW) == 0) {
      entry.kind = EntryKind::kMissing;  // a link that points nowhere
      return;
    }
    entry.kind = error == ENOENT ? EntryKind::kMissing : EntryKind::kOther;
    // A missing target is an answer, not a failure, so examined stays as it was; other errors,
    // such as ELOOP, are passed on.
    if (error != ENOENT)
      entry.examined = failure(error);
    return;
  }
  entry.kind = S_ISREG(info.st_mode) ? EntryKind::kRegular : EntryKind::kOther;
  entry.size = info.st_size;
  entry.modified = info.st_mtim.tv_sec;
}

bool write_all(int fd, const std::string& content) {
  std::size_t done = 0;
  while (done < content.size()) {
    const ssize_t n = ::write(fd, content.data() + done, content.size() - done);
    if (n < 0 && errno == EINTR)
      continue;
    if (n <= 0)
      return false;
    // A write may take less than asked: if 4 of 10 bytes go, the next round starts at offset 4
    // with 6 left.
    done += static_cast<std::size_t>(n);
  }
  return true;
}

}  // namespace

IoStatus survey_directory(const SurveyFilter& examine_entry, const SurveyVisit& visit) {
  DIR* dir = ::opendir(".");
  if (dir == nullptr)
    return failure(errno);
  for (;;) {
    // readdir returns null both at the end and on an error, and errno alone tells them apart. It
    // is cleared each round because examine or the visitor may have changed it.
    errno = 0;
    const dirent* found = ::readdir(dir);
    if (found == nullptr)
      break;
    const std::string_view name(found->d_name);
    if (name == "." || name == "..")
      continue;
    SurveyEntry entry;
    // A view into the listing's own buffer, valid until the next readdir or closedir; a visitor
    // that keeps the name must copy it.
    entry.name = name;
    if (examine_entry(name))
      examine(::dirfd(dir), found->d_name, entry);
    visit(entry);
  }
  // Saved before closedir, which may change errno.
  const int read_error = errno;
  ::closedir(dir);
  return read_error == 0 ? IoStatus{} : failure(read_error);
}

IoStatus directory_lock_held(bool& held) {
  held = false;
  // Where no run has made the lock file yet, no run holds the lock.
  Closing dir{::open(kRunLockName, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC)};
  if (dir.fd < 0)
    return errno == ENOENT ? IoStatus{} : failure(errno);
  // A shared lock conflicts with an exclusive one but not with another shared one, so two such
  // checks at once do not block each other.
  while (::flock(dir.fd, LOCK_SH | LOCK_NB) != 0) {
    if (errno == EINTR)
      continue;
    if (errno == EWOULDBLOCK) {
      held = true;
      return {};
    }
    return failure(errno);
  }
  ::flock(dir.fd, LOCK_UN);
  return {};
}

bool is_layer_temporary(std::string_view name) {
  return fs_detail::is_own_temporary(name);
}

IoStatus write_report_durably(const std::string& path, const std::string& content) {
  bool given = false;
  return write_report_durably(path, [&](std::string& piece) {
    // The first call gives the whole content and the second ends it; empty content gives one empty
    // piece and so an empty file.
    if (given)
      return false;
    piece = content;
    given = true;
    return true;
  });
}

IoStatus write_report_durably(const std::string& path, const ContentPieces& next_piece) {
  const std::size_t slash = path.rfind('/');
  const std::string directory =
      slash == std::string::npos ? "." : (slash == 0 ? "/" : path.substr(0, slash));
  const std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
  if (base.empty())
    return failure(EISDIR);
  // For "out/r.txt" and process id 42 this is "out/.r.txt.42.tmp": the same directory, since a
  // rename cannot cross file systems.
  const std::string temporary = (slash == std::string::npos ? "" : path.substr(0, slash + 1)) +
                                "." + base + "." + std::to_string(::getpid()) + ".tmp";
  const mode_t mode = 0666;
  struct stat old {};
  const bool replacing = ::stat(path.c_str(), &old) == 0 && S_ISREG(old.st_mode);
  constexpr int kCreate = O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW;
  Closing file{::open(temporary.c_str(), kCreate, mode)};
  // A temporary of this name is one a killed run of the same process id left: it is replaced.
  if (file.fd < 0 && errno == EEXIST && ::unlink(temporary.c_str()) == 0)
    file.fd = ::open(temporary.c_str(), kCreate, mode);
  if (file.fd < 0)
    return failure(errno);
  int error = 0;
  // fchmod ignores the process's mask, which open applies to the mode it is given.
  if (replacing && ::fchmod(file.fd, old.st_mode & 07777) != 0)
    error = errno;
  for (std::string piece; error == 0 && next_piece(piece);) {
    if (!write_all(file.fd, piece))
      error = errno != 0 ? errno : EIO;
  }
  if (error == 0 && ::fsync(file.fd) != 0)
    error = errno;
  const int fd = file.fd;
  // Taken from Closing first, so that its destructor does not close the same number again.
  file.fd = -1;
  if (::close(fd) != 0 && error == 0)
    error = errno;
  if (error == 0 && ::rename(temporary.c_str(), path.c_str()) != 0)
    error = errno;
  if (error != 0) {
    ::unlink(temporary.c_str());
    return failure(error);
  }
  Closing dir{::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)};
  if (dir.fd < 0 || ::fsync(dir.fd) != 0)
    return failure(errno);
  return {};
}

}  // namespace vantora
