/*
 * Compares the case routines, SPACE, REPLICATE and the routines that set or justify a text in a
 * field with expected texts. The case test builds its expectations from two alphabets, while the
 * other tests mostly walk tables whose rows hold an input and its result. Two field tests share
 * one row type, so each input runs through the left, right and centred routine in turn.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "tovstring.h"

namespace tovstring {
namespace {

const std::string small_letters = "abcdefghijklmnopqrstuvwxyz";
const std::string capital_letters = "ABCDEFGHIJKLMNOPQRSTUVWXYZ";

// The expected letter comes from its position in the other alphabet, not from adding or
// subtracting 0x20, so the test does not repeat the arithmetic it checks. A byte found in neither
// alphabet, such as NUL or one above 127, must come back unchanged.
TEST(Case, EveryByteAgainstTheAlphabet) {
  for (int b = 0; b < 256; ++b) {
    const char c = static_cast<char>(b);
    const auto small = small_letters.find(c);
    const auto capital = capital_letters.find(c);
    const char up = small == std::string::npos ? c : capital_letters[small];
    const char down = capital == std::string::npos ? c : small_letters[capital];
    EXPECT_EQ(UPPER(std::string(1, c)), std::string(1, up)) << "byte " << b;
    EXPECT_EQ(LOWER(std::string(1, c)), std::string(1, down)) << "byte " << b;
  }
}

TEST(Case, WholeTexts) {
  // '{' directly follows 'z' in ASCII, and '[' and '@' enclose the capitals, so a range that is
  // one too wide shows here.
  EXPECT_EQ(UPPER("abz{"), "ABZ{");
  EXPECT_EQ(LOWER("AZ[@"), "az[@");
  EXPECT_EQ(UPPER("Mixed Case 12\xe9"), "MIXED CASE 12\xe9");
  EXPECT_EQ(UPPER(""), "");
  // Beyond 255 characters every character is still converted.
  EXPECT_EQ(UPPER(std::string(300, 'q')), std::string(300, 'Q'));
  EXPECT_EQ(LOWER(std::string(256, 'Q')), std::string(256, 'q'));
}

TEST(Repetition, SpacesAndCopiesUpTo255Characters) {
  EXPECT_EQ(SPACE(0), "");
  EXPECT_EQ(SPACE(3), "   ");
  EXPECT_EQ(SPACE(255), std::string(255, ' '));
  struct Case {
    std::string text;
    uint8_t times;
    std::size_t copies;
  };
  // Only whole copies that fit into 255 characters count: 85 times "abc" is exactly 255, while a
  // 128th "ab" would make 256. A text of 256 characters does not fit even once.
  const std::vector<Case> cases = {
      {"ab", 3, 3},
      {"abc", 100, 85},
      {"ab", 200, 127},
      {"x", 255, 255},
      {"", 5, 0},
      {"x", 0, 0},
      {std::string(255, 'y'), 2, 1},
      {std::string(256, 'y'), 1, 0},
  };
  for (const auto& k : cases) {
    std::string expected;
    for (std::size_t i = 0; i < k.copies; ++i)
      expected += k.text;
    EXPECT_EQ(REPLICATE(k.text, k.times), expected)
        << k.text.size() << " characters " << int{k.times} << " times";
  }
}

struct FieldCase {
  std::string text;
  uint8_t width;
  std::string left, right, centre;
};

TEST(Fields, SetIntoExactWidth) {
  // Centring "abcdefg" in 4 has an excess of 3: 3 / 2 = 1 character goes in front and two at the
  // end, leaving "bcde".
  const std::vector<FieldCase> cases = {
      {"ab", 5, "ab   ", "   ab", " ab  "},
      {"ab", 6, "ab    ", "    ab", "  ab  "},
      {"abcdef", 3, "abc", "def", "bcd"},
      {"abcdefg", 4, "abcd", "defg", "bcde"},
      {"abcdef", 5, "abcde", "bcdef", "abcde"},
      {"abc", 3, "abc", "abc", "abc"},
      {"abc", 0, "", "", ""},
      {"", 0, "", "", ""},
      {"", 2, "  ", "  ", "  "},
      {" a ", 5, " a   ", "   a ", "  a  "},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE("'" + k.text + "' in " + std::to_string(k.width));
    EXPECT_EQ(LSET(k.text, k.width), k.left);
    EXPECT_EQ(RSET(k.text, k.width), k.right);
    EXPECT_EQ(CSET(k.text, k.width), k.centre);
  }
}

TEST(Fields, CentreKeepsTheWidthForAnyExcess) {
  // Excesses of 511 and more would lose their halves modulo 256 in byte arithmetic.
  for (const std::size_t excess : {255u, 511u, 512u, 1000u}) {
    std::string text;
    // Ten letters of the repeating alphabet reveal where the cut began: for an excess of 512 it
    // starts at 256 with 'w', whereas a start at 0 would give 'a'.
    for (std::size_t i = 0; i < 10 + excess; ++i)
      text += static_cast<char>('a' + i % 26);
    const std::string centred = CSET(text, 10);
    ASSERT_EQ(centred.size(), 10u) << excess;
    EXPECT_EQ(centred, text.substr(excess / 2, 10)) << excess;
  }
}

TEST(Fields, JustifyRemovesSpacesOnTheAlignedSideOnly) {
  // In "  ab" at width 3, LSET alone would keep "  a"; trimming first gives "ab ".
  const std::vector<FieldCase> cases = {
      {"  ab", 5, "ab   ", "   ab", " ab  "},
      {"ab  ", 5, "ab   ", "   ab", " ab  "},
      {" ab ", 6, "ab    ", "    ab", "  ab  "},
      {"ab  ", 3, "ab ", " ab", "ab "},  // an odd surplus goes behind
      {"  ab", 3, "ab ", " ab", "ab "},
      {"    ", 2, "  ", "  ", "  "},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE("'" + k.text + "' in " + std::to_string(k.width));
    EXPECT_EQ(LJUST(k.text, k.width), k.left);
    EXPECT_EQ(RJUST(k.text, k.width), k.right);
    EXPECT_EQ(CJUST(k.text, k.width), k.centre);
  }
}

}  // namespace
}  // namespace tovstring
