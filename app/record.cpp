#include "record.h"

#include <array>
#include <utility>

#include "tovstring.h"

namespace vantora {

namespace {

// A record field holds at most this many bytes; longer text keeps its first bytes.
constexpr std::size_t kFieldLimit = 255;

// Stores a token in a field, cut to the field's size.
void store(std::string& field, std::string&& token) {
  field = std::move(token);
  if (field.size() > kFieldLimit)
    field.resize(kFieldLimit);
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
    store(R.RDT, STOKEN(',', S));
  // The condition keeps its opening quote in the token; the closing one leaves with the
  // delimiter and is put back here.
  store(R.RCO, STOKEN("\",", S) + "\"");
  store(R.RTE, STOKEN(',', S));
  store(R.RBP, STOKEN(',', S));
  // The tendency is one character; an empty token stays empty.
  R.RBPTR = STOKEN(',', S).substr(0, 1);
  store(R.RDP, STOKEN(',', S));
  store(R.RRH, STOKEN(',', S));
  store(R.RVS, STOKEN(',', S));
  store(R.RWB, STOKEN(',', S));
  store(R.RWN, STOKEN(',', S));
  store(R.RWG, STOKEN(',', S));
  store(R.RHX, STOKEN(',', S));
  store(R.RWC, STOKEN(',', S));
  store(R.RAQ, STOKEN(',', S));
  store(R.RPR, STOKEN(',', S));
  store(R.RSUN, STOKEN(',', S));
  store(R.RPU, std::move(S));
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
