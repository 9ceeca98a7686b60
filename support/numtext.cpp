#include "support/numtext.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <system_error>

namespace {

// The six white-space characters: blank, tab, line feed, vertical tab, form
// feed, carriage return. Bytes above 127 are ordinary characters.
bool is_space(char c) {
  return c == ' ' || (c >= '\t' && c <= '\r');
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Length of the longest prefix of [p, end) that is a decimal real number:
// sign, digits with at most one point (at least one digit), optional exponent.
size_t real_prefix(const char* p, const char* end) {
  const char* q = p;
  if (q < end && (*q == '+' || *q == '-')) ++q;
  size_t digits = 0;
  while (q < end && is_digit(*q)) ++q, ++digits;
  if (q < end && *q == '.') {
    ++q;
    while (q < end && is_digit(*q)) ++q, ++digits;
  }
  if (digits == 0) return 0;
  if (q < end && (*q == 'e' || *q == 'E')) {
    const char* e = q + 1;
    if (e < end && (*e == '+' || *e == '-')) ++e;
    if (e < end && is_digit(*e)) {
      while (e < end && is_digit(*e)) ++e;
      q = e;
    }
  }
  return static_cast<size_t>(q - p);
}

// Reads the leading real number in the precision of T; false when there is
// none or it lies outside T's finite range. from_chars is locale-independent
// and rounds correctly to T (no double rounding for float).
template <typename T>
bool read_real(const std::string& text, T* value) {
  const char* p = text.data();
  const char* end = p + text.size();
  while (p < end && is_space(*p)) ++p;
  size_t n = real_prefix(p, end);
  if (n == 0) return false;
  bool negative = *p == '-';
  const char* digits = (*p == '+' || *p == '-') ? p + 1 : p;
  T v{};
  auto result = std::from_chars(digits, p + n, v, std::chars_format::general);
  if (result.ec != std::errc() || !std::isfinite(v)) return false;
  *value = negative ? -v : v;
  return true;
}

}  // namespace

std::string char2string(const char* text) {
  while (*text != '\0' && is_space(*text)) ++text;
  const char* end = text;
  while (*end != '\0' && !is_space(*end)) ++end;
  return std::string(text, end);
}

std::vector<std::string> split_string(const std::string& text) {
  std::vector<std::string> words;
  size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && is_space(text[i])) ++i;
    if (i == text.size()) break;
    size_t start = i;
    while (i < text.size() && !is_space(text[i])) ++i;
    words.push_back(text.substr(start, i - start));
  }
  return words;
}

double string_to_double(const std::string& text) {
  double v = 0.0;
  return read_real(text, &v) ? v : 0.0;
}

double string_to_double_Fn(const std::string& text) {
  double v = string_to_double(text);
  return v == 0.0 ? 1.0 : v;
}

int string_to_int(const std::string& text) {
  const char* p = text.data();
  const char* end = p + text.size();
  while (p < end && is_space(*p)) ++p;
  // from_chars takes a minus sign but not a plus sign.
  if (p < end && *p == '+' && p + 1 < end && is_digit(p[1])) ++p;
  int v = 0;
  auto result = std::from_chars(p, end, v, 10);
  return result.ec == std::errc() ? v : 0;
}

double string_to_float(const std::string& text) {
  float v = 0.0f;
  return read_real(text, &v) ? static_cast<double>(v) : 0.0;
}

std::string doubleToString(double value) {
  char buffer[64];
  auto result = std::to_chars(buffer, buffer + sizeof buffer, value,
                              std::chars_format::general, 6);
  return std::string(buffer, result.ptr);
}

std::string intToString(int value) {
  char buffer[16];
  auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
  return std::string(buffer, result.ptr);
}
