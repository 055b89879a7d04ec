#include "failure.h"

#include "trace.h"

namespace vantora {

namespace {

int failures = 0;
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
  if (still_being_written(status))
    return {Attempt::kStillBeingWritten, name, ""};
  return {attempt, name, status.reason};
}

std::string failure_line(const Failure& failure) {
  const std::string name = shown_name(failure.name);
  switch (failure.attempt) {
    case Attempt::kNotRegularFile:
      return "Not a regular file: " + name;
    case Attempt::kDamagedStore:
      return "Store file damaged: " + name;
    default:
      return std::string("Cannot ") +
             (verb_of(failure.attempt) ? verb_of(failure.attempt) : "use") + " " + name + ": " +
             failure.reason;
  }
}

void report(const Failure& failure) {
  const std::string name = shown_name(failure.name);
  switch (failure.attempt) {
    case Attempt::kNone:
      return;
    case Attempt::kInstructionString:
      tell_operator("Don't understand instruction string " + failure.reason + "; " + name +
                    " left waiting");
      ++failures;
      return;
    case Attempt::kStillBeingWritten:
      // Not the trace's: the file is as if it had not come yet, and its run went as planned.
      tell_operator(name + " is still being written; left for the next run");
      return;
    case Attempt::kLock:
      tell_operator("Cannot lock " + name + ": " + failure.reason +
                    "; the run goes on without the lock");
      return;
    default:
      break;
  }
  const std::string line = failure_line(failure);
  print_line(line);
  tell_operator(line);
  if (failure.attempt != Attempt::kDamagedStore)
    ++failures;
}

void start_reports(const std::string& code) {
  failures = 0;
  station = code;
}

int reported_failures() {
  return failures;
}

void report_files_left_waiting(int count) {
  if (count == kEveryWaitingFile)
    tell_operator("every waiting file left waiting");
  else
    tell_operator(std::to_string(count) + (count == 1 ? " file" : " files") + " left waiting");
}

}  // namespace vantora
