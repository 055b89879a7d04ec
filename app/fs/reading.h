// Reading the working directory's files and entries: what a name is, the lines of a file in
// bounded memory, the text of a link.
#ifndef VANTORA_APP_FS_READING_H
#define VANTORA_APP_FS_READING_H

#include <sys/types.h>

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

#include "fs/io_status.h"

namespace vantora {

struct RawBytes;  // journal_format.h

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

// Examines name as an entry the program made itself and a person the run trusts may have made:
// good when it is a regular file of the run's user or of the directory's owner, or a link of
// theirs to a regular file. Otherwise refused is true and the status says why, as a reader would:
// "Not a regular file" (a directory, a FIFO, a link that points nowhere) or "Permission denied"
// (anyone else's file or link). refused is false when the name could not be examined at all; the
// status then carries the system's reason.
IoStatus inspect_trusted_file(const std::string& name, bool& refused);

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

// What a reader of a first line does with a file whose first line has no line end yet (a file
// of no bytes too): take it as it is, or, when the file changed within the last
// kRecentChangeSeconds, leave it (its writer is most likely still at work) with a status that
// still_being_written tells. A file changed longer ago is taken as it is.
enum class Unfinished { kTake, kLeaveWhileRecent };

// Ten seconds: a writer on this machine ends a line within milliseconds, and an upload over a
// slow or lossy link (a station's modem) can stall for several seconds between its writes while
// the network retries. A complete file left by mistake only waits for the next scheduled run.
constexpr int kRecentChangeSeconds = 10;

// Reads the first line of a file. A line ends at LF, CR or CR LF; the ending is not part of the
// line. has_line is false for a file of no bytes; a file holding only a line ending holds one
// empty line. A line longer than BoundedLine::kWholeLineLimit comes back in its bounded form
// (bounded_line.h), which every reader of lines takes as the whole line. When mode is given it
// receives the mode of the file read (through any link).
//
// When raw is given the whole file is read, on the same descriptor, and raw receives its bytes as
// a journal record keeps them: the first kRawLimit exactly as read, line ends included, the
// number of all of them, and the CRC-32C of those past the limit. Memory stays bounded all the
// same. Without raw nothing past the first line is read.
//
// No read waits: a special file that claims to be regular but has nothing to give yet (the
// kernel's log) fails with "Resource temporarily unavailable".
IoStatus read_first_line(const std::string& name, std::string& line, bool& has_line,
                         FileMode* mode = nullptr, Unfinished unfinished = Unfinished::kTake,
                         RawBytes* raw = nullptr);

// The first line of bytes held in memory (a file's bytes as the journal keeps them), split as
// read_first_line splits a file's: has_line false for no bytes, the same line ends, the same
// bounded form. ended tells whether its line end is among the bytes.
void first_line_of(std::string_view bytes, std::string& line, bool& has_line, bool& ended);

// True when a status tells that a file was left because it is still being written.
bool still_being_written(const IoStatus& status);

// The seconds left of the kRecentChangeSeconds that the file name (through any link) must stay
// unchanged before a run takes it without a line end: 0 once they are over, or where the file
// cannot be examined; at most kRecentChangeSeconds.
double quiet_time_left(const std::string& name);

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

}  // namespace vantora

#endif  // VANTORA_APP_FS_READING_H
