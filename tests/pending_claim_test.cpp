// The pending file is held under a hidden name bound to the observation it is laid over until
// that observation is done, so that a run stopped part-way never lays the values over a second
// observation. These are the states such a run leaves, and what the next run makes of them.
#include <gtest/gtest.h>

#include <ostream>

#include "test_support.h"

namespace vantora::system_test {

using namespace test_support;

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

}  // namespace
}  // namespace vantora::system_test
