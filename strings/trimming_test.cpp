/*
 * Checks trimming, the tokenizer and integer text in tovstring against literal expectations. The
 * tokenizer tests go through expect_tokens, which calls STOKEN repeatedly on one source and
 * compares both the token and what is left, since STOKEN changes its source. Several texts are
 * longer than 255 characters or hold NUL bytes, so that neither a byte-sized position nor C string
 * handling could pass.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "tovstring.h"

namespace tovstring {
namespace {

// One input with the results expected from LTRIM, RTRIM and TRIM, in that order; ALLTRIM shares
// the last.
struct TrimCase {
  std::string text;
  char c;
  std::string left, right, both;
};

TEST(Trimming, RemovesOnlyTheRepeatedCharacterAtTheEnds) {
  // Texts with a NUL are built with an explicit length, because construction from a plain literal
  // would stop at the first NUL.
  const std::vector<TrimCase> cases = {
      {"  a b  ", ' ', "a b  ", "  a b", "a b"},
      {"xxaxx", 'x', "axx", "xxa", "a"},
      {"axa", 'x', "axa", "axa", "axa"},
      {"    ", ' ', "", "", ""},
      {"", ' ', "", "", ""},
      {"\ta ", ' ', "\ta ", "\ta", "\ta"},  // a tab is an ordinary character
      {" \t", '\t', " \t", " ", " "},
      {std::string("\0a\0", 3), '\0', "a" + std::string(1, '\0'), std::string("\0a", 2), "a"},
      {"", '\0', "", "", ""},
      {std::string(2, '\0'), '\0', "", "", ""},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE("text '" + k.text + "' char '" + std::string(1, k.c) + "'");
    EXPECT_EQ(LTRIM(k.text, k.c), k.left);
    EXPECT_EQ(RTRIM(k.text, k.c), k.right);
    EXPECT_EQ(TRIM(k.text, k.c), k.both);
    EXPECT_EQ(ALLTRIM(k.text, k.c), k.both);
    // The overloads without a character trim spaces, so they can be compared only on rows whose
    // character is the space.
    if (k.c == ' ') {
      EXPECT_EQ(LTRIM(k.text), k.left);
      EXPECT_EQ(RTRIM(k.text), k.right);
      EXPECT_EQ(TRIM(k.text), k.both);
      EXPECT_EQ(ALLTRIM(k.text), k.both);
    }
  }
}

TEST(Trimming, LongTextsAreTrimmedWhole) {
  const std::string body(300, 'a');
  // 260 and 270 spaces would wrap to 4 and 14 in a byte and leave most of the padding in place.
  EXPECT_EQ(TRIM(std::string(260, ' ') + body + std::string(270, ' ')), body);
}

// Each step: the token expected and the source left behind.
struct TokenStep {
  std::string token, rest;
};

// The source is taken by value and shared by the steps, so each step starts from what the one
// before left behind.
void expect_tokens(std::string source, char delimiter, const std::vector<TokenStep>& steps) {
  for (const auto& step : steps) {
    EXPECT_EQ(STOKEN(delimiter, source), step.token);
    EXPECT_EQ(source, step.rest);
  }
}

// A string literal as delimiter selects this overload, which exercises the STOKEN that takes a
// text.
void expect_tokens(std::string source, const std::string& delimiter,
                   const std::vector<TokenStep>& steps) {
  for (const auto& step : steps) {
    EXPECT_EQ(STOKEN(delimiter, source), step.token);
    EXPECT_EQ(source, step.rest);
  }
}

TEST(Tokenizer, CutsTokensOffTheFrontAndStaysEmptyAtTheEnd) {
  // The source itself is not trimmed: " b ,c" keeps its leading space, and the space goes when "b"
  // is returned. Calls after the end keep giving "".
  expect_tokens("a, b ,c", ',', {{"a", " b ,c"}, {"b", "c"}, {"c", ""}, {"", ""}});
  expect_tokens(",x", ',', {{"", "x"}});
  expect_tokens("   ", ',', {{"", ""}});
  expect_tokens("", ',', {{"", ""}, {"", ""}});
  // One delimiter goes per call, so a run of spaces yields empty tokens.
  expect_tokens("  a b", ' ', {{"", " a b"}, {"", "a b"}, {"a", "b"}, {"b", ""}});
  // Inner spaces and other delimiters stay inside a token.
  expect_tokens(" Light rain, fog \",\"x", "\",", {{"Light rain, fog", "\"x"}});
}

TEST(Tokenizer, DelimiterTextLeavesWithTheToken) {
  // The first delimiter is at offset 1, so three characters leave the source: the token and both
  // delimiter characters.
  expect_tokens("1ab2ab", "ab", {{"1", "2ab"}, {"2", ""}, {"", ""}});
  expect_tokens("a\",b", "\",", {{"a", "b"}});
  expect_tokens("abc", "abcd", {{"abc", ""}});
  expect_tokens("aab", "ab", {{"a", ""}});
}

TEST(Tokenizer, EmptyDelimiterTextTakesTheWholeSource) {
  // std::string::find would report an empty text at offset 0, which would cut off an empty token
  // and leave the source unchanged for ever.
  expect_tokens("  a,b  ", "", {{"a,b", ""}});
}

TEST(Tokenizer, FindsADelimiterBeyondTheByteRange) {
  // Position 300 would wrap to 44 in a byte; the true position is used.
  std::string source = std::string(299, 'a') + "," + "tail";
  EXPECT_EQ(STOKEN(',', source), std::string(299, 'a'));
  EXPECT_EQ(source, "tail");
  // Position 256 would read as no delimiter in a byte.
  source = std::string(255, 'b') + ";;rest";
  EXPECT_EQ(STOKEN(";;", source), std::string(255, 'b'));
  EXPECT_EQ(source, "rest");
}

TEST(IntegerText, PlainDecimalDigits) {
  // INT32_MIN has no positive counterpart in 32 bits, so a conversion that negates first would
  // fail on it.
  const std::vector<std::pair<int32_t, std::string>> cases = {
      {0, "0"},
      {-5, "-5"},
      {7, "7"},
      {1000, "1000"},
      {INT32_MAX, "2147483647"},
      {INT32_MIN, "-2147483648"},
  };
  for (const auto& [value, text] : cases)
    EXPECT_EQ(N2S(value), text);
}

TEST(IntegerText, RightAlignedWithoutCutting) {
  struct Case {
    int32_t value;
    uint8_t width;
    std::string text;
  };
  const std::vector<Case> cases = {
      {5, 3, "  5"}, {-5, 3, " -5"},  {12345, 3, "12345"}, {123, 3, "123"},
      {7, 0, "7"},   {-42, 0, "-42"}, {0, 1, "0"},         {1, 255, std::string(254, ' ') + "1"},
  };
  // The width is converted to int because a uint8_t would be streamed as a character.
  for (const auto& k : cases)
    EXPECT_EQ(CN2S(k.value, k.width), k.text) << k.value << " in " << int{k.width};
}

TEST(Library, VersionText) {
  EXPECT_EQ(SOFTWARE_VERSION, "2.00");
}

}  // namespace
}  // namespace tovstring
