// What the measuring tools share around their work: how arguments are read,
// the size of a picture, how a failure of a file is reported, and how the
// consumed inputs are deleted.
//
// A run either ends with every input read in full and every output written
// and closed, and then deletes its inputs; or it reports the first failure
// on standard error, keeps every input and ends with status 1.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "measure/common/rawio.h"

// The argument's first white-space-delimited word: mode words, switches and
// file names (a file name ends at its first blank).
std::string tool_word(const char* arg);
// The leading number of the first word; 0 when there is none.
double tool_real(const char* arg);
// A real kept in single precision (the coordinate lists).
float tool_single(const char* arg);
// A signed 32-bit whole number from the start of the text: white space, an
// optional sign, digits; 0 when there are no digits.
int tool_whole(const char* arg);

// Whether argc (the program name included) holds at least `needed`
// arguments after the program name.
bool has_arguments(int argc, int needed);

// Positions first .. first+count-1 (counted after the program name) read as
// single-precision reals, or false when the list is shorter than that: a
// count that announces more values than were given. A negative count is none.
bool read_coordinates(int argc, const char* const* argv, int first, int count,
                      std::vector<float>* coords);

// Luminance of a pixel with the weights of Find_Luminance, the products
// added green first: (0.67 G + 0.265 R) + 0.065 B. The order changes only
// the last bit against Find_Luminance's red-first sum.
inline double tool_luminance(double red, double green, double blue) {
  return (0.67 * green + 0.265 * red) + 0.065 * blue;
}

// Pixels of a W x H picture; 0 unless both are positive.
uint64_t pixel_count(int width, int height);

// Makes the working directory (the whole argument text) current; when it
// cannot be, reports it and ends the program with status 2 before any file
// is opened or deleted.
void enter_working_directory(const char* dir, const char* program);

// Reports a failed file on standard error as "<program>: <what failed>" and
// a second line "<program>: the input files are kept"; returns the exit
// status of a failed run, 1.
int report_failed_run(const char* program, const FileError& error);

// How a list of consumed inputs is deleted after a successful run.
enum class DeletionRule {
  StopAtFirstFailure,  // later files are kept once one deletion fails
  TryEvery,            // every file is tried
};

// Deletes the files in order; each failed deletion is reported as
// "Error deleting file: <reason>". True when every deletion succeeded.
bool delete_inputs(const std::vector<std::string>& names, DeletionRule rule);

// The end of a tool's run that consumed its inputs. After a failure (ok
// false) reports it as report_failed_run does, deletes nothing and returns 1.
// Otherwise deletes the inputs by the rule and writes closing_line to
// standard output when every deletion succeeded, or always when
// closing_always is set; returns 0.
int finish_consuming_run(const char* program, bool ok, const FileError& error,
                         const std::vector<std::string>& inputs, DeletionRule rule,
                         const char* closing_line, bool closing_always = false);
