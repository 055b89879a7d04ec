// The report of each kind of failure, on the trace and on standard error, and the run's tally.
#include "failure.h"

#include <gtest/gtest.h>

#include <string>

#include "exit_status.h"
#include "test_support.h"
#include "trace.h"

namespace vantora {
namespace {

using test_support::CaptureStderr;
using test_support::CaptureStdout;

struct ReportCase {
  Failure failure;
  std::string trace;  // the trace line, "" for none
  std::string told;   // the operator's line, "" for none
};

TEST(Report, GivesEachKindOfFailureItsLines) {
  const Failure none{};
  const ReportCase cases[] = {
      {none, "", ""},
      {{Attempt::kRead, "a.tx", "Is a directory"}, "Cannot read a.tx: Is a directory", ""},
      {{Attempt::kWrite, "a.txt", "No space left on device"},
       "Cannot write a.txt: No space left on device",
       ""},
      {{Attempt::kRename, "a.tx", "Permission denied"},
       "Cannot rename a.tx: Permission denied",
       ""},
      {{Attempt::kDelete, "a.tx", "Input/output error"},
       "Cannot delete a.tx: Input/output error",
       ""},
      {{Attempt::kHandle, "a.tx", "Cannot allocate memory"},
       "Cannot handle a.tx: Cannot allocate memory",
       ""},
      {{Attempt::kMakeRenamesDurable, "/d", "Input/output error"},
       "Cannot make the renames in /d durable: Input/output error",
       ""},
      {{Attempt::kMakeDeletionsDurable, "/d", "Input/output error"},
       "Cannot make the deletions in /d durable: Input/output error",
       ""},
      {{Attempt::kLock, "/d", "No locks available"},
       "",
       "Cannot lock /d: No locks available; the run goes on without the lock"},
      {problem_found(Problem::kNotRegularFile, "a.tx"), "Not a regular file: a.tx", ""},
      {problem_found(Problem::kDamagedStore, "Vantora-YOW.ini"),
       "Store file damaged: Vantora-YOW.ini", ""},
      {problem_found(Problem::kInstructionString, "a.tx", "TeX"), "",
       "Don't understand instruction string TeX; a.tx left waiting"},
      // Deferred: left on purpose, so the operator alone is told.
      {problem_found(Problem::kStillBeingWritten, "a.tx"), "",
       "a.tx is still being written; left for the next run"},
      {{Attempt::kTestLock, "/d", "Bad file descriptor"},
       "Cannot test the lock of /d: Bad file descriptor",
       ""},
      // A name with a line feed cannot start a line of its own.
      {{Attempt::kRead, "a\nb.tx", "Is a directory"}, "Cannot read a\\nb.tx: Is a directory", ""},
      // Nor can a name with a CSI start a command to the terminal.
      {{Attempt::kRead,
        "a\x9b"
        "2J.tx",
        "Is a directory"},
       "Cannot read a\\x9b2J.tx: Is a directory",
       ""},
  };
  for (const ReportCase& c : cases) {
    SCOPED_TRACE(c.trace + c.told);
    start_reports("CTO");
    CaptureStdout out;
    CaptureStderr err;
    report(c.failure);
    // A trace line is told to the operator as it is.
    const std::string told = c.told.empty() ? c.trace : c.told;
    EXPECT_EQ(out.text(), c.trace.empty() ? "" : c.trace + "\n");
    EXPECT_EQ(err.text(), told.empty() ? "" : "Vantora: CTO: " + told + "\n");
    EXPECT_EQ(reported_failures(), 0);  // report alone counts nothing
  }
}

// The exit status and the summary come from one tally: only failures that leave files waiting
// are counted in the summary, and any failure reported through the tally makes the status 1.
TEST(Report, TheExitStatusAndTheSummaryComeFromOneTally) {
  const Failure read{Attempt::kRead, "a.tx", "Is a directory"};
  struct Case {
    int left_waiting;  // failures reported as leaving one file waiting
    int about_handled;
    int status;
    std::string summary;
  };
  const Case cases[] = {
      {0, 0, kExitAllHandled, ""},
      {0, 2, kExitSomeUnhandled, ""},
      {1, 0, kExitSomeUnhandled, "Vantora: CTO: 1 file left waiting\n"},
      {2, 1, kExitSomeUnhandled, "Vantora: CTO: 2 files left waiting\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.left_waiting) + " " + std::to_string(c.about_handled));
    start_reports("CTO");
    CaptureStdout out;
    for (int i = 0; i < c.left_waiting; ++i)
      report_left_waiting(read);
    for (int i = 0; i < c.about_handled; ++i)
      report_about_handled(read);
    CaptureStderr err;
    EXPECT_EQ(end_reports(), c.status);
    EXPECT_EQ(err.text(), c.summary);
    EXPECT_EQ(files_left_waiting(), c.left_waiting);
  }
  {
    // A file left on purpose is told, and counted neither as a failure nor as left waiting.
    start_reports("CTO");
    CaptureStdout out;
    CaptureStderr err;
    report_left_waiting(problem_found(Problem::kStillBeingWritten, "a.tx"));
    EXPECT_EQ(reported_failures(), 0);
    EXPECT_EQ(end_reports(), kExitAllHandled);
    EXPECT_EQ(err.text(), "Vantora: CTO: a.tx is still being written; left for the next run\n");
  }
  start_reports("CTO");
  CaptureStdout out;
  CaptureStderr err;
  report_left_waiting(read, kEveryWaitingFile);
  report_left_waiting(read);
  EXPECT_EQ(end_reports(), kExitSomeUnhandled);
  EXPECT_NE(err.text().find("Vantora: CTO: every waiting file left waiting\n"), std::string::npos);
}

}  // namespace
}  // namespace vantora
