#include "derived.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>

#include "record.h"
#include "trace.h"

namespace vantora {

namespace {

// The nearest extended value to 1/273.16, formed as a quotient of extended values.
constexpr long double kInverseTriplePoint = 1.0L / 273.16L;

// Rounds an extended intermediate to the double it is kept as. A finite value beyond the range of
// double is rounded as IEEE 754 rounds it (to the largest double below half an ulp past it, to an
// infinity from there on) instead of by a conversion the language leaves undefined.
double held_as_double(long double value) {
  constexpr long double kLargest = std::numeric_limits<double>::max();
  constexpr long double kHalfUlpPast = kLargest + 0x1p970L;
  if (value >= kHalfUlpPast)
    return std::numeric_limits<double>::infinity();
  if (value <= -kHalfUlpPast)
    return -std::numeric_limits<double>::infinity();
  if (value > kLargest)
    return std::numeric_limits<double>::max();
  if (value < -kLargest)
    return -std::numeric_limits<double>::max();
  return static_cast<double>(value);
}

// Rounds to the nearest integer (ties to even, the default rounding mode); INIL when the value
// is not finite or does not fit 32 bits.
int32_t round_to_tenths(long double value) {
  if (!std::isfinite(value))
    return INIL;
  const long double rounded = std::nearbyint(value);
  if (rounded < static_cast<long double>(INT32_MIN) ||
      rounded > static_cast<long double>(INT32_MAX))
    return INIL;
  return static_cast<int32_t>(rounded);
}

}  // namespace

std::string general_number_text(double value) {
  char buffer[64];
  if (!std::isfinite(value)) {
    // "inf", "-inf", "nan" or "-nan", as printf's "%g" writes them.
    return std::string(buffer, std::to_chars(buffer, buffer + sizeof buffer, value).ptr);
  }
  if (value == 0)
    return "0";
  // Fifteen significant digits, "-d.dddddddddddddde+XX", the text of printf's "%.14e".
  const char* const end =
      std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific, 14).ptr;
  const bool negative = buffer[0] == '-';
  const char* const mantissa = buffer + (negative ? 1 : 0);
  const char* const e = mantissa + 16;
  int exponent = 0;
  for (const char* digit = e + 2; digit < end; ++digit)
    exponent = exponent * 10 + (*digit - '0');
  if (e[1] == '-')
    exponent = -exponent;
  char digits[15];
  digits[0] = mantissa[0];
  std::memcpy(digits + 1, mantissa + 2, 14);
  std::size_t count = 15;
  while (count > 1 && digits[count - 1] == '0')
    --count;

  std::string result;
  result.reserve(count + 4 + static_cast<std::size_t>(exponent < 0 ? -exponent : exponent));
  if (negative)
    result += '-';
  if (exponent < 0) {
    result += "0.";
    result.append(static_cast<std::size_t>(-exponent - 1), '0');
    result.append(digits, count);
  } else {
    const std::size_t whole = static_cast<std::size_t>(exponent) + 1;
    if (count <= whole) {
      result.append(digits, count);
      result.append(whole - count, '0');
    } else {
      result.append(digits, whole);
      result += '.';
      result.append(digits + whole, count - whole);
    }
  }
  return result;
}

void CALCDEWPOINT(double TE, double RH, int32_t& DPV) {
  print_line("Te = " + general_number_text(TE) + "; RH = " + general_number_text(RH));
  // A negative humidity has no root below; a missing one is -30000.
  if (TE == -30000.0 || RH == -30000.0 || RH < 0) {
    DPV = INIL;
    return;
  }
  const double q = RH / 100;
  const long double p = q == 0 ? 0.0L : std::exp(0.125L * std::log(static_cast<long double>(q)));
  const long double bracket = 112 + 0.9L * TE;
  const long double d = p * bracket + 0.1L * TE - 112;
  DPV = round_to_tenths(d * 10);
}

int32_t CALCHUMIDEX(int32_t T, int32_t DP) {
  if (T < 200 || DP == INIL)
    return INIL;
  const double dew_point = DP / 10.0;
  const double a = held_as_double(kInverseTriplePoint - 1 / (dew_point + 273.16L));
  const double b = held_as_double(std::exp(a * 5417.753L));
  const double c = held_as_double(6.11L * b - 10);
  const double h = held_as_double(0.5555L * c + T / 10.0);
  const double tenths = h * 10;
  const int32_t r = round_to_tenths(tenths);
  if (r == INIL)
    return INIL;
  return r > T ? r : T;
}

int32_t WINDCHILLINDEX(int32_t T, int32_t V) {
  if (T == INIL || V == INIL || T > 100 || V <= 48)
    return INIL;
  const double t = T / 10.0;
  const double v = V;
  const double w1 = held_as_double(t * 0.6215L);
  const long double root = std::exp(0.16L * std::log(static_cast<long double>(v)));
  const double w2 = held_as_double(root * 11.37L);
  const double w3 = held_as_double(root * (t * 0.3965L));
  const double w = held_as_double(static_cast<long double>(w1) + 13.12L - w2 + w3);
  const double tenths = w * 10;
  const int32_t r = round_to_tenths(tenths);
  if (r == INIL || r > -50)
    return INIL;
  return r;
}

}  // namespace vantora
