/*
 * Writes day numbers and the local clock as date and time text, and reads such text back as day
 * numbers, seconds or separate fields. The day-number writers split their number with UNABSDATE
 * before formatting; the readers mostly cut fixed character positions, counted from 1, and convert
 * them with ATOI or ATOB. Each conversion leaves its outcome in tovstring::CODE, so after a reader
 * CODE speaks for the last field converted. DATESEP and the name tables are shared and looked up
 * during the call, so assigning to them changes later results.
 */
#include <ctime>
#include <string>

#include "tovdatetime.h"
#include "tovstring.h"

namespace tovdatetime {

namespace {

using tovstring::ALLTRIM;
using tovstring::ATOB;
using tovstring::ATOI;
using tovstring::CN2S;
using tovstring::LEFTSTR;
using tovstring::N2S;
using tovstring::RIGHTSTR;
using tovstring::SUBSTR;

struct LocalClock {
  int year;
  int month;
  int day;
  int hour;
  int minute;
  int second;
};

// One reading of the local clock; the single-threaded program may use the shared std::tm.
LocalClock read_local_clock() {
  const std::time_t now = std::time(nullptr);
  // Zeroed first so that a failed localtime still gives defined values: year 1900, month 1, day 0,
  // time 0:00:00.
  std::tm parts{};
  if (const std::tm* local = std::localtime(&now)) {
    parts = *local;
  }
  return {parts.tm_year + 1900, parts.tm_mon + 1, parts.tm_mday,
          parts.tm_hour,        parts.tm_min,     parts.tm_sec};
}

// CN2S pads with spaces to at least two characters, so 2019, 7, 4 is first "2019- 7- 4"; the final
// FILLZEROES makes it "2019-07-04".
std::string date_text(uint16_t year, uint16_t month, uint16_t day, bool with_separators) {
  std::string text = CN2S(year, 2);
  if (with_separators) {
    text += DATESEP;
  }
  text += CN2S(month, 2);
  if (with_separators) {
    text += DATESEP;
  }
  text += CN2S(day, 2);
  FILLZEROES(text);
  return text;
}

}  // namespace

std::string TIMEBIT(uint16_t W) {
  std::string text = CN2S(W, 2);
  if (text[0] == ' ') {
    text[0] = '0';
  }
  return text;
}

std::string CDATEX() {
  const LocalClock now = read_local_clock();
  std::string year = CN2S(now.year, 4);
  FILLZEROES(year);
  return year + DATESEP + TIMEBIT(static_cast<uint16_t>(now.month)) + DATESEP +
         TIMEBIT(static_cast<uint16_t>(now.day));
}

std::string CDATE() {
  return CDATEX().substr(2);
}

std::string CTIMEX() {
  // One reading serves all three fields, so a tick cannot fall between them.
  const LocalClock now = read_local_clock();
  return TIMEBIT(static_cast<uint16_t>(now.hour)) + ":" +
         TIMEBIT(static_cast<uint16_t>(now.minute)) + ":" +
         TIMEBIT(static_cast<uint16_t>(now.second));
}

std::string CTIME() {
  return CTIMEX().erase(5, 3);
}

std::string LITERALDATE(int32_t AD) {
  uint16_t year = 0;
  uint8_t month = 0;
  uint8_t day = 0;
  UNABSDATE(AD, year, month, day);
  return MONTHNAME(month) + " " + ALLTRIM(N2S(day)) + ", " + ALLTRIM(N2S(year));
}

bool VALIDDATE(const std::string& CD) {
  // Two-digit years are taken as 19xx here, while CTOD puts 00 to 69 in the 2000s; "00" is thus
  // 1900, which has no 29 February.
  const auto year = static_cast<uint16_t>(ATOI(SUBSTR(CD, 1, 2)) + 1900);
  const uint8_t month = ATOB(SUBSTR(CD, 4, 2));
  const uint8_t day = ATOB(SUBSTR(CD, 7, 2));
  // The month is tested first, so DAYSINMONTH is not called with a month outside 1 to 12.
  return month >= 1 && month <= 12 && day >= 1 && day <= DAYSINMONTH(year, month);
}

bool VALIDTIME(const std::string& CT) {
  if (CT.find(' ') != std::string::npos) {
    return false;
  }
  // In eight bits -1 becomes 255, so the upper bound also rejects negative fields.
  const auto hours = static_cast<uint8_t>(ATOI(SUBSTR(CT, 1, 2)));
  const auto minutes = static_cast<uint8_t>(ATOI(SUBSTR(CT, 4, 2)));
  return hours < 24 && minutes < 60;
}

void FILLZEROES(std::string& S) {
  for (char& c : S) {
    if (c == ' ') {
      c = '0';
    }
  }
}

int32_t CTOD(const std::string& CD) {
  const std::string::size_type separator = CD.find(DATESEP);
  if (separator == std::string::npos) {
    return 0;
  }
  // The year field may be of any length, so it is cut without byte-sized positions.
  auto year = static_cast<uint16_t>(ATOI(CD.substr(0, separator)));
  // Years 0 to 69 become 2000 to 2069 and 70 to 99 become 1970 to 1999; 100 to 1799 give day
  // number 1, which is 1800-01-01.
  if (year < 1800) {
    if (year >= 100) {
      return 1;
    }
    year = static_cast<uint16_t>(year + (year < 70 ? 2000 : 1900));
  }
  const std::string rest = CD.substr(separator + 1);
  const auto month = static_cast<uint16_t>(ATOI(SUBSTR(rest, 1, 2)));
  const auto day = static_cast<uint16_t>(ATOI(SUBSTR(rest, 4, 2)));
  if (month < 1 || month > 12) {
    return 0;
  }
  // The day goes in unchecked and carries over: 2019-02-30 gives the number of 2019-03-02.
  return ABSDATE(year, month, day);
}

void CTOT(const std::string& CT, uint16_t& H, uint16_t& M) {
  H = static_cast<uint16_t>(ATOI(LEFTSTR(CT, 2)));
  M = static_cast<uint16_t>(ATOI(RIGHTSTR(CT, 2)));
}

int32_t CTOT(const std::string& CT) {
  uint16_t hours = 0;
  uint16_t minutes = 0;
  CTOT(CT, hours, minutes);
  return (hours * 60 + minutes) * 60;
}

std::string DTOC(int32_t AD) {
  uint16_t year = 0;
  uint8_t month = 0;
  uint8_t day = 0;
  UNABSDATE(AD, year, month, day);
  return date_text(year, month, day, true);
}

std::string DTOC8(int32_t AD) {
  uint16_t year = 0;
  uint8_t month = 0;
  uint8_t day = 0;
  UNABSDATE(AD, year, month, day);
  return date_text(year, month, day, false);
}

std::string DTOC2(uint16_t Y, uint16_t M, uint16_t D) {
  return date_text(Y, M, D, true);
}

std::string TTOC(uint8_t H, uint8_t M) {
  return TIMEBIT(H) + ":" + TIMEBIT(M);
}

std::string MONTHNAME(uint8_t M) {
  return M >= 1 && M <= 12 ? NOM[M] : std::string();
}

std::string WEEKDAYNAME(uint8_t D) {
  return D >= 1 && D <= 7 ? WKD[D] : std::string();
}

std::string SHORTWEEKDAYNAME(uint8_t D) {
  return LEFTSTR(WEEKDAYNAME(D), 3);
}

std::string SHORTMONTHNAME(uint8_t M) {
  // Separate from NOM, so renaming a month there does not change these; the empty slot 0 lets M
  // index directly.
  static constexpr const char* kShortNames[] = {"",    "Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  return M >= 1 && M <= 12 ? kShortNames[M] : "";
}

}  // namespace tovdatetime
