// The status's gathering in-process: the figures it foresees by the jobs' own rules (the order in
// which claims settle, the observation that takes the pending readings) and its problems in the
// jobs' words.
#include <gtest/gtest.h>

#include <string>

#include "pending.h"
#include "status/figures.h"
#include "status/problems.h"
#include "test_support.h"

namespace vantora::status {
namespace {

using test_support::date_file;
using test_support::ScopedChdir;
using test_support::ScratchDir;
namespace fs = test_support::fs;

const std::string kLine =
    "2019-07-14 10:00,\"Sunny\",236,1013,U,150,64,24,230,13,nil,nil,nil,nil,0,nil,mm";
const std::string kManual = "\"\",nil,nil,nil,nil,nil,15,nil,nil,nil,nil,nil,nil,2,nil,mm\n";

DirectoryFigures gather(const std::vector<std::string>& codes = {"CTO"}) {
  GatherOptions options;
  options.codes = codes;
  return gather_figures(options);
}

// A station's verdict counts every problem of its code, past the thousand listed too, and
// critical beats unknown beats warning.
TEST(StatusGathering, AStationsVerdictCountsProblemsPastTheListed) {
  Problems problems;
  for (int i = 0; i < 1000; ++i)
    problems.add(Weight::kWarning, "AAA", "k", "", "m");
  problems.add(Weight::kCritical, "YOW", "store_damaged", "Vantora-YOW.ini", "m");
  problems.add(Weight::kUnknown, "XYZ", "code_unknown", "", "m");
  problems.add(Weight::kCritical, "XYZ", "store_damaged", "Vantora-XYZ.ini", "m");
  EXPECT_EQ(problems.listed.size(), 1000u);
  EXPECT_EQ(station_verdict(problems, "AAA"), 1);
  EXPECT_EQ(station_verdict(problems, "YOW"), 2);
  EXPECT_EQ(station_verdict(problems, "XYZ"), 2);
  EXPECT_EQ(station_verdict(problems, "CTO"), 0);
}

// Two stranded claims and no pending file: the one the run settles first becomes the pending file,
// whatever the listing's order; a run settles the long form of claim names first.
TEST(StatusGathering, ClaimsSettleInTheRunsOrder) {
  ScratchDir dir;
  ScopedChdir in(dir.path());
  const std::string short_form =
      pending_claim_name("CTO-Observations" + std::string(231, 'y') + ".tx");
  const std::string long_form = pending_claim_name("CTO-Observations1.tx");
  ASSERT_TRUE(short_form.ends_with(".k"));
  // Made in both orders: where the listing follows the order of creation, it meets the short
  // form first in one of them.
  for (const bool short_first : {true, false}) {
    SCOPED_TRACE(short_first);
    fs::remove_all(dir.path() / short_form);
    fs::remove_all(dir.path() / long_form);
    dir.write(short_first ? short_form : long_form, kManual);
    dir.write(short_first ? long_form : short_form, kManual);
    const DirectoryFigures figures = gather();
    ASSERT_EQ(figures.stations.size(), 1u);
    const StationFigures& s = figures.stations[0];
    EXPECT_EQ(s.pending_source, long_form);
    ASSERT_EQ(s.claims.size(), 2u);
    EXPECT_EQ(s.claims[0].name, long_form);
    EXPECT_EQ(s.claims[0].fate, ClaimFate::kBecomesPending);
    EXPECT_EQ(s.claims[1].fate, ClaimFate::kStaysUnused);
  }
}

// The file just written without its line end does not take the readings; the next one does.
TEST(StatusGathering, ThePendingReadingsGoWhereTheRunGivesThem) {
  ScratchDir dir;
  ScopedChdir in(dir.path());
  dir.write("CTO-Observations1.tx", kLine);
  date_file(dir.path() / "CTO-Observations1.tx", 0);
  dir.write("CTO-Observations2.tx", kLine + "\n");
  dir.write("CTO-kelpending.txt", kManual);
  const DirectoryFigures figures = gather();
  ASSERT_EQ(figures.stations.size(), 1u);
  EXPECT_EQ(figures.stations[0].pending_goes_to, "CTO-Observations2.tx");
  // Still being written is no problem, nor an unreadable file.
  EXPECT_EQ(figures.stations[0].waiting, 2u);
  EXPECT_EQ(figures.stations[0].unreadable, 0u);
  EXPECT_EQ(figures.problems.count(), 0u);
}

// A name in a problem is shown once, as the trace shows it; the code too.
TEST(StatusGathering, ProblemsNameFilesAsTheJobsDo) {
  ScratchDir dir;
  ScopedChdir in(dir.path());
  fs::create_directory(dir.path() / "CTO-Observations\nX.tx");
  date_file(dir.path() / "CTO-Observations\nX.tx", 3 * 3600);
  const DirectoryFigures figures = gather();
  ASSERT_EQ(figures.problems.listed.size(), 3u);
  EXPECT_EQ(problem_line(figures.problems.listed[0]),
            "CTO: Not a regular file: CTO-Observations\\nX.tx");
  EXPECT_EQ(problem_line(figures.problems.listed[1]),
            "CTO: 1 waiting file older than 120 minutes; the oldest, CTO-Observations\\nX.tx, is "
            "3 h 00 min old");
  // It holds no line: its date is its file's time, three hours back.
  EXPECT_TRUE(problem_line(figures.problems.listed[2])
                  .starts_with("CTO: Silent for 3 h 00 min, more than 60 minutes: the newest "
                               "observation, CTO-Observations\\nX.tx, is undated; its file "
                               "changed at "))
      << problem_line(figures.problems.listed[2]);
  // For scripts, each with its kind and the file it is about, the name as it is.
  for (const Problem& problem : figures.problems.listed)
    EXPECT_EQ(problem.file, "CTO-Observations\nX.tx");
  EXPECT_EQ(figures.problems.listed[0].kind, "waiting_unreadable");
  EXPECT_EQ(figures.problems.listed[1].kind, "waiting_stale");
  EXPECT_EQ(figures.problems.listed[2].kind, "station_silent");
  EXPECT_EQ(problem_line({Weight::kWarning, "A\x1b", "k", "", "m"}), "A\\x1b: m");
  EXPECT_EQ(problem_line({Weight::kWarning, "", "k", "", "m"}), "m");
}

}  // namespace
}  // namespace vantora::status
