// The dry run: on each job's directory it prints the real run's trace followed by the changes the
// real run then makes, ends with the real run's status, and changes nothing at all.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <functional>
#include <regex>
#include <sstream>
#include <thread>

#include "jobs.h"
#include "journal_format.h"
#include "test_support.h"

namespace vantora::system_test {

using namespace test_support;

namespace {

struct DryRunCase {
  std::string name;
  std::vector<std::string> args;
  Snapshot fixture;
};

void PrintTo(const DryRunCase& c, std::ostream* os) {
  *os << c.name;
}

const std::string kPending = "CTO-kelpending.txt";

// The jobs of the fault-injection suite, and the states of the pending readings' claims that a
// stopped run leaves, which the dry run must settle as the real run would.
std::vector<DryRunCase> cases() {
  std::vector<DryRunCase> all;
  for (const Job& job : all_jobs())
    all.push_back({job.name, job.args, job.fixture});
  const Job& inject = all_jobs()[2];
  const std::string first = inject.observations[0];
  const std::string second = inject.observations[1];
  const std::string manual = "\"Rain\",nil,nil,nil,nil,nil,nil,nil,nil,nil,nil,nil,3,nil,nil,nil\n";
  DryRunCase claimed{"ClaimHeldForASecondObservation", inject.args, inject.fixture};
  claimed.fixture["." + second + ".kelpending"] = manual;
  all.push_back(claimed);
  DryRunCase vanished{"ClaimOfAVanishedObservation", inject.args, inject.fixture};
  vanished.fixture.erase(kPending);
  vanished.fixture[".CTO-Observations1.tx.kelpending"] = manual;
  all.push_back(vanished);
  DryRunCase finished{"ClaimOfAFinishedObservation", inject.args, inject.fixture};
  finished.fixture.erase(first);
  finished.fixture[first + "t"] = "written before\n";
  finished.fixture["." + first + ".kelpending"] = manual;
  all.push_back(finished);
  // Links to files the run changes before it comes to them: an observation it handles, and the
  // output of another, which it rewrites. The dry run must find them as the real run does.
  DryRunCase links{"LinksToFilesTheRunChanges", inject.args, inject.fixture};
  links.fixture[second + "t"] = "written before\n";
  all.push_back(links);
  // The same links, named through the directory: "./NAME" and the directory's own path.
  links.name = "LinksThroughTheDirectory";
  all.push_back(links);
  // The first links again, a stranger's: the real run refuses them, so the dry run must, though
  // what they lead to is a name it has noted as changed.
  if (geteuid() == 0) {
    links.name = "StrangersLinksToFilesTheRunChanges";
    all.push_back(links);
  }
  // A backlog whose trace and changes take more than the pieces in which a dry run's kept output
  // and noted changes are read back.
  DryRunCase many{"ABacklogPastTheReadBackPieces", inject.args, inject.fixture};
  const std::string observation = inject.fixture.at(first);
  for (int i = 0; i < 900; ++i)
    many.fixture["CTO-Observations2019020" + std::to_string(1000 + i) + ".tx"] = observation;
  all.push_back(many);
  // A donor code that finds no store: the operator is told, by the dry run too.
  const Job& process = all_jobs()[1];
  DryRunCase no_store{"ProcessWithoutAStore", process.args, process.fixture};
  no_store.fixture.erase(process.store);
  all.push_back(no_store);
  DryRunCase malformed{
      "MalformedInstructionString", {"-p", "CTO", "YOW", "TeM#RHX"}, inject.fixture};
  all.push_back(malformed);
  return all;
}

// The directory a real run leaves, as the would-lines tell it: each applied in order to the
// directory before. A store written is taken from the real run, once its count is checked. The
// journal's records are gathered in appended, "JOURNAL: FILE" each, and each must come while its
// file is still there: no file is renamed or deleted before its record.
Snapshot replayed(Snapshot files, const std::vector<std::string>& changes, const Snapshot& real,
                  std::vector<std::string>& appended, std::vector<std::string>& problems) {
  const std::regex store_write(R"(^would write (Vantora-[^:]*\.ini): (\d+) readings$)");
  const std::regex write(R"(^would write ([^:]*): (.*)$)");
  const std::regex rename(R"(^would rename (.*) to (.*)$)");
  const std::regex erase(R"(^would delete (.*)$)");
  const std::regex append(R"(^would append (Vantora-[^:]*\.journal): (.*)$)");
  for (const std::string& line : changes) {
    std::smatch m;
    if (std::regex_match(line, m, append)) {
      if (!files.count(m[2]))
        problems.push_back(line + ": the file is no longer there");
      appended.push_back(m[1].str() + ": " + m[2].str());
    } else if (std::regex_match(line, m, store_write)) {
      const auto it = real.find(m[1]);
      if (it == real.end() || lines_of(it->second).empty() || lines_of(it->second)[0] != m[2])
        problems.push_back(line + ": the real run's store holds another count");
      else
        files[m[1]] = it->second;
    } else if (std::regex_match(line, m, write)) {
      files[m[1]] = m[2].str() + "\n";
    } else if (std::regex_match(line, m, rename) && files.count(m[1])) {
      files[m[2]] = files[m[1]];
      files.erase(m[1]);
    } else if (std::regex_match(line, m, erase) && files.count(m[1])) {
      files.erase(m[1]);
    } else {
      problems.push_back(line + ": no such change can be made");
    }
  }
  return files;
}

// What the real run wrote on standard error, as the dry run signs it: with its own name, which
// its advice names too.
std::string signed_as_dry_run(const std::string& err) {
  return std::regex_replace(err, std::regex("Vantora(:| -h)"), "vantora-dry-run$1");
}

// The records the real run appended to the journals of dir, "JOURNAL: FILE" each, in order.
std::vector<std::string> journal_records_of(const fs::path& dir) {
  std::vector<std::string> records;
  std::vector<fs::path> journals;
  for (const auto& entry : fs::directory_iterator(dir)) {
    if (is_run_journal(entry))
      journals.push_back(entry.path());
  }
  std::sort(journals.begin(), journals.end());
  for (const fs::path& journal : journals) {
    for (const JournalLine& line : journal_lines(file_bytes(journal))) {
      if (const std::optional<std::string> file = journal_member(line.text, "file"))
        records.push_back(journal.filename().string() + ": " + *file);
    }
  }
  return records;
}

class DryRun : public ::testing::TestWithParam<DryRunCase> {};

// Makes the links of a case: in the directories of the cases whose name says so, links to the
// first observation and to the second's output, named as waiting files, and made after their
// targets. Through the directory, each target is named both as "./NAME" and by the directory's
// path.
void add_links(const DryRunCase& c, const fs::path& dir) {
  const Job& inject = all_jobs()[2];
  const std::string targets[] = {inject.observations[0], inject.observations[1] + "t"};
  if (c.name == "LinksToFilesTheRunChanges" || c.name == "StrangersLinksToFilesTheRunChanges") {
    fs::create_symlink(targets[0], dir / "CTO-Observations99.tx");
    fs::create_symlink(targets[1], dir / "CTO-Observations98.tx");
    if (c.name.starts_with("Strangers")) {
      constexpr uid_t kStranger = 65534;
      for (const char* name : {"CTO-Observations99.tx", "CTO-Observations98.tx"})
        EXPECT_EQ(lchown((dir / name).c_str(), kStranger, kStranger), 0);
    }
  } else if (c.name == "LinksThroughTheDirectory") {
    for (int i = 0; i < 2; ++i) {
      fs::create_symlink("./" + targets[i],
                         dir / ("CTO-Observations9" + std::to_string(i) + ".tx"));
      fs::create_symlink(dir / targets[i], dir / ("CTO-Observations8" + std::to_string(i) + ".tx"));
    }
  }
}

// Makes the directories of c: the fixture, the links, and then what make does (nothing when it
// is empty).
using Maker = std::function<void(const fs::path&)>;
void make_case(const DryRunCase& c, const fs::path& dir, const Maker& make) {
  populate(dir, c.fixture);
  add_links(c, dir);
  if (make)
    make(dir);
}

// Runs the real run of c and its dry run, each in a directory of its own, and checks that the dry
// run changes nothing and tells what the real run did: the same status, the same lines on
// standard error, the same trace, then the changes, which applied in order to the directory
// give what the real run left. Returns the dry run's outcome.
Outcome expect_dry_run_tells_the_real_run(const DryRunCase& c, const Maker& make = {},
                                          bool unprivileged = false) {
  ScratchDir real_dir;
  make_case(c, real_dir.path(), make);
  const Outcome real = unprivileged ? run_vantora_unprivileged(real_dir.path(), c.args)
                                    : run_vantora(real_dir.path(), c.args);
  const Snapshot real_after = snapshot(real_dir.path());

  ScratchDir dir;
  make_case(c, dir.path(), make);
  const Snapshot before = snapshot(dir.path());
  const Outcome dry = run_vantora_dry_run(dir.path(), c.args, unprivileged);
  EXPECT_EQ(dry.status, real.status) << dry.out;
  // Each run names its own directory (a lock it could not take): "DIR" stands for either.
  const auto dir_named = [](std::string text, const fs::path& path) {
    for (std::size_t at = 0; (at = text.find(path.string(), at)) != std::string::npos;)
      text.replace(at, path.string().size(), "DIR");
    return text;
  };
  EXPECT_EQ(dir_named(dry.err, dir.path()),
            dir_named(signed_as_dry_run(real.err), real_dir.path()));
  const Snapshot after = snapshot(dir.path());
  EXPECT_TRUE(after == before) << describe_difference(before, after);

  // The trace, then the changes: no trace line after the first change.
  std::string trace;
  std::vector<std::string> changes;
  for (const std::string& line : lines_of(dry.out)) {
    if (line.starts_with("would "))
      changes.push_back(line);
    else if (changes.empty())
      trace += line + "\n";
    else
      ADD_FAILURE() << "a trace line after the changes: " << line;
  }
  EXPECT_EQ(trace, real.out);
  std::vector<std::string> problems;
  std::vector<std::string> appended;
  const Snapshot told = replayed(before, changes, real_after, appended, problems);
  EXPECT_TRUE(problems.empty()) << ::testing::PrintToString(problems);
  EXPECT_TRUE(told == real_after) << describe_difference(real_after, told) << dry.out;
  EXPECT_EQ(appended, journal_records_of(real_dir.path())) << dry.out;
  EXPECT_EQ(journals_of(dir.path()), "");
  return dry;
}

TEST_P(DryRun, PrintsTheRealTraceAndChangesAndChangesNothing) {
  const DryRunCase& c = GetParam();
  const Outcome dry = expect_dry_run_tells_the_real_run(c);
  if (c.name == "ABacklogPastTheReadBackPieces") {
    EXPECT_GT(dry.out.size(), 2u * 64 * 1024);
  }
  if (c.name == "StrangersLinksToFilesTheRunChanges") {
    EXPECT_NE(dry.err.find("CTO-Observations99.tx: Permission denied"), std::string::npos)
        << dry.err;
  }
  if (c.name == "ProcessWithoutAStore") {
    EXPECT_EQ(dry.err,
              "vantora-dry-run: CTO: no store Vantora-YOW.ini: 3 files handled without donor "
              "readings\n");
  }
}

// A user who may not change what the real run changes: the dry run meets the real run's
// failures without making a change (the directory not writable, a sticky directory whose files
// are another's, files that cannot be read), with the same lines and status, in every job. And
// users a sticky directory does not hinder (root, the directory's owner): the dry run foresees
// no failure that the real run does not meet.
TEST(DryRunPermissions, FailuresOfTheRealRunAreForeseen) {
  constexpr uid_t kNobody = 65534;
  constexpr uid_t kDaemon = 1;
  struct Setup {
    std::string name;
    fs::perms directory;
    fs::perms files;
    bool needs_root;        // the files or the directory must be another user's
    bool unprivileged;      // run as nobody (when the tests run as root)
    uid_t directory_owner;  // when the tests run as root
    uid_t files_owner;
    int status;
  };
  // clang-format off
  const Setup setups[] = {
      {"directory not writable", fs::perms(0555), fs::perms(0644), false, true, 0, 0, 1},
      {"sticky directory of another's files", fs::perms(01777), fs::perms(0644), true, true, 0, 0,
       1},
      {"files not readable", fs::perms(0777), fs::perms(0200), false, true, 0, 0, 1},
      {"sticky directory of another's files, as root", fs::perms(01777), fs::perms(0644), true,
       false, kNobody, kDaemon, 0},
      {"sticky directory of its owner's, another's files", fs::perms(01777), fs::perms(0644), true,
       true, kNobody, 0, 0},
  };
  // clang-format on
  for (const Setup& setup : setups) {
    if (setup.needs_root && geteuid() != 0)
      continue;
    for (const Job& job : all_jobs()) {
      SCOPED_TRACE(setup.name + ", " + job.name);
      const Maker make = [&](const fs::path& dir) {
        for (const auto& [name, content] : job.fixture) {
          if (!fs::is_regular_file(dir / name))
            continue;
          fs::permissions(dir / name, setup.files);
          if (geteuid() == 0) {
            EXPECT_EQ(chown((dir / name).c_str(), setup.files_owner, setup.files_owner), 0);
          }
        }
        fs::permissions(dir, setup.directory);
        if (geteuid() == 0) {
          EXPECT_EQ(chown(dir.c_str(), setup.directory_owner, setup.directory_owner), 0);
        }
      };
      const Outcome dry = expect_dry_run_tells_the_real_run({job.name, job.args, job.fixture}, make,
                                                            setup.unprivileged);
      EXPECT_EQ(dry.status, setup.status) << dry.err;
    }
  }
}

// Not one call that could change the directory: nothing is created, opened for writing, written,
// renamed or deleted, not even a temporary, a lock file or the journal it would append to, whose
// last line, cut short by a killed run, a real run would cut off.
TEST_P(DryRun, MakesNoCallThatCouldChangeAFile) {
  if (std::system("strace -V >/dev/null 2>&1") != 0)
    GTEST_SKIP() << "strace is not installed";
  if (vantora_sanitized())
    setenv("ASAN_OPTIONS", "detect_leaks=0", 1);
  const DryRunCase& c = GetParam();
  ScratchDir dir, logs;
  populate(dir.path(), c.fixture);
  add_links(c, dir.path());
  // A temporary left by a killed run stays too: a dry run sweeps nothing.
  dir.write(".vantora-4242-0.tmp", "left by a killed run");
  const std::string code = c.args[1];
  const std::string month = this_month();
  const std::string journal = journal_file_name(code, month);
  const std::string torn = journal_header_line(code, month) + "{\"type\":\"proc";
  dir.write(journal, torn);
  const std::string log = (logs.path() / "trace").string();
  std::vector<std::string> argv{"strace",
                                "-qq",
                                "-f",
                                "-y",
                                "-o",
                                log,
                                "-e",
                                "trace=openat,open,creat,rename,renameat,renameat2,unlink,"
                                "unlinkat,link,linkat,mkdir,mkdirat,truncate,ftruncate,syncfs,"
                                "fsync,fdatasync,fchmod,fchmodat,fchown,write,pwrite64,writev",
                                "--",
                                vantora_dry_run_binary()};
  argv.insert(argv.end(), c.args.begin(), c.args.end());
  const Outcome outcome = run_in(dir.path(), argv, run_time_limit());
  ASSERT_FALSE(outcome.timed_out);
  std::ifstream in(log);
  std::stringstream text;
  text << in.rdbuf();
  const std::regex changing(R"(^(\d+ +)?(creat|rename|unlink|link|mkdir|truncate|ftruncate|)"
                            R"(syncfs|fsync|fdatasync|fchmod|fchown)[a-z0-9]*\()");
  const std::regex writing_open(R"(O_WRONLY|O_RDWR|O_CREAT|O_TRUNC)");
  const std::regex writing(R"(^(\d+ +)?(write|pwrite64|writev)\(\d+<([^>]*)>)");
  const std::string directory = fs::canonical(dir.path()).string();
  int writes = 0;
  for (const std::string& line : lines_of(text.str())) {
    // Standard output and error, and the sanitizer runtime's own files, are none of the
    // directory's; they are written, but nothing in the directory is.
    std::smatch m;
    if (std::regex_search(line, m, writing)) {
      ++writes;
      EXPECT_FALSE(m[3].str().starts_with(directory + "/")) << line;
      continue;
    }
    if (line.find("/dev/") != std::string::npos || line.find("/proc/") != std::string::npos)
      continue;
    EXPECT_FALSE(std::regex_search(line, changing)) << line;
    if (line.find("open") != std::string::npos) {
      EXPECT_FALSE(std::regex_search(line, writing_open)) << line;
    }
  }
  EXPECT_EQ(dir.read(".vantora-4242-0.tmp"), "left by a killed run");
  EXPECT_GT(writes, 0) << "the trace's writes were not seen";
  EXPECT_EQ(dir.read(journal), torn);
  // Every case but those that leave all their files waiting would append records.
  if (c.name != "MalformedInstructionString") {
    EXPECT_NE(outcome.out.find("would append " + journal + ": "), std::string::npos) << outcome.out;
  }
}

INSTANTIATE_TEST_SUITE_P(Jobs, DryRun, ::testing::ValuesIn(cases()),
                         [](const ::testing::TestParamInfo<DryRunCase>& info) {
                           return info.param.name;
                         });

// The help, a missing job and a first argument that names no job: the same output, the same
// line on standard error, signed with the dry run's own name, and the same status as Vantora with
// the same arguments.
TEST(DryRunCommandLine, WithoutAJobOrWithAnUnknownOneEndsAsTheRealRunWould) {
  ScratchDir dir;
  dir.write("CTO-Observations1.tx", "left waiting\n");
  struct Case {
    std::vector<std::string> args;
    int status;
  };
  // clang-format off
  const Case cases[] = {
      {{}, 2},
      {{"CTO"}, 2},
      {{"-h"}, 0},
      {{"-x", "CTO"}, 2},
      {{"-h", "CTO"}, 2},
      {{"-", "CTO"}, 2},
  };
  // clang-format on
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    const Outcome real = run_vantora(dir.path(), c.args);
    const Outcome dry = run_vantora_dry_run(dir.path(), c.args);
    EXPECT_EQ(dry.status, c.status);
    EXPECT_EQ(dry.status, real.status);
    EXPECT_EQ(dry.out, real.out);
    EXPECT_EQ(dry.err, signed_as_dry_run(real.err));
    // Every command line that cannot run is told; the help asked for is not.
    EXPECT_EQ(dry.err.starts_with("vantora-dry-run: "), c.status != 0) << dry.err;
  }
  EXPECT_EQ(dir.names(), std::vector<std::string>{"CTO-Observations1.tx"});
}

// A dry run whose standard output nobody reads (a pager left open) holds up no real run: it
// writes its output only once it has released the run lock, and then it alone waits. The output
// is the same once read.
TEST(DryRunOutput, NotReadHoldsUpNoRealRun) {
  const Job& capture = all_jobs()[0];
  Snapshot fixture = capture.fixture;
  // More trace than the pipe holds.
  const std::string observation = capture.fixture.at(capture.observations[0]);
  for (int i = 0; i < 40; ++i)
    fixture["YOW-Observations2019011315" + std::to_string(10 + i) + ".tx"] = observation;
  ScratchDir reference_dir, dir;
  populate(reference_dir.path(), fixture);
  populate(dir.path(), fixture);
  // A run has made the lock file, so that the dry run holds the lock while it works.
  const int made = hold_run_lock(dir.path());
  ASSERT_GE(made, 0);
  close(made);
  const Outcome reference = run_vantora_dry_run(reference_dir.path(), capture.args);
  ASSERT_EQ(reference.status, 0) << reference.err;

  int pipe_ends[2];
  ASSERT_EQ(pipe2(pipe_ends, O_CLOEXEC), 0);
  const int capacity = fcntl(pipe_ends[1], F_SETPIPE_SZ, 4096);
  ASSERT_GT(capacity, 0);
  ASSERT_GT(reference.out.size(), static_cast<std::size_t>(capacity));
  StartOptions options;
  options.out_fd = pipe_ends[1];
  std::vector<std::string> argv{vantora_dry_run_binary()};
  argv.insert(argv.end(), capture.args.begin(), capture.args.end());
  const pid_t dry = start_in(dir.path(), argv, options);
  close(pipe_ends[1]);
  // Once the dry run has written, it is stuck in a write: its output does not fit the pipe.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(run_time_limit());
  int unread = 0;
  while (unread == 0 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_EQ(ioctl(pipe_ends[0], FIONREAD, &unread), 0);
  }
  ASSERT_GT(unread, 0);

  const Outcome real = run_vantora(dir.path(), capture.args);
  EXPECT_FALSE(real.timed_out);
  EXPECT_EQ(real.status, 0);
  EXPECT_EQ(real.err, "");
  EXPECT_EQ(waiting_in(snapshot(dir.path()), "YOW"), 0);

  std::string out;
  char buffer[4096];
  for (ssize_t n; (n = read(pipe_ends[0], buffer, sizeof buffer)) != 0;) {
    if (n > 0)
      out.append(buffer, static_cast<std::size_t>(n));
    else if (errno != EINTR)
      break;
  }
  close(pipe_ends[0]);
  const Ending ended = wait_for(dry, run_time_limit());
  EXPECT_EQ(ended.status, reference.status);
  EXPECT_EQ(out, reference.out);
}

}  // namespace
}  // namespace vantora::system_test
