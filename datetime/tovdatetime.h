// tovdatetime: calendar arithmetic, date and time text, serial date-time values.
//
// Dates travel as day numbers (int32_t), made by ABSDATE and decoded by UNABSDATE, or as separate
// year, month and day fields; years are full years (2019, not 19). Date and time together travel
// as serial values (int64_t): day number × 86400 + seconds since midnight.
//
// The day number counts from 1 January 1800: 1 January 1800 is 1, every date of 1800 is its day
// of the year, and from 1 January 1801 on a date's number is the count of days elapsed since
// 1 January 1800 (1 January 1970 is 62091, 13 January 2019 is 80000). 31 December 1800 and
// 1 January 1801 therefore share 365, which decodes to 31 December 1800.
//
// The tables DIM, DTM, NOM, WKD and the separator DATESEP hold their defaults before any static
// initialiser of a program that links the library runs (DIM, DTM and DATESEP from the program's
// load, NOM and WKD from the first of the initialisers, with init_priority 101, the library's
// start-up call of TD_INIT right after them), so a user's own static initialiser may call every
// routine and its assignments stay. Every routine reads the tables at the moment of its call, so
// a user's assignment takes effect at once; TD_INIT or PTD_INIT puts the defaults back.
//
// Nothing here validates except VALIDDATE and VALIDTIME: every other routine takes its arguments
// as they come, with the wrap-around of its integer widths, and never reads outside a table. A
// month outside 1 to 12 has no table entry: it counts as a month of 0 days that starts the year
// (no leap day), and its names are empty texts. Routines that read text fields call
// tovstring::ATOI or ATOB once per field, in the order listed, so tovstring::CODE afterwards holds
// the outcome of the last field read. Nothing throws; only PTTOC prints.
#ifndef VANTORA_DATETIME_TOVDATETIME_H
#define VANTORA_DATETIME_TOVDATETIME_H

#include <array>
#include <cstdint>
#include <string>

namespace tovdatetime {

// ---- Tables ----------------------------------------------------------------------------------

// Days in each month of a common year, indexed 1..12 (element 0 unused).
extern std::array<uint16_t, 13> DIM;
// Days of a common year before each month begins, indexed 1..12 (element 0 unused).
extern std::array<uint16_t, 13> DTM;
// Month names "January" .. "December", indexed 1..12 (element 0 unused).
extern std::array<std::string, 13> NOM;
// Weekday names, indexed 1 = "Sunday" .. 7 = "Saturday" (element 0 unused).
extern std::array<std::string, 8> WKD;
// Separator of the date texts that CTOD reads and DTOC, DTOC2, CDATEX, CDATE write; "-".
extern char DATESEP;

// Fills DIM, DTM, NOM and WKD with their defaults, then calls PTD_INIT. Runs at start-up, ahead
// of every static initialiser that asks for no place of its own.
void TD_INIT();
// Sets DATESEP to '-'.
void PTD_INIT();

// ---- Calendar arithmetic (no checks) ---------------------------------------------------------

// Gregorian rule: divisible by 4 and not by 100, or divisible by 400. Reads no table.
bool LEAPYEAR(uint16_t YR);
// DIM[MO], plus 1 for February of a leap year; kept to 8 bits. 0 for MO outside 1..12.
uint8_t DAYSINMONTH(uint16_t YR, uint8_t MO);
// 366 for a leap year, else 365. Reads no table.
uint16_t DAYSINYEAR(uint16_t YR);
// DTM[M], plus 1 after February of a leap year. 0 for M outside 1..12.
uint16_t DAYSTOMONTH(uint16_t Y, uint16_t M);

// Position of a day in its year from fields, in 16-bit unsigned arithmetic; DY is not tested
// against the month's length, so DAYOFYEAR2(2019, 1, 40) is 40.
// DAYOFYEAR2: 1 for 1 January. DAYSELAPSED2: days before this day, 0 for 1 January.
// DAYSLEFT2: days after this day, 0 for 31 December.
uint16_t DAYOFYEAR2(uint16_t YR, uint16_t MO, uint16_t DY);
uint16_t DAYSELAPSED2(uint16_t YR, uint16_t MO, uint16_t DY);
uint16_t DAYSLEFT2(uint16_t YR, uint16_t MO, uint16_t DY);

// Day number of a date (epoch and numbering above). Meaningful for years from 1800 to 65535;
// month and day are not tested: ABSDATE(2019, 2, 30) == ABSDATE(2019, 3, 2). For years before
// 1800 the same formula runs on and gives numbers without calendar meaning.
int32_t ABSDATE(uint16_t Y, uint16_t M, uint16_t D);
// Date of a day number. Decodes every number from 1 to 551149 (1 January 1800 to 30 December
// 3308), 365 to 31 December 1800. Any other number gives Y 0, M 0, D 0, which no date has;
// 551150 (31 December 3308) and later are beyond the decoder although ABSDATE makes them.
void UNABSDATE(int32_t A, uint16_t& Y, uint8_t& M, uint8_t& D);

// DAYOFYEAR2, DAYSELAPSED2 and DAYSLEFT2 of the date UNABSDATE gives for AD (DY − 1 taken in 8
// bits). For a number UNABSDATE does not decode (fields 0, 0, 0) they give 0, 255 and 110.
uint16_t DAYOFYEAR(int32_t AD);
uint16_t DAYSELAPSED(int32_t AD);
uint16_t DAYSLEFT(int32_t AD);
// Weekday of a day number, 1 = Sunday .. 7 = Saturday: ((AD + 3) mod 7) + 1. 80000 gives 1.
// Numbers of the year 1800 give the weekday of the following day. Below −3 the remainder is taken
// non-negative, so every number gives 1..7 and the week cycle continues backwards.
uint8_t DAYOFWEEK(int32_t AD);
// Moves Y/M/D forward by DAYS days (D + DAYS in 16 bits, then carried month by month through
// DAYSINMONTH with M taken as a byte). Never moves backward; DAYS 0 leaves a valid date as it is.
// A month outside 1..12 on entry is a month of 0 days: ADDDAYS(2019, 0, 5, 0) gives 2019-01-05.
void ADDDAYS(uint16_t& Y, uint16_t& M, uint16_t& D, uint16_t DAYS);

// ((D × 24 + H) × 60 + M) × 60 + S; no field is tested (an hour of 30 adds 30 hours).
int32_t PACKSECONDS(uint8_t D, uint8_t H, uint8_t M, uint8_t S);
// Splits seconds into days (kept to 8 bits), hours, minutes, seconds: 90061 gives 1, 1, 1, 1. A
// negative TS uses truncating remainders, each kept to 8 bits: −1 gives 0, 0, 0, 255.
void UNPACKSECONDS(int32_t TS, uint8_t& D, uint8_t& H, uint8_t& M, uint8_t& S);

// ---- Date and time text ----------------------------------------------------------------------

// W in at least two digits: 7 gives "07", 123 gives "123".
std::string TIMEBIT(uint16_t W);
// The local date or time, from one reading of the clock per call.
// CDATEX "2019-01-13" (four-digit year, DATESEP), CDATE "19-01-13", CTIMEX "07:05:09",
// CTIME "07:05".
std::string CDATEX();
std::string CDATE();
std::string CTIMEX();
std::string CTIME();
// "January 13, 2019" for 80000: NOM[month], the day and the year without leading zeros. A number
// UNABSDATE does not decode gives " 0, 0".
std::string LITERALDATE(int32_t AD);

// True for a short date "YY?MM?DD" (year 19YY) naming a real day: reads the year (characters 1-2,
// ATOI), month (4-5, ATOB) and day (7-8, ATOB); characters 3, 6 and beyond 8 are not looked at.
// "2019-01-13" is false: its characters 4-5 are "9-".
bool VALIDDATE(const std::string& CD);
// True for "HH?MM" with hours below 24 and minutes below 60 (characters 1-2 and 4-5, ATOI, each
// kept to 8 bits); false for any text containing a space, in which case nothing is read. The
// empty text is true, since both fields read as 0.
bool VALIDTIME(const std::string& CT);
// Turns every space of S into '0': " 7- 1- 3" becomes "07-01-03".
void FILLZEROES(std::string& S);

// Day number of "YYYY<DATESEP>MM?DD" or "YY<DATESEP>MM?DD". The year is everything before the
// first DATESEP (ATOI, kept to 16 bits; 0-69 mean 2000-2069, 70-99 mean 1970-1999); month is
// characters 1-2 and day characters 4-5 after that DATESEP. Day is not tested: "2019-02-30" gives
// the number of 2 March 2019. A year from 100 to 1799 gives 1 without reading further; a text
// without DATESEP gives 0 without reading anything; a month outside 1..12 gives 0 (every field
// read). Example: with DATESEP '/', CTOD("2019/01/13") is 80000.
int32_t CTOD(const std::string& CD);
// Hours from the first two characters and minutes from the last two, each kept to 16 bits, so a
// text with seconds gives its seconds as minutes: "07:30:15" gives 7 and 15.
void CTOT(const std::string& CT, uint16_t& H, uint16_t& M);
// (H × 60 + M) × 60 for H and M read as above: "07:30" gives 27000.
int32_t CTOT(const std::string& CT);

// "2019-01-13" for 80000: year in at least two digits, DATESEP, month, DATESEP, day, every space
// turned into '0' (so a DATESEP of ' ' is written as '0'). A number UNABSDATE does not decode
// gives "00-00-00".
std::string DTOC(int32_t AD);
// As DTOC without separators: "20190113".
std::string DTOC8(int32_t AD);
// As DTOC from fields, none tested: DTOC2(2019, 7, 4) gives "2019-07-04".
std::string DTOC2(uint16_t Y, uint16_t M, uint16_t D);
// "HH:MM" through TIMEBIT; nothing tested.
std::string TTOC(uint8_t H, uint8_t M);

// NOM[M]; empty for M outside 1..12.
std::string MONTHNAME(uint8_t M);
// WKD[D]; empty for D outside 1..7.
std::string WEEKDAYNAME(uint8_t D);
// The first three characters of WKD[D]; empty for D outside 1..7.
std::string SHORTWEEKDAYNAME(uint8_t D);
// "Jan" .. "Dec" from a fixed list (NOM is not read); empty for M outside 1..12.
std::string SHORTMONTHNAME(uint8_t M);

// ---- Serial values ---------------------------------------------------------------------------

// A decoded date.
struct PDATEL {
  uint16_t YY;
  uint8_t MM;
  uint8_t DD;
};
// A time of day.
struct PTIMEL {
  uint8_t H;
  uint8_t M;
  uint8_t S;
};
// A date with a time of day.
struct PDATETIMEL {
  PDATEL D;
  PTIMEL T;
};

// Routines that take a serial value as a date use its date part, the value divided by 86400
// truncated toward zero; negative values thus mean nothing as dates, and a date part that
// UNABSDATE does not decode (beyond 32 bits included) is treated as such a number.

// ABSDATE(Y, M, D) × 86400, the date at midnight; nothing tested.
int64_t PABSDATE(uint16_t Y, uint8_t M, uint8_t D);
// A = PABSDATE(Y, M, D).
void PENCODEDATE(uint16_t Y, uint8_t M, uint8_t D, int64_t& A);
// UNABSDATE of the date part of A: 0, 0, 0 where that does not decode.
void PDECODEDATE(int64_t A, uint16_t& Y, uint8_t& M, uint8_t& D);
// PDECODEDATE into a record.
void PD2DL(int64_t D, PDATEL& DL);
// DAYOFYEAR of the date part of D.
uint16_t PDAYOFYEAR(int64_t D);
// DAYOFYEAR2(YR, MO, DY).
uint16_t PDAYOFYEAR2(uint16_t YR, uint8_t MO, uint8_t DY);
// DAYOFWEEK of the date part of D, always 1..7.
uint8_t PDAYOFWEEK(int64_t D);
// CTOD(CD) × 86400; so a year from 100 to 1799 gives 86400, an unreadable date 0.
int64_t PCTOD(const std::string& CD);
// Seconds since midnight of "HH:MM:SS" (exactly 8 characters: hours 1-2, minutes 4-5, seconds
// the last two) or else "HH:MM" (hours the first two, minutes the last two). Each field is kept
// to 8 bits. "7:30:15" gives 900: its hour field "7:" reads as 0 and "15" is taken as minutes.
int64_t PCTOT(const std::string& CT);
// Minutes since midnight of "HH?MM" (characters 1-2 and 4-5, each kept to 8 bits).
int32_t PCTOMMM(const std::string& C);
// "HH:MM" of a count of minutes; the hours do not wrap at 24 (1500 gives "25:00") but are kept to
// 8 bits, like the minutes (truncating remainders, so −5 gives "00:251").
std::string PMMMTOC(int32_t M);
// Month and day of "MM?DD", read by CTOD as a date of the leap year 2000, so a day past the
// month's end carries over: "02-29" gives 2, 29; "02-30" gives 3, 1; "12-32" gives 1, 1. The
// year is joined to CD with DATESEP, so any DATESEP but '0' and '2' works. A month outside 1..12
// gives 0, 0.
void PCTOMD(const std::string& CD, uint8_t& M, uint8_t& D);
// DTOC of the date part of D.
std::string PDTOC(int64_t D);
// "HH:MM" of the time part of T (T mod 86400, truncating; seconds dropped, not rounded). Writes
// the line "T = <time part in seconds>" to std::cout, the program's trace stream, and returns the
// text whatever the stream's state.
std::string PTTOC(int64_t T);

}  // namespace tovdatetime

#endif  // VANTORA_DATETIME_TOVDATETIME_H
