/*
 * Gathers the trace lines of a batch's files in one string, where each file owns a slice known
 * only by its length. begin_file and end_file bracket a file's work, fail and report_handled
 * attach failures, and report_batch cuts the slices apart in file order.
 */
#include "batch.h"

#include <string_view>
#include <utility>

#include "trace.h"

namespace vantora {

BatchFile& Batch::begin_file(const std::string& FILENAME, EntryKind kind) {
  BatchFile& file = files.emplace_back();
  file.FILENAME = FILENAME;
  file.kind = kind;
  // The reference holds only until the next begin_file, which may reallocate files.
  return file;
}

void Batch::end_file() {
  const std::size_t before = trace.size();
  take_trace_lines(trace);
  files.back().trace_size += trace.size() - before;
}

BatchFlush& Batch::flush() {
  if (!flush_)
    flush_ = std::make_unique<BatchFlush>();
  return *flush_;
}

void Batch::fail(BatchFile& file, Failure failure) {
  file.failures.push_back(std::move(failure));
  file.not_handled = true;
  file.next = NextStep::kNone;
  file.output.reset();
}

void Batch::report_handled(BatchFile& file, Failure failure) {
  if (failure.failed())
    file.failures.push_back(std::move(failure));
}

int report_batch(Batch& batch) {
  int handled = 0;
  std::size_t trace_at = 0;
  begin_batch_reports();
  for (const BatchFile& file : batch.files) {
    // A file held back to be tried once more is traced when it is.
    if (!file.not_handled || file.failures.empty() || !held_back(file.failures.front()))
      put_trace_lines(std::string_view(batch.trace).substr(trace_at, file.trace_size));
    // Lines not put out still count: with sizes 40 and 25, the second slice starts at 40 even if
    // the first file is held back.
    trace_at += file.trace_size;
    // Only the first failure passes 1, so three failures of one waiting file count once.
    bool first = true;
    for (const Failure& failure : file.failures) {
      if (file.not_handled)
        report_left_waiting(failure, first ? 1 : 0);
      else
        report_about_handled(failure);
      first = false;
    }
    if (!file.not_handled)
      ++handled;
  }
  for (const Failure& failure : batch.problems)
    report_about_handled(failure);
  end_batch_reports();
  batch.files.clear();
  batch.problems.clear();
  batch.flush_.reset();
  batch.trace.clear();
  batch.journal_bytes = 0;
  return handled;
}

}  // namespace vantora
