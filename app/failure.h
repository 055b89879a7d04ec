// What went wrong with a file, formed where it happened, and the one route by which it reaches
// the trace and the run's exit status.
//
// A failure knows what was tried and on which name, with the system's words for why: reported,
// it reads "Cannot write CTO-Observations1.txt: No space left on device". Every report means that
// a file is left waiting (or a job stops before touching any), so the run ends with status 1.
#ifndef VANTORA_APP_FAILURE_H
#define VANTORA_APP_FAILURE_H

#include <string>

#include "filesystem.h"

namespace vantora {

// What was being done when a failure happened.
enum class Attempt {
  kNone,               // nothing failed
  kRead,               // "Cannot read NAME: REASON"
  kWrite,              // "Cannot write NAME: REASON"
  kRename,             // "Cannot rename NAME: REASON"
  kDelete,             // "Cannot delete NAME: REASON"
  kNotRegularFile,     // "Not a regular file: NAME"
  kInstructionString,  // the scanner has printed its message already
};

// A failure, or none. A routine that can fail returns one, and ignoring it does not compile.
struct [[nodiscard]] Failure {
  Attempt attempt = Attempt::kNone;
  std::string name;    // the file (or "." for the directory) the attempt was made on
  std::string reason;  // the system's words, empty where the attempt says it all

  bool failed() const { return attempt != Attempt::kNone; }
};

// The failure of attempt on name when status tells of one; no failure when status is good.
Failure failure_of(Attempt attempt, const std::string& name, const IoStatus& status);

// Prints the failure's trace line and records that a file is left waiting. Does nothing for no
// failure.
void report(const Failure& failure);

// How many failures were reported since the run began, and the start of a new run.
int reported_failures();
void reset_reported_failures();

}  // namespace vantora

#endif  // VANTORA_APP_FAILURE_H
