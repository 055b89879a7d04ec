// The pending file is held under a hidden name bound to the observation it is laid over until
// that observation is done, so that a run stopped part-way never lays the values over a second
// observation. These are the states such a run leaves, and what the next run makes of them.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <ostream>

#include "test_support.h"

namespace vantora::system_test {

using namespace test_support;
namespace fs = std::filesystem;

namespace {

const std::string kFirst = "CTO-Observations201901131300.tx";
const std::string kSecond = "CTO-Observations201901131400.tx";
const std::string kClaim = ".CTO-Observations201901131300.tx.kelpending";
const std::string kPending = "CTO-kelpending.txt";

std::string observation(const std::string& date) {
  return date + ",\"Clear\",-50,1012,R,-80,75,15,NW,52,45,nil,-120,nil,2,nil,m";
}

// The manual readings set the condition and the field after the wind chill.
std::string manual(const std::string& condition) {
  return "\"" + condition + "\",nil,nil,nil,nil,nil,nil,nil,nil,nil,nil,nil,7,nil,nil,nil\n";
}

std::string with_manual(const std::string& date, const std::string& condition) {
  return date + ",\"" + condition + "\",-50,1012,R,-80,75,15,NW,52,45,nil,-120,7,2,nil,m\n";
}

struct ClaimCase {
  std::string name;
  Snapshot before;
  Snapshot after;
};

// Test names and failure messages show the case by its name.
void PrintTo(const ClaimCase& c, std::ostream* os) {
  *os << c.name;
}

class PendingClaim : public ::testing::TestWithParam<ClaimCase> {};

TEST_P(PendingClaim, TheNextRunGivesTheValuesToTheirObservationOnly) {
  const ClaimCase& c = GetParam();
  ScratchDir dir;
  populate(dir.path(), c.before);
  const Outcome outcome = run_vantora(dir.path(), {"-ps", "CTO"});
  EXPECT_EQ(outcome.status, 0) << outcome.out;
  const Snapshot after = snapshot(dir.path());
  EXPECT_TRUE(after == c.after) << describe_difference(c.after, after) << outcome.out;
}

INSTANTIATE_TEST_SUITE_P(
    LeftByAStoppedRun, PendingClaim,
    ::testing::Values(
        // Stopped before the output was written: the claimed values go to their observation, and
        // a pending file written since waits for the next one.
        ClaimCase{"ClaimedBeforeTheOutput",
                  {{kFirst, observation("201901131300") + "\n"},
                   {kSecond, observation("201901131400") + "\n"},
                   {kClaim, manual("Snow")},
                   {kPending, manual("Rain")}},
                  {{kFirst + "t", with_manual("201901131300", "Snow")},
                   {kSecond + "t", with_manual("201901131400", "Rain")}}},
        // Stopped after the output was written and the input deleted: the values are in the
        // output, and the second observation gets none of them.
        ClaimCase{"ClaimOfAFinishedObservation",
                  {{kFirst + "t", with_manual("201901131300", "Snow")},
                   {kSecond, observation("201901131400") + "\n"},
                   {kClaim, manual("Snow")}},
                  {{kFirst + "t", with_manual("201901131300", "Snow")},
                   {kSecond + "t", observation("201901131400") + "\n"}}},
        // The claimed observation is gone altogether: the values wait again for the next one.
        ClaimCase{"ClaimOfAVanishedObservation",
                  {{kSecond, observation("201901131400") + "\n"}, {kClaim, manual("Snow")}},
                  {{kSecond + "t", with_manual("201901131400", "Snow")}}}),
    [](const ::testing::TestParamInfo<ClaimCase>& info) { return info.param.name; });

// Anything under a claim's name that is not a regular file of the run's user or the directory's
// owner was planted there: renamed to the pending file it would keep every later observation
// waiting. Each run leaves it where it is and says so once, and the station's observations go on
// as if it were not there; its own observation, when it comes, takes no pending readings, which
// wait for the next.
TEST(PlantedClaim, StaysWhereItIsAndNeverStopsTheStationsObservations) {
  const std::string planted = ".CTO-Observations201901131500.tx.kelpending";
  struct Plant {
    std::string what;
    std::function<bool(const fs::path&)> make;
    std::string reason;
  };
  const Plant plants[] = {
      {"a directory", [](const fs::path& at) { return fs::create_directory(at); },
       "Not a regular file"},
      {"a FIFO", [](const fs::path& at) { return mkfifo(at.c_str(), 0644) == 0; },
       "Not a regular file"},
      {"a dangling link",
       [](const fs::path& at) {
         fs::create_symlink("nowhere", at);
         return true;
       },
       "Not a regular file"},
      {"another user's file",
       [](const fs::path& at) {
         populate(at.parent_path(), {{at.filename().string(), manual("Hail")}});
         return chown(at.c_str(), 4242, 4242) == 0;
       },
       "Permission denied"},
  };
  for (const Plant& plant : plants) {
    SCOPED_TRACE(plant.what);
    if (plant.reason == "Permission denied" && geteuid() != 0)
      continue;  // only root can give a file to another owner
    ScratchDir dir;
    ASSERT_TRUE(plant.make(dir.path() / planted));
    struct stat made {};
    ASSERT_EQ(lstat((dir.path() / planted).c_str(), &made), 0);
    const std::string told = "Vantora: CTO: Cannot read " + planted + ": " + plant.reason + "\n";
    struct Round {
      Snapshot arriving;
      Snapshot after;  // but the planted entry
    };
    const Snapshot first = {{kFirst + "t", observation("201901131300") + "\n"}};
    Snapshot second = first;
    second[kSecond + "t"] = with_manual("201901131400", "Snow");
    Snapshot third = second;
    third["CTO-Observations201901131500.txt"] = observation("201901131500") + "\n";
    Snapshot waiting = third;
    waiting[kPending] = manual("Rain");
    Snapshot fourth = third;
    fourth["CTO-Observations201901131600.txt"] = with_manual("201901131600", "Rain");
    const Round rounds[] = {
        // With no pending file about, the planted entry would become it.
        {{{kFirst, observation("201901131300") + "\n"}}, first},
        {{{kSecond, observation("201901131400") + "\n"}, {kPending, manual("Snow")}}, second},
        // The planted claim's own observation goes without the readings; they wait for the next.
        {{{"CTO-Observations201901131500.tx", observation("201901131500") + "\n"},
          {kPending, manual("Rain")}},
         waiting},
        {{{"CTO-Observations201901131600.tx", observation("201901131600") + "\n"}}, fourth},
    };
    for (const Round& round : rounds) {
      populate(dir.path(), round.arriving);
      const Outcome outcome = run_vantora(dir.path(), {"-ps", "CTO"});
      EXPECT_EQ(outcome.status, 1) << outcome.out;
      EXPECT_EQ(outcome.err, told);
      Snapshot after = snapshot(dir.path());
      after.erase(planted);
      EXPECT_TRUE(after == round.after) << describe_difference(round.after, after) << outcome.out;
      struct stat now {};
      ASSERT_EQ(lstat((dir.path() / planted).c_str(), &now), 0);
      EXPECT_EQ(now.st_ino, made.st_ino);
      EXPECT_EQ(now.st_mode, made.st_mode);
    }
  }
}

}  // namespace
}  // namespace vantora::system_test
