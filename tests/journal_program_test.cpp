// vantora-journal as an operator runs it: show telling each handled file's latest record, verify
// judging the directory against the journals, and the command line's errors.
#include <gtest/gtest.h>

#include <ctime>
#include <string>
#include <vector>

#include "journal_format.h"
#include "test_support.h"

namespace vantora::system_test {

using namespace test_support;

namespace {

// Ten minutes ago: the files a ScratchDir writes are older, as files handled before the journal.
const std::string kRunTime = journal_time_text(std::time(nullptr) - 600);
// Five minutes after kRunTime. The show test gives it to the second record of file 1, so that the
// file's block has to come after the one of file 2, whose record keeps kRunTime.
const std::string kLaterRunTime = journal_time_text(std::time(nullptr) - 300);
// Taken from the same moment as kRunTime, not from now: in the first ten minutes of a month the
// two differ, and the journal would be named for a month its records are not of.
const std::string kMonth = journal_month(std::time(nullptr) - 600);
const std::string kJournal = journal_file_name("CTO", kMonth);

// 28 bytes with the CR and LF, the size show has to tell; the line it quotes beside that size
// comes without the ending.
const std::string kRaw = "\"2019-01-02 10:00\",nil,236\r\n";
// The line of kRaw with its nil filled in as 215. A record holds a line without its ending, so the
// verify cases add "\n" where they write it as an output.
const std::string kWritten = "\"2019-01-02 10:00\",215,236";

// A process record made by hand, with no job run. Its fields are filled so that show has a donor,
// a group, a pending line and changes to tell; tests that need less clear what they don't want.
JournalRecord processed(const std::string& file) {
  JournalRecord r;
  r.type = "process";
  r.time = kRunTime;
  r.file = file;
  r.output = file + "t";
  r.raw.head = kRaw;
  // Equal to the length of the kept head, so the record says that the file was kept whole.
  r.raw.size = kRaw.size();
  r.outcome = "written";
  r.donor = "YOW";
  r.donor_line = "\"2019-01-02 09:55:00\",215,1013";
  // The minutes from the donor line's 09:55:00 to the observation's 10:00. The two must be changed
  // together, as show prints both the donor's time and "5 minutes older".
  r.donor_lag = 5;
  r.instructions = "Te M";
  r.preference = "O";
  r.groups = {{"Te", "M", "", true, "215"}};
  r.has_pending = true;
  r.pending_line = "\"\",,15";
  r.pending_claim = ".CTO-Observations1.tx.kelpending";
  // Three origins that show words differently: a donor change names its instruction, a recomputed
  // one the fields it came from, and a manual one the pending claim, which it takes from
  // pending_claim and not from the change itself.
  r.changes = {{"RTE", "nil", "215", "donor", "", "Te", "M", {}},
               {"RDP", "12", "13", "recomputed", "", "", "", {"RTE", "RRH"}},
               {"RRH", "64", "15", "manual", "", "", "", {}}};
  r.line = kWritten;
  return r;
}

// A capture record, the other type show has to tell. Its raw size is taken from the head, so the
// two agree when the line is edited.
JournalRecord captured(const std::string& file) {
  JournalRecord r;
  r.type = "capture";
  r.time = kRunTime;
  r.file = file;
  r.output = file + "t";
  r.raw.head = "\"2019-01-02 09:55:00\",215,1013\n";
  r.raw.size = r.raw.head.size();
  r.outcome = "captured";
  r.line = "\"2019-01-02 09:55:00\",215,1013";
  r.store = "Vantora-YOW.ini";
  // Told by show as "slot 3: replaced", followed by the line that was there before, the one with
  // 210 and 1012.
  r.store_change = {"replaced", 3u, "\"2019-01-02 09:55:00\",210,1012"};
  return r;
}

std::string journal(const std::string& code, const std::vector<JournalRecord>& records,
                    const std::string& tail = "", const std::string& month = kMonth) {
  std::string text = journal_header_line(code, month);
  for (const JournalRecord& r : records)
    append_journal_line(text, r);
  return text + tail;
}

// Goes through the same append_journal_line as journal(), so it can be compared byte for byte with
// what --json prints from the file.
std::string record_line(const JournalRecord& r) {
  std::string line;
  append_journal_line(line, r);
  return line;
}

TEST(JournalShow, TellsEachFilesLatestRecord) {
  ScratchDir dir;
  JournalRecord first = processed("CTO-Observations1.tx");
  // The older record loses its changes, so a block made from it by mistake would lack the three
  // change lines wanted below.
  first.changes.clear();
  JournalRecord latest = processed("CTO-Observations1.tx");
  latest.time = kLaterRunTime;
  dir.write(kJournal, journal("CTO", {first, processed("CTO-Observations2.tx"), latest}));
  dir.write(journal_file_name("YOW", kMonth), journal("YOW", {captured("YOW-Observations1.tx")}));

  const Outcome shown = run_vantora_journal(dir.path(), {"show", "CTO"});
  EXPECT_EQ(shown.status, 0) << shown.err;
  EXPECT_EQ(shown.err, "");
  const std::string block =
      "CTO-Observations1.tx -> CTO-Observations1.txt\n"
      "  run " +
      kLaterRunTime +
      ", process; 2 records of this file, the "
      "latest shown (" +
      kJournal +
      " line 4)\n"
      "  received 28 bytes: \"2019-01-02 10:00\",nil,236\n"
      "  donor YOW: donor reading 2019-01-02 09:55:00, 5 minutes older\n"
      "  instructions Te M, preference O\n"
      "  group Te M: true, 215\n"
      "  pending \"\",,15 from .CTO-Observations1.tx.kelpending\n"
      "  RTE nil -> 215 (donor, Te M)\n"
      "  RDP 12 -> 13 (recomputed from RTE, RRH)\n"
      "  RRH 64 -> 15 (manual, from .CTO-Observations1.tx.kelpending)\n"
      "  written " +
      kWritten + "\n";
  // Oldest first by their latest records: file 2, then file 1.
  EXPECT_EQ(shown.out.substr(shown.out.find("\n\n") + 2), block) << shown.out;
  // The block comparison above cuts off everything up to the first blank line; this checks that
  // what was cut off is the block of file 2.
  EXPECT_TRUE(shown.out.starts_with("CTO-Observations2.tx -> ")) << shown.out;

  // With no code given, the journals of both stations are shown, so YOW's capture appears as well.
  const Outcome all = run_vantora_journal(dir.path(), {"show"});
  EXPECT_EQ(all.status, 0) << all.err;
  EXPECT_NE(all.out.find("  captured into Vantora-YOW.ini slot 3: replaced "
                         "\"2019-01-02 09:55:00\",210,1012\n"),
            std::string::npos)
      << all.out;

  // --json gives the stored line of each record shown, byte for byte.
  const Outcome json =
      run_vantora_journal(dir.path(), {"show", "--json", "--file", "CTO-Observations1.txt", "CTO"});
  EXPECT_EQ(json.status, 0) << json.err;
  // Asked for by the output's name, although the record's file field has the .tx name, and only
  // the latest of the two records is given.
  EXPECT_EQ(json.out, record_line(latest));

  const Outcome unknown =
      run_vantora_journal(dir.path(), {"show", "--file", "CTO-Observations9.txt"});
  // A file without a record ends show with 3, the status of its command line errors too.
  EXPECT_EQ(unknown.status, 3);
  EXPECT_EQ(unknown.err, "vantora-journal: no record of CTO-Observations9.txt\n");
}

// The limits are compared with the time of the run, not with the observation's date, and both ends
// count. A limit covers its whole unit: --to 2027-01-04 takes a run at 15:05:59 that day, and
// --from 15:05 takes it too, while --from 15:06 leaves it out. A span that holds no run is no
// error.
TEST(JournalShow, TakesTheRunsWithinTheDates) {
  ScratchDir dir;
  JournalRecord first = processed("CTO-Observations1.tx");
  first.time = "2027-01-01T00:00:00Z";
  JournalRecord second = processed("CTO-Observations2.tx");
  second.time = "2027-01-04T15:05:59Z";
  JournalRecord next_month = processed("CTO-Observations3.tx");
  next_month.time = "2027-02-01T00:00:00Z";
  dir.write("Vantora-CTO-202701.journal", journal("CTO", {first, second}, "", "202701"));
  dir.write("Vantora-CTO-202702.journal", journal("CTO", {next_month}, "", "202702"));
  struct Case {
    std::vector<std::string> args;
    std::string files;  // the files shown, by their number
  } cases[] = {
      {{"--to", "2027-01-01"}, "1"},
      {{"--to", "2027-01-01 00:00"}, "1"},
      {{"--from", "2027-01-04 15:05"}, "23"},
      {{"--from", "2027-01-04T15:06"}, "3"},
      {{"--from", "2027-01-02", "--to", "2027-01-04"}, "2"},
      {{"--from", "2027-01-05", "--to", "2027-01-31"}, ""},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = {"show", "CTO"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const Outcome shown = run_vantora_journal(dir.path(), args);
    EXPECT_EQ(shown.status, 0) << shown.err;
    std::string files;
    for (const std::string& line : lines_of(shown.out)) {
      // Only the heading of a block starts with the name; its other lines are indented.
      // "CTO-Observations" has 16 characters, so index 16 is the file's number, and "23" also
      // checks the order across the two months' journals.
      if (line.starts_with("CTO-Observations"))
        files += line[16];
    }
    EXPECT_EQ(files, c.files) << testing::PrintToString(c.args);
  }
}

// The name and the line hold terminal control sequences, one that clears the screen and one that
// sets a window title. Show has to print them as text, \x1b for the ESC byte, or a file's name
// could change what the operator sees.
TEST(JournalShow, ShowsNamesAndLinesEscapedForTheTerminal) {
  ScratchDir dir;
  JournalRecord r = processed("CTO-Observations\x1b[2J\xff.tx");
  r.line = "\"2019-01-02 10:00\",\x1b]0;x\x07";
  dir.write(kJournal, journal("CTO", {r}));
  const Outcome shown = run_vantora_journal(dir.path(), {"show", "CTO"});
  EXPECT_EQ(shown.status, 0);
  EXPECT_EQ(shown.out.find('\x1b'), std::string::npos);
  EXPECT_NE(shown.out.find("CTO-Observations\\x1b[2J\\xff.tx -> "), std::string::npos) << shown.out;
  EXPECT_NE(shown.out.find("written \"2019-01-02 10:00\",\\x1b]0;x\\x07\n"), std::string::npos);
}

struct VerifyCase {
  std::string name;
  std::vector<JournalRecord> records;
  Snapshot files;                  // besides the journal
  std::string tail;                // bytes after the records
  std::vector<std::string> fresh;  // files dated now, after the records' run
  // 0 for OK, 1 for WARNING, 2 for CRITICAL, the same word the summary line carries.
  int status;
  std::vector<std::string> lines;  // lines of the output, the summary last
};

// GoogleTest finds this by argument type and prints the case's name with it, instead of a dump of
// the struct.
void PrintTo(const VerifyCase& c, std::ostream* os) {
  *os << c.name;
}

class JournalVerify : public testing::TestWithParam<VerifyCase> {};

TEST_P(JournalVerify, JudgesTheDirectoryAgainstTheJournal) {
  const VerifyCase& c = GetParam();
  ScratchDir dir;
  populate(dir.path(), c.files);
  // Has to come after populate, which writes the files with an older date; a file listed here but
  // not in files would have nothing to date.
  for (const std::string& name : c.fresh)
    date_file(dir.path() / name, 0);
  dir.write(kJournal, journal("CTO", c.records, c.tail));
  const Outcome verified = run_vantora_journal(dir.path(), {"verify", "CTO"});
  EXPECT_EQ(verified.status, c.status) << verified.out << verified.err;
  std::vector<std::string> want = c.lines;
  for (std::string& line : want) {
    // The placeholder is 9 characters long. The journal's name does not contain it, so the loop
    // ends once the last one is replaced.
    for (std::size_t at; (at = line.find("{journal}")) != std::string::npos;)
      line.replace(at, 9, kJournal);
  }
  // A line wanted that ends in "*" wants only its beginning.
  std::vector<std::string> got = lines_of(verified.out);
  // A matching beginning copies the wanted line over the one printed, so that the vectors can be
  // compared whole. Lines too many or too few are left alone here and still fail that comparison.
  for (std::size_t i = 0; i < want.size() && i < got.size(); ++i) {
    if (want[i].ends_with('*') && got[i].starts_with(want[i].substr(0, want[i].size() - 1)))
      got[i] = want[i];
  }
  EXPECT_EQ(got, want) << verified.err;
}

const std::string kPlace = " ({journal} line 2)";
// Built before main, from kRunTime, kRaw and kWritten. Objects of one source file are initialized
// in the order they are defined, so this has to stay below them.
const JournalRecord kOne = processed("CTO-Observations1.tx");

// An observation that arrived with no bytes: its output should be empty too, and verify compares
// the size and not a first line.
JournalRecord empty_record() {
  JournalRecord r = processed("CTO-Observations3.tx");
  r.raw = {};
  r.outcome = "empty";
  r.line = "";
  r.changes.clear();
  return r;
}

std::string damaged_line() {
  std::string line = record_line(processed("CTO-Observations9.tx"));
  // One flipped bit spoils the line while its length and its newline stay, so the record after it
  // can still be read: the case expects one damaged line and one record that agrees.
  line[10] ^= 1;
  return line;
}

// The statuses follow the gravest finding: notes alone leave 0, a waiting file, a torn last line
// or a newer file without a record gives 1, and an output that differs or a damaged line gives 2.
// The two cases of handled files without a record differ in the file's date: older than the first
// record's run is a note, newer a warning.
INSTANTIATE_TEST_SUITE_P(
    Cases, JournalVerify,
    testing::Values(
        VerifyCase{"agreeing",
                   {kOne, empty_record(), captured("CTO-Observations4.tx")},
                   {{"CTO-Observations1.txt", kWritten + "\n"},
                    {"CTO-Observations3.txt", ""},
                    {"CTO-Observations4.txt", "\"2019-01-02 09:55:00\",215,1013\n"}},
                   "",
                   {},
                   0,
                   {"CTO: OK - 1 journal, 3 records of 3 files; 3 agree"}},
        VerifyCase{"a handled file that differs",
                   {kOne, empty_record()},
                   {{"CTO-Observations1.txt", kRaw}, {"CTO-Observations3.txt", "x"}},
                   "",
                   {},
                   2,
                   {"CRITICAL CTO-Observations1.txt: its first line differs from its record's: "
                    "\"2019-01-02 10:00\",nil,236" +
                        kPlace,
                    "CRITICAL CTO-Observations3.txt: holds 1 byte; its record says it was "
                    "empty ({journal} line 3)",
                    "CTO: CRITICAL - 1 journal, 2 records of 2 files; 0 agree, 2 differ"}},
        VerifyCase{"the record of a waiting file",
                   {kOne},
                   {{"CTO-Observations1.tx", kRaw}, {"CTO-Observations1.txt", kWritten + "\n"}},
                   "",
                   {},
                   1,
                   {"WARNING CTO-Observations1.tx: record of waiting file" + kPlace +
                        ": a run stopped between the record and the renames; the next run "
                        "handles the file again",
                    "CTO: WARNING - 1 journal, 1 record of 1 file; 0 agree, 1 waiting"}},
        VerifyCase{"a torn last line",
                   {kOne},
                   {{"CTO-Observations1.txt", kWritten + "\n"}},
                   "{\"type\":\"process\",",
                   {},
                   1,
                   {"WARNING {journal}: its last line is cut short: being written, or cut short "
                    "by a crash (the next run cuts it off)",
                    "CTO: WARNING - 1 journal, 1 record of 1 file; 1 agree, 1 last line cut "
                    "short"}},
        VerifyCase{"a damaged line",
                   {},
                   {{"CTO-Observations1.txt", kWritten + "\n"}},
                   damaged_line() + record_line(kOne),
                   {},
                   2,
                   {"CRITICAL {journal}: line 2 is damaged (no run cuts it)",
                    "CTO: CRITICAL - 1 journal, 1 record of 1 file; 1 agree, 1 damaged line"}},
        VerifyCase{"handled files older than the journal, and one gone",
                   {kOne},
                   {{"CTO-Observations5.txt", kWritten + "\n"},
                    {"CTO-Observations6.txt", kWritten + "\n"}},
                   "",
                   {},
                   0,
                   {"NOTE CTO: 2 handled files with no record, none changed after the first "
                    "record's run: handled before journalling began",
                    "NOTE CTO: 1 recorded file no longer in the directory (moved or deleted)",
                    "CTO: OK - 1 journal, 1 record of 1 file; 0 agree, 1 gone, 2 handled files "
                    "without a record"}},
        VerifyCase{"a handled file with no record, newer than the journal",
                   {kOne},
                   {{"CTO-Observations1.txt", kWritten + "\n"},
                    {"CTO-Observations7.txt", kWritten + "\n"}},
                   "",
                   {"CTO-Observations7.txt"},
                   1,
                   {"WARNING CTO-Observations7.txt: handled file with no record, changed at *",
                    "CTO: WARNING - 1 journal, 1 record of 1 file; 1 agree, 1 handled file "
                    "without a record"}}),
    [](const testing::TestParamInfo<VerifyCase>& info) {
      std::string name;
      // GoogleTest takes only letters, digits and underscores in a case's name, so "a torn last
      // line" becomes a_torn_last_line. Two names that differ only in punctuation would collide.
      // The cast is needed because isalnum is undefined for a negative char.
      for (const char ch : info.param.name)
        name += std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
      return name;
    });

// The directory stays empty, so wrong command lines and a missing journal both end in 3, while a
// request for help ends in 0 and writes nothing to the error stream.
TEST(JournalProgram, CommandLineAndCodesWithoutJournals) {
  ScratchDir dir;
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string err;
  } cases[] = {
      {{}, 3, "vantora-journal: no command given; vantora-journal --help shows the commands\n"},
      {{"list"},
       3,
       "vantora-journal: unknown command list; vantora-journal --help shows the "
       "commands\n"},
      {{"show", "--from", "2027-13-01"},
       3,
       "vantora-journal: show: --from takes a date, "
       "YYYY-MM-DD or \"YYYY-MM-DD HH:MM\", not 2027-13-01; "
       "vantora-journal show --help shows the options\n"},
      {{"verify", "A", "B"},
       3,
       "vantora-journal: verify: one code at most; vantora-journal "
       "verify --help shows the options\n"},
      {{"show", "--json=x"},
       3,
       "vantora-journal: show: unknown option --json=x; "
       "vantora-journal show --help shows the options\n"},
      {{"show", "CTO"}, 3, "vantora-journal: CTO: no journal\n"},
      {{"show"}, 3, "vantora-journal: no journal in the working directory\n"},
      {{"--all"},
       3,
       "vantora-journal: unknown option --all; vantora-journal --help shows the "
       "commands\n"},
      {{"--help"}, 0, ""},
      {{"show", "--help"}, 0, ""},
      {{"verify", "-h"}, 0, ""},
  };
  for (const Case& c : cases) {
    const Outcome run = run_vantora_journal(dir.path(), c.args);
    EXPECT_EQ(run.status, c.status) << testing::PrintToString(c.args);
    EXPECT_EQ(run.err, c.err) << testing::PrintToString(c.args);
  }
  // Unlike show, which reports a missing journal on the error stream, verify gives it as a result
  // on its output, in the form of its other verdicts.
  const Outcome verified = run_vantora_journal(dir.path(), {"verify", "CTO"});
  EXPECT_EQ(verified.status, 3);
  EXPECT_EQ(verified.out, "UNKNOWN CTO: no journal\n");
  const Outcome version = run_vantora_journal(dir.path(), {"--version"});
  // VANTORA_RELEASE has to be a macro for a string literal, since it is joined with its neighbours
  // at compile time.
  EXPECT_EQ(version.out, "vantora-journal (Vantora) v" VANTORA_RELEASE "\n");
  EXPECT_TRUE(run_vantora_journal(dir.path(), {"--help"}).out.find("  verify") !=
              std::string::npos);
}

}  // namespace
}  // namespace vantora::system_test
