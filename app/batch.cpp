#include "batch.h"

#include <utility>

#include "trace.h"

namespace vantora {

BatchFile& Batch::begin_file(const std::string& FILENAME, EntryKind kind) {
  BatchFile& file = files.emplace_back();
  file.FILENAME = FILENAME;
  file.kind = kind;
  return file;
}

void Batch::end_file() {
  BatchFile& file = files.back();
  file.trace += take_trace_lines();
  trace_bytes += file.trace.size();
}

void Batch::fail(BatchFile& file, Failure failure) {
  file.failures.push_back(std::move(failure));
  file.commit = Commit::kNothing;
  file.output.reset();
}

Failure kind_when_handled(const BatchFile& file, EntryKind& kind) {
  kind = file.kind;
  if (kind != EntryKind::kUnexamined)
    return {};
  return failure_of(Attempt::kRead, file.FILENAME, inspect_entry(file.FILENAME, kind));
}

int report_batch(Batch& batch) {
  int left_waiting = 0;
  for (const BatchFile& file : batch.files) {
    put_trace_lines(file.trace);
    for (const Failure& failure : file.failures)
      report(failure);
    if (!file.failures.empty())
      ++left_waiting;
  }
  batch.files.clear();
  batch.flush.reset();
  batch.trace_bytes = 0;
  return left_waiting;
}

}  // namespace vantora
