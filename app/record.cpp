#include "record.h"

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

std::string PARSEFROMRREC(const RREC& R) {
  const std::string* const fields[] = {&R.RDT, &R.RCO, &R.RTE, &R.RBP,  &R.RBPTR, &R.RDP,
                                       &R.RRH, &R.RVS, &R.RWB, &R.RWN,  &R.RWG,   &R.RHX,
                                       &R.RWC, &R.RAQ, &R.RPR, &R.RSUN, &R.RPU};
  std::size_t size = 16;
  for (const std::string* field : fields)
    size += field->size();
  std::string line;
  line.reserve(size);
  // Joined whole, however long: a cut line would lose the fields at its end.
  for (const std::string* field : fields) {
    if (field != fields[0])
      line += ',';
    line += *field;
  }
  return line;
}

}  // namespace vantora
