// Runs that meet in one directory. Several identical runs started together, again and again, must
// end exactly as one run does: the run lock makes them take turns, and a run that finds the work
// done changes nothing. A run kept waiting long tells the operator why.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "jobs.h"
#include "test_support.h"

namespace vantora::system_test {

using namespace test_support;

namespace {

constexpr int kRunsTogether = 6;
constexpr int kRounds = 15;

// Starts kRunsTogether runs of args in dir at one moment and returns their exit statuses.
std::vector<int> run_together(const fs::path& dir, const std::vector<std::string>& args) {
  int gate[2];
  if (pipe2(gate, O_CLOEXEC) != 0)
    throw std::runtime_error("pipe failed");
  StartOptions options;
  // Every run waits at the gate until it opens, so that they start together.
  options.gate = gate[0];
  std::vector<pid_t> pids;
  for (int i = 0; i < kRunsTogether; ++i)
    pids.push_back(start_in(dir, vantora_command(args), options));
  const std::string open_gate(kRunsTogether, 'g');
  if (write(gate[1], open_gate.data(), open_gate.size()) != kRunsTogether)
    throw std::runtime_error("the gate did not open");
  close(gate[0]);
  close(gate[1]);

  std::vector<int> statuses;
  for (pid_t pid : pids)
    statuses.push_back(wait_for(pid, run_time_limit()).status);
  return statuses;
}

class OverlappingRuns : public ::testing::TestWithParam<std::size_t> {};

TEST_P(OverlappingRuns, EndExactlyAsOneRunDoes) {
  const Job& job = all_jobs()[GetParam()];
  const JobOracle oracle(job);
  ASSERT_EQ(oracle.clean_outcome().status, 0);
  for (int round = 0; round < kRounds; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    ScratchDir dir;
    populate(dir.path(), job.fixture);
    const std::vector<int> statuses = run_together(dir.path(), job.args);
    for (int status : statuses)
      EXPECT_EQ(status, 0);
    const Snapshot after = snapshot(dir.path());
    ASSERT_TRUE(after == oracle.clean()) << describe_difference(oracle.clean(), after);
  }
}

INSTANTIATE_TEST_SUITE_P(Jobs, OverlappingRuns, ::testing::Range<std::size_t>(0, 3),
                         [](const ::testing::TestParamInfo<std::size_t>& info) {
                           return all_jobs()[info.param].name;
                         });

// The bytes of a file, "" when it cannot be read.
std::string contents(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// Holds the run lock of a directory, as a run does, until released.
class LockHolder {
 public:
  explicit LockHolder(const fs::path& dir) : fd_(hold_run_lock(dir)) {
    if (fd_ < 0)
      throw std::runtime_error("cannot lock " + dir.string());
  }
  ~LockHolder() { release(); }
  LockHolder(const LockHolder&) = delete;
  LockHolder& operator=(const LockHolder&) = delete;
  void release() {
    if (fd_ >= 0)
      close(fd_);
    fd_ = -1;
  }

 private:
  int fd_;
};

// A run kept waiting for another run's lock says so once on standard error after a second, and
// then does its work as usual; a run that waits less says nothing.
TEST(RunLock, ARunWaitingMoreThanASecondSaysSoOnce) {
  const Job& job = all_jobs()[0];
  const JobOracle oracle(job);
  ASSERT_EQ(oracle.clean_outcome().status, 0);
  struct Case {
    std::chrono::milliseconds hold;
    bool told;
  };
  for (const Case c :
       {Case{std::chrono::milliseconds(200), false}, Case{std::chrono::milliseconds(1600), true},
        Case{std::chrono::milliseconds(2500), true}}) {
    SCOPED_TRACE("lock held " + std::to_string(c.hold.count()) + " ms");
    ScratchDir dir;
    populate(dir.path(), job.fixture);
    const ScratchDir logs;
    StartOptions options;
    options.out_path = (logs.path() / "out").string();
    options.err_path = (logs.path() / "err").string();
    std::vector<std::string> argv{vantora_binary()};
    argv.insert(argv.end(), job.args.begin(), job.args.end());
    LockHolder other_run(dir.path());
    const pid_t pid = start_in(dir.path(), argv, options);
    ASSERT_GT(pid, 0);
    // Well within the first second the waiting run has said nothing yet.
    std::this_thread::sleep_for(std::min(c.hold, std::chrono::milliseconds(500)));
    EXPECT_EQ(contents(options.err_path), "");
    std::this_thread::sleep_for(c.hold - std::min(c.hold, std::chrono::milliseconds(500)));
    const std::string told =
        "Vantora: waiting for another run in " + fs::canonical(dir.path()).string() + "\n";
    EXPECT_EQ(contents(options.err_path), c.told ? told : "");
    EXPECT_EQ(snapshot(dir.path()), job.fixture) << "the run did not wait";
    other_run.release();
    EXPECT_EQ(wait_for(pid, run_time_limit()).status, 0);
    EXPECT_EQ(contents(options.err_path), c.told ? told : "");
    EXPECT_EQ(contents(options.out_path), oracle.clean_outcome().out);
    const Snapshot after = snapshot(dir.path());
    EXPECT_TRUE(after == oracle.clean()) << describe_difference(oracle.clean(), after);
  }
}

// The lock is no lock on the directory itself, which anyone who may read the directory can take:
// a reader holding that (or trying the lock file, which opens for the directory's own users
// alone) holds up no run. A root run gives the lock file it makes to the directory's owner, whose
// own runs then take it.
TEST(RunLock, NoReaderOfTheDirectoryHoldsUpARun) {
  if (geteuid() != 0)
    GTEST_SKIP() << "needs root to run as a user who may only read the directory";
  const Job& job = all_jobs()[0];
  const JobOracle oracle(job);
  ASSERT_EQ(oracle.clean_outcome().status, 0);
  ScratchDir dir;
  fs::permissions(dir.path(), fs::perms(0755));
  populate(dir.path(), job.fixture);
  StartOptions as_reader;
  as_reader.unprivileged = true;
  const pid_t reader = start_in(dir.path(), {"flock", "-x", ".", "sleep", "10"}, as_reader);
  ASSERT_GT(reader, 0);
  const int probe = open(dir.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(probe, 0);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (flock(probe, LOCK_EX | LOCK_NB) == 0) {
    flock(probe, LOCK_UN);
    ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "the reader never took its lock";
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  close(probe);
  const Outcome outcome = run_in(dir.path(), vantora_command(job.args), run_time_limit());
  EXPECT_EQ(outcome.status, 0);
  EXPECT_EQ(outcome.err, "") << "the run waited for the reader";
  EXPECT_EQ(outcome.out, oracle.clean_outcome().out);
  EXPECT_NE(run_in(dir.path(), {"flock", "-n", ".vantora.lock", "true"}, 10, as_reader).status, 0)
      << "the reader could take the lock file";
  kill(-reader, SIGKILL);
  wait_for(reader, 10);

  ScratchDir own;
  ASSERT_EQ(chown(own.path().c_str(), 65534, 65534), 0);
  populate(own.path(), job.fixture);
  ASSERT_EQ(run_in(own.path(), vantora_command({"-g", "ZZZ"}), run_time_limit()).status, 0);
  struct stat lock {};
  ASSERT_EQ(lstat((own.path() / ".vantora.lock").c_str(), &lock), 0);
  EXPECT_EQ(lock.st_uid, 65534u);
  const Outcome owners_run = run_vantora_unprivileged(own.path(), {"-g", "ZZZ"});
  EXPECT_EQ(owners_run.status, 0);
  EXPECT_EQ(owners_run.err, "") << "the directory's owner could not take the lock";
}

// The same command line run as a user of one group, with the units' umask: setpriv (of
// util-linux) gives the process its ids, then a shell its umask.
std::vector<std::string> as_user(uid_t uid, gid_t gid, const std::string& groups,
                                 const std::vector<std::string>& command) {
  std::vector<std::string> argv{"setpriv",
                                "--reuid=" + std::to_string(uid),
                                "--regid=" + std::to_string(gid),
                                groups.empty() ? "--clear-groups" : "--groups=" + groups,
                                "sh",
                                "-c",
                                "umask 027 && exec \"$0\" \"$@\""};
  argv.insert(argv.end(), command.begin(), command.end());
  return argv;
}

// Two users of the directory's group, its owner and a member whose own group is another, both
// with the units' umask: the lock file the owner's first run made opens for the member, whose run
// then waits for the owner's lock instead of going on without it (and losing the pending
// readings to the overlap).
TEST(RunLock, TwoUsersOfTheDirectorysGroupTakeTurns) {
  if (geteuid() != 0)
    GTEST_SKIP() << "needs root to run as two users of one group";
  constexpr uid_t kOwner = 4311, kMember = 4312;
  constexpr gid_t kGroup = 4310, kMembersOwn = 4313;
  const Job* inject = nullptr;
  for (const Job& job : all_jobs()) {
    if (job.args.front() == "-ps")
      inject = &job;
  }
  ASSERT_NE(inject, nullptr);
  const JobOracle oracle(*inject);
  ScratchDir dir;
  populate(dir.path(), inject->fixture);
  ASSERT_EQ(chown(dir.path().c_str(), kOwner, kGroup), 0);
  ASSERT_EQ(chmod(dir.path().c_str(), 0770), 0);
  const Outcome first =
      run_in(dir.path(), as_user(kOwner, kGroup, "", vantora_command({"-g", "ZZZ"}, true)),
             run_time_limit());
  ASSERT_EQ(first.status, 0) << first.err;
  ASSERT_EQ(first.err, "");
  const pid_t holder = start_in(
      dir.path(), as_user(kOwner, kGroup, "", {"flock", "-x", ".vantora.lock", "sleep", "60"}));
  const int probe = open((dir.path() / ".vantora.lock").c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(probe, 0);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (flock(probe, LOCK_SH | LOCK_NB) == 0) {
    flock(probe, LOCK_UN);
    ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "the owner never took the lock";
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  close(probe);

  ScratchDir capture;
  StartOptions options;
  options.out_path = (capture.path() / "out").string();
  options.err_path = (capture.path() / "err").string();
  const pid_t member = start_in(
      dir.path(),
      as_user(kMember, kMembersOwn, std::to_string(kGroup), vantora_command(inject->args, true)),
      options);
  // The member's run says it waits once it has waited a second; it must not end meanwhile.
  bool waiting = false;
  int wstatus = 0;
  pid_t ended = 0;
  while (!waiting && ended == 0 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    waiting = file_bytes(options.err_path).find("waiting for another run") != std::string::npos;
    ended = waitpid(member, &wstatus, WNOHANG);
  }
  EXPECT_TRUE(waiting) << file_bytes(options.err_path);
  EXPECT_EQ(ended, 0) << "the member's run did not wait for the owner's lock";
  kill(-holder, SIGKILL);
  wait_for(holder, 10);
  const Ending end = ended == 0 ? wait_for(member, run_time_limit()) : Ending{};
  if (ended == 0) {
    EXPECT_EQ(end.status, 0);
  }
  EXPECT_EQ(lines_of(file_bytes(options.err_path)),
            std::vector<std::string>{"Vantora: waiting for another run in " + dir.path().string()});
  EXPECT_EQ(file_bytes(options.out_path), oracle.clean_outcome().out);
  const std::vector<std::string> problems = oracle.incomplete(snapshot(dir.path()));
  EXPECT_TRUE(problems.empty()) << problems.front();
}

}  // namespace
}  // namespace vantora::system_test
