// The string library's readers of numeric text (ATOI, ATOL, ATOB, ATOR, HEXTODEC) on arbitrary
// bytes: the integer readers against std::from_chars and by round trips of written numbers, the
// others against a plain reading of their rules.
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <utility>

#include "fuzz_check.h"
#include "tovstring.h"

namespace {

std::string trimmed(const std::string& s) {
  std::size_t begin = 0;
  std::size_t end = s.size();
  while (begin < end && s[begin] == ' ')
    ++begin;
  while (end > begin && s[end - 1] == ' ')
    --end;
  return s.substr(begin, end - begin);
}

int digit_worth(char c) {
  if (c >= '0' && c <= '9')
    return c - '0';
  if (c >= 'A' && c <= 'F')
    return c - 'A' + 10;
  if (c >= 'a' && c <= 'f')
    return c - 'a' + 10;
  return 99;
}

// The number a body of digits in base denotes, read by std::from_chars: its magnitude, and where
// the digits stop (at the end, at a NUL, or at a character that is no digit of the base).
struct Digits {
  uint64_t magnitude = 0;
  std::size_t stop = 0;    // offset in the body of the first character not read
  bool too_large = false;  // past 2^64 - 1
};

Digits digits_of(std::string_view body, int base) {
  Digits d;
  const auto [end, error] =
      std::from_chars(body.data(), body.data() + body.size(), d.magnitude, base);
  d.stop = static_cast<std::size_t>(end - body.data());
  d.too_large = error == std::errc::result_out_of_range;
  if (error == std::errc::invalid_argument)
    d.stop = 0;
  return d;
}

// Checks one reading of the integer grammar: blanks and tabs, a sign, a base prefix, digits. The
// arithmetic and the digits' worth come from std::from_chars, not from the reader's own steps.
void check_integer_grammar(const std::string& s) {
  const std::string t = trimmed(s);
  const int32_t value = tovstring::ATOI(s);
  const int32_t code = tovstring::CODE;
  FUZZ_CHECK(code == 0 || value == 0);
  FUZZ_CHECK(tovstring::ATOL(s) == value && tovstring::CODE == code);
  if (t.size() > 255) {
    FUZZ_CHECK(code == 256);
    return;
  }
  std::size_t i = t.find_first_not_of(" \t");
  if (i == std::string::npos)
    i = t.size();
  bool negative = false;
  if (i < t.size() && (t[i] == '+' || t[i] == '-'))
    negative = t[i++] == '-';
  int base = 10;
  if (t.compare(i, 2, "0x") == 0 || t.compare(i, 2, "0X") == 0) {
    base = 16;
    i += 2;
  } else if (i < t.size() && std::string_view("$xX%&").find(t[i]) != std::string_view::npos) {
    base = t[i] == '%' ? 2 : t[i] == '&' ? 8 : 16;
    ++i;
  }
  const std::string_view body = std::string_view(t).substr(i);
  const Digits d = digits_of(body, base);
  const bool ends_at_nul = d.stop < body.size() && body[d.stop] == '\0';
  const bool read_whole = d.stop == body.size() || (d.stop > 0 && ends_at_nul);
  const uint64_t limit = base == 10 ? (negative ? 1ULL << 63 : (1ULL << 63) - 1) : ~0ULL;
  if (d.stop == 0 || !read_whole) {
    // No digit, or a character that is none: the reading fails at that position at the latest.
    FUZZ_CHECK(code >= 1 && static_cast<std::size_t>(code) <= i + d.stop + 1);
  } else if (d.too_large || d.magnitude > limit) {
    FUZZ_CHECK(code != 0);
  } else {
    const uint32_t low = static_cast<uint32_t>(negative ? 0 - d.magnitude : d.magnitude);
    const bool in_range = negative ? d.magnitude <= (1ULL << 31) : d.magnitude <= 0x7FFFFFFFULL;
    // Out of range, the low 32 bits may be kept or the text may be refused.
    FUZZ_CHECK((code == 0 && value == static_cast<int32_t>(low)) || (!in_range && code != 0));
  }

  const uint8_t byte = tovstring::ATOB(s);
  FUZZ_CHECK(tovstring::CODE == 0 || byte == 0);
  if (negative && d.stop > 0)
    FUZZ_CHECK(tovstring::CODE != 0);
  else if (tovstring::CODE == 0)
    FUZZ_CHECK(read_whole && d.stop > 0 && byte == static_cast<uint8_t>(d.magnitude));
  else
    FUZZ_CHECK(!read_whole || d.stop == 0 || d.too_large || d.magnitude > 255);
}

// A number written out in any base the readers know is read back as itself.
void check_integer_round_trips(const std::string& s) {
  uint32_t bits = 0;
  for (std::size_t k = 0; k < s.size() && k < 4; ++k)
    bits = bits << 8 | static_cast<uint8_t>(s[k]);
  const int32_t v = static_cast<int32_t>(bits);
  const auto reads_as = [](const std::string& text, int32_t want) {
    const int32_t got = tovstring::ATOI(text);
    return tovstring::CODE == 0 && got == want;
  };
  FUZZ_CHECK(reads_as(tovstring::N2S(v), v));
  FUZZ_CHECK(reads_as("  " + std::to_string(v) + "  ", v));
  const int32_t non_negative = v < 0 ? 0 : v;
  FUZZ_CHECK(reads_as("\t000" + std::to_string(non_negative), non_negative));
  const uint32_t magnitude = v < 0 ? 0 - bits : bits;
  const std::string sign = v < 0 ? "-" : "+";
  for (const auto& [prefix, base] :
       {std::pair{"$", 16}, {"0x", 16}, {"X", 16}, {"%", 2}, {"&", 8}}) {
    char text[40];
    const auto end = std::to_chars(text, text + sizeof text, magnitude, base).ptr;
    FUZZ_CHECK(reads_as(sign + prefix + std::string(text, end), v));
  }
  const uint8_t b = static_cast<uint8_t>(bits);
  FUZZ_CHECK(tovstring::ATOB(std::to_string(b)) == b && tovstring::CODE == 0);
  tovstring::ATOB("-" + std::to_string(b));
  FUZZ_CHECK(tovstring::CODE != 0);
}

void check_hex_reader(const std::string& s) {
  std::string t;
  for (char c : s) {
    if (c != '$')
      t += c;
  }
  t = trimmed(t);
  int32_t want = t.empty() ? -1 : 0;
  uint32_t value = 0;
  for (char c : t) {
    const int worth = digit_worth(c);
    if (worth >= 16) {
      want = -1;
      break;
    }
    value = value * 16 + static_cast<uint32_t>(worth);
    want = static_cast<int32_t>(value);
  }
  FUZZ_CHECK(tovstring::HEXTODEC(s) == want);
}

// Plain decimal text: sign, digits, an optional fraction and an optional exponent.
bool plain_decimal(const std::string& t) {
  std::size_t i = 0;
  const std::size_t n = t.size();
  auto digits = [&] {
    const std::size_t start = i;
    while (i < n && t[i] >= '0' && t[i] <= '9')
      ++i;
    return i > start;
  };
  if (i < n && (t[i] == '+' || t[i] == '-'))
    ++i;
  if (!digits())
    return false;
  if (i < n && t[i] == '.') {
    ++i;
    digits();
  }
  if (i < n && (t[i] == 'e' || t[i] == 'E')) {
    ++i;
    if (i < n && (t[i] == '+' || t[i] == '-'))
      ++i;
    if (!digits())
      return false;
  }
  return i == n;
}

void check_real_reader(const std::string& s) {
  const double value = tovstring::ATOR(s);
  const int32_t code = tovstring::CODE;
  FUZZ_CHECK(code >= 0 && code <= 256);
  if (code != 0)
    FUZZ_CHECK(value == 0.0);
  const std::string t = trimmed(s);
  if (t.size() <= 255 && plain_decimal(t)) {
    errno = 0;
    const double nearest = std::strtod(t.c_str(), nullptr);
    if (errno == 0) {
      FUZZ_CHECK(code == 0);
      FUZZ_CHECK(value == nearest);
    }
  }
  if (t.size() > 255)
    FUZZ_CHECK(code == 256);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  const std::string input(reinterpret_cast<const char*>(data), size);
  check_integer_grammar(input);
  check_integer_round_trips(input);
  check_hex_reader(input);
  check_real_reader(input);
  return 0;
}
