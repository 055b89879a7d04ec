// What vantora-journal does where a journal and the directory disagree: a replay cut short
// between its records and its renames, a record whose names no directory can hold, and a
// restore over an output changed by hand.
#include <gtest/gtest.h>

#include <ctime>
#include <string>
#include <vector>

#include "journal_format.h"
#include "journal_read.h"
#include "process_fixtures.h"
#include "test_support.h"

namespace vantora::system_test {

using namespace test_support;

namespace {

const std::string kStore = "Vantora-YOW.ini";
const std::string kObs = "CTO-Observations1.tx";
const std::string kOut = "CTO-Observations1.txt";

// A directory whose observation the process job handled with TeM.
void processed(const ScratchDir& dir) {
  dir.write(kStore, "1\n" + kDonor + "\n");
  dir.write(kObs, kWarm + "\n");
  ASSERT_EQ(run_vantora(dir.path(), process_args("TeM")).status, 0);
}

std::vector<std::string> replay(const std::string& instructions) {
  return {"replay", "CTO", "YOW", instructions};
}

// A replay whose records were made durable but whose output kept its earlier bytes (a crash or
// a failed rename between the two): verify warns, and a replay goes on from the earlier line,
// with the same string or with the one of the earlier line (which is then written again with its
// record), until the output holds its latest record's line; each replay record supersedes the
// record whose line the output held, so that a second cut leaves no file stuck either.
TEST(JournalGuards, AReplayCutShortIsFinishedByTheNextOne) {
  struct Case {
    std::string retry;
    int cuts;
  };
  for (const auto& [retry, cuts] : {Case{"TeU", 2}, Case{"TeM", 1}}) {
    SCOPED_TRACE("replayed again with " + retry);
    ScratchDir dir;
    processed(dir);
    const std::string before = dir.read(kOut);
    ASSERT_EQ(run_vantora_journal(dir.path(), replay("TeU")).status, 0);
    const std::string replayed = dir.read(kOut);
    ASSERT_NE(replayed, before);
    for (int cut = 0; cut < cuts; ++cut) {
      dir.write(kOut, before);  // the rename that never was
      const Outcome verify = run_vantora_journal(dir.path(), {"verify", "CTO"});
      EXPECT_EQ(verify.status, 1) << verify.out;
      EXPECT_NE(verify.out.find("WARNING " + kOut +
                                ": replay not finished: it still holds the line before the "
                                "replay of the run "),
                std::string::npos)
          << verify.out;
      EXPECT_NE(verify.out.find("1 replay not finished"), std::string::npos) << verify.out;
      const Outcome again = run_vantora_journal(dir.path(), replay(retry));
      EXPECT_EQ(again.status, 0) << again.out << again.err;
      EXPECT_NE(again.out.find(kOut + ": replayed, "), std::string::npos) << again.out;
      EXPECT_NE(again.out.find(" had been cut short\n"), std::string::npos) << again.out;
      EXPECT_EQ(dir.read(kOut), retry == "TeU" ? replayed : before);
      const Outcome settled = run_vantora_journal(dir.path(), {"verify", "CTO"});
      EXPECT_EQ(settled.status, 0) << settled.out;
    }
    // Any other line is a change.
    dir.write(kOut, with_fields(kWarm, {{2, "260"}}) + "\n");
    EXPECT_EQ(run_vantora_journal(dir.path(), {"verify", "CTO"}).status, 2);
  }
}

// A record with a sound check whose name holds a NUL reads as the waiting file its name begins
// with, to every call that takes a path: replay never writes it, and verify reports the record.
TEST(JournalGuards, ARecordNamingNoFileTheDirectoryCanHoldIsNeverUsed) {
  ScratchDir dir;
  processed(dir);
  const std::string waiting = "CTO-Observations5.tx";
  dir.write(waiting, kWarm + "\n");
  const std::string journal = this_months_journal("CTO");
  JournalReading reading = read_journal_text(dir.read(journal));
  ASSERT_EQ(reading.records.size(), 1u);
  JournalRecord crafted = reading.records[0];
  crafted.file = waiting + std::string(1, '\0') + ".tx";
  crafted.output = crafted.file + "t";
  crafted.line = kWarm;
  std::string text = dir.read(journal);
  append_journal_line(text, crafted);
  dir.write(journal, text);
  const Snapshot before = snapshot(dir.path());

  const Outcome replayed = run_vantora_journal(dir.path(), replay("TeU"));
  EXPECT_EQ(replayed.status, 1) << replayed.out << replayed.err;
  EXPECT_EQ(dir.read(waiting), kWarm + "\n");
  EXPECT_NE(replayed.out.find("failed: its record names no output of CTO\n"), std::string::npos)
      << replayed.out;

  dir.write(kOut, before.at(kOut));
  const Outcome verify = run_vantora_journal(dir.path(), {"verify", "CTO"});
  EXPECT_EQ(verify.status, 2) << verify.out;
  EXPECT_NE(verify.out.find("CRITICAL " + journal + ": line 3 names CTO-Observations5.tx"),
            std::string::npos)
      << verify.out;
  EXPECT_NE(verify.out.find(", no file of CTO: the record is not used\n"), std::string::npos)
      << verify.out;
}

// restore deletes an output only when it holds what its record wrote (or a replay cut short left
// the line before it): a file corrected by hand is refused, unless --force.
TEST(JournalGuards, RestoreRefusesAnOutputChangedSinceItsRecord) {
  struct Case {
    std::string what;
    std::string waiting;  // the observation, as the job finds it
    std::string output;   // what its output then holds
    std::string says;     // the refusal; "" when restored without --force
  };
  const std::string edited = with_fields(kWarm, {{2, "260"}}) + "\n";
  const std::vector<Case> cases = {
      {"corrected by hand", kWarm + "\n", edited,
       "its output's first line is not its record's: " + edited.substr(0, edited.size() - 1)},
      {"emptied", kWarm + "\n", "", "its output's first line is not its record's: "},
      {"an empty file's output filled", "", "x\n",
       "its output is not empty, and its record says the file was"},
      {"as its record wrote", kWarm + "\n", "<as written>", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDir dir;
    dir.write(kStore, "1\n" + kDonor + "\n");
    dir.write(kObs, c.waiting);
    ASSERT_EQ(run_vantora(dir.path(), process_args("TeM")).status, 0);
    if (c.output != "<as written>")
      dir.write(kOut, c.output);
    const Snapshot before = snapshot(dir.path());
    const Outcome refused = run_vantora_journal(dir.path(), {"restore", "CTO", kOut});
    if (c.says.empty()) {
      EXPECT_EQ(refused.status, 0) << refused.out << refused.err;
      EXPECT_EQ(dir.read(kObs), c.waiting);
      continue;
    }
    EXPECT_EQ(refused.status, 1) << refused.out;
    const std::string line = kOut + ": refused: " + c.says + "; --force deletes it all the same\n";
    EXPECT_EQ(refused.out, line);
    EXPECT_EQ(refused.err, "vantora-journal: restore: " + line);
    EXPECT_EQ(snapshot(dir.path()), before);
    const Outcome forced = run_vantora_journal(dir.path(), {"restore", "--force", "CTO", kOut});
    EXPECT_EQ(forced.status, 0) << forced.out << forced.err;
    EXPECT_EQ(dir.read(kObs), c.waiting);
    EXPECT_FALSE(dir.exists(kOut));
  }
}

// A replay cut short left the bytes the earlier record wrote: restore takes them as they are.
TEST(JournalGuards, RestoreTakesTheOutputAReplayCutShortLeft) {
  ScratchDir dir;
  processed(dir);
  const std::string before = dir.read(kOut);
  ASSERT_EQ(run_vantora_journal(dir.path(), replay("TeU")).status, 0);
  dir.write(kOut, before);
  const Outcome restored = run_vantora_journal(dir.path(), {"restore", "CTO", kOut});
  EXPECT_EQ(restored.status, 0) << restored.out << restored.err;
  EXPECT_EQ(dir.read(kObs), kWarm + "\n");
  EXPECT_FALSE(dir.exists(kOut));
}

}  // namespace

}  // namespace vantora::system_test
