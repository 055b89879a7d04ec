#include "batch.h"

#include <utility>

#include "dry_run.h"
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
  if (file.trace.empty())
    file.trace = take_trace_lines();
  else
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
  std::string name = file.FILENAME;
  if (dry_run()) {
    switch (where_link_leads(file.FILENAME, name)) {
      case LinkLeadsTo::kGone:
        kind = EntryKind::kMissing;
        return {};
      case LinkLeadsTo::kWritten:
        kind = EntryKind::kRegular;
        return {};
      case LinkLeadsTo::kOnDisk:
        break;
    }
  }
  return failure_of(Attempt::kRead, file.FILENAME, inspect_entry(name, kind));
}

IoStatus first_line_when_handled(const BatchFile& file, std::string& line, bool& has_line,
                                 FileMode* mode) {
  if (!dry_run() || file.kind != EntryKind::kUnexamined)
    return read_first_line(file.FILENAME, line, has_line, mode, Unfinished::kLeaveWhileRecent);
  std::string name = file.FILENAME;
  if (where_link_leads(file.FILENAME, name) == LinkLeadsTo::kWritten) {
    // What the run writes is its own lines, each ended by a line feed.
    line = name.substr(0, name.find('\n'));
    has_line = !name.empty();
    return {};
  }
  return read_first_line(name, line, has_line, mode, Unfinished::kLeaveWhileRecent);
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
