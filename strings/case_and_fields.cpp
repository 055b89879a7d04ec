// Letter case, repetition, and setting a text into a field of fixed width.
#include <cstdint>
#include <string>

#include "tovstring.h"

namespace tovstring {

// Both case routines convert the whole text, however long.
std::string UPPER(const std::string& LWR) {
  std::string result = LWR;
  for (char& c : result) {
    if (c >= 'a' && c <= 'z')
      c = static_cast<char>(c - 0x20);
  }
  return result;
}

std::string LOWER(const std::string& UPR) {
  std::string result = UPR;
  for (char& c : result) {
    if (c >= 'A' && c <= 'Z')
      c = static_cast<char>(c + 0x20);
  }
  return result;
}

std::string SPACE(uint8_t R) {
  return std::string(R, ' ');
}

std::string REPLICATE(const std::string& S, uint8_t R) {
  std::string result;
  if (S.empty())
    return result;
  for (unsigned i = 0; i < R && result.size() + S.size() <= 255; ++i)
    result += S;
  return result;
}

std::string LSET(const std::string& S, uint8_t L) {
  if (S.size() >= L)
    return S.substr(0, L);
  return S + std::string(L - S.size(), ' ');
}

std::string RSET(const std::string& S, uint8_t L) {
  if (S.size() >= L)
    return S.substr(S.size() - L);
  return std::string(L - S.size(), ' ') + S;
}

std::string CSET(const std::string& S, uint8_t L) {
  if (S.size() <= L) {
    const std::string::size_type surplus = L - S.size();
    // An odd surplus puts the extra space behind.
    return std::string(surplus / 2, ' ') + S + std::string(surplus - surplus / 2, ' ');
  }
  // An odd excess takes the extra character from the end. The excess is counted in full, so
  // the result is L characters long for any length of S.
  const std::string::size_type excess = S.size() - L;
  return S.substr(excess / 2, L);
}

std::string LJUST(const std::string& S, uint8_t L) {
  return LSET(LTRIM(S), L);
}

std::string RJUST(const std::string& S, uint8_t L) {
  return RSET(RTRIM(S), L);
}

std::string CJUST(const std::string& S, uint8_t L) {
  return CSET(TRIM(S), L);
}

}  // namespace tovstring
