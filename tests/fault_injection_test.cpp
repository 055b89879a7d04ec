// Every file-system call a job makes is made to fail in turn, and the job is killed at each of
// them in turn (strace's syscall tampering). The calls are counted first in a clean traced run;
// calls made before the program's first call on the working directory belong to the loader and
// the runtime, and are left alone.
//
// After a failure the run either absorbs it (status 0, exactly the clean run's files) or reports
// it (status 1, a "Cannot ..." line, nothing lost, nothing left behind), and a second run
// completes the job. After a kill nothing is lost, and a second run leaves exactly the clean
// run's files.
//
// Each job runs in a directory on the disk, on the memory file system /dev/shm, and on the disk
// taken for a file system the program does not know (its fstatfs answered with a blank record,
// as no known file system gives): a batch of a few files is flushed by an fsync of each file
// kept open to the flush on the first, by one syncfs on the second, and by an fsync of each file
// as it is closed on the third (as on FUSE, NFS or overlayfs), so every way is covered; the
// BatchFlush tests cover the large batches on the disk.
#include <gtest/gtest.h>
#include <sys/statfs.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <iostream>
#include <regex>
#include <set>
#include <sstream>
#include <tuple>

#include "jobs.h"
#include "journal_format.h"
#include "test_support.h"

namespace vantora::system_test {

using namespace test_support;

namespace {

// The calls that are made to fail, with the error each gets.
const std::map<std::string, std::string>& failing_calls() {
  // clang-format off
  static const std::map<std::string, std::string> calls{
      {"open", "EIO"},
      {"openat", "EIO"},
      {"creat", "EIO"},
      {"read", "EIO"},
      {"pread64", "EIO"},
      {"write", "ENOSPC"},
      {"pwrite64", "ENOSPC"},
      {"writev", "ENOSPC"},
      {"fsync", "EIO"},
      {"fdatasync", "EIO"},
      {"syncfs", "EIO"},
      {"sync_file_range", "EIO"},
      {"fstatfs", "EIO"},
      {"statfs", "EIO"},
      {"rename", "EIO"},
      {"renameat", "EIO"},
      {"renameat2", "EIO"},
      {"unlink", "EIO"},
      {"unlinkat", "EIO"},
      {"getdents64", "EIO"},
      {"newfstatat", "EIO"},
      {"statx", "EIO"},
      {"stat", "EIO"},
      {"lstat", "EIO"},
      {"fstat", "EIO"},
      {"ftruncate", "ENOSPC"},
      {"link", "EIO"},
      {"linkat", "EIO"},
      {"flock", "ENOLCK"},
  };
  // clang-format on
  return calls;
}

// Kills also land on close, so that every moment between two calls is covered.
std::string traced_calls() {
  std::string list = "close";
  for (const auto& [call, error] : failing_calls())
    list += "," + call;
  return list;
}

struct Call {
  std::string name;
  int occurrence = 0;  // 1 for the first call of that name in the run
  std::string text;    // the traced line
  bool on_standard_stream = false;
};

// Where the job's directories are made, and what the program is told of their file system.
enum class Place { kDisk, kMemory, kUnknownFileSystem };

void PrintTo(Place place, std::ostream* os) {
  *os << (place == Place::kDisk     ? "on disk"
          : place == Place::kMemory ? "in memory"
                                    : "on a file system it does not know");
}

// The strace options that trace the calls of the list trace in a run at place: where the program
// is to take its directory's file system for one it does not know, its fstatfs is not made and
// returns a record of zeros (no file system has type 0). strace tampers only with calls it
// traces, and a tampering of fstatfs given after these takes their place.
std::vector<std::string> traced_at(Place place, const std::string& trace) {
  if (place != Place::kUnknownFileSystem)
    return {"-e", "trace=" + trace};
  return {"-e", "trace=" + trace + ",fstatfs", "-e", "inject=fstatfs:retval=0"};
}

std::vector<std::string> strace_command(const std::string& log, const std::string& trace,
                                        const std::string& inject, const Job& job,
                                        Place place = Place::kDisk, bool with_paths = false) {
  std::vector<std::string> argv{"strace", "-qq", "-o", log};
  if (with_paths)
    argv.push_back("-y");  // each descriptor with the path it stands for
  for (const std::string& option : traced_at(place, trace))
    argv.push_back(option);
  if (!inject.empty()) {
    argv.push_back("-e");
    argv.push_back("inject=" + inject);
  }
  argv.push_back("--");
  argv.push_back(vantora_binary());
  argv.insert(argv.end(), job.args.begin(), job.args.end());
  return argv;
}

std::string read_text(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// Whether the traced run's log shows a tampered call of name.
bool injected_into(const std::string& log, const std::string& name) {
  for (const std::string& line : lines_of(read_text(log))) {
    if (line.starts_with(name + "(") && line.find("(INJECTED)") != std::string::npos)
      return true;
  }
  return false;
}

// The program's own calls in a clean traced run of the job, in order, their descriptors shown
// with their paths.
std::vector<Call> program_calls(const Job& job, Place place) {
  ScratchDir dir, logs;
  populate_job(dir.path(), job);
  const std::string log = (logs.path() / "trace").string();
  const Outcome outcome =
      run_in(dir.path(), strace_command(log, traced_calls(), "", job, place, true), 60);
  EXPECT_EQ(outcome.status, 0) << outcome.err;
  const std::regex line_form(R"(^([a-z0-9_]+)\((.*))");
  const std::regex relative_path(R"(^(AT_FDCWD(<[^>]*>)?, )?"[^/])");
  const std::regex standard_stream(R"(^[012](<[^>]*>)?,)");
  std::map<std::string, int> seen;
  std::vector<Call> calls;
  bool started = false;
  for (const std::string& line : lines_of(read_text(log))) {
    std::smatch m;
    if (!std::regex_search(line, m, line_form))
      continue;
    const std::string name = m[1];
    const std::string args = m[2];
    const int occurrence = ++seen[name];
    started = started || std::regex_search(args, relative_path);
    if (started)
      calls.push_back({name, occurrence, line, std::regex_search(args, standard_stream)});
  }
  return calls;
}

std::string summary(const std::vector<Call>& calls) {
  std::map<std::string, int> count;
  for (const Call& c : calls)
    ++count[c.name];
  std::string text;
  for (const auto& [name, n] : count)
    text += " " + name + " x" + std::to_string(n);
  return text;
}

// Whether the calls, as program_calls shows them, open, write and fsync the journal: the calls a
// run makes on it are failed and killed in turn with the others.
void expect_journal_calls_among(const std::vector<Call>& calls) {
  std::set<std::string> on_journal;
  for (const Call& call : calls) {
    if (call.text.find(".journal\"") != std::string::npos ||
        call.text.find(".journal>") != std::string::npos)
      on_journal.insert(call.name);
  }
  for (const char* name : {"openat", "write", "fsync"})
    EXPECT_TRUE(on_journal.count(name)) << "no " << name << " of the journal among the calls";
}

// Problems with the journal a run of job left beside the files after: every line sound, the
// first the job's header, but for a last line cut short while the job is not finished; each
// observation gone from its waiting name (deleted, or renamed as handled) has a sound record,
// and its latest says what its handled file holds; no record of a file the job does not handle.
std::vector<std::string> journal_problems(const Job& job, const Snapshot& after,
                                          const std::string& journal, bool finished) {
  std::vector<std::string> problems;
  const std::string& code = job.args[1];
  const std::vector<JournalLine> lines = journal_lines(journal);
  std::map<std::string, std::string> latest;  // the latest sound record of each file
  std::set<std::string> before;               // the sound records the journal held before
  for (const JournalLine& line : journal_lines(job.journal)) {
    if (line.sound)
      before.insert(line.text);
  }
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const JournalLine& line = lines[i];
    const bool last = i + 1 == lines.size();
    if (!line.sound) {
      if (finished || !last)
        problems.push_back("journal line " + std::to_string(i + 1) + " damaged: " + line.text);
      continue;
    }
    if (i > 0 && before.count(line.text))
      continue;
    if (i == 0) {
      const std::string header = journal_header_line(code, this_month());
      if (line.text + "\n" != header)
        problems.push_back("journal starts with " + line.text);
      continue;
    }
    const std::optional<std::string> file = journal_member(line.text, "file");
    if (!file || std::find(job.observations.begin(), job.observations.end(), *file) ==
                     job.observations.end())
      problems.push_back("a record of a file the job does not handle: " + line.text);
    else
      latest[*file] = line.text;
  }
  for (const std::string& x : job.observations) {
    if (after.count(x))
      continue;
    const auto record = latest.find(x);
    if (record == latest.end()) {
      problems.push_back(x + " has gone without a record in the journal");
      continue;
    }
    const auto handled = after.find(handled_name(x));
    if (handled == after.end())
      continue;  // lost, which the oracle tells
    const std::string& bytes = job.fixture.at(x);
    const std::string& line = record->second;
    const std::string outcome = journal_member(line, "outcome").value_or("<none>");
    const std::string written = journal_member(line, "line").value_or("<none>");
    const std::string want_outcome = bytes.empty()  ? "empty"
                                     : job.captures ? "captured"
                                                    : "written";
    // A capture's line is the first it read; a process's the one its output holds.
    const std::string want_line = job.captures ? bytes.substr(0, bytes.find_first_of("\r\n"))
                                  : handled->second.empty()
                                      ? ""
                                      : handled->second.substr(0, handled->second.size() - 1);
    if (journal_member(line, "output") != handled_name(x) || journal_member(line, "raw") != bytes ||
        outcome != want_outcome || written != want_line)
      problems.push_back("the latest record of " + x + " is not what " + handled_name(x) +
                         " holds: " + line);
  }
  return problems;
}

std::string listed(const std::vector<std::string>& problems) {
  std::string text;
  for (const std::string& p : problems)
    text += "  " + p + "\n";
  return text;
}

bool has_line_starting(const std::string& out, const std::string& prefix) {
  for (const std::string& line : lines_of(out)) {
    if (line.compare(0, prefix.size(), prefix) == 0)
      return true;
  }
  return false;
}

// The order of the durable calls in a traced run, checked by what each step depends on rather
// than by the exact sequence, so that it holds however the writes are grouped:
//   - every temporary is flushed (fsync or fdatasync of it, or a syncfs) after its last write and
//     before it is renamed over its target;
//   - a rename or deletion that a later step depends on is flushed to the directory (an fsync of
//     the directory, or a syncfs) before that step: the pending file's claim before the output is
//     renamed into place, the output's rename before the input is deleted, the input's deletion
//     before the claim is removed, the store's rename before a captured file is renamed;
//   - the journal's record of a file is durable (an fsync of the journal, or a syncfs, after the
//     write that holds it) before the file is deleted or renamed as handled, and every record
//     written is durable before the store is replaced. The trace shows each journal write whole
//     (strace -s kWholeWrites).
struct DurabilityCheck {
  std::vector<std::string> problems;
  int temporaries_renamed = 0;
  int dependencies_met = 0;
  int inputs_recorded = 0;  // inputs gone after their records were durable
};

// Long enough for strace to show a batch's journal records whole.
constexpr const char* kWholeWrites = "4194304";

bool is_temporary(const std::string& name) {
  return name.starts_with(".vantora-") && name.ends_with(".tmp");
}

bool ends_with(const std::string& name, const std::string& suffix) {
  return name.size() >= suffix.size() && name.ends_with(suffix);
}

DurabilityCheck check_durability_order(const std::string& log, const fs::path& dir) {
  const std::string directory = fs::canonical(dir).string();
  const std::regex call_name(R"(^[a-z0-9_]+$)");
  const std::regex fd_path(R"(^\d+<([^>]*)>)");
  const std::regex quoted(R"re("((?:[^"\\]|\\.)*)")re");
  DurabilityCheck check;
  std::set<std::string> unflushed_files;  // temporaries written since their last flush
  // Renames and deletions since the directory was last flushed, as "rename:TARGET" and
  // "unlink:NAME"; and those that happened at all, for the steps that depend on them.
  std::set<std::string> unflushed_entries;
  std::set<std::string> happened;
  // The files whose records the journal was given, since its last flush and before it.
  std::set<std::string> unflushed_records;
  std::set<std::string> durable_records;
  // The name of each record in a journal write as strace shows it: \"file\":\"NAME\".
  const auto records_in = [](const std::string& args) {
    const std::string start = R"(\"file\":\")";
    std::vector<std::string> files;
    for (std::size_t at = args.find(start); at != std::string::npos;
         at = args.find(start, at + 1)) {
      const std::size_t from = at + start.size();
      const std::size_t end = args.find(R"(\")", from);
      if (end != std::string::npos)
        files.push_back(args.substr(from, end - from));
    }
    return files;
  };
  const auto flush_records = [&] {
    durable_records.insert(unflushed_records.begin(), unflushed_records.end());
    unflushed_records.clear();
  };
  const auto recorded = [&](const std::string& step, const std::string& input) {
    if (durable_records.count(input))
      ++check.inputs_recorded;
    else
      check.problems.push_back(step + (unflushed_records.count(input)
                                           ? " before its journal record was flushed"
                                           : " without a journal record"));
  };
  const auto depend = [&](const std::string& step, const std::string& on) {
    if (!happened.count(on))
      return;
    if (unflushed_entries.count(on))
      check.problems.push_back(step + " before " + on + " was flushed to the directory");
    else
      ++check.dependencies_met;
  };
  for (const std::string& line : lines_of(log)) {
    // CALL(ARGS) = RESULT, read without a regular expression over the whole line: a write shown
    // whole is too long for one.
    const std::size_t open = line.find('(');
    const std::size_t result = line.rfind(" = ");
    if (open == std::string::npos || result == std::string::npos || result < open)
      continue;
    const std::size_t close = line.find_last_not_of(' ', result);
    const std::string call = line.substr(0, open);
    if (line[close] != ')' || close <= open || !std::regex_match(call, call_name) ||
        line.compare(result + 3, 1, "-") == 0)
      continue;
    const std::string args = line.substr(open + 1, close - open - 1);
    const bool writes = call == "write" || call == "pwrite64" || call == "writev";
    std::smatch fd;
    const std::string head = args.substr(0, 4096);
    const std::string fd_target = std::regex_search(head, fd, fd_path) ? fd[1].str() : "";
    std::vector<std::string> names;
    for (auto it = std::sregex_iterator(head.begin(), head.end(), quoted);
         !writes && it != std::sregex_iterator(); ++it)
      names.push_back((*it)[1]);
    const std::string file = fs::path(fd_target).filename().string();
    const bool on_journal = is_journal_file_name(file);
    const bool flushed_all = call == "syncfs";
    if (writes && is_temporary(file)) {
      unflushed_files.insert(file);
    } else if (writes && on_journal) {
      for (const std::string& recorded_file : records_in(args))
        unflushed_records.insert(recorded_file);
    } else if (call == "fsync" || call == "fdatasync") {
      if (fd_target == directory)
        unflushed_entries.clear();
      else
        unflushed_files.erase(file);
      if (on_journal)
        flush_records();
    } else if (flushed_all) {
      unflushed_files.clear();
      unflushed_entries.clear();
      flush_records();
    } else if (call.starts_with("rename") && names.size() >= 2) {
      const std::string& from = names[0];
      const std::string& to = names[1];
      if (is_temporary(from)) {
        ++check.temporaries_renamed;
        if (unflushed_files.count(from))
          check.problems.push_back("temporary " + from + " renamed to " + to + " unflushed");
        if (ends_with(to, ".txt"))
          depend("output " + to + " renamed into place",
                 "rename:." + to.substr(0, to.size() - 1) + ".kelpending");
        if (to.starts_with("Vantora-") && ends_with(to, ".ini") && !unflushed_records.empty())
          check.problems.push_back("store " + to + " replaced before the journal was flushed");
      } else if (ends_with(from, ".tx") && to == from + "t") {
        recorded(from + " renamed as handled", from);
        for (const std::string& entry : happened) {
          if (entry.starts_with("rename:Vantora-") && ends_with(entry, ".ini"))
            depend(from + " renamed as captured", entry);
        }
      }
      unflushed_entries.insert("rename:" + to);
      happened.insert("rename:" + to);
    } else if (call.starts_with("unlink") && !names.empty()) {
      const std::string& name = names[0];
      if (ends_with(name, ".tx")) {
        depend("input " + name + " deleted", "rename:" + name + "t");
        recorded("input " + name + " deleted", name);
      }
      if (name.starts_with(".") && ends_with(name, ".tx.kelpending"))
        depend("claim " + name + " removed",
               "unlink:" + name.substr(1, name.size() - 1 - std::string(".kelpending").size()));
      unflushed_entries.insert("unlink:" + name);
      happened.insert("unlink:" + name);
    }
  }
  return check;
}

// The jobs, and the inject-only job once more in a directory whose journal a killed run left with
// its last line cut short: the run reads the journal's end, cuts that line off and makes the cut
// durable before it appends, and those calls are failed and killed too.
const std::vector<Job>& fault_jobs() {
  static const std::vector<Job> jobs = [] {
    std::vector<Job> all = all_jobs();
    Job torn = all[2];
    torn.name = "InjectOnlyAfterATornJournal";
    const std::string month = this_month();
    torn.journal_name = journal_file_name("CTO", month);
    JournalRecord earlier;
    earlier.type = "inject-only";
    earlier.time = "2027-01-01T00:00:00Z";
    earlier.file = "CTO-Observations201901120000.tx";
    earlier.output = "CTO-Observations201901120000.txt";
    earlier.outcome = "empty";
    earlier.preference = "O";
    std::string record;
    append_journal_line(record, earlier);
    torn.journal = journal_header_line("CTO", month) + record + record.substr(0, 40);
    all.push_back(torn);
    return all;
  }();
  return jobs;
}

class FaultInjection : public ::testing::TestWithParam<std::tuple<std::size_t, Place>> {
 protected:
  void SetUp() override {
    if (std::system("strace -V >/dev/null 2>&1") != 0)
      GTEST_SKIP() << "strace is not installed";
    // The leak checker stops the world through ptrace, which a traced process cannot do.
    if (vantora_sanitized())
      setenv("ASAN_OPTIONS", "detect_leaks=0", 1);
    if (std::get<1>(GetParam()) == Place::kMemory) {
      if (!fs::is_directory("/dev/shm"))
        GTEST_SKIP() << "no memory file system at /dev/shm";
      const char* tmpdir = std::getenv("TMPDIR");
      saved_tmpdir_ = tmpdir == nullptr ? "" : tmpdir;
      had_tmpdir_ = tmpdir != nullptr;
      // The scratch directories are made under TMPDIR.
      setenv("TMPDIR", "/dev/shm", 1);
      moved_ = true;
    }
  }
  void TearDown() override {
    if (!moved_)
      return;
    if (had_tmpdir_)
      setenv("TMPDIR", saved_tmpdir_.c_str(), 1);
    else
      unsetenv("TMPDIR");
  }
  const Job& job() const { return fault_jobs()[std::get<0>(GetParam())]; }
  Place place() const { return std::get<1>(GetParam()); }

 private:
  bool moved_ = false;
  bool had_tmpdir_ = false;
  std::string saved_tmpdir_;
};

TEST_P(FaultInjection, EveryFailedCallIsAbsorbedOrReportedAndLosesNothing) {
  const JobOracle oracle(job());
  ASSERT_EQ(oracle.clean_outcome().status, 0) << oracle.clean_outcome().out;
  const std::vector<Call> calls = program_calls(job(), place());
  ASSERT_FALSE(calls.empty());
  std::cout << "[ calls    ] " << job().name << ":" << summary(calls) << "\n";
  expect_journal_calls_among(calls);
  int injected = 0;
  for (const Call& call : calls) {
    if (!failing_calls().count(call.name) || call.on_standard_stream)
      continue;
    const std::string what =
        call.name + " #" + std::to_string(call.occurrence) + " (" + call.text.substr(0, 120) + ")";
    SCOPED_TRACE(what);
    ScratchDir dir, logs;
    populate_job(dir.path(), job());
    const std::string log = (logs.path() / "trace").string();
    const std::string inject = call.name + ":error=" + failing_calls().at(call.name) +
                               ":when=" + std::to_string(call.occurrence);
    const Outcome outcome = run_in(
        dir.path(), strace_command(log, call.name, inject, job(), place()), run_time_limit());
    ASSERT_FALSE(outcome.timed_out);
    ASSERT_TRUE(injected_into(log, call.name)) << "nothing was injected";
    ++injected;
    const Snapshot after = snapshot(dir.path());
    const std::string journal = journals_of(dir.path());
    // A failed flush may have lost data already written: it is never taken for success.
    if (call.name == "fsync" || call.name == "fdatasync" || call.name == "syncfs") {
      EXPECT_EQ(outcome.status, 1) << "a failed flush went unreported\n" << outcome.out;
    }
    if (outcome.status == 0) {
      EXPECT_TRUE(after == oracle.clean())
          << "a failure reported as success must change nothing:\n"
          << describe_difference(oracle.clean(), after) << outcome.out;
      const std::vector<std::string> journalled = journal_problems(job(), after, journal, true);
      EXPECT_TRUE(journalled.empty()) << listed(journalled) << journal;
      continue;
    }
    EXPECT_EQ(outcome.status, 1) << outcome.out << outcome.err;
    EXPECT_TRUE(has_line_starting(outcome.out, "Cannot ")) << outcome.out;
    // The summary counts exactly the files the directory shows waiting.
    if (const int told = waiting_in_summary(outcome.err); told >= 0) {
      EXPECT_EQ(told, waiting_in(after, job().args[1])) << outcome.err;
    }
    const std::vector<std::string> problems = oracle.problems(after, false);
    EXPECT_TRUE(problems.empty()) << listed(problems) << describe_difference(oracle.clean(), after)
                                  << outcome.out;
    const std::vector<std::string> journalled = journal_problems(job(), after, journal, false);
    EXPECT_TRUE(journalled.empty()) << listed(journalled) << journal;
    const Outcome again = run_vantora(dir.path(), job().args);
    EXPECT_EQ(again.status, 0) << again.out;
    const Snapshot finished = snapshot(dir.path());
    const std::vector<std::string> left = oracle.incomplete(finished);
    EXPECT_TRUE(left.empty()) << "after a second run:\n"
                              << listed(left) << describe_difference(oracle.clean(), finished)
                              << again.out;
    const std::string journal_after = journals_of(dir.path());
    const std::vector<std::string> unjournalled =
        journal_problems(job(), finished, journal_after, true);
    EXPECT_TRUE(unjournalled.empty()) << "after a second run:\n"
                                      << listed(unjournalled) << journal_after;
  }
  std::cout << "[ injected ] " << job().name << ": " << injected << " failed calls\n";
}

TEST_P(FaultInjection, AKillAtAnyCallLosesNothingAndARerunFinishesTheJob) {
  const JobOracle oracle(job());
  ASSERT_EQ(oracle.clean_outcome().status, 0) << oracle.clean_outcome().out;
  const std::vector<Call> calls = program_calls(job(), place());
  ASSERT_FALSE(calls.empty());
  expect_journal_calls_among(calls);
  int killed = 0;
  for (const Call& call : calls) {
    const std::string what =
        call.name + " #" + std::to_string(call.occurrence) + " (" + call.text.substr(0, 120) + ")";
    SCOPED_TRACE(what);
    ScratchDir dir, logs;
    populate_job(dir.path(), job());
    const std::string log = (logs.path() / "trace").string();
    const std::string inject =
        call.name + ":signal=SIGKILL:when=" + std::to_string(call.occurrence);
    const Outcome outcome = run_in(
        dir.path(), strace_command(log, call.name, inject, job(), place()), run_time_limit());
    ASSERT_FALSE(outcome.timed_out);
    ASSERT_EQ(outcome.status, 128 + 9) << "the run was not killed: " << outcome.out;
    ++killed;
    const Snapshot after = snapshot(dir.path());
    const std::vector<std::string> problems = oracle.problems(after, true);
    EXPECT_TRUE(problems.empty()) << listed(problems) << describe_difference(oracle.clean(), after);
    const std::string journal = journals_of(dir.path());
    const std::vector<std::string> journalled = journal_problems(job(), after, journal, false);
    EXPECT_TRUE(journalled.empty()) << listed(journalled) << journal;
    const Outcome again = run_vantora(dir.path(), job().args);
    EXPECT_EQ(again.status, 0) << again.out;
    const Snapshot finished = snapshot(dir.path());
    EXPECT_TRUE(finished == oracle.clean())
        << "after a second run:\n"
        << describe_difference(oracle.clean(), finished) << again.out;
    const std::string journal_after = journals_of(dir.path());
    const std::vector<std::string> unjournalled =
        journal_problems(job(), finished, journal_after, true);
    EXPECT_TRUE(unjournalled.empty()) << "after a second run:\n"
                                      << listed(unjournalled) << journal_after;
  }
  std::cout << "[ killed   ] " << job().name << ": at " << killed << " calls\n";
}

// Runs the job under strace with inject (a tampering of one call) and returns the outcome, the
// directory it leaves and its journals' text.
Outcome run_injected(const Job& job, Place place, const std::string& call,
                     const std::string& inject, Snapshot& after, std::string& journal) {
  ScratchDir dir, logs;
  populate_job(dir.path(), job);
  const std::string log = (logs.path() / "trace").string();
  const Outcome outcome =
      run_in(dir.path(), strace_command(log, call, inject, job, place), run_time_limit());
  EXPECT_TRUE(injected_into(log, call)) << "nothing was injected";
  after = snapshot(dir.path());
  journal = journals_of(dir.path());
  return outcome;
}

// A read or write cut short by a signal is tried again: the run ends as a clean one does.
TEST_P(FaultInjection, AnInterruptedReadOrWriteIsTriedAgain) {
  const JobOracle oracle(job());
  int interrupted = 0;
  for (const Call& call : program_calls(job(), place())) {
    if ((call.name != "read" && call.name != "write") || call.on_standard_stream)
      continue;
    SCOPED_TRACE(call.name + " #" + std::to_string(call.occurrence) + " (" +
                 call.text.substr(0, 120) + ")");
    Snapshot after;
    std::string journal;
    const Outcome outcome = run_injected(
        job(), place(), call.name,
        call.name + ":error=EINTR:when=" + std::to_string(call.occurrence), after, journal);
    ASSERT_FALSE(outcome.timed_out);
    EXPECT_EQ(outcome.status, 0) << outcome.out;
    EXPECT_TRUE(after == oracle.clean()) << describe_difference(oracle.clean(), after);
    const std::vector<std::string> journalled = journal_problems(job(), after, journal, true);
    EXPECT_TRUE(journalled.empty()) << listed(journalled) << journal;
    ++interrupted;
  }
  EXPECT_GT(interrupted, 0);
}

// A disk that stays full fails every write, the trace's too: each is reported in the exit status,
// never retried, and the files wait for the next run.
TEST_P(FaultInjection, AFullDiskIsReportedAndNeverWaitedOut) {
  // The undefined-behaviour checker tests memory through a write of its own, and stops the
  // program when that write fails.
  if (vantora_sanitized())
    GTEST_SKIP() << "the sanitizer runtime cannot run on a full disk";
  const JobOracle oracle(job());
  Snapshot after;
  std::string journal;
  const Outcome outcome =
      run_injected(job(), place(), "write", "write:error=ENOSPC:when=1+", after, journal);
  ASSERT_FALSE(outcome.timed_out) << "a failed write was tried again and again";
  EXPECT_EQ(outcome.status, 1);
  const std::vector<std::string> problems = oracle.problems(after, false);
  EXPECT_TRUE(problems.empty()) << listed(problems) << describe_difference(oracle.clean(), after);
  // Every observation waits, an empty one too: its journal record cannot be written. Nothing is
  // appended to the journal: it holds what it held (a new one nothing, its header unwritten), or
  // that without its last line cut short.
  for (const std::string& observation : job().observations)
    EXPECT_EQ(after.count(observation), 1u) << observation;
  const std::string& held = job().journal;
  EXPECT_TRUE(journal == held || journal == held.substr(0, held.rfind('\n') + 1)) << journal;
}

TEST_P(FaultInjection, EveryWriteIsFlushedBeforeTheStepThatDependsOnIt) {
  ScratchDir dir, logs;
  populate_job(dir.path(), job());
  const std::string log = (logs.path() / "trace").string();
  std::vector<std::string> argv{"strace", "-qq", "-y", "-s", kWholeWrites, "-o", log};
  for (const std::string& option :
       traced_at(place(),
                 "write,pwrite64,writev,fsync,fdatasync,syncfs,sync_file_range,rename,"
                 "renameat,renameat2,unlink,unlinkat"))
    argv.push_back(option);
  argv.insert(argv.end(), {"--", vantora_binary()});
  argv.insert(argv.end(), job().args.begin(), job().args.end());
  const Outcome outcome = run_in(dir.path(), argv, run_time_limit());
  ASSERT_EQ(outcome.status, 0) << outcome.out << outcome.err;
  const std::string trace = read_text(log);
  if (place() == Place::kUnknownFileSystem) {
    // Each file is fsynced as it is closed: no write-back started early, no syncfs.
    EXPECT_EQ(trace.find("sync_file_range("), std::string::npos) << trace;
    EXPECT_EQ(trace.find("syncfs("), std::string::npos) << trace;
  }
  const DurabilityCheck check = check_durability_order(trace, dir.path());
  EXPECT_TRUE(check.problems.empty()) << listed(check.problems);
  // Every job writes through temporaries and has steps that depend on earlier ones: the check
  // must have had something to check.
  EXPECT_GT(check.temporaries_renamed, 0);
  EXPECT_GT(check.dependencies_met + static_cast<int>(check.problems.size()), 0);
  // Every observation went after its record was durable.
  EXPECT_EQ(check.inputs_recorded, static_cast<int>(job().observations.size()));
}

// A backlog longer than a batch: 300 waiting files and a pending file, in a directory on the disk.
class BatchFlush : public ::testing::Test {
 protected:
  static constexpr int kFiles = 300;
  void SetUp() override {
    if (std::system("strace -V >/dev/null 2>&1") != 0)
      GTEST_SKIP() << "strace is not installed";
    if (vantora_sanitized())
      setenv("ASAN_OPTIONS", "detect_leaks=0", 1);
    refill();
  }

  // Puts the backlog (back) in place of whatever the directory holds.
  void refill() {
    for (const auto& entry : fs::directory_iterator(dir_.path()))
      fs::remove_all(entry.path());
    Snapshot files;
    for (int i = 0; i < kFiles; ++i)
      files["CTO-Observations" + std::to_string(100000 + i) + ".tx"] =
          "2019011" + std::to_string(100000 + i) + ",\"Clear\",-50,1012,R,-80,75,15,NW,52,45,nil," +
          "-120,nil,2,nil,m\n";
    files["CTO-kelpending.txt"] =
        "\"Snow\",nil,nil,nil,nil,nil,nil,nil,nil,nil,nil,nil,7,nil,nil,nil\n";
    populate(dir_.path(), files);
  }

  Outcome traced(const std::vector<std::string>& options) {
    std::vector<std::string> argv{"strace", "-qq", "-y", "-o", log_};
    argv.insert(argv.end(), options.begin(), options.end());
    argv.insert(argv.end(), {"--", vantora_binary(), "-ps", "CTO"});
    return run_in(dir_.path(), argv, run_time_limit());
  }

  // The tampering that makes the system's unwritten data unknown to a run of the backlog: the
  // opens of the memory figures that the flush of a large batch reads fail, /proc/meminfo's and,
  // after it, that of the memory nodes' listing in /sys (where the system has one). Found as the
  // occurrence of /proc/meminfo's open among the run's openat calls; "" when the run reads none.
  std::string unknown_memory_figures() {
    ScratchDir copy;
    populate(copy.path(), snapshot(dir_.path()));
    const std::string log = (logs_.path() / "opens").string();
    const Outcome outcome = run_in(
        copy.path(),
        {"strace", "-qq", "-o", log, "-e", "trace=openat", "--", vantora_binary(), "-ps", "CTO"},
        run_time_limit());
    EXPECT_EQ(outcome.status, 0) << outcome.out;
    int occurrence = 0;
    for (const std::string& line : lines_of(read_text(log))) {
      if (!line.starts_with("openat("))
        continue;
      ++occurrence;
      if (line.find("\"/proc/meminfo\"") == std::string::npos)
        continue;
      const std::string first = std::to_string(occurrence);
      return "inject=openat:error=EACCES:when=" + first +
             (fs::is_directory("/sys/devices/system/node") ? ".." + std::to_string(occurrence + 1)
                                                           : "");
    }
    return "";
  }

  // Every open that the tampering of unknown_memory_figures failed in the trace was of the
  // memory figures.
  static void expect_only_memory_figures_failed(const std::string& trace) {
    int failed = 0;
    for (const std::string& line : lines_of(trace)) {
      if (!line.starts_with("openat(") || line.find("(INJECTED)") == std::string::npos)
        continue;
      ++failed;
      EXPECT_TRUE(line.find("\"/proc/meminfo\"") != std::string::npos ||
                  line.find("\"/sys/devices/system/node\"") != std::string::npos)
          << line;
    }
    EXPECT_GT(failed, 0);
  }

  // After a run that could not flush one batch: exactly that batch's files (there are
  // batch_files of them) wait, each reported on its own line, the other batch is handled, and a
  // rerun finishes the job with the pending readings in exactly one observation.
  void expect_one_batch_left_waiting(const Outcome& outcome, std::size_t batch_files) {
    EXPECT_EQ(outcome.status, 1);
    std::set<std::string> waiting;
    std::size_t handled = 0;
    for (const auto& [name, content] : snapshot(dir_.path())) {
      EXPECT_FALSE(name.ends_with(".tmp")) << "left behind: " << name;
      if (name.ends_with(".tx"))
        waiting.insert(name);
      handled += name.ends_with(".txt") && name.starts_with("CTO-Observations");
    }
    EXPECT_EQ(waiting.size(), batch_files);
    EXPECT_EQ(handled, static_cast<std::size_t>(kFiles) - batch_files);
    std::set<std::string> reported;
    for (const std::string& line : lines_of(outcome.out)) {
      const std::string prefix = "Cannot write ";
      const std::string suffix = "t: Input/output error";
      if (line.starts_with(prefix) && line.ends_with(suffix))
        reported.insert(line.substr(prefix.size(), line.size() - prefix.size() - suffix.size()));
    }
    EXPECT_EQ(reported, waiting);
    expect_rerun_finishes();
  }

  void expect_rerun_finishes() {
    const Outcome again = run_vantora(dir_.path(), {"-ps", "CTO"});
    EXPECT_EQ(again.status, 0) << again.out;
    int carriers = 0;
    for (const auto& [name, content] : snapshot(dir_.path())) {
      EXPECT_TRUE(name.ends_with(".txt")) << "left: " << name;
      carriers += content.find("\"Snow\"") != std::string::npos;
    }
    EXPECT_EQ(carriers, 1) << "the pending readings must reach exactly one observation";
  }

  ScratchDir dir_, logs_;
  const std::string log_ = (logs_.path() / "trace").string();
};

constexpr const char* kDurableCalls =
    "trace=write,pwrite64,writev,fsync,fdatasync,syncfs,rename,renameat,renameat2,unlink,unlinkat";

// On a quiet system a large batch is flushed by one syncfs: the second batch's fails, and only
// that batch waits.
TEST_F(BatchFlush, AFailedFlushLeavesItsBatchWaitingAndOnlyIt) {
  // Other programs' unwritten data turns the flush to fsyncs: it is written back first, and the
  // run tried again while other programs keep writing.
  for (int attempt = 0; attempt < 5; ++attempt) {
    ASSERT_EQ(std::system("sync"), 0);
    const Outcome outcome = traced({"-e", "trace=syncfs", "-e", "inject=syncfs:error=EIO:when=2"});
    if (read_text(log_).find("(INJECTED)") != std::string::npos) {
      expect_one_batch_left_waiting(outcome, static_cast<std::size_t>(kFiles) - 256);
      return;
    }
    ASSERT_EQ(outcome.status, 0) << outcome.out;
    refill();
  }
  GTEST_SKIP() << "this file system's batches are not flushed by syncfs, or the system is busy";
}

// Where the system's unwritten data cannot be told (as when it is large), a large batch is
// flushed file by file, a part at a time: in the order the steps depend on, and a failed fsync
// leaves the batch it belongs to waiting.
TEST_F(BatchFlush, ABusySystemFlushesALargeBatchFileByFileInOrder) {
  const std::string unknown = unknown_memory_figures();
  if (unknown.empty())
    GTEST_SKIP() << "this file system's batches are never flushed by syncfs";
  {
    ScratchDir copy;
    populate(copy.path(), snapshot(dir_.path()));
    const std::string log = (logs_.path() / "order").string();
    const Outcome outcome = run_in(copy.path(),
                                   {"strace", "-qq", "-y", "-s", kWholeWrites, "-o", log, "-e",
                                    std::string(kDurableCalls) + ",openat", "-e", unknown, "--",
                                    vantora_binary(), "-ps", "CTO"},
                                   run_time_limit());
    ASSERT_EQ(outcome.status, 0) << outcome.out;
    const std::string trace = read_text(log);
    expect_only_memory_figures_failed(trace);
    // The first batch's files are each fsynced (the second batch's may be flushed either way).
    int files_synced = 0;
    for (const std::string& line : lines_of(trace))
      files_synced += line.starts_with("fsync(") && line.find("/.vantora-") != std::string::npos;
    EXPECT_GE(files_synced, 256);
    const DurabilityCheck check = check_durability_order(trace, copy.path());
    EXPECT_TRUE(check.problems.empty()) << listed(check.problems);
    EXPECT_EQ(check.temporaries_renamed, kFiles);
    EXPECT_EQ(check.inputs_recorded, kFiles);
  }
  // The 100th fsync is one of the first batch's files, past the first part kept open.
  const Outcome outcome = traced({"-e", std::string(kDurableCalls) + ",openat", "-e", unknown, "-e",
                                  "inject=fsync:error=EIO:when=100"});
  expect_one_batch_left_waiting(outcome, 256);
}

// A busy system's large batch keeps at most 64 of its outputs open until their fsyncs: the run
// handles the backlog within 100 descriptors, where keeping the whole batch of 256 open would
// run out of them.
TEST_F(BatchFlush, ABusySystemKeepsAtMost64OutputsOpenAtATime) {
  const std::string unknown = unknown_memory_figures();
  if (unknown.empty())
    GTEST_SKIP() << "this file system's batches are never flushed by syncfs";
  const Outcome outcome =
      run_in(dir_.path(),
             {"sh", "-c", "ulimit -n 100 && exec \"$@\"", "sh", "strace", "-qq", "-o", log_, "-e",
              "trace=openat", "-e", unknown, "--", vantora_binary(), "-ps", "CTO"},
             run_time_limit());
  EXPECT_EQ(outcome.status, 0) << outcome.out << outcome.err;
  expect_only_memory_figures_failed(read_text(log_));
  expect_rerun_finishes();
}

// The flush a batch gets is chosen by the file system and the batch: a few files on ext4 (from
// Linux 5.8) are each fsynced, never flushed by a syncfs that would write back every other
// program's data too; on the memory file system, where nothing is written back, one syncfs
// replaces an fsync of each file.
TEST(FlushChoice, IsAnFsyncOfEachOfAFewFilesOnExt4AndOneSyncfsInMemory) {
  if (std::system("strace -V >/dev/null 2>&1") != 0)
    GTEST_SKIP() << "strace is not installed";
  if (vantora_sanitized())
    setenv("ASAN_OPTIONS", "detect_leaks=0", 1);
  constexpr long kExt4 = 0xEF53;
  constexpr long kTmpfs = 0x01021994;
  constexpr int kFiles = 5;
  int checked = 0;
  for (const bool in_memory : {false, true}) {
    const fs::path parent = in_memory ? fs::path("/dev/shm") : fs::temp_directory_path();
    struct statfs info {};
    if (statfs(parent.c_str(), &info) != 0)
      continue;
    const long type = static_cast<long>(info.f_type);
    if (in_memory ? type != kTmpfs : (type != kExt4 || !kernel_at_least(5, 8)))
      continue;
    SCOPED_TRACE(parent.string());
    const char* tmpdir = std::getenv("TMPDIR");
    const std::string kept = tmpdir == nullptr ? "" : tmpdir;
    setenv("TMPDIR", parent.c_str(), 1);
    ScratchDir dir, logs;
    if (tmpdir == nullptr)
      unsetenv("TMPDIR");
    else
      setenv("TMPDIR", kept.c_str(), 1);
    Snapshot files;
    for (int i = 0; i < kFiles; ++i)
      files["CTO-Observations" + std::to_string(i) + ".tx"] =
          "20190113120" + std::to_string(i) +
          ",\"Clear\",-50,1012,R,-80,75,15,NW,52,45,nil,-120,nil,2,nil,m\n";
    populate(dir.path(), files);
    const std::string log = (logs.path() / "trace").string();
    const Outcome outcome =
        run_in(dir.path(),
               {"strace", "-qq", "-o", log, "-e", "trace=syncfs,fsync,fdatasync", "--",
                vantora_binary(), "-ps", "CTO"},
               run_time_limit());
    ASSERT_EQ(outcome.status, 0) << outcome.out << outcome.err;
    int syncfs_calls = 0;
    int file_flushes = 0;
    for (const std::string& line : lines_of(read_text(log))) {
      syncfs_calls += line.starts_with("syncfs(");
      file_flushes += line.starts_with("fsync(") || line.starts_with("fdatasync(");
    }
    if (in_memory) {
      EXPECT_GE(syncfs_calls, 1);
      EXPECT_LT(file_flushes, kFiles);
    } else {
      EXPECT_EQ(syncfs_calls, 0);
      EXPECT_GE(file_flushes, kFiles);
    }
    ++checked;
  }
  if (checked == 0)
    GTEST_SKIP() << "neither ext4 on Linux 5.8 or later nor a memory file system at /dev/shm";
}

INSTANTIATE_TEST_SUITE_P(Jobs, FaultInjection,
                         ::testing::Combine(::testing::Range<std::size_t>(0, 4),
                                            ::testing::Values(Place::kDisk, Place::kMemory,
                                                              Place::kUnknownFileSystem)),
                         [](const ::testing::TestParamInfo<std::tuple<std::size_t, Place>>& info) {
                           const Place place = std::get<1>(info.param);
                           return fault_jobs()[std::get<0>(info.param)].name +
                                  (place == Place::kDisk     ? "OnDisk"
                                   : place == Place::kMemory ? "InMemory"
                                                             : "OnUnknownFileSystem");
                         });

}  // namespace
}  // namespace vantora::system_test
