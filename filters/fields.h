// Text fields of the two filters: the white-space set and the leading decimal
// number of a field, independent of the process locale.
#pragma once

#include <cstdio>

namespace filters {

// Room for one text line: at most kLineBytes - 1 characters, its newline
// included; the rest of a longer line is read as a line of its own.
constexpr int kLineBytes = 32768;

// Blank, tab, newline, vertical tab, form feed and carriage return; no byte
// above 127 is white space, whatever the locale says.
inline bool is_white(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// The leading decimal number of [text, end) after white space: optional sign,
// digits with an optional decimal point (at least one digit), optional
// exponent. No hexadecimal, infinity or NaN words. 0.0 when the text does not
// begin with a number; a number beyond the double range is an infinity of its
// sign, one below it a zero, as strtod gives them.
double leading_number(const char* text, const char* end);

// Reads one line into line (kLineBytes bytes) and returns its length, or -1 at
// the end of the stream or on a read error. A zero byte ends the line's text.
int read_line(FILE* in, char* line);

}  // namespace filters
