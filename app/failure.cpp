#include "failure.h"

#include <utility>

#include "exit_status.h"
#include "trace.h"

namespace vantora {

namespace {

// The tally of the run.
int failures = 0;
int left_waiting = 0;
std::string station;
// The lines told of the batch being reported, each with the number of times it came, while
// grouping.
bool grouping = false;
std::vector<std::pair<std::string, int>> batch_lines;
// The waiting files left while still being written, kept aside while holding_back.
bool holding_back = false;
std::vector<std::string> held_back_names;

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
  if (grouping) {
    for (auto& [line, times] : batch_lines) {
      if (line == message) {
        ++times;
        return;
      }
    }
    batch_lines.emplace_back(message, 1);
    return;
  }
  print_error_line(shown_name(station) + ": " + message);
}

}  // namespace

Failure failure_of(Attempt attempt, const std::string& name, const IoStatus& status) {
  if (status)
    return {};
  if (still_being_written(status))
    return problem_found(Problem::kStillBeingWritten, name);
  return {attempt, name, status.reason};
}

Failure problem_found(Problem problem, const std::string& name, const std::string& reason) {
  return {Attempt::kNone, name, reason, problem};
}

namespace {

// The line of a problem found: for the trace and the operator both (trace is true), or for the
// operator alone.
std::string problem_line(const Failure& failure, const std::string& name, bool& trace) {
  trace = true;
  switch (failure.problem) {
    case Problem::kNone:
      return "";
    case Problem::kNotRegularFile:
      return "Not a regular file: " + name;
    case Problem::kDamagedStore:
      return "Store file damaged: " + name;
    case Problem::kInstructionString:
      trace = false;  // the scanner has printed its own message
      return "Don't understand instruction string " + failure.reason + "; " + name +
             " left waiting";
    case Problem::kStillBeingWritten:
      // Not the trace's: the file is as if it had not come yet, and its run went as planned.
      trace = false;
      return name + " is still being written; left for the next run";
  }
  return "";
}

// The line of a failed attempt, for the trace and the operator both.
std::string attempt_line(const Failure& failure, const std::string& name) {
  switch (failure.attempt) {
    case Attempt::kMakeRenamesDurable:
      return "Cannot make the renames in " + name + " durable: " + failure.reason;
    case Attempt::kMakeDeletionsDurable:
      return "Cannot make the deletions in " + name + " durable: " + failure.reason;
    case Attempt::kTestLock:
      return "Cannot test the lock of " + name + ": " + failure.reason;
    default:
      return std::string("Cannot ") +
             (verb_of(failure.attempt) ? verb_of(failure.attempt) : "use") + " " + name + ": " +
             failure.reason;
  }
}

}  // namespace

void report(const Failure& failure) {
  if (!failure.failed())
    return;
  const std::string name = shown_name(failure.name);
  if (failure.attempt == Attempt::kLock) {
    tell_operator("Cannot lock " + name + ": " + failure.reason +
                  "; the run goes on without the lock");
    return;
  }
  bool trace = true;
  const std::string line = failure.attempt == Attempt::kNone ? problem_line(failure, name, trace)
                                                             : attempt_line(failure, name);
  if (trace)
    print_line(line);
  tell_operator(line);
}

std::string failure_line(const Failure& failure) {
  const std::string name = shown_name(failure.name);
  bool trace = true;
  return failure.attempt == Attempt::kNone ? problem_line(failure, name, trace)
                                           : attempt_line(failure, name);
}

namespace {

// A file still being written is left for the next run on purpose: the operator is told, and the
// tally does not count it.
bool deferred(const Failure& failure) {
  return failure.problem == Problem::kStillBeingWritten;
}

// Reports the failure, and counts it unless it is none or a file left on purpose; true when it
// was counted.
bool counted(const Failure& failure) {
  if (!failure.failed())
    return false;
  report(failure);
  if (deferred(failure))
    return false;
  ++failures;
  return true;
}

}  // namespace

bool held_back(const Failure& failure) {
  return holding_back && deferred(failure);
}

void report_left_waiting(const Failure& failure, int files) {
  if (held_back(failure)) {
    held_back_names.push_back(failure.name);
    return;
  }
  if (!counted(failure))
    return;
  if (files == kEveryWaitingFile || left_waiting == kEveryWaitingFile)
    left_waiting = kEveryWaitingFile;
  else
    left_waiting += files;
}

void report_about_handled(const Failure& failure) {
  counted(failure);  // a file handled: no file waits for it
}

void hold_back_unfinished(bool hold) {
  holding_back = hold;
}

std::vector<std::string> take_held_back() {
  return std::exchange(held_back_names, {});
}

void report_stop(int files) {
  tell_operator("stopped by a signal; " +
                (files == 0 ? std::string("no file")
                            : std::to_string(files) + (files == 1 ? " file" : " files")) +
                " left waiting");
}

void begin_batch_reports() {
  grouping = true;
}

void end_batch_reports() {
  grouping = false;
  for (const auto& [line, times] : std::exchange(batch_lines, {}))
    tell_operator(times == 1 ? line : line + " (" + std::to_string(times) + " files)");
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
