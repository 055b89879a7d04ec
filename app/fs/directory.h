// The working directory itself: the listings of its waiting files and hidden entries, the run's
// lock on it, and its name.
#ifndef VANTORA_APP_FS_DIRECTORY_H
#define VANTORA_APP_FS_DIRECTORY_H

#include <functional>
#include <string>
#include <vector>

#include "fs/io_status.h"
#include "fs/reading.h"

namespace vantora {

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

// Takes the run lock on the working directory, waiting for any other run that holds it; the lock
// is held until released or the process ends. A wait of more than a second calls on_long_wait,
// once. Where the file system cannot lock, the run goes on without it, and the status tells why.
// A lock taken for changes is exclusive; once it is held, the hidden temporaries of runs killed in
// the middle of a write are removed: the regular files named exactly as this layer names its
// temporaries, ".vantora-{process id}-{counter}.tmp", and no other. A lock taken for reading (a
// dry run, which must see no other run's work half done) is shared, sweeps nothing, and keeps
// the program's output (trace.h keep_output) until it is released, so that a dry run whose output
// is not read holds up no other run.
enum class LockFor { kChanges, kReading };
// The hidden file in the working directory whose lock the runs take turns on.
extern const char kRunLockName[];
IoStatus lock_working_directory(LockFor purpose = LockFor::kChanges,
                                const LockWaitNotice& on_long_wait = {});

// Whether a file of this name can exist in the working directory: fails with "File name too long"
// for a name longer than its file system allows (most allow 255 bytes).
IoStatus name_can_exist(const std::string& name);

// Releases the run lock, if one is held, then writes out the output kept while it was held.
void release_working_directory();

// The working directory's path, for messages; "." when it cannot be found out.
std::string working_directory_name();

}  // namespace vantora

#endif  // VANTORA_APP_FS_DIRECTORY_H
