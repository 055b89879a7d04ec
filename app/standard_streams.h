// The standard descriptors 0, 1 and 2 as a program finds them. One that is closed at start (a
// program started with >&- or 2>&-, or by a parent that closed it) is the number the program's
// first open takes: its trace would go into the lock file, its problem lines into a file it reads.
// So each closed one is opened read-only on /dev/null first thing: the number is taken, reading
// it gives nothing, and writing it fails with EBADF as writing the closed descriptor did, so that
// a closed standard output is a failed write of the output and reported as one.
#ifndef VANTORA_APP_STANDARD_STREAMS_H
#define VANTORA_APP_STANDARD_STREAMS_H

namespace vantora {

// Opens /dev/null read-only (or, where it cannot be opened, the root directory) on each of the
// descriptors 0, 1 and 2 that is closed. Called by every program's main, before anything else.
void reserve_standard_descriptors();

}  // namespace vantora

#endif  // VANTORA_APP_STANDARD_STREAMS_H
