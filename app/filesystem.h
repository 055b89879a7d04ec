// The one layer through which the program touches the file system. Every name is a bare name in
// the working directory. Failures come back as an IoStatus carrying the system's reason
// ("No space left on device"); nothing here prints.
#ifndef VANTORA_APP_FILESYSTEM_H
#define VANTORA_APP_FILESYSTEM_H

#include <sys/types.h>

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace vantora {

struct IoStatus {
  bool ok = true;
  std::string reason;  // the system's words for the failure, empty when ok
  int error = 0;       // the system's error number, 0 when ok or when no call failed

  explicit operator bool() const { return ok; }
};

enum class EntryKind {
  kMissing,     // no such name, or a link that points nowhere
  kRegular,     // a regular file, after following links
  kOther,       // a directory, FIFO, socket or device, after following links
  kUnexamined,  // a listing could not tell: inspect_entry tells, or why it cannot
};

// What a link that points nowhere is taken for: no entry at all (an observation or pending file
// that is not there), or an entry that cannot be read (a store whose share is not mounted, which
// must never be taken for no store).
enum class DanglingLink {
  kMissing,
  kUnreadable,
};

// What the name is, following symbolic links. A name that exists but cannot be examined (an I/O
// error) is kOther, never kMissing, so that no caller takes it for absent.
EntryKind entry_kind(const std::string& name);

// The same, telling why a name could not be examined: kind is then kOther and the status carries
// the reason. A missing name is kMissing with a good status; so is a link that points nowhere,
// unless dangling is kUnreadable: it is then kOther with the reason the link cannot be followed
// ("No such file or directory", "Too many levels of symbolic links").
IoStatus inspect_entry(const std::string& name, EntryKind& kind,
                       DanglingLink dangling = DanglingLink::kMissing);

// The permission bits of a file and its owner and group, as a file written in its place takes
// them. Only the read, write and execute bits are carried.
struct FileMode {
  bool known = false;  // false: a new file gets the default mode
  mode_t bits = 0;
  uid_t owner = 0;
  gid_t group = 0;
};

// Reads the first line of a file. A line ends at LF, CR or CR LF; the ending is not part of the
// line. has_line is false for a file of no bytes; a file holding only a line ending holds one
// empty line. A line longer than BoundedLine::kWholeLineLimit comes back in its bounded form
// (bounded_line.h), which every reader of lines takes as the whole line. When mode is given it
// receives the mode of the file read (through any link).
//
// No read waits: a special file that claims to be regular but has nothing to give yet (the
// kernel's log) fails with "Resource temporarily unavailable".
IoStatus read_first_line(const std::string& name, std::string& line, bool& has_line,
                         FileMode* mode = nullptr);

// The text of the symbolic link name; fails (EINVAL) for a name that is no link.
IoStatus read_link(const std::string& name, std::string& target);

// True when a status tells that the name is not there (no entry, or a link that points nowhere).
bool names_nothing(const IoStatus& status);

// Takes line number index (from 0) of a file; returns false when it wants no more lines.
using LineTaker = std::function<bool(std::size_t index, std::string&& line)>;

// Reads the lines of a file in order, with the line endings and the bounded form of
// read_first_line, handing them to take until it wants no more; the lines after are only
// counted. count is the number of lines in the file. Memory stays bounded whatever the file.
IoStatus read_lines(const std::string& name, const LineTaker& take, std::size_t& count,
                    FileMode* mode = nullptr);

// Replaces (or creates) the file with exactly content, crash-safely: a hidden temporary in the
// working directory is written, flushed and fsynced, renamed over the name, and the directory is
// fsynced. On any failure the old file is untouched and no temporary is left, except that a
// failure of the final directory fsync is reported after the rename has taken place.
//
// The new file takes the mode like (the file it replaces or succeeds), and its owner and group
// too when the run is root; both are set on the temporary before anything is written to it.
// Without a known mode it gets the default mode. A name that is a symbolic link is replaced by
// the file; the link's target is left as it was.
IoStatus write_file_durably(const std::string& name, const std::string& content,
                            const FileMode& like = {});

// The same for content given a piece at a time: next_piece fills its argument with the next
// piece and returns false when there is none.
using ContentPieces = std::function<bool(std::string& piece)>;
IoStatus write_file_durably(const std::string& name, const ContentPieces& next_piece,
                            const FileMode& like = {});

// Renames a file, replacing an existing target, and makes the rename durable.
IoStatus rename_file(const std::string& from, const std::string& to);

// Deletes a file and makes the deletion durable.
IoStatus delete_file(const std::string& name);

// The same two without making the change durable: a batch makes many of them durable at once
// with sync_directory.
IoStatus rename_entry(const std::string& from, const std::string& to);
IoStatus delete_entry(const std::string& name);

// Makes the renames and deletions made so far in the working directory durable.
IoStatus sync_directory();

// A file written in a batch: a hidden temporary in the working directory that becomes durable
// with the batch's flush and then takes its name. Until commit() has renamed it over the name,
// the destructor removes it, so no path out of a batch leaves one behind.
//
// How a batch flushes is chosen for the working directory's file system when the batch begins:
// where one syncfs is known to write back every file and to report a failed write-back (ext4,
// XFS, Btrfs, F2FS, FAT and exFAT, on Linux 5.8 and later), each file is only written and closed,
// and flush_batch is one syncfs. Elsewhere (a memory file system, FUSE, network file systems,
// anything unknown) each file is fsynced as it is closed, and flush_batch fsyncs the directory.
// Either way flush_batch also makes the renames and deletions made before it durable.
//
// The working directory is opened when the batch begins: a syncfs reports the write-backs that
// failed since its descriptor was opened, so every file of the batch is covered.
class BatchFlush {
 public:
  // Chooses the flush for the working directory's file system. A directory that cannot be
  // opened or examined gets the fsyncs, and flush_batch then fails with the reason.
  BatchFlush();
  ~BatchFlush();
  BatchFlush(const BatchFlush&) = delete;
  BatchFlush& operator=(const BatchFlush&) = delete;

  // True when each file is fsynced as it is closed.
  bool file_by_file() const { return !by_file_system_; }
  // Makes every file finished in the batch, and every earlier change in the directory, durable.
  IoStatus flush_batch() const;

 private:
  int directory_ = -1;
  int open_error_ = 0;
  bool by_file_system_ = false;
};

class Temporary;

class StagedFile {
 public:
  StagedFile();
  ~StagedFile();
  StagedFile(const StagedFile&) = delete;
  StagedFile& operator=(const StagedFile&) = delete;

  // Creates the temporary with the mode like (as write_file_durably does), writes content and
  // closes it, fsynced first when the batch flushes file by file.
  IoStatus write(const std::string& content, const FileMode& like, const BatchFlush& flush);
  // Once the batch is flushed: renames the temporary over name. Durable once the directory is
  // synced.
  IoStatus commit(const std::string& name);

 private:
  std::unique_ptr<Temporary> temporary_;
};

// The entries of the working directory whose name begins with code + "-Observations" and ends
// with ".tx", in listing order. The code is literal text: no character in it is a wildcard.
// Entries of every kind are listed; links that point nowhere are left out. When kinds is given it
// receives each name's kind as far as the listing tells it: kRegular, kOther, or kUnexamined for
// a link (and any entry of a file system whose listing does not tell kinds).
IoStatus list_waiting_files(const std::string& code, std::vector<std::string>& names,
                            std::vector<EntryKind>* kinds = nullptr);

// The hidden entries of the working directory whose name begins with prefix (which begins with
// ".") and ends with suffix, in listing order.
IoStatus list_hidden_entries(const std::string& prefix, const std::string& suffix,
                             std::vector<std::string>& names);

// Called once by a run that has waited a second for another run's lock, and goes on waiting.
using LockWaitNotice = std::function<void()>;

// Takes an exclusive lock on the working directory, waiting for any other run that holds it; the
// lock is held until the process ends. A wait of more than a second calls on_long_wait, once.
// Where the file system cannot lock, the run goes on without it, and the status tells why. Once
// the lock is held, the hidden temporaries of runs killed in the middle of a write are removed:
// the regular files named exactly as this layer names its temporaries,
// ".vantora-{process id}-{counter}.tmp", and no other. A lock taken for reading (a dry run, which
// must see no other run's work half done) sweeps nothing.
enum class LockFor { kChanges, kReading };
IoStatus lock_working_directory(LockFor purpose = LockFor::kChanges,
                                const LockWaitNotice& on_long_wait = {});

// The working directory's path, for messages; "." when it cannot be found out.
std::string working_directory_name();

}  // namespace vantora

#endif  // VANTORA_APP_FILESYSTEM_H
