/*
 * Runs the built program in scratch directories and checks its exit status, its printed trace and
 * the files it leaves. Process runs (-p) take readings from YOW's store into CTO's waiting
 * observations, while inject-only runs (-ps) just lay the pending values over them. A finished
 * observation moves from a .tx name to the same name plus "t"; one that fails keeps its .tx file
 * and the run ends with status 1. Where two files wait, the expected results are built from the
 * directory's own listing order, because that order decides which observation gets the pending
 * values.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "pending.h"
#include "process_fixtures.h"
#include "test_support.h"

namespace vantora {
namespace {

using namespace test_support;
using namespace system_test;

using Files = std::map<std::string, std::string>;

// The command line's trace for "-p [-pr pref] CTO YOW ...".
std::string process_header(const std::string& pref = "") {
  // This part is printed once per run, ahead of the "Instruction String" line that each waiting
  // file adds. Runs with -ps print none of it.
  std::string out = "Put\n";
  if (!pref.empty())
    out += "Param = -pr\nFlag\nFavourite selected\n";
  return out +
         "Param = CTO\nParameter not a flag\nGot here.\nNo error at this point\n"
         "SourceLocCode = CTO\nDonorLocCode = YOW\n";
}

// Tests compare this whole map with the expected one, so a leftover input, a stray temporary or a
// missing output fails them as surely as wrong content does. A directory is shown as "<dir>"
// because it has no bytes to read.
Files directory_contents(const ScratchDir& dir) {
  Files files;
  for (const std::string& name : dir.names())
    files[name] = std::filesystem::is_directory(dir.path() / name) ? "<dir>" : dir.read(name);
  return files;
}

// The waiting observation files of dir in the order the directory lists them, which is the
// order the program handles them in.
std::vector<std::string> listing_order(const ScratchDir& dir) {
  std::vector<std::string> names;
  // The iterator's order is unspecified and is not sorted here on purpose: sorting could name a
  // different first file than the program meets. Call this after the last .tx file is created and
  // before the run, which renames them.
  for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
    const std::string name = entry.path().filename().string();
    // A finished "CTO-Observations1.txt" does not end in ".tx", so outputs are left out.
    if (name.starts_with("CTO-Observations") && name.ends_with(".tx"))
      names.push_back(name);
  }
  return names;
}

// Marks a file immutable so that even root cannot delete it; undone when the object goes.
class Immutable {
 public:
  // The file must already exist, since the flag is set through an open descriptor. Failure is not
  // reported here: callers check ok() and skip the test, as the flag needs both privilege and a
  // file system that supports it.
  explicit Immutable(const std::filesystem::path& path) : path_(path) { ok_ = set(true); }
  // The flag has to be cleared before the scratch directory is removed, or the file could not be
  // deleted with it. So an Immutable is declared after its ScratchDir, which makes it go first.
  ~Immutable() {
    if (ok_)
      set(false);
  }
  // A copy's destructor would clear the flag while the original still counts on it.
  Immutable(const Immutable&) = delete;
  Immutable& operator=(const Immutable&) = delete;
  bool ok() const { return ok_; }

 private:
  bool set(bool on) {
    const int fd = open(path_.c_str(), O_RDONLY | O_NONBLOCK);
    if (fd < 0)
      return false;
    // The current flags are read first and only the immutable bit is altered, so the file's other
    // attributes survive both setting and clearing.
    int flags = 0;
    bool done = ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
    if (done) {
      flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
      done = ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
    }
    close(fd);
    return done;
  }
  std::filesystem::path path_;
  bool ok_ = false;
};

const std::string kObs = "CTO-Observations1.tx";
const std::string kOut = "CTO-Observations1.txt";
const std::string kStore = "Vantora-YOW.ini";
const std::string kPending = "CTO-kelpending.txt";
// A pending line that only names the condition.
const std::string kSnowPending =
    "\"Snow\",nil,nil,nil,nil,nil,nil,nil,nil,nil,nil,nil,nil,nil,nil,nil\n";
// Holds for stores with one reading that is not later than the observation; a test with more
// readings or a later one spells out its own look-up lines.
const std::string kFound = "RC > 0\nWe have a winner at position 1\n";

// Every case gets a directory of its own, so no output or store carries over from one row to the
// next.
TEST(ProcessJob, EachLabelLetterAndPreference) {
  for (const ProcessCase& row : process_cases()) {
    const std::string where = row.instructions + " -pr " + row.pref + " on " + row.source;
    ScratchDir dir;
    dir.write(kStore, "1\n" + row.donor + "\n");
    dir.write(kObs, row.source + "\n");
    const Outcome run = run_vantora(dir.path(), process_args(row.instructions, row.pref));
    EXPECT_EQ(run.status, 0) << where;
    EXPECT_EQ(run.out, process_header(row.pref) + "Instruction String = " + row.instructions +
                           "\n" + kFound + row.trace)
        << where;
    // The input's .tx name is absent from the expected files, so this also checks that it was
    // removed, and that the donor's store was only read.
    EXPECT_EQ(directory_contents(dir), (Files{{kStore, "1\n" + row.donor + "\n"},
                                              {kOut, with_fields(row.source, row.changes) + "\n"}}))
        << where;
  }
}

// The store starts with its number of readings and lists them newest first. For an observation of
// 13:00 the 14:00 reading is too late, so the one of 12:00 at position 2 is taken: its 300 is
// traced as 30, where the neighbours would give 31 or 29. With the humidity nil, no other field
// changes.
TEST(ProcessJob, DonorReadingIsLookedUpByDate) {
  ScratchDir dir;
  const std::string newest = with_fields(kDonor, {{0, "201901131400"}, {2, "310"}});
  const std::string middle = with_fields(kDonor, {{0, "201901131200"}, {2, "300"}});
  const std::string oldest = with_fields(kDonor, {{0, "201901131000"}, {2, "290"}});
  const std::string store = "3\n" + newest + "\n" + middle + "\n" + oldest + "\n";
  dir.write(kStore, store);
  const std::string source = with_fields(kWarm, {{0, "201901131300"}, {2, "nil"}, {6, "nil"}});
  dir.write(kObs, source + "\n");
  const Outcome run = run_vantora(dir.path(), process_args("TeM"));
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out, process_header() +
                         "Instruction String = TeM\nRC > 0\nWe have a winner at position 2\n"
                         "Te = 30\n");
  EXPECT_EQ(directory_contents(dir),
            (Files{{kStore, store}, {kOut, with_fields(source, {{2, "300"}}) + "\n"}}));
}

// The donor reading is of 12:00. The 13:00 observation finds it, so the string is interpreted,
// refused, and the file stays. The 11:00 one finds none, so the string is never judged and the
// line passes unchanged to its .txt name.
TEST(ProcessJob, MalformedStringLeavesOnlyFilesWithADonorReading) {
  ScratchDir dir;
  const std::string store = "1\n" + kDonor + "\n";
  dir.write(kStore, store);
  const std::string later = with_fields(kWarm, {{0, "201901131300"}});
  const std::string earlier = with_fields(kWarm, {{0, "201901131100"}});
  dir.write("CTO-Observations-later.tx", later + "\n");
  dir.write("CTO-Observations-earlier.tx", earlier + "\n");
  std::string expected_out = process_header();
  for (const std::string& name : listing_order(dir)) {
    // The trace has one block per file in listing order, so it is assembled in that order instead
    // of being written out once.
    expected_out += "Instruction String = TeM#RHX\nRC > 0\n";
    expected_out += name == "CTO-Observations-later.tx"
                        ? "We have a winner at position 1\nDon't understand instruction string-3\n"
                        : "Well, no winner\n";
  }
  const Outcome run = run_vantora(dir.path(), process_args("TeM#RHX"));
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.out, expected_out);
  EXPECT_EQ(directory_contents(dir), (Files{{kStore, store},
                                            {"CTO-Observations-later.tx", later + "\n"},
                                            {"CTO-Observations-earlier.txt", earlier + "\n"}}));
}

// In the first row TeU alone accounts for both traced lines, the new temperature and the
// recomputation with humidity 60; RHX is then refused and DPU is not reached. Despite that trace
// the observation must stay as it was.
TEST(ProcessJob, GroupsBeforeAMalformedOneArePrintedButNotWritten) {
  struct Row {
    std::string instructions;
    std::string trace;
  };
  const std::vector<Row> rows = {
      {"TeU#RHX#DPU", "Te = 30\nTe = 30; RH = 60\nDon't understand instruction string-3\n"},
      {"BPU#Xx", "ProcessDatum(); Instruction = U\nDon't understand instruction string-2\n"},
      {"", "Don't understand instruction string-1\n"},
  };
  for (const Row& row : rows) {
    ScratchDir dir;
    dir.write(kStore, "1\n" + kDonor + "\n");
    dir.write(kObs, kWarm + "\n");
    dir.write(kPending, kSnowPending);
    const Outcome run = run_vantora(dir.path(), process_args(row.instructions));
    EXPECT_EQ(run.status, 1) << row.instructions;
    EXPECT_EQ(run.out, process_header() + "Instruction String = " + row.instructions + "\n" +
                           kFound + row.trace)
        << row.instructions;
    // The pending file is still under its own name and not a claim name, so its values remain
    // available to a later run.
    EXPECT_EQ(
        directory_contents(dir),
        (Files{{kStore, "1\n" + kDonor + "\n"}, {kObs, kWarm + "\n"}, {kPending, kSnowPending}}))
        << row.instructions;
  }
}

TEST(ProcessJob, PendingValuesComeAfterSubstitutionAndAreNotRecomputed) {
  ScratchDir dir;
  dir.write(kStore, "1\n" + kDonor + "\n");
  dir.write(kObs, kWarm + "\n");
  // Pending fields start at the condition, so the nth one lands one position further on in the
  // observation line. An empty quoted condition and nil leave the field alone, "Rising" is stored
  // as R, and the last value, "nil" with a blank after it, is not taken for nil but written as it
  // stands. The second line is ignored.
  dir.write(kPending,
            "\"\",5,nil,Rising,nil,nil,nil,nil,nil,nil,nil,nil,nil,nil,nil,nil \nsecond,line\n");
  const Outcome run = run_vantora(dir.path(), process_args("TeU"));
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out, process_header() + "Instruction String = TeU\n" + kFound +
                         "Te = 30\nTe = 30; RH = 60\n");
  // The dew point 214 and humidex 388 follow from the donor's 30 degrees and the observation's own
  // humidity of 60. The pending 5 then replaces the temperature, and those two stay as computed.
  EXPECT_EQ(directory_contents(dir),
            (Files{{kStore, "1\n" + kDonor + "\n"},
                   {kOut, with_fields(kWarm,
                                      {{2, "5"}, {4, "R"}, {5, "214"}, {11, "388"}, {16, "nil "}}) +
                              "\n"}}));
}

TEST(InjectOnlyJob, PendingValuesGoToTheFirstFileHandledOnly) {
  ScratchDir dir;
  const std::string first = with_fields(kWarm, {{0, "201901131300"}});
  const std::string second = with_fields(kWarm, {{0, "201901131100"}});
  dir.write("CTO-Observations-a.tx", first + "\n");
  dir.write("CTO-Observations-b.tx", second + "\n");
  // Unlike nil, an empty field is a value: it blanks the pressure, position 3 on the line.
  dir.write(kPending, "\"Snow\",nil,,nil,nil,nil,nil,nil,nil,nil,nil,nil,7,nil,nil,nil");
  const std::vector<std::string> order = listing_order(dir);
  ASSERT_EQ(order.size(), 2u);
  const Outcome run = run_vantora(dir.path(), {"-ps", "CTO"});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out, "Instruction String = \nInstruction String = \n");
  Files expected;
  for (const std::string& name : order) {
    const std::string& line = name == "CTO-Observations-a.tx" ? first : second;
    // Only the first file listed gets the values; the second is rewritten with its line unchanged.
    expected[name + "t"] =
        (name == order[0] ? with_fields(line, {{1, "\"Snow\""}, {3, ""}, {13, "7"}}) : line) + "\n";
  }
  EXPECT_EQ(directory_contents(dir), expected);
}

TEST(InjectOnlyJob, RewritesEachFileFromItsFirstLine) {
  struct Row {
    std::string what;
    Files before;
    Files after;
  };
  // Blanks around fields are dropped except in the last field, which keeps them and loses only the
  // carriage return. A pending file that changes nothing is still used up and removed.
  const std::vector<Row> rows = {
      {"three lines, blanks around fields",
       {{kObs,
         " 201901131200 , \"Cloudy\",250, 1012 ,F,nil,60,25,10,20,30,nil,nil,5,1013,4, m \r\n"
         "second\nthird\n"}},
       {{kOut, "201901131200,\"Cloudy\",250,1012,F,nil,60,25,10,20,30,nil,nil,5,1013,4, m \n"}}},
      {"an empty pending file is removed",
       {{kObs, kWarm + "\n"}, {kPending, ""}},
       {{kOut, kWarm + "\n"}}},
      {"a pending line of nothing but nil changes nothing",
       {{kObs, kWarm + "\n"},
        {kPending, "\"\",nil,nil,nil,nil,nil,nil,nil,nil,nil,nil,nil,nil,nil,nil,nil\n"}},
       {{kOut, kWarm + "\n"}}},
      {"a line ending alone is one empty observation",
       {{kObs, "\n"}},
       {{kOut, ",\",,,,,,,,,,,,,,,\n"}}},
  };
  for (const Row& row : rows) {
    ScratchDir dir;
    for (const auto& [name, content] : row.before)
      dir.write(name, content);
    const Outcome run = run_vantora(dir.path(), {"-ps", "CTO"});
    EXPECT_EQ(run.status, 0) << row.what;
    EXPECT_EQ(run.out, "Instruction String = \n") << row.what;
    EXPECT_EQ(directory_contents(dir), row.after) << row.what;
  }
}

// With no bytes there is no observation to lay values over, so the pending file keeps its name for
// a later one. A file holding just a line ending does count as an observation, as the test above
// shows.
TEST(InjectOnlyJob, AnEmptySourceFileIsRenamedAndThePendingFileWaits) {
  ScratchDir dir;
  dir.write(kObs, "");
  dir.write(kPending, kSnowPending);
  const Outcome run = run_vantora(dir.path(), {"-ps", "CTO"});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out, "Instruction String = \nSource file empty\n");
  EXPECT_EQ(directory_contents(dir), (Files{{kOut, ""}, {kPending, kSnowPending}}));
}

// The entry is refused before any donor look-up: the trace has no "RC > 0" line.
TEST(ProcessJob, EntriesAndFilesThatCannotBeHandledWait) {
  ScratchDir dir;
  std::filesystem::create_directory(dir.path() / kObs);
  dir.write(kStore, "1\n" + kDonor + "\n");
  const Outcome run = run_vantora(dir.path(), process_args("TeU"));
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.out,
            process_header() + "Instruction String = TeU\nNot a regular file: " + kObs + "\n");
  EXPECT_EQ(directory_contents(dir), (Files{{kStore, "1\n" + kDonor + "\n"}, {kObs, "<dir>"}}));
}

TEST(InjectOnlyJob, APendingFileThatCannotBeReadKeepsTheObservationWaiting) {
  ScratchDir dir;
  dir.write(kObs, kWarm + "\n");
  std::filesystem::create_directory(dir.path() / kPending);
  const Outcome run = run_vantora(dir.path(), {"-ps", "CTO"});
  EXPECT_EQ(run.status, 1);
  // Only the start of the output is compared, which leaves the system's reason after the colon
  // open.
  EXPECT_EQ(run.out.rfind("Instruction String = \nCannot read " + kPending + ": ", 0), 0u)
      << run.out;
  EXPECT_EQ(directory_contents(dir), (Files{{kObs, kWarm + "\n"}, {kPending, "<dir>"}}));
}

TEST(InjectOnlyJob, AnOutputThatCannotBeWrittenLeavesInputAndClaimedPending) {
  ScratchDir dir;
  dir.write(kObs, kWarm + "\n");
  dir.write(kPending, kSnowPending);
  std::filesystem::create_directory(dir.path() / kOut);
  const Outcome run = run_vantora(dir.path(), {"-ps", "CTO"});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.out, "Instruction String = \nCannot write " + kOut + ": Is a directory\n");
  // The pending file is held for the observation that waits, under its claim name.
  EXPECT_EQ(
      directory_contents(dir),
      (Files{{kObs, kWarm + "\n"}, {kOut, "<dir>"}, {pending_claim_name(kObs), kSnowPending}}));
}

// Two waiting files, a and b, and the order the program takes them in.
struct TwoFiles {
  // The two lines differ only in their date, which is enough to tell whose line ended up in which
  // output.
  std::string first = with_fields(kWarm, {{0, "201901131300"}});
  std::string second = with_fields(kWarm, {{0, "201901131100"}});
  std::vector<std::string> order;
  std::string line_of(const std::string& name) const {
    return name == "CTO-Observations-a.tx" ? first : second;
  }
};

TwoFiles write_two_files(const ScratchDir& dir) {
  TwoFiles files;
  dir.write("CTO-Observations-a.tx", files.first + "\n");
  dir.write("CTO-Observations-b.tx", files.second + "\n");
  files.order = listing_order(dir);
  return files;
}

// Here the output is written with the pending values and only the removal of the input fails. The
// claim, named after the stuck file, ties the values to it while the other file is written without
// them.
TEST(InjectOnlyJob, AnInputThatCannotBeDeletedKeepsThePendingFileForItsRerun) {
  ScratchDir dir;
  const TwoFiles files = write_two_files(dir);
  ASSERT_EQ(files.order.size(), 2u);
  const std::string stuck = files.order[0];
  const std::string next = files.order[1];
  dir.write(kPending, kSnowPending);
  const Immutable keep(dir.path() / stuck);
  if (!keep.ok())
    GTEST_SKIP() << "the file system cannot mark files immutable";
  const Outcome run = run_vantora(dir.path(), {"-ps", "CTO"});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.out, "Instruction String = \nCannot delete " + stuck +
                         ": Operation not permitted\nInstruction String = \n");
  // The next run reproduces the first output; the second file must not take the values too.
  EXPECT_EQ(directory_contents(dir),
            (Files{{stuck, files.line_of(stuck) + "\n"},
                   {stuck + "t", with_fields(files.line_of(stuck), {{1, "\"Snow\""}}) + "\n"},
                   {next + "t", files.line_of(next) + "\n"},
                   {pending_claim_name(stuck), kSnowPending}}));
}

// A pending file that cannot be moved could not be removed once used either: laid over every
// observation to come, it would be used again and again. Every observation waits instead.
TEST(InjectOnlyJob, APendingFileThatCannotBeMovedKeepsTheObservationsWaiting) {
  ScratchDir dir;
  const TwoFiles files = write_two_files(dir);
  ASSERT_EQ(files.order.size(), 2u);
  const std::string pending = "\"\",5,nil,nil,nil,nil,nil,nil,nil,nil,nil,nil,nil,nil,nil,nil\n";
  dir.write(kPending, pending);
  const Immutable keep(dir.path() / kPending);
  if (!keep.ok())
    GTEST_SKIP() << "the file system cannot mark files immutable";
  const Outcome run = run_vantora(dir.path(), {"-ps", "CTO"});
  EXPECT_EQ(run.status, 1);
  const std::string refused = "Cannot rename " + kPending + ": Operation not permitted\n";
  // The move is tried anew for each observation, so the refusal appears twice, and neither gets an
  // output.
  EXPECT_EQ(run.out, "Instruction String = \n" + refused + "Instruction String = \n" + refused);
  const std::string& first = files.order[0];
  const std::string& second = files.order[1];
  EXPECT_EQ(directory_contents(dir), (Files{{first, files.line_of(first) + "\n"},
                                            {second, files.line_of(second) + "\n"},
                                            {kPending, pending}}));
}

// A directory under the output's name makes the write fail for the first file alone. The second is
// still handled in the same run, but without the values, which stay claimed for the first.
TEST(InjectOnlyJob, PendingValuesKeptForAFileThatFailedGoToNoOtherFile) {
  ScratchDir dir;
  const TwoFiles files = write_two_files(dir);
  ASSERT_EQ(files.order.size(), 2u);
  const std::string stuck = files.order[0];
  const std::string next = files.order[1];
  dir.write(kPending, kSnowPending);
  std::filesystem::create_directory(dir.path() / (stuck + "t"));
  const Outcome run = run_vantora(dir.path(), {"-ps", "CTO"});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.out, "Instruction String = \nCannot write " + stuck +
                         "t: Is a directory\nInstruction String = \n");
  EXPECT_EQ(directory_contents(dir), (Files{{stuck, files.line_of(stuck) + "\n"},
                                            {stuck + "t", "<dir>"},
                                            {next + "t", files.line_of(next) + "\n"},
                                            {pending_claim_name(stuck), kSnowPending}}));
}

}  // namespace
}  // namespace vantora
