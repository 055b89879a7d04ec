// The observation-line reader and writer on arbitrary bytes.
//
// The input is read as a line; every field must stay within 255 bytes and the written line must
// read back into the same record whenever the record is one the format can carry. The input is
// also cut into seventeen pieces that are made into such a record, written, and read back dated
// and undated (as the pending file's line is).
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz_check.h"
#include "record.h"

namespace {

using vantora::kLineOrder;
using vantora::RREC;

bool has_outer_blank(const std::string& s) {
  return !s.empty() && (s.front() == ' ' || s.back() == ' ');
}

// A plain field (date, RTE to RSUN) that a line carries unchanged.
bool plain_field_carried(const std::string& s) {
  return s.find(',') == std::string::npos && !has_outer_blank(s);
}

// The condition comes back as the text before the first quote-comma pair, trimmed, plus a quote.
bool condition_carried(const std::string& s) {
  if (s.empty() || s.back() != '"')
    return false;
  const std::string body = s.substr(0, s.size() - 1);
  return body.find("\",") == std::string::npos && !has_outer_blank(body);
}

// Whether a line written from R reads back into R.
bool record_carried(const RREC& R) {
  for (std::size_t i = 0; i < kLineOrder.size(); ++i) {
    const std::string& field = R.*kLineOrder[i];
    if (field.size() > 255)
      return false;
    if (i == 1 && !condition_carried(field))
      return false;
    if (i != 1 && i != 16 && !plain_field_carried(field))
      return false;
  }
  return R.RBPTR.size() <= 1;
}

std::string trimmed(std::string s) {
  while (!s.empty() && s.front() == ' ')
    s.erase(0, 1);
  while (!s.empty() && s.back() == ' ')
    s.pop_back();
  return s;
}

// Turns a piece of input into a plain field the format can carry.
std::string as_plain_field(std::string s) {
  for (char& c : s) {
    if (c == ',')
      c = ';';
  }
  if (s.size() > 255)
    s.resize(255);
  return trimmed(s);
}

std::string as_condition(std::string s) {
  for (std::size_t at = s.find("\","); at != std::string::npos; at = s.find("\",", at))
    s[at + 1] = ';';
  if (s.size() > 254)
    s.resize(254);
  return trimmed(s) + '"';
}

// Whether the line's condition, the text after its first comma up to its closing quote-comma pair
// (or the line's end), trimmed, runs to 255 bytes or more: the reader then keeps its first 255
// bytes without a closing quote.
bool condition_cut(const std::string& line) {
  const std::size_t start = line.find(',');
  if (start == std::string::npos)
    return false;
  const std::size_t close = line.find("\",", start + 1);
  return trimmed(line.substr(start + 1,
                             close == std::string::npos ? std::string::npos : close - start - 1))
             .size() >= 255;
}

void check_fields_bounded(const RREC& R) {
  for (auto field : kLineOrder)
    FUZZ_CHECK((R.*field).size() <= 255);
  FUZZ_CHECK(R.RBPTR.size() <= 1);
}

void check_line_whole(const RREC& R, const std::string& line) {
  std::size_t joined = 16;
  for (auto field : kLineOrder)
    joined += (R.*field).size();
  FUZZ_CHECK(line.size() == joined);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  const std::string input(reinterpret_cast<const char*>(data), size);

  // The input as a line.
  RREC read;
  vantora::PARSEINTORREC(read, input, true);
  check_fields_bounded(read);
  const std::string line = vantora::PARSEFROMRREC(read);
  check_line_whole(read, line);
  if (record_carried(read)) {
    RREC again;
    vantora::PARSEINTORREC(again, line, true);
    FUZZ_CHECK(again == read);
  }

  // The store keeps a loaded line as it stands exactly when writing its record gives it back and
  // its condition is whole: a cut condition may give the line back by chance of its bytes (255
  // dots and 15 commas, say), and such a line is read again rather than kept.
  std::string_view date;
  const bool written_form = vantora::is_written_form(input, date);
  FUZZ_CHECK(written_form == (line == input && !condition_cut(input)));
  if (written_form)
    FUZZ_CHECK(date == read.RDT);

  // Undated, the first field is the condition and the date is left alone.
  RREC undated;
  vantora::INITRREC(undated);
  undated.RDT = "kept";
  vantora::PARSEINTORREC(undated, input, false);
  FUZZ_CHECK(undated.RDT == "kept");
  check_fields_bounded(undated);

  // The input cut at line feeds into the fields of a record the format can carry.
  RREC built;
  std::size_t start = 0;
  for (std::size_t i = 0; i < kLineOrder.size(); ++i) {
    std::size_t end = input.find('\n', start);
    if (end == std::string::npos)
      end = input.size();
    std::string piece = start < input.size() ? input.substr(start, end - start) : std::string();
    start = end + 1;
    if (i == 1)
      piece = as_condition(piece);
    else if (i == 4)
      piece = piece.empty() || piece[0] == ',' || piece[0] == ' ' ? "" : piece.substr(0, 1);
    else if (i == 16)
      piece.resize(std::min<std::size_t>(piece.size(), 255));
    else
      piece = as_plain_field(piece);
    built.*kLineOrder[i] = piece;
  }
  FUZZ_CHECK(record_carried(built));
  const std::string built_line = vantora::PARSEFROMRREC(built);
  check_line_whole(built, built_line);
  RREC dated;
  vantora::PARSEINTORREC(dated, built_line, true);
  FUZZ_CHECK(dated == built);
  RREC pending;
  pending.RDT = built.RDT;
  vantora::PARSEINTORREC(pending, built_line.substr(built.RDT.size() + 1), false);
  FUZZ_CHECK(pending == built);
  return 0;
}
