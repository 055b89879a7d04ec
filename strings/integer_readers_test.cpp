#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "tovstring.h"

namespace tovstring {
namespace {

using namespace std::string_literals;  // texts with NUL characters

struct Row {
  std::string text;
  int64_t value;
  int32_t code;
};

std::string shown(const std::string& text) {
  std::string out;
  for (const char c : text) {
    if (c == '\0')
      out += "\\0";
    else if (c == '\t')
      out += "\\t";
    else
      out += c;
  }
  return "'" + out + "'";
}

const std::vector<Row>& integer_rows() {
  static const std::vector<Row> rows = {
      // Plain forms, signs, prefixes and zeros.
      {" 42 ", 42, 0},
      {"007", 7, 0},
      {"0", 0, 0},
      {"000", 0, 0},
      {"-0", 0, 0},
      {"-8", -8, 0},
      {"+8", 8, 0},
      {"$1F", 31, 0},
      {"0x1F", 31, 0},
      {"0X1f", 31, 0},
      {"x1f", 31, 0},
      {"X1F", 31, 0},
      // The first letter digit of each case, alone after the prefix.
      {"$A", 10, 0},
      {"$a", 10, 0},
      {"$0", 0, 0},
      {"%101", 5, 0},
      {"&17", 15, 0},
      {"-$10", -16, 0},
      {"00x1F", 0, 3},  // zeros are skipped after the prefix, not before it
      {"$00ff", 255, 0},
      // Tabs and spaces before the sign are skipped; anything after the digits fails.
      {"\t7", 7, 0},
      {"\t \t-3", -3, 0},
      {"7\t", 0, 2},
      {"1 2", 0, 2},
      {"- 5", 0, 2},
      // Nothing to read.
      {"", 0, 1},
      {"    ", 0, 1},
      {"+", 0, 2},
      {"-", 0, 2},
      {"$", 0, 2},
      {"x", 0, 2},
      {"%", 0, 2},
      {"0x", 0, 3},
      {"-$", 0, 3},
      // Characters that are no digit of the base.
      {"12abc", 0, 3},
      {"1A", 0, 2},
      {"%102", 0, 4},
      {"&8", 0, 2},
      {"$G", 0, 2},
      {"--5", 0, 2},
      {"+-5", 0, 2},
      {"1.5", 0, 2},
      // A NUL ends the digits once one has been read, a skipped zero included.
      {"5\0x"s, 5, 0},
      {"12\0"s, 12, 0},
      {"0\0"s, 0, 0},
      {"00\0"s, 0, 0},
      {"\0"s, 0, 1},
      {"$\0"s, 0, 2},
      {"-\0"s, 0, 2},
      // The bytes next to the digits and letters are no digits.
      {"1Z", 0, 2},
      {"2_", 0, 2},
      {"7`", 0, 2},
      // The low 32 bits are kept within the magnitude limit.
      {"2147483647", INT32_MAX, 0},
      {"-2147483648", INT32_MIN, 0},
      {"2147483648", INT32_MIN, 0},
      {"4294967296", 0, 0},
      {"4294967297", 1, 0},
      {"-4294967295", 1, 0},
      {"9223372036854775807", -1, 0},
      {"-9223372036854775808", 0, 0},
      {"0000000000000000000009223372036854775807", -1, 0},
      {"$FFFFFFFFFFFFFFFF", -1, 0},
      {"-$FFFFFFFFFFFFFFFF", 1, 0},
      {"%" + std::string(64, '1'), -1, 0},
      {"&1777777777777777777777", -1, 0},
      // One past the magnitude limit fails at the digit that crosses it.
      {"9223372036854775808", 0, 19},
      {"-9223372036854775809", 0, 20},
      {"99999999999999999999", 0, 19},
      {"92233720368547758070", 0, 20},
      {"$10000000000000000", 0, 18},
      {"%1" + std::string(64, '0'), 0, 66},
      {"&2000000000000000000000", 0, 23},
      // Lengths: the trimmed text counts.
      {std::string(254, '0') + "7", 7, 0},
      {std::string(300, ' ') + "42" + std::string(300, ' '), 42, 0},
      {std::string(256, '1'), 0, 256},
      {std::string(255, '1'), 0, 20},
  };
  return rows;
}

TEST(IntegerReaders, AtoiAndAtolReadTheTable) {
  for (const auto& row : integer_rows()) {
    SCOPED_TRACE(shown(row.text));
    CODE = -7;
    EXPECT_EQ(ATOI(row.text), row.value);
    EXPECT_EQ(CODE, row.code);
    CODE = -7;
    EXPECT_EQ(ATOL(row.text), row.value);
    EXPECT_EQ(CODE, row.code);
  }
}

TEST(IntegerReaders, AtobReadsTheTable) {
  const std::vector<Row> rows = {
      {"255", 255, 0},
      {" 0 ", 0, 0},
      {"$ff", 255, 0},
      {"%11111111", 255, 0},
      {"300", 44, 0},  // low 8 bits
      {"256", 0, 0},
      {"18446744073709551615", 255, 0},  // the limit is 2^64 - 1 in base 10 too
      {"$FFFFFFFFFFFFFFFF", 255, 0},
      {"18446744073709551616", 0, 20},
      // A minus sign fails where the digits would begin.
      {"-5", 0, 2},
      {"-0", 0, 2},
      {"-007", 0, 4},
      {"-$5", 0, 3},
      {"-0x0F", 0, 5},
      {"-", 0, 2},
      {"", 0, 1},
      {"12x", 0, 3},
      {"7\0"s, 7, 0},
      {std::string(256, '1'), 0, 256},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(shown(row.text));
    CODE = -7;
    EXPECT_EQ(ATOB(row.text), row.value);
    EXPECT_EQ(CODE, row.code);
  }
}

TEST(IntegerReaders, EveryCallOverwritesTheCode) {
  EXPECT_EQ(ATOI("x"), 0);
  EXPECT_EQ(CODE, 2);
  EXPECT_EQ(ATOB("9"), 9);
  EXPECT_EQ(CODE, 0);
  EXPECT_EQ(ATOL("abc"), 0);
  EXPECT_EQ(CODE, 1);
  EXPECT_EQ(ATOI("12"), 12);
  EXPECT_EQ(CODE, 0);
}

}  // namespace
}  // namespace tovstring
