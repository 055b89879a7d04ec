// The programs started with a standard stream closed (>&-, 2>&-, <&-). The closed descriptor's
// number is never taken by a file the program opens, where its trace or its problem lines would
// land (the lock file, a store), and a closed standard output is a failed write of the output, as
// a full one is.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "test_support.h"

namespace vantora::system_test {

using namespace test_support;

namespace {

const std::string kLine =
    "2019-07-14 10:00,\"Sunny\",236,1013,U,150,64,24,230,13,nil,nil,nil,nil,0,nil,mm\n";

// A capture whose store is damaged: a line on the trace and one on standard error, status 0.
void fill(const fs::path& dir) {
  populate(dir, {{"Vantora-YOW.ini", "5\n" + kLine}, {"YOW-Observations1.tx", kLine}});
}

struct Program {
  std::string name;
  std::string binary;
  std::vector<std::string> args;
};

// A run of the program in dir, filled afresh by fill, and the directory after it. The status's
// table and JSON tell the time and ages, whose digits are all made 0 in out.
struct Ran {
  Outcome outcome;
  Snapshot after;
};

Ran run(const Program& program, const fs::path& dir, StartOptions options) {
  fs::remove_all(dir);
  fs::create_directory(dir);
  fill(dir);
  std::vector<std::string> argv{program.binary};
  argv.insert(argv.end(), program.args.begin(), program.args.end());
  Ran r;
  r.outcome = run_in(dir, argv, run_time_limit(), options);
  for (char& c : r.outcome.out)
    c = c >= '0' && c <= '9' ? '0' : c;
  r.after = snapshot(dir);
  return r;
}

// text with its first from replaced by to.
std::string replaced(std::string text, const std::string& from, const std::string& to) {
  if (const std::size_t at = text.find(from); at != std::string::npos)
    text.replace(at, from.size(), to);
  return text;
}

TEST(StandardStreams, AClosedStreamIsNoFileOfTheProgramsAndAClosedOutputAFailedWrite) {
  const Program programs[] = {
      {"Vantora", vantora_binary(), {"-g", "YOW"}},
      {"vantora-dry-run", vantora_dry_run_binary(), {"-g", "YOW"}},
      {"vantora-status", vantora_status_binary(), {}},
  };
  ScratchDir scratch;
  const fs::path dir = scratch.path() / "station";
  for (const Program& program : programs) {
    SCOPED_TRACE(program.name);
    const Ran usual = run(program, dir, {});
    ASSERT_FALSE(usual.outcome.err.empty()) << "the fixture tells of no problem";
    ASSERT_FALSE(usual.outcome.out.empty());

    StartOptions no_input;
    no_input.no_standard_input = true;
    const Ran without_input = run(program, dir, no_input);
    EXPECT_EQ(without_input.outcome.status, usual.outcome.status) << "standard input closed";
    EXPECT_EQ(without_input.outcome.out, usual.outcome.out) << "standard input closed";
    EXPECT_EQ(without_input.outcome.err, usual.outcome.err) << "standard input closed";
    EXPECT_EQ(without_input.after, usual.after)
        << "standard input closed\n"
        << describe_difference(usual.after, without_input.after);

    StartOptions no_error;
    no_error.no_standard_error = true;
    const Ran without_error = run(program, dir, no_error);
    EXPECT_EQ(without_error.outcome.status, usual.outcome.status) << "standard error closed";
    EXPECT_EQ(without_error.outcome.out, usual.outcome.out) << "standard error closed";
    EXPECT_EQ(without_error.after, usual.after)
        << "standard error closed\n"
        << describe_difference(usual.after, without_error.after);

    // As a full standard output, but for the reason the system gives.
    StartOptions full;
    full.out_path = "/dev/full";
    const Ran to_full = run(program, dir, full);
    StartOptions no_output;
    no_output.no_standard_output = true;
    const Ran without_output = run(program, dir, no_output);
    EXPECT_EQ(without_output.outcome.status, to_full.outcome.status) << "standard output closed";
    EXPECT_EQ(without_output.outcome.err,
              replaced(to_full.outcome.err, "No space left on device", "Bad file descriptor"))
        << "standard output closed";
    EXPECT_EQ(without_output.after, usual.after)
        << "standard output closed\n"
        << describe_difference(usual.after, without_output.after);
    // A run's files are handled all the same (status 1); a check whose report is cut short
    // cannot vouch for the directory (critical, 2).
    EXPECT_EQ(without_output.outcome.status, program.name == "vantora-status" ? 2 : 1)
        << "standard output closed";
    EXPECT_EQ(without_output.outcome.err, usual.outcome.err + program.name +
                                              ": cannot write standard output: Bad file "
                                              "descriptor\n")
        << "standard output closed";
  }
}

}  // namespace
}  // namespace vantora::system_test
