// Trimming, the tokenizer and integer text.
#include <cstdint>
#include <string>

#include "tovstring.h"

namespace tovstring {

// Built ahead of every object of a program that asks for no place of its own in the order of
// construction, so that a user's static initialiser finds it filled.
[[gnu::init_priority(101)]] const std::string SOFTWARE_VERSION = "2.00";

std::string LTRIM(const std::string& S, char C) {
  std::string::size_type begin = 0;
  while (begin < S.size() && S[begin] == C)
    ++begin;
  return S.substr(begin);
}

std::string LTRIM(const std::string& S) {
  return LTRIM(S, ' ');
}

std::string RTRIM(const std::string& S, char C) {
  std::string::size_type end = S.size();
  while (end > 0 && S[end - 1] == C)
    --end;
  return S.substr(0, end);
}

std::string RTRIM(const std::string& S) {
  return RTRIM(S, ' ');
}

std::string TRIM(const std::string& S, char C) {
  std::string::size_type begin = 0;
  std::string::size_type end = S.size();
  while (begin < end && S[begin] == C)
    ++begin;
  while (end > begin && S[end - 1] == C)
    --end;
  return S.substr(begin, end - begin);
}

std::string TRIM(const std::string& S) {
  return TRIM(S, ' ');
}

std::string ALLTRIM(const std::string& S, char C) {
  return TRIM(S, C);
}

std::string ALLTRIM(const std::string& S) {
  return TRIM(S, ' ');
}

namespace {

// Cuts the text before `at` off the source together with a delimiter of `delimiter_length`
// characters; npos takes the whole source. Positions are full-width, so a delimiter anywhere in
// a long source is found where it is.
std::string cut_token(std::string& source, std::string::size_type at,
                      std::string::size_type delimiter_length) {
  // The token is trimmed where it stands and copied once: every field of every stored reading
  // passes through here.
  std::string::size_type end = at == std::string::npos ? source.size() : at;
  std::string::size_type begin = 0;
  while (begin < end && source[begin] == ' ')
    ++begin;
  while (end > begin && source[end - 1] == ' ')
    --end;
  std::string token(source, begin, end - begin);
  if (at == std::string::npos)
    source.clear();
  else
    source.erase(0, at + delimiter_length);
  return token;
}

}  // namespace

std::string STOKEN(char C, std::string& S) {
  return cut_token(S, S.find(C), 1);
}

std::string STOKEN(const std::string& S1, std::string& S2) {
  // An empty delimiter is never found, so the whole source is the token.
  const auto at = S1.empty() ? std::string::npos : S2.find(S1);
  return cut_token(S2, at, S1.size());
}

std::string N2S(int32_t L) {
  return std::to_string(L);
}

std::string CN2S(int32_t L, uint8_t W) {
  std::string digits = N2S(L);
  if (digits.size() < W)
    digits.insert(0, W - digits.size(), ' ');
  return digits;
}

}  // namespace tovstring
