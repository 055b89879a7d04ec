// The processing of one observation file of the source station, for the process job (with the
// instruction string) and the inject-only job (without it).
#ifndef VANTORA_APP_PROCESS_H
#define VANTORA_APP_PROCESS_H

#include <memory>
#include <string>
#include <vector>

#include "batch.h"
#include "filesystem.h"
#include "pending.h"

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

// The process job's own record of a run, beside the batch's: what it knows of the station's
// pending readings, and for each file of the batch in hand, in the batch's order, its output and
// the claim of the pending readings laid over it.
struct ProcessJob {
  struct File {
    std::unique_ptr<StagedFile> output;  // once written (NextStep::kReplace)
    PendingClaim claim;
  };
  PendingState pending;
  std::vector<File> files;
};

// The same steps for a run's files, a batch at a time: process_into_batch reads, computes and
// traces FILENAME (of kind as the listing tells) and writes its output to a temporary;
// commit_process_batch then makes every output of the batch durable with one flush, renames the
// outputs into place, makes that durable, deletes the inputs, makes that durable, and releases the
// pending readings' claim, and forgets the batch's files. A failure at any step leaves the files
// it concerns waiting, or is reported about the files it handled.
void process_into_batch(Batch& batch, const std::string& LOCCODE, const std::string& FILENAME,
                        EntryKind kind, bool INJECT, ProcessJob& job);
void commit_process_batch(Batch& batch, ProcessJob& job);

}  // namespace vantora

#endif  // VANTORA_APP_PROCESS_H
