// The run lock on the working directory: one run at a time makes changes there, and a dry run
// sees no other run's work half done.
#ifndef VANTORA_APP_FS_LOCK_H
#define VANTORA_APP_FS_LOCK_H

#include <functional>
#include <string>

#include "fs/io_status.h"

namespace vantora {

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

// Whether the runs would refuse the working directory's lock file as it is now (a link, not a
// regular file of one name, a file of an owner that a run of this user does not trust), and go
// on without the lock: refused is then the reason they give ("... is a link"), else empty (no
// lock file yet too). Looks at the entry alone, changes nothing; the status is the failure to
// look.
IoStatus lock_file_refusal(std::string& refused);

// Releases the run lock, if one is held, then writes out the output kept while it was held.
void release_working_directory();

}  // namespace vantora

#endif  // VANTORA_APP_FS_LOCK_H
