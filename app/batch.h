// A batch of waiting files: each is computed and traced as it comes, then the whole batch is made
// durable with a fixed number of flushes, and only then are its trace lines written out.
//
// A job fills a batch one file at a time (its trace lines taken out of the trace, its failures
// kept), commits it (the job's own steps, in the order that keeps its guarantees), and hands it
// to report_batch, which puts back each file's lines followed by that file's failures, exactly
// as if the files had been handled one by one.
//
// A commit prints nothing: what it has to say of a file goes into the file's failures (or the
// batch's problems), so that every line reaches the trace after the lines of the file it
// concerns, and only once the batch is durable.
#ifndef VANTORA_APP_BATCH_H
#define VANTORA_APP_BATCH_H

#include <array>
#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "failure.h"
#include "filesystem.h"
#include "journal_format.h"
#include "pending.h"

namespace vantora {

// A batch ends at this many files, or once its files' trace lines reach kBatchTraceBytes, so
// that its memory stays small however long the backlog.
constexpr std::size_t kBatchFiles = 256;
constexpr std::size_t kBatchTraceBytes = 1024 * 1024;

// What the commit of the batch still has to do for a file, whatever the job; the file's entry
// says with what.
enum class NextStep {
  kNone,       // nothing: the file is gone, or has failed
  kBatchOnly,  // only what the job writes for the whole batch: the file itself has gone
  kRename,     // take its handled name (after what the job writes for the whole batch)
  kReplace,    // its output takes the handled name, then the file goes
};

// A file of the batch as every job records it.
struct BatchFile {
  std::string FILENAME;
  EntryKind kind = EntryKind::kUnexamined;  // as the listing tells
  std::size_t trace_size = 0;               // the bytes of its lines in the batch's trace
  std::vector<Failure> failures;            // reported after its lines
  // The first of its failures leaves it as it was: the run did not handle it (the tally then
  // counts it as left waiting, unless it is left on purpose for a later run).
  bool not_handled = false;
  NextStep next = NextStep::kNone;
  // The process job's record of the file: its output, once written (NextStep::kReplace), and
  // the claim of the pending readings laid over it.
  std::unique_ptr<StagedFile> output;
  PendingClaim claim;
  // Its journal record, while the run keeps a journal, and the modes of the files it quotes (the
  // file itself, the store, the pending readings' file): the journal is never readable by more
  // people than any of them.
  std::unique_ptr<JournalRecord> record;
  std::array<FileMode, 3> quoted;
};

struct RunJournal;

struct Batch {
  // The journal of the run the batch is of, which its commit appends the files' records to;
  // none for a file handled alone.
  RunJournal* journal = nullptr;
  std::vector<BatchFile> files;
  // Failures of the batch as a whole about files it handled (a flush that failed after the
  // changes it was to make durable), reported once, after the files' lines.
  std::vector<Failure> problems;
  // The trace lines of its files, one file after another.
  std::string trace;

  // The batch's flush, chosen for the file system when it is first asked for (when the first file
  // of the batch is staged); kept until the batch is reported.
  BatchFlush& flush();
  bool has_flush() const { return flush_ != nullptr; }

  // The bytes its files' journal records keep of the files (the records escape them, at most six
  // times as long): a batch of the longest files stays small too.
  std::size_t journal_bytes = 0;

  bool full() const {
    return files.size() >= kBatchFiles || trace.size() >= kBatchTraceBytes ||
           journal_bytes >= kBatchTraceBytes;
  }
  // Starts the next file; its lines are those printed from now until end_file.
  BatchFile& begin_file(const std::string& FILENAME, EntryKind kind);
  // Takes the lines the file printed.
  void end_file();
  // Records a failure of the file: the commit leaves it alone, it stays waiting, and its output,
  // if any, goes.
  static void fail(BatchFile& file, Failure failure);
  // Records a failure about the file, which was handled all the same: nothing waits for it. Does
  // nothing for no failure.
  static void report_handled(BatchFile& file, Failure failure);

 private:
  std::unique_ptr<BatchFlush> flush_;

  friend int report_batch(Batch& batch);
};

// Puts back each file's trace lines followed by its failures, then the batch's problems, each
// counted in the run's tally as leaving its file waiting or as about a file handled; empties the
// batch, and returns how many of its files were handled.
int report_batch(Batch& batch);

}  // namespace vantora

#endif  // VANTORA_APP_BATCH_H
