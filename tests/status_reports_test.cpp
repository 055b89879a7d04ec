// vantora-status's reports on directories built for one figure each: dangling links, the
// bounds of 1,000 stations and 1,000 claims, values that are no whole numbers in plotted fields,
// station codes that differ only in bytes that are not UTF-8, two directories' metrics.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "test_support.h"

namespace vantora::system_test {

using namespace test_support;

namespace {

// Observations of the last half hour: no station here is silent.
const std::string kLine1 = line_dated_minutes_ago(20);
const std::string kLine2 =
    line_dated_minutes_ago(10, "\"Sunny\",240,1012,F,151,60,24,230,13,nil,nil,nil,nil,0,nil,mm");

std::size_t count(const std::string& text, const std::string& what) {
  return test_support::occurrences(text, what);
}

// A link that points nowhere is no file of the station's: not waiting, not handled.
TEST(StatusDanglingLinks, AreNeitherWaitingNorHandled) {
  ScratchDir dir;
  dir.write("CTO-Observations1.txt", kLine1);
  fs::create_symlink("gone1", dir.path() / "CTO-Observations2.txt");
  fs::create_symlink("gone2", dir.path() / "CTO-Observations3.tx");
  const Outcome json = run_vantora_status(dir.path(), {"--json", "CTO"});
  EXPECT_EQ(json.status, 0) << json.err;
  EXPECT_NE(json.out.find("\"waiting\":{\"count\":0,\"stale\":0,\"unreadable\":0,\"oldest\":null,"
                          "\"newest\":null},"
                          "\"handled\":{\"count\":1,\"newest\":{\"name\":"
                          "\"CTO-Observations1.txt\""),
            std::string::npos)
      << json.out;
}

// At most 1,000 stations are shown; past them, one warning.
TEST(StatusBounds, AThousandStations) {
  ScratchDir dir;
  for (int i = 0; i < 1001; ++i)
    dir.write("S" + std::to_string(1000 + i) + "-Observations1.tx", kLine1);
  const Outcome over = run_vantora_status(dir.path(), {"--json", "--stale", "1000000"});
  EXPECT_EQ(over.status, 1);
  EXPECT_EQ(
      lines_of(over.err),
      std::vector<std::string>{"vantora-status: More than 1000 stations; the rest are not shown"});
  EXPECT_EQ(count(over.out, "{\"code\":"), 1000u);
  fs::remove(dir.path() / "S1500-Observations1.tx");
  const Outcome full = run_vantora_status(dir.path(), {"--json", "--stale", "1000000"});
  EXPECT_EQ(full.status, 0) << full.err;
  EXPECT_EQ(count(full.out, "{\"code\":"), 1000u);
}

// At most 1,000 claims are listed; the others of a station are counted.
TEST(StatusBounds, AThousandClaims) {
  ScratchDir dir;
  for (int i = 0; i < 1001; ++i) {
    const std::string observation = "CTO-Observations" + std::to_string(1000 + i) + ".tx";
    dir.write(observation, kLine1);
    dir.write("." + observation + ".kelpending", kLine1);
  }
  const Outcome json = run_vantora_status(dir.path(), {"--json", "--stale", "1000000"});
  EXPECT_EQ(json.status, 0) << json.err;
  EXPECT_EQ(count(json.out, "\"state\":\"in_flight\""), 1000u);
  EXPECT_NE(json.out.find("\"claims_not_listed\":1,\"journal\":null}"), std::string::npos);
  const Outcome table = run_vantora_status(dir.path(), {"--stale", "1000000"});
  EXPECT_NE(table.out.find("  claims     1000\n"), std::string::npos);
  EXPECT_NE(table.out.find("\n             and 1 more\n"), std::string::npos);
}

// A value that is no whole number, in an observation or in the donor's store, is a gap: every
// other value keeps its mark, and no coordinate is "nan".
TEST(StatusPlots, AValueThatIsNoWholeNumberSpoilsNoPlot) {
  ScratchDir dir, out;
  dir.write("CTO-Observations1.txt", kLine1);
  dir.write("CTO-Observations2.txt", kLine2);
  dir.write("CTO-Observations3.txt",
            "2019-07-14 12:00,\"Sunny\",inf,nan,U,1e400,12.5,24,230,13,nil,nil,nil,nil,0,nil,mm\n");
  dir.write("Vantora-YOW.ini",
            "3\n2019-07-14 11:30,\"Rain\",nan,inf,R,-inf,1e400,24,230,13,nil,nil,nil,nil,0,nil,"
            "mm\n" +
                kLine2 + kLine1);
  const std::string page = (out.path() / "p.html").string();
  const Outcome outcome =
      run_vantora_status(dir.path(), {"--html", page, "--donor", "YOW", "CTO", "YOW"});
  ASSERT_EQ(outcome.status, 0) << outcome.err;
  const std::string html = file_bytes(page);
  EXPECT_EQ(html.find("nan"), std::string::npos);
  EXPECT_EQ(html.find("inf"), std::string::npos);
  // CTO's two observations in each of its four plots and the donor's two readings beside them;
  // YOW's store, the donor, is drawn there only.
  EXPECT_EQ(count(html, "class=\"point obs\""), 8u);
  EXPECT_EQ(count(html, "class=\"point donor\""), 8u);
  EXPECT_EQ(count(html, "class=\"point reading\""), 0u);
}

// Codes that differ only in bytes that are not UTF-8, or in a backslash written out, are
// distinct series.
TEST(StatusMetrics, EachCodeIsASeriesOfItsOwn) {
  ScratchDir dir, out;
  for (const std::string code : {"B\xff", "B\xfe", "B\\xff", "B\xef\xbf\xbd"})
    dir.write(code + "-Observations1.tx", kLine1);
  const std::string metrics = (out.path() / "m.prom").string();
  ASSERT_EQ(run_vantora_status(dir.path(), {"--prometheus", metrics, "--stale", "1000"}).status, 0);
  std::set<std::string> series;
  const std::string directory = "directory=\"" + dir.path().string() + "\",";
  for (std::string line : lines_of(file_bytes(metrics))) {
    if (line.starts_with("vantora_waiting_files{") && line.find(directory) != std::string::npos)
      series.insert(line.erase(line.find(directory), directory.size()));
  }
  EXPECT_EQ(series, (std::set<std::string>{"vantora_waiting_files{station=\"B\\\\xfe\"} 1",
                                           "vantora_waiting_files{station=\"B\\\\xff\"} 1",
                                           "vantora_waiting_files{station=\"B\\\\\\\\xff\"} 1",
                                           "vantora_waiting_files{station=\"B\xef\xbf\xbd\"} 1"}));
}

// Two directories with the same stations, their files in one textfile directory: every sample
// carries its directory, so that no series is in both (a collector would refuse it and lose one).
TEST(StatusMetrics, TwoDirectoriesShareNoSeries) {
  ScratchDir north, south, out;
  for (ScratchDir* dir : {&north, &south}) {
    dir->write("CTO-Observations1.tx", kLine1);
    dir->write(".vantora-4242-0.tmp", "half");
  }
  std::set<std::string> seen;
  std::size_t samples = 0;
  for (const ScratchDir* dir : {&north, &south}) {
    const std::string metrics = (out.path() / "m.prom").string();
    EXPECT_EQ(run_vantora_status(dir->path(), {"--prometheus", metrics}).status, 1);
    const std::string directory = "{directory=\"" + dir->path().string() + "\"";
    for (const std::string& line : lines_of(file_bytes(metrics))) {
      if (line.starts_with("#"))
        continue;
      ++samples;
      EXPECT_NE(line.find(directory), std::string::npos) << line;
      EXPECT_TRUE(seen.insert(line.substr(0, line.rfind(' '))).second) << line;
    }
  }
  EXPECT_EQ(seen.size(), samples);
  EXPECT_GT(samples, 2 * 20u);
}

TEST(StatusOptions, AThousandPointsArePlotted) {
  ScratchDir dir, out;
  dir.write("CTO-Observations1.txt", kLine1);
  const std::string page = (out.path() / "p.html").string();
  const Outcome outcome =
      run_vantora_status(dir.path(), {"--html", page, "--points", "1000", "CTO"});
  EXPECT_EQ(outcome.status, 0) << outcome.err;
  EXPECT_NE(file_bytes(page).find("the newest 1 handled observations"), std::string::npos);
}

}  // namespace

}  // namespace vantora::system_test
