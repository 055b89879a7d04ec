/*
 * Runs the substring, splicing and run-counting routines of tovstring over literal inputs and
 * compares exact results. Most tests fill a table of local Case rows and loop over it, so a new
 * edge case is normally one more row. Twin routines share a row, which keeps MIDSTR and MID equal
 * to SUBSTR, LEFTSTR equal to LEFT and RIGHTSTR equal to RIGHT. Some texts are longer than 255
 * characters, because arguments and counts are bytes while the texts are not limited to that size.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "tovstring.h"

namespace tovstring {
namespace {

TEST(Substrings, PiecesFromAPosition) {
  struct Case {
    std::string text;
    uint8_t start, len;
    std::string piece;
  };
  // Position 5 with length 10 has just two characters left and gives "ef"; position 7 is one past
  // the end of six and gives "".
  const std::vector<Case> cases = {
      {"abcdef", 2, 3, "bcd"}, {"abcdef", 5, 10, "ef"},      {"abcdef", 7, 1, ""},
      {"abcdef", 0, 3, "abc"}, {"abcdef", 1, 3, "abc"},      {"abcdef", 3, 0, ""},
      {"abcdef", 6, 1, "f"},   {"abcdef", 1, 255, "abcdef"}, {"", 0, 5, ""},
      {"", 1, 1, ""},          {"abcdef", 255, 255, ""},
  };
  for (const auto& k : cases) {
    // std::to_string takes the byte as an integer, so the trace shows a number and not a raw
    // character.
    SCOPED_TRACE(k.text + " from " + std::to_string(k.start) + " len " + std::to_string(k.len));
    EXPECT_EQ(SUBSTR(k.text, k.start, k.len), k.piece);
    EXPECT_EQ(MIDSTR(k.text, k.start, k.len), k.piece);
    EXPECT_EQ(MID(k.text, k.start, k.len), k.piece);
  }
}

TEST(Substrings, LeftAndRightEnds) {
  struct Case {
    std::string text;
    uint8_t len;
    std::string left, right;
  };
  const std::vector<Case> cases = {
      {"abcdef", 2, "ab", "ef"},
      {"abc", 5, "abc", "abc"},
      {"abc", 3, "abc", "abc"},
      {"abc", 0, "", ""},
      {"", 3, "", ""},
      {std::string(300, 'z'), 255, std::string(255, 'z'), std::string(255, 'z')},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.text + " len " + std::to_string(k.len));
    EXPECT_EQ(LEFT(k.text, k.len), k.left);
    EXPECT_EQ(LEFTSTR(k.text, k.len), k.left);
    EXPECT_EQ(RIGHT(k.text, k.len), k.right);
    EXPECT_EQ(RIGHTSTR(k.text, k.len), k.right);
  }
  // The text has 1 + 299 + 2 = 302 characters, so the last three start at offset 299, which a byte
  // could not hold.
  EXPECT_EQ(RIGHT("a" + std::string(299, 'b') + "cd", 3), "bcd");
}

TEST(Splicing, StuffDeletesThenInserts) {
  struct Case {
    std::string text;
    uint8_t start, del;
    std::string ins, result;
  };
  // START is compared with the length left after the deletion: in "abc", 2, 1, "X" the erase
  // leaves "ac", and 2 is not below 2, so X is appended. DEL 200 simply stops at the end of the
  // text.
  const std::vector<Case> cases = {
      {"abcdef", 2, 3, "XY", "aXYef"},
      {"abcd", 3, 0, "X", "abXcd"},
      // A START equal to the length after deletion appends after the last character.
      {"abc", 3, 0, "X", "abcX"},
      {"abc", 2, 1, "X", "acX"},
      {"abc", 0, 2, "X", "Xabc"},  // nothing is removed at START 0
      {"abc", 2, 1, "", "ac"},
      {"abc", 3, 1, "", "ab"},  // the last character removed
      {"abc", 3, 1, "X", "abX"},
      {"", 0, 0, "X", "X"},
      {"abc", 1, 0, "X", "Xabc"},
      {"abc", 9, 2, "X", "abcX"},  // beyond the end: nothing removed, appended
      {"abcdef", 3, 200, "", "ab"},
      {"abcdef", 3, 200, "X", "abX"},
      {"abc", 1, 3, "XYZ", "XYZ"},
      {"abc", 0, 0, "", "abc"},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.text + " at " + std::to_string(k.start) + " del " + std::to_string(k.del) +
                 " ins " + k.ins);
    EXPECT_EQ(STUFF(k.text, k.start, k.del, k.ins), k.result);
  }
}

TEST(Splicing, WeaveTakesCharactersInTurn) {
  // Each row holds S1, S2 and the woven text; the rest of the longer text follows once the shorter
  // one runs out.
  const std::vector<std::vector<std::string>> cases = {
      {"abc", "123", "a1b2c3"}, {"abcd", "12", "a1b2cd"}, {"ab", "1234", "a1b234"},
      {"a", "", "a"},           {"", "1", "1"},           {"", "", ""},
  };
  for (const auto& k : cases)
    EXPECT_EQ(CWEAVE(k[0], k[1]), k[2]) << k[0] << " with " << k[1];
  const std::string woven = CWEAVE(std::string(300, 'a'), std::string(300, 'b'));
  ASSERT_EQ(woven.size(), 600u);
  // Offset 590 is even, so the last ten characters start with one from the first text.
  EXPECT_EQ(woven.substr(590), "ababababab");
}

TEST(Splicing, StrcatAppendsInPlace) {
  std::string s = "ab";
  STRCAT(s, "cd");
  EXPECT_EQ(s, "abcd");
  STRCAT(s, "");
  EXPECT_EQ(s, "abcd");
  std::string empty;
  STRCAT(empty, "x");
  EXPECT_EQ(empty, "x");
}

TEST(Runs, CountsAtEitherEnd) {
  struct Case {
    char t;
    std::string text;
    uint8_t leading, trailing;
  };
  // In "aaa" no other character is found, so both counts fall back to the text's size. The row of
  // 255 is the largest run reported without being capped.
  const std::vector<Case> cases = {
      {'0', "0012", 2, 0},
      {'x', "", 0, 0},
      {'a', "aaa", 3, 3},
      {' ', "ab  ", 0, 2},
      {'b', "ab", 0, 1},
      {'a', "abca", 1, 1},
      {'z', std::string(255, 'z'), 255, 255},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(std::string(1, k.t) + " in '" + k.text + "'");
    EXPECT_EQ(COUNT_LEADING(k.t, k.text), k.leading);
    EXPECT_EQ(COUNT_TRAILING(k.t, k.text), k.trailing);
  }
}

TEST(Runs, LongRunsStopAtTheLargestCountInsteadOfWrapping) {
  // 256 would wrap to 0 and 300 to 44 in a byte.
  for (const std::size_t n : {256u, 300u, 511u, 512u}) {
    // The "x" added below ends the run, so the count comes from the position of a differing
    // character and not from the size of the text.
    const std::string run(n, 'q');
    EXPECT_EQ(COUNT_LEADING('q', run + "x"), 255) << n;
    EXPECT_EQ(COUNT_TRAILING('q', "x" + run), 255) << n;
  }
}

}  // namespace
}  // namespace tovstring
