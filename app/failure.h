// What went wrong with a file, formed where it happened, and the one route by which it reaches
// the trace and the run's exit status.
//
// A failure knows what was tried and on which name, with the system's words for why: reported,
// it reads "Cannot write CTO-Observations1.txt: No space left on device". Most reports mean that
// a file is left waiting (or a job stops before touching any), so the run ends with status 1. Every
// report also goes to standard error as one line, "Vantora: CODE: MESSAGE", for the operator: a
// scheduler mails what a job writes there, while the trace goes to a log.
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
  kHandle,             // "Cannot handle NAME: REASON": the file's handling ran out of memory
  kNotRegularFile,     // "Not a regular file: NAME"
  kInstructionString,  // the scanner has printed its message already; reason is the string
  kDamagedStore,       // "Store file damaged: NAME"; the run goes on with what it holds
  kLock,               // the directory NAME could not be locked; the run goes on unlocked
  kStillBeingWritten,  // NAME is left for the next run while its writer is at work: no failure
};

// A failure, or none. A routine that can fail returns one, and ignoring it does not compile.
struct [[nodiscard]] Failure {
  Attempt attempt = Attempt::kNone;
  std::string name;    // the file (or "." for the directory) the attempt was made on
  std::string reason;  // the system's words, empty where the attempt says it all

  bool failed() const { return attempt != Attempt::kNone; }
};

// The failure of attempt on name when status tells of one; no failure when status is good. A
// status that tells of a file still being written is that, whatever the attempt.
Failure failure_of(Attempt attempt, const std::string& name, const IoStatus& status);

// The failure's trace line, for a failure of a file: "Cannot read NAME: REASON", "Not a regular
// file: NAME", "Store file damaged: NAME".
std::string failure_line(const Failure& failure);

// Prints the failure's trace line (where it has one) and its line on standard error, and records
// that a file is left waiting (but for a damaged store, a lock not taken or a file still being
// written, which the run survives). Does nothing for no failure.
void report(const Failure& failure);

// Starts the reports of a run that handles the station code: no failure reported yet.
void start_reports(const std::string& code);

// How many failures that leave files waiting were reported since the reports started.
int reported_failures();

// Ends a run that left files waiting with its summary on standard error: "Vantora: CODE: 1 file
// left waiting", or, when the job stopped before it could list them, "every waiting file".
void report_files_left_waiting(int count);
constexpr int kEveryWaitingFile = -1;

}  // namespace vantora

#endif  // VANTORA_APP_FAILURE_H
