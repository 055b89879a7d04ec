#include "capture.h"

#include <algorithm>
#include <string>
#include <utility>

#include "file_names.h"
#include "filesystem.h"
#include "journal.h"
#include "observation.h"
#include "record.h"
#include "store.h"
#include "trace.h"

namespace vantora {

namespace {

// The capture of one file into the table: its first line merged; "Source file empty" when it has
// none, and "Source File not found" when it has gone since the listing. The first failure ends
// it. What the batch's commit then does for the file.
Failure capture(Batch& batch, BatchFile& file, const std::string& LOCCODE) {
  JournalRecord* record = start_record(batch, file, "capture");
  WaitingObservation observation = look_at_observation(file.FILENAME, file.kind, record != nullptr);
  if (observation.failure.failed())
    return std::move(observation.failure);
  if (observation.gone()) {
    print_line("Source File not found");
    file.next = NextStep::kBatchOnly;
    file.record.reset();  // nothing was read: there is nothing to journal
    return {};
  }
  file.next = NextStep::kRename;
  file.quoted[0] = observation.mode;
  if (record != nullptr) {
    record->raw = std::move(observation.raw);
    batch.journal_bytes += record->raw.head.size();
    record->output = handled_name(file.FILENAME);
    record->store = store_file_name(LOCCODE);
    record->outcome = observation.has_line ? "captured" : "empty";
    // A reading it replaces or pushes out is quoted from the store.
    file.quoted[1] = store_mode();
  }
  if (!observation.has_line) {
    print_line("Source file empty");
    return {};
  }
  RREC reading;
  INITRREC(reading);
  PARSEINTORREC(reading, std::move(observation.line), true);
  if (record != nullptr)
    record->line = PARSEFROMRREC(reading);
  INSERTINFOORDERED(std::move(reading), record != nullptr ? &record->store_change : nullptr);
  return {};
}

// The captures whose records could not be made durable are taken back out of the table, the
// last first, so that no later store written this run holds them, nor lacks a reading they
// replaced or pushed out: the files wait, and the next run captures them again.
void take_back_unjournalled_captures(Batch& batch) {
  for (auto file = batch.files.rbegin(); file != batch.files.rend(); ++file) {
    if (file->not_handled && file->record != nullptr && !file->record->store_change.action.empty())
      undo_merge(file->record->store_change);
  }
}

bool needs_store(const BatchFile& file) {
  return file.next == NextStep::kBatchOnly || file.next == NextStep::kRename;
}

}  // namespace

void capture_into_batch(Batch& batch, const std::string& LOCCODE, const std::string& FILENAME,
                        EntryKind kind) {
  BatchFile& file = batch.begin_file(FILENAME, kind);
  print_line({"FileName = ", shown_name(FILENAME)});
  if (Failure failure = capture(batch, file, LOCCODE); failure.failed())
    Batch::fail(file, std::move(failure));
  batch.end_file();
}

void commit_capture_batch(Batch& batch, const std::string& LOCCODE) {
  // The journal's records are durable before the store changes, so that a reading the store
  // replaces or pushes out is never lost, and before any file is marked as captured.
  if (append_records(batch))
    make_records_durable(batch, nullptr);
  take_back_unjournalled_captures(batch);
  // The store, written once with every reading of the batch, is durable before any file is
  // marked as captured: a crash in between leaves the files waiting, and capturing them again
  // replaces their readings in place.
  if (std::any_of(batch.files.begin(), batch.files.end(), needs_store)) {
    if (Failure failure = write_store(LOCCODE); failure.failed()) {
      for (BatchFile& file : batch.files) {
        if (needs_store(file))
          Batch::fail(file, failure);
      }
    }
  }
  bool renamed = false;
  for (BatchFile& file : batch.files) {
    if (file.next != NextStep::kRename)
      continue;
    if (Failure failure = failure_of(Attempt::kRename, file.FILENAME,
                                     rename_entry(file.FILENAME, handled_name(file.FILENAME)));
        failure.failed())
      Batch::fail(file, std::move(failure));
    else
      renamed = true;
  }
  if (!renamed)
    return;
  // The files renamed are captured: a crash that undid a rename leaves a file that the next run
  // captures again, which replaces its reading in place.
  if (const IoStatus synced = sync_directory(); !synced)
    batch.problems.push_back(
        failure_of(Attempt::kMakeRenamesDurable, working_directory_name(), synced));
  for (BatchFile& file : batch.files)
    file.next = NextStep::kNone;
}

void GETINFO(const std::string& LOCCODE, const std::string& FILENAME) {
  Batch batch;
  capture_into_batch(batch, LOCCODE, FILENAME, EntryKind::kUnexamined);
  commit_capture_batch(batch, LOCCODE);
  report_batch(batch);
}

}  // namespace vantora
