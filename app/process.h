// The processing of one observation file of the source station, for the process job (with the
// instruction string) and the inject-only job (without it).
#ifndef VANTORA_APP_PROCESS_H
#define VANTORA_APP_PROCESS_H

#include <string>

#include "batch.h"
#include "failure.h"
#include "filesystem.h"
#include "instructions.h"
#include "journal_format.h"
#include "pending.h"
#include "record.h"

namespace vantora {

// Processes FILENAME of station LOCCODE, in these steps: read its observation and find the donor
// reading for its date and time; carry out the groups of INSTRSTR (only when INJECT is true and
// there is a donor reading); lay the pending manual readings over the result; write it durably as
// the file's handled name; then delete FILENAME and release the pending readings' claim (see
// pending.h). A failure at any step is reported and leaves what the next run needs: the file
// waiting, or its output written and its pending readings held for it. A malformed instruction
// string, an entry that is not a regular file and an I/O failure leave the file waiting; an empty
// file is renamed and leaves the pending readings for the next observation.
void PUTINFO(const std::string& LOCCODE, const std::string& FILENAME, bool INJECT);

// The process job's own record of a run: what it carries out for each file, the record each file
// is read into, and what it knows of the station's pending readings. The record of each file of
// the batch in hand is the file's entry (BatchFile).
struct ProcessJob {
  bool INJECT = false;               // the instruction string is carried out (-p, not -ps)
  ScannedInstructions instructions;  // INSTRSTR, scanned once for the run (with INJECT)
  std::string instruction_line;      // "Instruction String = " + INSTRSTR, opening each file
  // The observation of the file in hand; its fields' storage serves the next file's. A dated
  // line sets every field, so nothing of the file before stays.
  RREC OBS;
  PendingState pending;
};

// The record of a process run of INSTRSTR (INJECT) or of the pending readings alone.
ProcessJob start_process_job(bool INJECT);

// The job's preparation: with INJECT, the donor store of DONORLOCCODE loaded (READINI); then the
// pending claims of LOCCODE settled. A failure stops the job before any file is touched.
Failure prepare_process_job(const std::string& LOCCODE, ProcessJob& job);

// The same steps for a run's files, a batch at a time: process_into_batch reads, computes and
// traces FILENAME (of kind as the listing tells) and writes its output to a temporary;
// commit_process_batch then makes every output of the batch durable with one flush, renames the
// outputs into place, makes that durable, deletes the inputs, makes that durable, and releases the
// pending readings' claim. A failure at any step leaves the files it concerns waiting, or is
// reported about the files it handled.
void process_into_batch(Batch& batch, const std::string& LOCCODE, const std::string& FILENAME,
                        EntryKind kind, ProcessJob& job);
void commit_process_batch(Batch& batch);
// The outputs' part of that commit, which a replay of the journal makes alone: the outputs
// durable with the batch's journal records, then in place, then their names durable. An output
// that fails leaves its file failed.
void commit_outputs(Batch& batch);

// The steps of the processing that replaying a journalled observation takes too, each noting in
// record (when given) what it did: the record's members of the job (its donor, instruction string
// and preference); the donor reading found, its line and dates; the groups of the instruction
// string (with INJECT) carried out over OBS with the donor reading DONOR, which returns false for
// a malformed string, whose message the scanner has printed; and the pending manual readings of
// line, from the claim so named, laid over OBS.
void start_process_record(const ProcessJob& job, JournalRecord& record);
void note_donor_reading(JournalRecord& record, const std::string& donor_line,
                        const std::string& donor_date, const std::string& observation_date);
bool carry_out_instructions(const ProcessJob& job, RREC& OBS, const RREC& DONOR,
                            JournalRecord* record);
void lay_pending_readings(RREC& OBS, const std::string& line, const std::string& claim,
                          JournalRecord* record);

// Once the run's files are handled: a donor code mistyped finds no store, and the files are then
// handled without substitution, which no later capture can mend, so the operator is told on
// standard error how many (a first run before any capture is one too).
void tell_files_without_donor(const ProcessJob& job, int handled);

}  // namespace vantora

#endif  // VANTORA_APP_PROCESS_H
