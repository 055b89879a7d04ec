// Readers of integer text and the readers' shared result code.
#include <cstdint>
#include <string>

#include "tovstring.h"

namespace tovstring {

int32_t CODE = 0;

namespace {

// Worth of a digit character in any base up to 16; 16 for a character that is no digit.
unsigned digit_worth(char c) {
  if (c >= '0' && c <= '9')
    return static_cast<unsigned>(c - '0');
  if (c >= 'A' && c <= 'F')
    return static_cast<unsigned>(c - 'A' + 10);
  if (c >= 'a' && c <= 'f')
    return static_cast<unsigned>(c - 'a' + 10);
  return 16;
}

struct IntegerText {
  bool ok = false;
  uint64_t magnitude = 0;
  bool negative = false;
};

// The procedure shared by ATOB, ATOI and ATOL; sets CODE. The magnitude is accumulated in
// unsigned 64-bit arithmetic and checked against the limit before every step, so no input
// overflows.
IntegerText read_integer(const std::string& S, bool byte_result) {
  IntegerText result;
  const std::string t = TRIM(S);
  const std::string::size_type n = t.size();
  if (n > 255) {
    CODE = 256;
    return result;
  }
  // i is 0-based here; CODE reports i + 1.
  std::string::size_type i = 0;
  const auto fail_at = [&result](std::string::size_type at) {
    CODE = static_cast<int32_t>(at + 1);
    return result;
  };
  while (i < n && (t[i] == ' ' || t[i] == '\t'))
    ++i;
  if (i < n && t[i] == '+') {
    ++i;
  } else if (i < n && t[i] == '-') {
    result.negative = true;
    ++i;
  }
  unsigned base = 10;
  if (i < n) {
    switch (t[i]) {
      case '$':
      case 'x':
      case 'X':
        base = 16;
        ++i;
        break;
      case '%':
        base = 2;
        ++i;
        break;
      case '&':
        base = 8;
        ++i;
        break;
      case '0':
        if (i + 1 < n && (t[i + 1] == 'x' || t[i + 1] == 'X')) {
          base = 16;
          i += 2;
        }
        break;
      default:
        break;
    }
  }
  // Leading zeros are skipped, but the last character is always read as a digit.
  bool digit_read = false;
  while (i + 1 < n && t[i] == '0') {
    ++i;
    digit_read = true;
  }
  if (i >= n)
    return fail_at(i);
  if (byte_result && result.negative)
    return fail_at(i);

  uint64_t limit = UINT64_MAX;
  if (base == 10 && !byte_result)
    limit = result.negative ? (uint64_t{1} << 63) : (uint64_t{1} << 63) - 1;
  uint64_t magnitude = 0;
  for (; i < n; ++i) {
    if (t[i] == '\0') {
      // A NUL ends the digits, but only once a digit has been read.
      if (!digit_read)
        return fail_at(i);
      break;
    }
    const unsigned worth = digit_worth(t[i]);
    if (worth >= base || magnitude > (limit - worth) / base)
      return fail_at(i);
    magnitude = magnitude * base + worth;
    digit_read = true;
  }
  CODE = 0;
  result.ok = true;
  result.magnitude = magnitude;
  return result;
}

// The low bits of the signed value, in two's complement.
uint64_t signed_bits(const IntegerText& r) {
  return r.negative ? 0 - r.magnitude : r.magnitude;
}

}  // namespace

uint8_t ATOB(const std::string& S) {
  const IntegerText r = read_integer(S, true);
  return r.ok ? static_cast<uint8_t>(r.magnitude & 0xFF) : 0;
}

int32_t ATOI(const std::string& S) {
  const IntegerText r = read_integer(S, false);
  return r.ok ? static_cast<int32_t>(static_cast<uint32_t>(signed_bits(r) & 0xFFFFFFFF)) : 0;
}

int32_t ATOL(const std::string& S) {
  return ATOI(S);
}

}  // namespace tovstring
