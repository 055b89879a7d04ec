#include "instructions.h"

#include <string_view>

#include "trace.h"

namespace vantora {

namespace {

constexpr std::string_view kLetters = "MUHLPEGSA";

// The argument is a short string: digits past its first 255 are read and dropped.
constexpr std::size_t kArgumentLimit = 255;

// The character at 1-based position X, NUL past the end.
char char_at(const std::string& TEXT, std::size_t X) {
  return X >= 1 && X <= TEXT.size() ? TEXT[X - 1] : '\0';
}

// The label table "|Te|BP|RH|DP|Hx|WC|Wn|WB|WG|Pr|Su|Vs|" is kDatumLabels: a two-character text
// is found in it between bars exactly when it is one of the twelve.
bool is_label(const std::string& DATUM) {
  return find_datum_label(DATUM) != nullptr;
}

bool is_digit(char c) {
  return c >= '0' && c <= '9';
}

// The scanner itself: a malformed text sets error to the line that tells why.
bool scan_group(const std::string& TEXT, std::size_t& X, std::string& DATUM,
                std::string& INSTRUCTION, std::string& ARGUMENT, std::string_view& error) {
  if (X == 1 && TEXT.empty()) {
    error = "Don't understand instruction string-1";
    return false;
  }
  // The cursor is a full-width size: a narrower one would wrap on a long command-line argument
  // and never reach the end of the text.
  if (X > TEXT.size())
    return false;
  DATUM = {char_at(TEXT, X), char_at(TEXT, X + 1)};
  INSTRUCTION = {char_at(TEXT, X + 2)};
  X += 3;
  if (!is_label(DATUM)) {
    error = "Don't understand instruction string-2";
    return false;
  }
  // string_view::find never matches the NUL read past the end, unlike strchr.
  if (kLetters.find(INSTRUCTION[0]) == std::string_view::npos) {
    error = "Don't understand instruction string-3";
    return false;
  }
  ARGUMENT.clear();
  while (is_digit(char_at(TEXT, X))) {
    if (ARGUMENT.size() < kArgumentLimit)
      ARGUMENT += char_at(TEXT, X);
    ++X;
  }
  ++X;  // the separator, whatever it is
  return true;
}

}  // namespace

bool scan_next_group(const std::string& TEXT, std::size_t& X, std::string& DATUM,
                     std::string& INSTRUCTION, std::string& ARGUMENT, bool& ERROR) {
  std::string_view error;
  if (scan_group(TEXT, X, DATUM, INSTRUCTION, ARGUMENT, error))
    return true;
  if (!error.empty()) {
    ERROR = true;
    print_line(error);
  }
  return false;
}

ScannedInstructions scan_instructions(const std::string& TEXT) {
  ScannedInstructions scanned;
  std::size_t X = 1;
  InstructionGroup group;
  while (scan_group(TEXT, X, group.DATUM, group.INSTRUCTION, group.ARGUMENT, scanned.error_line)) {
    group.label = find_datum_label(group.DATUM);
    scanned.groups.push_back(group);
  }
  return scanned;
}

}  // namespace vantora
