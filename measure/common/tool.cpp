/*
 * Converts argument text to values, sizes pictures, and closes a tool's run. The numeric readers
 * other than tool_whole go through tool_real. A run ends in finish_consuming_run, which returns 1
 * on failure before delete_inputs is reached, so the inputs stay. After success a failed deletion
 * can only hold back the closing line; the status is still 0.
 */
#include "measure/common/tool.h"

#include <cstdio>

#include "support/numtext.h"
#include "support/platform.h"

std::string tool_word(const char* arg) { return char2string(arg); }

double tool_real(const char* arg) { return string_to_double(char2string(arg)); }

float tool_single(const char* arg) { return static_cast<float>(tool_real(arg)); }

int tool_whole(const char* arg) { return string_to_int(arg); }

bool has_arguments(int argc, int needed) { return argc - 1 >= needed; }

bool read_coordinates(int argc, const char* const* argv, int first, int count,
                      std::vector<float>* coords) {
  coords->clear();
  if (count <= 0) return true;
  // The sum is made in 64 bits because count may be near the int limit. With argc 5, first 2 and
  // count 4, 4 < 5 gives false.
  if (static_cast<int64_t>(argc) - 1 < static_cast<int64_t>(first) - 1 + count) return false;
  for (int k = 0; k < count; ++k) coords->push_back(tool_single(argv[first + k]));
  return true;
}

uint64_t pixel_count(int width, int height) {
  if (width <= 0 || height <= 0) return 0;
  // Both sides are widened before multiplying, since 100000 x 100000 does not fit in 32 bits.
  return static_cast<uint64_t>(width) * static_cast<uint64_t>(height);
}

void enter_working_directory(const char* dir, const char* program) {
  enter_directory(dir, program);
}

int report_failed_run(const char* program, const FileError& error) {
  // Flushed first so that progress text already printed comes before the error.
  std::fflush(stdout);
  std::fprintf(stderr, "%s: %s\n%s: the input files are kept\n", program,
               describe_file_error(error).c_str(), program);
  std::fflush(stderr);
  return 1;
}

bool delete_inputs(const std::vector<std::string>& names, DeletionRule rule) {
  bool all = true;
  for (const std::string& name : names) {
    if (!delete_file(name)) {
      all = false;
      if (rule == DeletionRule::StopAtFirstFailure) break;
    }
  }
  return all;
}

int finish_consuming_run(const char* program, bool ok, const FileError& error,
                         const std::vector<std::string>& inputs, DeletionRule rule,
                         const char* closing_line, bool closing_always) {
  if (!ok) return report_failed_run(program, error);
  const bool all_deleted = delete_inputs(inputs, rule);
  if (all_deleted || closing_always) {
    std::fputs(closing_line, stdout);
    std::fflush(stdout);
  }
  return 0;
}
