/*
 * Checks the number text and the three derived quantities against tables of expected results,
 * including bounds and missing inputs. The number text is checked a second time against
 * text_from_printf, which builds it separately from the C library's output, over a dense range of
 * field values and random bit patterns. The tables for the quantities also fix what is printed:
 * one trace line for a dew point, nothing for the other two.
 */
#include "derived.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "record.h"
#include "test_support.h"

namespace vantora {
namespace {

using test_support::CaptureStdout;

TEST(GeneralNumberText, FifteenSignificantDigitsFixedWithoutTrailingZeros) {
  struct Row {
    double value;
    std::string text;
  };
  // Some rows turn on rounding at the fifteenth digit. 99999.99999999999 has sixteen nines and
  // rounds up to 100000, so the exponent must be read after rounding, not before.
  // 123456789012345678 keeps 123456789012346 and is filled up with three zeros.
  const std::vector<Row> rows = {
      {21.5, "21.5"},
      {20, "20"},
      {65, "65"},
      {-0.3, "-0.3"},
      {0, "0"},
      {-0.0, "0"},
      {0.1, "0.1"},
      {100, "100"},
      {-30000, "-30000"},
      {0.1 + 0.2, "0.3"},
      {1.0 / 3, "0.333333333333333"},
      {-2.0 / 3, "-0.666666666666667"},
      {99999.99999999999, "100000"},
      {214748364.7, "214748364.7"},
      {-214748364.8, "-214748364.8"},
      {123456789012345678.0, "123456789012346000"},
      {1e20, "100000000000000000000"},
      {0.0000001, "0.0000001"},
      {0.00012345678901234567, "0.000123456789012346"},
  };
  for (const Row& row : rows)
    EXPECT_EQ(general_number_text(row.value), row.text) << row.text;
}

// The same text formed from the C library's "%.14e", which rounds to the same 15 digits.
std::string text_from_printf(double value) {
  char buffer[64];
  if (!std::isfinite(value)) {
    std::snprintf(buffer, sizeof buffer, "%g", value);
    return buffer;
  }
  // Negative zero compares equal to zero, so it loses its sign here.
  if (value == 0)
    return "0";
  std::snprintf(buffer, sizeof buffer, "%.14e", value);
  const std::string text = buffer;
  const bool negative = text[0] == '-';
  const std::size_t start = negative ? 1 : 0;
  // atoi takes the sign and skips leading zeros: "e-05" gives -5.
  const int exponent = std::atoi(text.c_str() + text.find('e') + 1);
  // Leaves out the point after the first digit: 21.5 is written 2.15000000000000e+01, which strips
  // to the digits 215. With exponent 1, two digits are whole, giving "21.5".
  std::string digits = text.substr(start, 1) + text.substr(start + 2, 14);
  while (digits.size() > 1 && digits.back() == '0')
    digits.pop_back();
  std::string result = negative ? "-" : "";
  if (exponent < 0)
    return result + "0." + std::string(static_cast<std::size_t>(-exponent - 1), '0') + digits;
  const std::size_t whole = static_cast<std::size_t>(exponent) + 1;
  if (digits.size() <= whole)
    return result + digits + std::string(whole - digits.size(), '0');
  return result + digits.substr(0, whole) + "." + digits.substr(whole);
}

TEST(GeneralNumberText, SameTextAsThePrintfForm) {
  std::vector<double> values = {
      std::numeric_limits<double>::infinity(),
      -std::numeric_limits<double>::infinity(),
      std::numeric_limits<double>::quiet_NaN(),
      -std::numeric_limits<double>::quiet_NaN(),
      std::numeric_limits<double>::max(),
      std::numeric_limits<double>::lowest(),
      std::numeric_limits<double>::min(),
      std::numeric_limits<double>::denorm_min(),
      0.5,
      9.999999999999995,
      99.99999999999999,
      1e15,
      1e-5,
      -1e300,
      123456789012345.6,
      0.000999999999999999,
  };
  // Every temperature a field can give, as the chains form it, and every humidity.
  for (int tenths = -100000; tenths <= 100000; ++tenths)
    values.push_back(static_cast<double>(static_cast<long double>(tenths) / 10.0L));
  for (int rh = -1000; rh <= 1000; ++rh)
    values.push_back(rh);
  // Doubles of every magnitude, from random bit patterns.
  std::mt19937_64 random(215);
  // The generator's seed is fixed, so a failing value turns up again in every run. Some patterns
  // are infinities or NaNs, which take the "%g" branch.
  for (int i = 0; i < 200000; ++i) {
    const uint64_t bits = random();
    double value = 0;
    std::memcpy(&value, &bits, sizeof value);
    values.push_back(value);
  }
  // ASSERT stops at the first difference; with some 400000 values, one wrong rule could otherwise
  // flood the output.
  for (const double value : values)
    ASSERT_EQ(general_number_text(value), text_from_printf(value)) << text_from_printf(value);
}

TEST(CalcDewPoint, ExamplesAndBounds) {
  struct Row {
    double te, rh;
    int32_t expected;
    std::string trace;
  };
  // At RH 100 the root is 1 and the dew point equals TE; at RH 0 the root is 0 and 0.1 x TE - 112
  // remains. So TE 1.5 gives -1118.5 tenths and TE 2.5 gives -1117.5, and both round to the even
  // -1118.
  const std::vector<Row> rows = {
      {20.0, 50.0, 92, "Te = 20; RH = 50\n"},
      {25.0, 80.0, 213, "Te = 25; RH = 80\n"},
      {-5.0, 90.0, -64, "Te = -5; RH = 90\n"},
      {20.0, 100.0, 200, "Te = 20; RH = 100\n"},
      {20.0, 0.0, -1100, "Te = 20; RH = 0\n"},
      // d x 10 lands exactly on a half: ties go to the even neighbour.
      {1.5, 0.0, -1118, "Te = 1.5; RH = 0\n"},
      {2.5, 0.0, -1118, "Te = 2.5; RH = 0\n"},
      {21.5, 60.0, 134, "Te = 21.5; RH = 60\n"},
      {-0.3, 65.0, -62, "Te = -0.3; RH = 65\n"},
      {20.0, -30000.0, INIL, "Te = 20; RH = -30000\n"},
      {-30000.0, 50.0, INIL, "Te = -30000; RH = 50\n"},
      {20.0, -1.0, INIL, "Te = 20; RH = -1\n"},
      {20.0, -2147483648.0, INIL, "Te = 20; RH = -2147483648\n"},
      // Results beyond 32 bits are missing rather than wrapped.
      {214748364.7, 100.0, INT32_MAX, "Te = 214748364.7; RH = 100\n"},
      {300000000.0, 100.0, INIL, "Te = 300000000; RH = 100\n"},
  };
  for (const Row& row : rows) {
    // No row expects this value, so a path that forgets to set the result fails.
    int32_t dpv = 12345;
    CaptureStdout capture;
    CALCDEWPOINT(row.te, row.rh, dpv);
    EXPECT_EQ(dpv, row.expected) << row.trace;
    // The line is expected for missing inputs too, since it is printed before they are tested.
    EXPECT_EQ(capture.text(), row.trace);
  }
}

TEST(CalcHumidex, ExamplesAndBounds) {
  struct Row {
    int32_t t, dp, expected;
  };
  // clang-format off
  const std::vector<Row> rows = {
      {300, 200, 376},
      {200, 50, 200},          // the formula's 193 is raised to the air temperature
      {199, 150, INIL},
      {250, INIL, INIL},
      {200, 200, 276},
      {350, 250, 473},
      {INIL, 200, INIL},
      {300, -2732, INIL},      // the exponential overflows
      {300, -2750, INIL},      // the exponential passes the range of double only
      {300, INT32_MIN, INIL},  // above 32 bits
      {INT32_MAX, 200, INIL},  // above 32 bits
      {300, INT32_MAX, INIL},
  };
  // clang-format on
  for (const Row& row : rows) {
    CaptureStdout capture;
    EXPECT_EQ(CALCHUMIDEX(row.t, row.dp), row.expected) << row.t << " " << row.dp;
    EXPECT_EQ(capture.text(), "");
  }
}

TEST(WindChillIndex, ExamplesAndBounds) {
  struct Row {
    int32_t t, v, expected;
  };
  // For (-100, 50) the root is about 1.870, and -6.215 + 13.12 - 21.26 - 7.41 gives -21.77
  // degrees, hence -218. Winds of 48 and 49 stand on either side of the wind limit. A temperature
  // of 100 passes its own limit and is refused only for its result, while 101 is refused at once.
  const std::vector<Row> rows = {
      {-100, 50, -218},
      {0, 49, -81},
      {50, 60, INIL},  // -18 is above -5.0 degrees
      {-100, 48, INIL},
      {101, 100, INIL},
      {100, 49, INIL},  // 55 is above -5.0 degrees
      {-200, 100, -396},
      {INIL, 50, INIL},
      {-100, INIL, INIL},
      {-100, -100, INIL},
      {INT32_MIN, INT32_MAX, INIL},  // below 32 bits
  };
  for (const Row& row : rows) {
    CaptureStdout capture;
    EXPECT_EQ(WINDCHILLINDEX(row.t, row.v), row.expected) << row.t << " " << row.v;
    EXPECT_EQ(capture.text(), "");
  }
}

}  // namespace
}  // namespace vantora
