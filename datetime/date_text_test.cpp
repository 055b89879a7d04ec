/*
 * Checks the date and time text routines against tables of inputs and exact results, including
 * text that cannot be read and numbers outside the decodable span. For the table-driven readers it
 * also checks tovstring::CODE, which is set to a marker before the call and so shows whether a
 * field was converted and how the last conversion ended. Tests that assign to shared settings or
 * name tables use the DateTextTest fixture, and the clock routines are compared with readings
 * taken around them.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <ctime>
#include <string>

#include "test_support.h"
#include "tovdatetime.h"
#include "tovstring.h"

namespace tovdatetime {
namespace {

// CODE before a call, to tell "no field read" from any outcome a reader can leave.
constexpr int32_t kUntouched = 12345;

// Base for the tests that assign to DATESEP, NOM, WKD or DIM. The plain TEST cases here leave
// those four alone and count on their default values, so a new test that changes one belongs on
// this fixture.
class DateTextTest : public RestoresDefaults {};

TEST(TimeBitTest, AtLeastTwoDigits) {
  struct Row {
    uint16_t value;
    const char* text;
  };
  // Two is a minimum width, not a limit: 7 gains a zero, while 100 and 65535, the largest
  // uint16_t, come out whole.
  const Row rows[] = {{0, "00"}, {7, "07"}, {45, "45"}, {99, "99"}, {100, "100"}, {65535, "65535"}};
  for (const Row& row : rows) {
    EXPECT_EQ(TIMEBIT(row.value), row.text) << row.value;
  }
}

TEST(DateWritersTest, FromDayNumbers) {
  struct Row {
    int32_t number;
    const char* dtoc;
    const char* dtoc8;
    const char* literal;
  };
  // 1 and 551149 are the ends of the span the decoder takes, so 0 and 551150 are the nearest
  // numbers outside it. For those the month name is empty, and the literal text begins with the
  // space that would follow the name.
  const Row rows[] = {
      {80000, "2019-01-13", "20190113", "January 13, 2019"},
      {73048, "2000-01-01", "20000101", "January 1, 2000"},
      {1, "1800-01-01", "18000101", "January 1, 1800"},
      {365, "1800-12-31", "18001231", "December 31, 1800"},
      {551149, "3308-12-30", "33081230", "December 30, 3308"},
      {80260, "2019-09-30", "20190930", "September 30, 2019"},
      // Numbers the decoder does not take: year, month and day 0.
      {0, "00-00-00", "000000", " 0, 0"},
      {551150, "00-00-00", "000000", " 0, 0"},
      {-80000, "00-00-00", "000000", " 0, 0"},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(DTOC(row.number), row.dtoc) << row.number;
    EXPECT_EQ(DTOC8(row.number), row.dtoc8) << row.number;
    EXPECT_EQ(LITERALDATE(row.number), row.literal) << row.number;
  }
}

TEST(DateWritersTest, FromFieldsUntested) {
  struct Row {
    uint16_t y, m, d;
    const char* text;
  };
  // DTOC2 formats the fields as given, so month 13 and day 45 pass through. A two-digit year stays
  // two digits, and no century is added.
  const Row rows[] = {
      {2019, 7, 4, "2019-07-04"}, {19, 1, 13, "19-01-13"},      {5, 1, 2, "05-01-02"},
      {0, 0, 0, "00-00-00"},      {2019, 13, 45, "2019-13-45"}, {2019, 100, 7, "2019-100-07"},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(DTOC2(row.y, row.m, row.d), row.text);
  }
}

TEST_F(DateTextTest, WritersFollowDatesep) {
  DATESEP = '/';
  EXPECT_EQ(DTOC(80000), "2019/01/13");
  EXPECT_EQ(DTOC2(2019, 7, 4), "2019/07/04");
  EXPECT_EQ(DTOC8(80000), "20190113");
  // The spaces-to-zeros pass runs over the whole text, separators included.
  DATESEP = ' ';
  // Before the pass the text is "2019", a space, " 1", a space and "13"; each of its three spaces
  // becomes a zero, which gives "2019001013".
  EXPECT_EQ(DTOC(80000), "2019001013");
}

TEST(TimeWritersTest, HoursAndMinutes) {
  EXPECT_EQ(TTOC(7, 5), "07:05");
  EXPECT_EQ(TTOC(0, 0), "00:00");
  EXPECT_EQ(TTOC(23, 59), "23:59");
  // 255 is the largest value either argument can hold; no range is enforced, and a third digit
  // simply widens the text.
  EXPECT_EQ(TTOC(255, 255), "255:255");
}

TEST(FillZeroesTest, EverySpaceAndNothingElse) {
  struct Row {
    std::string text;
    std::string want;
  };
  // The tab row shows that other white space stays, and the 300-character row that the pass has no
  // 255-character limit.
  const Row rows[] = {
      {" 7- 1- 3", "07-01-03"},
      {"2019-01-13", "2019-01-13"},
      {"", ""},
      {"   ", "000"},
      {"a\tb", "a\tb"},
      {std::string(300, ' '), std::string(300, '0')},
  };
  for (const Row& row : rows) {
    // FILLZEROES changes its argument in place, so it gets a copy and the const row stays
    // available for the failure message.
    std::string text = row.text;
    FILLZEROES(text);
    EXPECT_EQ(text, row.want) << '"' << row.text << '"';
  }
}

// Each row also gives CODE after the call: the outcome of the day field, the last one read.
TEST(ValidDateTest, Table) {
  struct Row {
    const char* text;
    bool valid;
    int32_t code;
  };
  // Positions are fixed, so the separators and anything after character 8 are ignored. "20-02-29"
  // passes because 20 means 1920, a leap year, and "19-01" fails because its day field is empty
  // and reads as 0.
  const Row rows[] = {
      {"19-01-13", true, 0},
      {"20-02-29", true, 0},
      {"19-02-29", false, 0},
      {"00-02-29", false, 0},  // read as 1900
      {"19-13-01", false, 0},
      {"19-00-10", false, 0},
      {"19-04-31", false, 0},
      {"19-01-00", false, 0},
      {"19-12-31", true, 0},
      {"19/01/13", true, 0},
      {"19-01-13 and more", true, 0},
      {"2019-01-13", false, 2},  // characters 4-5 and 7-8 are "9-" and "1-"
      {"19-01-1x", false, 2},
      {"xx-01-13", true, 0},  // an unreadable year is 1900
      {"19-01", false, 1},
      {"", false, 1},
  };
  for (const Row& row : rows) {
    tovstring::CODE = kUntouched;
    EXPECT_EQ(VALIDDATE(row.text), row.valid) << row.text;
    EXPECT_EQ(tovstring::CODE, row.code) << row.text;
  }
}

TEST(ValidTimeTest, Table) {
  struct Row {
    const char* text;
    bool valid;
    int32_t code;
  };
  // Characters 1-2 and 4-5 are the fields and the rest is ignored apart from spaces, so "12:30:99"
  // passes. The three rows that keep the marker contain a space, which is rejected before any
  // conversion.
  const Row rows[] = {
      {"23:59", true, 0},
      {"00:00", true, 0},
      {"24:00", false, 0},
      {"12:60", false, 0},
      {"12:-5", false, 0},  // -5 kept to 8 bits is 251
      {"-1:00", false, 0},
      {"12:30:99", true, 0},
      {"", true, 1},
      {"ab:cd", true, 1},  // both fields read as 0
      {"23:5x", true, 2},
      {"12: 30", false, kUntouched},
      {" 1:00", false, kUntouched},
      {"1:00 ", false, kUntouched},
  };
  for (const Row& row : rows) {
    tovstring::CODE = kUntouched;
    EXPECT_EQ(VALIDTIME(row.text), row.valid) << '"' << row.text << '"';
    EXPECT_EQ(tovstring::CODE, row.code) << '"' << row.text << '"';
  }
}

TEST(CtodTest, Table) {
  struct Row {
    std::string text;
    int32_t number;
    int32_t code;
  };
  // "69-12-31" and "70-01-01" sit on the two sides of the century split: the first is in 2069, the
  // second in 1970. The row with 150 leading zeros shows that the year field is cut at the
  // separator and not at a fixed width.
  const Row rows[] = {
      {"2019-01-13", 80000, 0},
      {"19-01-13", 80000, 0},
      {"70-01-01", 62091, 0},
      {"69-12-31", ABSDATE(2069, 12, 31), 0},
      {"99-12-31", ABSDATE(1999, 12, 31), 0},
      {"00-01-01", 73048, 0},
      {"1800-01-01", 1, 0},
      {"2019-02-30", ABSDATE(2019, 3, 2), 0},  // the day is not tested
      {"2019-01-00", ABSDATE(2018, 12, 31), 0},
      {"2019-01/13", 80000, 0},              // the second separator is any character
      {"65536-01-01", 73048, 0},             // the year is kept to 16 bits: 0 means 2000
      {"x-01-13", ABSDATE(2000, 1, 13), 0},  // an unreadable year is 0
      {"2019-01-1x", ABSDATE(2018, 12, 31), 2},
      {"2019-01", ABSDATE(2018, 12, 31), 1},  // the day field is empty
      {std::string(150, '0') + "2019-01-13", 80000, 0},
      // A year from 100 to 1799 gives 1 and nothing after it is read.
      {"1799-01-01", 1, 0},
      {"0100-05-05", 1, 0},
      {"1799-xx-xx", 1, 0},
      // A month outside 1..12 gives 0 after every field is read.
      {"2019-13-01", 0, 0},
      {"2019-00-10", 0, 0},
      {"2019-1-13", 0, 0},  // "1-" reads as 0
      {"2019-13-1x", 0, 2},
      // Without the separator nothing is read.
      {"20190113", 0, kUntouched},
      {"", 0, kUntouched},
  };
  for (const Row& row : rows) {
    tovstring::CODE = kUntouched;
    EXPECT_EQ(CTOD(row.text), row.number) << row.text;
    // The number alone does not tell the causes of 0 apart: "2019-13-01" leaves CODE at 0 because
    // its fields were read, while "20190113" leaves the marker. The 2 from "2019-13-1x" shows that
    // the day is converted before the month is rejected.
    EXPECT_EQ(tovstring::CODE, row.code) << row.text;
  }
}

TEST_F(DateTextTest, CtodFollowsDatesep) {
  DATESEP = '/';
  EXPECT_EQ(CTOD("2019/01/13"), 80000);
  // Only the first separator has to match DATESEP; the character between month and day is skipped
  // by position.
  EXPECT_EQ(CTOD("19/01-13"), 80000);
  // With '/' in force this text holds no separator, so CTOD returns 0 without reading a field.
  EXPECT_EQ(CTOD("2019-01-13"), 0);
}

TEST_F(DateTextTest, WrittenDatesReadBack) {
  // A space could not be in this list: DTOC would turn it into a zero and CTOD would then find no
  // separator. The years written have four digits and start at 1800, so the century rule does not
  // come into play.
  for (const char separator : {'-', '/', '.'}) {
    DATESEP = separator;
    for (int32_t number : {1, 365, 36524, 62091, 73048, 80000, 80412, 109573, 551149}) {
      EXPECT_EQ(CTOD(DTOC(number)), number) << separator << " " << number;
    }
  }
}

TEST(CtotTest, Table) {
  struct Row {
    const char* text;
    uint16_t hours, minutes;
    int32_t seconds;
    int32_t code;
  };
  const Row rows[] = {
      {"07:30", 7, 30, 27000, 0},
      {"07:30:15", 7, 15, 26100, 0},  // the last two characters are the minutes
      {"23:59", 23, 59, 86340, 0},
      {"7", 7, 7, 25620, 0},  // one character is both fields
      {"99:99", 99, 99, 362340, 0},
      {"-1:00", 65535, 0, 235926000, 0},  // kept to 16 bits
      {"07:zz", 7, 0, 25200, 1},
      {"", 0, 0, 0, 1},
  };
  for (const Row& row : rows) {
    // Both start at 1, which no row expects, so a field that CTOT failed to write would show up,
    // even where the expected value is 0.
    uint16_t hours = 1;
    uint16_t minutes = 1;
    tovstring::CODE = kUntouched;
    CTOT(row.text, hours, minutes);
    EXPECT_EQ(hours, row.hours) << row.text;
    EXPECT_EQ(minutes, row.minutes) << row.text;
    EXPECT_EQ(tovstring::CODE, row.code) << row.text;
    // This overload builds on the one above: 07:30 gives (7 * 60 + 30) * 60 = 27000. Nothing caps
    // the fields, so 99:99 gives 362340, more than a day.
    EXPECT_EQ(CTOT(row.text), row.seconds) << row.text;
  }
}

TEST(NamesTest, EveryIndexAndBeyond) {
  const char* months[] = {"January", "February", "March",     "April",   "May",      "June",
                          "July",    "August",   "September", "October", "November", "December"};
  const char* short_months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  for (uint8_t m = 1; m <= 12; ++m) {
    EXPECT_EQ(MONTHNAME(m), months[m - 1]);
    EXPECT_EQ(SHORTMONTHNAME(m), short_months[m - 1]);
  }
  const char* days[] = {"Sunday",   "Monday", "Tuesday", "Wednesday",
                        "Thursday", "Friday", "Saturday"};
  for (uint8_t d = 1; d <= 7; ++d) {
    EXPECT_EQ(WEEKDAYNAME(d), days[d - 1]);
    EXPECT_EQ(SHORTWEEKDAYNAME(d), std::string(days[d - 1]).substr(0, 3));
  }
  // 0 and 13 are the nearest values outside the month range and 255 is the largest a uint8_t
  // holds. The unary plus makes the message print a number instead of a character.
  for (uint8_t outside : {0, 13, 255}) {
    EXPECT_EQ(MONTHNAME(outside), "") << +outside;
    EXPECT_EQ(SHORTMONTHNAME(outside), "") << +outside;
  }
  for (uint8_t outside : {0, 8, 255}) {
    EXPECT_EQ(WEEKDAYNAME(outside), "") << +outside;
    EXPECT_EQ(SHORTWEEKDAYNAME(outside), "") << +outside;
  }
}

TEST_F(DateTextTest, NamesFollowTheTablesButShortMonthNamesAreFixed) {
  // LITERALDATE and SHORTWEEKDAYNAME get their names through MONTHNAME and WEEKDAYNAME, so they
  // change with the tables; "Mer" is the first three letters of the new entry. SHORTMONTHNAME has
  // its own list and still answers "Jan".
  NOM[1] = "Janvier";
  WKD[4] = "Mercredi";
  EXPECT_EQ(MONTHNAME(1), "Janvier");
  EXPECT_EQ(LITERALDATE(80000), "Janvier 13, 2019");
  EXPECT_EQ(WEEKDAYNAME(4), "Mercredi");
  EXPECT_EQ(SHORTWEEKDAYNAME(4), "Mer");
  EXPECT_EQ(SHORTMONTHNAME(1), "Jan");
}

TEST_F(DateTextTest, ValidDateFollowsDim) {
  EXPECT_FALSE(VALIDDATE("19-02-30"));
  // The day limit comes from DIM through DAYSINMONTH, so the same text that was just rejected now
  // passes.
  DIM[2] = 30;
  EXPECT_TRUE(VALIDDATE("19-02-30"));
}

// The clock may tick between the test's reading and the routine's, so either reading is right.
std::string local_time_text(std::time_t when, bool with_seconds) {
  const std::tm* local = std::localtime(&when);
  char text[64];
  if (with_seconds) {
    std::snprintf(text, sizeof text, "%02d:%02d:%02d", local->tm_hour, local->tm_min,
                  local->tm_sec);
  } else {
    std::snprintf(text, sizeof text, "%02d:%02d", local->tm_hour, local->tm_min);
  }
  return text;
}

std::string local_date_text(std::time_t when, bool four_digit_year) {
  const std::tm* local = std::localtime(&when);
  char text[64];
  const int year = local->tm_year + 1900;
  // The star takes the width from the argument list: 4 with the full year, or 2 with year % 100,
  // so 2019 becomes "19". DATESEP is read at this point, so the expected text uses the separator
  // in force when the helper runs.
  std::snprintf(text, sizeof text, "%0*d%c%02d%c%02d", four_digit_year ? 4 : 2,
                four_digit_year ? year : year % 100, DATESEP, local->tm_mon + 1, DATESEP,
                local->tm_mday);
  return text;
}

TEST_F(DateTextTest, ClockTexts) {
  for (const char separator : {'-', '/'}) {
    DATESEP = separator;
    // The two readings must enclose all four calls; a routine that ran outside them could see a
    // second that neither reading covers.
    const std::time_t before = std::time(nullptr);
    const std::string cdatex = CDATEX();
    const std::string cdate = CDATE();
    const std::string ctimex = CTIMEX();
    const std::string ctime = CTIME();
    const std::time_t after = std::time(nullptr);

    const auto either = [&](const std::string& got, auto expected) {
      return got == expected(before) || got == expected(after);
    };
    EXPECT_TRUE(either(cdatex, [](std::time_t t) { return local_date_text(t, true); })) << cdatex;
    EXPECT_TRUE(either(cdate, [](std::time_t t) { return local_date_text(t, false); })) << cdate;
    EXPECT_TRUE(either(ctimex, [](std::time_t t) { return local_time_text(t, true); })) << ctimex;
    EXPECT_TRUE(either(ctime, [](std::time_t t) { return local_time_text(t, false); })) << ctime;
  }
}

}  // namespace
}  // namespace tovdatetime
