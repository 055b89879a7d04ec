// Several identical runs started together in one directory, again and again, must end exactly as
// one run does: the run lock makes them take turns, and a run that finds the work done changes
// nothing.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <stdexcept>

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

}  // namespace
}  // namespace vantora::system_test
