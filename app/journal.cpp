/*
 * Gathers the records of a batch's files, appends them to the run's journal, and turns a journal
 * failure into a failure of the files that have both a record and a next step. Jobs fill the
 * records that start_record hands out; append_records turns them into lines, and
 * make_records_durable settles them afterwards. One RunJournal serves batch after batch, so the
 * result of its single opening carries over, while its line buffer and mode list are emptied for
 * reuse.
 */
#include "journal.h"

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "failure.h"
#include "filesystem.h"
#include "fs/journal_file.h"
#include "trace.h"

namespace vantora {

namespace {

bool takes_a_record(const BatchFile& file) {
  return file.next != NextStep::kNone && file.record != nullptr;
}

// Says on standard error what opening found: a last line that a crash cut short, cut off, and
// any damage before it.
void tell_opening(const RunJournal& j, const JournalOpening& opening) {
  if (opening.cut_bytes > 0)
    print_error_line(shown_name(j.code) + (dry_run() ? ": would cut off" : ": cut off") +
                     " the damaged last line of " + shown_name(j.name) + " (" +
                     std::to_string(opening.cut_bytes) + " bytes)");
  if (opening.damaged_before)
    print_error_line(shown_name(j.code) + ": " + shown_name(j.name) +
                     " is damaged before its last line: vantora-journal verify tells where");
}

// Opens the journal at its first append, cutting off a last line that a crash cut short; a dry
// run only looks at what the run would find.
IoStatus open_journal(RunJournal& j) {
  // Later calls get the first attempt's result, success or failure, without opening again or
  // repeating the messages.
  if (j.open_tried)
    return j.open_failed;
  j.open_tried = true;
  JournalOpening opening;
  if (dry_run())
    j.open_failed = foresee_journal_opening(j.name, journal_header_line(j.code, j.month),
                                            journal_line_sound, opening);
  else
    j.open_failed =
        j.file.open(j.name, journal_header_line(j.code, j.month), journal_line_sound, opening);
  tell_opening(j, opening);
  return j.open_failed;
}

// The records share one write, so its failure cannot be pinned to a single file: each file still
// waiting on its record fails, with the journal's name and reason.
void fail_recorded(Batch& batch, const std::string& name, const IoStatus& status) {
  for (BatchFile& file : batch.files) {
    if (takes_a_record(file))
      Batch::fail(file, failure_of(Attempt::kWrite, name, status));
  }
}

}  // namespace

std::unique_ptr<RunJournal> start_journal(const std::string& code, std::int64_t now) {
  auto journal = std::make_unique<RunJournal>();
  journal->code = code;
  journal->time = journal_time_text(now);
  journal->month = journal_month(now);
  journal->name = journal_file_name(code, journal->month);
  return journal;
}

// The batch file owns the record. The returned pointer is for filling it in and dangles once a
// second call for the same file replaces it.
JournalRecord* start_record(const Batch& batch, BatchFile& file, const char* type) {
  if (batch.journal == nullptr)
    return nullptr;
  file.record = std::make_unique<JournalRecord>();
  file.record->type = type;
  file.record->time = batch.journal->time;
  file.record->file = file.FILENAME;
  return file.record.get();
}

bool append_records(Batch& batch) {
  if (batch.journal == nullptr)
    return false;
  RunJournal& j = *batch.journal;
  std::string& lines = j.lines;
  // Otherwise the previous batch's records would be appended again.
  lines.clear();
  for (const BatchFile& file : batch.files) {
    if (!takes_a_record(file))
      continue;
    if (dry_run()) {
      // What the run would meet: a journal it cannot open leaves the batch waiting.
      IoStatus status = open_journal(j);
      if (status)
        status = note_journal_append(j.name, file.FILENAME, file.quoted);
      if (!status) {
        fail_recorded(batch, j.name, status);
        return false;
      }
      continue;
    }
    append_journal_line(lines, *file.record);
  }
  // Empty when no file takes a record, and in a dry run, which adds no lines: such a batch stops
  // before the real append.
  if (lines.empty())
    return false;
  IoStatus status = open_journal(j);
  if (status) {
    std::vector<FileMode>& quoted = j.quoted;
    quoted.clear();
    for (const BatchFile& file : batch.files) {
      if (!takes_a_record(file))
        continue;
      for (const FileMode& mode : file.quoted) {
        if (mode.known)
          quoted.push_back(mode);
      }
    }
    // Narrowing comes before the append, so quoted text does not enter the journal under a wider
    // mode; if it fails, nothing is appended.
    status = j.file.narrow_to(quoted);
  }
  if (status)
    status = j.file.append(lines);
  if (!status) {
    fail_recorded(batch, j.name, status);
    return false;
  }
  return true;
}

void make_records_durable(Batch& batch, const IoStatus* flushed) {
  if (batch.journal == nullptr)
    return;
  const IoStatus status = flushed != nullptr ? *flushed : batch.journal->file.sync();
  if (!status)
    fail_recorded(batch, batch.journal->name, status);
}

}  // namespace vantora
