// Helpers of the measuring tools' tests: raw double files and runs of a tool.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "testsupport/testsupport.h"

// Writes the values as little-endian doubles.
void write_values_file(const std::string& path, const std::vector<double>& values);
// The whole file as little-endian doubles (a trailing partial value dropped).
std::vector<double> read_values_file(const std::string& path);

// W x H triples whose pixel p is (p, 1000 + p, 2000 + p): every pixel and
// channel differs, so a moved, lost or changed value shows.
std::vector<double> numbered_triples(int width, int height);

// Runs the tool of the build folder with the arguments after its name in
// cwd. With file_size_limit > 0 the tool runs with that limit on the size of
// every file it writes and with SIGXFSZ ignored, so a write beyond it fails
// with EFBIG instead of killing the tool.
RunResult run_tool(const std::string& name, const std::vector<std::string>& args,
                   const std::string& cwd, uint64_t file_size_limit = 0);

// The usage text's lines on standard output.
std::string usage_out();

// The report of a failed run: "<program>: <line>" and the line saying that
// the inputs are kept, on standard error.
std::string failure_report(const std::string& program, const std::string& line);

// A run of a one-input, one-output tool that must fail: the input file cut
// to its first input_values doubles (-1: no input file), the output name,
// the file-size limit of run_tool, the message after "<program>: " and the
// files left in the working directory ("plain.txt", a regular file, is
// always there, so that "plain.txt/<name>" names a folder that cannot be).
struct KeptInputCase {
  const char* name;
  int input_values;
  std::string output;
  uint64_t file_size_limit;
  std::string message;
  std::vector<std::string> left;
};

// Runs each case in a fresh folder with the arguments that args(folder,
// output) makes, the input written as "in.bin": status 1, nothing on
// standard output, the report on standard error, the files left, and the
// input unchanged.
void expect_failures_keep_input(
    const std::string& program, const std::vector<double>& input,
    const std::vector<KeptInputCase>& cases,
    const std::function<std::vector<std::string>(const std::string&, const std::string&)>& args);
