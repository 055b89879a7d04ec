/*
 * Checks the character classes on all 256 byte values and the conversion between 16-bit words and
 * hexadecimal text in both directions. Tables fix the exact format and the reading of unusual
 * text, and a loop over every word ties DECTOHEX and HEXTODEC together.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "tovstring.h"

namespace tovstring {
namespace {

// The search covers the characters of the set but not its terminator, so byte 0 belongs to no
// class.
bool in(const std::string& set, char c) {
  return set.find(c) != std::string::npos;
}

TEST(Classes, EveryByteAgainstTheCharacterSets) {
  const std::string letters = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
  const std::string digits = "0123456789";
  const std::string numbers = digits + ".-+";
  const std::string hex = digits + "ABCDEFabcdef";
  for (int b = 0; b < 256; ++b) {
    const char c = static_cast<char>(b);
    SCOPED_TRACE("byte " + std::to_string(b));
    EXPECT_EQ(ISALPHA(c), in(letters, c));
    EXPECT_EQ(ISNUM(c), in(numbers, c));
    EXPECT_EQ(ISDIGIT(c), in(digits, c));
    EXPECT_EQ(ISALPHANUM(c), in(letters, c) || in(numbers, c));
    EXPECT_EQ(ISALPHADIGIT(c), in(letters, c) || in(digits, c));
    EXPECT_EQ(ISHEXNUM(c), in(hex, c));
  }
}

TEST(Hex, DigitTable) {
  EXPECT_EQ(HEXSTR, "0123456789ABCDEF");
}

TEST(Hex, TwoOrFourCapitalDigitsAfterThePrefix) {
  struct Case {
    uint16_t value;
    std::string prefix;
    bool pad;
    std::string text;
  };
  // The high byte is written when it is not zero or when pad is set: 256 gives "$0100" unpadded,
  // while 10 needs pad to become "0x000A".
  const std::vector<Case> cases = {
      {0, "", false, "00"},         {0, "", true, "0000"},      {255, "$", false, "$FF"},
      {256, "$", false, "$0100"},   {10, "0x", true, "0x000A"}, {0xABCD, "", false, "ABCD"},
      {0xFFFF, "#", true, "#FFFF"}, {0x0F0, "h", false, "hF0"}, {1, "", false, "01"},
  };
  for (const auto& k : cases)
    EXPECT_EQ(DECTOHEX(k.value, k.prefix, k.pad), k.text) << k.value;
  EXPECT_EQ(DECTOHEX(255), "$FF");
  EXPECT_EQ(DECTOHEX(256), "$0100");
  EXPECT_EQ(DECTOHEX(0), "$00");
}

TEST(Hex, EveryWordRoundTrips) {
  // The counter is wider than 16 bits because a uint16_t would wrap to 0 after 0xFFFF and the loop
  // would not end.
  for (uint32_t w = 0; w <= 0xFFFF; ++w) {
    const auto word = static_cast<uint16_t>(w);
    ASSERT_EQ(HEXTODEC(DECTOHEX(word)), static_cast<int32_t>(w));
    ASSERT_EQ(HEXTODEC(LOWER(DECTOHEX(word, "", true))), static_cast<int32_t>(w));
  }
}

TEST(Hex, ReadsHexadecimalText) {
  // '$' is dropped wherever it stands, so "1$2" reads as 0x12 = 18. Nine digits lose the first one
  // modulo 2^32. The result -1 marks unreadable text but is also the value of "FFFFFFFF".
  const std::vector<std::pair<std::string, int32_t>> cases = {
      {"1A", 26},
      {"$FF", 255},
      {"ff", 255},
      {" $ff ", 255},
      {"1$2", 18},
      {"$$0$", 0},
      {"$ 1F", 31},
      {"7FFFFFFF", INT32_MAX},
      {"80000000", INT32_MIN},
      {"FFFFFFFF", -1},
      {"100000000", 0},
      {"123456789", 0x23456789},
      {std::string(300, '0') + "1F", 31},
      {"", -1},
      {"$", -1},
      {"   ", -1},
      {"12G", -1},
      {"1 0", -1},
      {"0x1F", -1},
      {"-1", -1},
      {"\t1", -1},
  };
  for (const auto& [text, value] : cases)
    EXPECT_EQ(HEXTODEC(text), value) << "'" << text << "'";
}

}  // namespace
}  // namespace tovstring
