// Text and number conversion shared by every tool: first word, all words,
// leading numbers with fixed defaults, and numbers back to text. Independent
// of the process locale (the decimal separator is always '.').
#pragma once

#include <string>
#include <vector>

// First white-space-delimited word of a zero-terminated text ("" for none).
std::string char2string(const char* text);

// All words of the text, in order; runs of white space separate them.
std::vector<std::string> split_string(const std::string& text);

// Leading number of the text after white space; 0.0 when there is none or it
// is outside the double range.
double string_to_double(const std::string& text);

// As string_to_double, but 1.0 when there is no number or it is zero
// (a missing f-number counts as f/1).
double string_to_double_Fn(const std::string& text);

// Leading decimal integer; 0 when there is none or it is outside 32 bits.
int string_to_int(const std::string& text);

// Leading number read in single precision, returned widened to double;
// 0.0 when there is none or it is outside the single-precision range.
double string_to_float(const std::string& text);

// General notation with six significant digits, as printf's "%g".
std::string doubleToString(double value);

// Plain decimal, with a minus sign for negative values.
std::string intToString(int value);
