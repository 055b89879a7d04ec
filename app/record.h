// The observation record and its line format.
//
// One observation is one line of seventeen comma-separated text fields. The condition field is
// written in double quotes and may hold commas; the last field takes the rest of the line.
#ifndef VANTORA_APP_RECORD_H
#define VANTORA_APP_RECORD_H

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace vantora {

// A missing value in arithmetic; written to a record as the text "nil".
constexpr int32_t INIL = -30000;

// A field read from a line keeps at most this many bytes: every reader of lines goes by it.
constexpr std::size_t kFieldLimit = 255;

// Every field is a short string of at most kFieldLimit bytes, stored as the text found in the file.
struct RREC {
  std::string RDT;    // date and time; the store's ordering and look-up key
  std::string RCO;    // condition, with its enclosing double quotes
  std::string RTE;    // temperature, tenths of a degree Celsius
  std::string RBP;    // barometric pressure
  std::string RBPTR;  // pressure tendency, one character
  std::string RVS;    // visibility
  std::string RRH;    // relative humidity, per cent
  std::string RHX;    // humidex, tenths of a degree Celsius
  std::string RWC;    // wind chill, tenths of a degree Celsius
  std::string RDP;    // dew point, tenths of a degree Celsius
  std::string RWN;    // wind speed, km/h
  std::string RWB;
  std::string RWG;
  std::string RAQ;
  std::string RPR;
  std::string RSUN;
  std::string RPU;  // companion of RPR; takes the rest of the line

  bool operator==(const RREC&) const = default;
};

// The fields in the order they stand on a line, which is not their declared order. Both the
// reader and the writer go by this table.
inline constexpr std::array<std::string RREC::*, 17> kLineOrder = {
    &RREC::RDT, &RREC::RCO, &RREC::RTE, &RREC::RBP,  &RREC::RBPTR, &RREC::RDP,
    &RREC::RRH, &RREC::RVS, &RREC::RWB, &RREC::RWN,  &RREC::RWG,   &RREC::RHX,
    &RREC::RWC, &RREC::RAQ, &RREC::RPR, &RREC::RSUN, &RREC::RPU};

// The fields' names, in the same order: the journal names each changed field so.
inline constexpr std::array<const char*, kLineOrder.size()> kFieldNames = {
    "RDT", "RCO", "RTE", "RBP", "RBPTR", "RDP", "RRH",  "RVS", "RWB",
    "RWN", "RWG", "RHX", "RWC", "RAQ",   "RPR", "RSUN", "RPU"};

// Positions in kLineOrder of the fields the readers of lines treat apart: the condition may hold
// commas, the last column takes the rest of the line.
constexpr std::size_t kDateColumn = 0;
constexpr std::size_t kConditionColumn = 1;
constexpr std::size_t kTendencyColumn = 4;
constexpr std::size_t kLastColumn = kLineOrder.size() - 1;

// Every field empty, each keeping its storage for the next value: a record filled file after
// file allocates nothing for fields that fit what they held before.
void clear_record(RREC& R);

// Every field empty except RBPTR "U" and RPU "m" (as clear_record leaves them).
void INITRREC(RREC& R);

// Fills R from line S. With DT true the line starts with the date field, and every field of R is
// set (those past the line's end to empty); with DT false it starts with the condition and R.RDT
// is left as it was. S lies outside R's fields. Never fails. Each field keeps its first 255
// bytes, the tendency its first character.
void PARSEINTORREC(RREC& R, std::string_view S, bool DT);

// The text of column of line S (with DT as PARSEINTORREC takes it) as the reader cuts it, before
// it is stored in its field: trimmed of blanks, the condition without its closing quote, the last
// column the untrimmed rest of the line; empty past the line's end. It lies in S. Example: the
// tendency column of ",5,nil,Rising" is "Rising", which PARSEINTORREC stores as "R".
std::string_view column_text(std::string_view S, std::size_t column, bool DT);

// The line for R, without a line ending. A record whose line would exceed 255 characters is
// written whole.
std::string PARSEFROMRREC(const RREC& R);

// PARSEFROMRREC(R) with its line end, as a file holds it.
std::string file_line(const RREC& R);

// True when LINE is exactly the line that PARSEFROMRREC writes for the record PARSEINTORREC reads
// from it with its date field: sixteen separators, no blank at either end of any field but the
// last, no field over 255 characters and a tendency of at most one character. DATE is then the
// line's date field, the record's RDT. A condition of 255 bytes or more before its closing pair,
// which the reader cuts without its quote, is never one, even where the line's bytes happen to
// read back as themselves (255 dots and 15 commas, say).
bool is_written_form(std::string_view LINE, std::string_view& DATE);

}  // namespace vantora

#endif  // VANTORA_APP_RECORD_H
