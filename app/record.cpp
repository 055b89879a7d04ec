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

std::string PARSEFROMRREC(const RREC& R) {
  // Joined whole, however long: a cut line would lose the fields at its end.
  const auto fields = line_fields(R);
  std::size_t size = fields.size() - 1;
  for (const std::string* field : fields)
    size += field->size();
  std::string line;
  line.reserve(size);
  line += *fields[0];
  for (std::size_t i = 1; i < fields.size(); ++i) {
    line += ',';
    line += *fields[i];
  }
  return line;
}

bool is_written_form(std::string_view LINE, std::string_view& DATE) {
  // A field reads back as itself when trimming and the cut leave it alone.
  const auto kept = [](std::string_view field) {
    return field.size() <= kFieldLimit &&
           (field.empty() || (field.front() != ' ' && field.back() != ' '));
  };
  std::size_t comma = LINE.find(',');
  if (comma == std::string_view::npos || !kept(LINE.substr(0, comma)))
    return false;
  DATE = LINE.substr(0, comma);
  std::string_view rest = LINE.substr(comma + 1);
  // The condition is read up to its closing pair and given the closing quote back.
  const std::size_t close = rest.find("\",");
  if (close == std::string_view::npos || close + 1 > kFieldLimit || !kept(rest.substr(0, close)))
    return false;
  rest.remove_prefix(close + 2);
  for (int field = 1; field <= 14; ++field) {
    comma = rest.find(',');
    if (comma == std::string_view::npos)
      return false;
    const std::string_view text = rest.substr(0, comma);
    if (!kept(text) || (field == 3 && text.size() > 1))  // the tendency keeps one character
      return false;
    rest.remove_prefix(comma + 1);
  }
  return rest.size() <= kFieldLimit;  // the last field is stored untrimmed
}

}  // namespace vantora
