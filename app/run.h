// The run driver: one job over the waiting files of a station, under the run lock.
#ifndef VANTORA_APP_RUN_H
#define VANTORA_APP_RUN_H

#include <string>

namespace vantora {

// The jobs of a run. The driver calls each job's steps, which its file exports: its preparation
// (a failure stops the job before any file is touched), the handling of one waiting file into the
// batch as far as its commit, the commit that makes the batch's files durable in the order that
// keeps the job's guarantees, and what it tells once the files are handled.
enum class Job {
  kCapture,     // -g: capture.h, the donor code
  kProcess,     // -p: process.h, the source code, with INSTRSTR
  kInjectOnly,  // -ps: process.h, the source code, the pending readings alone
};

// Runs a job over the waiting files of code under the run lock: its preparation, then each
// waiting file in listing order, a batch at a time, each batch made durable before its trace is
// written out, then what the job tells. A stop signal ends the run's files after the batch in
// hand. A dry run's changes follow the trace. Returns the run's exit status, from the run's one
// tally; a run that leaves files waiting says how many on standard error.
int run_job(Job job, const std::string& code);

}  // namespace vantora

#endif  // VANTORA_APP_RUN_H
