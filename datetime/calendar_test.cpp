/*
 * Checks the tables and the date arithmetic of tovdatetime against literal rows and against
 * std::chrono as a second calendar. Sweeps compare long ranges with chrono, while the rows pin
 * down what chrono has no answer for: sums that wrap at 8 or 16 bits, months without a table entry
 * and numbers that decode to no date. The helpers carry dates between the two sides, so that a
 * result can be compared and printed as a whole. The tables are mutable globals that the routines
 * read at each call, so a change left behind by one test would alter later results in the same
 * process.
 */
#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cstdint>
#include <limits>
#include <string>

#include "test_support.h"
#include "tovdatetime.h"

namespace tovdatetime {
namespace {

namespace chr = std::chrono;

constexpr int32_t kInt32Min = std::numeric_limits<int32_t>::min();
constexpr int32_t kInt32Max = std::numeric_limits<int32_t>::max();

chr::sys_days civil(int y, unsigned m, unsigned d) {
  return chr::sys_days(chr::year(y) / chr::month(m) / chr::day(d));
}

// ABSDATE gives this day the number 1, not 0. From 1801 on a number equals the days elapsed since
// it, so 2 January 1801 is 366.
const chr::sys_days kEpoch = civil(1800, 1, 1);

// Has the field widths of UNABSDATE's results, a word and two bytes. The defaulted comparison lets
// one assertion check all three fields.
struct Date {
  uint16_t y;
  uint8_t m;
  uint8_t d;
  bool operator==(const Date&) const = default;
};

// The bytes go through std::to_string because a stream would print a uint8_t as a character.
std::string show(const Date& date) {
  return std::to_string(date.y) + "-" + std::to_string(date.m) + "-" + std::to_string(date.d);
}

// Starts from 7-7-7 because 0-0-0 is a real result, "no date": a field left unwritten would then
// still show.
Date decode(int32_t a) {
  Date date{7, 7, 7};  // overwritten on every path
  UNABSDATE(a, date.y, date.m, date.d);
  return date;
}

// The year must fit a word. The inner casts are needed because chrono's fields convert to plain
// numbers only explicitly.
Date fields_of(chr::sys_days day) {
  const chr::year_month_day ymd(day);
  return {static_cast<uint16_t>(static_cast<int>(ymd.year())),
          static_cast<uint8_t>(static_cast<unsigned>(ymd.month())),
          static_cast<uint8_t>(static_cast<unsigned>(ymd.day()))};
}

// Under ctest every test runs in a process of its own, so this sees the tables as start-up left
// them, before any test code ran.
TEST(TablesTest, AreFilledBeforeMainRuns) {
  const std::array<uint16_t, 13> dim = {0, 31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  const std::array<uint16_t, 13> dtm = {0, 0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334};
  const std::array<std::string, 13> nom = {"",        "January",  "February", "March",  "April",
                                           "May",     "June",     "July",     "August", "September",
                                           "October", "November", "December"};
  const std::array<std::string, 8> wkd = {"",          "Sunday",   "Monday", "Tuesday",
                                          "Wednesday", "Thursday", "Friday", "Saturday"};
  // Starts at 1: months and weekdays count from 1, and entry 0 is a filler that is not compared.
  for (int i = 1; i <= 12; ++i) {
    EXPECT_EQ(DIM[i], dim[i]) << i;
    EXPECT_EQ(DTM[i], dtm[i]) << i;
    EXPECT_EQ(NOM[i], nom[i]) << i;
  }
  for (int i = 1; i <= 7; ++i) {
    EXPECT_EQ(WKD[i], wkd[i]) << i;
  }
  EXPECT_EQ(DATESEP, '-');
}

class TablesResetTest : public RestoresDefaults {};

TEST_F(TablesResetTest, TdInitRestoresEverythingPtdInitOnlyTheSeparator) {
  DIM[2] = 30;
  DTM[3] = 1;
  NOM[1] = "Janvier";
  WKD[7] = "Samedi";
  DATESEP = '/';

  PTD_INIT();
  EXPECT_EQ(DATESEP, '-');
  EXPECT_EQ(DIM[2], 30);
  EXPECT_EQ(NOM[1], "Janvier");

  // Changed a second time because PTD_INIT has just reset it; otherwise the last check could not
  // tell whether TD_INIT resets the separator too.
  DATESEP = '/';
  TD_INIT();
  EXPECT_EQ(DIM[2], 28);
  EXPECT_EQ(DTM[3], 59);
  EXPECT_EQ(NOM[1], "January");
  EXPECT_EQ(WKD[7], "Saturday");
  EXPECT_EQ(DATESEP, '-');
}

TEST_F(TablesResetTest, RoutinesReadTheTablesAtEachCall) {
  // DIM and DTM are separate tables and neither is derived from the other, so a longer February
  // needs both changed. The leap day is added on top of the entry: 30 + 1 = 31 for 2020. 1 March
  // 2019 becomes 61 + 1 = 62.
  DIM[2] = 30;
  DTM[3] = 61;
  EXPECT_EQ(DAYSINMONTH(2019, 2), 30);
  EXPECT_EQ(DAYSINMONTH(2020, 2), 31);
  EXPECT_EQ(DAYSTOMONTH(2019, 3), 61);
  EXPECT_EQ(DAYOFYEAR2(2019, 3, 1), 62);
}

TEST(LeapYearTest, GregorianRuleForEveryYearChronoCovers) {
  // 32767 is the last year chrono can hold. The two checks after the loop sample the word years
  // above it: 65535 is odd, and 65200 is 163 × 400.
  for (int y = 0; y <= 32767; ++y) {
    const auto year = static_cast<uint16_t>(y);
    const bool leap = chr::year(y).is_leap();
    ASSERT_EQ(LEAPYEAR(year), leap) << y;
    ASSERT_EQ(DAYSINYEAR(year), leap ? 366 : 365) << y;
  }
  EXPECT_FALSE(LEAPYEAR(65535));
  EXPECT_TRUE(LEAPYEAR(65200));
}

TEST(DaysInMonthTest, Table) {
  struct Row {
    uint16_t year;
    uint8_t month;
    uint8_t days;
  };
  // 1900 and 2000 separate the 100-year rule from the 400-year rule. Months 0, 13 and 255 lie
  // outside the table and count as 0 days long, even in a leap year.
  const Row rows[] = {
      {1900, 2, 28}, {2000, 2, 29},  {2019, 2, 28}, {2020, 2, 29}, {2019, 1, 31},
      {2019, 4, 30}, {2020, 12, 31}, {2020, 0, 0},  {2020, 13, 0}, {2020, 255, 0},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(DAYSINMONTH(row.year, row.month), row.days) << row.year << "-" << +row.month;
  }
}

TEST(DaysToMonthTest, Table) {
  struct Row {
    uint16_t year;
    uint16_t month;
    uint16_t days;
  };
  // The leap day counts only from March on: in 2020 there are still 31 days before February, but
  // 60 before March.
  const Row rows[] = {
      {2020, 3, 60},   {2019, 3, 59},   {2020, 1, 0}, {2020, 2, 31},
      {2019, 12, 334}, {2020, 12, 335}, {2020, 0, 0}, {2020, 13, 0},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(DAYSTOMONTH(row.year, row.month), row.days) << row.year << "-" << row.month;
  }
}

TEST(PositionInYearTest, FromFieldsIn16Bits) {
  struct Row {
    uint16_t y, m, d;
    uint16_t of_year, elapsed, left;
  };
  // For 1 March 2020, 60 days before the month and a leap day less one give 60 elapsed, and 366 -
  // 60 - 1 = 305 are left. For day 0 of January 2019, 0 - 1 wraps to 65535 elapsed, and 365 -
  // 65535 - 1 = -65171 wraps back to 365 left.
  const Row rows[] = {
      {2019, 1, 1, 1, 0, 364},
      {2019, 12, 31, 365, 364, 0},
      {2020, 12, 31, 366, 365, 0},
      {2020, 1, 1, 1, 0, 365},
      {2020, 2, 29, 60, 59, 306},
      {2020, 3, 1, 61, 60, 305},
      {2019, 3, 1, 60, 59, 305},
      // The day is not held to its month, and the sums wrap at 16 bits.
      {2019, 1, 40, 40, 39, 325},
      {2019, 1, 0, 0, 65535, 365},
      {2019, 12, 65535, 333, 332, 32},
      // Months without a table entry: 0 days before them, no leap day.
      {2020, 13, 5, 5, 4, 361},
      {2020, 0, 5, 5, 4, 361},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::to_string(row.y) + "-" + std::to_string(row.m) + "-" + std::to_string(row.d));
    EXPECT_EQ(DAYOFYEAR2(row.y, row.m, row.d), row.of_year);
    EXPECT_EQ(DAYSELAPSED2(row.y, row.m, row.d), row.elapsed);
    EXPECT_EQ(DAYSLEFT2(row.y, row.m, row.d), row.left);
  }
}

TEST(AbsDateTest, KnownDayNumbers) {
  struct Row {
    uint16_t y, m, d;
    int32_t number;
  };
  // 13 January 2019 is 365 × 219 + 52 leap days + 13 = 80000. 31 December 1800 and 1 January 1801
  // share 365, because the carry is 0 for 1800 but -1 for 1801. 551150 can be encoded but not
  // decoded.
  const Row rows[] = {
      {1800, 1, 1, 1},           {1800, 12, 31, 365},    {1801, 1, 1, 365},    {1801, 1, 2, 366},
      {1804, 12, 31, 1825},      {1900, 1, 1, 36524},    {1970, 1, 1, 62091},  {2000, 1, 1, 73048},
      {2000, 2, 29, 73107},      {2019, 1, 13, 80000},   {2020, 2, 29, 80412}, {2100, 1, 1, 109573},
      {3308, 12, 30, 551149},    {3308, 12, 31, 551150}, {2019, 2, 30, 80048}, {2019, 13, 1, 79988},
      {65535, 12, 31, 23279094},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(ABSDATE(row.y, row.m, row.d), row.number) << row.y << "-" << row.m << "-" << row.d;
  }
  EXPECT_EQ(ABSDATE(2019, 2, 30), ABSDATE(2019, 3, 2));
}

// From 1801 on a day number is the count of days since 1 January 1800, for every word year the
// independent calendar reaches.
TEST(AbsDateTest, CountsDaysSinceTheEpochFrom1801On) {
  for (int y = 1801; y <= 32767; ++y) {
    const auto year = static_cast<uint16_t>(y);
    // Takes both ends of the year and a day on each side of the leap day, where a misplaced leap
    // day would show.
    for (const auto& [m, d] : {std::pair{1u, 1u}, {2u, 28u}, {3u, 1u}, {12u, 31u}}) {
      const int64_t expected = (civil(y, m, d) - kEpoch).count();
      ASSERT_EQ(ABSDATE(year, static_cast<uint16_t>(m), static_cast<uint16_t>(d)), expected)
          << y << "-" << m << "-" << d;
    }
  }
}

// Every day number the decoder promises, 1 to 551149: it decodes to the date the independent
// calendar gives, encodes back, has that date's position in its year, and its weekday is that of
// the day it counts up to (so it advances by one from number to number).
TEST(DayNumberRoundTripTest, EveryDecodableNumber) {
  for (int32_t a = 1; a <= 551149; ++a) {
    // 1800 numbers its own days from 1; later years count days elapsed, so 365 is shared.
    const chr::sys_days day = a <= 365 ? kEpoch + chr::days(a - 1) : kEpoch + chr::days(a);
    // 1 January 1801 is never expected: 365 decodes to 31 December 1800 and 366 to 2 January 1801.
    const Date expected = fields_of(day);
    const Date got = decode(a);
    // ASSERT rather than EXPECT, so that a broken decoder stops at its first wrong number instead
    // of reporting up to 551149 of them.
    ASSERT_EQ(got, expected) << a << " decoded to " << show(got);
    ASSERT_EQ(ABSDATE(got.y, got.m, got.d), a) << show(got);

    const auto of_year = static_cast<uint16_t>((day - civil(expected.y, 1, 1)).count() + 1);
    ASSERT_EQ(DAYOFYEAR(a), of_year) << a;
    ASSERT_EQ(DAYOFYEAR2(got.y, got.m, got.d), of_year) << a;
    ASSERT_EQ(DAYSELAPSED(a), of_year - 1) << a;
    ASSERT_EQ(DAYSLEFT(a), DAYSINYEAR(got.y) - of_year) << a;
    ASSERT_EQ(DAYSINMONTH(got.y, got.m),
              static_cast<unsigned>(
                  chr::year_month_day_last(chr::year(got.y), chr::month_day_last(chr::month(got.m)))
                      .day()))
        << a;

    // c_encoding counts from 0 for Sunday, DAYOFWEEK from 1. Within 1800 this is the weekday of
    // the day after the decoded date: number 1 decodes to 1 January, a Wednesday, but gives 5,
    // Thursday.
    const unsigned weekday = chr::weekday(kEpoch + chr::days(a)).c_encoding() + 1;
    ASSERT_EQ(DAYOFWEEK(a), weekday) << a;
  }
}

TEST(DayNumberTest, NumbersOutsideTheDecoderGiveNoDate) {
  // 0 and 551150 are the nearest numbers on either side of the decodable range.
  const int32_t numbers[] = {0, -1, -365, kInt32Min, 551150, 600000, kInt32Max};
  for (int32_t a : numbers) {
    SCOPED_TRACE(a);
    EXPECT_EQ(decode(a), (Date{0, 0, 0}));
    EXPECT_EQ(DAYOFYEAR(a), 0);
    EXPECT_EQ(DAYSELAPSED(a), 255);  // day 0 less one, in 8 bits
    EXPECT_EQ(DAYSLEFT(a), 110);     // year 0 is a leap year: 366 - 255 - 1
  }
}

TEST(DayOfWeekTest, Table) {
  struct Row {
    int32_t number;
    uint8_t weekday;
  };
  // -4 gives -4 + 3 = -1, which is lifted by 7 to 6 and so to weekday 7. The largest number needs
  // the 64-bit sum, since adding 3 would overflow 32 bits.
  const Row rows[] = {
      {80000, 1}, {62091, 5}, {73048, 7}, {36524, 2}, {109573, 6},    {1, 5},
      {365, 5},   {-3, 1},    {-4, 7},    {-10, 1},   {kInt32Min, 2}, {kInt32Max, 5},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(DAYOFWEEK(row.number), row.weekday) << row.number;
  }
}

TEST(DayOfWeekTest, CycleContinuesBelowZero) {
  for (int32_t a = -2000; a < 10; ++a) {
    ASSERT_EQ(DAYOFWEEK(a + 1), DAYOFWEEK(a) % 7 + 1) << a;
  }
}

TEST(AddDaysTest, Table) {
  struct Row {
    uint16_t y, m, d, days;
    uint16_t want_y, want_m, want_d;
  };
  // 31 January 2019 plus 365 makes day 396, from which whole months are taken until 31 is left in
  // January 2020. 65534 is the largest step from day 1 that does not wrap.
  const Row rows[] = {
      {2019, 12, 31, 1, 2020, 1, 1},
      {2020, 2, 28, 1, 2020, 2, 29},
      {2019, 2, 28, 1, 2019, 3, 1},
      {2019, 1, 31, 365, 2020, 1, 31},
      {2019, 1, 13, 0, 2019, 1, 13},
      {2019, 2, 30, 0, 2019, 3, 2},  // an overlong day is carried on
      {2019, 1, 1, 65534, 2198, 6, 5},
      {2019, 1, 1, 65535, 2019, 1, 0},  // D + DAYS wraps to 0 in 16 bits
      {2019, 0, 5, 0, 2019, 1, 5},      // month 0 holds no days
      {2019, 13, 5, 0, 2020, 2, 5},     // 13 holds no days; 14 less 12 is February
      {2019, 1, 5, 0, 2019, 1, 5},
  };
  for (const Row& row : rows) {
    uint16_t y = row.y;
    uint16_t m = row.m;
    uint16_t d = row.d;
    ADDDAYS(y, m, d, row.days);
    EXPECT_EQ(y, row.want_y) << row.y << "-" << row.m << "-" << row.d << " + " << row.days;
    EXPECT_EQ(m, row.want_m) << row.y << "-" << row.m << "-" << row.d << " + " << row.days;
    EXPECT_EQ(d, row.want_d) << row.y << "-" << row.m << "-" << row.d << " + " << row.days;
  }
}

TEST(AddDaysTest, AgreesWithTheCalendar) {
  // The starts in 1800 and 2099 run through the Februaries of 1800 and 2100, century years without
  // a leap day. The other two cross 29 February of 2020 and of 2024.
  for (const chr::sys_days start :
       {civil(1800, 1, 1), civil(2019, 1, 31), civil(2020, 2, 29), civil(2099, 12, 31)}) {
    const Date from = fields_of(start);
    for (uint16_t days = 0; days <= 1500; ++days) {
      // ADDDAYS takes words by reference, so the byte fields are copied into words. Casting back
      // loses nothing, as the result has a month of 1 to 12 and a day of at most 31.
      uint16_t y = from.y;
      uint16_t m = from.m;
      uint16_t d = from.d;
      ADDDAYS(y, m, d, days);
      const Date want = fields_of(start + chr::days(days));
      ASSERT_EQ((Date{y, static_cast<uint8_t>(m), static_cast<uint8_t>(d)}), want)
          << show(from) << " + " << days;
    }
  }
}

TEST(SecondsTest, PackAndUnpack) {
  struct Row {
    uint8_t d, h, m, s;
    int32_t seconds;
  };
  const Row both_ways[] = {
      {0, 0, 0, 0, 0},     {1, 1, 1, 1, 90061},         {0, 23, 59, 59, 86399},
      {1, 0, 0, 0, 86400}, {255, 23, 59, 59, 22118399},
  };
  for (const Row& row : both_ways) {
    EXPECT_EQ(PACKSECONDS(row.d, row.h, row.m, row.s), row.seconds);
    uint8_t d = 9, h = 9, m = 9, s = 9;
    UNPACKSECONDS(row.seconds, d, h, m, s);
    EXPECT_EQ((std::array{d, h, m, s}), (std::array{row.d, row.h, row.m, row.s})) << row.seconds;
  }

  // 30 hours are packed as 30 × 3600; unpacking that number would give 1 day and 6 hours, so such
  // fields do not survive the round trip.
  EXPECT_EQ(PACKSECONDS(0, 30, 0, 0), 108000);  // fields are not tested
  EXPECT_EQ(PACKSECONDS(255, 255, 255, 255), 22965555);

  // -90061 leaves a remainder of -1 at each step and -1 day, and each -1 becomes 255 in a byte.
  // The smallest number gives -8 seconds, -14 minutes, -3 hours and -24855 days, whose low 8 bits
  // are 248, 242, 253 and 233.
  const Row unpack_only[] = {
      {0, 0, 0, 5, 256 * 86400 + 5},  // the day count is a byte
      {0, 0, 0, 255, -1},             // truncating remainders, kept to 8 bits
      {255, 255, 255, 255, -90061},
      {233, 253, 242, 248, kInt32Min},
  };
  for (const Row& row : unpack_only) {
    uint8_t d = 9, h = 9, m = 9, s = 9;
    UNPACKSECONDS(row.seconds, d, h, m, s);
    EXPECT_EQ((std::array{d, h, m, s}), (std::array{row.d, row.h, row.m, row.s})) << row.seconds;
  }
}

}  // namespace
}  // namespace tovdatetime
