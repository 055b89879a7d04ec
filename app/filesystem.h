// The one layer through which the program touches the file system. Every name is a bare name in
// the working directory. Failures come back as an IoStatus carrying the system's reason
// ("No space left on device"); nothing here prints.
#ifndef VANTORA_APP_FILESYSTEM_H
#define VANTORA_APP_FILESYSTEM_H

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

// What the name is, following symbolic links. A name that exists but cannot be examined (an I/O
// error) is kOther, never kMissing, so that no caller takes it for absent.
EntryKind entry_kind(const std::string& name);

// The same, telling why a name could not be examined: kind is then kOther and the status carries
// the reason. A missing name or a link that points nowhere is kMissing with a good status.
IoStatus inspect_entry(const std::string& name, EntryKind& kind);

// Reads the first line of a file. A line ends at LF, CR or CR LF; the ending is not part of the
// line. has_line is false for a file of no bytes; a file holding only a line ending holds one
// empty line.
IoStatus read_first_line(const std::string& name, std::string& line, bool& has_line);

// Reads every line of a file, with the same line endings as read_first_line.
IoStatus read_lines(const std::string& name, std::vector<std::string>& lines);

// Replaces (or creates) the file with exactly content, crash-safely: a hidden temporary in the
// working directory is written, flushed and fsynced, renamed over the name, and the directory is
// fsynced. On any failure the old file is untouched and no temporary is left, except that a
// failure of the final directory fsync is reported after the rename has taken place.
IoStatus write_file_durably(const std::string& name, const std::string& content);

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

// Takes an exclusive lock on the working directory, waiting for any other run that holds it; the
// lock is held until the process ends. Where the file system cannot lock, the run goes on
// without it, and the status tells why. Once the lock is held, the hidden temporaries of runs
// killed in the middle of a write are removed.
IoStatus lock_working_directory();

// The working directory's path, for messages; "." when it cannot be found out.
std::string working_directory_name();

}  // namespace vantora

#endif  // VANTORA_APP_FILESYSTEM_H
