// vantora-status on a directory whose station has a journal: the donor lag of its newest handled
// observation in every report and against --donor-lag, the values the journal says were changed
// marked on the page, and a damaged journal critical.
#include <gtest/gtest.h>

#include <ctime>
#include <string>

#include "journal_format.h"
#include "test_support.h"

namespace vantora::system_test {

using namespace test_support;

namespace {

// CTO's observation of 20 minutes ago, its temperature taken from YOW's reading 95 minutes older,
// its dew point computed again, in this month's journal.
std::string journal_of_one(const std::string& line) {
  JournalRecord r;
  r.type = "process";
  // The run is put one minute back, so the record's time is already past when the status is taken.
  r.time = journal_time_text(std::time(nullptr) - 60);
  r.file = "CTO-Observations1.tx";
  r.output = "CTO-Observations1.txt";
  // The head holds the whole line and the size is that line's length, so the record describes an
  // input kept in full.
  r.raw.head = line;
  r.raw.size = line.size();
  r.outcome = "written";
  r.donor = "YOW";
  r.donor_line = line;
  r.donor_lag = 95;
  r.instructions = "TeM";
  r.preference = "O";
  // One change of each kind the page is checked for: RTE goes from nil to 236 by way of the donor,
  // and RDP from 140 to 150, computed again from RTE and RRH.
  r.changes = {{"RTE", "nil", "236", "donor", "", "Te", "M", {}},
               {"RDP", "140", "150", "recomputed", "", "", "", {"RTE", "RRH"}}};
  // The record's line leaves out the final newline, which the raw head keeps.
  r.line = line.substr(0, line.size() - 1);
  std::string text = journal_header_line("CTO", this_month());
  append_journal_line(text, r);
  return text;
}

TEST(StatusJournal, TheDonorLagInEveryReportAndTheChangedValuesOnThePage) {
  ScratchDir dir, out;
  const std::string line = line_dated_minutes_ago(20);
  dir.write("CTO-Observations1.txt", line);
  const std::string journal = this_months_journal("CTO");
  dir.write(journal, journal_of_one(line));
  const std::string warning =
      "vantora-status: CTO: The newest handled observation, CTO-Observations1.txt, used a donor "
      "reading 1 h 35 min older than itself, more than 60 minutes (donor YOW)";
  const Outcome table = run_vantora_status(dir.path(), {"CTO"});
  EXPECT_EQ(table.status, 1) << table.err;
  EXPECT_EQ(lines_of(table.err), std::vector<std::string>{warning});
  // The lag is given in seconds: 95 minutes are 5700, and the limit of 60 minutes is 3600. The
  // critical field stays empty because no --critical is passed.
  EXPECT_NE(table.out.find(" 'CTO donor lag'=5700s;3600;;\n"), std::string::npos) << table.out;
  EXPECT_NE(table.out.find("\n  journal    1 file, 1 record\n             newest " + journal +
                           "\n  donor lag  1 h 35 min (donor YOW); long\n             for "
                           "CTO-Observations1.txt (run of "),
            std::string::npos)
      << table.out;
  // With the limit raised to 120 minutes the same lag of 95 is within bounds, so the status is 0
  // and donor_lag_long is false.
  const Outcome json = run_vantora_status(dir.path(), {"--json", "--donor-lag=120", "CTO"});
  EXPECT_EQ(json.status, 0) << json.err;
  EXPECT_NE(json.out.find(",\"journal\":{\"files\":[\"" + journal +
                          "\"],\"records\":1,\"readable\":true,\"damaged\":false,"
                          "\"newest_processed\":{\"output\":\"CTO-Observations1.txt\",\"time\":"),
            std::string::npos)
      << json.out;
  EXPECT_NE(json.out.find(",\"donor\":\"YOW\",\"donor_lag_minutes\":95,\"donor_lag_long\":false}}"),
            std::string::npos)
      << json.out;
  // The reports go to a second directory, so that they add no files to the one under examination.
  const std::string prom = (out.path() / "status.prom").string();
  const std::string page = (out.path() / "status.html").string();
  // Without --donor-lag the limit is 60 minutes again, hence status 1 although both reports are
  // written.
  EXPECT_EQ(run_vantora_status(dir.path(), {"--prometheus", prom, "--html", page, "CTO"}).status,
            1);
  EXPECT_NE(file_bytes(prom).find("\nvantora_donor_lag_seconds{directory=\"" + dir.path().string() +
                                  "\",station=\"CTO\"} 5700\n"),
            std::string::npos);
  const std::string html = file_bytes(page);
  EXPECT_EQ(occurrences(html, "class=\"point obs marked substituted\""), 1u + 1u) << html;
  EXPECT_EQ(occurrences(html, "class=\"point obs marked derived\""), 1u + 1u);
  EXPECT_EQ(occurrences(html, "class=\"point obs marked manual\""), 0u);
  // The quote right after "obs" keeps the marked points out of this count.
  EXPECT_EQ(occurrences(html, "<circle class=\"point obs\""), 2u);  // humidity and pressure
  EXPECT_NE(html.find("used YOW's reading of <span class=\"warning\"><b>1 h 35 min</b>"),
            std::string::npos);
  // A line broken between sound ones: damage, critical.
  std::string damaged = journal_of_one(line);
  const std::size_t second = damaged.find('\n') + 1;
  damaged.insert(second, damaged.substr(second, 40) + "\n");
  dir.write(journal, damaged);
  // The limit of 120 keeps the lag from adding a warning, which leaves the damage as the one line
  // expected on standard error.
  const Outcome broken = run_vantora_status(dir.path(), {"--donor-lag", "120", "CTO"});
  EXPECT_EQ(broken.status, 2);
  EXPECT_EQ(
      lines_of(broken.err),
      std::vector<std::string>{"vantora-status: CTO: Journal damaged: " + journal + ", line 2"});
  // The journal is still damaged here, yet the bad option alone is reported, with status 3 instead
  // of 2.
  const Outcome wrong = run_vantora_status(dir.path(), {"--donor-lag", "-1"});
  EXPECT_EQ(wrong.status, 3);
  EXPECT_EQ(lines_of(wrong.err),
            std::vector<std::string>{
                "vantora-status: --donor-lag takes whole minutes from 0 to 1000000"});
}

}  // namespace

}  // namespace vantora::system_test
