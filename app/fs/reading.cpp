#include "fs/reading.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <string>
#include <string_view>
#include <utility>

#include "bounded_line.h"
#include "crc32c.h"
#include "fs/dry_run_overlay.h"
#include "fs/internal.h"
#include "fs/opening.h"
#include "fs/reading_disk.h"
#include "journal_format.h"

namespace vantora {

using fs_detail::changed_recently;
using fs_detail::Descriptor;
using fs_detail::failure;
using fs_detail::failure_now;
using fs_detail::kStillBeingWrittenError;
using fs_detail::may_follow;
using fs_detail::open_for_reading;

namespace {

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

// Adds bytes read to raw: to its head up to kRawLimit, then to the count and check of the rest.
void keep_raw(RawBytes& raw, const char* bytes, std::size_t size) {
  raw.size += size;
  const std::size_t room = std::min(size, kRawLimit - raw.head.size());
  raw.head.append(bytes, room);
  if (room < size)
    raw.cut_crc = crc32c(std::string_view(bytes + room, size - room), raw.cut_crc);
}

// Reads the rest of the file into raw, through buffer.
IoStatus keep_rest(int fd, char* buffer, std::size_t buffer_size, RawBytes& raw) {
  for (;;) {
    const ssize_t n = read_some(fd, buffer, buffer_size);
    if (n < 0)
      return failure_now();
    if (n == 0)
      return {};
    keep_raw(raw, buffer, static_cast<std::size_t>(n));
  }
}

// Reads the lines of an opened file, handing each to take while it wants more. With count_rest
// the lines after are counted; without it the reading stops there, unless raw is given: raw then
// receives every byte of the file (keep_raw). last_ended tells whether the last line read had its
// line end (false when the file ends in the middle of a line, or holds no line at all).
IoStatus read_lines_from(int fd, const LineTaker& take, bool count_rest, std::size_t& count,
                         bool& last_ended, RawBytes* raw = nullptr) {
  count = 0;
  last_ended = false;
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
    if (raw != nullptr)
      keep_raw(*raw, buffer, static_cast<std::size_t>(n));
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
      last_ended = true;
      if (!taking && !count_rest)
        return raw != nullptr ? keep_rest(fd, buffer, sizeof buffer, *raw) : IoStatus{};
      p = line_end + 1;
      if (*line_end == '\r') {
        if (p == end)
          after_cr = true;
        else if (*p == '\n')
          ++p;
      }
    }
  }
  if (in_line) {
    end_line();
    last_ended = false;
  }
  return {};
}

}  // namespace

// Each reader of reading.h is its dispatch, which a dry run sends to the overlay (dry_run.cpp),
// and its disk twin, which reads the disk; the overlay calls the twins for the bytes on disk.

IoStatus inspect_entry(const std::string& name, EntryKind& kind, DanglingLink dangling) {
  if (fs_detail::overlay_active())
    return fs_detail::overlaid_inspect(name, kind, dangling);
  return fs_detail::disk_inspect_entry(name, kind, dangling);
}

IoStatus fs_detail::disk_inspect_entry(const std::string& name, EntryKind& kind,
                                       DanglingLink dangling) {
  kind = EntryKind::kOther;
  struct stat info {};
  if (::lstat(name.c_str(), &info) != 0) {
    const int error = errno;
    if (error != ENOENT && error != ENOTDIR)
      return failure(error);
    kind = EntryKind::kMissing;
    return {};
  }
  if (S_ISLNK(info.st_mode)) {
    // A link that may not be followed is a name that cannot be read, never a missing one.
    if (!may_follow(info))
      return failure(EACCES);
    if (::stat(name.c_str(), &info) != 0) {
      const int error = errno;
      // A dangling link fails with ENOENT, a loop of links with ELOOP: both point nowhere.
      if (error != ENOENT && error != ENOTDIR && error != ELOOP)
        return failure(error);
      if (dangling == DanglingLink::kUnreadable)
        return failure(error);
      kind = EntryKind::kMissing;
      return {};
    }
  }
  kind = S_ISREG(info.st_mode) ? EntryKind::kRegular : EntryKind::kOther;
  return {};
}

IoStatus inspect_trusted_file(const std::string& name, bool& refused) {
  refused = false;
  struct stat info {};
  if (::lstat(name.c_str(), &info) != 0)
    return failure_now();
  refused = true;
  if (!may_follow(info))
    return failure(EACCES);
  if (S_ISLNK(info.st_mode) && ::stat(name.c_str(), &info) != 0) {
    const int error = errno;
    // A link that points nowhere is no file; any other failure leaves the entry unexamined.
    if (error != ENOENT && error != ENOTDIR && error != ELOOP) {
      refused = false;
      return failure(error);
    }
    return IoStatus{false, "Not a regular file"};
  }
  if (!S_ISREG(info.st_mode))
    return IoStatus{false, "Not a regular file"};
  refused = false;
  return {};
}

EntryKind entry_kind(const std::string& name) {
  EntryKind kind = EntryKind::kOther;
  // The kind tells all this caller needs: a name that cannot be examined is kOther, never
  // kMissing. The reason is for callers that report it (inspect_entry).
  static_cast<void>(inspect_entry(name, kind));
  return kind;
}

IoStatus read_first_line(const std::string& name, std::string& line, bool& has_line, FileMode* mode,
                         Unfinished unfinished, RawBytes* raw) {
  if (fs_detail::overlay_active())
    return fs_detail::overlaid_first_line(name, line, has_line, mode, unfinished, raw);
  return fs_detail::disk_first_line(name, line, has_line, mode, unfinished, raw);
}

IoStatus fs_detail::disk_first_line(const std::string& name, std::string& line, bool& has_line,
                                    FileMode* mode, Unfinished unfinished, RawBytes* raw) {
  line.clear();
  has_line = false;
  if (raw != nullptr)
    *raw = {};
  Descriptor file;
  if (IoStatus status = open_for_reading(name, file, mode); !status)
    return status;
  std::size_t count = 0;
  bool ended = false;
  IoStatus status = read_lines_from(
      file.get(),
      [&](std::size_t, std::string&& first) {
        line = std::move(first);
        return false;
      },
      false, count, ended, raw);
  // The change time is asked after the reading, so a write made while it went on counts.
  bool recent = false;
  if (status && !ended && unfinished == Unfinished::kLeaveWhileRecent)
    status = changed_recently(file.get(), recent);
  if (status && recent)
    status = IoStatus{false, "Still being written", kStillBeingWrittenError};
  if (!status) {
    line.clear();
    if (raw != nullptr)
      *raw = {};
    return status;
  }
  has_line = count > 0;
  return {};
}

IoStatus read_lines(const std::string& name, const LineTaker& take, std::size_t& count,
                    FileMode* mode) {
  if (fs_detail::overlay_active())
    return fs_detail::overlaid_lines(name, take, count, mode);
  return fs_detail::disk_lines(name, take, count, mode);
}

IoStatus fs_detail::disk_lines(const std::string& name, const LineTaker& take, std::size_t& count,
                               FileMode* mode) {
  count = 0;
  Descriptor file;
  if (IoStatus status = open_for_reading(name, file, mode); !status)
    return status;
  bool ended = false;
  return read_lines_from(file.get(), take, true, count, ended);
}

IoStatus read_link(const std::string& name, std::string& target) {
  if (fs_detail::overlay_active())
    return fs_detail::overlaid_link(name, target);
  return fs_detail::disk_link(name, target);
}

IoStatus fs_detail::disk_link(const std::string& name, std::string& target) {
  char text[PATH_MAX];
  const ssize_t length = ::readlink(name.c_str(), text, sizeof text);
  if (length < 0)
    return failure_now();
  target.assign(text, static_cast<std::size_t>(length));
  return {};
}

void first_line_of(std::string_view bytes, std::string& line, bool& has_line, bool& ended) {
  line.clear();
  has_line = !bytes.empty();
  ended = false;
  if (!has_line)
    return;
  // The line ends at the first LF or CR, as read_lines_from ends it in a file's chunk.
  const char* const end = bytes.data() + bytes.size();
  const char* const line_end = LineEndFinder(end).next(bytes.data());
  ended = line_end != end;
  BoundedLine bounded;
  bounded.append(std::string_view(bytes.data(), static_cast<std::size_t>(line_end - bytes.data())));
  line = bounded.take();
}

bool names_nothing(const IoStatus& status) {
  // A dangling link fails with ENOENT, a loop of links with ELOOP: both point nowhere.
  return !status && (status.error == ENOENT || status.error == ENOTDIR || status.error == ELOOP);
}

}  // namespace vantora
