#include "record.h"

#include <cstring>
#include <string_view>
#include <utility>

#include "tovstring.h"

namespace vantora {

namespace {

// Sets field to text in the room it has: text never lies in field, so none of assign's general
// checks are needed, and a field that held as much before allocates nothing.
void set_text(std::string& field, std::string_view text) {
  field.clear();
  field.append(text.data(), text.size());
}

// The line for R, joined whole however long (a cut line would lose the fields at its end), with
// the line end when ended.
std::string joined_line(const RREC& R, bool ended) {
  std::size_t size = kLineOrder.size() - 1 + (ended ? 1 : 0);
  for (const auto field : kLineOrder)
    size += (R.*field).size();
  std::string line(size, ',');
  char* at = line.data();
  for (std::size_t i = 0; i < kLineOrder.size(); ++i) {
    const std::string& field = R.*kLineOrder[i];
    if (i > 0)
      ++at;  // the comma already there
    if (!field.empty())
      std::memcpy(at, field.data(), field.size());
    at += field.size();
  }
  if (ended)
    *at = '\n';
  return line;
}

// The columns of line as STOKEN would cut them off its front one by one, found in one pass:
// put(column, token) for each column in line order, each token the text before its delimiter
// trimmed of spaces at both ends (the condition without its closing quote, which leaves with its
// delimiter), the last the rest of the line as it is. A line short of delimiters gives empty
// tokens after its end. Without DT the line has no date column.
template <typename Put>
void cut_columns(std::string_view line, bool DT, Put put) {
  // Fields are short: a plain walk over their bytes costs less than a search call for each.
  const char* at = line.data();
  const char* const end = at + line.size();
  const auto trimmed = [](const char* from, const char* to) {
    while (from != to && *from == ' ')
      ++from;
    while (to != from && to[-1] == ' ')
      --to;
    return std::string_view(from, static_cast<std::size_t>(to - from));
  };
  const auto cut = [&at, end, &trimmed] {
    const char* stop = at;
    while (stop != end && *stop != ',')
      ++stop;
    const std::string_view token = trimmed(at, stop);
    at = stop == end ? end : stop + 1;
    return token;
  };
  const auto cut_condition = [&at, end, &trimmed] {
    const char* stop = at;
    while (stop != end && !(*stop == '"' && stop + 1 != end && stop[1] == ','))
      ++stop;
    const std::string_view token = trimmed(at, stop);
    at = stop == end ? end : stop + 2;
    return token;
  };
  if (DT)
    put(kDateColumn, cut());
  put(kConditionColumn, cut_condition());
  for (std::size_t i = kConditionColumn + 1; i < kLastColumn; ++i)
    put(i, cut());
  put(kLastColumn, std::string_view(at, static_cast<std::size_t>(end - at)));
}

// The cutting rules: stores the token of column (as cut_columns yields it) in its field: the
// tendency keeps its first character, the condition gets its closing quote back, and every field
// keeps its first kFieldLimit bytes.
void put_column(std::string& field, std::size_t column, std::string_view token) {
  if (column == kTendencyColumn) {
    set_text(field, token.substr(0, 1));
  } else if (column == kConditionColumn && token.size() < kFieldLimit) {
    set_text(field, token);
    field += '"';
  } else {
    set_text(field, token.substr(0, kFieldLimit));
  }
}

}  // namespace

// kLineOrder names every field of a record.
static_assert(sizeof(RREC) == kLineOrder.size() * sizeof(std::string));

void clear_record(RREC& R) {
  for (const auto field : kLineOrder)
    (R.*field).clear();
}

void INITRREC(RREC& R) {
  clear_record(R);
  R.RBPTR = "U";
  R.RPU = "m";
}

void PARSEINTORREC(RREC& R, std::string_view S, bool DT) {
  cut_columns(S, DT, [&R](std::size_t i, std::string_view token) {
    put_column(R.*kLineOrder[i], i, token);
  });
}

std::string_view column_text(std::string_view S, std::size_t column, bool DT) {
  std::string_view text;
  cut_columns(S, DT, [column, &text](std::size_t i, std::string_view token) {
    if (i == column)
      text = token;
  });
  return text;
}

std::string PARSEFROMRREC(const RREC& R) {
  return joined_line(R, false);
}

std::string file_line(const RREC& R) {
  return joined_line(R, true);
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
