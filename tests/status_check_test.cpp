// vantora-status as a monitoring check: the status each directory calls for under the options
// (silent stations, the critical limit, codes with no file, an empty directory, a lock held
// long), the stations listed, "newest" by the observation's date, and the plugin's first line
// with its performance data.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <regex>
#include <thread>

#include "test_support.h"

namespace vantora::system_test {

using namespace test_support;

namespace {

struct ObservationFile {
  std::string name;
  int dated_minutes_ago;    // the date in its line
  int changed_minutes_ago;  // its modification time
};

struct CheckCase {
  std::string name;
  std::vector<ObservationFile> files;
  std::vector<std::string> args;
  int status;
  std::string first_line;             // the plugin's first line, up to its perfdata
  std::vector<std::string> errors;    // standard error, line by line; "{dir}" the directory
  std::vector<std::string> in_table;  // lines of the table beneath the first line
};

void PrintTo(const CheckCase& c, std::ostream* os) {
  *os << c.name;
}

void age(const fs::path& file, int minutes) {
  std::error_code error;
  fs::last_write_time(file, fs::file_time_type::clock::now() - std::chrono::minutes(minutes),
                      error);
  ASSERT_FALSE(error) << file << ": " << error.message();
}

// The date that line_dated_minutes_ago writes, for the messages that quote it.
std::string date_of(int minutes_ago) {
  return line_dated_minutes_ago(minutes_ago).substr(0, 16);
}

std::string without_perfdata(const std::string& line) {
  return line.substr(0, line.find(" | "));
}

// The silence of a station whose one handled file is dated three days back.
std::string silent_of(const std::string& code, int minutes) {
  return code + ": Silent for 3 d 0 h, more than " + std::to_string(minutes) +
         " minutes: the newest observation, " + code + "-Observations1.txt, is dated " +
         date_of(3 * 24 * 60);
}

std::vector<CheckCase> cases() {
  const std::string silent3d =
      "CTO: Silent for 3 d 0 h, more than 60 minutes: the newest observation, "
      "CTO-Observations1.txt, is dated " +
      date_of(3 * 24 * 60);
  const std::string unknown =
      "XYZ: No file of this station here: no observation file, store, pending file or claim";
  return {
      {"FreshStation",
       {{"CTO-Observations1.txt", 10, 10}},
       {},
       0,
       "VANTORA OK - 1 station, all well",
       {},
       {"CTO: OK"}},
      // Nothing waits, the newest observation is three days old.
      {"SilentStation",
       {{"CTO-Observations1.txt", 3 * 24 * 60, 3 * 24 * 60}},
       {},
       1,
       "VANTORA WARNING - " + silent3d,
       {"vantora-status: " + silent3d},
       {"CTO: WARNING", "  newest     dated " + date_of(3 * 24 * 60) + ", 3 d 0 h old; silent"}},
      // A line dated two days ahead (a station's clock gone wrong) stands for its file's time,
      // four days back: it hides no silence.
      {"ADateFarAheadHidesNoSilence",
       {{"CTO-Observations1.txt", 3 * 24 * 60, 3 * 24 * 60},
        {"CTO-Observations2.txt", -2 * 24 * 60, 4 * 24 * 60}},
       {},
       1,
       "VANTORA WARNING - " + silent3d,
       {"vantora-status: " + silent3d},
       {"CTO: WARNING"}},
      {"SilentLimitGiven",
       {{"CTO-Observations1.txt", 3 * 24 * 60, 3 * 24 * 60}},
       {"--silent", "5000"},
       0,
       "VANTORA OK - 1 station, all well",
       {},
       {}},
      {"SilentPastTheCriticalLimit",
       {{"CTO-Observations1.txt", 3 * 24 * 60, 3 * 24 * 60}},
       {"--critical", "1440"},
       2,
       "VANTORA CRITICAL - CTO: Silent for 3 d 0 h, more than 1440 minutes: the newest "
       "observation, CTO-Observations1.txt, is dated " +
           date_of(3 * 24 * 60),
       {"vantora-status: CTO: Silent for 3 d 0 h, more than 1440 minutes: the newest "
        "observation, CTO-Observations1.txt, is dated " +
        date_of(3 * 24 * 60)},
       {}},
      // A recent observation that has waited three hours: stale by the time it has waited.
      {"StaleWaitingFile",
       {{"CTO-Observations1.tx", 10, 180}},
       {"--critical", "1000"},
       1,
       "VANTORA WARNING - CTO: 1 waiting file older than 120 minutes; the oldest, "
       "CTO-Observations1.tx, is 3 h 00 min old",
       {"vantora-status: CTO: 1 waiting file older than 120 minutes; the oldest, "
        "CTO-Observations1.tx, is 3 h 00 min old"},
       {}},
      {"StaleWaitingFilePastTheCriticalLimit",
       {{"CTO-Observations1.tx", 10, 180}},
       {"--critical", "150"},
       2,
       "VANTORA CRITICAL - CTO: 1 waiting file older than 150 minutes; the oldest, "
       "CTO-Observations1.tx, is 3 h 00 min old",
       {"vantora-status: CTO: 1 waiting file older than 150 minutes; the oldest, "
        "CTO-Observations1.tx, is 3 h 00 min old"},
       {}},
      {"CodeWithNoFile",
       {{"CTO-Observations1.txt", 10, 10}},
       {"CTO", "XYZ"},
       3,
       "VANTORA UNKNOWN - " + unknown,
       {"vantora-status: " + unknown},
       {"CTO: OK", "XYZ: UNKNOWN", "  newest     no observation"}},
      // A typed code does not hide a critical station.
      {"CriticalOverUnknown",
       {{"CTO-Observations1.txt", 3 * 24 * 60, 3 * 24 * 60}},
       {"--critical", "1440", "XYZ", "CTO"},
       2,
       "VANTORA CRITICAL - CTO: Silent for 3 d 0 h, more than 1440 minutes: the newest "
       "observation, CTO-Observations1.txt, is dated " +
           date_of(3 * 24 * 60),
       {"vantora-status: CTO: Silent for 3 d 0 h, more than 1440 minutes: the newest "
        "observation, CTO-Observations1.txt, is dated " +
            date_of(3 * 24 * 60),
        "vantora-status: " + unknown},
       {}},
      // The first line names the first three of the worst stations.
      {"FourSilentStations",
       {{"A-Observations1.txt", 3 * 24 * 60, 3 * 24 * 60},
        {"B-Observations1.txt", 3 * 24 * 60, 3 * 24 * 60},
        {"C-Observations1.txt", 3 * 24 * 60, 3 * 24 * 60},
        {"D-Observations1.txt", 3 * 24 * 60, 3 * 24 * 60}},
       {"--silent", "100"},
       1,
       "VANTORA WARNING - " + silent_of("A", 100) + "; " + silent_of("B", 100) + "; " +
           silent_of("C", 100) + "; and 1 more station",
       {"vantora-status: " + silent_of("A", 100), "vantora-status: " + silent_of("B", 100),
        "vantora-status: " + silent_of("C", 100), "vantora-status: " + silent_of("D", 100)},
       {}},
      {"EmptyDirectory",
       {},
       {},
       3,
       "VANTORA UNKNOWN - No station in {dir}: no observation file, store, pending file or claim",
       {"vantora-status: No station in {dir}: no observation file, store, pending file or claim"},
       {}},
      // Without codes, a station with handled files only is listed, and silent.
      {"HandledFilesOnlyListed",
       {{"CTO-Observations1.txt", 3 * 24 * 60, 3 * 24 * 60}, {"YOW-Observations1.txt", 5, 5}},
       {"--silent", "5000"},
       0,
       "VANTORA OK - 2 stations, all well",
       {},
       {"CTO: OK", "YOW: OK"}},
      // Handled in one run, the older observation last: the newest goes by the line's date.
      {"NewestByTheDate",
       {{"CTO-Observations1.txt", 10, 30}, {"CTO-Observations2.txt", 2 * 24 * 60, 1}},
       {},
       0,
       "VANTORA OK - 1 station, all well",
       {},
       {"  newest     dated " + date_of(10) + ", 10 min old",
        "             newest CTO-Observations1.txt (" + date_of(10) + ")"}},
      // Waiting files: oldest and newest by their dates, not by the order they came in.
      {"OldestWaitingByTheDate",
       {{"CTO-Observations1.tx", 5, 50}, {"CTO-Observations2.tx", 40, 2}},
       {},
       0,
       "VANTORA OK - 1 station, all well",
       {},
       {"             oldest CTO-Observations2.tx (" + date_of(40) + ")",
        "             newest CTO-Observations1.tx (" + date_of(5) + ")"}},
  };
}

class StatusCheck : public ::testing::TestWithParam<CheckCase> {};

TEST_P(StatusCheck, StatusesAsTheOptionsSay) {
  const CheckCase& c = GetParam();
  ScratchDir dir;
  for (const ObservationFile& file : c.files) {
    dir.write(file.name, line_dated_minutes_ago(file.dated_minutes_ago));
    age(dir.path() / file.name, file.changed_minutes_ago);
  }
  const auto in_dir = [&](std::string text) {
    if (const std::size_t at = text.find("{dir}"); at != std::string::npos)
      text.replace(at, 5, dir.path().string());
    return text;
  };
  const Outcome outcome = run_vantora_status(dir.path(), c.args);
  EXPECT_EQ(outcome.status, c.status) << outcome.err;
  const std::vector<std::string> out = lines_of(outcome.out);
  ASSERT_FALSE(out.empty());
  EXPECT_EQ(without_perfdata(out[0]), in_dir(c.first_line));
  std::vector<std::string> errors;
  for (const std::string& line : c.errors)
    errors.push_back(in_dir(line));
  EXPECT_EQ(lines_of(outcome.err), errors);
  for (const std::string& line : c.in_table)
    EXPECT_NE(std::find(out.begin() + 1, out.end(), line), out.end()) << line << "\nin\n"
                                                                      << outcome.out;
}

INSTANTIATE_TEST_SUITE_P(, StatusCheck, ::testing::ValuesIn(cases()),
                         [](const auto& info) { return info.param.name; });

// The holder and its start come from the kernel's table of locks; past the limit, a warning.
TEST(StatusCheckLock, ARunHoldingTheLockLongIsAWarning) {
  ScratchDir dir;
  dir.write("CTO-Observations1.txt", line_dated_minutes_ago(5));
  const int held = hold_run_lock(dir.path());
  ASSERT_GE(held, 0);
  const std::string holder = "process " + std::to_string(::getpid()) + ", started ";
  const Outcome within = run_vantora_status(dir.path(), {});
  EXPECT_EQ(within.status, 0) << within.err;
  EXPECT_NE(within.out.find("\nLock: held by a run now (" + holder), std::string::npos)
      << within.out;
  // This process has held it for a second or more: longer than a limit of 0 minutes.
  std::this_thread::sleep_for(std::chrono::milliseconds(1100));
  const Outcome past = run_vantora_status(dir.path(), {"--lock-held", "0"});
  ::close(held);
  EXPECT_EQ(past.status, 1) << past.err;
  const std::vector<std::string> errors = lines_of(past.err);
  ASSERT_EQ(errors.size(), 1u) << past.err;
  EXPECT_TRUE(std::regex_match(errors[0], std::regex("vantora-status: A run has held the lock "
                                                     "for [0-9]+ s, more than 0 minutes: " +
                                                     holder + "at [0-9: -]+")))
      << errors[0];
  EXPECT_TRUE(lines_of(past.out)[0].starts_with("VANTORA WARNING - A run has held the lock for "))
      << past.out;
  EXPECT_NE(past.out.find(", long\n"), std::string::npos) << past.out;
}

// One who may read the directory but not open the lock file (0600, the directory's owner's)
// still learns whether a run holds it: the file is never opened.
TEST(StatusCheckLock, TheLockIsToldWithoutOpeningTheLockFile) {
  if (::geteuid() != 0)
    GTEST_SKIP() << "needs root to run as another user";
  ScratchDir dir;
  dir.write("CTO-Observations1.txt", line_dated_minutes_ago(5));
  fs::permissions(dir.path(), fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                  fs::perms::others_read | fs::perms::others_exec);
  const int held = hold_run_lock(dir.path());
  ASSERT_GE(held, 0);
  ASSERT_EQ(::fchmod(held, 0600), 0);
  StartOptions options;
  options.unprivileged = true;
  const Outcome locked =
      run_in(dir.path(), {vantora_status_binary(true)}, run_time_limit(), options);
  ::close(held);
  const Outcome free = run_in(dir.path(), {vantora_status_binary(true)}, run_time_limit(), options);
  EXPECT_EQ(locked.status, 0) << locked.err;
  EXPECT_EQ(locked.err, "");
  EXPECT_NE(locked.out.find("\nLock: held by a run now (process " + std::to_string(::getpid())),
            std::string::npos)
      << locked.out;
  EXPECT_EQ(free.status, 0) << free.err;
  EXPECT_NE(free.out.find("\nLock: free, no run in progress\n"), std::string::npos) << free.out;
  EXPECT_EQ(fs::status(dir.path() / kLockFileName).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write);
}

// Each perfdata item by the plugin syntax, 'label'=value[UOM];[warn];[crit];[min];[max].
const std::regex kPerfItem(R"('([^'=]|'')+'=([-0-9.]+[a-zA-Z%]*|U)(;[-0-9.]*){0,4})");

std::vector<std::string> perf_items(const std::string& first_line) {
  std::vector<std::string> items;
  const std::size_t bar = first_line.find(" | ");
  if (bar == std::string::npos)
    return items;
  const std::string perf = first_line.substr(bar + 3);
  // Items are separated by spaces outside the quotes.
  std::string item;
  bool quoted = false;
  for (const char c : perf) {
    if (c == '\'')
      quoted = !quoted;
    if (c == ' ' && !quoted) {
      items.push_back(item);
      item.clear();
    } else {
      item += c;
    }
  }
  items.push_back(item);
  return items;
}

TEST(StatusPlugin, TheFirstLineAndItsPerformanceData) {
  ScratchDir dir;
  dir.write("CTO-Observations1.txt", line_dated_minutes_ago(3 * 24 * 60));
  dir.write("YOW-Observations1.tx", line_dated_minutes_ago(5));
  age(dir.path() / "YOW-Observations1.tx", 30);
  // A code with a quote and "=", which the label syntax cannot hold as they are.
  dir.write("it's=x-Observations1.tx", line_dated_minutes_ago(5));
  const Outcome outcome = run_vantora_status(dir.path(), {"--critical", "10000"});
  EXPECT_EQ(outcome.status, 1) << outcome.err;
  const std::vector<std::string> out = lines_of(outcome.out);
  ASSERT_GE(out.size(), 2u);
  EXPECT_TRUE(out[0].starts_with("VANTORA WARNING - CTO: Silent for 3 d 0 h")) << out[0];
  const std::vector<std::string> items = perf_items(out[0]);
  for (const std::string& item : items)
    EXPECT_TRUE(std::regex_match(item, kPerfItem)) << item;
  ASSERT_EQ(items.size(), 9u) << out[0];
  EXPECT_EQ(items[0], "'CTO waiting'=0;;;0");
  EXPECT_EQ(items[1], "'CTO oldest'=0s;7200;600000;0");
  EXPECT_TRUE(std::regex_match(items[2], std::regex("'CTO newest'=2592[0-9]{2}s;3600;600000;0")))
      << items[2];
  EXPECT_EQ(items[3], "'YOW waiting'=1;;;0");
  EXPECT_TRUE(std::regex_match(items[4], std::regex("'YOW oldest'=18[0-9]{2}s;7200;600000;0")))
      << items[4];
  EXPECT_TRUE(std::regex_match(items[5], std::regex("'YOW newest'=[23][0-9]{2}s;3600;600000;0")))
      << items[5];
  EXPECT_EQ(items[6], "'it''s_x waiting'=1;;;0");
  // The details beneath it, on standard output.
  EXPECT_TRUE(out[1].starts_with("WARNING: 1 problem, 3 stations at ")) << out[1];
  // A station with no observation has no newest age; without --critical, no critical field.
  ScratchDir store_only;
  store_only.write("Vantora-YOW.ini", "0\n");
  const Outcome plain = run_vantora_status(store_only.path(), {});
  EXPECT_EQ(plain.status, 0) << plain.err;
  EXPECT_EQ(lines_of(plain.out)[0],
            "VANTORA OK - 1 station, all well | 'YOW waiting'=0;;;0 'YOW oldest'=0s;7200;;0 "
            "'YOW newest'=U;3600;;0");
}

TEST(StatusPlugin, VersionAndOptions) {
  ScratchDir dir;
  dir.write("CTO-Observations1.txt", line_dated_minutes_ago(90));
  // The release the build is of, as the packages name it.
  for (const std::string option : {"--version", "-V"}) {
    const Outcome version = run_vantora_status(dir.path(), {option});
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.out, "vantora-status (Vantora) v" VANTORA_RELEASE "\n");
  }
  // Options after the codes and in the "=" form, as getopt_long reads them.
  EXPECT_EQ(run_vantora_status(dir.path(), {"CTO", "--silent=100"}).status, 0);
  EXPECT_EQ(run_vantora_status(dir.path(), {"CTO", "--silent", "80"}).status, 1);
  const std::vector<std::pair<std::vector<std::string>, std::string>> wrong = {
      {{"--silent"}, "vantora-status: --silent needs a value"},
      {{"--silent", "0"}, "vantora-status: --silent takes whole minutes from 1 to 1000000"},
      {{"--critical=x"}, "vantora-status: --critical takes whole minutes from 1 to 1000000"},
      {{"--lock-held", "-1"}, "vantora-status: --lock-held takes whole minutes from 0 to 1000000"},
      {{"-q"}, "vantora-status: unknown option -q; vantora-status --help shows the options"},
      {{"--json=yes"},
       "vantora-status: unknown option --json=yes; vantora-status --help shows the options"},
  };
  for (const auto& [args, error] : wrong) {
    const Outcome outcome = run_vantora_status(dir.path(), args);
    EXPECT_EQ(outcome.status, 3) << args[0];
    EXPECT_EQ(outcome.err, error + "\n") << args[0];
  }
}

}  // namespace

}  // namespace vantora::system_test
