// What went wrong with a file, formed where it happened, and the one route by which it reaches
// the trace and the run's exit status.
//
// A failure knows what was tried and on which name, with the system's words for why: reported,
// it reads "Cannot write CTO-Observations1.txt: No space left on device". Every report also goes
// to standard error as one line, "Vantora: CODE: MESSAGE", for the operator: a scheduler mails
// what a job writes there, while the trace goes to a log.
//
// The run's outcome is one tally, which both the exit status and the summary come from. A failure
// is reported in one of two ways: it leaves its file waiting (or stops the job before it touched
// any), and the summary counts the file; or it is about a file that was handled (a claim that
// could not be removed, a change made but not made durable), and the summary does not count it.
// Either way the run ends with status 1.
#ifndef VANTORA_APP_FAILURE_H
#define VANTORA_APP_FAILURE_H

#include <string>
#include <vector>

#include "filesystem.h"

namespace vantora {

// What was being tried when a failure happened, with the system's reason for why it failed.
enum class Attempt {
  kNone,    // nothing failed (or no attempt did: a problem was found, Problem)
  kRead,    // "Cannot read NAME: REASON"
  kWrite,   // "Cannot write NAME: REASON"
  kRename,  // "Cannot rename NAME: REASON"
  kDelete,  // "Cannot delete NAME: REASON"
  kHandle,  // "Cannot handle NAME: REASON": the file's handling ran out of memory
  kLock,    // the directory NAME could not be locked; the run goes on unlocked
  // "Cannot test the lock of NAME: REASON": whether a run holds the directory's lock is not known.
  kTestLock,
  // "Cannot make the renames in NAME durable: REASON": the renames are made, the flush of the
  // directory NAME that makes them durable failed.
  kMakeRenamesDurable,
  // "Cannot make the deletions in NAME durable: REASON": the same after deletions.
  kMakeDeletionsDurable,
};

// A problem found in what was read, where no attempt failed.
enum class Problem {
  kNone,
  kNotRegularFile,     // "Not a regular file: NAME"
  kInstructionString,  // the scanner has printed its message already; reason is the string
  kDamagedStore,       // "Store file damaged: NAME"; the run goes on with what it holds
  kStillBeingWritten,  // NAME is left for the next run while its writer is at work
};

// A failure, or none: an attempt that failed, or a problem found. A routine that can fail
// returns one, and ignoring it does not compile.
struct [[nodiscard]] Failure {
  Attempt attempt = Attempt::kNone;
  std::string name;                  // the file (or "." for the directory) the attempt was made on
  std::string reason;                // the system's words, empty where the attempt says it all
  Problem problem = Problem::kNone;  // the problem found, when no attempt failed

  bool failed() const { return attempt != Attempt::kNone || problem != Problem::kNone; }
};

// The failure that problem was found with name; reason as Problem says.
Failure problem_found(Problem problem, const std::string& name, const std::string& reason = "");

// The failure of attempt on name when status tells of one; no failure when status is good. A
// status that tells of a file still being written is that problem, whatever the attempt.
Failure failure_of(Attempt attempt, const std::string& name, const IoStatus& status);

// The failure's trace line, for a failure of a file: "Cannot read NAME: REASON", "Not a regular
// file: NAME", "Store file damaged: NAME".
std::string failure_line(const Failure& failure);

// Prints the failure's trace line (where it has one) and its line on standard error, and nothing
// more: the tally is not touched. Alone it reports what the run survives (a damaged store, a lock
// not taken). Does nothing for no failure.
void report(const Failure& failure);

// The two ways a failure counts in the tally. report_left_waiting: the failure leaves files
// waiting, files of them (one file; all the waiting files the job did not come to; or
// kEveryWaitingFile when they could not be listed). report_about_handled: the failure is about a
// file that was handled, or an entry that is none of the waiting files; nothing more waits for it.
constexpr int kEveryWaitingFile = -1;
void report_left_waiting(const Failure& failure, int files = 1);
void report_about_handled(const Failure& failure);

// While held back (hold_back_unfinished(true)), a waiting file left because it is still being
// written, reported through report_left_waiting, is neither told nor counted but kept aside, for
// the run to try once more (run.cpp); take_held_back hands over the names kept, in the order met.
void hold_back_unfinished(bool hold);
std::vector<std::string> take_held_back();
// True when failure, reported now, would be held back: the file's trace lines go with it.
bool held_back(const Failure& failure);

// Tells the operator that a stop signal ended the run with files files not yet handed to its
// job, which stay waiting for the next run; the tally is not touched (the run ends by the
// signal).
void report_stop(int files);

// While a batch is reported (from begin_batch_reports to end_batch_reports), a line on standard
// error that several of its files share, one cause for all of them (a store that cannot be
// written, a full disk), is told once, when the batch ends, with the count of files:
// "Vantora: YOW: Cannot write Vantora-YOW.ini: Permission denied (256 files)". The trace keeps
// every file's line.
void begin_batch_reports();
void end_batch_reports();

// Starts the reports of a run that handles the station code: an empty tally.
void start_reports(const std::string& code);

// The tally: how many failures were reported through the two since the reports started, and
// how many files they left waiting (kEveryWaitingFile when the count is not known).
int reported_failures();
int files_left_waiting();

// The summary on standard error: "Vantora: CODE: 1 file left waiting", or, when the job stopped
// before it could list them, "every waiting file".
void report_files_left_waiting(int count);

// Ends the reports: the summary when files are left waiting, and the run's exit status, 1 when
// any failure was reported through the two, else 0.
int end_reports();

}  // namespace vantora

#endif  // VANTORA_APP_FAILURE_H
