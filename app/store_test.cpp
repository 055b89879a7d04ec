#include "store.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "capture.h"
#include "globals.h"
#include "test_support.h"

namespace vantora {
namespace {

namespace fs = std::filesystem;
using test_support::CaptureStdout;
using test_support::ScopedChdir;
using test_support::ScratchDir;

// A store line for date d whose temperature field carries tag, so a replaced reading shows.
std::string line_for(const std::string& d, const std::string& tag = "1") {
  // The line is already in the form the store writes, so tests can expect it back unchanged. With
  // a one-byte tag it is the date plus 50 bytes.
  return d + ",\"Clear\"," + tag + ",1013,U,nil,50,25,0,10,0,nil,nil,0,0,0,m";
}

// Goes through the parser instead of setting fields, so the record compares equal to one the store
// reads from the same line.
RREC reading(const std::string& d, const std::string& tag = "1") {
  RREC r;
  INITRREC(r);
  PARSEINTORREC(r, line_for(d, tag), true);
  return r;
}

// The four-digit date of reading i: 0001, 0002, ...
std::string numbered_date(int i) {
  // The zeros make byte order agree with number order up to 9999; without them "10" would sort
  // before "9".
  char d[16];
  std::snprintf(d, sizeof d, "%04d", i);
  return d;
}

// Goes through reading_in_slot, so it sees loaded and merged readings alike. Slot 1 lands at index
// 0.
std::vector<std::string> table_dates() {
  std::vector<std::string> dates;
  for (uint16_t slot = 1; slot <= READINGSCOUNT(); ++slot)
    dates.push_back(reading_in_slot(slot).RDT);
  return dates;
}

// Four-digit dates 0001, 0002, ...: n readings, newest first.
void fill_table(int n) {
  // Rising dates put each new reading in slot 1 and push the others down. Starting from an empty
  // table with n up to 1000, reading i ends in slot n + 1 - i.
  for (int i = 1; i <= n; ++i) {
    INSERTINFOORDERED(reading(numbered_date(i)));
  }
}

// SetUp clears what an earlier test left and TearDown leaves nothing to the next. A test that
// loads several stores in one body calls reset() itself, since SetUp runs once for the whole body.
class StoreTest : public ::testing::Test {
 protected:
  void SetUp() override { reset(); }
  void TearDown() override { reset(); }
  static void reset() {
    reset_globals();
    clear_readings();
    start_reports("YOW");
  }
};

TEST_F(StoreTest, StoreFileName) {
  EXPECT_EQ(store_file_name("YOW"), "Vantora-YOW.ini");
  // The code is put in as it stands; an empty one still gives a name.
  EXPECT_EQ(store_file_name(""), "Vantora-.ini");
}

TEST_F(StoreTest, MergeKeepsNewestFirstWithoutDuplicates) {
  struct Case {
    std::vector<std::string> inserted;
    std::vector<std::string> table;
  };
  // Three cases give the same dates in different orders and must end alike. In b, b, a, b the date
  // repeats both at once and after an older one has joined the table, and b, a is left. An empty
  // date is older than any other.
  const Case cases[] = {
      {{"2019-01-13 12:00"}, {"2019-01-13 12:00"}},
      {{"b", "a", "c"}, {"c", "b", "a"}},
      {{"a", "b", "c"}, {"c", "b", "a"}},
      {{"c", "b", "a"}, {"c", "b", "a"}},
      {{"b", "b", "a", "b"}, {"b", "a"}},
      {{"2019", "20190", "201"}, {"20190", "2019", "201"}},  // a prefix sorts first
      {{"a", "\xff", "z"}, {"\xff", "z", "a"}},              // bytes compare unsigned
      {{"", "a"}, {"a", ""}},
  };
  for (const Case& c : cases) {
    // The cases share one table, so each must start from an empty one.
    clear_readings();
    for (const std::string& d : c.inserted)
      INSERTINFOORDERED(reading(d));
    EXPECT_EQ(table_dates(), c.table) << c.inserted.size();
  }
}

TEST_F(StoreTest, MergeReplacesAnEqualDateInPlace) {
  INSERTINFOORDERED(reading("c"));
  INSERTINFOORDERED(reading("b", "old"));
  INSERTINFOORDERED(reading("a"));
  INSERTINFOORDERED(reading("b", "new"));
  EXPECT_EQ(table_dates(), (std::vector<std::string>{"c", "b", "a"}));
  // The dates alone would look the same if the second b had been dropped; the tag in RTE shows
  // that the newer reading won.
  EXPECT_EQ(reading_in_slot(2).RTE, "new");
}

// The steps build on one another: each starts from the full table the step before it left.
TEST_F(StoreTest, FullTableDropsOlderAndPushesOutOldest) {
  fill_table(1000);
  ASSERT_EQ(READINGSCOUNT(), 1000);
  EXPECT_EQ(reading_in_slot(1).RDT, "1000");
  EXPECT_EQ(reading_in_slot(1000).RDT, "0001");

  INSERTINFOORDERED(reading("0000"));  // older than all: dropped
  EXPECT_EQ(READINGSCOUNT(), 1000);
  EXPECT_EQ(reading_in_slot(1000).RDT, "0001");

  INSERTINFOORDERED(reading("0001", "replaced"));  // equal to the oldest: replaced
  EXPECT_EQ(READINGSCOUNT(), 1000);
  EXPECT_EQ(reading_in_slot(1000).RTE, "replaced");

  // "0500x" is greater than its prefix "0500" and less than "0501". It takes slot 501 from 0500,
  // which moves to 502, and 0001 drops off the end, so slot 1000 now holds 0002.
  INSERTINFOORDERED(reading("0500x"));  // between 0501 and 0500: the oldest falls out
  EXPECT_EQ(READINGSCOUNT(), 1000);
  EXPECT_EQ(reading_in_slot(500).RDT, "0501");
  EXPECT_EQ(reading_in_slot(501).RDT, "0500x");
  EXPECT_EQ(reading_in_slot(502).RDT, "0500");
  EXPECT_EQ(reading_in_slot(1000).RDT, "0002");

  // A new slot 1 moves every reading down by one, so 0002 is the next to fall out.
  INSERTINFOORDERED(reading("1001"));  // newest
  EXPECT_EQ(READINGSCOUNT(), 1000);
  EXPECT_EQ(reading_in_slot(1).RDT, "1001");
  EXPECT_EQ(reading_in_slot(1000).RDT, "0003");
  // Slots count from 1, so 0 is out of range and gives the empty record.
  EXPECT_TRUE(reading_in_slot(0).RDT.empty());
}

TEST_F(StoreTest, FindReadingTakesEqualOrNewestOlder) {
  struct Case {
    std::string date;
    uint16_t slot;
    std::string trace;
  };
  INSERTINFOORDERED(reading("2019-01-13 12:00"));
  INSERTINFOORDERED(reading("2019-01-13 11:00"));
  INSERTINFOORDERED(reading("2019-01-13 10:00"));
  // The short date "2019-01-14" wins at slot 1 because its tenth byte is already greater. 11:30
  // lies between two readings and takes the older, 11:00. A date older than all, the empty one
  // included, gives slot 0.
  const Case cases[] = {
      {"2019-01-13 12:00", 1, "RC > 0\nWe have a winner at position 1\n"},
      {"2019-01-14", 1, "RC > 0\nWe have a winner at position 1\n"},
      {"2019-01-13 11:30", 2, "RC > 0\nWe have a winner at position 2\n"},
      {"2019-01-13 10:00", 3, "RC > 0\nWe have a winner at position 3\n"},
      {"2019-01-13 09:00", 0, "RC > 0\nWell, no winner\n"},
      {"", 0, "RC > 0\nWell, no winner\n"},
  };
  for (const Case& c : cases) {
    // A fresh capture for each case keeps the trace of one look-up apart from the next.
    CaptureStdout out;
    EXPECT_EQ(FINDREADING(c.date), c.slot) << c.date;
    EXPECT_EQ(out.text(), c.trace) << c.date;
  }
}

// Even the line "RC > 0" is missing here: it is printed only when the table holds a reading.
TEST_F(StoreTest, FindReadingOnAnEmptyTablePrintsNothing) {
  CaptureStdout out;
  EXPECT_EQ(FINDREADING("2019-01-13"), 0);
  EXPECT_EQ(out.text(), "");
}

TEST_F(StoreTest, FindReadingReachesDeepSlots) {
  fill_table(1000);
  CaptureStdout out;
  // Date 0701 is in slot 1000 + 1 - 701 = 300. One capture spans both look-ups, so the traces
  // follow each other, and the slot read between them must print nothing.
  EXPECT_EQ(FINDREADING("0701"), 300);
  EXPECT_EQ(reading_in_slot(300).RDT, "0701");
  EXPECT_EQ(FINDREADING("0001"), 1000);
  EXPECT_EQ(
      out.text(),
      "RC > 0\nWe have a winner at position 300\nRC > 0\nWe have a winner at position 1000\n");
}

// The slot a look-up must find, by a scan of the whole table: the first whose date is not
// greater, or 0.
uint16_t scanned_slot(const std::string& date) {
  // Reads the table afresh on each call, so the answer stays right after a merge and owes nothing
  // to earlier look-ups.
  const std::vector<std::string> dates = table_dates();
  for (std::size_t i = 0; i < dates.size(); ++i)
    if (!(dates[i] > date))
      return static_cast<uint16_t>(i + 1);
  return 0;
}

TEST_F(StoreTest, FindReadingAgreesWithAScanInAnyOrderOfLookUps) {
  // Even dates only, so that odd ones fall between readings; looked up rising (as a backlog's
  // files come), falling, repeated, by jumps and past both ends, and again after the table
  // changed under the last answer.
  for (int i = 2; i <= 2000; i += 2)
    INSERTINFOORDERED(reading(numbered_date(i)));
  // An even date d from 2 to 2000 sits in slot 1001 - d / 2. So 1000 and 1001 both find slot 501,
  // 2001 and above find slot 1, and 0 and 1 find none.
  std::vector<int> lookups;
  for (int d = 0; d <= 2003; ++d)
    lookups.push_back(d);
  for (int d = 2003; d >= 0; d -= 3)
    lookups.push_back(d);
  for (const int d : {7, 7, 1500, 3, 3, 9999, 0, 1001, 1000, 999, 1002})
    lookups.push_back(d);
  // Only keeps thousands of trace lines out of the test output; the text is not compared.
  CaptureStdout out;
  for (const int d : lookups)
    EXPECT_EQ(FINDREADING(numbered_date(d)), scanned_slot(numbered_date(d))) << d;
  // Leaves slot 501 as the last answer. The table is full, so merging 1001 moves 1000 to slot 502
  // and drops 0002; merging 2001 moves it on to 503 and drops 0004. An answer remembered from
  // before would now be wrong.
  FINDREADING(numbered_date(1000));
  INSERTINFOORDERED(reading(numbered_date(1001)));
  INSERTINFOORDERED(reading(numbered_date(2001)));
  for (const int d : {1000, 1001, 1002, 999, 2001, 2002, 1})
    EXPECT_EQ(FINDREADING(numbered_date(d)), scanned_slot(numbered_date(d))) << d << " after";
}

// n store lines for dates 0001.. in file order.
std::string store_lines(int n) {
  // Dates rise, so the file runs oldest first, against the table's usual order. A load keeps file
  // order, which puts date i in slot i.
  std::string text;
  for (int i = 1; i <= n; ++i) {
    text += line_for(numbered_date(i)) + "\n";
  }
  return text;
}

TEST_F(StoreTest, ReadIniLoadsWhatIsThereAndReportsDamage) {
  struct Case {
    std::string name;
    std::string content;
    uint16_t loaded;
    bool damaged;
  };
  // A count from 0 to 1000 limits the lines taken: 1 over three lines loads one and is sound, 3
  // over two lines loads two and is damaged. Any other count, a sign or a blank included, is
  // damage, and lines are then taken up to 1000.
  const Case cases[] = {
      {"sound", "2\n" + store_lines(2), 2, false},
      {"empty table", "0\n", 0, false},
      {"leading zeros", "002\n" + store_lines(2), 2, false},
      {"lines after the counted ones are ignored", "1\n" + store_lines(3), 1, false},
      {"CR LF endings", "2\r\n" + line_for("0001") + "\r\n" + line_for("0002") + "\r\n", 2, false},
      {"a full store", "1000\n" + store_lines(1000), 1000, false},
      {"no line end after the last reading", "1\n" + line_for("0001"), 1, false},
      {"empty file", "", 0, true},
      {"count line only, reading missing", "1\n", 0, true},
      {"fewer lines than counted", "3\n" + store_lines(2), 2, true},
      {"count not a number", "abc\n" + store_lines(2), 2, true},
      {"count with a sign", "+2\n" + store_lines(2), 2, true},
      {"count with a blank", " 2\n" + store_lines(2), 2, true},
      {"empty count line", "\n" + store_lines(2), 2, true},
      {"count over 1000", "1001\n" + store_lines(1001), 1000, true},
      {"count 10000 over 1000 readings", "10000\n" + store_lines(1000), 1000, true},
      {"huge count", "99999999999999999999999\n" + store_lines(3), 3, true},
      {"unreadable count, more than 1000 lines", "x\n" + store_lines(5000), 1000, true},
  };
  for (const Case& c : cases) {
    reset();
    // The directory is declared before the change into it, so at the end of the round the old
    // current directory is restored first and the scratch one removed after.
    ScratchDir dir;
    ScopedChdir in(dir.path());
    dir.write("Vantora-YOW.ini", c.content);
    DONORLOCCODE = "YOW";
    CaptureStdout out;
    // Damage is reported in print only; the load itself still succeeds.
    EXPECT_FALSE(READINI().failed()) << c.name;
    EXPECT_EQ(READINGSCOUNT(), c.loaded) << c.name;
    EXPECT_EQ(out.text(), c.damaged ? "Store file damaged: Vantora-YOW.ini\n" : "") << c.name;
    for (uint16_t slot = 1; slot <= READINGSCOUNT(); ++slot) {
      // Compares whole records, not just dates, and stops at the first mismatch instead of
      // printing up to 1000 of them.
      ASSERT_EQ(reading_in_slot(slot), reading(numbered_date(slot))) << c.name << " slot " << slot;
    }
  }
}

// The store is read 64 KiB at a time: a CR LF whose CR ends one read and whose LF begins the next
// is one line end, never a line end and an empty line (which would take a reading's slot and push
// the oldest reading past the count).
TEST_F(StoreTest, ReadIniTakesACrLfSplitBetweenTwoReadsAsOneLineEnd) {
  constexpr std::size_t kRead = 64 * 1024;
  constexpr int kCount = 500;
  const std::string tag(100, '7');
  const std::size_t line = line_for(numbered_date(1), tag).size() + 2;
  // Leading zeros of the count line put the CR of a reading's line at the last byte of the first
  // read.
  std::size_t count_digits = 3;
  while ((kRead - 1 - (count_digits + 2) - (line - 2)) % line != 0)
    ++count_digits;
  std::string content = std::string(count_digits - 3, '0') + std::to_string(kCount) + "\r\n";
  for (int i = 1; i <= kCount; ++i)
    content += line_for(numbered_date(i), tag) + "\r\n";
  const std::size_t cr = content.find('\r', kRead - line);
  ASSERT_EQ(cr, kRead - 1);
  ASSERT_EQ(content[kRead], '\n');
  ScratchDir dir;
  ScopedChdir in(dir.path());
  dir.write("Vantora-YOW.ini", content);
  DONORLOCCODE = "YOW";
  CaptureStdout out;
  EXPECT_FALSE(READINI().failed());
  EXPECT_EQ(out.text(), "");
  ASSERT_EQ(READINGSCOUNT(), kCount);
  for (uint16_t slot = 1; slot <= READINGSCOUNT(); ++slot)
    ASSERT_EQ(reading_in_slot(slot).RDT, numbered_date(slot)) << "slot " << slot;
}

TEST_F(StoreTest, ReadIniTrustsTheFileOrder) {
  ScratchDir dir;
  ScopedChdir in(dir.path());
  dir.write("Vantora-YOW.ini",
            "3\n" + line_for("a") + "\n" + line_for("c") + "\n" + line_for("a") + "\n");
  DONORLOCCODE = "YOW";
  EXPECT_FALSE(READINI().failed());
  // Merging these three would give c, a; loading neither sorts nor removes the repeated date.
  EXPECT_EQ(table_dates(), (std::vector<std::string>{"a", "c", "a"}));
}

// Whatever the table held before, a load without a store leaves it empty, as the header says.
TEST_F(StoreTest, ReadIniWithoutAStoreStartsFromAnEmptyTable) {
  ScratchDir dir;
  ScopedChdir in(dir.path());
  dir.write("Vantora-CTO.ini", "1\n" + line_for("x") + "\n");
  INSERTINFOORDERED(reading("gone"));
  DONORLOCCODE = "YOW";
  CaptureStdout out;
  EXPECT_FALSE(READINI().failed());
  EXPECT_TRUE(store_missing());
  EXPECT_EQ(READINGSCOUNT(), 0);
  EXPECT_EQ(out.text(), "");
}

TEST_F(StoreTest, ReadIniStopsOnAStoreThatCannotBeRead) {
  ScratchDir dir;
  ScopedChdir in(dir.path());
  // A directory of that name exists but cannot be read as a file. Unlike removed permission bits,
  // this also stops root.
  fs::create_directory("Vantora-YOW.ini");
  DONORLOCCODE = "YOW";
  CaptureStdout out;
  const Failure failure = READINI();
  EXPECT_EQ(out.text(), "");
  EXPECT_EQ(failure.attempt, Attempt::kRead);
  EXPECT_EQ(failure.name, "Vantora-YOW.ini");
  EXPECT_EQ(failure.reason, "Is a directory");
}

TEST_F(StoreTest, GetInfoOfAVanishedFileStillWritesTheStore) {
  ScratchDir dir;
  ScopedChdir in(dir.path());
  INSERTINFOORDERED(reading("a"));
  CaptureStdout out;
  GETINFO("YOW", "YOW-Observations-gone.tx");
  EXPECT_EQ(out.text(), "FileName = YOW-Observations-gone.tx\nSource File not found\n");
  // The table in memory is written although the capture brought nothing, and no other file is left
  // beside the store.
  EXPECT_EQ(dir.names(), std::vector<std::string>{"Vantora-YOW.ini"});
  EXPECT_EQ(dir.read("Vantora-YOW.ini"), "1\n" + line_for("a") + "\n");
  EXPECT_EQ(reported_failures(), 0);
}

// Every capture writes the table as it stands, also after the table was emptied and filled
// again to the same count between two captures of one process.
TEST_F(StoreTest, GetInfoWritesTheTableAsItStandsAfterAReset) {
  ScratchDir dir;
  ScopedChdir in(dir.path());
  dir.write("Vantora-YOW.ini", "2\n" + line_for("b") + "\n" + line_for("a") + "\n");
  dir.write("YOW-Observations-c.tx", line_for("c") + "\n");
  DONORLOCCODE = "YOW";
  CaptureStdout out;
  ASSERT_FALSE(READINI().failed());
  GETINFO("YOW", "YOW-Observations-c.tx");
  EXPECT_EQ(dir.read("Vantora-YOW.ini"),
            "3\n" + line_for("c") + "\n" + line_for("b") + "\n" + line_for("a") + "\n");

  // The next capture again takes the table from two readings to three, so a writer that went by
  // the count alone would leave c, b, a in the file.
  clear_readings();
  INSERTINFOORDERED(reading("y"));
  INSERTINFOORDERED(reading("x"));
  dir.write("YOW-Observations-z.tx", line_for("z", "2") + "\n");
  GETINFO("YOW", "YOW-Observations-z.tx");
  EXPECT_EQ(dir.read("Vantora-YOW.ini"),
            "3\n" + line_for("z", "2") + "\n" + line_for("y") + "\n" + line_for("x") + "\n");
  // A reading captured again replaces its line too.
  dir.write("YOW-Observations-y.tx", line_for("y", "3") + "\n");
  // The count stays 3 and only the line of y changes, in its own place.
  GETINFO("YOW", "YOW-Observations-y.tx");
  EXPECT_EQ(dir.read("Vantora-YOW.ini"),
            "3\n" + line_for("z", "2") + "\n" + line_for("y", "3") + "\n" + line_for("x") + "\n");
}

// The store is written in pieces of about 64 KiB: with 911 readings of 71-byte lines behind the
// count line, the first piece ends just before the last reading, the captured one, the oldest.
TEST_F(StoreTest, AWritePieceEndingJustBeforeTheLastReadingLosesNone) {
  ScratchDir dir;
  ScopedChdir in(dir.path());
  // The date is 17 + 4 = 21 bytes, which makes 71 with the other 50, or 72 with the line end.
  const auto line = [](int i) { return line_for("20190113120000000" + numbered_date(i)); };
  // The piece boundary depends on this length: count line and 910 readings take 4 + 910 * 72 =
  // 65524 bytes, 12 short of 64 KiB, and the 911th takes them past it.
  ASSERT_EQ(line(1).size(), 71u);
  std::string stored;
  // Dates 1000 down to 90 make 911 readings, newest first; date 1, merged later, is older than all
  // of them and goes last.
  for (int i = 1000; i > 89; --i)
    stored += line(i) + "\n";
  dir.write("Vantora-YOW.ini", "911\n" + stored);
  dir.write("YOW-Observations-1.tx", line(1) + "\n");
  DONORLOCCODE = "YOW";
  CaptureStdout out;
  ASSERT_FALSE(READINI().failed());
  GETINFO("YOW", "YOW-Observations-1.tx");
  EXPECT_EQ(dir.read("Vantora-YOW.ini"), "912\n" + stored + line(1) + "\n");
}

// A stored line is kept as it stands only when it is the line the store writes for its reading;
// a line edited by hand is read as the format reads it and written back in the written form.
TEST_F(StoreTest, LoadedReadingsAreTheirLinesAsReadAndWrittenBackInWrittenForm) {
  ScratchDir dir;
  ScopedChdir in(dir.path());
  // The blanks around the fields make this line differ from the written form, while the parser
  // still accepts it.
  const std::string edited = " b ,\"Fog \" , 1,2,Rising,3,4,5,6,7,8,9,10,11,12,13, m ";
  RREC edited_reading;
  PARSEINTORREC(edited_reading, edited, true);
  dir.write("Vantora-YOW.ini", "2\n" + edited + "\n" + line_for("a") + "\n");
  dir.write("YOW-Observations-c.tx", line_for("c") + "\n");
  DONORLOCCODE = "YOW";
  CaptureStdout out;
  ASSERT_FALSE(READINI().failed());
  EXPECT_EQ(reading_in_slot(1), edited_reading);
  EXPECT_EQ(reading_in_slot(1).RDT, "b");
  EXPECT_EQ(reading_in_slot(2), reading("a"));
  // The look-up compares the date as parsed, without its blanks, not the raw start of the line.
  EXPECT_EQ(FINDREADING("b"), 1);
  GETINFO("YOW", "YOW-Observations-c.tx");
  EXPECT_EQ(
      dir.read("Vantora-YOW.ini"),
      "3\n" + line_for("c") + "\n" + PARSEFROMRREC(edited_reading) + "\n" + line_for("a") + "\n");
  // The captured c took slot 1, so a moved from slot 2 to 3, and slot 4 is past the end.
  EXPECT_EQ(reading_in_slot(3), reading("a"));
  EXPECT_EQ(reading_in_slot(4), RREC{});
}

// Only one reading is held as a record at a time: asking for a slot again after the table has
// changed gives the reading now in that slot, never the one it held before.
TEST_F(StoreTest, TheReadingInASlotFollowsEveryChangeOfTheTable) {
  ScratchDir dir;
  ScopedChdir in(dir.path());
  dir.write("Vantora-YOW.ini", "2\n" + line_for("b") + "\n" + line_for("a") + "\n");
  DONORLOCCODE = "YOW";
  CaptureStdout out;
  ASSERT_FALSE(READINI().failed());
  EXPECT_EQ(reading_in_slot(1), reading("b"));
  EXPECT_EQ(reading_in_slot(2), reading("a"));
  // Going back to slot 1 must not hand out the record just read for slot 2.
  EXPECT_EQ(reading_in_slot(1), reading("b"));
  INSERTINFOORDERED(reading("c", "2"));
  EXPECT_EQ(reading_in_slot(1), reading("c", "2"));
  // Slot, date and count all stay the same here; only the tag tells the new reading from the old.
  INSERTINFOORDERED(reading("c", "3"));
  EXPECT_EQ(reading_in_slot(1), reading("c", "3"));
  EXPECT_EQ(reading_in_slot(2), reading("b"));
  clear_readings();
  INSERTINFOORDERED(reading("z"));
  EXPECT_EQ(reading_in_slot(1), reading("z"));
  EXPECT_EQ(reading_in_slot(2), RREC{});
}

}  // namespace
}  // namespace vantora
