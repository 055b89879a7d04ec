// The journal every job appends to: what a record holds for each job, that it changes no byte of
// what the jobs wrote before it, and how a run meets a journal cut short or damaged.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

#include "journal_format.h"
#include "json_text.h"
#include "test_support.h"

namespace vantora {
namespace {

using namespace test_support;

// The member as the journal writes it: "key":"text".
std::string member(const std::string& key, const std::string& text) {
  // Both halves go through json_string, so the quotes and escapes of an expected member come from
  // the same function for a plain name as for raw bytes. The tests pin which text is recorded and
  // where, not how it is escaped.
  return json_string(key) + ":" + json_string(text);
}

// Every line of a journal ends in its line feed and passes its check, and the first is the header.
void expect_sound(const std::string& journal, const std::string& code) {
  // These two are ASSERTs because back() and front() need a non-empty string. A failed ASSERT
  // returns from this helper only, so the calling test still runs on.
  ASSERT_FALSE(journal.empty());
  ASSERT_EQ(journal.back(), '\n');
  const std::vector<std::string> lines = lines_of(journal);
  const std::string month = this_month();
  // lines_of takes the line feeds off, so one is put back before comparing with the full header
  // line. The header depends on both the station code and the month.
  EXPECT_EQ(lines.front() + "\n", journal_header_line(code, month));
  for (const std::string& line : lines)
    EXPECT_TRUE(journal_line_sound(line)) << line;
}

const std::string kObs = "CTO-Observations1.tx";
const std::string kOut = "CTO-Observations1.txt";
const std::string kStore = "Vantora-YOW.ini";
const std::string kPending = "CTO-kelpending.txt";
// Taken five minutes before kWarm (11:55 against 12:00), which is the donor_lag of 5 that the
// process record must show. Its values differ from kWarm's in the fields the instructions name, so
// a substitution can be told from a value that was kept.
const std::string kDonor =
    "2019-01-13 11:55,\"Sunny\",300,1015,R,120,55,30,15,60,40,250,-120,2,1016,5,m2";
const std::string kWarm =
    "2019-01-13 12:00,\"Cloudy\",250,1012,F,nil,60,25,10,20,30,nil,nil,5,1013,4,m";

// One run mixes three causes of change: donor substitution, a recomputed value and a manual entry.
// The record must name the right cause for each field.
TEST(Journal, AProcessRecordHoldsTheFileTheDonorReadingAndEachChangeWithItsCause) {
  ScratchDir dir;
  dir.write(kStore, "1\n" + kDonor + "\n");
  // A second line, which the job drops, and CR LF ends: the record keeps the bytes as they were.
  const std::string raw = kWarm + "\r\nsecond line \xff\r\n";
  dir.write(kObs, raw);
  // The pending line has 16 entries and a reading 17, since the date is left out: entry n lands on
  // field n + 1. "Snow", entry 1, replaces the sky "Cloudy", and 15, entry 7, replaces the 25 in
  // field 8.
  const std::string pending = "\"Snow\",nil,nil,nil,nil,nil,15,nil,nil,nil,nil,nil,nil,nil,nil,nil";
  dir.write(kPending, pending + "\n");
  const Outcome run = run_vantora(dir.path(), {"-p", "CTO", "YOW", "TeU#RHM#WnU"});
  ASSERT_EQ(run.status, 0) << run.err;
  const std::string journal = journals_of(dir.path());
  expect_sound(journal, "CTO");
  const std::vector<std::string> lines = lines_of(journal);
  // The header plus one record: the dropped second line of the input gets no record of its own.
  ASSERT_EQ(lines.size(), 2u) << journal;
  const std::string& record = lines[1];
  const std::string written = dir.read(kOut);
  // Each part is searched for on its own, so order is checked inside a part but not between parts.
  // The RDP change is split in two around its new value, which is left unpinned; its sources are
  // RTE, now 300 from the donor, and RRH. For the instructions, TeU holds and shows the donor's
  // 300, while RHM does not and shows the reading's own 60.
  for (const std::string& part : {
           std::string("{\"type\":\"process\",\"time\":\""),
           member("file", kObs) + "," + member("output", kOut) + "," + member("raw", raw) +
               ",\"size\":" + std::to_string(raw.size()) + ",\"cut\":0,\"cut_crc\":null," +
               member("outcome", "written"),
           member("donor", "YOW") + "," + member("donor_line", kDonor) + ",\"donor_lag\":5",
           member("instructions", "TeU#RHM#WnU") + "," + member("preference", "O"),
           std::string("{\"label\":\"Te\",\"letter\":\"U\",\"argument\":\"\",\"result\":true,"
                       "\"value\":\"300\"}"),
           std::string("{\"label\":\"RH\",\"letter\":\"M\",\"argument\":\"\",\"result\":false,"
                       "\"value\":\"60\"}"),
           std::string("\"skipped\":null"),
           "\"pending\":{" + member("line", pending) + "," +
               member("claim", ".CTO-Observations1.tx.kelpending") + "}",
           std::string("{\"field\":\"RTE\",\"before\":\"250\",\"after\":\"300\",\"cause\":"
                       "\"donor\",\"label\":\"Te\",\"letter\":\"U\"}"),
           std::string("{\"field\":\"RDP\",\"before\":\"nil\","),
           std::string("\"cause\":\"recomputed\",\"from\":[\"RTE\",\"RRH\"]}"),
           std::string("{\"field\":\"RWN\",\"before\":\"20\",\"after\":\"60\",\"cause\":"
                       "\"donor\",\"label\":\"Wn\",\"letter\":\"U\"}"),
           std::string("{\"field\":\"RCO\",\"before\":\"\\\"Cloudy\\\"\",\"after\":"
                       "\"\\\"Snow\\\"\",\"cause\":\"manual\"}"),
           std::string("{\"field\":\"RVS\",\"before\":\"25\",\"after\":\"15\",\"cause\":"
                       "\"manual\"}"),
           member("line", written.substr(0, written.size() - 1)),
       })
    EXPECT_NE(record.find(part), std::string::npos) << part << "\n" << record;
}

TEST(Journal, ACaptureRecordSaysWhatTheReadingDidInTheStore) {
  struct Row {
    const char* what;
    std::string store;  // before the capture
    std::string captured;
    std::string expected;  // the members that say where it went
  };
  // The third field (1, 2, 3) tells the readings apart. newer and again share the time 12:00, so
  // capturing again must replace newer rather than add a line beside it.
  const std::string older = "2019-01-13 11:00,\"\",1,,,,,,,,,,,,,,m";
  const std::string newer = "2019-01-13 12:00,\"\",2,,,,,,,,,,,,,,m";
  const std::string again = "2019-01-13 12:00,\"\",3,,,,,,,,,,,,,,m";
  // The first line of a store is its count, here 1000 to match the lines the loop adds. The last
  // of them, i = 999, gets 1000 + 999 and so reads "2019-01-14 1999": it is the line the "pushed
  // out" row expects to be displaced.
  std::string full = "1000\n";
  for (int i = 0; i < 1000; ++i)
    full += "2019-01-14 " + std::string(i < 100 ? "0" : "") + std::to_string(1000 + i) +
            ",\"\",5,,,,,,,,,,,,,,m\n";
  const std::string oldest_of_full = "2019-01-14 1999,\"\",5,,,,,,,,,,,,,,m";
  const std::string newest = "2019-01-15 00:00,\"\",6,,,,,,,,,,,,,,m";
  // Positions count from 1 with the newest reading on top, so an 11:00 reading goes to position 2
  // under a 12:00 one. At 1000 readings a newer one enters at 1 and pushes out the last line,
  // while one older than the whole store is dropped with a null position. The dropped reading
  // still counts as captured and is still journalled.
  const std::vector<Row> rows = {
      {"added", "", newer, "\"action\":\"added\",\"position\":1,\"displaced\":null"},
      {"added below", "1\n" + newer + "\n", older,
       "\"action\":\"added\",\"position\":2,\"displaced\":null"},
      {"replaced", "1\n" + newer + "\n", again,
       "\"action\":\"replaced\",\"position\":1," + member("displaced", newer)},
      {"pushed out", full, newest,
       "\"action\":\"pushed out\",\"position\":1," + member("displaced", oldest_of_full)},
      {"dropped", full, older, "\"action\":\"dropped\",\"position\":null,\"displaced\":null"},
  };
  for (const Row& row : rows) {
    ScratchDir dir;
    // An empty string here means no store file at all, as before a station's first capture, rather
    // than a store file of no bytes.
    if (!row.store.empty())
      dir.write(kStore, row.store);
    dir.write("YOW-Observations1.tx", row.captured + "\n");
    const Outcome run = run_vantora(dir.path(), {"-g", "YOW"});
    ASSERT_EQ(run.status, 0) << row.what << run.err;
    const std::string journal = journals_of(dir.path());
    expect_sound(journal, "YOW");
    const std::string expected = "\"type\":\"capture\"";
    EXPECT_NE(journal.find(expected), std::string::npos) << row.what;
    // The members are joined into one string, so they must stand next to each other in this order.
    // The type is looked for separately because other members may come between.
    EXPECT_NE(journal.find(member("outcome", "captured") + "," + member("line", row.captured) +
                           "," + member("store", kStore) + "," + row.expected),
              std::string::npos)
        << row.what << "\n"
        << journal;
  }
}

TEST(Journal, AnEmptyFileIsJournalledAndAFileLeftWaitingIsNot) {
  ScratchDir dir;
  dir.write(kStore, "1\n" + kDonor + "\n");
  // An empty file holds no reading to apply instructions to, so it is finished even though the
  // instruction string is malformed. Only the second file reaches that string and waits, which
  // makes the status 1.
  dir.write("CTO-Observations1.tx", "");
  dir.write("CTO-Observations2.tx", kWarm + "\n");
  // A malformed string leaves the file with a donor reading waiting.
  const Outcome run = run_vantora(dir.path(), {"-p", "CTO", "YOW", "TeX"});
  EXPECT_EQ(run.status, 1);
  const std::string journal = journals_of(dir.path());
  expect_sound(journal, "CTO");
  EXPECT_EQ(lines_of(journal).size(), 2u) << journal;
  EXPECT_NE(journal.find(member("file", "CTO-Observations1.tx") + "," +
                         member("output", "CTO-Observations1.txt") +
                         ",\"raw\":\"\",\"size\":0,\"cut\":0,\"cut_crc\":null," +
                         member("outcome", "empty")),
            std::string::npos)
      << journal;
  // The name is given without its extension so that neither the input nor an output of the waiting
  // file can appear anywhere in the journal.
  EXPECT_EQ(journal.find("CTO-Observations2"), std::string::npos);
}

TEST(Journal, TheDryRunSaysWhatItWouldAppendAndAppendsNothing) {
  ScratchDir dir;
  dir.write(kStore, "1\n" + kDonor + "\n");
  dir.write(kObs, kWarm + "\n");
  const Outcome run = run_vantora_dry_run(dir.path(), {"-p", "CTO", "YOW", "TeU"});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_NE(run.out.find("would append " + this_months_journal("CTO") + ": " + kObs + "\n"),
            std::string::npos)
      << run.out;
  // journals_of gives an empty string when the directory holds no journal, so this also fails if
  // the dry run creates one with just a header.
  EXPECT_EQ(journals_of(dir.path()), "");
}

TEST(Journal, AJournalThatCannotBeWrittenLeavesTheBatchWaiting) {
  struct Row {
    const char* what;
    std::vector<std::string> args;
    std::string file;
  };
  // The three ways a job reaches the journal: with a donor, with pending values only, and by
  // capture. The file names begin with the three-letter station code, which the loop cuts off to
  // name the journal.
  const std::vector<Row> rows = {
      {"process", {"-p", "CTO", "YOW", "TeU"}, kObs},
      {"inject only", {"-ps", "CTO"}, kObs},
      {"capture", {"-g", "YOW"}, "YOW-Observations1.tx"},
  };
  for (const Row& row : rows) {
    ScratchDir dir;
    dir.write(kStore, "1\n" + kDonor + "\n");
    dir.write(row.file, kWarm + "\n");
    const std::string code = row.file.substr(0, 3);
    // A link planted under the journal's name is never followed.
    std::filesystem::create_symlink("/etc/passwd", dir.path() / this_months_journal(code));
    // Taken after the link is made, so the link is part of what must stay the same. Equality
    // afterwards rules out an output, a leftover claim, a changed store and a replaced link in one
    // check.
    const Snapshot before = snapshot(dir.path());
    const Outcome run = run_vantora(dir.path(), row.args);
    EXPECT_EQ(run.status, 1) << row.what;
    EXPECT_NE(run.err.find("Cannot write " + this_months_journal(code) + ": "), std::string::npos)
        << row.what << run.err;
    EXPECT_EQ(snapshot(dir.path()), before) << row.what;
  }
}

TEST(Journal, ALastLineCutShortIsCutOffAndDamageBeforeItIsOnlyTold) {
  const std::string month = this_month();
  const std::string header = journal_header_line("CTO", month);
  JournalRecord earlier;
  earlier.type = "inject-only";
  earlier.time = "2027-01-01T00:00:00Z";
  earlier.file = "CTO-Observations0.tx";
  earlier.output = "CTO-Observations0.txt";
  earlier.outcome = "empty";
  earlier.preference = "O";
  std::string sound;
  append_journal_line(sound, earlier);
  std::string bad = sound;
  // The digit becomes 1 if it was 0 and 0 otherwise, so it is sure to change. Length and closing
  // line feed stay as they were, which makes this a whole line with a wrong check, unlike torn.
  bad[bad.size() - 5] = bad[bad.size() - 5] == '0' ? '1' : '0';  // a digit of its check
  struct Row {
    const char* what;
    std::string journal;
    std::string kept;  // what the run leaves of it, before its own records
    std::string told;  // on standard error
  };
  // Half of a single line, so it has no closing line feed.
  const std::string torn = sound.substr(0, sound.size() / 2);
  // At most one line is cut, the last. With two bad lines the first stays in kept and is told;
  // with a bad line before a sound last one, nothing is cut and standard error stays empty. A
  // journal of no bytes gets a header first, so kept is the header although the file held nothing.
  const std::vector<Row> rows = {
      {"sound", header + sound, header + sound, ""},
      {"torn", header + sound + torn, header + sound, "cut off the damaged last line of"},
      {"bad check", header + sound + bad, header + sound, "cut off the damaged last line of"},
      {"damaged before the last", header + bad + sound, header + bad + sound, ""},
      {"two bad at the end", header + bad + bad, header + bad, "is damaged before its last line"},
      {"empty", "", header, ""},
  };
  for (const Row& row : rows) {
    ScratchDir dir;
    const std::string name = journal_file_name("CTO", month);
    dir.write(name, row.journal);
    ::chmod((dir.path() / name).c_str(), 0600);
    dir.write(kObs, kWarm + "\n");
    // The dry run tells what the run will do, and leaves the journal as it is.
    const Outcome dry = run_vantora_dry_run(dir.path(), {"-ps", "CTO"});
    EXPECT_EQ(dir.read(name), row.journal) << row.what;
    const Outcome run = run_vantora(dir.path(), {"-ps", "CTO"});
    EXPECT_EQ(run.status, 0) << row.what << run.err;
    // The dry run's messages are derived from the real run's: each "Vantora: " prefix becomes
    // "vantora-dry-run: ", and ": cut off" becomes ": would cut off", the + 2 stepping over the
    // colon and the space. Comparing whole texts also catches a message that only one of the two
    // runs gives.
    std::string foreseen = run.err;
    for (std::size_t at = 0; (at = foreseen.find("Vantora: ", at)) != std::string::npos;
         at += std::string("vantora-dry-run: ").size())
      foreseen.replace(at, std::string("Vantora: ").size(), "vantora-dry-run: ");
    if (const std::size_t cut = foreseen.find(": cut off"); cut != std::string::npos)
      foreseen.insert(cut + 2, "would ");
    EXPECT_EQ(dry.err, foreseen) << row.what;
    if (row.told.empty())
      EXPECT_EQ(run.err, "") << row.what;
    else
      EXPECT_NE(run.err.find(row.told), std::string::npos) << row.what << run.err;
    const std::string after = dir.read(name);
    // What is kept must come first, byte for byte, followed by exactly one line for the one input
    // file. Were a torn line left in place, the new record would be joined to it and the last line
    // would fail its check.
    EXPECT_EQ(after.substr(0, row.kept.size()), row.kept) << row.what;
    EXPECT_EQ(lines_of(after.substr(row.kept.size())).size(), 1u) << row.what << after;
    EXPECT_TRUE(journal_line_sound(lines_of(after).back())) << row.what;
  }
}

}  // namespace
}  // namespace vantora

namespace vantora {
namespace {

// A journal whose sound first line is another's header (a copied or renamed file, a later
// version's) takes no record of this run: the batch waits. One whose header is damaged is
// appended to, and its damage left to the readers.
TEST(Journal, AJournalOfAnotherStationMonthOrVersionTakesNoRecord) {
  const std::string month = this_month();
  const std::string name = journal_file_name("CTO", month);
  std::string damaged = journal_header_line("CTO", month);
  // One byte is overwritten in place, so the line keeps its length and its line feed but is no
  // longer a sound header. The run cannot take it for another journal's and goes on.
  damaged[2] = 'F';
  struct Row {
    const char* what;
    std::string journal;
    int status;
  };
  // Months are written as year and month without a separator; 199901 is long past, so it cannot
  // match the current one. The first two rows are sound headers that differ from the expected one
  // in a single part.
  const std::vector<Row> rows = {
      {"another station", journal_header_line("YOW", month), 1},
      {"another month", journal_header_line("CTO", "199901"), 1},
      {"its own", journal_header_line("CTO", month), 0},
      {"a damaged header", damaged, 0},
  };
  for (const Row& row : rows) {
    ScratchDir dir;
    dir.write(name, row.journal);
    ::chmod((dir.path() / name).c_str(), 0600);
    dir.write(kObs, kWarm + "\n");
    // The dry run foresees it.
    EXPECT_EQ(run_vantora_dry_run(dir.path(), {"-ps", "CTO"}).status, row.status) << row.what;
    const Outcome run = run_vantora(dir.path(), {"-ps", "CTO"});
    EXPECT_EQ(run.status, row.status) << row.what << run.err;
    if (row.status == 1) {
      // The name appears twice: once as the file that cannot be written and once in the reason.
      // The journal must then be unchanged and the input still under its waiting name, so a later
      // run can take it.
      EXPECT_NE(run.err.find("Cannot write " + name + ": " + name +
                             " is the journal of another station, month or version"),
                std::string::npos)
          << row.what << run.err;
      EXPECT_EQ(dir.read(name), row.journal) << row.what;
      EXPECT_TRUE(dir.exists(kObs)) << row.what;
    } else {
      // The header line and the one new record.
      EXPECT_EQ(lines_of(dir.read(name)).size(), 2u) << row.what;
    }
  }
}

}  // namespace
}  // namespace vantora
