// A waiting observation file as it is when its turn comes: what the capture and process jobs act
// on, and what vantora-status foresees they will do, from one look that prints nothing and changes
// nothing.
//
// The look takes the file's kind then (the listing's, or what a link leads to now), its first line
// or why it has none, whether it is still being written, and whether its handled name can exist.
// Whether it takes the station's pending readings follows from these alone
// (takes_pending_readings).
#ifndef VANTORA_APP_OBSERVATION_H
#define VANTORA_APP_OBSERVATION_H

#include <string>

#include "failure.h"
#include "filesystem.h"
#include "journal_format.h"

namespace vantora {

struct WaitingObservation {
  // kRegular or kOther; kMissing once it has gone since the listing: nothing waits any more.
  EntryKind kind = EntryKind::kUnexamined;
  // Why no line is taken from it: its name cannot be examined, it is not a regular file
  // (Problem::kNotRegularFile), it cannot be read, or it is still being written
  // (Problem::kStillBeingWritten: left for a later run on purpose). None for a file gone.
  Failure failure;
  bool has_line = false;  // false for a file of no bytes: it holds no observation
  std::string line;       // the first line, without its line end
  FileMode mode;          // as read, through any link: its output takes it
  RawBytes raw;           // its bytes as read, for its journal record, when they were kept
  // Whether its handled name can exist in the directory; asked only of a file that holds a line.
  IoStatus output_name;

  bool gone() const { return kind == EntryKind::kMissing; }
};

// Looks at the waiting observation FILENAME, whose kind the listing told as listed (kUnexamined: a
// link, or a listing that could not tell; the name is examined now). With keep_raw the whole file
// is read, in the same look, and raw receives its bytes (read_first_line).
WaitingObservation look_at_observation(const std::string& FILENAME, EntryKind listed,
                                       bool keep_raw = false);

// Whether the process and inject-only jobs lay the station's pending readings over it (its own
// claim's when it has one, else the pending file's) unless the instruction string stops them: a
// regular file that holds a line, is not being written, and whose output name can exist.
bool takes_pending_readings(const WaitingObservation& observation);

// Whether it is left for now because it is still being written. A run tries such a file once
// more after the station's other files, once its quiet time is over (run.cpp), so the pending
// readings go to the first of them only when no other file of the run takes them first.
bool waits_out_its_quiet_time(const WaitingObservation& observation);

}  // namespace vantora

#endif  // VANTORA_APP_OBSERVATION_H
