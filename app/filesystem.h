// The one layer through which the program touches the file system. Every name is a bare name in
// the working directory. Failures come back as an IoStatus carrying the system's reason
// ("No space left on device"); nothing here prints.
#ifndef VANTORA_APP_FILESYSTEM_H
#define VANTORA_APP_FILESYSTEM_H

#include <sys/types.h>

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

namespace vantora {

struct IoStatus {
  bool ok = true;
  std::string reason;  // the system's words for the failure, empty when ok

  explicit operator bool() const { return ok; }
};

enum class EntryKind {
  kMissing,  // no such name, or a link that points nowhere
  kRegular,  // a regular file, after following links
  kOther,    // a directory, FIFO, socket or device, after following links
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

// Renames a file, replacing an existing target, and makes the rename durable.
IoStatus rename_file(const std::string& from, const std::string& to);

// Deletes a file and makes the deletion durable.
IoStatus delete_file(const std::string& name);

// The entries of the working directory whose name begins with code + "-Observations" and ends
// with ".tx", in listing order. The code is literal text: no character in it is a wildcard.
// Entries of every kind are listed; links that point nowhere are left out.
IoStatus list_waiting_files(const std::string& code, std::vector<std::string>& names);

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
// ".vantora-{process id}-{counter}.tmp", and no other.
IoStatus lock_working_directory(const LockWaitNotice& on_long_wait = {});

// The working directory's path, for messages; "." when it cannot be found out.
std::string working_directory_name();

}  // namespace vantora

#endif  // VANTORA_APP_FILESYSTEM_H
