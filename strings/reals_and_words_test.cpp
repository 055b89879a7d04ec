/*
 * Checks real numbers written by R2S and CR2S, read back by ATOR, and the words and file sizes
 * built from other values. The writers are compared character by character, the reader by its
 * value together with the CODE it leaves behind. A round trip joins R2S to ATOR, and NaN has its
 * own reader test because it equals nothing, itself included.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "tovstring.h"

namespace tovstring {
namespace {

constexpr double inf = std::numeric_limits<double>::infinity();
constexpr double nan = std::numeric_limits<double>::quiet_NaN();

TEST(RealText, SeventeenSignificantDigitsInExponentialForm) {
  // The sign place holds "-" only for values below zero, so -0.0 gets a space like 0.0. Words are
  // padded to 24 characters, the length of the ordinary results here: 20 spaces and four letters
  // or signs for an infinity, 21 and three for NaN.
  const std::vector<std::pair<double, std::string>> cases = {
      {1.5, " 1.5000000000000000E+000"},
      {0.0, " 0.0000000000000000E+000"},
      {-0.0, " 0.0000000000000000E+000"},
      {0.1, " 1.0000000000000001E-001"},
      {-2.5, "-2.5000000000000000E+000"},
      {2.0 / 3, " 6.6666666666666663E-001"},
      {123456789.0, " 1.2345678900000000E+008"},
      {1e300, " 1.0000000000000001E+300"},
      {-1e-100, "-1.0000000000000000E-100"},
      {5e-324, " 4.9406564584124654E-324"},
      {1.7976931348623157e308, " 1.7976931348623157E+308"},
      {inf, std::string(20, ' ') + "+Inf"},
      {-inf, std::string(20, ' ') + "-Inf"},
      {nan, std::string(21, ' ') + "Nan"},
  };
  for (const auto& [value, text] : cases)
    EXPECT_EQ(R2S(value), text);
}

TEST(RealText, FixedDecimalsRoundedHalfAwayOnTheExactValue) {
  struct Case {
    double value;
    uint8_t width, decimals;
    std::string text;
  };
  // In 1000000000000000.25 the seventeenth significant digit is the first decimal, 2; the 5 after
  // it rounds it up to 3, and the second decimal shows 0. The switch to exponential form depends
  // on length: 1.5 with 253 decimals has exactly 255 characters and stays fixed, with 255 decimals
  // it would have 257. Width 20 then leaves 20 - 7 = 13 digits for 1e300.
  const std::vector<Case> cases = {
      {1.2, 3, 1, "1.2"},
      {2.5, 6, 2, "  2.50"},
      {-3.14159, 0, 3, "-3.142"},
      {7, 0, 0, "7"},
      {0, 0, 0, "0"},
      {0, 5, 2, " 0.00"},
      {0.25, 0, 1, "0.3"},  // an exact half goes away from zero
      {-0.25, 0, 1, "-0.3"},
      {2.675, 0, 2, "2.67"},  // the double lies just below 2.675
      {0.5, 0, 0, "1"},
      {-0.5, 0, 0, "-1"},
      {1.5, 0, 0, "2"},
      {2.5, 0, 0, "3"},
      {0.15, 0, 1, "0.1"},
      {0.05, 0, 1, "0.1"},
      {0.96, 0, 1, "1.0"},  // the carry reaches the integer part
      {9.99, 0, 1, "10.0"},
      {99.5, 2, 0, "100"},  // longer than the width: not cut
      {0.123, 0, 5, "0.12300"},
      {-0.001, 0, 1, "-0.0"},  // the sign belongs to the value, not to the digits shown
      {5e-324, 0, 3, "0.000"},
      // Digits beyond the seventeenth significant one show "0"; the rounding happens there.
      {0.1, 0, 20, "0.10000000000000001000"},
      {1180591620717411303424.0, 0, 0, "1180591620717411300000"},
      {1000000000000000.25, 0, 2, "1000000000000000.30"},
      {1e20, 0, 1, "100000000000000000000.0"},
      {1.5, 0, 253, "1." + std::string(1, '5') + std::string(252, '0')},
      // Longer than 255 characters: exponential with width - 7 digits, from 2 to 17.
      {1.5, 0, 255, " 1.5E+000"},
      {1e300, 0, 0, " 1.0E+300"},
      {1e300, 20, 0, " 1.000000000000E+300"},
      {-2.5, 30, 255, "      -2.5000000000000000E+000"},
      {-1.25e299, 13, 0, "-1.25000E+299"},
      {inf, 6, 2, "  +Inf"},
      {-inf, 0, 0, "-Inf"},
      {nan, 5, 1, "  Nan"},
  };
  for (const auto& k : cases) {
    // R2S shows 17 significant digits, enough to tell neighbouring doubles apart when a row fails.
    SCOPED_TRACE(R2S(k.value) + " width " + std::to_string(k.width) + " decimals " +
                 std::to_string(k.decimals));
    EXPECT_EQ(CR2S(k.value, k.width, k.decimals), k.text);
  }
}

// On failure the value is 0 and code is the 1-based position in the trimmed text, or 256 when that
// text is longer than 255 characters; code 0 means success.
struct RealRow {
  std::string text;
  double value;
  int32_t code;
};

TEST(RealReader, ReadsTheTable) {
  // Range is judged on mantissa and exponent together. A 1 with 199 zeros and "e150" is 10^349 and
  // overflows, yet with "e-150" it is 1e49. For the ties, 9007199254740993 is 2^53 + 1, halfway
  // between two doubles, and any further non-zero fraction digit tips it upwards.
  const std::vector<RealRow> rows = {
      {"2.5", 2.5, 0},
      {" -1e3 ", -1000, 0},
      {"+4", 4, 0},
      {"-.5", -0.5, 0},
      {"5.", 5, 0},
      {"1e+5", 1e5, 0},
      {"1E-2", 0.01, 0},
      {"0.1", 0.1, 0},
      {"007.50", 7.5, 0},
      // Nearest double: the exact half between two doubles goes to the even one.
      {"9007199254740993", 9007199254740992.0, 0},
      {"9007199254740993.0000000001", 9007199254740994.0, 0},
      {"0.1000000000000000055511151231257827", 0.1, 0},
      {"0." + std::string(240, '0') + "1e241", 1.0, 0},
      {"4.9406564584124654e-324", 5e-324, 0},
      {"1e-400", 0, 0},
      {"1e400", inf, 0},
      {"-1e400", -inf, 0},
      {"1e99999999999999999999", inf, 0},
      {"0e99999999999999999999", 0, 0},
      {"0.000000001e-99999999999999999999", 0, 0},
      // Past the range through the integer digits, or below it through the fraction's zeros.
      {"1" + std::string(199, '0') + "e150", inf, 0},
      {"-1" + std::string(199, '0') + "e150", -inf, 0},
      {"0." + std::string(200, '0') + "1e-150", 0, 0},
      {"1" + std::string(199, '0') + "e-150", 1e49, 0},
      {"0." + std::string(200, '0') + "1e150", 1e-51, 0},
      // No mantissa digit reads as zero.
      {".", 0, 0},
      {"E5", 0, 0},
      {".e5", 0, 0},
      // Words.
      {"inf", inf, 0},
      {"-INF", -inf, 0},
      {"+Inf", inf, 0},
      // Failures: the position in the trimmed text.
      {"", 0, 1},
      {"   ", 0, 1},
      {"+", 0, 2},
      {"-", 0, 2},
      {"1.5x", 0, 4},
      {"1e", 0, 3},
      {"e", 0, 2},
      {"1e+", 0, 4},
      {"1e--5", 0, 4},
      {"1e5x", 0, 4},
      {"1e5.5", 0, 4},
      {"1.2.3", 0, 4},
      {"1 2", 0, 2},
      {"- 5", 0, 2},
      {"--5", 0, 2},
      {"\t5", 0, 1},
      {"abc", 0, 1},
      {"infinity", 0, 1},
      {"in", 0, 1},
      {"1inf", 0, 2},
      {"1,5", 0, 2},
      {std::string(256, '1'), 0, 256},
      {std::string(300, ' ') + "3" + std::string(300, ' '), 3, 0},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE("'" + row.text + "'");
    // ATOR sets 0 or a positive code, so -7 would survive only if a call left CODE untouched.
    CODE = -7;
    const double value = ATOR(row.text);
    EXPECT_EQ(CODE, row.code);
    // The comparison is exact, without a tolerance, but 0.0 equals -0.0, so the sign of a zero is
    // not checked.
    EXPECT_EQ(value, row.value);
  }
}

TEST(RealReader, NotANumberInAnyCase) {
  for (const std::string text : {"nan", "NaN", " -nAn ", "+NAN"}) {
    CODE = -7;
    EXPECT_TRUE(std::isnan(ATOR(text))) << text;
    EXPECT_EQ(CODE, 0) << text;
  }
}

TEST(RealReader, RoundTripsTheExponentialText) {
  // Seventeen significant digits identify a double uniquely, so exact equality is required even
  // for the smallest subnormal and the largest finite value. The space R2S writes before a
  // positive number must be accepted by ATOR.
  for (const double value : {0.1, -2.0 / 3, 1e300, 5e-324, 1.7976931348623157e308, 12345.678}) {
    EXPECT_EQ(ATOR(R2S(value)), value) << R2S(value);
    EXPECT_EQ(CODE, 0);
  }
}

// The fixed word pairs go through BOOTOSTR, which returns the chosen argument unchanged.
TEST(BooleanWords, ChosenByTheValue) {
  EXPECT_EQ(BOOTOSTRYN(true), "Yes");
  EXPECT_EQ(BOOTOSTRYN(false), "No");
  EXPECT_EQ(BOOTOSTRTF(true), "True");
  EXPECT_EQ(BOOTOSTRTF(false), "False");
  EXPECT_EQ(BOOTOSTR(true, "", "x"), "");
  EXPECT_EQ(BOOTOSTR(false, "on", "off"), "off");
}

TEST(FileSize, DecimalStepsWithHalvesToEven) {
  // The unit is chosen from the size before rounding, so 9950 is still shown in tenths: 99.5
  // rounds to 100 and gives "10.0K", not "10K". Halves go to the even neighbour: 1250 is 12.5
  // tenths and becomes "1.2K", 1350 is 13.5 and becomes "1.4K". Every negative size is below 1000
  // and therefore stays in bytes.
  const std::vector<std::pair<int64_t, std::string>> cases = {
      {0, "0b"},
      {999, "999b"},
      {-5, "-5b"},
      {1000, "1.0K"},
      {1234, "1.2K"},
      {1250, "1.2K"},
      {1350, "1.4K"},
      {1050, "1.0K"},
      {9949, "9.9K"},
      {9950, "10.0K"},
      {9999, "10.0K"},
      {10000, "10K"},
      {10499, "10K"},
      {10500, "10K"},
      {11500, "12K"},
      {999999, "1000K"},
      {1000000, "1.0M"},
      {1234567, "1.2M"},
      {9999999, "10.0M"},
      {10000000, "10M"},
      {12345678, "12M"},
      {999999999, "1000M"},
      {1000000000, "1.0G"},
      {1500000000, "1.5G"},
      {9999999999, "10.0G"},
      {10000000000, "10G"},
      {25000000000, "25G"},
      // Beyond 32-bit numbers, which the widened conversion writes in full.
      {3000000000000000000, "3000000000G"},
      {INT64_MAX, "9223372037G"},
      {-3000000000, "-3000000000b"},
      {INT64_MIN, "-9223372036854775808b"},
  };
  for (const auto& [size, text] : cases)
    EXPECT_EQ(SCALEFILESIZE(size), text) << size;
}

}  // namespace
}  // namespace tovstring
