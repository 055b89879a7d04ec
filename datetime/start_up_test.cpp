// A program of the libraries' users whose own static initialisers call the libraries: this object
// is linked ahead of the archives, so its initialisers run before any of theirs that asks for no
// earlier place. The tables and the constant texts must already hold their values then, and what
// an initialiser assigns to a table must stay assigned.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "tovdatetime.h"
#include "tovstring.h"

namespace tovdatetime {
namespace {

// What the libraries gave a static initialiser of this program.
struct SeenAtStartUp {
  int32_t march_first = 0;
  uint16_t days_in_february = 0;
  uint16_t days_before_march = 0;
  std::string january;
  std::string sunday;
  char separator = '\0';
  std::string date_text;
  std::string literal_date;
  std::string hex_digits;
  std::string version;
};

const SeenAtStartUp seen = [] {
  SeenAtStartUp s;
  s.march_first = ABSDATE(2019, 3, 1);
  s.days_in_february = DIM[2];
  s.days_before_march = DTM[3];
  s.january = NOM[1];
  s.sunday = WEEKDAYNAME(1);
  s.separator = DATESEP;
  s.date_text = DTOC(80000);
  s.literal_date = LITERALDATE(80000);
  s.hex_digits = tovstring::HEXSTR;
  s.version = tovstring::SOFTWARE_VERSION;
  return s;
}();

// A user's start-up choice of separator, made after the first initialiser has read the default.
const bool separator_chosen = [] {
  DATESEP = '/';
  return true;
}();

TEST(StartUp, TheTablesHoldTheirValuesBeforeAUsersStaticInitialiserRuns) {
  EXPECT_EQ(seen.march_first, 80047);
  EXPECT_EQ(seen.days_in_february, 28);
  EXPECT_EQ(seen.days_before_march, 59);
  EXPECT_EQ(seen.january, "January");
  EXPECT_EQ(seen.sunday, "Sunday");
  EXPECT_EQ(seen.separator, '-');
  EXPECT_EQ(seen.date_text, "2019-01-13");
  EXPECT_EQ(seen.literal_date, "January 13, 2019");
  EXPECT_EQ(seen.hex_digits, "0123456789ABCDEF");
  EXPECT_EQ(seen.version, "2.00");
}

TEST(StartUp, WhatAStaticInitialiserAssignsStaysAssigned) {
  ASSERT_TRUE(separator_chosen);
  EXPECT_EQ(DATESEP, '/');
  EXPECT_EQ(DTOC(80000), "2019/01/13");
  TD_INIT();
  EXPECT_EQ(DATESEP, '-');
  EXPECT_EQ(DTOC(80000), "2019-01-13");
}

}  // namespace
}  // namespace tovdatetime
