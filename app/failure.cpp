#include "failure.h"

#include "trace.h"

namespace vantora {

namespace {

int failures = 0;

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
    default:
      return nullptr;
  }
}

}  // namespace

Failure failure_of(Attempt attempt, const std::string& name, const IoStatus& status) {
  if (status)
    return {};
  return {attempt, name, status.reason};
}

void report(const Failure& failure) {
  if (!failure.failed())
    return;
  if (const char* verb = verb_of(failure.attempt))
    print_line(std::string("Cannot ") + verb + " " + failure.name + ": " + failure.reason);
  else if (failure.attempt == Attempt::kNotRegularFile)
    print_line("Not a regular file: " + failure.name);
  ++failures;
}

int reported_failures() {
  return failures;
}

void reset_reported_failures() {
  failures = 0;
}

}  // namespace vantora
