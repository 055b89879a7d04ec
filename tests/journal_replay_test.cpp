// vantora-journal replay and restore against the jobs themselves: the process job's cases run, then
// their journals replayed (the same instruction string gives every output again, another gives
// what a fresh run of it gives) and their files restored and handled again.
#include <gtest/gtest.h>

#include <ctime>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "journal_format.h"
#include "process_fixtures.h"
#include "test_support.h"

namespace vantora::system_test {

using namespace test_support;

namespace {

const std::string kObs = "CTO-Observations1.tx";
// The name of kObs with a "t" added, as a handled file is called; the tests go back to the waiting
// name by taking that letter off.
const std::string kOut = "CTO-Observations1.txt";
const std::string kStore = "Vantora-YOW.ini";
const std::string kPending = "CTO-kelpending.txt";
// The blank at the end belongs to the line: the refusal quotes it and restore writes it back, so
// both would differ if it were trimmed.
const std::string kPendingLine =
    "\"\",5,nil,Rising,nil,nil,nil,nil,nil,nil,nil,nil,nil,nil,nil,nil ";

// A directory before a job's run, the job's command line, and the instruction string and
// preference a replay of its journal is given to compute its outputs again.
struct Fixture {
  std::string what;
  Snapshot files;
  std::vector<std::string> args;
  // For a job run with -ps, which is given no instruction string, this is one that leaves its
  // outputs unchanged, as they have no donor reading to apply it to.
  std::string instructions;
  std::string pref;
  bool malformed = false;  // the instruction string is malformed: some files are left waiting
};

// The process job's own cases come first and the special ones after them. The pending fixture has
// to stay the first of the special ones, because a restore test finds it at index
// process_cases().size().
std::vector<Fixture> fixtures() {
  std::vector<Fixture> all;
  // One waiting file and a store with a single donor line for each case; the label carries the
  // string, the preference and the source, so a failure can be traced to its case.
  for (const ProcessCase& c : process_cases())
    all.push_back({c.instructions + " -pr " + c.pref + " on " + c.source,
                   {{kStore, "1\n" + c.donor + "\n"}, {kObs, c.source + "\n"}},
                   process_args(c.instructions, c.pref),
                   c.instructions,
                   c.pref});
  // The pending file has two lines, of which the job takes the first. That matters when the
  // readings are given back: only the first line returns.
  all.push_back({"pending readings after the groups",
                 {{kStore, "1\n" + kDonor + "\n"},
                  {kObs, kWarm + "\n"},
                  {kPending, kPendingLine + "\nsecond,line\n"}},
                 process_args("TeU"),
                 "TeU",
                 ""});
  // The files differ in their line endings, CR LF and a lone CR, and the pending line has none, so
  // a restore that tidied the endings would be noticed. Their order by name is the reverse of
  // their order by date: a is of 1300, b of 1100.
  all.push_back({"inject-only, the pending readings to the first file, no store",
                 {{"CTO-Observations-a.tx", with_fields(kWarm, {{0, "201901131300"}}) + "\r\n"},
                  {"CTO-Observations-b.tx", with_fields(kWarm, {{0, "201901131100"}}) + "\r"},
                  {kPending, "\"Snow\",nil,,nil,nil,nil,nil,nil,nil,nil,nil,nil,7,nil,nil,nil"}},
                 {"-ps", "CTO"},
                 "TeU",
                 ""});
  // The store's reading is of 1200. The file of 1100 has no donor reading, so the string is not
  // needed and the file is handled; the one of 1300 has one, meets the malformed string and stays
  // waiting. The job therefore ends in 1 and still leaves one output.
  all.push_back(
      {"a malformed string leaves the file with a donor reading waiting",
       {{kStore, "1\n" + kDonor + "\n"},
        {"CTO-Observations-later.tx", with_fields(kWarm, {{0, "201901131300"}}) + "\n"},
        {"CTO-Observations-earlier.tx", with_fields(kWarm, {{0, "201901131100"}}) + "\n"}},
       process_args("TeM#RHX"),
       "TeM#RHX",
       "",
       true});
  return all;
}

// An empty preference leaves -pr out altogether, since the option with an empty value would be
// something else than no option. Further options go last.
std::vector<std::string> replay_args(const std::string& instructions, const std::string& pref,
                                     const std::vector<std::string>& more = {}) {
  std::vector<std::string> args = {"replay", "CTO", "YOW", instructions};
  if (!pref.empty())
    args.insert(args.end(), {"-pr", pref});
  args.insert(args.end(), more.begin(), more.end());
  return args;
}

// The names of the handled observations alone. The prefix keeps out CTO-kelpending.txt, which ends
// in .txt as well but is no output.
std::vector<std::string> outputs_of(const Snapshot& files) {
  std::vector<std::string> names;
  for (const auto& [name, content] : files) {
    if (name.starts_with("CTO-Observations") && name.ends_with(".txt"))
      names.push_back(name);
  }
  return names;
}

// A fixture's directory after its job's run.
void run_job(const ScratchDir& dir, const Fixture& f) {
  populate(dir.path(), f.files);
  const Outcome run = run_vantora(dir.path(), f.args);
  // An ASSERT leaves only this function, not the test that called it, so after a failure here the
  // caller goes on and may report more.
  ASSERT_EQ(run.status, f.malformed ? 1 : 0) << f.what << "\n" << run.err;
  // Without an output the loops over outputs_of would check nothing and the tests would pass.
  ASSERT_FALSE(outputs_of(snapshot(dir.path())).empty()) << f.what;
}

TEST(JournalReplay, TheSameInstructionsGiveEveryOutputAgainByteForByte) {
  for (const Fixture& f : fixtures()) {
    ScratchDir dir;
    run_job(dir, f);
    const Snapshot after_run = snapshot(dir.path());
    // Compared apart from the snapshot, which does not tell a new journal record: in the test of
    // --file and dates further down, replays add records and the snapshots still differ in the
    // outputs alone.
    const std::string journals = journals_of(dir.path());
    const Outcome replay = run_vantora_journal(dir.path(), replay_args(f.instructions, f.pref));
    EXPECT_EQ(snapshot(dir.path()), after_run) << f.what;
    // Nothing changed, so nothing was journalled.
    EXPECT_EQ(journals_of(dir.path()), journals) << f.what;
    // The malformed string is refused as a whole, before anything is told of the one output that
    // could have been computed. The checks above have already shown that the files and journals
    // are untouched.
    if (f.malformed) {
      EXPECT_EQ(replay.status, 1) << f.what;
      EXPECT_EQ(replay.err,
                "vantora-journal: replay: Don't understand instruction string-3: TeM#RHX\n");
      EXPECT_EQ(replay.out, "");
      continue;
    }
    EXPECT_EQ(replay.status, 0) << f.what << "\n" << replay.out << replay.err;
    EXPECT_EQ(replay.err, "") << f.what;
    const std::vector<std::string> outputs = outputs_of(after_run);
    // One line for each output, so none was passed over in silence; the summary below has to give
    // the same number.
    EXPECT_EQ(occurrences(replay.out, ": unchanged, "), outputs.size()) << f.what << replay.out;
    EXPECT_NE(replay.out.find("CTO: 0 replayed, " + std::to_string(outputs.size()) +
                              " unchanged, 0 skipped, 0 failed\n"),
              std::string::npos)
        << replay.out;
  }
}

TEST(JournalReplay, AnotherInstructionStringGivesWhatAFreshRunOfItGives) {
  struct Other {
    std::string instructions;
    std::string pref;
  };
  // Two well-formed strings unlike those of the special fixtures, the second with a preference as
  // well, so that a replay has to use its own arguments and not the ones in the record.
  const std::vector<Other> others = {
      {"TeU#BPA#RHU#DPU#HxU#WCU#WnU#WBU#WGU#PrA#SuU#VsU", ""},
      {"TeP#BPP#RHH#DPL#PrM#WnM", "A"},
  };
  // Counts the outputs replaced over all the fixtures. If no replay changed anything, the
  // comparisons would say little, so the total has to be above zero at the end.
  int changed = 0;
  for (const Fixture& f : fixtures()) {
    for (const Other& other : others) {
      const std::string where = f.what + " replayed with " + other.instructions;
      ScratchDir replayed;
      run_job(replayed, f);
      const Outcome replay =
          run_vantora_journal(replayed.path(), replay_args(other.instructions, other.pref));
      EXPECT_EQ(replay.status, 0) << where << "\n" << replay.out << replay.err;
      changed += static_cast<int>(occurrences(replay.out, ": replayed, "));

      ScratchDir fresh;
      populate(fresh.path(), f.files);
      ASSERT_EQ(run_vantora(fresh.path(), process_args(other.instructions, other.pref)).status, 0)
          << where;
      const Snapshot want = snapshot(fresh.path());
      const Snapshot got = snapshot(replayed.path());
      // Goes through the replayed directory's outputs, not the fresh one's: in the malformed
      // fixture the fresh run, with a sound string, also handles the file the first job left
      // waiting, and that file has no record to replay.
      for (const std::string& name : outputs_of(got))
        EXPECT_EQ(got.at(name), want.count(name) ? want.at(name) : "<missing>")
            << where << ": " << name;

      // Replayed back with the job's own string, every output is as the job wrote it.
      if (f.malformed)
        continue;
      // This second replay starts from the records of the first, so it also shows that a replayed
      // output can be replayed again from what was received.
      const Outcome back =
          run_vantora_journal(replayed.path(), replay_args(f.instructions, f.pref));
      EXPECT_EQ(back.status, 0) << where << "\n" << back.out << back.err;
      // A third directory, in which the job runs once more, gives the state to return to; replayed
      // has been changed twice by now.
      ScratchDir original;
      run_job(original, f);
      EXPECT_EQ(snapshot(replayed.path()), snapshot(original.path())) << where;
    }
  }
  EXPECT_GT(changed, 0);
}

TEST(JournalRestore, ARestoredFileHandledAgainGivesTheSameOutput) {
  for (const Fixture& f : fixtures()) {
    ScratchDir dir;
    run_job(dir, f);
    const Snapshot after_run = snapshot(dir.path());
    // The option is given for every fixture, also where no pending readings were taken; without it
    // the files that took some would be refused.
    std::vector<std::string> args = {"restore", "--give-back-pending", "CTO"};
    for (const std::string& name : outputs_of(after_run))
      args.push_back(name);
    const Outcome restore = run_vantora_journal(dir.path(), args);
    EXPECT_EQ(restore.status, 0) << f.what << "\n" << restore.out << restore.err;
    const Snapshot restored = snapshot(dir.path());
    EXPECT_TRUE(outputs_of(restored).empty()) << f.what;
    for (const std::string& name : outputs_of(after_run)) {
      const std::string waiting = name.substr(0, name.size() - 1);
      // Compared with the bytes the fixture started from, line ending included, not merely with
      // the first line.
      EXPECT_EQ(restored.at(waiting), f.files.at(waiting)) << f.what << ": " << waiting;
    }
    // The status is not checked, as the malformed fixture ends in 1 here too; the comparison of
    // the whole directory decides.
    run_vantora(dir.path(), f.args);
    EXPECT_EQ(snapshot(dir.path()), after_run) << f.what;
  }
}

// The pending readings a file took: refused without --give-back-pending, and while the station
// has a pending file; given back, the observation that takes them is named.
TEST(JournalRestore, PendingReadingsAreGivenBackOnlyWhenAskedAndNoneWait) {
  // The index relies on the order in fixtures(). The label is checked next, so a fixture put in
  // before this one stops the test instead of changing what it tests.
  const Fixture f = fixtures()[process_cases().size()];
  ASSERT_EQ(f.what, "pending readings after the groups");
  struct Case {
    std::string what;
    std::vector<std::string> options;
    std::string pending_before;  // "" for none
    int status;
    std::string out;
  };
  // Giving back needs both the option and a free name: the second case passes the option and is
  // still refused, since writing the file would overwrite readings that no job has taken yet.
  const std::vector<Case> cases = {
      {"not asked",
       {},
       "",
       1,
       kOut + ": refused: it took the pending readings " + kPendingLine +
           "; --give-back-pending writes them back as " + kPending + "\n"},
      {"a pending file waits",
       {"--give-back-pending"},
       "\"Rain\"\n",
       1,
       kOut + ": refused: it took pending readings, and the pending file " + kPending +
           " is there: its new readings would be lost\n"},
      {"given back", {"--give-back-pending"}, "", 0, ""},
  };
  for (const Case& c : cases) {
    ScratchDir dir;
    run_job(dir, f);
    // Written after the job has run, so it stands for new readings that arrived since and not for
    // those the job took.
    if (!c.pending_before.empty())
      dir.write(kPending, c.pending_before);
    const Snapshot before = snapshot(dir.path());
    std::vector<std::string> args = {"restore"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    args.insert(args.end(), {"CTO", kOut});
    const Outcome restore = run_vantora_journal(dir.path(), args);
    EXPECT_EQ(restore.status, c.status) << c.what << "\n" << restore.err;
    // A refusal gives the same text twice, on the output and, after the program's name, on the
    // error stream, and it leaves the directory as it was.
    if (c.status != 0) {
      EXPECT_EQ(restore.out, c.out) << c.what;
      EXPECT_EQ(restore.err, "vantora-journal: restore: " + c.out) << c.what;
      EXPECT_EQ(snapshot(dir.path()), before) << c.what;
      continue;
    }
    Snapshot want = before;
    want.erase(kOut);
    want[kObs] = kWarm + "\n";
    // Only the line the job took comes back. The fixture's pending file also had "second,line",
    // which is not written again.
    want[kPending] = kPendingLine + "\n";
    EXPECT_EQ(snapshot(dir.path()), want) << c.what;
    EXPECT_NE(restore.out.find(kPending + ": goes to " + kObs + " at the next run\n"),
              std::string::npos)
        << restore.out;
  }
}

TEST(JournalRestore, RefusesWhatItCannotPutBackWhole) {
  // Longer than the 65536 bytes a record keeps of a file. The length lies in the second line, so
  // the first line, the one that gets processed, is inside the kept part.
  const std::string long_file = kWarm + "\n" + std::string(70000, 'x') + "\n";
  ScratchDir dir;
  dir.write(kObs, long_file);
  dir.write("CTO-Observations2.tx", kWarm + "\n");
  ASSERT_EQ(run_vantora(dir.path(), {"-ps", "CTO"}).status, 0);
  dir.write("CTO-Observations2.tx", kWarm + "\n");  // waiting again, beside its output
  const Snapshot before = snapshot(dir.path());
  // Three files with three different reasons, named by output or by waiting name. One refusal does
  // not stop the next: each file gets its own line, in the order asked for.
  const Outcome restore = run_vantora_journal(
      dir.path(), {"restore", "CTO", kOut, "CTO-Observations2.tx", "CTO-Observations9.txt"});
  EXPECT_EQ(restore.status, 1);
  EXPECT_EQ(restore.out,
            kOut + ": refused: its record kept only the first 65536 of its " +
                std::to_string(long_file.size()) +
                " bytes: " + std::to_string(long_file.size() - 65536) +
                " bytes are missing\n"
                "CTO-Observations2.tx: refused: CTO-Observations2.tx is there already\n"
                "CTO-Observations9.txt: refused: no record of it in the journals of CTO\n");
  EXPECT_EQ(snapshot(dir.path()), before);
  // Its first line is whole all the same: a replay computes it again.
  const Outcome replay = run_vantora_journal(dir.path(), replay_args("TeU", "", {"--file", kOut}));
  EXPECT_EQ(replay.status, 0) << replay.out << replay.err;
  EXPECT_NE(replay.out.find(kOut + ": unchanged, no donor reading\n"), std::string::npos)
      << replay.out;
}

// An output changed since its record, or gone, is skipped and never written; the others are.
TEST(JournalReplay, SkipsAnOutputChangedSinceItsRecord) {
  struct Case {
    std::string what;
    std::string output;  // what the first file's output becomes; "" removes it
    std::string says;
  };
  // Only field 2 differs from kWarm, as after a correction by hand; such an output must not be
  // overwritten by a computed line.
  const std::string edited = with_fields(kWarm, {{2, "260"}}) + "\n";
  const std::vector<Case> cases = {
      {"edited", edited, "skipped: changed since its record of the run "},
      {"removed", "", "skipped: missing"},
  };
  for (const Case& c : cases) {
    ScratchDir dir;
    dir.write(kStore, "1\n" + kDonor + "\n");
    dir.write(kObs, kWarm + "\n");
    dir.write("CTO-Observations2.tx", kWarm + "\n");
    ASSERT_EQ(run_vantora(dir.path(), process_args("TeM")).status, 0);
    if (c.output.empty())
      std::filesystem::remove(dir.path() / kOut);
    else
      dir.write(kOut, c.output);
    const Outcome replay = run_vantora_journal(dir.path(), replay_args("TeU", ""));
    // One skipped output is enough for status 1, although the other file is replayed in the same
    // call.
    EXPECT_EQ(replay.status, 1) << c.what;
    EXPECT_NE(replay.out.find(kOut + ": " + c.says), std::string::npos) << c.what << replay.out;
    EXPECT_NE(replay.err.find("vantora-journal: replay: " + kOut + ": " + c.says),
              std::string::npos)
        << c.what << replay.err;
    // read gives "<missing>" for a file that isn't there, so the removed output is shown not to
    // have been created again.
    EXPECT_EQ(dir.read(kOut), c.output.empty() ? "<missing>" : c.output) << c.what;
    EXPECT_EQ(dir.read("CTO-Observations2.txt"),
              with_fields(kWarm, {{2, "300"}, {5, "214"}, {11, "388"}}) + "\n")
        << c.what;
    EXPECT_NE(replay.out.find("CTO-Observations2.txt: replayed, donor reading 201901131200 from "
                              "the store: RTE 250 -> 300, RDP nil -> 214, RHX nil -> 388\n"),
              std::string::npos)
        << replay.out;
  }
}

// Three observations: a older than every reading of YOW's store, whose reading only YOW's journal
// still has (captured, then gone from the store); b of the store's reading; c after it.
TEST(JournalReplay, ChoosesFilesByNameAndDateAndTakesOlderReadingsFromTheDonorsJournal) {
  // The same readings as kDonor, a day and an hour earlier. Since only the date differs, all three
  // observations get the same values and one expected line serves for them all.
  const std::string older_donor = with_fields(kDonor, {{0, "201901121100"}});
  const std::string a = with_fields(kWarm, {{0, "201901121200"}});
  const std::string b = kWarm;
  const std::string c = with_fields(kWarm, {{0, "201901141200"}});
  struct Case {
    std::vector<std::string> options;
    std::vector<std::string> replayed;  // the outputs replaced, by their letter
  };
  // Here the limits are compared with the observation's own date, not with the time of the run as
  // in show. A day covers all its hours, so --to 20190113 takes b of 1200, and --to 201901131200
  // takes it as well, the minute named being included. --file accepts the waiting name or the
  // output's.
  const std::vector<Case> cases = {
      {{}, {"a", "b", "c"}},
      {{"--file", "CTO-Observations-b.tx"}, {"b"}},
      {{"--file", "CTO-Observations-a.txt", "--file", "CTO-Observations-c.txt"}, {"a", "c"}},
      {{"--from", "201901131300"}, {"c"}},
      {{"--to", "20190113"}, {"a", "b"}},
      {{"--from", "20190113", "--to", "201901131200"}, {"b"}},
      {{"--dry-run"}, {}},
  };
  for (const Case& k : cases) {
    const std::string where = ::testing::PrintToString(k.options);
    ScratchDir dir;
    dir.write("YOW-Observations1.tx", older_donor + "\n");
    ASSERT_EQ(run_vantora(dir.path(), {"-g", "YOW"}).status, 0);
    // Replaces the store the capture has just filled. From here on the reading of 201901121100
    // exists only in YOW's journal, so the job finds no donor reading for a, and the replay has to
    // look there.
    dir.write(kStore, "1\n" + kDonor + "\n");
    dir.write("CTO-Observations-a.tx", a + "\n");
    dir.write("CTO-Observations-b.tx", b + "\n");
    dir.write("CTO-Observations-c.tx", c + "\n");
    ASSERT_EQ(run_vantora(dir.path(), process_args("TeM")).status, 0);
    const Snapshot before = snapshot(dir.path());
    const std::string journals = journals_of(dir.path());
    const Outcome replay = run_vantora_journal(dir.path(), replay_args("TeU", "", k.options));
    EXPECT_EQ(replay.status, 0) << where << replay.out << replay.err;
    // Starts from the state before the replay and changes only the chosen outputs, so an output
    // replaced without being chosen fails the comparison too.
    Snapshot want = before;
    const std::string te_300 = "RTE 250 -> 300, RDP nil -> 214, RHX nil -> 388";
    for (const std::string& letter : k.replayed) {
      const std::string& line = letter == "a" ? a : letter == "b" ? b : c;
      want["CTO-Observations-" + letter + ".txt"] =
          with_fields(line, {{2, "300"}, {5, "214"}, {11, "388"}}) + "\n";
    }
    EXPECT_EQ(snapshot(dir.path()), want) << where << replay.out;
    // A dry run tells what it would do and names the source of the reading, here YOW's journal,
    // but adds no record and replaces no output, which is why its list of letters is empty.
    if (k.options == std::vector<std::string>{"--dry-run"}) {
      EXPECT_EQ(journals_of(dir.path()), journals);
      EXPECT_NE(replay.out.find("CTO-Observations-a.txt: would replay, donor reading "
                                "201901121100 from " +
                                this_months_journal("YOW") + ": " + te_300 + "\n"),
                std::string::npos)
          << replay.out;
      EXPECT_NE(replay.out.find("CTO: 3 to replay, 0 unchanged"), std::string::npos) << replay.out;
      continue;
    }
    // Each output replaced has a replay record naming the record it replaces, which the
    // directory agrees with.
    const Outcome verified = run_vantora_journal(dir.path(), {"verify", "CTO"});
    EXPECT_EQ(verified.status, 0) << where << verified.out;
    // Counted over all the journals in the directory: one replay record for each output replaced,
    // each with one reference to the record it supersedes.
    EXPECT_EQ(occurrences(journals_of(dir.path()), "\"type\":\"replay\""), k.replayed.size())
        << where;
    EXPECT_EQ(occurrences(journals_of(dir.path()), "\"supersedes\":{\"time\":"), k.replayed.size())
        << where;
  }
}

// The records are durable before any output takes its name: a journal that cannot be written
// leaves every output as it was, and no temporary.
TEST(JournalReplay, AJournalThatCannotBeWrittenLeavesEveryOutputAsItWas) {
  ScratchDir dir;
  dir.write(kStore, "1\n" + kDonor + "\n");
  dir.write(kObs, kWarm + "\n");
  ASSERT_EQ(run_vantora(dir.path(), process_args("TeM")).status, 0);
  // The run's records moved to last month's journal; this month's cannot be opened.
  const std::string month = this_month();
  const int year = std::stoi(month.substr(0, 4));
  const int number = std::stoi(month.substr(4));
  // January goes back to December of the year before: 202701 gives 202612. Otherwise the month
  // less one is padded to two digits, up to and including October: 10 gives 09, 11 gives 10.
  const std::string last_month =
      number == 1 ? std::to_string(year - 1) + "12"
                  : month.substr(0, 4) + (number <= 10 ? "0" : "") + std::to_string(number - 1);
  // The rename has to come first, as it frees the name for the directory made next. The replay
  // still finds the run's record, in the earlier month's journal.
  std::filesystem::rename(dir.path() / journal_file_name("CTO", month),
                          dir.path() / journal_file_name("CTO", last_month));
  // A directory cannot be opened as a file to write to, whatever rights the test runs with, which
  // a read-only file would not ensure.
  std::filesystem::create_directory(dir.path() / journal_file_name("CTO", month));
  const Snapshot before = snapshot(dir.path());
  const Outcome replay = run_vantora_journal(dir.path(), replay_args("TeU", ""));
  EXPECT_EQ(replay.status, 1);
  EXPECT_NE(
      replay.out.find(kOut + ": failed: Cannot write " + journal_file_name("CTO", month) + ": "),
      std::string::npos)
      << replay.out;
  // The whole directory is compared and not just the output, so a temporary file left behind would
  // show as well.
  EXPECT_EQ(snapshot(dir.path()), before);
}

TEST(JournalReplay, ComparesQuotedDatesWithoutTheirQuotesAndFailsANameWithoutRecord) {
  ScratchDir dir;
  dir.write("CTO-Observations-a.tx", "\"2019-01-12 10:00\",\"Sunny\",250\n");
  // The date field keeps its quotes in the observation, while the limits below have none. Compared
  // with the quotes, neither file would fall on the day asked for.
  dir.write("CTO-Observations-b.tx", "\"2019-01-13 10:00\",\"Sunny\",250\n");
  ASSERT_EQ(run_vantora(dir.path(), {"-ps", "CTO"}).status, 0);
  const Outcome replay = run_vantora_journal(
      dir.path(), replay_args("TeU", "", {"--from", "2019-01-13", "--to", "2019-01-13"}));
  EXPECT_EQ(replay.status, 0) << replay.err;
  // The file of the 12th is outside the dates and is not counted as skipped: the totals cover only
  // the files chosen.
  EXPECT_EQ(replay.out,
            "CTO-Observations-b.txt: unchanged, no donor reading\n"
            "CTO: 0 replayed, 1 unchanged, 0 skipped, 0 failed\n");
  // A name asked for that no record has fails the replay.
  const Outcome unknown =
      run_vantora_journal(dir.path(), replay_args("TeU", "", {"--file", "CTO-Observations-z.tx"}));
  // For replay an unknown name is a failed file with status 1 and a summary, whereas show ends in
  // 3 without one.
  EXPECT_EQ(unknown.status, 1);
  EXPECT_EQ(unknown.err, "vantora-journal: replay: CTO-Observations-z.tx: no record of it\n");
  EXPECT_EQ(unknown.out, "CTO: 0 replayed, 0 unchanged, 0 skipped, 1 failed\n");
}

TEST(JournalReplay, CommandLineErrors) {
  struct Case {
    std::vector<std::string> args;
    std::string err;
  };
  const std::vector<Case> cases = {
      {{"replay", "CTO", "YOW"}, "needs a station code, a donor code and an instruction string"},
      {{"replay", "CTO", "YOW", "TeU", "-pr", "X"}, "-pr takes A or O, not X"},
      {{"replay", "CTO", "YOW", "TeU", "-pr"}, "-pr needs a value"},
      {{"restore", "CTO"}, "no file named to restore"},
  };
  // An empty directory is enough: the errors concern the command line and come before any
  // complaint that CTO has no journal.
  ScratchDir dir;
  for (const Case& c : cases) {
    const Outcome run = run_vantora_journal(dir.path(), c.args);
    EXPECT_EQ(run.status, 3) << c.err;
    // args[0] is the command's own name, so the message has to name the command and point to that
    // command's help, not to the program's.
    EXPECT_EQ(run.err, "vantora-journal: " + c.args[0] + ": " + c.err + "; vantora-journal " +
                           c.args[0] + " --help shows the options\n");
  }
}

}  // namespace

}  // namespace vantora::system_test
