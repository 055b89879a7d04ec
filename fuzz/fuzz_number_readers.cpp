// The string library's readers of numeric text (ATOI, ATOL, ATOB, ATOR, HEXTODEC) on arbitrary
// bytes, each compared with a plain reading of its rules.
#include <cerrno>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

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

struct IntegerReading {
  int32_t code = 0;  // 0 on success, else the failing position (256: text too long)
  uint64_t magnitude = 0;
  bool negative = false;
};

// The integer readers' shared procedure, written out plainly.
IntegerReading read_integer(const std::string& text, bool byte_reader) {
  IntegerReading r;
  const std::string t = trimmed(text);
  const std::size_t n = t.size();
  if (n > 255) {
    r.code = 256;
    return r;
  }
  std::size_t i = 0;
  while (i < n && (t[i] == ' ' || t[i] == '\t'))
    ++i;
  if (i < n && t[i] == '+') {
    ++i;
  } else if (i < n && t[i] == '-') {
    r.negative = true;
    ++i;
  }
  int base = 10;
  if (i < n) {
    const char c = t[i];
    if (c == '$' || c == 'x' || c == 'X') {
      base = 16;
      ++i;
    } else if (c == '%') {
      base = 2;
      ++i;
    } else if (c == '&') {
      base = 8;
      ++i;
    } else if (c == '0' && i + 1 < n && (t[i + 1] == 'x' || t[i + 1] == 'X')) {
      base = 16;
      i += 2;
    }
  }
  bool digit_seen = false;
  while (i + 1 < n && t[i] == '0') {
    ++i;
    digit_seen = true;
  }
  if ((byte_reader && r.negative) || i >= n) {
    r.code = static_cast<int32_t>(i + 1);
    return r;
  }
  const uint64_t limit =
      base == 10 && !byte_reader ? (r.negative ? (1ULL << 63) : (1ULL << 63) - 1) : ~0ULL;
  uint64_t magnitude = 0;
  for (; i < n; ++i) {
    if (t[i] == '\0') {
      if (digit_seen)
        break;
      r.code = static_cast<int32_t>(i + 1);
      return r;
    }
    const int worth = digit_worth(t[i]);
    if (worth >= base || magnitude > (limit - static_cast<uint64_t>(worth)) / base) {
      r.code = static_cast<int32_t>(i + 1);
      return r;
    }
    magnitude = magnitude * base + worth;
    digit_seen = true;
  }
  r.magnitude = magnitude;
  return r;
}

void check_integer_readers(const std::string& s) {
  const IntegerReading want = read_integer(s, false);
  const int32_t value = tovstring::ATOI(s);
  const int32_t code = tovstring::CODE;
  if (want.code != 0) {
    FUZZ_CHECK(code == want.code);
    FUZZ_CHECK(value == 0);
  } else {
    const uint32_t low = static_cast<uint32_t>(want.negative ? 0 - want.magnitude : want.magnitude);
    const bool in_range =
        want.negative ? want.magnitude <= (1ULL << 31) : want.magnitude <= 0x7FFFFFFFULL;
    // Out of range, the low 32 bits may be kept or the text may be refused.
    FUZZ_CHECK((code == 0 && value == static_cast<int32_t>(low)) ||
               (!in_range && code != 0 && value == 0));
  }
  FUZZ_CHECK(tovstring::ATOL(s) == value);
  FUZZ_CHECK(tovstring::CODE == code);

  const IntegerReading want_byte = read_integer(s, true);
  const uint8_t byte = tovstring::ATOB(s);
  if (want_byte.code != 0) {
    FUZZ_CHECK(tovstring::CODE == want_byte.code);
    FUZZ_CHECK(byte == 0);
  } else {
    FUZZ_CHECK((tovstring::CODE == 0 && byte == static_cast<uint8_t>(want_byte.magnitude)) ||
               (want_byte.magnitude > 255 && tovstring::CODE != 0 && byte == 0));
  }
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
  check_integer_readers(input);
  check_hex_reader(input);
  check_real_reader(input);
  return 0;
}
