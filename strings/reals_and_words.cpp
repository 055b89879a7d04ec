// Real numbers as text and back, boolean words and file-size text.
#include <charconv>
#include <cmath>
#include <cstdint>
#include <string>
#include <system_error>

#include "tovstring.h"

namespace tovstring {

namespace {

// Words for the values that have no digits, right-aligned in `width` characters.
std::string special_word(double r, std::string::size_type width) {
  std::string word = std::isnan(r) ? "Nan" : (r < 0 ? "-Inf" : "+Inf");
  if (word.size() < width)
    word.insert(0, width - word.size(), ' ');
  return word;
}

// A sign place, one digit, ".", digits - 1 more digits, "E", the exponent's sign and at least
// three exponent digits; the digits are correctly rounded from the exact binary value.
std::string exponential(double r, int digits) {
  char buffer[64];
  const auto written = std::to_chars(buffer, buffer + sizeof buffer, std::fabs(r),
                                     std::chars_format::scientific, digits - 1);
  const std::string text(buffer, written.ptr);
  const auto e = text.find('e');
  std::string exponent = text.substr(e + 2);
  if (exponent.size() < 3)
    exponent.insert(0, 3 - exponent.size(), '0');
  return std::string(r < 0 ? "-" : " ") + text.substr(0, e) + "E" + text[e + 1] + exponent;
}

// The exact decimal value of |r| (every double has a finite one): integer digits, ".", and
// 1074 fraction digits, enough for the smallest subnormal.
std::string exact_decimal(double r) {
  char buffer[1500];
  const auto written =
      std::to_chars(buffer, buffer + sizeof buffer, std::fabs(r), std::chars_format::fixed, 1074);
  return std::string(buffer, written.ptr);
}

std::string int64_text(int64_t value) {
  return std::to_string(value);
}

}  // namespace

std::string R2S(double R) {
  if (!std::isfinite(R))
    return special_word(R, 24);
  return exponential(R, 17);
}

std::string CR2S(double R, uint8_t W, uint8_t D) {
  if (!std::isfinite(R))
    return special_word(R, W);

  const std::string exact = exact_decimal(R);
  const auto point = exact.find('.');
  // All digits without the point; the integer part has `point` of them.
  std::string digits = exact.substr(0, point) + exact.substr(point + 1);
  std::string::size_type int_digits = point;

  // Round once, at the last decimal shown or at the seventeenth significant digit, whichever
  // comes first; the digits are exact, so the next digit alone decides a half away from zero.
  const std::string::size_type shown = int_digits + D;
  std::string::size_type cut = shown;
  const auto first = digits.find_first_not_of('0');
  if (first != std::string::npos && first + 17 < cut)
    cut = first + 17;
  const bool round_up = cut < digits.size() && digits[cut] >= '5';
  digits.resize(shown, '0');
  for (auto i = cut; i < shown; ++i)
    digits[i] = '0';
  if (round_up) {
    auto i = cut;
    while (i > 0 && digits[i - 1] == '9') {
      digits[i - 1] = '0';
      --i;
    }
    if (i == 0) {
      digits.insert(0, 1, '1');
      ++int_digits;
    } else {
      ++digits[i - 1];
    }
  }

  std::string whole = digits.substr(0, int_digits);
  const auto lead = whole.find_first_not_of('0');
  whole = lead == std::string::npos ? "0" : whole.substr(lead);
  std::string text = (R < 0 ? "-" : "") + whole;
  if (D > 0)
    text += "." + digits.substr(int_digits, D);

  if (text.size() > 255) {
    int significant = W - 7;
    significant = significant < 2 ? 2 : (significant > 17 ? 17 : significant);
    text = exponential(R, significant);
  }
  if (text.size() < W)
    text.insert(0, W - text.size(), ' ');
  return text;
}

double ATOR(const std::string& S) {
  const std::string t = TRIM(S);
  const std::string::size_type n = t.size();
  if (n > 255) {
    CODE = 256;
    return 0;
  }
  // i is 0-based here; CODE reports i + 1.
  const auto fail_at = [](std::string::size_type at) {
    CODE = static_cast<int32_t>(at + 1);
    return 0.0;
  };
  const auto is_digit = [](char c) { return c >= '0' && c <= '9'; };

  std::string::size_type i = 0;
  while (i < n && t[i] == ' ')
    ++i;
  bool negative = false;
  if (i < n && (t[i] == '+' || t[i] == '-')) {
    negative = t[i] == '-';
    ++i;
  }
  if (i >= n)
    return fail_at(i);

  const char first = t[i];
  if (!is_digit(first) && first != '.' && first != 'E' && first != 'e') {
    const std::string word = UPPER(t.substr(i));
    if (word == "INF") {
      CODE = 0;
      return negative ? -HUGE_VAL : HUGE_VAL;
    }
    if (word == "NAN") {
      CODE = 0;
      return std::nan("");
    }
    return fail_at(i);
  }

  const std::string::size_type mantissa_begin = i;
  // Decimal exponent of the leading non-zero digit, counted as the number of integer digits
  // from it (negative for leading fraction zeros); only used to tell overflow from underflow.
  long magnitude = 0;
  bool nonzero = false;
  while (i < n && is_digit(t[i])) {
    if (t[i] != '0')
      nonzero = true;
    if (nonzero)
      ++magnitude;
    ++i;
  }
  if (i < n && t[i] == '.') {
    ++i;
    while (i < n && is_digit(t[i])) {
      if (!nonzero && t[i] != '0')
        nonzero = true;
      else if (!nonzero)
        --magnitude;
      ++i;
    }
  }
  const std::string::size_type mantissa_end = i;

  long exponent = 0;
  if (i < n) {
    if (t[i] != 'E' && t[i] != 'e')
      return fail_at(i);
    ++i;
    bool exponent_negative = false;
    if (i < n && (t[i] == '+' || t[i] == '-')) {
      exponent_negative = t[i] == '-';
      ++i;
    }
    if (i >= n)
      return fail_at(i);
    while (i < n) {
      if (!is_digit(t[i]))
        return fail_at(i);
      // Saturate: any exponent this large already overflows or underflows.
      if (exponent < 100000)
        exponent = exponent * 10 + (t[i] - '0');
      ++i;
    }
    if (exponent_negative)
      exponent = -exponent;
  }

  CODE = 0;
  // A zero mantissa, or none at all ("." or "E5"), reads as zero.
  if (!nonzero)
    return negative ? -0.0 : 0.0;
  const std::string number =
      t.substr(mantissa_begin, mantissa_end - mantissa_begin) + "e" + std::to_string(exponent);
  double value = 0;
  const auto parsed = std::from_chars(number.data(), number.data() + number.size(), value);
  if (parsed.ec == std::errc::result_out_of_range)
    value = magnitude + exponent > 0 ? HUGE_VAL : 0.0;
  return negative ? -value : value;
}

std::string BOOTOSTR(bool B, const std::string& YESVALUE, const std::string& NOVALUE) {
  return B ? YESVALUE : NOVALUE;
}

std::string BOOTOSTRYN(bool B) {
  return BOOTOSTR(B, "Yes", "No");
}

std::string BOOTOSTRTF(bool B) {
  return BOOTOSTR(B, "True", "False");
}

std::string SCALEFILESIZE(int64_t SZ) {
  // Halves go to the even neighbour (the default rounding mode); the whole numbers are written
  // as 64-bit values so that every size gives its true number.
  const double size = static_cast<double>(SZ);
  const auto whole = [](double x) { return int64_text(static_cast<int64_t>(std::nearbyint(x))); };
  const auto tenths = [](double x) { return CR2S(std::nearbyint(x) / 10, 3, 1); };
  if (SZ < 1000)
    return int64_text(SZ) + "b";
  if (SZ < 10000)
    return tenths(size / 100) + "K";
  if (SZ < 1000000)
    return whole(size / 1000) + "K";
  if (SZ < 10000000)
    return tenths(size / 1e5) + "M";
  if (SZ < 1000000000)
    return whole(size / 1e6) + "M";
  if (SZ < 10000000000)
    return tenths(size / 1e8) + "G";
  return whole(size / 1e9) + "G";
}

}  // namespace tovstring
