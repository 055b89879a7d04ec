// vantora-status as an operator and a monitoring system see it: each figure and each exit
// status on a small directory, hostile names in every report, and a run traced to show that it
// changes nothing in the directory.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <map>
#include <regex>
#include <sstream>

#include "test_support.h"

namespace vantora::system_test {

using namespace test_support;

namespace {

// Observations of the last half hour, so that no station is silent unless a case makes it so;
// the store's readings keep dates of their own.
const std::string kLine1 = line_dated_minutes_ago(20);
// Dated ten minutes after kLine1 and holding different figures, so a directory with both has one
// definite newest observation.
const std::string kLine2 =
    line_dated_minutes_ago(10, "\"Sunny\",240,1012,F,151,60,24,230,13,nil,nil,nil,nil,0,nil,mm");
// The dates are fixed because the Store case looks for them literally: 10:00 here is the oldest
// reading and 11:00 in kReading2 the newest.
const std::string kReading1 =
    "2019-07-14 10:00,\"Sunny\",236,1013,U,150,64,24,230,13,nil,nil,nil,nil,0,nil,mm\n";
const std::string kReading2 =
    "2019-07-14 11:00,\"Sunny\",240,1012,F,151,60,24,230,13,nil,nil,nil,nil,0,nil,mm\n";
// Sixteen fields without a date. Only the 7th (15), the 14th (2) and the 16th (mm) are set; the
// empty string and nil count as not set. That is why the pending case expects exactly the fields
// Vs, Pr and PU.
const std::string kManual = "\"\",nil,nil,nil,nil,nil,15,nil,nil,nil,nil,nil,nil,2,nil,mm\n";

// One directory, one command line and what the run must answer. The test body holds no knowledge
// of a case, so a new situation needs only a new entry in cases().
struct StatusCase {
  std::string name;
  // Name to content. kDirectoryMarker as the content makes a directory of that name, which is how
  // the cases get an entry that exists but cannot be read as a file.
  Snapshot files;
  // A file not named here keeps the date that populate gave it. A negative number dates the file
  // ahead: -60 is an hour from now. Each name must also be in files, or dating it fails.
  std::map<std::string, int> minutes_old;  // files whose modification time lies back so far
  std::vector<std::string> args;
  // In the cases below 0 means nothing to report, 1 a warning, 2 something critical, and 3 no
  // station found or arguments that cannot be used.
  int status;
  // Compared whole and in order, so an empty list demands a silent standard error.
  std::vector<std::string> errors;  // standard error, line by line; "{dir}" the directory
  // Found as substrings, which lets an age be cut short where the clock moves on: 180 minutes are
  // 10800 seconds, and "108" still matches up to 10899. Three days are 259200 seconds, matched by
  // "2592".
  std::vector<std::string> json;    // pieces of the JSON document (run with --json)
};

// GoogleTest finds this by argument-dependent lookup and prints the case's name in a failure
// instead of the bytes of the struct.
void PrintTo(const StatusCase& c, std::ostream* os) {
  *os << c.name;
}

// Must return void, because ASSERT_FALSE leaves the function with a bare return. The failure is
// recorded, but the calling test goes on.
void age(const fs::path& file, int minutes) {
  std::error_code error;
  fs::last_write_time(file, fs::file_time_type::clock::now() - std::chrono::minutes(minutes),
                      error);
  ASSERT_FALSE(error) << file << ": " << error.message();
}

// The waiting files are set against a default limit of 120 minutes: one of 30 is fresh, one of 180
// is stale and shown as "3 h 00 min". With --stale 200 the same 180 minutes are no longer stale,
// and with --stale 58 a file of 59 minutes already is.
std::vector<StatusCase> cases() {
  // A store begins with its number of readings and lists the newest first. DamagedStore breaks
  // that rule by announcing 5 and holding one.
  const std::string store2 = "2\n" + kReading2 + kReading1;
  return {
      {"EmptyDirectory",
       {},
       {},
       {},
       3,
       {"vantora-status: No station in {dir}: no observation file, store, pending file or claim"},
       {"\"exit_status\":3", "\"stations\":[]"}},
      {"FreshWaitingFile",
       {{"CTO-Observations1.tx", kLine1}},
       {{"CTO-Observations1.tx", 30}},
       {},
       0,
       {},
       {"\"waiting\":{\"count\":1,\"stale\":0,\"unreadable\":0,\"oldest\":{\"name\":"
        "\"CTO-Observations1.tx\""}},
      {"StaleWaitingFile",
       {{"CTO-Observations1.tx", kLine1}, {"CTO-Observations2.tx", kLine2}},
       {{"CTO-Observations1.tx", 180}, {"CTO-Observations2.tx", 10}},
       {},
       1,
       {"vantora-status: CTO: 1 waiting file older than 120 minutes; the oldest, "
        "CTO-Observations1.tx, is 3 h 00 min old"},
       {"\"count\":2,\"stale\":1", "\"age_seconds\":108"}},
      {"StaleLimitGiven",
       {{"CTO-Observations1.tx", kLine1}},
       {{"CTO-Observations1.tx", 180}},
       {"--stale", "200"},
       0,
       {},
       {"\"stale_minutes\":200", "\"stale\":0"}},
      {"HandledFilesOnly",
       {{"CTO-Observations1.txt", kLine1}, {"CTO-Observations2.txt", kLine2}},
       {},
       {},
       0,
       {},
       {"\"handled\":{\"count\":2,\"newest\":{\"name\":\"CTO-Observations"}},
      {"Store",
       {{"Vantora-YOW.ini", store2}},
       {},
       {},
       0,
       {},
       {"\"store\":{\"present\":true,\"readable\":true,\"damaged\":false,\"readings\":2,"
        "\"newest\":\"2019-07-14T11:00:00",
        "\"oldest\":\"2019-07-14T10:00:00"}},
      {"DamagedStore",
       {{"Vantora-YOW.ini", "5\n" + kLine2}},
       {},
       {},
       2,
       {"vantora-status: YOW: Store file damaged: Vantora-YOW.ini"},
       {"\"damaged\":true,\"readings\":1", "\"severity\":\"critical\""}},
      {"UnreadableStore",
       {{"Vantora-YOW.ini", kDirectoryMarker}},
       {},
       {},
       2,
       {"vantora-status: YOW: Cannot read Vantora-YOW.ini: Is a directory"},
       {"\"readable\":false"}},
      {"UnreadableObservation",
       {{"CTO-Observations1.tx", kDirectoryMarker}},
       {},
       {},
       2,
       {"vantora-status: CTO: Not a regular file: CTO-Observations1.tx"},
       {"\"unreadable\":1"}},
      {"PendingGoesToTheFileWithoutAClaim",
       {{"CTO-Observations1.tx", kLine1},
        {"CTO-Observations2.tx", kLine2},
        {".CTO-Observations1.tx.kelpending", kManual},
        {"CTO-kelpending.txt", kManual}},
       {},
       {},
       0,
       {},
       {"\"pending\":{\"present\":true,\"readable\":true,\"source\":\"CTO-kelpending.txt\","
        "\"fields\":[\"Vs\",\"Pr\",\"PU\"],\"goes_to\":\"CTO-Observations2.tx\"}",
        "{\"name\":\".CTO-Observations1.tx.kelpending\",\"observation\":"
        "\"CTO-Observations1.tx\",\"state\":\"in_flight\"}"}},
      {"PendingSettingEveryField",
       {{"CTO-kelpending.txt", "\"Fog\",1,2,R,4,5,6,7,8,9,10,11,12,13,14,15\n"}},
       {},
       {},
       0,
       {},
       {"\"fields\":[\"condition\",\"Te\",\"BP\",\"tendency\",\"DP\",\"RH\",\"Vs\",\"WB\","
        "\"Wn\",\"WG\",\"Hx\",\"WC\",\"AQ\",\"Pr\",\"Su\",\"PU\"]"}},
      {"PendingSkipsAnEmptyObservation",
       {{"CTO-Observations1.tx", ""}, {"CTO-kelpending.txt", kManual}},
       {},
       {},
       0,
       {},
       {"\"goes_to\":null"}},
      {"StrandedClaimBecomesThePendingFile",
       {{"CTO-Observations1.tx", kLine1}, {".CTO-Observations9.tx.kelpending", kManual}},
       {},
       {},
       1,
       {"vantora-status: CTO: Stranded claim .CTO-Observations9.tx.kelpending: its observation "
        "is gone; the next run makes it the pending file again"},
       {"\"source\":\".CTO-Observations9.tx.kelpending\"", "\"goes_to\":\"CTO-Observations1.tx\"",
        "\"state\":\"stranded\""}},
      {"StrandedClaimBesideANewerPendingFile",
       {{"CTO-kelpending.txt", kManual}, {".CTO-Observations9.tx.kelpending", kManual}},
       {},
       {},
       1,
       {"vantora-status: CTO: Stranded claim .CTO-Observations9.tx.kelpending: its observation "
        "is gone and a newer pending file is there; it stays unused"},
       {"\"state\":\"stranded_unused\"", "\"source\":\"CTO-kelpending.txt\""}},
      {"SpentClaim",
       {{"CTO-Observations1.txt", kLine1}, {".CTO-Observations1.tx.kelpending", kManual}},
       {},
       {},
       0,
       {},
       {"\"state\":\"spent\"",
        "\"pending\":{\"present\":false,\"readable\":null,\"source\":null,"
        "\"fields\":null,\"goes_to\":null}"}},
      {"TemporaryLeftByAKilledRun",
       {{".vantora-4242-0.tmp", "half"}, {".vantora-notes.tmp", "a person's"}},
       {},
       {},
       3,
       {"vantora-status: Temporary left by a killed run: .vantora-4242-0.tmp",
        "vantora-status: No station in {dir}: no observation file, store, pending file or claim"},
       {"\"temporaries\":{\"count\":1,\"names\":[\".vantora-4242-0.tmp\"]}"}},
      {"OnlyTheCodesGiven",
       {{"CTO-Observations1.tx", kLine1}, {"Vantora-YOW.ini", "5\n"}},
       {},
       {"CTO"},
       0,
       {},
       {"\"stations\":[{\"code\":\"CTO\""}},
      {"UnknownOption",
       {},
       {},
       {"--colour"},
       3,
       {"vantora-status: unknown option --colour; vantora-status --help shows the options"},
       {}},
      {"StaleWithoutMinutes",
       {},
       {},
       {"--stale", "soon"},
       3,
       {"vantora-status: --stale takes whole minutes from 1 to 1000000"},
       {}},
      {"PointsWithoutAPage",
       {},
       {},
       {"--points", "5"},
       3,
       {"vantora-status: --points is for the page: give --html FILE"},
       {}},
      {"PointsPastTheMost",
       {},
       {},
       {"--html", "page.html", "--points", "1001"},
       3,
       {"vantora-status: --points takes a number from 1 to 1000"},
       {}},
      {"EmptyMetricsFile",
       {},
       {},
       {"--prometheus="},
       3,
       {"vantora-status: --prometheus needs a value"},
       {}},
      {"EmptyPageFile", {}, {}, {"--html="}, 3, {"vantora-status: --html needs a value"}, {}},
      // Ages: three days, 59 minutes, and a file dated an hour ahead, which is not stale.
      {"AgesAgainstTheStaleLimit",
       {{"CTO-Observations1.tx", kLine1},
        {"CTO-Observations2.tx", kLine2},
        {"CTO-Observations3.tx", kLine2}},
       {{"CTO-Observations1.tx", 3 * 24 * 60},
        {"CTO-Observations2.tx", 59},
        {"CTO-Observations3.tx", -60}},
       {"--stale", "60"},
       1,
       {"vantora-status: CTO: 1 waiting file older than 60 minutes; the oldest, "
        "CTO-Observations1.tx, is 3 d 0 h old"},
       {"\"count\":3,\"stale\":1", "\"age_seconds\":2592"}},
      {"FiftyNineMinutesPastAShorterLimit",
       {{"CTO-Observations2.tx", kLine2}, {"CTO-Observations3.tx", kLine2}},
       {{"CTO-Observations2.tx", 59}, {"CTO-Observations3.tx", -60}},
       {"--stale", "58"},
       1,
       {"vantora-status: CTO: 1 waiting file older than 58 minutes; the oldest, "
        "CTO-Observations2.tx, is 59 min old"},
       {"\"count\":2,\"stale\":1", "\"age_seconds\":-3"}},
  };
}

// Holds no state; each StatusCase becomes a test of its own, with its own directory.
class StatusFigures : public ::testing::TestWithParam<StatusCase> {};

// Runs the program on the case's directory for the table, then again for JSON, and compares the
// directory's bytes from before the first run with those after the last.
TEST_P(StatusFigures, ExitStatusProblemsAndFigures) {
  const StatusCase& c = GetParam();
  ScratchDir dir;
  populate(dir.path(), c.files);
  // Has to follow populate, which dates each file it writes and would undo these ages.
  for (const auto& [name, minutes] : c.minutes_old)
    age(dir.path() / name, minutes);
  // Taken once the directory is complete, so that a later difference can only come from the runs.
  // It holds names and bytes, not modification times, and leaves out an empty run lock and the
  // journals.
  const Snapshot before = snapshot(dir.path());
  const Outcome table = run_vantora_status(dir.path(), c.args);
  EXPECT_EQ(table.status, c.status) << table.err;
  // A copy, since the case is constant and the scratch directory's name is known only now.
  std::vector<std::string> errors = c.errors;
  for (std::string& line : errors) {
    // Replaces the first "{dir}" of a line, five characters long; a line that named the directory
    // twice would keep the second one.
    if (const std::size_t at = line.find("{dir}"); at != std::string::npos)
      line.replace(at, 5, dir.path().string());
  }
  // Comparing the whole list also catches a warning too many or problems in another order, which a
  // search for single lines would miss.
  EXPECT_EQ(lines_of(table.err), errors);
  // The table beneath the plugin's first line fits a terminal.
  const std::vector<std::string> out = lines_of(table.out);
  // Starting at 1 passes over the plugin's line and does nothing for empty output. The size is in
  // bytes, which equals columns only while the table is ASCII.
  for (std::size_t i = 1; i < out.size(); ++i)
    EXPECT_LE(out[i].size(), 80u) << out[i];
  if (c.status != 3) {
    std::vector<std::string> args = c.args;
    args.push_back("--json");
    const Outcome json = run_vantora_status(dir.path(), args);
    // The format must not change the verdict, since a monitoring system may use either form.
    EXPECT_EQ(json.status, c.status);
    // A piece that spans several keys fixes their order and neighbours too, not just their values.
    for (const std::string& piece : c.json)
      EXPECT_NE(json.out.find(piece), std::string::npos) << piece << "\nin " << json.out;
  }
  // The description after the comparison, with its further snapshot, is worked out only when the
  // comparison fails.
  EXPECT_EQ(snapshot(dir.path()), before) << describe_difference(before, snapshot(dir.path()));
}

// The empty prefix leaves the case's name as the only suffix of the test's name. GoogleTest
// requires these names to be unique and made of letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(, StatusFigures, ::testing::ValuesIn(cases()),
                         [](const auto& info) { return info.param.name; });

// The test process itself plays the run that holds the lock. The same directory is then looked at
// twice, held and free, so that only the lock can explain the different answers.
TEST(StatusLock, TellsARunHoldingTheLockWithoutWaitingForIt) {
  ScratchDir dir;
  dir.write("CTO-Observations1.tx", kLine1);
  dir.write(".vantora-4242-0.tmp", "being written");
  // An flock belongs to the open file, so the lock lasts until this descriptor is closed, whatever
  // the child processes do with theirs.
  const int held = hold_run_lock(dir.path());
  ASSERT_GE(held, 0);
  const Outcome locked = run_vantora_status(dir.path(), {"--json"});
  // The lock is still held here. A status that waited for it would be killed at run_time_limit()
  // and marked timed_out.
  EXPECT_FALSE(locked.timed_out);
  EXPECT_NE(locked.out.find("\"lock\":{\"known\":true,\"held\":true}"), std::string::npos);
  // While a run holds the lock, its temporary is being written: no warning.
  EXPECT_EQ(locked.status, 0) << locked.err;
  ::close(held);
  // The lock file is there and free: tested, not "cannot be tested".
  const Outcome free = run_vantora_status(dir.path(), {"--json"});
  // Closing the descriptor released the lock but left the file in place, so this answer comes from
  // a test of a file that exists.
  EXPECT_NE(free.out.find("\"lock\":{\"known\":true,\"held\":false}"), std::string::npos)
      << free.out;
  // The same temporary that was passed over a moment ago is now a leftover, because no run holds
  // the lock that could be writing it.
  EXPECT_EQ(lines_of(free.err), std::vector<std::string>{"vantora-status: Temporary left by a "
                                                         "killed run: .vantora-4242-0.tmp"});
  // A warning, not 3 as in TemporaryLeftByAKilledRun, because this directory has a station.
  EXPECT_EQ(free.status, 1);
}

// A lock file that the runs refuse, and go on without the lock, is a warning rather than a free
// lock. Whom to trust is decided as a run of the status's own user decides it.
TEST(StatusLock, WarnsOfALockFileTheRunsRefuse) {
  // Gives the planted link a target outside the station directory. The target is never created by
  // the test, so its presence at the end would mean that something had opened the link for
  // creation.
  ScratchDir elsewhere;
  // One thing standing where the lock file belongs, and the words the warning must use for it.
  struct Case {
    std::string what;
    std::function<bool(const fs::path&)> plant;  // false: cannot be planted here
    // The middle of the warning; the text around it is the same for the three cases and is put
    // together at the comparison.
    std::string reason;
  };
  const Case cases[] = {
      {"a link",
       [&](const fs::path& lock) {
         // The link dangles on purpose: an open with O_CREAT that followed it would make the
         // target.
         fs::create_symlink(elsewhere.path() / "target", lock);
         return true;
       },
       ".vantora.lock is a link"},
      {"a FIFO", [](const fs::path& lock) { return mkfifo(lock.c_str(), 0600) == 0; },
       ".vantora.lock is not a regular file"},
      {"a stranger's file",
       [](const fs::path& lock) {
         // The file is made first, by the test's own user, and then handed over. A uid without an
         // account will do, as ownership is compared by number.
         populate(lock.parent_path(), {{kLockFileName, ""}});
         return chown(lock.c_str(), 4242, 4242) == 0;
       },
       ".vantora.lock belongs to another user"},
  };
  for (const Case& c : cases) {
    // A new directory for each case, so that nothing planted earlier stands in the way of the
    // next.
    ScratchDir dir;
    dir.write("CTO-Observations1.tx", kLine1);
    if (!c.plant(dir.path() / kLockFileName)) {
      // Only root can give a file to another user.
      EXPECT_NE(geteuid(), 0u) << c.what << " cannot be planted";
      // Without root the stranger's file is left out; under root a case that cannot be planted has
      // already failed on the line above rather than passing unseen.
      continue;
    }
    const Outcome outcome = run_vantora_status(dir.path(), {"--json"});
    // Opening a FIFO for reading waits for a writer, and none ever comes here, so a careless open
    // would show as a timeout.
    EXPECT_FALSE(outcome.timed_out) << c.what;
    EXPECT_EQ(outcome.status, 1) << c.what;
    EXPECT_EQ(lines_of(outcome.err),
              std::vector<std::string>{"vantora-status: Runs cannot lock " + dir.path().string() +
                                       ": " + c.reason + "; they go on without the lock"})
        << c.what;
    // A lock that cannot be tested is unknown, with held null; false would claim that no run is at
    // work.
    EXPECT_NE(outcome.out.find("\"lock\":{\"known\":false,\"held\":null}"), std::string::npos)
        << c.what;
  }
  // Checked after the last case, while elsewhere still exists: nothing was created through the
  // link.
  EXPECT_FALSE(fs::exists(elsewhere.path() / "target"));
}

// Takes away the right to list the directory but leaves the right to enter it, so that the run
// starts in it and fails only when it reads the names.
TEST(StatusListing, ADirectoryThatCannotBeListedIsCritical) {
  ScratchDir dir;
  // Entered but not read by the unprivileged user (as the tests' own user when not root).
  fs::permissions(dir.path(), fs::perms::owner_all | fs::perms::others_exec);
  // Without root the program runs as the directory's owner, so the owner's bits decide and the
  // read bit has to go from them. Under root it runs as another user, for whom others_exec counts.
  if (::geteuid() != 0)
    fs::permissions(dir.path(), fs::perms::owner_exec);
  StartOptions options;
  // Root passes over permission bits, so the run must give root up, and it needs the copy of the
  // program that vantora_status_binary(true) provides.
  options.unprivileged = true;
  const Outcome outcome =
      run_in(dir.path(), {vantora_status_binary(true)}, run_time_limit(), options);
  fs::permissions(dir.path(), fs::perms::owner_all);
  // Critical, and not the 3 of an empty directory: no names seen is not the same as no stations.
  EXPECT_EQ(outcome.status, 2) << outcome.err;
  EXPECT_NE(outcome.err.find("vantora-status: Cannot read "), std::string::npos) << outcome.err;
  EXPECT_NE(outcome.err.find(": Permission denied"), std::string::npos) << outcome.err;
}

// Names are data: a station code that holds markup, control bytes, bytes that are not UTF-8,
// quotes, backslashes and a line feed reaches each report escaped as that report requires.
TEST(StatusHostileNames, EveryReportEscapesTheNames) {
  // The reports go to out, apart from the station directory.
  ScratchDir dir, out;
  // In turn: markup for the page, an escape sequence that clears a terminal, two bytes that UTF-8
  // never contains, and a quote, a backslash and a line feed to break strings and lines.
  const std::vector<std::string> codes = {"<script>alert(1)", "A\x1b[2J", "B\xff\xfe", "q\"\\\n"};
  for (const std::string& code : codes)
    dir.write(code + "-Observations1.tx", kLine1);
  const Outcome table = run_vantora_status(dir.path(), {});
  // Odd names alone are no problem to report; the observations are recent and the status stays 0.
  EXPECT_EQ(table.status, 0) << table.err;
  EXPECT_EQ(table.out.find('\x1b'), std::string::npos);
  EXPECT_EQ(table.out.find('\xff'), std::string::npos);
  // In the table a byte that cannot be printed becomes a backslash, x and two hex digits.
  EXPECT_NE(table.out.find("A\\x1b[2J"), std::string::npos) << table.out;
  EXPECT_NE(table.out.find("B\\xff\\xfe"), std::string::npos);
  // The name's own backslash is doubled and the line feed follows as \x0a, so three backslashes
  // stand in a row and a real backslash cannot be taken for an escape.
  EXPECT_NE(table.out.find("q\"\\\\\\x0a"), std::string::npos);

  const Outcome json = run_vantora_status(dir.path(), {"--json"});
  EXPECT_NE(json.out.find("\"code\":\"A\\u001b[2J\""), std::string::npos) << json.out;
  EXPECT_NE(json.out.find("\"code\":\"B\\udcff\\udcfe\""), std::string::npos);
  EXPECT_NE(json.out.find("\"code\":\"q\\\"\\\\\\u000a\""), std::string::npos);
  // Markup means nothing in JSON and passes through unchanged.
  EXPECT_NE(json.out.find("\"code\":\"<script>alert(1)\""), std::string::npos);
  // One line, every byte printable ASCII: the document is valid whatever the names.
  ASSERT_FALSE(json.out.empty());
  // Leaves out the last byte, the place of the line feed that ends the document.
  for (std::size_t i = 0; i + 1 < json.out.size(); ++i) {
    // Without the cast a byte such as 0xff would be negative where char is signed, and the failure
    // message would show it so.
    const auto byte = static_cast<unsigned char>(json.out[i]);
    EXPECT_TRUE(byte >= 0x20 && byte < 0x7f) << "byte " << int(byte) << " at " << i;
  }

  const std::string metrics = (out.path() / "vantora.prom").string();
  const std::string page = (out.path() / "status.html").string();
  ASSERT_EQ(run_vantora_status(dir.path(), {"--prometheus", metrics, "--html", page}).status, 0);
  const std::string prom = file_bytes(metrics);
  const std::string waiting = "vantora_waiting_files{directory=\"" + dir.path().string() + "\",";
  // Two layers of escaping meet here. The name's backslash is doubled to tell it from an escaped
  // byte, and the label format doubles both again, which makes four. The line feed has the label's
  // own escape, \n.
  EXPECT_NE(prom.find(waiting + "station=\"q\\\"\\\\\\\\\\n\"} 1\n"), std::string::npos) << prom;
  // The label must be UTF-8, so the byte is first written as \xff, and the backslash of that is
  // then doubled.
  EXPECT_NE(prom.find(waiting + "station=\"B\\\\xff\\\\xfe\"} 1\n"), std::string::npos);
  // The escape character is valid UTF-8 and stays as it is in a label.
  EXPECT_NE(prom.find(waiting + "station=\"A\x1b[2J\"} 1\n"), std::string::npos);
  // A line feed that got through from a name would begin a line with neither prefix.
  for (const std::string& line : lines_of(prom))
    EXPECT_TRUE(line.starts_with("# ") || line.starts_with("vantora_")) << line;
  const std::string html = file_bytes(page);
  // Holds for the whole page, which therefore has no script element of its own either.
  EXPECT_EQ(html.find("<script"), std::string::npos);
  EXPECT_NE(html.find("&lt;script&gt;alert(1)"), std::string::npos);
  EXPECT_NE(html.find("B\\xff\\xfe"), std::string::npos);
  // The page leaves the name's backslash single, so two stand before x0a where the table has
  // three.
  EXPECT_NE(html.find("q&quot;\\\\x0a"), std::string::npos) << html;
  EXPECT_EQ(html.find('\x1b'), std::string::npos);
}

TEST(StatusReports, FilesAreReplacedWholeAndNoTemporaryStays) {
  ScratchDir dir, out;
  dir.write("CTO-Observations1.tx", kLine1);
  const std::string metrics = (out.path() / "vantora.prom").string();
  // An older report with mode 0640, so that the run has both content and permissions to deal with.
  out.write("vantora.prom", "old\n");
  ::chmod(metrics.c_str(), 0640);
  ASSERT_EQ(run_vantora_status(dir.path(), {"--prometheus", metrics}).status, 0);
  EXPECT_NE(file_bytes(metrics).find("vantora_waiting_files{directory=\"" + dir.path().string() +
                                     "\",station=\"CTO\"} 1"),
            std::string::npos);
  // The mode is still 0640. Replacing a file by renaming a new one over it gives it the new file's
  // mode unless the old one is carried over.
  EXPECT_EQ(fs::status(metrics).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  // Any temporary left beside the report would appear in this list.
  EXPECT_EQ(out.names(), std::vector<std::string>{"vantora.prom"});
  // A page that cannot be written: critical, one line, nothing left behind.
  const Outcome failed =
      run_vantora_status(dir.path(), {"--html", (out.path() / "no" / "page.html").string()});
  EXPECT_EQ(failed.status, 2);
  EXPECT_EQ(lines_of(failed.err).size(), 1u) << failed.err;
  EXPECT_NE(failed.err.find("No such file or directory"), std::string::npos);
}

TEST(StatusProblems, AThousandAreListedAndTheRestCounted) {
  ScratchDir dir;
  // Each directory bears the name of an observation file and so makes one critical problem: 1005
  // in all, five past the thousand that are listed.
  for (int i = 0; i < 1005; ++i)
    fs::create_directory(dir.path() / ("CTO-Observations" + std::to_string(i) + ".tx"));
  const Outcome outcome = run_vantora_status(dir.path(), {"--json"});
  EXPECT_EQ(outcome.status, 2);
  const std::vector<std::string> lines = lines_of(outcome.err);
  // A thousand problems and the line that counts the rest. An assertion, because back() on an
  // empty list is undefined.
  ASSERT_EQ(lines.size(), 1001u);
  EXPECT_EQ(lines.back(), "vantora-status: 5 more problems");
  EXPECT_NE(outcome.out.find("\"problems_not_listed\":5"), std::string::npos);
  // The limit is on the list alone; the figure still counts every one.
  EXPECT_NE(outcome.out.find("\"unreadable\":1005"), std::string::npos);
}

TEST(StatusReports, ThePagePlotsTheFirstTwentyStationsAndTablesTheRest) {
  ScratchDir dir, out;
  // Codes S10 to S34, all of two digits, so that sorting them as text and as numbers gives the
  // same order.
  for (int i = 0; i < 25; ++i) {
    const std::string code = "S" + std::to_string(10 + i);
    dir.write(code + "-Observations1.txt", kLine1);
    dir.write(code + "-Observations2.txt", kLine2);
  }
  std::vector<std::string> args{"--html", (out.path() / "p.html").string(), "--points", "1"};
  for (int i = 0; i < 25; ++i)
    args.push_back("S" + std::to_string(10 + i));
  ASSERT_EQ(run_vantora_status(dir.path(), args).status, 0);
  const std::string html = file_bytes(out.path() / "p.html");
  const auto count = [&html](const std::string& what) {
    std::size_t n = 0;
    // Goes on one character after each find, not after its end, which makes no difference for the
    // texts counted here.
    for (std::size_t at = html.find(what); at != std::string::npos; at = html.find(what, at + 1))
      ++n;
    return n;
  };
  EXPECT_EQ(count("<section>"), 20u);
  // Without the closing bracket, so that rows with attributes count: 1 heading and 25 stations.
  EXPECT_EQ(count("<tr"), 26u);  // the heading and every station
  // --points 1: the newest observation of each, one mark in each of its four plots.
  EXPECT_EQ(count("class=\"point obs\""), 80u);
  EXPECT_NE(html.find("5 more are in the table only"), std::string::npos);
  // The end of the document is there, so the page was not cut short.
  EXPECT_TRUE(html.ends_with("</body></html>\n"));
}

// The program makes no call that changes the directory it looks at: traced through a run that
// writes both reports elsewhere, every changing call names the reports' directory.
TEST(StatusTrace, MakesNoChangingCallInTheStationDirectory) {
  if (std::system("strace -V >/dev/null 2>&1") != 0)
    GTEST_SKIP() << "strace is not installed";
  // The leak check of AddressSanitizer does not work under a tracer and would fail the run. The
  // setting stays for the rest of this process.
  if (vantora_sanitized())
    setenv("ASAN_OPTIONS", "detect_leaks=0", 1);
  // The trace gets a third directory, so that strace's own file is in neither of the two being
  // judged.
  ScratchDir dir, out, logs;
  // One entry of each kind the program looks at, waiting, handled, pending, claim, store and
  // temporary, so that the trace covers the handling of each.
  dir.write("CTO-Observations1.tx", kLine1);
  dir.write("CTO-Observations2.txt", kLine2);
  dir.write("CTO-kelpending.txt", kManual);
  dir.write(".CTO-Observations9.tx.kelpending", kManual);
  dir.write("Vantora-YOW.ini", "2\n" + kReading2 + kReading1);
  dir.write(".vantora-4242-0.tmp", "left by a killed run");
  const Snapshot before = snapshot(dir.path());
  const std::string log = (logs.path() / "trace").string();
  // With -y strace prints the resolved path of a descriptor, so a temporary directory reached
  // through a link would not match unless its path is resolved here too.
  const std::string reports = fs::canonical(out.path()).string();
  const Outcome outcome = run_in(
      dir.path(),
      {"strace", "-qq", "-f", "-y", "-o", log, "-e",
       "trace=openat,open,creat,rename,renameat,renameat2,unlink,unlinkat,link,linkat,mkdir,"
       "mkdirat,truncate,ftruncate,syncfs,fsync,fdatasync,fchmod,fchown,write,pwrite64,flock",
       "--", vantora_status_binary(), "--prometheus", reports + "/m.prom", "--html",
       reports + "/p.html", "--donor", "YOW"},
      run_time_limit());
  ASSERT_FALSE(outcome.timed_out);
  // The stranded claim and the leftover temporary are warnings; strace passes on the exit status
  // of the program it traces.
  EXPECT_EQ(outcome.status, 1) << outcome.err;
  std::ifstream in(log);
  std::stringstream text;
  text << in.rdbuf();
  // Allows for the process number that -f puts first, and is anchored so that a path containing
  // such a word does not count. The ending [a-z0-9]* takes in the variants, such as renameat2 and
  // pwrite64.
  const std::regex changing(R"(^(\d+ +)?(creat|rename|unlink|link|mkdir|truncate|ftruncate|)"
                            R"(syncfs|fsync|fdatasync|fchmod|fchown|write|pwrite)[a-z0-9]*\()");
  // An open is a change only with one of these flags; opening to read is what the program is there
  // for.
  const std::regex writing_open(R"(O_WRONLY|O_RDWR|O_CREAT|O_TRUNC)");
  // With -y a descriptor is followed by its path in angle brackets, so this matches writes to 1
  // and 2 but not to 12.
  const std::regex standard_stream(R"(^(\d+ +)?write\([12]<)");
  // Only the exclusive kind is refused, because it would hold up a run; a shared request is let
  // through.
  const std::regex exclusive_lock(R"(flock\(.*LOCK_EX)");
  // Counts the changes found in the reports' directory, as proof that the trace and the patterns
  // work.
  std::size_t report_writes = 0;
  for (const std::string& line : lines_of(text.str())) {
    // Standard output and error, and the sanitizer runtime's own files, are none of the
    // directory's.
    if (line.find("/dev/") != std::string::npos || line.find("/proc/") != std::string::npos ||
        std::regex_search(line, standard_stream))
      continue;
    const bool changes =
        std::regex_search(line, changing) ||
        (line.find("open") != std::string::npos && std::regex_search(line, writing_open));
    // A change is excused only when its line names the reports' directory; any other goes on to
    // the checks below.
    if (changes && line.find(reports) != std::string::npos) {
      ++report_writes;
      continue;
    }
    EXPECT_FALSE(changes) << line;
    EXPECT_FALSE(std::regex_search(line, exclusive_lock)) << line;
  }
  // Zero would mean an empty log or patterns that match nothing, and the loop above would then
  // have passed without testing anything.
  EXPECT_GT(report_writes, 0u) << text.str();
  EXPECT_EQ(snapshot(dir.path()), before);
}

}  // namespace

}  // namespace vantora::system_test
