// The run driver: one job over the waiting files of a station, under the run lock.
#ifndef VANTORA_APP_RUN_H
#define VANTORA_APP_RUN_H

#include <functional>
#include <string>

#include "batch.h"
#include "failure.h"
#include "filesystem.h"

namespace vantora {

// What a job does, step by step, as the run driver calls it.
struct JobSteps {
  // Its preparation (loading the store, settling pending claims); a failure stops the job before
  // any file is touched.
  std::function<Failure()> prepare;
  // Handles one waiting file into the batch, as far as its commit.
  std::function<void(Batch& batch, const std::string& FILENAME, EntryKind kind)> add;
  // Makes the batch's files durable, in the order that keeps the job's guarantees.
  std::function<void(Batch& batch)> commit;
  // What the job tells of the files it handled, once they are all handled; may be empty.
  std::function<void(int handled)> told;
};

// Runs a job over the waiting files of code under the run lock: its preparation, then each
// waiting file in listing order, a batch at a time, each batch made durable before its trace is
// written out, then what the job tells. A stop signal ends the run's files after the batch in
// hand. A dry run's changes follow the trace. Returns the run's exit status, from the run's one
// tally; a run that leaves files waiting says how many on standard error.
int run_job(const std::string& code, const JobSteps& job);

}  // namespace vantora

#endif  // VANTORA_APP_RUN_H
