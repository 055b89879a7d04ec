// Every problem that leaves a file waiting or stops a job, and every run that handles files
// without the donor's store, is also one line on standard error, "Vantora: CODE: MESSAGE", and a
// run that ends with status 1 ends there with how many files it left waiting; the trace on
// standard output is what it always was.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ostream>

#include "test_support.h"

namespace vantora::system_test {

using namespace test_support;

namespace {

std::string observation(const std::string& date) {
  return date + ",\"Clear\",-50,1012,R,-80,75,15,NW,52,45,nil,-120,nil,2,nil,m";
}

const std::string kProcessHeader =
    "Put\nParam = CTO\nParameter not a flag\nGot here.\nNo error at this point\n"
    "SourceLocCode = CTO\nDonorLocCode = YOW\n";

struct MessageCase {
  std::string name;
  Snapshot files;
  std::vector<std::string> args;
  int status;
  std::string out;  // the trace
  std::string err;  // what the operator is told
};

// Test names and failure messages show the case by its name.
void PrintTo(const MessageCase& c, std::ostream* os) {
  *os << c.name;
}

class OperatorMessages : public ::testing::TestWithParam<MessageCase> {};

TEST_P(OperatorMessages, GoToStandardErrorBesideTheTrace) {
  const MessageCase& c = GetParam();
  ScratchDir dir;
  populate(dir.path(), c.files);
  const Outcome outcome = run_vantora(dir.path(), c.args);
  EXPECT_EQ(outcome.status, c.status);
  EXPECT_EQ(outcome.out, c.out);
  EXPECT_EQ(outcome.err, c.err);
}

const std::string kStore = "1\n" + observation("201901131200") + "\n";

INSTANTIATE_TEST_SUITE_P(
    EachKindOfProblem, OperatorMessages,
    ::testing::Values(
        MessageCase{"CannotRename",
                    {{"YOW-Observations1.tx", observation("a") + "\n"},
                     {"YOW-Observations1.txt", kDirectoryMarker}},
                    {"-g", "YOW"},
                    1,
                    "FileName = YOW-Observations1.tx\n"
                    "Cannot rename YOW-Observations1.tx: Is a directory\n",
                    "Vantora: YOW: Cannot rename YOW-Observations1.tx: Is a directory\n"
                    "Vantora: YOW: 1 file left waiting\n"},
        MessageCase{"CannotWrite",
                    {{"CTO-Observations1.tx", observation("a") + "\n"},
                     {"CTO-Observations1.txt", kDirectoryMarker},
                     {"CTO-Observations2.tx", observation("b") + "\n"},
                     {"CTO-Observations2.txt", kDirectoryMarker}},
                    {"-ps", "CTO"},
                    1,
                    "Instruction String = \nCannot write CTO-Observations1.txt: Is a directory\n"
                    "Instruction String = \nCannot write CTO-Observations2.txt: Is a directory\n",
                    "Vantora: CTO: Cannot write CTO-Observations1.txt: Is a directory\n"
                    "Vantora: CTO: Cannot write CTO-Observations2.txt: Is a directory\n"
                    "Vantora: CTO: 2 files left waiting\n"},
        MessageCase{"CannotReadThePendingFile",
                    {{"CTO-Observations1.tx", observation("a") + "\n"},
                     {"CTO-kelpending.txt", kDirectoryMarker}},
                    {"-ps", "CTO"},
                    1,
                    "Instruction String = \nCannot read CTO-kelpending.txt: Is a directory\n",
                    "Vantora: CTO: Cannot read CTO-kelpending.txt: Is a directory\n"
                    "Vantora: CTO: 1 file left waiting\n"},
        MessageCase{"NotARegularFile",
                    {{"YOW-Observations1.tx", kDirectoryMarker}},
                    {"-g", "YOW"},
                    1,
                    "FileName = YOW-Observations1.tx\nNot a regular file: YOW-Observations1.tx\n",
                    "Vantora: YOW: Not a regular file: YOW-Observations1.tx\n"
                    "Vantora: YOW: 1 file left waiting\n"},
        MessageCase{"StoreThatCannotBeRead",
                    {{"Vantora-YOW.ini", kDirectoryMarker},
                     {"CTO-Observations1.tx", observation("a") + "\n"},
                     {"CTO-Observations2.tx", observation("b") + "\n"}},
                    {"-p", "CTO", "YOW", "TeM"},
                    1,
                    kProcessHeader + "Cannot read Vantora-YOW.ini: Is a directory\n",
                    "Vantora: CTO: Cannot read Vantora-YOW.ini: Is a directory\n"
                    "Vantora: CTO: 2 files left waiting\n"},
        // A damaged store is used as far as it goes: the run ends well.
        MessageCase{"DamagedStore",
                    {{"Vantora-YOW.ini", "3\n" + observation("b") + "\n"}},
                    {"-g", "YOW"},
                    0,
                    "Store file damaged: Vantora-YOW.ini\nFile not found.\n",
                    "Vantora: YOW: Store file damaged: Vantora-YOW.ini\n"},
        MessageCase{"MalformedInstructionString",
                    {{"Vantora-YOW.ini", kStore},
                     {"CTO-Observations1.tx", observation("201901131300") + "\n"}},
                    {"-p", "CTO", "YOW", "TeM#RHX"},
                    1,
                    kProcessHeader +
                        "Instruction String = TeM#RHX\nRC > 0\nWe have a winner at position 1\n"
                        "Don't understand instruction string-3\n",
                    "Vantora: CTO: Don't understand instruction string TeM#RHX; "
                    "CTO-Observations1.tx left waiting\n"
                    "Vantora: CTO: 1 file left waiting\n"},
        // A donor code that finds no store (mistyped, or swapped with the source's): the files
        // are handled without substitution, as on a first run before any capture, and the
        // operator is told, since the handled files are never processed again.
        MessageCase{"NoStore",
                    {{"CTO-Observations1.tx", observation("a") + "\n"},
                     {"CTO-Observations2.tx", observation("b") + "\n"}},
                    {"-p", "CTO", "YOW", "TeM"},
                    0,
                    kProcessHeader + "Instruction String = TeM\nInstruction String = TeM\n",
                    "Vantora: CTO: no store Vantora-YOW.ini: 2 files handled without donor "
                    "readings\n"},
        MessageCase{"NoStoreOneFile",
                    {{"CTO-Observations1.tx", observation("a") + "\n"}},
                    {"-p", "CTO", "YOW", "TeM"},
                    0,
                    kProcessHeader + "Instruction String = TeM\n",
                    "Vantora: CTO: no store Vantora-YOW.ini: 1 file handled without donor "
                    "readings\n"},
        // With no file handled there is nothing to mend.
        MessageCase{"NoStoreNoFile",
                    {},
                    {"-p", "CTO", "YOW", "TeM"},
                    0,
                    kProcessHeader + "File not found.\n",
                    ""},
        // Nothing goes wrong: nothing is said.
        MessageCase{"NoProblem",
                    {{"YOW-Observations1.tx", observation("a") + "\n"}},
                    {"-g", "YOW"},
                    0,
                    "FileName = YOW-Observations1.tx\n",
                    ""}),
    [](const ::testing::TestParamInfo<MessageCase>& info) { return info.param.name; });

// A directory that cannot be locked (here a lock call made to fail) is told, and the run goes on.
TEST(OperatorMessage, ALockThatCannotBeTakenIsToldAndTheRunGoesOn) {
  if (std::system("strace -V >/dev/null 2>&1") != 0)
    GTEST_SKIP() << "strace is not installed";
  if (vantora_sanitized())
    setenv("ASAN_OPTIONS", "detect_leaks=0", 1);
  ScratchDir dir, logs;
  dir.write("YOW-Observations1.tx", observation("a") + "\n");
  const Outcome outcome = run_in(dir.path(),
                                 {"strace", "-qq", "-o", (logs.path() / "trace").string(), "-e",
                                  "inject=flock:error=ENOLCK", "--", vantora_binary(), "-g", "YOW"},
                                 run_time_limit());
  EXPECT_EQ(outcome.status, 0);
  EXPECT_EQ(outcome.out, "FileName = YOW-Observations1.tx\n");
  EXPECT_EQ(outcome.err, "Vantora: YOW: Cannot lock " + fs::canonical(dir.path()).string() +
                             ": No locks available; the run goes on without the lock\n");
  EXPECT_TRUE(dir.exists("YOW-Observations1.txt"));
}

// With standard input closed, the first descriptor the run opens is 0; with no lock either, a
// capture and an inject-only run still handle their files and tell only of the lock.
TEST(OperatorMessage, NoStandardInputAndNoLockLeaveTheJobsAsTheyAre) {
  if (std::system("strace -V >/dev/null 2>&1") != 0)
    GTEST_SKIP() << "strace is not installed";
  if (vantora_sanitized())
    setenv("ASAN_OPTIONS", "detect_leaks=0", 1);
  for (const std::vector<std::string>& args :
       std::vector<std::vector<std::string>>{{"-g", "YOW"}, {"-ps", "CTO"}}) {
    SCOPED_TRACE(args[0]);
    ScratchDir dir, logs;
    dir.write(args[1] + "-Observations1.tx", observation("a") + "\n");
    StartOptions options;
    options.no_standard_input = true;
    std::vector<std::string> argv{"strace", "-qq",
                                  "-o",     (logs.path() / "trace").string(),
                                  "-e",     "inject=flock:error=ENOLCK",
                                  "--",     vantora_binary()};
    argv.insert(argv.end(), args.begin(), args.end());
    const Outcome outcome = run_in(dir.path(), argv, run_time_limit(), options);
    EXPECT_EQ(outcome.status, 0) << outcome.out;
    EXPECT_EQ(outcome.err, "Vantora: " + args[1] + ": Cannot lock " +
                               fs::canonical(dir.path()).string() +
                               ": No locks available; the run goes on without the lock\n");
    EXPECT_EQ(outcome.out.find("Success"), std::string::npos) << outcome.out;
    EXPECT_TRUE(dir.exists(args[1] + "-Observations1.txt"));
    EXPECT_FALSE(dir.exists(args[1] + "-Observations1.tx"));
  }
}

}  // namespace
}  // namespace vantora::system_test
