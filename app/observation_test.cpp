// A waiting observation as the jobs and the status see it when its turn comes, for each kind of
// entry a listing can hand on, and whether it takes the pending readings.
#include "observation.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "test_support.h"

namespace vantora {
namespace {

using test_support::date_file;
using test_support::ScopedChdir;
using test_support::ScratchDir;
using test_support::fs::create_directory;
using test_support::fs::create_symlink;

// It has no line end of its own, so each file below adds "\n" or leaves it off to be complete or
// unfinished.
const std::string kLine =
    "2019-07-14 10:00,\"Sunny\",236,1013,U,150,64,24,230,13,nil,nil,nil,nil,0,nil,mm";

struct Row {
  std::string what;
  EntryKind listed;  // as the listing tells it
  EntryKind kind;    // when its turn comes
  Problem problem;   // of its failure, if any
  // Expected to be kNone in each row, even where problem is set.
  Attempt attempt;
  bool has_line;
  bool output_name;  // its handled name can exist
  // True in just the rows where both has_line and output_name are true. process_file claims in the
  // same way: an empty file or an output name that cannot exist ends its work before
  // claim_pending_readings.
  bool takes_pending;
};

TEST(WaitingObservation, EachKindOfEntryWhenItsTurnComes) {
  ScratchDir dir;
  // look_at_observation is given bare names, which resolve against the working directory.
  ScopedChdir in(dir.path());
  // With ".tx" the name comes to 252 + 3 = 255 bytes, the usual limit for one name, so the input
  // can be created but its longer handled name cannot.
  const std::string longest(255 - 3, 'x');
  dir.write("complete.tx", kLine + "\n");
  dir.write("old-unfinished.tx", kLine);
  dir.write("now-unfinished.tx", kLine);
  // The bytes are the same as in old-unfinished.tx, so the date alone decides whether a missing
  // line end means still being written.
  date_file(dir.path() / "now-unfinished.tx", 0);
  dir.write("empty.tx", "");
  dir.write(longest + ".tx", kLine + "\n");
  create_directory(dir.path() / "directory.tx");
  create_symlink("complete.tx", dir.path() / "link.tx");
  create_symlink("nowhere", dir.path() / "dangling.tx");
  // gone.tx is never created. complete.tx comes twice, the second time listed as kOther, to show
  // that this listed kind stands although the file is regular; only kUnexamined makes a link be
  // followed.
  const std::vector<std::pair<std::string, Row>> rows = {
      {"complete.tx",
       {"complete", EntryKind::kRegular, EntryKind::kRegular, Problem::kNone, Attempt::kNone, true,
        true, true}},
      {"old-unfinished.tx",
       {"a line end missing long ago: taken", EntryKind::kRegular, EntryKind::kRegular,
        Problem::kNone, Attempt::kNone, true, true, true}},
      {"now-unfinished.tx",
       {"still being written", EntryKind::kRegular, EntryKind::kRegular,
        Problem::kStillBeingWritten, Attempt::kNone, false, true, false}},
      {"empty.tx",
       {"empty", EntryKind::kRegular, EntryKind::kRegular, Problem::kNone, Attempt::kNone, false,
        true, false}},
      {longest + ".tx",
       {"output name too long", EntryKind::kRegular, EntryKind::kRegular, Problem::kNone,
        Attempt::kNone, true, false, false}},
      {"directory.tx",
       {"a directory", EntryKind::kOther, EntryKind::kOther, Problem::kNotRegularFile,
        Attempt::kNone, false, true, false}},
      {"link.tx",
       {"a link, examined now", EntryKind::kUnexamined, EntryKind::kRegular, Problem::kNone,
        Attempt::kNone, true, true, true}},
      {"dangling.tx",
       {"a link that points nowhere now", EntryKind::kUnexamined, EntryKind::kMissing,
        Problem::kNone, Attempt::kNone, false, true, false}},
      {"gone.tx",
       {"gone since the listing", EntryKind::kRegular, EntryKind::kMissing, Problem::kNone,
        Attempt::kNone, false, true, false}},
      {"complete.tx",
       {"listed as no regular file: refused unread", EntryKind::kOther, EntryKind::kOther,
        Problem::kNotRegularFile, Attempt::kNone, false, true, false}},
  };
  for (const auto& [name, row] : rows) {
    // The file name would not tell the two complete.tx rows apart.
    SCOPED_TRACE(row.what);
    const WaitingObservation seen = look_at_observation(name, row.listed);
    EXPECT_EQ(seen.kind, row.kind);
    // A missing entry is no failure: process_file returns quietly for it.
    EXPECT_EQ(seen.gone(), row.kind == EntryKind::kMissing);
    EXPECT_EQ(seen.failure.problem, row.problem);
    EXPECT_EQ(seen.failure.attempt, row.attempt);
    EXPECT_EQ(seen.has_line, row.has_line);
    // The line comes without its line end, and stays empty when nothing was read.
    EXPECT_EQ(seen.line, row.has_line ? kLine : "");
    EXPECT_EQ(seen.output_name.ok, row.output_name);
    EXPECT_EQ(takes_pending_readings(seen), row.takes_pending);
  }
  // Its bytes, kept for its record only when asked, as read.
  EXPECT_EQ(look_at_observation("link.tx", EntryKind::kUnexamined, true).raw.head, kLine + "\n");
  // No line end is made up for the raw bytes: the size is one less than that of complete.tx.
  EXPECT_EQ(look_at_observation("old-unfinished.tx", EntryKind::kRegular, true).raw.size,
            kLine.size());
  // process_file asks for the bytes only when it keeps a journal record.
  EXPECT_EQ(look_at_observation("complete.tx", EntryKind::kRegular).raw.size, 0u);
}

}  // namespace
}  // namespace vantora
