#include "filters/fields.h"

#include <charconv>
#include <cmath>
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

  // The decimal order of the first significant digit, to tell an overflow from
  // an underflow when the value is out of range.
  long order = 0;
  bool significant = false;
  int digits = 0;
  for (; p < end && is_digit(*p); ++p, ++digits) {
    if (*p != '0') significant = true;
    if (significant) ++order;
  }
  if (p < end && *p == '.') {
    ++p;
    for (; p < end && is_digit(*p); ++p, ++digits) {
      if (*p != '0') significant = true;
      if (!significant) --order;
    }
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
      order += exp_negative ? -exponent : exponent;
      p = q;
    }
  }

  double value = 0.0;
  const std::from_chars_result r = std::from_chars(start, p, value);
  if (r.ec == std::errc::result_out_of_range) {
    value = order > 0 ? std::numeric_limits<double>::infinity() : 0.0;
  }
  return negative ? -value : value;
}

int read_line(FILE* in, char* line) {
  if (std::fgets(line, kLineBytes, in) == nullptr) return -1;
  return static_cast<int>(std::strlen(line));
}

}  // namespace filters
