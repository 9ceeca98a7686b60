#include "filters/fields.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

namespace filters {

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

double leading_number(const char* text, const char* end) {
  const char* p = text;
  while (p < end && is_white(*p)) ++p;
  bool negative = false;
  if (p < end && (*p == '+' || *p == '-')) negative = *p++ == '-';
  const char* const start = p;

  // The digits as an integer while they fit (for the exact fast path below),
  // and the decimal order of the first significant digit, to tell an
  // overflow from an underflow when the value is out of range.
  uint64_t mantissa = 0;
  int kept = 0;          // digits held in mantissa, leading zeros not counted
  bool dropped = false;  // a nonzero digit did not fit
  long scale = 0;        // value = mantissa * 10^scale, while nothing was dropped
  long order = 0;
  const char* const digits_start = p;
  for (; p < end && is_digit(*p); ++p) {
    if (mantissa == 0 && *p == '0') continue;
    if (kept < 19) {
      mantissa = mantissa * 10 + static_cast<uint64_t>(*p - '0');
      ++kept;
    } else {
      dropped = dropped || *p != '0';
      ++scale;
    }
    ++order;
  }
  int digits = static_cast<int>(p - digits_start);
  if (p < end && *p == '.') {
    const char* const fraction = ++p;
    for (; p < end && is_digit(*p); ++p) {
      if (mantissa == 0 && *p == '0') {
        --scale;
        --order;
      } else if (kept < 19) {
        mantissa = mantissa * 10 + static_cast<uint64_t>(*p - '0');
        ++kept;
        --scale;
      } else {
        dropped = dropped || *p != '0';
      }
    }
    digits += static_cast<int>(p - fraction);
  }
  if (digits == 0) return 0.0;
  if (p < end && (*p == 'e' || *p == 'E')) {
    const char* q = p + 1;
    bool exp_negative = false;
    if (q < end && (*q == '+' || *q == '-')) exp_negative = *q++ == '-';
    if (q < end && is_digit(*q)) {
      long exponent = 0;
      for (; q < end && is_digit(*q); ++q) {
        if (exponent < 100000000) exponent = exponent * 10 + (*q - '0');
      }
      if (exp_negative) exponent = -exponent;
      scale += exponent;
      order += exponent;
      p = q;
    }
  }

  double value = 0.0;
  // Clinger's fast path: an integer below 2^53 and a power of ten up to 1e22
  // are both exact doubles, so one multiplication or division rounds
  // correctly, as the full conversion would.
  static const double kPowers[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                   1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                                   1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
  if (!dropped && mantissa <= (uint64_t{1} << 53) && scale >= -22 && scale <= 22) {
    value = static_cast<double>(mantissa);
    value = scale < 0 ? value / kPowers[-scale] : value * kPowers[scale];
  } else {
    const std::from_chars_result r = std::from_chars(start, p, value);
    if (r.ec == std::errc::result_out_of_range) {
      value = order > 0 ? std::numeric_limits<double>::infinity() : 0.0;
    }
  }
  return negative ? -value : value;
}

int read_line(FILE* in, char* line) {
  if (std::fgets(line, kLineBytes, in) == nullptr) return -1;
  return static_cast<int>(std::strlen(line));
}

}  // namespace filters
