/*
 * Adapts the day-number routines to 64-bit serial values that count seconds, with 86400 to a day.
 * Encoders and date readers multiply a day number by that length; decoders divide it out through
 * date_part and pass the quotient on, so out-of-span dates end as zero fields. Hours and minutes
 * are cut to eight bits on the way in and out.
 */
#include <iostream>
#include <limits>
#include <string>

#include "tovdatetime.h"
#include "tovstring.h"

namespace tovdatetime {

namespace {

using tovstring::ATOI;
using tovstring::LEFTSTR;
using tovstring::N2S;
using tovstring::RIGHTSTR;
using tovstring::SUBSTR;

constexpr int64_t kSecondsPerDay = 86400;

// The day number of a serial value. A quotient beyond 32 bits lies far outside the decoder's
// span, and 0 is just as undecodable, so it stands in for all of them.
int32_t date_part(int64_t serial) {
  const int64_t day = serial / kSecondsPerDay;
  if (day < std::numeric_limits<int32_t>::min() || day > std::numeric_limits<int32_t>::max()) {
    return 0;
  }
  return static_cast<int32_t>(day);
}

uint8_t low_byte(int32_t value) {
  return static_cast<uint8_t>(value);
}

}  // namespace

int64_t PABSDATE(uint16_t Y, uint8_t M, uint8_t D) {
  return static_cast<int64_t>(ABSDATE(Y, M, D)) * kSecondsPerDay;
}

void PENCODEDATE(uint16_t Y, uint8_t M, uint8_t D, int64_t& A) {
  A = PABSDATE(Y, M, D);
}

void PDECODEDATE(int64_t A, uint16_t& Y, uint8_t& M, uint8_t& D) {
  UNABSDATE(date_part(A), Y, M, D);
}

void PD2DL(int64_t D, PDATEL& DL) {
  PDECODEDATE(D, DL.YY, DL.MM, DL.DD);
}

uint16_t PDAYOFYEAR(int64_t D) {
  return DAYOFYEAR(date_part(D));
}

uint16_t PDAYOFYEAR2(uint16_t YR, uint8_t MO, uint8_t DY) {
  return DAYOFYEAR2(YR, MO, DY);
}

uint8_t PDAYOFWEEK(int64_t D) {
  // The weekday depends only on the day number modulo 7, and the remainder fits any width.
  return DAYOFWEEK(static_cast<int32_t>(D / kSecondsPerDay % 7));
}

int64_t PCTOD(const std::string& CD) {
  return static_cast<int64_t>(CTOD(CD)) * kSecondsPerDay;
}

int64_t PCTOT(const std::string& CT) {
  uint8_t hours = 0;
  uint8_t minutes = 0;
  uint8_t seconds = 0;
  // Exactly eight characters means HH:MM:SS; at any other length the last two characters are the
  // minutes and the seconds stay 0.
  if (CT.size() == 8) {
    hours = low_byte(ATOI(LEFTSTR(CT, 2)));
    minutes = low_byte(ATOI(SUBSTR(CT, 4, 2)));
    seconds = low_byte(ATOI(RIGHTSTR(CT, 2)));
  } else {
    hours = low_byte(ATOI(LEFTSTR(CT, 2)));
    minutes = low_byte(ATOI(RIGHTSTR(CT, 2)));
  }
  return (static_cast<int64_t>(hours) * 60 + minutes) * 60 + seconds;
}

int32_t PCTOMMM(const std::string& C) {
  const uint8_t hours = low_byte(ATOI(SUBSTR(C, 1, 2)));
  const uint8_t minutes = low_byte(ATOI(SUBSTR(C, 4, 2)));
  return hours * 60 + minutes;
}

std::string PMMMTOC(int32_t M) {
  // Both parts wrap at 256: 1500 gives "25:00", 15360 gives "00:00", and -5 gives "00:251".
  const uint8_t hours = low_byte(M / 60);
  const uint8_t minutes = low_byte(M % 60);
  return (hours < 10 ? "0" : "") + N2S(hours) + ":" + (minutes < 10 ? "0" : "") + N2S(minutes);
}

void PCTOMD(const std::string& CD, uint8_t& M, uint8_t& D) {
  uint16_t year = 0;
  // The prefix uses the current DATESEP because CTOD searches for it. The year 2000 is a leap
  // year, so "02-29" keeps its day, while "02-30" carries over to 1 March.
  PDECODEDATE(PCTOD("2000" + std::string(1, DATESEP) + CD), year, M, D);
}

std::string PDTOC(int64_t D) {
  return DTOC(date_part(D));
}

std::string PTTOC(int64_t T) {
  const auto time_of_day = static_cast<int32_t>(T % kSecondsPerDay);
  // Each call writes this line to standard output, and the tests check its exact text.
  std::cout << "T = " << N2S(time_of_day) << '\n';
  return TTOC(low_byte(time_of_day / 3600), low_byte(time_of_day % 3600 / 60));
}

}  // namespace tovdatetime
