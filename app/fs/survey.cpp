#include "fs/survey.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>

#include <cerrno>
#include <string>

#include "fs/internal.h"
#include "fs/lock.h"
#include "fs/temporary.h"

namespace vantora {

using fs_detail::Descriptor;
using fs_detail::failure;
using fs_detail::failure_now;

namespace {

// Examines name in the working directory into entry.
void examine(const char* name, SurveyEntry& entry) {
  struct stat info {};
  if (::fstatat(AT_FDCWD, name, &info, 0) != 0) {
    const int error = errno;
    // ENOENT is a name gone since the listing, or a link that points nowhere: kMissing both.
    entry.kind = error == ENOENT ? EntryKind::kMissing : EntryKind::kOther;
    if (error != ENOENT)
      entry.examined = failure(error);
    return;
  }
  entry.kind = S_ISREG(info.st_mode) ? EntryKind::kRegular : EntryKind::kOther;
  entry.size = info.st_size;
  entry.modified = info.st_mtim.tv_sec;
}

// The mode a report written at path takes: the read and write bits of the regular file it
// replaces, examined without following a link, or else a new file's.
FileMode report_mode(const std::string& path) {
  struct stat old {};
  if (::lstat(path.c_str(), &old) == 0 && S_ISREG(old.st_mode))
    return FileMode{true, old.st_mode & 0666, 0, 0};
  return FileMode{true, 0644 & ~fs_detail::creation_mask(), 0, 0};
}

}  // namespace

IoStatus survey_directory(const SurveyFilter& examine_entry, const SurveyVisit& visit) {
  const int read_error =
      fs_detail::read_directory([&](std::string_view name, unsigned char /*type*/) {
        if (name == "." || name == "..")
          return;
        SurveyEntry entry;
        entry.name = name;
        if (examine_entry(name))
          examine(name.data(), entry);
        visit(entry);
      });
  return read_error == 0 ? IoStatus{} : failure(read_error);
}

IoStatus directory_lock_held(bool& held) {
  held = false;
  // Where no run has made the lock file yet, no run holds the lock.
  Descriptor lock(::open(kRunLockName, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  if (!lock.valid())
    return errno == ENOENT ? IoStatus{} : failure_now();
  while (::flock(lock.get(), LOCK_SH | LOCK_NB) != 0) {
    if (errno == EINTR)
      continue;
    if (errno == EWOULDBLOCK) {
      held = true;
      return {};
    }
    return failure_now();
  }
  ::flock(lock.get(), LOCK_UN);
  return {};
}

bool is_layer_temporary(std::string_view name) {
  return fs_detail::is_own_temporary(name);
}

IoStatus write_report_durably(const std::string& path, const std::string& content) {
  bool given = false;
  return write_report_durably(path, [&](std::string& piece) {
    if (given)
      return false;
    piece = content;
    given = true;
    return true;
  });
}

IoStatus write_report_durably(const std::string& path, const ContentPieces& next_piece) {
  // The owner and group stay the run's: a report is never given away (FileMode's 0 and 0).
  return fs_detail::write_beside(path, next_piece, report_mode(path));
}

}  // namespace vantora
