#include "fs/journal_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "fs/changes.h"
#include "fs/dry_run_overlay.h"
#include "fs/internal.h"
#include "fs/shared_file.h"

namespace vantora {

using fs_detail::Descriptor;
using fs_detail::failure;
using fs_detail::failure_now;

namespace {

// Read and write: the last line is read before anything is appended. O_NONBLOCK keeps a FIFO
// planted under the name from holding the run until a reader comes (it is then refused); reads
// and writes of a regular file never wait on it.
constexpr int kAppendFlags = O_RDWR | O_APPEND | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC;
constexpr int kReadFlags = O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC;

// The end of a journal is read back from its end, a first piece of this size and then pieces
// as large as what is held, until the line looked for starts: the first piece holds the last
// lines of a journal of typical records.
constexpr std::size_t kTailPiece = 64 * 1024;
// A line this long is none a run wrote (a record's longest, its raw bytes escaped, is well under
// a megabyte): it fails its check unread, so the memory held stays bounded whatever the file.
constexpr std::uint64_t kLongestLine = 16 * 1024 * 1024;

IoStatus read_at(int fd, char* to, std::size_t size, std::uint64_t at) {
  while (size > 0) {
    const ssize_t n = ::pread(fd, to, size, static_cast<off_t>(at));
    if (n < 0) {
      if (errno == EINTR)
        continue;
      return failure_now();
    }
    if (n == 0)
      return failure(EIO);  // the file shrank while it was read, which no run does
    to += n;
    size -= static_cast<std::size_t>(n);
    at += static_cast<std::uint64_t>(n);
  }
  return {};
}

// The bytes at the end of a file, from base to its end as read so far, growing back from the end.
class Tail {
 public:
  Tail(int fd, std::uint64_t size) : fd_(fd), base_(size) {}

  // Reads the first piece; the file holds at least one byte.
  IoStatus start() { return extend(); }
  char last_byte() const { return bytes_.back(); }

  // Finds the line that ends at end (the offset of its line feed, or the file's end for a last
  // line without one): start receives its first byte's offset. The line is read as it is looked
  // for while it is shorter than kLongestLine, and held is then true and line views it (until the
  // next call); a longer one is only scanned.
  IoStatus line_ending_at(std::uint64_t end, std::uint64_t& start, bool& held,
                          std::string_view& line) {
    held = false;
    line = {};
    if (end < base_) {
      // Before what is held (a line too long to keep came last): read afresh from end back.
      bytes_.clear();
      base_ = end;
    }
    for (;;) {
      const std::size_t upto = static_cast<std::size_t>(end - base_);
      const void* feed = ::memrchr(bytes_.data(), '\n', upto);
      if (feed != nullptr || base_ == 0) {
        const std::size_t from =
            feed == nullptr
                ? 0
                : static_cast<std::size_t>(static_cast<const char*>(feed) - bytes_.data()) + 1;
        start = base_ + from;
        held = true;
        line = std::string_view(bytes_).substr(from, upto - from);
        return {};
      }
      const std::uint64_t lowest = end > kLongestLine ? end - kLongestLine : 0;
      if (base_ <= lowest)
        return scan_back(base_, start);
      if (IoStatus read = extend(lowest); !read)
        return read;
    }
  }

 private:
  // Reads the piece before base, as large as what is held (kTailPiece at first) but from lowest
  // on, keeping it.
  IoStatus extend(std::uint64_t lowest = 0) {
    const std::uint64_t piece =
        std::min<std::uint64_t>(base_ - lowest, std::max(kTailPiece, bytes_.size()));
    std::string grown(static_cast<std::size_t>(piece) + bytes_.size(), '\0');
    if (IoStatus read = read_at(fd_, grown.data(), static_cast<std::size_t>(piece), base_ - piece);
        !read)
      return read;
    std::memcpy(grown.data() + piece, bytes_.data(), bytes_.size());
    bytes_ = std::move(grown);
    base_ -= piece;
    return {};
  }

  // Finds the line feed before from without keeping what is read: start receives the offset just
  // past it, or 0.
  IoStatus scan_back(std::uint64_t from, std::uint64_t& start) const {
    std::string piece(kTailPiece, '\0');
    while (from > 0) {
      const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(from, kTailPiece));
      if (IoStatus read = read_at(fd_, piece.data(), n, from - n); !read)
        return read;
      if (const void* feed = ::memrchr(piece.data(), '\n', n); feed != nullptr) {
        start = from - n +
                static_cast<std::uint64_t>(static_cast<const char*>(feed) - piece.data()) + 1;
        return {};
      }
      from -= n;
    }
    start = 0;
    return {};
  }

  int fd_;
  std::uint64_t base_;
  std::string bytes_;  // the file's bytes from base_ on
};

IoStatus cut_to(int fd, std::uint64_t size) {
  while (::ftruncate(fd, static_cast<off_t>(size)) != 0) {
    if (errno != EINTR)
      return failure_now();
  }
  return {};
}

// Finds where the last line of the file fd of size bytes starts when it has no line feed or
// check refuses it (start is then less than size; else size), and whether the line before it
// fails the check too (damaged_before). Reads only the file's end.
IoStatus find_last_line_cut_short(int fd, std::uint64_t size, const JournalLineCheck& check,
                                  std::uint64_t& start, bool& damaged_before) {
  const auto sound = [&](bool held, std::string_view line) {
    return held && (!check || check(line));
  };
  start = size;
  damaged_before = false;
  Tail tail(fd, size);
  if (IoStatus read = tail.start(); !read)
    return read;
  const bool ended = tail.last_byte() == '\n';
  std::uint64_t at = 0;
  bool held = false;
  std::string_view line;
  if (IoStatus read = tail.line_ending_at(ended ? size - 1 : size, at, held, line); !read)
    return read;
  if (ended && sound(held, line))
    return {};
  if (at > 0) {
    std::uint64_t before = 0;
    if (IoStatus read = tail.line_ending_at(at - 1, before, held, line); !read)
      return read;
    damaged_before = !sound(held, line);
  }
  start = at;
  return {};
}

// Cuts off the last line of the file fd of size bytes when it has no line feed or check refuses
// it, and makes the cut durable; size then receives the file's new size. A damaged line before
// the one cut is never cut: a run cuts off only a write of its own cut short.
IoStatus cut_last_line_short(int fd, std::uint64_t& size, const JournalLineCheck& check,
                             JournalOpening& opening) {
  std::uint64_t start = size;
  if (IoStatus found = find_last_line_cut_short(fd, size, check, start, opening.damaged_before);
      !found || start == size)
    return found;
  if (IoStatus cut = cut_to(fd, start); !cut)
    return cut;
  if (::fsync(fd) != 0)
    return failure_now();
  opening.cut_bytes = size - start;
  size = start;
  return {};
}

// Refuses the journal of size bytes open as fd whose first line is a sound line other than
// header: another station's or month's journal, or one of another format or version, which no
// record of this run may follow. A first line that fails its check is damage, which the
// journal's readers report; the run appends all the same.
IoStatus refuse_other_header(int fd, const std::string& name, std::uint64_t size,
                             std::string_view header, const JournalLineCheck& check) {
  constexpr std::size_t kFirstLineRead = 4096;
  std::string first(static_cast<std::size_t>(std::min<std::uint64_t>(size, kFirstLineRead)), '\0');
  if (IoStatus read = read_at(fd, first.data(), first.size(), 0); !read)
    return read;
  if (first.starts_with(header))
    return {};
  const std::size_t end = first.find('\n');
  if (end == std::string::npos || (check && !check(std::string_view(first).substr(0, end))))
    return {};
  return IoStatus{false, name + " is the journal of another station, month or version", EINVAL};
}

// Appends bytes in one write; one that fails or is cut short is cut back to the size before it.
// cut_back receives whether that cut worked (or was not needed).
IoStatus append_whole(int fd, std::string_view bytes, bool& cut_back) {
  cut_back = true;
  if (bytes.empty())
    return {};
  struct stat before {};
  if (::fstat(fd, &before) != 0)
    return failure_now();
  ssize_t n = 0;
  do {
    n = ::write(fd, bytes.data(), bytes.size());
  } while (n < 0 && errno == EINTR);
  if (n == static_cast<ssize_t>(bytes.size()))
    return {};
  // A write cut short is a full device, or the file's size limit, that the write did not tell.
  const IoStatus failed = n < 0 ? failure_now() : failure(ENOSPC);
  cut_back = n <= 0 || cut_to(fd, static_cast<std::uint64_t>(before.st_size)).ok;
  return failed;
}

}  // namespace

JournalFile::~JournalFile() {
  if (descriptor_ >= 0)
    ::close(descriptor_);
}

IoStatus JournalFile::open(const std::string& name, std::string_view header,
                           const JournalLineCheck& check, JournalOpening& opening) {
  opening = {};
  if (descriptor_ >= 0)
    ::close(descriptor_);
  descriptor_ = -1;
  name_.clear();
  closed_by_ = {};
  // A dry run appends nothing and cuts nothing: it notes its records instead (dry_run.h).
  if (fs_detail::overlay_active())
    return failure(EROFS);
  struct stat dir {};
  if (::stat(".", &dir) != 0)
    return failure_now();
  Descriptor file(::open(name.c_str(), kAppendFlags));
  if (!file.valid() && errno == ENOENT) {
    file.reset(
        fs_detail::create_entry(name, kAppendFlags | O_EXCL, fs_detail::shared_file_mode(dir)));
    if (!file.valid() && errno == EEXIST)
      file.reset(::open(name.c_str(), kAppendFlags));  // made in the meantime
  }
  struct stat info {};
  if (IoStatus refused = fs_detail::examine_shared_file(name, file, dir, info); !refused)
    return refused;
  std::uint64_t size = static_cast<std::uint64_t>(info.st_size);
  if (size > 0) {
    if (IoStatus cut = cut_last_line_short(file.get(), size, check, opening); !cut)
      return cut;
  }
  if (size > 0) {
    if (IoStatus other = refuse_other_header(file.get(), name, size, header, check); !other)
      return other;
  }
  if (size == 0) {
    // New, or holding nothing a run wrote: the header first, durable with the name.
    fs_detail::hand_over_shared_file(file.get(), info, dir);
    bool cut_back = true;
    if (IoStatus written = append_whole(file.get(), header, cut_back); !written)
      return written;
    if (::fsync(file.get()) != 0)
      return failure_now();
    if (IoStatus synced = sync_directory(); !synced)
      return synced;
    opening.created = true;
  }
  descriptor_ = file.release();
  name_ = name;
  return {};
}

IoStatus JournalFile::narrow_to(const FileMode& quoted) {
  return narrow_to(std::vector<FileMode>{quoted});
}

IoStatus JournalFile::narrow_to(const std::vector<FileMode>& quoted) {
  struct stat info {};
  if (::fstat(descriptor_, &info) != 0)
    return failure_now();
  const mode_t bits = info.st_mode & 0777;
  mode_t narrowed = bits;
  for (const FileMode& mode : quoted)
    narrowed = journal_bits_narrowed(narrowed, info.st_gid, mode);
  if (narrowed == bits)
    return {};
  if (::fchmod(descriptor_, narrowed) != 0)
    return failure_now();
  return {};
}

IoStatus JournalFile::append(std::string_view bytes) {
  if (descriptor_ < 0)
    return closed_by_.ok ? failure(EBADF) : closed_by_;
  bool cut_back = true;
  IoStatus written = append_whole(descriptor_, bytes, cut_back);
  if (!cut_back) {
    // Half a write stays at the end: nothing may follow it. The next run cuts it off; until
    // then every append fails for the reason this one did.
    ::close(descriptor_);
    descriptor_ = -1;
    closed_by_ = written;
  }
  return written;
}

IoStatus JournalFile::sync() {
  if (descriptor_ < 0)
    return closed_by_.ok ? failure(EBADF) : closed_by_;
  if (::fsync(descriptor_) != 0)
    return failure_now();
  return {};
}

mode_t journal_bits_narrowed(mode_t bits, gid_t group, const FileMode& quoted) {
  const bool others_read = quoted.known && (quoted.bits & S_IROTH) != 0;
  const bool group_read =
      others_read || (quoted.known && (quoted.bits & S_IRGRP) != 0 && quoted.group == group);
  if (!others_read)
    bits &= static_cast<mode_t>(~S_IROTH);
  if (!group_read)
    bits &= static_cast<mode_t>(~S_IRGRP);
  return bits;
}

IoStatus foresee_journal_opening(const std::string& name, std::string_view header,
                                 const JournalLineCheck& check, JournalOpening& opening) {
  opening = {};
  struct stat dir {};
  if (::stat(".", &dir) != 0)
    return failure_now();
  Descriptor file(::open(name.c_str(), kReadFlags));
  if (!file.valid() && errno == ENOENT) {
    opening.created = true;
    return {};
  }
  struct stat info {};
  if (IoStatus refused = fs_detail::examine_shared_file(name, file, dir, info); !refused)
    return refused;
  const auto size = static_cast<std::uint64_t>(info.st_size);
  if (size == 0) {
    opening.created = true;
    return {};
  }
  std::uint64_t start = size;
  if (IoStatus found =
          find_last_line_cut_short(file.get(), size, check, start, opening.damaged_before);
      !found)
    return found;
  opening.cut_bytes = size - start;
  opening.created = start == 0;
  if (start == 0)
    return {};
  return refuse_other_header(file.get(), name, start, header, check);
}

IoStatus read_journal_file(const std::string& name, std::string& bytes) {
  bytes.clear();
  struct stat dir {};
  if (::stat(".", &dir) != 0)
    return failure_now();
  const Descriptor file(::open(name.c_str(), kReadFlags));
  if (!file.valid() && (errno == ENOENT || errno == ENOTDIR))
    return failure_now();
  struct stat info {};
  if (IoStatus refused = fs_detail::examine_shared_file(name, file, dir, info); !refused)
    return refused;
  // One read past the size it had tells its end, or the bytes appended since.
  std::size_t held = 0;
  bytes.resize(static_cast<std::size_t>(info.st_size) + 1);
  for (;;) {
    if (held == bytes.size())
      bytes.resize(held + kTailPiece);
    const ssize_t n = ::read(file.get(), bytes.data() + held, bytes.size() - held);
    if (n < 0 && errno == EINTR)
      continue;
    if (n < 0) {
      bytes.clear();
      return failure_now();
    }
    if (n == 0)
      break;
    held += static_cast<std::size_t>(n);
  }
  bytes.resize(held);
  return {};
}

}  // namespace vantora
