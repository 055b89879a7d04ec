#include "fs/survey.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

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
  // Within about 35,000 years of the epoch: a time any file system can be given (tmpfs takes all
  // 64 bits) never makes an age that overflows.
  constexpr std::int64_t kFarthest = std::int64_t{1} << 40;
  entry.modified = std::clamp<std::int64_t>(info.st_mtim.tv_sec, -kFarthest, kFarthest);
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

namespace {

// The words of a line, split at spaces.
std::vector<std::string_view> words_of(std::string_view line) {
  std::vector<std::string_view> words;
  while (!line.empty()) {
    const std::size_t start = line.find_first_not_of(' ');
    if (start == std::string_view::npos)
      break;
    line.remove_prefix(start);
    const std::size_t end = std::min(line.find(' '), line.size());
    words.push_back(line.substr(0, end));
    line.remove_prefix(end);
  }
  return words;
}

template <typename Number>
bool number_in(std::string_view text, Number& value, int base = 10) {
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, base);
  return error == std::errc() && end == text.data() + text.size();
}

// A small file of /proc, whole; false where it cannot be read.
bool proc_text(const char* path, std::string& text) {
  std::ifstream in(path);
  if (!in)
    return false;
  std::ostringstream all;
  all << in.rdbuf();
  text = all.str();
  return !in.bad();
}

// When process pid started, seconds since the epoch (0 where /proc does not tell): its start in
// clock ticks after boot (/proc/PID/stat, the 22nd field) and the boot time (/proc/stat btime).
std::int64_t process_start(std::int64_t pid) {
  std::string stat;
  std::string system;
  if (!proc_text(("/proc/" + std::to_string(pid) + "/stat").c_str(), stat) ||
      !proc_text("/proc/stat", system))
    return 0;
  // The command's name, in parentheses, may hold spaces: the fields after it are counted from
  // its last ')', the third field.
  const std::size_t name_end = stat.rfind(')');
  if (name_end == std::string::npos)
    return 0;
  const std::vector<std::string_view> fields =
      words_of(std::string_view(stat).substr(name_end + 1));
  std::uint64_t ticks = 0;
  if (fields.size() < 20 || !number_in(fields[19], ticks))
    return 0;
  const std::size_t btime = system.find("\nbtime ");
  std::int64_t boot = 0;
  if (btime == std::string::npos)
    return 0;
  const std::size_t from = btime + 7;
  const std::string_view boot_text(system.data() + from,
                                   std::min(system.find('\n', from), system.size()) - from);
  const long per_second = ::sysconf(_SC_CLK_TCK);
  if (!number_in(boot_text, boot) || per_second <= 0)
    return 0;
  return boot + static_cast<std::int64_t>(ticks / static_cast<std::uint64_t>(per_second));
}

}  // namespace

std::int64_t exclusive_lock_holder(std::string_view table, unsigned major, unsigned minor,
                                   std::uint64_t inode, bool any_device) {
  while (!table.empty()) {
    const std::size_t end = std::min(table.find('\n'), table.size());
    const std::vector<std::string_view> w = words_of(table.substr(0, end));
    table.remove_prefix(std::min(end + 1, table.size()));
    // "1: FLOCK  ADVISORY  WRITE 1234 08:01:5678 0 EOF"; a waiter's has "->" after the number.
    if (w.size() < 6 || w[1] == "->" || w[3] != "WRITE")
      continue;
    const std::string_view file = w[5];
    const std::size_t first = file.find(':');
    const std::size_t second = file.find(':', first + 1);
    unsigned file_major = 0;
    unsigned file_minor = 0;
    std::uint64_t file_inode = 0;
    std::int64_t pid = 0;
    if (first == std::string_view::npos || second == std::string_view::npos ||
        !number_in(file.substr(0, first), file_major, 16) ||
        !number_in(file.substr(first + 1, second - first - 1), file_minor, 16) ||
        !number_in(file.substr(second + 1), file_inode) || !number_in(w[4], pid))
      continue;
    // By any device, only where one of the two is an anonymous device (major 0), as file systems
    // that name one file by two devices have: two block devices' inodes are never the same file.
    const bool same_device = file_major == major && file_minor == minor;
    if ((same_device || (any_device && (file_major == 0 || major == 0))) && file_inode == inode)
      return pid > 0 ? pid : -1;
  }
  return 0;
}

IoStatus directory_lock_holder(LockHolder& holder) {
  holder = LockHolder{};
  struct stat info {};
  if (::lstat(kRunLockName, &info) != 0)
    return errno == ENOENT ? IoStatus{} : failure_now();
  std::string table;
  if (proc_text("/proc/locks", table)) {
    const std::int64_t pid = exclusive_lock_holder(table, major(info.st_dev), minor(info.st_dev),
                                                   static_cast<std::uint64_t>(info.st_ino));
    if (pid != 0) {
      holder.held = true;
      // A holder the table names by no process id in this process's view (-1) has no start.
      holder.pid = pid > 0 ? pid : 0;
      holder.since = pid > 0 ? process_start(pid) : 0;
      return {};
    }
    // Not in the table by this device: the lock tried where the file opens. Where it does not,
    // a lock on its inode by any device is taken for it: some file systems (btrfs subvolumes,
    // overlays) show the file under one device and the table names another.
    Descriptor probe(::open(kRunLockName, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (!probe.valid()) {
      const std::int64_t by_inode =
          exclusive_lock_holder(table, major(info.st_dev), minor(info.st_dev),
                                static_cast<std::uint64_t>(info.st_ino), true);
      holder.held = by_inode != 0;
      holder.pid = by_inode > 0 ? by_inode : 0;
      holder.since = by_inode > 0 ? process_start(by_inode) : 0;
      return {};
    }
  }
  return directory_lock_held(holder.held);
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
  // The owner and group stay the run's: a report is never given away (FileMode's 0 and 0).
  return fs_detail::write_beside(path, next_piece, report_mode(path));
}

}  // namespace vantora
