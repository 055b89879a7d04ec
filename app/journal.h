// The run's journal: the records of each batch's files, appended in one write once the batch's
// outputs are staged, and durable before any of its files is renamed or deleted.
#ifndef VANTORA_APP_JOURNAL_H
#define VANTORA_APP_JOURNAL_H

#include <cstdint>
#include <string>

#include "batch.h"
#include "journal_format.h"

namespace vantora {

// Starts the journal of code for a run that started at now (seconds since 1970): its records
// name that time, and go to that month's journal, opened at the run's first append. Until a run
// starts it (a file handled alone, by the tests' one-file routines), nothing is journalled.
void start_journal(const std::string& code, std::int64_t now);
// Ends it: the journal is closed, and nothing more is journalled.
void end_journal();
bool journalling();

// A record for the file, of the run's time and type, which the job fills as it handles the file;
// none while nothing is journalled.
JournalRecord* start_record(BatchFile& file, const char* type);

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
