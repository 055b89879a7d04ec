// The three jobs as the fault-injection and overlap tests run them: each a directory of files,
// the command line, and what a faulty run may and may not leave behind.
#ifndef VANTORA_TESTS_JOBS_H
#define VANTORA_TESTS_JOBS_H

#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "test_support.h"

namespace vantora::system_test {

using test_support::Outcome;
using test_support::Snapshot;
namespace fs = std::filesystem;

struct Job {
  std::string name;
  std::vector<std::string> args;
  Snapshot fixture;
  std::vector<std::string> observations;  // the waiting files the job handles
  std::string store;                      // the donor store file, "" when the job reads none
  bool captures = false;                  // the job writes the store
  std::string pending;                    // the pending file, "" when the fixture has none
  // The journal the directory holds before the run, "" for none: kept out of the fixture, as
  // snapshots leave journals out.
  std::string journal_name;
  std::string journal;
};

// Makes the job's directory: the fixture and the journal.
void populate_job(const fs::path& dir, const Job& job);

const std::vector<Job>& all_jobs();

// What a clean run of a job produces, and the outputs a run may leave for each observation.
class JobOracle {
 public:
  explicit JobOracle(const Job& job);

  const Job& job() const { return job_; }
  // The directory after a clean run, and that run's outcome.
  const Snapshot& clean() const { return clean_; }
  const Outcome& clean_outcome() const { return clean_outcome_; }

  // Problems with a directory left by a run that failed or was killed part-way: every
  // observation waiting with its bytes or handled with the bytes a clean run gives it, the store
  // old or complete, the pending line neither lost nor applied twice, nothing else touched; and,
  // unless allow_leftovers, no file that neither the fixture nor a clean run has.
  std::vector<std::string> problems(const Snapshot& after, bool allow_leftovers) const;
  // Problems with a directory that should hold the job done: problems() and every observation
  // handled, the pending line applied once.
  std::vector<std::string> incomplete(const Snapshot& after) const;

 private:
  // What the checks of problems() find, and what they tell each other.
  struct Found {
    std::vector<std::string> problems;
    std::set<std::string> job_names;  // the names the job handles
    std::set<std::string> handled;    // the observations handled
    int carriers = 0;                 // the outputs holding the pending line's values
  };
  // Each observation waiting with its bytes or handled with a clean run's bytes.
  void check_observations(const Snapshot& after, Found& found) const;
  // The store old, or complete for the handled observations; unchanged when only read.
  void check_store(const Snapshot& after, Found& found) const;
  // The pending line neither lost nor laid over two observations.
  void check_pending(const Snapshot& after, Found& found) const;
  // Every file the job does not handle as it was.
  void check_bystanders(const Snapshot& after, Found& found) const;
  // No file that neither the fixture nor a clean run has, but a claim (and, when allowed, a
  // hidden temporary).
  void check_leftovers(const Snapshot& after, bool allow_leftovers, Found& found) const;
  bool store_allowed(const std::string& content, const std::set<std::string>& handled) const;

  const Job& job_;
  Snapshot clean_;
  Outcome clean_outcome_;
  // For each observation, its handled bytes without and with the pending line laid over it.
  std::map<std::string, std::string> without_pending_;
  std::map<std::string, std::string> with_pending_;
};

// A journal's lines as the tests read them: each line (without its line feed), whether it ended
// in one and passes its check, and the text members the checks look at, decoded to bytes.
struct JournalLine {
  std::string text;
  bool sound = false;  // ends in a line feed and passes journal_line_sound
};
std::vector<JournalLine> journal_lines(const std::string& journal);
// The text member key of a journal line (the first at the top level, or the last for "line",
// which a pending object also names), decoded; nullopt when it has none or it is not text.
std::optional<std::string> journal_member(const std::string& line, const std::string& key);

// "X.tx" -> "X.txt".
inline std::string handled_name(const std::string& waiting) {
  return waiting + "t";
}

}  // namespace vantora::system_test

#endif  // VANTORA_TESTS_JOBS_H
