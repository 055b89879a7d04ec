// Substrings, splicing and runs of one character.
#include <cstdint>
#include <string>

#include "tovstring.h"

namespace tovstring {

std::string SUBSTR(const std::string& S, uint8_t START, uint8_t LEN) {
  const std::string::size_type from = START == 0 ? 0 : START - 1u;
  if (from >= S.size() || LEN == 0)
    return std::string();
  return S.substr(from, LEN);
}

std::string MIDSTR(const std::string& S, uint8_t START, uint8_t LEN) {
  return SUBSTR(S, START, LEN);
}

std::string MID(const std::string& S, uint8_t START, uint8_t LEN) {
  return SUBSTR(S, START, LEN);
}

std::string LEFT(const std::string& S, uint8_t LEN) {
  return S.substr(0, LEN);
}

std::string LEFTSTR(const std::string& S, uint8_t LEN) {
  return LEFT(S, LEN);
}

std::string RIGHT(const std::string& S, uint8_t LEN) {
  if (S.size() <= LEN)
    return S;
  return S.substr(S.size() - LEN);
}

std::string RIGHTSTR(const std::string& S, uint8_t LEN) {
  return RIGHT(S, LEN);
}

std::string STUFF(const std::string& S, uint8_t START, uint8_t DEL, const std::string& INS) {
  std::string result = S;
  if (DEL > 0 && START >= 1 && START <= result.size())
    result.erase(START - 1u, DEL);
  if (!INS.empty()) {
    // A START equal to the remaining length appends rather than inserting before the last
    // character; so does a START beyond the end.
    if (START >= result.size())
      result += INS;
    else
      result.insert(START == 0 ? 0 : START - 1u, INS);
  }
  return result;
}

std::string CWEAVE(const std::string& S1, const std::string& S2) {
  std::string result;
  result.reserve(S1.size() + S2.size());
  const auto longer = S1.size() > S2.size() ? S1.size() : S2.size();
  for (std::string::size_type i = 0; i < longer; ++i) {
    if (i < S1.size())
      result += S1[i];
    if (i < S2.size())
      result += S2[i];
  }
  return result;
}

void STRCAT(std::string& S1, const std::string& S2) {
  S1 += S2;
}

namespace {

// A run longer than a byte can count reports the largest count rather than wrapping.
uint8_t byte_count(std::string::size_type n) {
  return n > 255 ? 255 : static_cast<uint8_t>(n);
}

}  // namespace

uint8_t COUNT_LEADING(char T, const std::string& S) {
  const auto other = S.find_first_not_of(T);
  return byte_count(other == std::string::npos ? S.size() : other);
}

uint8_t COUNT_TRAILING(char T, const std::string& S) {
  const auto other = S.find_last_not_of(T);
  return byte_count(other == std::string::npos ? S.size() : S.size() - 1 - other);
}

}  // namespace tovstring
