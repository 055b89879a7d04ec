#include "record.h"

#include <utility>

#include "tovstring.h"

namespace vantora {

namespace {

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

LineColumns split_line(std::string S, bool DT) {
  using tovstring::STOKEN;
  LineColumns columns;
  if (DT)
    columns[kDateColumn] = STOKEN(',', S);
  // The condition keeps its opening quote in the token; the closing one leaves with the
  // delimiter and is put back here.
  columns[kConditionColumn] = STOKEN("\",", S) + "\"";
  for (std::size_t i = kConditionColumn + 1; i < kLastColumn; ++i)
    columns[i] = STOKEN(',', S);
  columns[kLastColumn] = std::move(S);
  return columns;
}

void PARSEINTORREC(RREC& R, std::string S, bool DT) {
  fill_from_columns(R, split_line(std::move(S), DT), DT);
}

void fill_from_columns(RREC& R, LineColumns&& columns, bool DT) {
  for (std::size_t i = DT ? kDateColumn : kConditionColumn; i < kLineOrder.size(); ++i) {
    if (i == kTendencyColumn)
      R.RBPTR = columns[i].substr(0, 1);  // one character; an empty token stays empty
    else
      store(R.*kLineOrder[i], std::move(columns[i]));
  }
}

std::string PARSEFROMRREC(const RREC& R) {
  // Joined whole, however long: a cut line would lose the fields at its end.
  std::size_t size = kLineOrder.size() - 1;
  for (const auto field : kLineOrder)
    size += (R.*field).size();
  std::string line;
  line.reserve(size);
  line += R.*kLineOrder[0];
  for (std::size_t i = 1; i < kLineOrder.size(); ++i) {
    line += ',';
    line += R.*kLineOrder[i];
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
  for (std::size_t i = kConditionColumn + 1; i < kLastColumn; ++i) {
    comma = rest.find(',');
    if (comma == std::string_view::npos)
      return false;
    const std::string_view text = rest.substr(0, comma);
    // The tendency keeps one character.
    if (!kept(text) || (i == kTendencyColumn && text.size() > 1))
      return false;
    rest.remove_prefix(comma + 1);
  }
  return rest.size() <= kFieldLimit;  // the last field is stored untrimmed
}

}  // namespace vantora
