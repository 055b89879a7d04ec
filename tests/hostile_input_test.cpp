// What real directories hold: line endings of other systems, binary junk, NUL bytes, huge lines
// and stores, entries that are not regular files, names with spaces, and station codes with
// wildcard or path characters. Each run must end in bounded time, say what it did, and lose
// nothing.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <ostream>
#include <random>

#include "record.h"
#include "test_support.h"

namespace vantora::system_test {

using namespace test_support;

namespace {

// A well-formed observation line of the given date.
std::string observation(const std::string& date, const std::string& temperature = "-50") {
  return date + ",\"Clear\"," + temperature + ",1012,R,-80,75,15,NW,52,45,nil,-120,nil,2,nil,m";
}

// The line a reading of text is stored as.
std::string stored_line(const std::string& text) {
  RREC r;
  INITRREC(r);
  PARSEINTORREC(r, text, true);
  return PARSEFROMRREC(r);
}

bool has_line(const std::string& out, const std::string& line) {
  for (const std::string& l : lines_of(out)) {
    if (l == line)
      return true;
  }
  return false;
}

bool has_line_starting(const std::string& out, const std::string& prefix) {
  for (const std::string& l : lines_of(out)) {
    if (l.compare(0, prefix.size(), prefix) == 0)
      return true;
  }
  return false;
}

// A store is whole when its count line counts the lines that follow it, every line ends with a
// line feed, and no line holds a line ending of its own.
::testing::AssertionResult whole_store(const std::string& store) {
  if (store.empty() || store.back() != '\n')
    return ::testing::AssertionFailure() << "the store does not end with a line feed";
  if (store.find('\r') != std::string::npos)
    return ::testing::AssertionFailure() << "the store holds a carriage return";
  const std::vector<std::string> lines = lines_of(store);
  if (lines[0] != std::to_string(lines.size() - 1))
    return ::testing::AssertionFailure()
           << "count line " << lines[0] << " for " << lines.size() - 1 << " readings";
  return ::testing::AssertionSuccess();
}

class HostileInput : public ::testing::Test {
 protected:
  void put(const std::string& name, const std::string& content) {
    populate(dir_.path(), {{name, content}});
  }
  Outcome run(const std::vector<std::string>& args) {
    const Outcome outcome = run_vantora(dir_.path(), args);
    EXPECT_FALSE(outcome.timed_out) << "the run did not end";
    return outcome;
  }
  Snapshot files() const { return snapshot(dir_.path()); }
  std::string file(const std::string& name) const {
    const Snapshot s = files();
    const auto it = s.find(name);
    return it == s.end() ? "<missing>" : it->second;
  }
  const fs::path& path() const { return dir_.path(); }

  ScratchDir dir_;
};

TEST_F(HostileInput, CarriageReturnLineEndsAreNeverCarriedIntoTheStoreOrAnOutput) {
  put("Vantora-YOW.ini",
      "2\r\n" + observation("201901131200") + "\r\n" + observation("201901131000") + "\r\n");
  put("YOW-Observations1.tx", observation("201901131100") + "\r\nsecond line\r\n");
  const Outcome capture = run({"-g", "YOW"});
  EXPECT_EQ(capture.status, 0) << capture.out;
  EXPECT_EQ(file("Vantora-YOW.ini"), "3\n" + observation("201901131200") + "\n" +
                                         observation("201901131100") + "\n" +
                                         observation("201901131000") + "\n");

  // Old Mac line ends (CR alone) end lines too.
  put("CTO-Observations1.tx", observation("201901131130", "nil") + "\rjunk\r");
  put("CTO-kelpending.txt",
      "\"Snow\",nil,nil,nil,nil,nil,nil,nil,nil,nil,nil,nil,nil,nil,nil,nil \r\n");
  const Outcome process = run({"-p", "CTO", "YOW", "TeM"});
  EXPECT_EQ(process.status, 0) << process.out;
  const std::string out = file("CTO-Observations1.txt");
  EXPECT_EQ(out.find('\r'), std::string::npos) << out;
  EXPECT_EQ(out.back(), '\n');
  EXPECT_EQ(lines_of(out).size(), 1u);
  // The pending line's last field keeps its blank but not its line end.
  EXPECT_EQ(out.substr(out.size() - 6), ",nil \n");
  EXPECT_FALSE(files().count("CTO-kelpending.txt"));
}

TEST_F(HostileInput, BinaryJunkIsCapturedAsTextAndADamagedStoreIsRewrittenWhole) {
  std::mt19937 random(20190113);
  std::string junk;
  for (int i = 0; i < 4096; ++i)
    junk += static_cast<char>(random() & 0xFF);
  put("YOW-Observations1.tx", junk);
  put("Vantora-YOW.ini", junk.substr(100, 900));
  const Outcome capture = run({"-g", "YOW"});
  EXPECT_EQ(capture.status, 0) << capture.out;
  EXPECT_TRUE(has_line(capture.out, "Store file damaged: Vantora-YOW.ini"));
  EXPECT_EQ(file("YOW-Observations1.txt"), junk);
  const std::string store = file("Vantora-YOW.ini");
  EXPECT_TRUE(whole_store(store));
  EXPECT_NE(store.find(stored_line(junk.substr(0, junk.find_first_of("\r\n")))), std::string::npos);

  // The store written from junk loads cleanly.
  put("CTO-Observations1.tx", junk.substr(2000));
  const Outcome process = run({"-p", "CTO", "YOW", "TeM#RHA#WnU"});
  EXPECT_FALSE(has_line(process.out, "Store file damaged: Vantora-YOW.ini"));
  EXPECT_TRUE(files().count("CTO-Observations1.txt") || files().count("CTO-Observations1.tx"));
}

TEST_F(HostileInput, ANulByteInALineIsKeptLikeAnyOtherByte) {
  std::string line = observation("201901131200");
  line.insert(line.find("Clear") + 2, std::string(1, '\0'));
  put("YOW-Observations1.tx", line + "\n");
  EXPECT_EQ(run({"-g", "YOW"}).status, 0);
  EXPECT_EQ(file("Vantora-YOW.ini"), "1\n" + line + "\n");

  std::string source = observation("201901131300", "nil");
  source.insert(source.find("Clear") + 1, std::string(1, '\0'));
  put("CTO-Observations1.tx", source + "\n");
  const Outcome process = run({"-p", "CTO", "YOW", "TeU"});
  EXPECT_EQ(process.status, 0) << process.out;
  std::string want = source;
  want.replace(want.find("nil"), 3, "-50");
  EXPECT_EQ(file("CTO-Observations1.txt").substr(0, want.find(",1012")),
            want.substr(0, want.find(",1012")));
}

TEST_F(HostileInput, AOneMegabyteLineIsReadWithinItsFieldLimits) {
  const std::string huge = "201901131200,\"" + std::string(1 << 20, 'x');
  put("YOW-Observations1.tx", huge);
  put("CTO-Observations1.tx", huge + "\n");
  const Outcome capture = run({"-g", "YOW"});
  EXPECT_EQ(capture.status, 0);
  const std::string store = file("Vantora-YOW.ini");
  EXPECT_TRUE(whole_store(store));
  EXPECT_EQ(store, "1\n" + stored_line(huge) + "\n");
  EXPECT_LE(store.size(), 2u + 17 * 255 + 16 + 1);

  const Outcome process = run({"-ps", "CTO"});
  EXPECT_EQ(process.status, 0);
  EXPECT_EQ(file("CTO-Observations1.txt"), stored_line(huge) + "\n");
}

TEST_F(HostileInput, AStoreOfFiveThousandLinesKeepsTheNewestThousand) {
  // Readings 5000 down to 1, newest first, under a count line that claims all of them: the count
  // passes the table's size, so the store is damaged and its first 1000 readings are loaded.
  std::string lines;
  for (int i = 5000; i >= 1; --i)
    lines += observation("2019" + std::to_string(100000 + i)) + "\n";
  put("Vantora-YOW.ini", "5000\n" + lines);
  put("YOW-Observations1.tx", observation("2019999999") + "\n");
  const Outcome capture = run({"-g", "YOW"});
  EXPECT_EQ(capture.status, 0);
  EXPECT_TRUE(has_line(capture.out, "Store file damaged: Vantora-YOW.ini"));
  const std::vector<std::string> stored = lines_of(file("Vantora-YOW.ini"));
  ASSERT_EQ(stored.size(), 1001u);
  EXPECT_EQ(stored[0], "1000");
  EXPECT_EQ(stored[1], observation("2019999999"));
  EXPECT_EQ(stored[2], observation("2019105000"));
  EXPECT_EQ(stored[1000], observation("2019104002"));

  // With a count of 1000 the lines after the counted ones are ignored without complaint.
  put("Vantora-YOW.ini", "1000\n" + lines);
  put("CTO-Observations1.tx", observation("2019104000", "nil") + "\n");
  const Outcome process = run({"-p", "CTO", "YOW", "TeU"});
  EXPECT_EQ(process.status, 0);
  EXPECT_FALSE(has_line(process.out, "Store file damaged: Vantora-YOW.ini"));
  EXPECT_TRUE(has_line(process.out, "Well, no winner")) << "reading 4000 lies past the count";
}

// Entries that cannot be read as files: each is reported, left as it is, and the run says so in
// its exit status.
struct UnreadableCase {
  std::string name;
  std::vector<std::string> args;
  std::string entry;      // the name that is not a regular file
  bool fifo;              // a FIFO (else a directory)
  std::string message;    // a line the run prints
  std::string untouched;  // an observation that must stay waiting
};

// Test names and failure messages show the case by its name.
void PrintTo(const UnreadableCase& c, std::ostream* os) {
  *os << c.name;
}

class UnreadableEntry : public HostileInput,
                        public ::testing::WithParamInterface<UnreadableCase> {};

TEST_P(UnreadableEntry, IsReportedLeftAloneAndNeverWaitedOn) {
  const UnreadableCase& c = GetParam();
  put("Vantora-YOW.ini", "1\n" + observation("201901131200") + "\n");
  put("YOW-Observations2.tx", observation("201901131300") + "\n");
  put("CTO-Observations2.tx", observation("201901131300") + "\n");
  put("CTO-kelpending.txt", "\"Snow\",nil,nil,nil,nil,nil,nil,nil,nil,nil,nil,nil,1,nil,nil,nil\n");
  fs::remove(path() / c.entry);
  if (c.fifo)
    ASSERT_EQ(mkfifo((path() / c.entry).c_str(), 0644), 0);
  else
    fs::create_directory(path() / c.entry);
  const Snapshot before = files();
  const Outcome outcome = run(c.args);
  EXPECT_EQ(outcome.status, 1) << outcome.out;
  EXPECT_TRUE(has_line_starting(outcome.out, c.message)) << outcome.out;
  const Snapshot after = files();
  EXPECT_EQ(after.at(c.entry), before.at(c.entry));
  EXPECT_EQ(after.count(c.untouched), 1u) << describe_difference(before, after);
  if (after.count(c.untouched)) {
    EXPECT_EQ(after.at(c.untouched), before.at(c.untouched));
  }
}

INSTANTIATE_TEST_SUITE_P(
    DirectoriesAndFifos, UnreadableEntry,
    ::testing::Values(UnreadableCase{"ObservationDirectory",
                                     {"-g", "YOW"},
                                     "YOW-Observations1.tx",
                                     false,
                                     "Not a regular file: YOW-Observations1.tx",
                                     "YOW-Observations1.tx"},
                      UnreadableCase{"ObservationFifo",
                                     {"-ps", "CTO"},
                                     "CTO-Observations1.tx",
                                     true,
                                     "Not a regular file: CTO-Observations1.tx",
                                     "CTO-Observations1.tx"},
                      UnreadableCase{"StoreDirectory",
                                     {"-g", "YOW"},
                                     "Vantora-YOW.ini",
                                     false,
                                     "Cannot read Vantora-YOW.ini: ",
                                     "YOW-Observations2.tx"},
                      UnreadableCase{"StoreFifo",
                                     {"-p", "CTO", "YOW", "TeM"},
                                     "Vantora-YOW.ini",
                                     true,
                                     "Cannot read Vantora-YOW.ini: ",
                                     "CTO-Observations2.tx"},
                      UnreadableCase{"PendingDirectory",
                                     {"-ps", "CTO"},
                                     "CTO-kelpending.txt",
                                     false,
                                     "Cannot read CTO-kelpending.txt: ",
                                     "CTO-Observations2.tx"},
                      UnreadableCase{"PendingFifo",
                                     {"-p", "CTO", "YOW", "TeM"},
                                     "CTO-kelpending.txt",
                                     true,
                                     "Cannot read CTO-kelpending.txt: ",
                                     "CTO-Observations2.tx"}),
    [](const ::testing::TestParamInfo<UnreadableCase>& info) { return info.param.name; });

TEST_F(HostileInput, UnreadablePermissionsAreReported) {
  put("CTO-Observations1.tx", observation("201901131200") + "\n");
  fs::permissions(path() / "CTO-Observations1.tx", fs::perms::none);
  Outcome outcome;
  if (geteuid() == 0) {
    // Permission bits do not stop root, so the run goes as nobody (setpriv, of util-linux), from
    // a copy of the program in the scratch directory, which nobody may then enter.
    fs::copy_file(vantora_binary(), path() / "vantora-as-nobody");
    fs::permissions(path(), fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                fs::perms::others_read | fs::perms::others_exec);
    outcome = run_in(path(),
                     {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups",
                      "./vantora-as-nobody", "-ps", "CTO"},
                     run_time_limit());
    ASSERT_FALSE(outcome.timed_out) << "the run did not end";
  } else {
    outcome = run({"-ps", "CTO"});
  }
  fs::permissions(path() / "CTO-Observations1.tx", fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_EQ(outcome.status, 1);
  EXPECT_TRUE(has_line_starting(outcome.out, "Cannot read CTO-Observations1.tx: ")) << outcome.out;
  EXPECT_EQ(file("CTO-Observations1.tx"), observation("201901131200") + "\n");
}

TEST_F(HostileInput, NamesWithSpacesAreHandledLikeAnyOther) {
  put("YOW-Observations 2019 01 13.tx", observation("201901131200") + "\n");
  put("CTO-Observations 2019 01 13.tx", observation("201901131200", "nil") + "\n");
  EXPECT_EQ(run({"-g", "YOW"}).status, 0);
  EXPECT_TRUE(files().count("YOW-Observations 2019 01 13.txt"));
  EXPECT_EQ(file("Vantora-YOW.ini"), "1\n" + observation("201901131200") + "\n");
  EXPECT_EQ(run({"-p", "CTO", "YOW", "TeM"}).status, 0);
  EXPECT_EQ(file("CTO-Observations 2019 01 13.txt").substr(0, 30),
            observation("201901131200").substr(0, 30));
}

// A name with a line feed could otherwise write a line of its own into the trace or onto
// standard error; a name without control bytes, backslash and all, is shown as it is.
TEST_F(HostileInput, ANameWithControlBytesIsShownEscapedAndEveryOtherAsItIs) {
  const std::string forged = "YOW-Observations1\nFileName = forged.tx";
  const std::string plain = "YOW-Observations2\\n.tx";
  put(forged, observation("201901131200") + "\n");
  put(plain, observation("201901131300") + "\n");
  const Outcome dry = run_vantora_dry_run(path(), {"-g", "YOW"});
  EXPECT_TRUE(has_line(dry.out, "FileName = YOW-Observations1\\nFileName = forged.tx")) << dry.out;
  EXPECT_TRUE(has_line(dry.out,
                       "would rename YOW-Observations1\\nFileName = forged.tx to "
                       "YOW-Observations1\\nFileName = forged.txt"))
      << dry.out;
  EXPECT_FALSE(has_line(dry.out, "FileName = forged.tx")) << dry.out;
  const Outcome capture = run({"-g", "YOW"});
  EXPECT_EQ(capture.status, 0);
  EXPECT_TRUE(has_line(capture.out, "FileName = YOW-Observations1\\nFileName = forged.tx"))
      << capture.out;
  EXPECT_TRUE(has_line(capture.out, "FileName = " + plain)) << capture.out;
  EXPECT_EQ(lines_of(capture.out).size(), 2u) << capture.out;
  EXPECT_TRUE(files().count(forged + "t"));

  // A failure's lines, on both streams.
  const std::string odd = "CTO-Observations\t1\x01\\\x7f.tx";
  put(odd, observation("201901131200") + "\n");
  put(odd + "t", kDirectoryMarker);
  const Outcome failed = run({"-ps", "CTO"});
  EXPECT_EQ(failed.status, 1);
  const std::string line = "Cannot write CTO-Observations\\t1\\x01\\\\\\x7f.txt: Is a directory";
  EXPECT_EQ(failed.out, "Instruction String = \n" + line + "\n");
  EXPECT_EQ(failed.err, "Vantora: CTO: " + line + "\nVantora: CTO: 1 file left waiting\n");
}

TEST_F(HostileInput, AStationCodeIsLiteralTextNeverAPatternOrAPath) {
  put("YOW-Observations1.tx", observation("201901131200") + "\n");
  put("Y*-Observations1.tx", observation("201901131300") + "\n");
  fs::create_directory(path() / "sub");
  populate(path() / "sub", {{"YOW-Observations1.tx", observation("201901131400") + "\n"}});
  const Snapshot before = files();

  // "*" matches nothing but itself.
  const Outcome star = run({"-g", "*"});
  EXPECT_EQ(star.status, 0);
  EXPECT_TRUE(has_line(star.out, "File not found.")) << star.out;
  EXPECT_TRUE(files() == before) << describe_difference(before, files());

  // A code with a slash names no entry of the working directory, and nothing beyond it is read
  // or written.
  for (const std::vector<std::string>& args : {std::vector<std::string>{"-g", "sub/YOW"},
                                               {"-ps", "sub/YOW"},
                                               {"-p", "sub/YOW", "YOW", "TeM"},
                                               {"-g", "../YOW"}}) {
    const Outcome slash = run(args);
    EXPECT_EQ(slash.status, 0) << args[1];
    EXPECT_TRUE(has_line(slash.out, "File not found.")) << slash.out;
    EXPECT_TRUE(files() == before) << describe_difference(before, files());
    EXPECT_EQ(snapshot(path() / "sub").size(), 1u);
  }

  // A file whose name holds the "*" is that station's.
  const Outcome literal = run({"-g", "Y*"});
  EXPECT_EQ(literal.status, 0);
  EXPECT_TRUE(files().count("Y*-Observations1.txt"));
  EXPECT_TRUE(files().count("YOW-Observations1.tx"));
  EXPECT_EQ(file("Vantora-Y*.ini"), "1\n" + observation("201901131300") + "\n");
}

}  // namespace
}  // namespace vantora::system_test
