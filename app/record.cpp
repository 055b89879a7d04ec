#include "record.h"

#include <array>

#include "tovstring.h"

namespace vantora {

namespace {

// A record field holds at most this many bytes; longer text keeps its first bytes.
constexpr std::size_t kFieldLimit = 255;

std::string cut(std::string text) {
  if (text.size() > kFieldLimit)
    text.resize(kFieldLimit);
  return text;
}

}  // namespace

void INITRREC(RREC& R) {
  R = RREC{};
  R.RBPTR = "U";
  R.RPU = "m";
}

void PARSEINTORREC(RREC& R, std::string S, bool DT) {
  using tovstring::STOKEN;
  if (DT)
    R.RDT = cut(STOKEN(',', S));
  // The condition keeps its opening quote in the token; the closing one leaves with the
  // delimiter and is put back here.
  R.RCO = cut(STOKEN("\",", S) + "\"");
  R.RTE = cut(STOKEN(',', S));
  R.RBP = cut(STOKEN(',', S));
  // The tendency is one character; an empty token stays empty.
  R.RBPTR = STOKEN(',', S).substr(0, 1);
  R.RDP = cut(STOKEN(',', S));
  R.RRH = cut(STOKEN(',', S));
  R.RVS = cut(STOKEN(',', S));
  R.RWB = cut(STOKEN(',', S));
  R.RWN = cut(STOKEN(',', S));
  R.RWG = cut(STOKEN(',', S));
  R.RHX = cut(STOKEN(',', S));
  R.RWC = cut(STOKEN(',', S));
  R.RAQ = cut(STOKEN(',', S));
  R.RPR = cut(STOKEN(',', S));
  R.RSUN = cut(STOKEN(',', S));
  R.RPU = cut(std::move(S));
}

namespace {

// The fields in line order.
std::array<const std::string*, 17> line_fields(const RREC& R) {
  return {&R.RDT, &R.RCO, &R.RTE, &R.RBP, &R.RBPTR, &R.RDP, &R.RRH,  &R.RVS, &R.RWB,
          &R.RWN, &R.RWG, &R.RHX, &R.RWC, &R.RAQ,   &R.RPR, &R.RSUN, &R.RPU};
}

}  // namespace

std::size_t line_length(const RREC& R) {
  std::size_t size = 16;
  for (const std::string* field : line_fields(R))
    size += field->size();
  return size;
}

void append_line(std::string& LINE, const RREC& R) {
  // Joined whole, however long: a cut line would lose the fields at its end.
  const auto fields = line_fields(R);
  LINE += *fields[0];
  for (std::size_t i = 1; i < fields.size(); ++i) {
    LINE += ',';
    LINE += *fields[i];
  }
}

std::string PARSEFROMRREC(const RREC& R) {
  std::string line;
  line.reserve(line_length(R));
  append_line(line, R);
  return line;
}

}  // namespace vantora
