// Every problem that leaves a file waiting or stops a job, every problem with a file that was
// handled, and every run that handles files without the donor's store, is also one line on
// standard error, "Vantora: CODE: MESSAGE"; a run that leaves files waiting ends there with how
// many, exactly as many as the directory then shows waiting. The trace on standard output is
// what it always was.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <ostream>
#include <regex>
#include <sstream>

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
  std::string out;  // the trace, {DIR} standing for the directory's path
  std::string err;  // what the operator is told, the same
  // The last fsync of the run fails with EIO (injected through strace): the flush of the
  // directory after the run's last renames or deletions.
  bool last_fsync_fails = false;
  std::vector<std::string> names_after = {};  // when given, the directory's names after the run
};

// Test names and failure messages show the case by its name.
void PrintTo(const MessageCase& c, std::ostream* os) {
  *os << c.name;
}

class OperatorMessages : public ::testing::TestWithParam<MessageCase> {};

bool strace_missing() {
  return std::system("strace -V >/dev/null 2>&1") != 0;
}

// The program's command line under strace, tracing fsync into log and failing the call inject
// names (none when it is empty).
std::vector<std::string> traced_command(const std::string& log, const std::string& inject,
                                        const std::vector<std::string>& args) {
  std::vector<std::string> argv{"strace", "-qq", "-o", log, "-e", "trace=fsync"};
  if (!inject.empty())
    argv.insert(argv.end(), {"-e", "inject=" + inject});
  argv.push_back("--");
  const std::vector<std::string> program = vantora_command(args);
  argv.insert(argv.end(), program.begin(), program.end());
  return argv;
}

// How many fsyncs a clean run of c makes.
int fsyncs_of(const MessageCase& c) {
  ScratchDir dir, logs;
  populate(dir.path(), c.files);
  const std::string log = (logs.path() / "trace").string();
  run_in(dir.path(), traced_command(log, "", c.args), run_time_limit());
  std::ifstream in(log);
  std::stringstream text;
  text << in.rdbuf();
  int calls = 0;
  for (const std::string& line : lines_of(text.str()))
    calls += line.starts_with("fsync(") ? 1 : 0;
  return calls;
}

TEST_P(OperatorMessages, GoToStandardErrorBesideTheTrace) {
  const MessageCase& c = GetParam();
  if (c.last_fsync_fails && strace_missing())
    GTEST_SKIP() << "strace is not installed";
  if (c.last_fsync_fails && vantora_sanitized())
    setenv("ASAN_OPTIONS", "detect_leaks=0", 1);
  ScratchDir dir, logs;
  populate(dir.path(), c.files);
  const Outcome outcome =
      c.last_fsync_fails
          ? run_in(dir.path(),
                   traced_command((logs.path() / "trace").string(),
                                  "fsync:error=EIO:when=" + std::to_string(fsyncs_of(c)), c.args),
                   run_time_limit())
          : run_vantora(dir.path(), c.args);
  const std::string path = fs::canonical(dir.path()).string();
  EXPECT_EQ(outcome.status, c.status);
  EXPECT_EQ(outcome.out, std::regex_replace(c.out, std::regex("\\{DIR\\}"), path));
  EXPECT_EQ(outcome.err, std::regex_replace(c.err, std::regex("\\{DIR\\}"), path));
  // The summary and the directory tell the same number of waiting files.
  const Snapshot after = snapshot(dir.path());
  EXPECT_EQ(waiting_in_summary(outcome.err), waiting_in(after, c.args[1]));
  if (!c.names_after.empty()) {
    EXPECT_EQ(dir.names(), c.names_after);
  }
  if (c.last_fsync_fails) {
    // Nothing is lost: the next run settles what the failed flush left, and ends well.
    const Outcome again = run_vantora(dir.path(), c.args);
    EXPECT_EQ(again.status, 0) << again.out << again.err;
    EXPECT_EQ(again.err, "");
    for (const std::string& name : dir.names()) {
      EXPECT_FALSE(name.ends_with(".kelpending")) << name;
    }
  }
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
        // An entry under a claim's name that is no claim (a directory) is a problem with an entry
        // that is none of the waiting files: it stays, the run ends with status 1, and no file
        // waits.
        MessageCase{"ClaimThatIsADirectory",
                    {{"CTO-Observations1.txt", observation("a") + "\n"},
                     {".CTO-Observations1.tx.kelpending", kDirectoryMarker}},
                    {"-ps", "CTO"},
                    1,
                    "Cannot read .CTO-Observations1.tx.kelpending: Not a regular file\n"
                    "File not found.\n",
                    "Vantora: CTO: Cannot read .CTO-Observations1.tx.kelpending: Not a regular "
                    "file\n"},
        // The input is deleted and its output written; making the deletion durable failed. The
        // claim stays for the next run to settle.
        MessageCase{"DeletionsNotDurable",
                    {{"CTO-Observations1.tx", observation("a") + "\n"},
                     {"CTO-kelpending.txt", "\"Snow\",nil,nil\n"}},
                    {"-ps", "CTO"},
                    1,
                    "Instruction String = \n"
                    "Cannot make the deletions in {DIR} durable: Input/output error\n",
                    "Vantora: CTO: Cannot make the deletions in {DIR} durable: Input/output "
                    "error\n",
                    true,
                    {".CTO-Observations1.tx.kelpending", "CTO-Observations1.txt"}},
        // The files are captured and renamed; making the renames durable failed: said once.
        MessageCase{"RenamesNotDurable",
                    {{"YOW-Observations1.tx", observation("a") + "\n"},
                     {"YOW-Observations2.tx", observation("b") + "\n"}},
                    {"-g", "YOW"},
                    1,
                    "FileName = YOW-Observations1.tx\nFileName = YOW-Observations2.tx\n"
                    "Cannot make the renames in {DIR} durable: Input/output error\n",
                    "Vantora: YOW: Cannot make the renames in {DIR} durable: Input/output error\n",
                    true,
                    {"Vantora-YOW.ini", "YOW-Observations1.txt", "YOW-Observations2.txt"}},
        MessageCase{"EmptyFileRenameNotDurable",
                    {{"CTO-Observations1.tx", ""}},
                    {"-ps", "CTO"},
                    1,
                    "Instruction String = \nSource file empty\n"
                    "Cannot make the renames in {DIR} durable: Input/output error\n",
                    "Vantora: CTO: Cannot make the renames in {DIR} durable: Input/output error\n",
                    true,
                    {"CTO-Observations1.txt"}},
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
