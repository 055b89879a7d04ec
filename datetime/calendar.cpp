#include "tovdatetime.h"

namespace tovdatetime {

namespace {

constexpr std::array<uint16_t, 13> kDaysInMonth{0, 31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
constexpr std::array<uint16_t, 13> kDaysToMonth{0,   0,   31,  59,  90,  120, 151,
                                                181, 212, 243, 273, 304, 334};
constexpr std::array<const char*, 13> kMonthNames{
    "",     "January", "February",  "March",   "April",    "May",     "June",
    "July", "August",  "September", "October", "November", "December"};
constexpr std::array<const char*, 8> kWeekdayNames{"",          "Sunday",   "Monday", "Tuesday",
                                                   "Wednesday", "Thursday", "Friday", "Saturday"};

template <std::size_t N>
std::array<std::string, N> texts_of(const std::array<const char*, N>& names) {
  std::array<std::string, N> texts;
  for (std::size_t i = 0; i < N; ++i)
    texts[i] = names[i];
  return texts;
}

}  // namespace

// The numbers are in place when the program is loaded, before any code runs.
constinit std::array<uint16_t, 13> DIM = kDaysInMonth;
constinit std::array<uint16_t, 13> DTM = kDaysToMonth;
constinit char DATESEP = '-';
// The names are texts, which not every compiler can build before the program runs: they are
// built ahead of every object of the program that asks for no place of its own in that order
// (init_priority 101 comes first of all that a program may ask for), so a user's own static
// initialiser finds them filled, whichever order the objects are linked in.
[[gnu::init_priority(101)]] std::array<std::string, 13> NOM = texts_of(kMonthNames);
[[gnu::init_priority(101)]] std::array<std::string, 8> WKD = texts_of(kWeekdayNames);

void TD_INIT() {
  DIM = kDaysInMonth;
  DTM = kDaysToMonth;
  NOM = texts_of(kMonthNames);
  WKD = texts_of(kWeekdayNames);
  PTD_INIT();
}

void PTD_INIT() {
  DATESEP = '-';
}

namespace {

// The library's initialisation: TD_INIT once at start-up, right after the names are built and so
// before any user's static initialiser, which may change a table and keep the change. Every user
// of a table links this object file and with it this initialiser.
struct TablesAtStartup {
  TablesAtStartup() { TD_INIT(); }
} const tables_at_startup [[gnu::init_priority(101)]];

// The last day number the decoder turns back into its date (30 December 3308); beyond it the
// leap-day carry outgrows the decoder's one-year correction.
constexpr int32_t kLastDecodable = 551149;

bool has_table_entry(unsigned month) {
  return month >= 1 && month <= 12;
}

// Months outside 1..12 have no entry: they count as 0 days long and starting the year.
unsigned month_length(unsigned month) {
  return has_table_entry(month) ? DIM[month] : 0;
}
unsigned days_before(unsigned month) {
  return has_table_entry(month) ? DTM[month] : 0;
}
unsigned leap_adjustment(uint16_t year, unsigned month) {
  return has_table_entry(month) && month > 2 && LEAPYEAR(year) ? 1 : 0;
}

// Leap days between the epoch and 1 January of `year`, less one: -1 for 1801..1804, 0 for 1800
// (the truncating quotient makes (1800 - 1801) / 4 zero), 52 for 2019.
int32_t leap_day_carry(int32_t year) {
  return (year - 1801) / 4 + 1 - (year - 1601) / 100 + (year - 1601) / 400;
}

// DAYSELAPSED2 for decoded fields, whose day is a byte: DY - 1 is taken in 8 bits.
uint16_t days_elapsed_of_decoded(uint16_t year, uint8_t month, uint8_t day) {
  const auto day_minus_one = static_cast<uint8_t>(day - 1);
  return static_cast<uint16_t>(days_before(month) + day_minus_one + leap_adjustment(year, month));
}

}  // namespace

bool LEAPYEAR(uint16_t YR) {
  return (YR % 4 == 0 && YR % 100 != 0) || YR % 400 == 0;
}

uint8_t DAYSINMONTH(uint16_t YR, uint8_t MO) {
  return static_cast<uint8_t>(month_length(MO) + (MO == 2 && LEAPYEAR(YR) ? 1 : 0));
}

uint16_t DAYSINYEAR(uint16_t YR) {
  return LEAPYEAR(YR) ? 366 : 365;
}

uint16_t DAYSTOMONTH(uint16_t Y, uint16_t M) {
  return static_cast<uint16_t>(days_before(M) + leap_adjustment(Y, M));
}

uint16_t DAYOFYEAR2(uint16_t YR, uint16_t MO, uint16_t DY) {
  return static_cast<uint16_t>(days_before(MO) + DY + leap_adjustment(YR, MO));
}

uint16_t DAYSELAPSED2(uint16_t YR, uint16_t MO, uint16_t DY) {
  const auto day_minus_one = static_cast<uint16_t>(DY - 1);
  return static_cast<uint16_t>(days_before(MO) + day_minus_one + leap_adjustment(YR, MO));
}

uint16_t DAYSLEFT2(uint16_t YR, uint16_t MO, uint16_t DY) {
  return static_cast<uint16_t>(DAYSINYEAR(YR) - DAYSELAPSED2(YR, MO, DY) - 1);
}

int32_t ABSDATE(uint16_t Y, uint16_t M, uint16_t D) {
  // |365 × (Y − 1800)| stays below 2.4e7 for every word year, far inside 32 bits.
  return 365 * (static_cast<int32_t>(Y) - 1800) + leap_day_carry(Y) + DAYOFYEAR2(Y, M, D);
}

void UNABSDATE(int32_t A, uint16_t& Y, uint8_t& M, uint8_t& D) {
  Y = 0;
  M = 0;
  D = 0;
  if (A < 1 || A > kLastDecodable) {
    return;
  }
  int32_t year = 1800;
  int32_t rem = A;  // 1..365 for the year 1800
  if (A > 365) {
    year = 1800 + A / 365;          // 1801..3310, at most one year late
    rem = A - 365 * (year - 1800);  // 0..364
    int32_t carry = leap_day_carry(year);
    if (carry >= rem) {
      --year;
      rem += 365;
      carry = leap_day_carry(year);
    }
    rem -= carry;  // 1..366: the day of the year
  }
  const auto word_year = static_cast<uint16_t>(year);
  for (uint8_t month = 1; month <= 12; ++month) {
    const int32_t length = DAYSINMONTH(word_year, month);
    if (length >= rem) {
      Y = word_year;
      M = month;
      D = static_cast<uint8_t>(rem);
      return;
    }
    rem -= length;
  }
  // Only reached when a user has shortened DIM below the year's length: no date, as above.
}

uint16_t DAYOFYEAR(int32_t AD) {
  uint16_t year = 0;
  uint8_t month = 0;
  uint8_t day = 0;
  UNABSDATE(AD, year, month, day);
  return DAYOFYEAR2(year, month, day);
}

uint16_t DAYSELAPSED(int32_t AD) {
  uint16_t year = 0;
  uint8_t month = 0;
  uint8_t day = 0;
  UNABSDATE(AD, year, month, day);
  return days_elapsed_of_decoded(year, month, day);
}

uint16_t DAYSLEFT(int32_t AD) {
  uint16_t year = 0;
  uint8_t month = 0;
  uint8_t day = 0;
  UNABSDATE(AD, year, month, day);
  return static_cast<uint16_t>(DAYSINYEAR(year) - days_elapsed_of_decoded(year, month, day) - 1);
}

uint8_t DAYOFWEEK(int32_t AD) {
  // 64 bits so that AD + 3 cannot overflow; the floored remainder equals the truncating one
  // wherever AD + 3 >= 0.
  int64_t remainder = (static_cast<int64_t>(AD) + 3) % 7;
  if (remainder < 0) {
    remainder += 7;
  }
  return static_cast<uint8_t>(remainder + 1);
}

void ADDDAYS(uint16_t& Y, uint16_t& M, uint16_t& D, uint16_t DAYS) {
  D = static_cast<uint16_t>(D + DAYS);
  for (;;) {
    const uint8_t length = DAYSINMONTH(Y, static_cast<uint8_t>(M));
    if (D <= length) {
      return;
    }
    D = static_cast<uint16_t>(D - length);
    M = static_cast<uint16_t>(M + 1);
    if (M > 12) {
      M = static_cast<uint16_t>(M - 12);
      Y = static_cast<uint16_t>(Y + 1);
    }
  }
}

int32_t PACKSECONDS(uint8_t D, uint8_t H, uint8_t M, uint8_t S) {
  // At most ((255 × 24 + 255) × 60 + 255) × 60 + 255, about 2.3e7.
  return ((D * 24 + H) * 60 + M) * 60 + S;
}

void UNPACKSECONDS(int32_t TS, uint8_t& D, uint8_t& H, uint8_t& M, uint8_t& S) {
  const int32_t seconds = TS % 60;
  TS = (TS - seconds) / 60;
  const int32_t minutes = TS % 60;
  TS = (TS - minutes) / 60;
  const int32_t hours = TS % 24;
  const int32_t days = (TS - hours) / 24;
  // Conversion to a byte keeps the low 8 bits, also of a negative field.
  D = static_cast<uint8_t>(days);
  H = static_cast<uint8_t>(hours);
  M = static_cast<uint8_t>(minutes);
  S = static_cast<uint8_t>(seconds);
}

}  // namespace tovdatetime
