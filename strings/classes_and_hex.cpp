// Character classes and hexadecimal text.
#include <cstdint>
#include <string>

#include "tovstring.h"

namespace tovstring {

namespace {

// The routines read this table rather than HEXSTR so that they work during the static
// initialisation of other libraries, before HEXSTR may have been constructed.
constexpr char hex_digits[] = "0123456789ABCDEF";

// Small ASCII letters become capitals; every other byte stays as it is.
char capital(char c) {
  return c >= 'a' && c <= 'z' ? static_cast<char>(c - 0x20) : c;
}

bool in_set(char c, const char* set) {
  for (; *set != '\0'; ++set) {
    if (*set == c)
      return true;
  }
  return false;
}

// Position of a hexadecimal digit in the digit table, or -1; small letters count as capitals.
int hex_worth(char c) {
  const char k = capital(c);
  for (int i = 0; i < 16; ++i) {
    if (hex_digits[i] == k)
      return i;
  }
  return -1;
}

void append_byte(std::string& out, unsigned byte) {
  out += hex_digits[(byte >> 4) & 0xF];
  out += hex_digits[byte & 0xF];
}

}  // namespace

// Built ahead of every object of a program that asks for no place of its own in the order of
// construction (a text of 16 characters cannot be built before the program runs), so that a
// user's static initialiser finds it filled.
[[gnu::init_priority(101)]] const std::string HEXSTR = hex_digits;

bool ISALPHA(char C) {
  const char k = capital(C);
  return k >= 'A' && k <= 'Z';
}

bool ISNUM(char C) {
  return in_set(C, "0123456789.-+");
}

bool ISALPHANUM(char C) {
  return ISALPHA(C) || ISNUM(capital(C));
}

bool ISDIGIT(char C) {
  return in_set(C, "0123456789");
}

bool ISALPHADIGIT(char C) {
  return ISALPHA(C) || ISDIGIT(capital(C));
}

bool ISHEXNUM(char C) {
  return hex_worth(C) >= 0;
}

std::string DECTOHEX(uint16_t W, const std::string& L, bool P) {
  const unsigned high = W >> 8;
  const unsigned low = W & 0xFFu;
  std::string result = L;
  if (high != 0 || P)
    append_byte(result, high);
  append_byte(result, low);
  return result;
}

std::string DECTOHEX(uint16_t W) {
  return DECTOHEX(W, "$", false);
}

int32_t HEXTODEC(const std::string& H) {
  std::string digits;
  for (const char c : H) {
    if (c != '$')
      digits += c;
  }
  digits = ALLTRIM(digits);
  if (digits.empty())
    return -1;
  // The value wraps modulo 2^32: only the last eight digits of a long text count.
  uint32_t value = 0;
  for (const char c : digits) {
    const int worth = hex_worth(c);
    if (worth < 0)
      return -1;
    value = value * 16u + static_cast<uint32_t>(worth);
  }
  return static_cast<int32_t>(value);
}

}  // namespace tovstring
