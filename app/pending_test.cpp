/*
 * Checks how manual readings are laid over an observation and how the pending file is claimed for
 * one observation. The GETPENDING test works on strings alone: it parses an observation, lays a
 * pending line over it and compares the record written back as a line. The claim tests run in a
 * scratch directory made the working directory, because the claim functions use bare file names.
 * They follow the renames through the directory's listing and pass one PendingState from call to
 * call, as a run does.
 */
#include "pending.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "record.h"
#include "test_support.h"

namespace vantora {
namespace {

using test_support::CaptureStdout;
using test_support::ScopedChdir;
using test_support::ScratchDir;

// A date and sixteen fields, so column n of a pending line lands in field n + 1 here, counting
// from 0. The values differ from each other, so one laid over the wrong column shows.
const std::string kObservation =
    "201901131200,\"Cloudy\",215,1012,F,135,60,25,10,20,30,240,nil,5,1013,4,m";

// The undated pending line with every column "nil" except the ones given (0-based column of the
// sixteen: 0 is the condition, 15 the last field).
std::string pending_line(const std::vector<std::pair<int, std::string>>& values) {
  std::vector<std::string> columns(16, "nil");
  // The condition says "no value" with an empty quoted text, not with nil.
  columns[0] = "\"\"";
  // Texts go in unescaped, so a comma in one reaches the parser as a real comma.
  for (const auto& [column, text] : values)
    columns[column] = text;
  std::string line = columns[0];
  for (int i = 1; i < 16; ++i)
    line += "," + columns[i];
  return line;
}

TEST(GetPending, LaysManualValuesOverTheObservation) {
  struct Row {
    std::string what;
    std::string pending;
    std::string expected;
  };
  // Two rows with blanks around nil end differently. The tendency " nil " loses its blanks when
  // the line is split, equals "nil" and keeps F; the last field "nil " keeps its blank, is
  // therefore not "nil", and replaces m. The tendency "nilly" is compared whole before being cut
  // to one character, so it sets n instead of counting as no value.
  const std::vector<Row> rows = {
      {"no manual value", pending_line({}), kObservation},
      {"temperature only", pending_line({{1, "5"}}),
       "201901131200,\"Cloudy\",5,1012,F,135,60,25,10,20,30,240,nil,5,1013,4,m"},
      {"condition", pending_line({{0, "\"Snow\""}}),
       "201901131200,\"Snow\",215,1012,F,135,60,25,10,20,30,240,nil,5,1013,4,m"},
      {"condition with commas", pending_line({{0, "\"Snow, heavy\""}}),
       "201901131200,\"Snow, heavy\",215,1012,F,135,60,25,10,20,30,240,nil,5,1013,4,m"},
      {"tendency word keeps its first letter", pending_line({{3, "Rising"}}),
       "201901131200,\"Cloudy\",215,1012,R,135,60,25,10,20,30,240,nil,5,1013,4,m"},
      {"tendency only starting with nil", pending_line({{3, "nilly"}}),
       "201901131200,\"Cloudy\",215,1012,n,135,60,25,10,20,30,240,nil,5,1013,4,m"},
      {"tendency nil within blanks", pending_line({{3, " nil "}}), kObservation},
      {"empty tendency empties it", pending_line({{3, ""}}),
       "201901131200,\"Cloudy\",215,1012,,135,60,25,10,20,30,240,nil,5,1013,4,m"},
      {"empty field empties it", pending_line({{2, ""}}),
       "201901131200,\"Cloudy\",215,,F,135,60,25,10,20,30,240,nil,5,1013,4,m"},
      {"nil is case-sensitive", pending_line({{5, "NIL"}}),
       "201901131200,\"Cloudy\",215,1012,F,135,NIL,25,10,20,30,240,nil,5,1013,4,m"},
      {"last field nil and a blank is a value", pending_line({{15, "nil "}}),
       "201901131200,\"Cloudy\",215,1012,F,135,60,25,10,20,30,240,nil,5,1013,4,nil "},
      {"last field takes the rest", pending_line({{15, "hPa, sea level"}}),
       "201901131200,\"Cloudy\",215,1012,F,135,60,25,10,20,30,240,nil,5,1013,4,hPa, sea level"},
      {"air quality has no label but takes a manual value", pending_line({{12, "3"}}),
       "201901131200,\"Cloudy\",215,1012,F,135,60,25,10,20,30,240,nil,3,1013,4,m"},
      {"every column", "\"Rain\",1,2,Steady,3,4,5,6,7,8,9,10,11,12,13,14",
       "201901131200,\"Rain\",1,2,S,3,4,5,6,7,8,9,10,11,12,13,14"},
  };
  for (const Row& row : rows) {
    RREC obs;
    PARSEINTORREC(obs, kObservation, true);
    CaptureStdout capture;
    GETPENDING(row.pending, obs);
    // Writing the whole record back also catches a change to a field the row did not mean to
    // touch, the date included.
    EXPECT_EQ(PARSEFROMRREC(obs), row.expected) << row.what;
    EXPECT_EQ(capture.text(), "") << row.what;
  }
}

TEST(ClaimPendingReadings, TakesTheFirstLineUnderTheClaimName) {
  ScratchDir dir;
  ScopedChdir chdir(dir.path());
  const std::string claimed = pending_claim_name("CTO-Observations1.tx");
  PendingClaim claim;
  // A run that has not settled the claims looks for them for every observation.
  PendingState unsettled;
  CaptureStdout capture;

  ASSERT_FALSE(claim_pending_readings("CTO", "CTO-Observations1.tx", claim, unsettled).failed());
  EXPECT_FALSE(claim.present);
  EXPECT_FALSE(claim.has_line);
  EXPECT_TRUE(dir.names().empty());

  // An empty pending file still counts as present and is renamed; only has_line tells it from one
  // with readings.
  dir.write("CTO-kelpending.txt", "");
  ASSERT_FALSE(claim_pending_readings("CTO", "CTO-Observations1.tx", claim, unsettled).failed());
  EXPECT_TRUE(claim.present);
  EXPECT_FALSE(claim.has_line);
  EXPECT_EQ(dir.names(), std::vector<std::string>{claimed});

  // A claim already held for the observation is taken as it is; a newer pending file waits.
  dir.write(claimed, "\"Snow\",nil\r\nsecond line\n");
  dir.write("CTO-kelpending.txt", "\"Rain\",nil\n");
  ASSERT_FALSE(claim_pending_readings("CTO", "CTO-Observations1.tx", claim, unsettled).failed());
  EXPECT_TRUE(claim.has_line);
  EXPECT_EQ(claim.line, "\"Snow\",nil");
  EXPECT_EQ(dir.read("CTO-kelpending.txt"), "\"Rain\",nil\n");

  // The state still holds CTO's pending name from the calls before, and CTO's pending file is
  // still there. The name has to be rebuilt for YOW, or this call would take the other station's
  // readings.
  ASSERT_FALSE(claim_pending_readings("YOW", "YOW-Observations1.tx", claim, unsettled).failed());
  EXPECT_FALSE(claim.present);
  EXPECT_EQ(capture.text(), "");
}

TEST(ClaimPendingReadings, APendingNameThatCannotBeReadIsNeverMoved) {
  ScratchDir dir;
  ScopedChdir chdir(dir.path());
  std::filesystem::create_directory(dir.path() / "CTO-kelpending.txt");
  PendingClaim claim;
  PendingState unsettled;
  CaptureStdout capture;
  // The reader refuses the directory, and that failure is returned before the rename is reached.
  // It is handed to the caller, not printed, so the captured output stays empty.
  const Failure failure = claim_pending_readings("CTO", "CTO-Observations1.tx", claim, unsettled);
  EXPECT_EQ(failure.attempt, Attempt::kRead);
  EXPECT_EQ(failure.name, "CTO-kelpending.txt");
  EXPECT_EQ(failure.reason, "Is a directory");
  EXPECT_EQ(capture.text(), "");
  EXPECT_EQ(dir.names(), std::vector<std::string>{"CTO-kelpending.txt"});
}

TEST(ClaimPendingReadings, APendingFileWrittenDuringARunGoesToItsNextObservation) {
  ScratchDir dir;
  ScopedChdir chdir(dir.path());
  PendingState settled;
  CaptureStdout capture;
  // Settling an empty directory marks the state settled with no claims, so the calls below skip
  // the search for a held claim and look straight for the pending file.
  ASSERT_FALSE(settle_pending_claims("CTO", settled).failed());
  PendingClaim claim;

  // The first observation finds no pending file; one written after it goes to the next.
  ASSERT_FALSE(claim_pending_readings("CTO", "CTO-Observations1.tx", claim, settled).failed());
  EXPECT_FALSE(claim.present);
  dir.write("CTO-kelpending.txt", "\"Rain\",nil\n");
  ASSERT_FALSE(claim_pending_readings("CTO", "CTO-Observations2.tx", claim, settled).failed());
  EXPECT_TRUE(claim.present);
  EXPECT_EQ(claim.line, "\"Rain\",nil");

  // Once taken it is gone for the observations after; a newer one goes to the next of them.
  ASSERT_FALSE(claim_pending_readings("CTO", "CTO-Observations3.tx", claim, settled).failed());
  // The same claim object is reused, so this also shows that each call clears what the one before
  // left in it.
  EXPECT_FALSE(claim.present);
  dir.write("CTO-kelpending.txt", "\"Snow\",nil\n");
  ASSERT_FALSE(claim_pending_readings("CTO", "CTO-Observations4.tx", claim, settled).failed());
  EXPECT_EQ(claim.line, "\"Snow\",nil");
  // Both claims remain because nothing here releases them; each carries the name of the
  // observation that took it, and no pending file is left.
  EXPECT_EQ(dir.names(), (std::vector<std::string>{pending_claim_name("CTO-Observations2.tx"),
                                                   pending_claim_name("CTO-Observations4.tx")}));
  EXPECT_EQ(capture.text(), "");
}

}  // namespace
}  // namespace vantora
