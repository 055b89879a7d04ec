// The dry run (dry_run.h): the mode, what the changes noted so far left under each name they
// touched, and the overlay's answers to the layer's reading calls.
#include "fs/dry_run.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <vector>

#include "fs/dry_run_overlay.h"
#include "fs/internal.h"
#include "fs/journal_file.h"
#include "fs/memory_file.h"
#include "fs/opening.h"
#include "fs/reading_disk.h"
#include "fs/shared_file.h"
#include "journal_format.h"
#include "trace.h"

namespace vantora {

using fs_detail::MemoryFile;
using fs_detail::NameIndex;
using fs_detail::Record;
using fs_detail::RecordReader;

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

// The memory file's records: a "would ..." line (its text), or what a change left under a name
// (its kind, has_line as the flag, and as the text the first line written or the disk name).
constexpr char kLineRecord = 'c';
constexpr char kLeftRecord = 'l';

// The whole of the dry run's state, set afresh by set_dry_run.
struct Noted {
  MemoryFile file;
  NameIndex index;
  std::uint64_t lines_taken = 0;  // the records before this offset hold no line not yet taken
};

bool dry = false;
std::unique_ptr<Noted> noted = std::make_unique<Noted>();

void note_line(const std::string& line) {
  noted->file.append(fs_detail::encoded({kLineRecord, 0, false, {}, line}));
}

void leave(const std::string& name, const Left& left) {
  const std::string_view text = left.kind == Left::kWritten          ? left.first_line
                                : left.kind == Left::kHoldsDiskEntry ? left.disk_name
                                                                     : std::string_view();
  const std::uint64_t offset = noted->file.append(fs_detail::encoded(
      {kLeftRecord, static_cast<unsigned char>(left.kind), left.has_line, name, text}));
  noted->index.set(name, offset, noted->file);
}

Left left_of(const Record& record) {
  Left left;
  left.kind = static_cast<Left::Kind>(record.kind);
  left.has_line = record.flag;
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
  RecordReader reader(noted->file, RecordReader::kScanPiece, noted->lines_taken);
  while (const std::optional<Record> record = reader.next()) {
    if (record->type == kLineRecord)
      take(record->text);
  }
  noted->lines_taken = noted->file.size();
}

IoStatus note_journal_append(const std::string& journal, const std::string& file,
                             std::span<const FileMode> quoted) {
  if (!dry)
    return {};
  // As the run would open it: a journal there must be one the runs take, open for this user to
  // read and write; a missing one, a name this user may make in the directory.
  struct stat info {};
  if (::lstat(journal.c_str(), &info) == 0) {
    struct stat dir {};
    if (::stat(".", &dir) != 0)
      return fs_detail::failure_now();
    if (IoStatus refusal = fs_detail::shared_file_refusal(journal, info, dir); !refusal)
      return refusal;
    if (::faccessat(AT_FDCWD, journal.c_str(), R_OK | W_OK, AT_EACCESS) != 0)
      return fs_detail::failure_now();
    // Only its owner (or root) may take read bits from it, as the file quoted would have it.
    const mode_t bits = info.st_mode & 0777;
    mode_t narrowed = bits;
    for (const FileMode& mode : quoted) {
      if (mode.known)
        narrowed = journal_bits_narrowed(narrowed, info.st_gid, mode);
    }
    if (narrowed != bits && info.st_uid != ::geteuid() && ::geteuid() != 0)
      return fs_detail::failure(EPERM);
  } else if (errno != ENOENT) {
    return fs_detail::failure_now();
  } else if (const int forbidden = fs_detail::change_forbidden(journal); forbidden != 0) {
    return fs_detail::failure(forbidden);
  }
  note_line("would append " + shown_name(journal) + ": " + shown_name(file));
  return {};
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
                             FileMode* mode, Unfinished unfinished, RawBytes* raw) {
  const Found found = resolved(name);
  if (found.kind == Found::kOnDisk)
    return disk_first_line(found.disk_name, line, has_line, mode, unfinished, raw);
  line.clear();
  has_line = false;
  if (raw != nullptr)
    *raw = {};
  if (found.kind == Found::kRefused)
    return refused();
  if (found.left.kind != Left::kWritten)
    return gone();
  line = found.left.first_line;
  has_line = found.left.has_line;
  if (raw != nullptr && has_line) {
    raw->head = line.substr(0, kRawLimit - 1) + '\n';
    raw->size = raw->head.size();
  }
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
  RecordReader reader(noted->file, RecordReader::kScanPiece);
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
