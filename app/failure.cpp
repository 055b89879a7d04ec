#include "failure.h"

#include "exit_status.h"
#include "trace.h"

namespace vantora {

namespace {

// The tally of the run.
int failures = 0;
int left_waiting = 0;
std::string station;

const char* verb_of(Attempt attempt) {
  switch (attempt) {
    case Attempt::kRead:
      return "read";
    case Attempt::kWrite:
      return "write";
    case Attempt::kRename:
      return "rename";
    case Attempt::kDelete:
      return "delete";
    case Attempt::kHandle:
      return "handle";
    default:
      return nullptr;
  }
}

// One line on standard error for the station handled.
void tell_operator(const std::string& message) {
  print_error_line(station + ": " + message);
}

}  // namespace

Failure failure_of(Attempt attempt, const std::string& name, const IoStatus& status) {
  if (status)
    return {};
  return {attempt, name, status.reason};
}

Failure problem_found(Problem problem, const std::string& name, const std::string& reason) {
  return {Attempt::kNone, name, reason, problem};
}

namespace {

// The trace line of a problem found (and its line for the operator); false when it has no trace
// line, having told the operator itself.
bool problem_line(const Failure& failure, const std::string& name, std::string& line) {
  switch (failure.problem) {
    case Problem::kNone:
      break;
    case Problem::kNotRegularFile:
      line = "Not a regular file: " + name;
      break;
    case Problem::kDamagedStore:
      line = "Store file damaged: " + name;
      break;
    case Problem::kInstructionString:
      tell_operator("Don't understand instruction string " + failure.reason + "; " + name +
                    " left waiting");
      return false;
  }
  return true;
}

}  // namespace

void report(const Failure& failure) {
  const std::string name = shown_name(failure.name);
  std::string line;
  switch (failure.attempt) {
    case Attempt::kNone:
      if (failure.problem == Problem::kNone || !problem_line(failure, name, line))
        return;
      break;
    case Attempt::kLock:
      tell_operator("Cannot lock " + name + ": " + failure.reason +
                    "; the run goes on without the lock");
      return;
    case Attempt::kMakeRenamesDurable:
      line = "Cannot make the renames in " + name + " durable: " + failure.reason;
      break;
    case Attempt::kMakeDeletionsDurable:
      line = "Cannot make the deletions in " + name + " durable: " + failure.reason;
      break;
    default:
      line = std::string("Cannot ") + verb_of(failure.attempt) + " " + name + ": " + failure.reason;
      break;
  }
  print_line(line);
  tell_operator(line);
}

void report_left_waiting(const Failure& failure, int files) {
  if (!failure.failed())
    return;
  report(failure);
  ++failures;
  if (files == kEveryWaitingFile || left_waiting == kEveryWaitingFile)
    left_waiting = kEveryWaitingFile;
  else
    left_waiting += files;
}

void report_about_handled(const Failure& failure) {
  if (!failure.failed())
    return;
  report(failure);
  ++failures;
}

void start_reports(const std::string& code) {
  failures = 0;
  left_waiting = 0;
  station = code;
}

int reported_failures() {
  return failures;
}

int files_left_waiting() {
  return left_waiting;
}

int end_reports() {
  if (left_waiting != 0)
    report_files_left_waiting(left_waiting);
  return failures == 0 ? kExitAllHandled : kExitSomeUnhandled;
}

void report_files_left_waiting(int count) {
  if (count == kEveryWaitingFile)
    tell_operator("every waiting file left waiting");
  else
    tell_operator(std::to_string(count) + (count == 1 ? " file" : " files") + " left waiting");
}

}  // namespace vantora
