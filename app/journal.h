// The run's journal: the records of each batch's files, appended in one write once the batch's
// outputs are staged, and durable before any of its files is renamed or deleted.
#ifndef VANTORA_APP_JOURNAL_H
#define VANTORA_APP_JOURNAL_H

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "batch.h"
#include "fs/journal_file.h"
#include "journal_format.h"

namespace vantora {

// The journal a run appends to: the month's journal of its station, opened at the run's first
// append. The run owns it; each of its batches points to it (Batch::journal). A batch without one
// (a file handled alone, by the tests' one-file routines) journals nothing.
struct RunJournal {
  std::string code;
  std::string month;
  std::string time;  // the run's start, as its records name it
  std::string name;  // the month's journal
  JournalFile file;
  bool open_tried = false;
  // The failure to open it: every batch after the first waits as well, with the same reason.
  IoStatus open_failed;
  std::string lines;             // the batch's records, its storage kept for the next batch's
  std::vector<FileMode> quoted;  // the modes of the files they quote
};

// The journal of code for a run that started at now (seconds since 1970): its records name that
// time, and go to that month's journal.
std::unique_ptr<RunJournal> start_journal(const std::string& code, std::int64_t now);

// A record for the file, of the run's time and type, which the job fills as it handles the file;
// none when the batch has no journal.
JournalRecord* start_record(const Batch& batch, BatchFile& file, const char* type);

// Appends the records of the batch's files that the commit still has a step for, in one write,
// narrowing the journal's mode by what they quote. When the journal cannot be opened or written,
// those files fail with "Cannot write NAME: REASON" and wait. Returns whether any record was
// appended: make_records_durable must then follow before any of the files is renamed.
bool append_records(Batch& batch);
// Makes them durable: flushed says whether the batch's own flush, just made, covered the journal
// (one syncfs) and how it went; else the journal is fsynced. A failure fails the files that the
// commit still has a step for.
void make_records_durable(Batch& batch, const IoStatus* flushed);

}  // namespace vantora

#endif  // VANTORA_APP_JOURNAL_H
