#include "run.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <memory>
#include <new>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "batch.h"
#include "capture.h"
#include "exit_status.h"
#include "failure.h"
#include "filesystem.h"
#include "journal.h"
#include "process.h"
#include "stop_signals.h"
#include "store.h"
#include "trace.h"

namespace vantora {

namespace {

// The job in hand, with the record the process job keeps for the run and the journal its
// batches append to.
struct JobInHand {
  Job job;
  const std::string& code;
  ProcessJob process;
  std::unique_ptr<RunJournal> journal;
};

// The steps of the job in hand, as its own file exports them (run.h).
Failure prepare(JobInHand& in_hand) {
  switch (in_hand.job) {
    case Job::kCapture:
      return READINI();
    case Job::kProcess:
    case Job::kInjectOnly:
      return prepare_process_job(in_hand.code, in_hand.process);
  }
  return {};
}

void add(JobInHand& in_hand, Batch& batch, const std::string& FILENAME, EntryKind kind) {
  switch (in_hand.job) {
    case Job::kCapture:
      capture_into_batch(batch, in_hand.code, FILENAME, kind);
      return;
    case Job::kProcess:
    case Job::kInjectOnly:
      process_into_batch(batch, in_hand.code, FILENAME, kind, in_hand.process);
      return;
  }
}

void commit(const JobInHand& in_hand, Batch& batch) {
  switch (in_hand.job) {
    case Job::kCapture:
      commit_capture_batch(batch, in_hand.code);
      return;
    case Job::kProcess:
    case Job::kInjectOnly:
      commit_process_batch(batch);
      return;
  }
}

void tell(const JobInHand& in_hand, int handled) {
  if (in_hand.job != Job::kCapture)
    tell_files_without_donor(in_hand.process, handled);
}

// Makes the batch durable (commit), then writes out its trace, and counts the files handled
// (those left waiting are counted in the run's tally as their failures are reported).
void finish_batch(Batch& batch, const JobInHand& job, int& handled) {
  if (batch.files.empty())
    return;
  try {
    commit(job, batch);
  } catch (const std::bad_alloc&) {
    // What the commit had not done yet waits for the next run.
    for (BatchFile& file : batch.files) {
      if (file.next != NextStep::kNone)
        Batch::fail(file, {Attempt::kHandle, file.FILENAME, std::strerror(ENOMEM)});
    }
  }
  handled += report_batch(batch);
  flush_trace();
}

// Hands every waiting observation file of code (of those named in only, when given) to the job,
// in listing order, a batch at a time, each batch made durable by its commit before its trace is
// written out; counts the files handled. A stop signal ends the run's files after the batch in
// hand; not_started counts the files it left waiting. Returns the failure when the directory
// cannot be listed; nothing has been touched then.
Failure for_each_waiting_file(const std::string& code, JobInHand& job, int& handled,
                              int& not_started, const std::set<std::string>* only = nullptr) {
  std::vector<std::string> names;
  std::vector<EntryKind> kinds;
  // The directory's path is looked up only for the message of a failure.
  if (const IoStatus listed = list_waiting_files(code, names, &kinds); !listed)
    return failure_of(Attempt::kRead, working_directory_name(), listed);
  if (names.empty() && only == nullptr)
    print_line("File not found.");
  flush_trace();
  hold_trace(true);
  Batch batch;
  batch.journal = job.journal.get();
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (only != nullptr && !only->contains(names[i]))
      continue;
    if (stop_asked()) {
      ++not_started;
      continue;
    }
    // A link may name what the files before it change (an observation handled, the store), so
    // it is handled alone, after them, as if each file were made durable before the next.
    const bool alone = kinds[i] == EntryKind::kUnexamined;
    if (alone)
      finish_batch(batch, job, handled);
    try {
      add(job, batch, names[i], kinds[i]);
    } catch (const std::bad_alloc&) {
      // One file's failure never stops the others.
      if (batch.files.empty() || batch.files.back().FILENAME != names[i])
        batch.begin_file(names[i], kinds[i]);
      batch.end_file();
      Batch::fail(batch.files.back(), {Attempt::kHandle, names[i], std::strerror(ENOMEM)});
    }
    if (alone || batch.full())
      finish_batch(batch, job, handled);
  }
  finish_batch(batch, job, handled);
  hold_trace(false);
  return {};
}

// Handles the waiting files of code as for_each_waiting_file does; then, once their quiet time is
// over (fs/reading.h, kRecentChangeSeconds), those it left because they were still being written,
// once more. A run that ended with them waiting would be started again at once by a path unit
// whose glob they match, again and again while they are written. A stop signal ends the wait.
Failure handle_waiting_files(const std::string& code, JobInHand& job, int& handled,
                             int& not_started) {
  hold_back_unfinished(true);
  Failure failure = for_each_waiting_file(code, job, handled, not_started);
  hold_back_unfinished(false);
  const std::vector<std::string> held_back = take_held_back();
  const std::set<std::string> unfinished(held_back.begin(), held_back.end());
  if (failure.failed() || unfinished.empty())
    return failure;
  double wait = 0;
  for (const std::string& name : unfinished)
    wait = std::max(wait, quiet_time_left(name));
  // A little past the quiet time, which ends in the same instant by the same clock.
  const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(wait + 0.01);
  while (!stop_asked() && std::chrono::steady_clock::now() < end)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  if (stop_asked()) {
    for (const std::string& name : held_back)
      report_left_waiting(problem_found(Problem::kStillBeingWritten, name));
    not_started += static_cast<int>(held_back.size());
    return {};
  }
  return for_each_waiting_file(code, job, handled, not_started, &unfinished);
}

// How many files of code wait, when a job stopped before it handled any.
int waiting_files(const std::string& code) {
  std::vector<std::string> names;
  return list_waiting_files(code, names) ? static_cast<int>(names.size()) : kEveryWaitingFile;
}

// Takes the run lock. A run kept waiting by another says so once on standard error, so that an
// operator watching a stuck schedule learns why; one that cannot lock goes on without the lock.
void lock_for_run() {
  const IoStatus locked =
      lock_working_directory(dry_run() ? LockFor::kReading : LockFor::kChanges, [] {
        print_error_line("waiting for another run in " + shown_name(working_directory_name()));
      });
  if (!locked)
    report(failure_of(Attempt::kLock, working_directory_name(), locked));
}

}  // namespace

int run_job(Job job_named, const std::string& code) {
  start_reports(code);
  lock_for_run();
  // Every record of the run names the time it started, and goes to that month's journal.
  JobInHand job{
      job_named, code, {}, start_journal(code, static_cast<std::int64_t>(std::time(nullptr)))};
  if (job_named != Job::kCapture)
    job.process = start_process_job(job_named == Job::kProcess);
  int handled = 0;
  int not_started = 0;
  if (Failure failure = prepare(job); failure.failed()) {
    report_left_waiting(failure, waiting_files(code));
  } else if (Failure failure = handle_waiting_files(code, job, handled, not_started);
             failure.failed()) {
    report_left_waiting(failure, kEveryWaitingFile);
  } else {
    tell(job, handled);
    if (stop_asked())
      report_stop(not_started);
  }
  job.journal.reset();
  take_noted_changes([](std::string_view change) { print_line(change); });
  return end_reports();
}

}  // namespace vantora
