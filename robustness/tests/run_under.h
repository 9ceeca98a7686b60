// Running a program under the faults of a real machine: a file-size limit,
// an address-space limit, a working folder mounted read-only.
#pragma once

#include <string>
#include <vector>

#include "testsupport/testsupport.h"

// With RLIMIT_FSIZE at bytes (rounded down to 512-byte blocks) and SIGXFSZ
// ignored, so that a write past the limit fails with EFBIG instead of ending
// the program; children inherit both.
RunResult run_with_file_limit(const std::vector<std::string>& argv, const std::string& cwd,
                              long bytes);

// With RLIMIT_AS at kilobytes, as `ulimit -v` sets it.
RunResult run_with_memory_limit(const std::vector<std::string>& argv, const std::string& cwd,
                                long kilobytes);

// In a mount namespace of its own in which dir is a read-only bind of itself,
// so that even root cannot write there. Only when the machine allows it.
bool read_only_mounts_available();
RunResult run_with_read_only_dir(const std::vector<std::string>& argv, const std::string& cwd,
                                 const std::string& dir);

// What the tables share of jpegmerge: a bracket of three synthetic JPEG
// exposures (96 x 64) written into folder (ending with '/'), their names
// returned; and its command line for those exposures.
std::vector<std::string> write_three_jpeg_shots(const std::string& folder);
std::vector<std::string> jpegmerge_command(const std::string& work, const std::string& X,
                                           const std::string& output,
                                           const std::vector<std::string>& shots);
