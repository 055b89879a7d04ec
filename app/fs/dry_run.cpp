// The dry run (dry_run.h): the mode, what the changes noted so far left under each name they
// touched, and the overlay's answers to the layer's reading calls.
#include "fs/dry_run.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <vector>

#include "fs/dry_run_overlay.h"
#include "fs/internal.h"
#include "fs/opening.h"
#include "fs/reading_disk.h"
#include "trace.h"

namespace vantora {

namespace {

// What the changes noted so far leave under a name they touched.
struct Left {
  enum Kind {
    kGone,            // renamed away or deleted
    kWritten,         // written by the run
    kHoldsDiskEntry,  // renamed to: it holds the entry on disk that disk_name names
  } kind = kGone;
  std::string first_line;  // kWritten: the first line written
  bool has_line = false;   // kWritten: the file written has a first line
  std::string disk_name;   // kHoldsDiskEntry
};

// Bytes appended one record after another and read back by offset: in an anonymous memory file
// that the system may page out, written a piece at a time, or in memory from the first piece that
// file cannot take (none can be made, or it is full: a limit on file sizes).
class MemoryFile {
 public:
  MemoryFile() = default;
  ~MemoryFile() {
    if (file_ >= 0)
      ::close(file_);
  }
  MemoryFile(const MemoryFile&) = delete;
  MemoryFile& operator=(const MemoryFile&) = delete;

  std::uint64_t size() const { return file_size_ + tail_.size(); }

  // Appends bytes and returns the offset they begin at.
  std::uint64_t append(std::string_view bytes) {
    const std::uint64_t offset = size();
    tail_.append(bytes);
    if (tail_.size() >= kPiece && writing())
      write_tail();
    return offset;
  }

  // Up to size bytes from offset, fewer where the bytes end (or cannot be read).
  std::string read(std::uint64_t offset, std::size_t size) const {
    std::string bytes;
    if (offset < file_size_) {
      bytes.resize(static_cast<std::size_t>(std::min<std::uint64_t>(size, file_size_ - offset)));
      std::size_t done = 0;
      while (done < bytes.size()) {
        const ssize_t n = ::pread(file_, bytes.data() + done, bytes.size() - done,
                                  static_cast<off_t>(offset + done));
        if (n < 0 && errno == EINTR)
          continue;
        if (n <= 0)
          break;
        done += static_cast<std::size_t>(n);
      }
      bytes.resize(done);
      if (done < size && offset + done == file_size_)
        bytes += std::string_view(tail_).substr(0, size - done);
      return bytes;
    }
    const std::uint64_t at = offset - file_size_;
    if (at < tail_.size())
      bytes = std::string_view(tail_).substr(static_cast<std::size_t>(at), size);
    return bytes;
  }

 private:
  static constexpr std::size_t kPiece = 64 * 1024;

  // Whether the file takes the bytes: made when first asked, given up at its first failure.
  bool writing() {
    if (!tried_) {
      tried_ = true;
      file_ = ::memfd_create("vantora-dry-run", MFD_CLOEXEC);
    }
    return file_ >= 0 && !failed_;
  }

  // Moves the bytes held to the end of the file. What a failed write left in the file lies past
  // file_size_ and is never read; the bytes stay held, and so do all that follow.
  void write_tail() {
    std::size_t done = 0;
    while (done < tail_.size()) {
      const ssize_t n = ::pwrite(file_, tail_.data() + done, tail_.size() - done,
                                 static_cast<off_t>(file_size_ + done));
      if (n < 0 && errno == EINTR)
        continue;
      if (n <= 0) {
        failed_ = true;
        return;
      }
      done += static_cast<std::size_t>(n);
    }
    file_size_ += tail_.size();
    tail_.clear();
  }

  bool tried_ = false;
  bool failed_ = false;
  int file_ = -1;
  std::uint64_t file_size_ = 0;
  std::string tail_;  // the bytes after the file's
};

// A record of the memory file: a "would ..." line, or what a change left under a name.
//   byte 0: 'c' (a line) or 'l' (what was left); byte 1: Left::Kind; byte 2: has_line;
//   bytes 3-6 and 7-10: the sizes of name and text, little-endian; then name, then text (the
//   line, the first line written, or the disk name).
constexpr std::size_t kHeaderSize = 11;
constexpr char kLineRecord = 'c';
constexpr char kLeftRecord = 'l';

struct Record {
  char type = kLineRecord;
  Left::Kind kind = Left::kGone;
  bool has_line = false;
  std::string_view name;
  std::string_view text;
  std::size_t size() const { return kHeaderSize + name.size() + text.size(); }
};

void put_size(std::string& bytes, std::size_t size) {
  for (int shift = 0; shift < 32; shift += 8)
    bytes += static_cast<char>((size >> shift) & 0xff);
}

std::size_t get_size(std::string_view bytes) {
  std::size_t size = 0;
  for (int i = 0; i < 4; ++i)
    size |= std::size_t{static_cast<unsigned char>(bytes[i])} << (8 * i);
  return size;
}

std::string encoded(const Record& record) {
  std::string bytes;
  bytes.reserve(record.size());
  bytes += record.type;
  bytes += static_cast<char>(record.kind);
  bytes += static_cast<char>(record.has_line ? 1 : 0);
  put_size(bytes, record.name.size());
  put_size(bytes, record.text.size());
  bytes.append(record.name);
  bytes.append(record.text);
  return bytes;
}

// Reads the records of a memory file: in order, a piece at a time, or one at an offset.
class RecordReader {
 public:
  // piece: how much is read at once; 0 reads only what a record takes.
  RecordReader(const MemoryFile& file, std::size_t piece, std::uint64_t from = 0)
      : file_(file), piece_size_(piece), at_(from) {}

  // The record at offset, or nullopt where none can be read whole. It lives until the next call.
  std::optional<Record> record_at(std::uint64_t offset) {
    const std::string_view header = bytes(offset, kHeaderSize);
    if (header.size() < kHeaderSize)
      return std::nullopt;
    const std::size_t name_size = get_size(header.substr(3));
    const std::size_t text_size = get_size(header.substr(7));
    const std::string_view whole = bytes(offset, kHeaderSize + name_size + text_size);
    if (whole.size() < kHeaderSize + name_size + text_size)
      return std::nullopt;
    Record record;
    record.type = whole[0];
    record.kind = static_cast<Left::Kind>(whole[1]);
    record.has_line = whole[2] != 0;
    record.name = whole.substr(kHeaderSize, name_size);
    record.text = whole.substr(kHeaderSize + name_size, text_size);
    return record;
  }

  // The next record in order.
  std::optional<Record> next() {
    std::optional<Record> record = record_at(at_);
    if (record)
      at_ += record->size();
    return record;
  }

 private:
  // size bytes at offset, from the piece held, read again where it does not hold them all.
  std::string_view bytes(std::uint64_t offset, std::size_t size) {
    if (offset < start_ || offset + size > start_ + piece_.size()) {
      piece_ = file_.read(offset, std::max(size, piece_size_));
      start_ = offset;
    }
    const std::size_t from = static_cast<std::size_t>(offset - start_);
    return std::string_view(piece_).substr(from, size);
  }

  const MemoryFile& file_;
  const std::size_t piece_size_;
  std::uint64_t at_ = 0;
  std::string piece_;
  std::uint64_t start_ = 0;
};

// A scan of the whole file reads it in pieces of this size.
constexpr std::size_t kScanPiece = 64 * 1024;

// For each name noted, where in the memory file its latest record lies: an open-addressed table
// of eight-byte slots, each a tag of the name's hash (top 24 bits) and the record's offset + 1
// (bottom 40; 0 is a free slot). A slot whose tag matches is checked against the name in its
// record. A slot's place follows from its tag alone, so the table grows without reading a name.
class NameIndex {
 public:
  // The offset of name's latest record, or nullopt when it was never noted.
  std::optional<std::uint64_t> find(std::string_view name, const MemoryFile& file) const {
    if (slots_.empty())
      return std::nullopt;
    const std::uint64_t tag = tag_of(name);
    for (std::size_t at = home(tag, slots_.size());; at = (at + 1) & (slots_.size() - 1)) {
      const std::uint64_t slot = slots_[at];
      if (slot == 0)
        return std::nullopt;
      if ((slot >> kOffsetBits) == tag && names_record(offset_of(slot), name, file))
        return offset_of(slot);
    }
  }

  // Leads name to the record at offset.
  void set(std::string_view name, std::uint64_t offset, const MemoryFile& file) {
    if ((used_ + 1) * 5 > slots_.size() * 4)
      grow();
    const std::uint64_t tag = tag_of(name);
    std::size_t at = home(tag, slots_.size());
    for (;; at = (at + 1) & (slots_.size() - 1)) {
      const std::uint64_t slot = slots_[at];
      if (slot == 0) {
        ++used_;
        break;
      }
      if ((slot >> kOffsetBits) == tag && names_record(offset_of(slot), name, file))
        break;
    }
    slots_[at] = (tag << kOffsetBits) | (offset + 1);
  }

 private:
  static constexpr int kOffsetBits = 40;

  static std::uint64_t tag_of(std::string_view name) {
    return static_cast<std::uint64_t>(std::hash<std::string_view>{}(name)) >> kOffsetBits;
  }
  static std::size_t home(std::uint64_t tag, std::size_t slots) {
    return static_cast<std::size_t>(tag) & (slots - 1);
  }
  static std::uint64_t offset_of(std::uint64_t slot) {
    return (slot & ((std::uint64_t{1} << kOffsetBits) - 1)) - 1;
  }
  static bool names_record(std::uint64_t offset, std::string_view name, const MemoryFile& file) {
    RecordReader reader(file, 0);
    const std::optional<Record> record = reader.record_at(offset);
    return record && record->name == name;
  }

  void grow() {
    std::vector<std::uint64_t> old = std::move(slots_);
    slots_.assign(old.empty() ? 64 : old.size() * 2, 0);
    for (const std::uint64_t slot : old) {
      if (slot == 0)
        continue;
      std::size_t at = home(slot >> kOffsetBits, slots_.size());
      while (slots_[at] != 0)
        at = (at + 1) & (slots_.size() - 1);
      slots_[at] = slot;
    }
  }

  std::vector<std::uint64_t> slots_;
  std::size_t used_ = 0;
};

// The whole of the dry run's state, set afresh by set_dry_run.
struct Noted {
  MemoryFile file;
  NameIndex index;
  std::uint64_t lines_taken = 0;  // the records before this offset hold no line not yet taken
};

bool dry = false;
std::unique_ptr<Noted> noted = std::make_unique<Noted>();

void note_line(const std::string& line) {
  noted->file.append(encoded({kLineRecord, Left::kGone, false, {}, line}));
}

void leave(const std::string& name, const Left& left) {
  const std::string_view text = left.kind == Left::kWritten          ? left.first_line
                                : left.kind == Left::kHoldsDiskEntry ? left.disk_name
                                                                     : std::string_view();
  const std::uint64_t offset =
      noted->file.append(encoded({kLeftRecord, left.kind, left.has_line, name, text}));
  noted->index.set(name, offset, noted->file);
}

Left left_of(const Record& record) {
  Left left;
  left.kind = record.kind;
  left.has_line = record.has_line;
  if (record.kind == Left::kWritten)
    left.first_line = record.text;
  else if (record.kind == Left::kHoldsDiskEntry)
    left.disk_name = record.text;
  return left;
}

// What the changes noted left under name, or nullopt where they did not touch it.
std::optional<Left> noted_left(const std::string& name) {
  const std::optional<std::uint64_t> offset = noted->index.find(name, noted->file);
  if (!offset)
    return std::nullopt;
  RecordReader reader(noted->file, 0);
  const std::optional<Record> record = reader.record_at(*offset);
  if (!record)
    return std::nullopt;
  return left_of(*record);
}

// The name in the working directory that a link's target leads to, or "" when it leads
// elsewhere. A target with a slash leads into the working directory when the folder it names is
// the working directory itself, by device and inode ("./NAME", the directory's own path, a path
// through a link to it).
std::string name_in_directory(const std::string& target) {
  const std::size_t slash = target.rfind('/');
  if (slash == std::string::npos)
    return target;
  std::string name = target.substr(slash + 1);
  if (name.empty() || name == "." || name == "..")
    return "";
  const std::string folder = slash == 0 ? "/" : target.substr(0, slash);
  struct stat here {};
  struct stat there {};
  if (::stat(".", &here) != 0 || ::stat(folder.c_str(), &there) != 0 ||
      here.st_dev != there.st_dev || here.st_ino != there.st_ino)
    return "";
  return name;
}

// What a name finds after the changes noted so far.
struct Found {
  enum Kind {
    kNoted,    // what a change left: left
    kOnDisk,   // what the disk's readers find under disk_name
    kRefused,  // a link that may_follow forbids
  } kind = kOnDisk;
  Left left;
  std::string disk_name;
  bool through_link = false;  // a link was followed on the way
};

// Follows name through the changes noted and the links that lead to names in the working
// directory (as many as the system follows), each link followed only where may_follow allows.
// Where the way then goes on only on disk, the disk's readers take it from the entry it starts
// at, following the links after it (and telling a link that points nowhere) themselves.
Found resolved(const std::string& name) {
  Found found;
  found.disk_name = name;  // the entry from which the way goes on only on disk
  std::string at = name;
  for (int links = 0; links < 40; ++links) {
    std::string disk = at;
    if (std::optional<Left> left = noted_left(at)) {
      if (left->kind != Left::kHoldsDiskEntry) {
        found.kind = Found::kNoted;
        found.left = std::move(*left);
        return found;
      }
      disk = std::move(left->disk_name);
      found.disk_name = disk;
    }
    // The entry on disk that at holds: a link leads on, if its owner lets it.
    struct stat entry {};
    if (::lstat(disk.c_str(), &entry) != 0 || !S_ISLNK(entry.st_mode))
      return found;
    if (!fs_detail::may_follow(entry)) {
      found.kind = Found::kRefused;
      return found;
    }
    std::string target;
    if (!fs_detail::disk_link(disk, target))
      return found;
    at = name_in_directory(target);
    if (at.empty())
      return found;  // a link that leads elsewhere
    found.through_link = true;
  }
  return found;  // too many links: the disk's readers say so
}

IoStatus gone() {
  return fs_detail::failure(ENOENT);
}

IoStatus refused() {
  return fs_detail::failure(EACCES);
}

}  // namespace

bool dry_run() {
  return dry;
}

void set_dry_run(bool on) {
  dry = on;
  noted = std::make_unique<Noted>();
}

void take_noted_changes(const NotedChange& take) {
  RecordReader reader(noted->file, kScanPiece, noted->lines_taken);
  while (const std::optional<Record> record = reader.next()) {
    if (record->type == kLineRecord)
      take(record->text);
  }
  noted->lines_taken = noted->file.size();
}

namespace fs_detail {

bool overlay_active() {
  return dry;
}

int change_forbidden(const std::string& name) {
  if (::faccessat(AT_FDCWD, ".", W_OK | X_OK, AT_EACCESS) != 0)
    return errno;
  struct stat directory {};
  if (::stat(".", &directory) != 0)
    return errno;
  const uid_t user = ::geteuid();
  if ((directory.st_mode & S_ISVTX) == 0 || user == 0 || directory.st_uid == user)
    return 0;
  // The owner of what the name holds: the run's user for a file the run wrote, nobody's for a
  // name gone, else the owner of the entry on disk whose inode the name now holds.
  std::string on_disk = name;
  if (std::optional<Left> left = noted_left(name)) {
    if (left->kind != Left::kHoldsDiskEntry)
      return 0;
    on_disk = std::move(left->disk_name);
  }
  struct stat entry {};
  if (::lstat(on_disk.c_str(), &entry) != 0 || entry.st_uid == user)
    return 0;
  return EPERM;
}

void note_write(const std::string& name, const std::string& content, const std::string& told) {
  Left left{Left::kWritten, content.substr(0, content.find('\n')), !content.empty(), {}};
  note_line("would write " + shown_name(name) + ": " + (told.empty() ? left.first_line : told));
  leave(name, left);
}

void note_rename(const std::string& from, const std::string& to) {
  note_line("would rename " + shown_name(from) + " to " + shown_name(to));
  std::optional<Left> left = noted_left(from);
  leave(to, left ? *left : Left{Left::kHoldsDiskEntry, {}, false, from});
  leave(from, {});
}

void note_delete(const std::string& name) {
  note_line("would delete " + shown_name(name));
  leave(name, {});
}

IoStatus overlaid_inspect(const std::string& name, EntryKind& kind, DanglingLink dangling) {
  const Found found = resolved(name);
  switch (found.kind) {
    case Found::kRefused:
      kind = EntryKind::kOther;
      return refused();
    case Found::kNoted:
      if (found.left.kind == Left::kWritten) {
        kind = EntryKind::kRegular;
        return {};
      }
      // A link to a name gone points nowhere.
      if (found.through_link && dangling == DanglingLink::kUnreadable) {
        kind = EntryKind::kOther;
        return gone();
      }
      kind = EntryKind::kMissing;
      return {};
    case Found::kOnDisk:
      break;
  }
  return disk_inspect_entry(found.disk_name, kind, dangling);
}

IoStatus overlaid_first_line(const std::string& name, std::string& line, bool& has_line,
                             FileMode* mode, Unfinished unfinished) {
  const Found found = resolved(name);
  if (found.kind == Found::kOnDisk)
    return disk_first_line(found.disk_name, line, has_line, mode, unfinished);
  line.clear();
  has_line = false;
  if (found.kind == Found::kRefused)
    return refused();
  if (found.left.kind != Left::kWritten)
    return gone();
  line = found.left.first_line;
  has_line = found.left.has_line;
  return {};
}

IoStatus overlaid_lines(const std::string& name, const LineTaker& take, std::size_t& count,
                        FileMode* mode) {
  const Found found = resolved(name);
  if (found.kind == Found::kOnDisk)
    return disk_lines(found.disk_name, take, count, mode);
  count = 0;
  if (found.kind == Found::kRefused)
    return refused();
  if (found.left.kind != Left::kWritten)
    return gone();
  // Of a file the run writes only its first line is kept: no run reads one back whole.
  if (found.left.has_line) {
    take(0, std::string(found.left.first_line));
    count = 1;
  }
  return {};
}

IoStatus overlaid_link(const std::string& name, std::string& target) {
  std::string at = name;
  if (std::optional<Left> left = noted_left(name)) {
    if (left->kind == Left::kGone)
      return gone();
    if (left->kind == Left::kWritten)
      return failure(EINVAL);  // a file written is no link
    at = std::move(left->disk_name);
  }
  return disk_link(at, target);
}

void overlay_listing(const NamePattern& pattern, std::vector<std::string>& names,
                     std::vector<unsigned char>* types) {
  // The d_type a listing gives what a change left: a regular file written, or, for a name renamed
  // to, none (DT_UNKNOWN), so that the name is examined when its turn comes.
  const auto listed_type = [](const Left& left) {
    return left.kind == Left::kWritten ? static_cast<unsigned char>(DT_REG)
                                       : static_cast<unsigned char>(DT_UNKNOWN);
  };
  // Kept in place: a listing of a large backlog is not copied.
  std::size_t kept = 0;
  std::unordered_set<std::string> listed;
  for (std::size_t i = 0; i < names.size(); ++i) {
    const std::optional<Left> left = noted_left(names[i]);
    if (left && left->kind == Left::kGone)
      continue;
    if (types != nullptr)
      (*types)[kept] = left ? listed_type(*left) : (*types)[i];
    if (left)
      listed.insert(names[i]);
    if (kept != i)
      names[kept] = std::move(names[i]);
    ++kept;
  }
  names.resize(kept);
  if (types != nullptr)
    types->resize(kept);
  // The names the changes made that the disk did not list, in the order they were first noted.
  RecordReader reader(noted->file, kScanPiece);
  while (const std::optional<Record> record = reader.next()) {
    if (record->type != kLeftRecord || !pattern.matches(record->name))
      continue;
    std::string name(record->name);
    if (listed.count(name) != 0)
      continue;
    const std::optional<Left> left = noted_left(name);
    listed.insert(name);
    if (!left || left->kind == Left::kGone)
      continue;
    names.push_back(std::move(name));
    if (types != nullptr)
      types->push_back(listed_type(*left));
  }
}

}  // namespace fs_detail

}  // namespace vantora
