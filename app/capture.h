// The capture job: the first line of each waiting observation file of the donor merged into its
// store, which is written once per batch, before the files are renamed to their handled names.
#ifndef VANTORA_APP_CAPTURE_H
#define VANTORA_APP_CAPTURE_H

#include <string>

#include "batch.h"
#include "filesystem.h"

namespace vantora {

// Captures one observation file of the donor LOCCODE into the table and the store file. The store
// is written before the file is renamed to its handled name; a failure is reported and leaves the
// file waiting.
void GETINFO(const std::string& LOCCODE, const std::string& FILENAME);

// The same for a run's files, a batch at a time: capture_into_batch merges the first line of
// FILENAME (of kind as the listing tells) into the table and traces it; commit_capture_batch then
// makes the batch's journal records durable, writes the store once, durably, renames every captured
// file to its handled name and makes that durable. A failure leaves the files it concerns waiting.
void capture_into_batch(Batch& batch, const std::string& LOCCODE, const std::string& FILENAME,
                        EntryKind kind);
void commit_capture_batch(Batch& batch, const std::string& LOCCODE);

}  // namespace vantora

#endif  // VANTORA_APP_CAPTURE_H
