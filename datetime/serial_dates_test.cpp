/*
 * Checks the routines that work on serial seconds: encoding dates, splitting serials into fields,
 * and reading and writing date and time text. Tables hold the exact results at the ends of the
 * decodable span, for negative serials and for values whose day part exceeds 32 bits. The readers'
 * tables also check tovstring::CODE, set to a marker before each call, and the PTTOC tests replace
 * or disable std::cout around the call because that routine also prints.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <iostream>
#include <limits>
#include <sstream>
#include <string>

#include "test_support.h"
#include "tovdatetime.h"
#include "tovstring.h"

namespace tovdatetime {
namespace {

constexpr int64_t kDay = 86400;
constexpr int64_t kInt64Min = std::numeric_limits<int64_t>::min();
constexpr int64_t kInt64Max = std::numeric_limits<int64_t>::max();
// Placed in CODE before a reader runs; no row expects it back, because PCTOT and PCTOMMM convert
// at least two fields for any text.
constexpr int32_t kUntouched = 12345;

// Base for the tests that assign to DATESEP; the others here expect the default '-'.
class SerialTest : public RestoresDefaults {};

TEST(SerialEncodeTest, MidnightOfTheDate) {
  struct Row {
    uint16_t y;
    uint8_t m, d;
    int64_t serial;
  };
  // 30 February 2019 carries over to 2 March, which is day 80048, two days past the 80046 of 28
  // February.
  const Row rows[] = {
      {2019, 1, 13, 80000 * kDay},
      {1800, 1, 1, kDay},
      {3308, 12, 30, 551149 * kDay},
      {2019, 2, 30, 80048 * kDay},  // fields are not tested
  };
  for (const Row& row : rows) {
    EXPECT_EQ(PABSDATE(row.y, row.m, row.d), row.serial) << row.y;
    int64_t encoded = -1;
    PENCODEDATE(row.y, row.m, row.d, encoded);
    EXPECT_EQ(encoded, row.serial) << row.y;
  }
  EXPECT_EQ(PDAYOFYEAR2(2020, 12, 31), 366);
}

TEST(SerialDecodeTest, DatePartTable) {
  struct Row {
    int64_t serial;
    uint16_t y;
    uint8_t m, d;
    uint16_t day_of_year;
    uint8_t weekday;
    const char* text;
  };
  // Adding 27015 or 86399 seconds stays within the day, and one second more moves to 80001. The
  // first out-of-span rows share weekday 4 because their quotients all truncate to day 0.
  const Row rows[] = {
      {80000 * kDay, 2019, 1, 13, 13, 1, "2019-01-13"},
      {80000 * kDay + 27015, 2019, 1, 13, 13, 1, "2019-01-13"},
      {80000 * kDay + 86399, 2019, 1, 13, 13, 1, "2019-01-13"},
      {80001 * kDay, 2019, 1, 14, 14, 2, "2019-01-14"},
      {kDay, 1800, 1, 1, 1, 5, "1800-01-01"},
      {551149 * kDay + 86399, 3308, 12, 30, 365, 1, "3308-12-30"},
      // Date parts the decoder does not take: fields 0, day of year 0.
      {0, 0, 0, 0, 0, 4, "00-00-00"},
      {kDay - 1, 0, 0, 0, 0, 4, "00-00-00"},
      {-1, 0, 0, 0, 0, 4, "00-00-00"},  // the quotient truncates toward zero
      {-5 * kDay, 0, 0, 0, 0, 6, "00-00-00"},
      {551150 * kDay, 0, 0, 0, 0, 2, "00-00-00"},
      {kInt64Max, 0, 0, 0, 0, 7, "00-00-00"},
      {kInt64Min, 0, 0, 0, 0, 1, "00-00-00"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.serial);
    // The fields start at 7 so that an expected 0 proves the decoder wrote it instead of leaving
    // the argument alone.
    uint16_t y = 7;
    uint8_t m = 7;
    uint8_t d = 7;
    PDECODEDATE(row.serial, y, m, d);
    EXPECT_EQ(y, row.y);
    EXPECT_EQ(m, row.m);
    EXPECT_EQ(d, row.d);
    PDATEL record{7, 7, 7};
    PD2DL(row.serial, record);
    EXPECT_EQ(record.YY, row.y);
    EXPECT_EQ(record.MM, row.m);
    EXPECT_EQ(record.DD, row.d);
    EXPECT_EQ(PDAYOFYEAR(row.serial), row.day_of_year);
    // The weekday comes from the full 64-bit quotient modulo 7, not from date_part, so serials
    // without a decodable date still have differing weekdays.
    EXPECT_EQ(PDAYOFWEEK(row.serial), row.weekday);
    EXPECT_EQ(PDTOC(row.serial), row.text);
  }
}

// Weekdays advance by one from day to day, also where the date part leaves 32 bits.
TEST(SerialDecodeTest, WeekdayCycleAcrossEveryWidth) {
  // Twenty days on each side of zero and of both 32-bit limits make the loop cross each boundary.
  for (const int64_t centre : {int64_t{0}, int64_t{std::numeric_limits<int32_t>::max()},
                               int64_t{std::numeric_limits<int32_t>::min()}}) {
    for (int64_t day = centre - 20; day < centre + 20; ++day) {
      // Weekdays run from 1 to 7, so % 7 + 1 takes 7 back to 1 and adds one to the others.
      ASSERT_EQ(PDAYOFWEEK((day + 1) * kDay), PDAYOFWEEK(day * kDay) % 7 + 1) << day;
    }
  }
  for (int32_t day = -1000; day <= 100000; day += 7) {
    ASSERT_EQ(PDAYOFWEEK(day * kDay), DAYOFWEEK(day)) << day;
  }
}

TEST(SerialReadersTest, Pctod) {
  EXPECT_EQ(PCTOD("2019-01-13"), PABSDATE(2019, 1, 13));
  EXPECT_EQ(PCTOD("19-01-13"), 80000 * kDay);
  // CTOD answers 1 for years 100 to 1799, so the serial is one whole day; its 0 for unreadable
  // dates stays 0.
  EXPECT_EQ(PCTOD("1799-01-01"), kDay);
  EXPECT_EQ(PCTOD("20190113"), 0);
  EXPECT_EQ(PCTOD("2019-13-01"), 0);
}

TEST(SerialReadersTest, PctotTable) {
  struct Row {
    const char* text;
    int64_t seconds;
    int32_t code;
  };
  // "99:99:99" shows that fields are not range-checked: (99 * 60 + 99) * 60 + 99 = 362439. Only
  // texts of exactly eight characters have a seconds field.
  const Row rows[] = {
      {"07:30:15", 27015, 0},
      {"07:30", 27000, 0},
      {"23:59:59", 86399, 0},
      {"7:30:15", 900, 0},  // seven characters: hour "7:" reads as 0, "15" is the minutes
      {"99:99:99", 362439, 0},
      {"-1:00:00", 918000, 0},  // the hour kept to 8 bits is 255
      {"300:00", 108000, 0},    // six characters: hours "30", minutes "00"
      {"07:30:zz", 27000, 1},
      {"07:zz:15", 25215, 0},  // the minutes fail, but the seconds are read last
      {"", 0, 1},
  };
  for (const Row& row : rows) {
    tovstring::CODE = kUntouched;
    EXPECT_EQ(PCTOT(row.text), row.seconds) << row.text;
    EXPECT_EQ(tovstring::CODE, row.code) << row.text;
  }
}

TEST(SerialReadersTest, PctommmTable) {
  struct Row {
    const char* text;
    int32_t minutes;
    int32_t code;
  };
  // Fields are cut at fixed positions whatever the length, so the seconds in "07:30:15" are
  // ignored. An hour of 255 gives 255 * 60 = 15300.
  const Row rows[] = {
      {"07:30", 450, 0},    {"23:59", 1439, 0},
      {"07:30:15", 450, 0}, {"7:30", 0, 0},  // hour "7:" reads as 0 and characters 4-5 are "0"
      {"-1:00", 15300, 0},                   // the hour kept to 8 bits is 255
      {"07:3x", 420, 2},    {"", 0, 1},
  };
  for (const Row& row : rows) {
    tovstring::CODE = kUntouched;
    EXPECT_EQ(PCTOMMM(row.text), row.minutes) << row.text;
    EXPECT_EQ(tovstring::CODE, row.code) << row.text;
  }
}

TEST(SerialWritersTest, PmmmtocTable) {
  struct Row {
    int32_t minutes;
    const char* text;
  };
  // For the smallest int32_t the quotient is -35791394, whose low byte is 222, and the remainder
  // is -8, whose low byte is 248.
  const Row rows[] = {
      {450, "07:30"},
      {5, "00:05"},
      {0, "00:00"},
      {599, "09:59"},
      {1439, "23:59"},
      {1500, "25:00"},  // hours do not wrap at 24
      {15359, "255:59"},
      {15360, "00:00"},  // but are kept to 8 bits
      {-5, "00:251"},
      {-60, "255:00"},  // truncating quotient and remainder, 8 bits each
      {std::numeric_limits<int32_t>::min(), "222:248"},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(PMMMTOC(row.minutes), row.text) << row.minutes;
  }
}

TEST(SerialWritersTest, EveryMinuteOfTheDayIsTwoDigitsEach) {
  for (int32_t minutes = 0; minutes < 24 * 60; ++minutes) {
    char text[16];
    std::snprintf(text, sizeof text, "%02d:%02d", minutes / 60, minutes % 60);
    ASSERT_EQ(PMMMTOC(minutes), text) << minutes;
  }
}

TEST(SerialWritersTest, EveryMinuteOfTheDayReadsBack) {
  for (int32_t minutes = 0; minutes < 24 * 60; ++minutes) {
    // The round trip depends on both sides using two-digit fields at characters 1-2 and 4-5, which
    // holds for each minute of a day.
    ASSERT_EQ(PCTOMMM(PMMMTOC(minutes)), minutes) << minutes;
  }
}

TEST_F(SerialTest, PctomdTable) {
  struct Row {
    const char* text;
    uint8_t month, day;
  };
  // Days past the end of a month carry over: "12-32" lands on 1 January of the next year, and
  // since the year is dropped the caller sees 1, 1. Day 0 steps back, so "02-00" is 31 January.
  const Row rows[] = {
      {"02-29", 2, 29},  // 2000 is a leap year
      {"02-30", 3, 1},
      {"04-31", 5, 1},
      {"12-31", 12, 31},
      {"12-32", 1, 1},
      {"01-01", 1, 1},
      {"02-00", 1, 31},
      {"02/29", 2, 29},  // the middle character is not looked at
      // No month in 1..12: no date.
      {"13-01", 0, 0},
      {"00-05", 0, 0},
      {"", 0, 0},
  };
  // PCTOMD puts the current DATESEP after its own year, so the same texts must give the same
  // fields under either separator.
  for (const char separator : {'-', '/'}) {
    DATESEP = separator;
    for (const Row& row : rows) {
      uint8_t month = 7;
      uint8_t day = 7;
      PCTOMD(row.text, month, day);
      EXPECT_EQ(month, row.month) << separator << " " << row.text;
      EXPECT_EQ(day, row.day) << separator << " " << row.text;
    }
  }
}

// Sends std::cout to a string for as long as it lives.
class CapturedStdout {
 public:
  CapturedStdout() : saved_(std::cout.rdbuf(captured_.rdbuf())) {}
  ~CapturedStdout() { std::cout.rdbuf(saved_); }
  // A copy would restore the same saved buffer a second time, so copying is ruled out.
  CapturedStdout(const CapturedStdout&) = delete;
  CapturedStdout& operator=(const CapturedStdout&) = delete;
  std::string text() const { return captured_.str(); }

 private:
  // Must stay declared before saved_: members are built in declaration order, and the initialiser
  // of saved_ already uses this stream's buffer.
  std::ostringstream captured_;
  std::streambuf* saved_;
};

TEST(SerialWritersTest, PttocWritesOneTraceLine) {
  struct Row {
    int64_t serial;
    const char* line;
    const char* text;
  };
  // For the smallest int64_t the remainder is -55808 seconds: hours -15 become 241 in eight bits,
  // and minutes -30 become 226.
  const Row rows[] = {
      {80000 * kDay + 27015, "T = 27015\n", "07:30"},  // seconds dropped, not rounded
      {80000 * kDay + 27059, "T = 27059\n", "07:30"},
      {0, "T = 0\n", "00:00"},
      {86399, "T = 86399\n", "23:59"},
      {kDay, "T = 0\n", "00:00"},
      {-60, "T = -60\n", "00:255"},  // truncating remainders, 8 bits each
      {kInt64Min, "T = -55808\n", "241:226"},
  };
  for (const Row& row : rows) {
    std::string text;
    std::string written;
    {
      // The capture lasts only for this block, so std::cout has its own buffer back before the
      // checks run; the text is copied out while the capture still exists.
      CapturedStdout captured;
      text = PTTOC(row.serial);
      written = captured.text();
    }
    EXPECT_EQ(written, row.line) << row.serial;
    EXPECT_EQ(text, row.text) << row.serial;
  }
}

TEST(SerialWritersTest, PttocReturnsItsTextWhenTheTraceCannotBeWritten) {
  const std::ios_base::iostate saved = std::cout.rdstate();
  // With badbit set the insertions in PTTOC write nothing, which stands for a failed output. The
  // saved state is put back before the check so that later tests find the stream as it was.
  std::cout.setstate(std::ios_base::badbit);
  const std::string text = PTTOC(27015);
  std::cout.clear(saved);
  EXPECT_EQ(text, "07:30");
}

TEST_F(SerialTest, PdtocFollowsDatesep) {
  DATESEP = '/';
  EXPECT_EQ(PDTOC(80000 * kDay + 27015), "2019/01/13");
}

}  // namespace
}  // namespace tovdatetime
