// Tables of runs of one filter: arguments and standard input, with the
// standard output, standard error and exit status each must give.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "testsupport/testsupport.h"

struct ProgramCase {
  const char* name;
  std::vector<std::string> args;
  std::string input;
  std::string out;
  int status = 0;
  std::string err = "";  // "%s" stands for the program's path
};

// Runs the build's program for every case in the folder cwd.
inline void check_cases(const std::string& program_name, const std::string& cwd,
                        const std::vector<ProgramCase>& cases) {
  const std::string program = program_path(program_name);
  for (const ProgramCase& c : cases) {
    std::vector<std::string> argv = c.args;
    argv.insert(argv.begin(), program);
    const RunResult r = run_captured(argv, cwd, c.input);
    std::string err = c.err;
    for (size_t at; (at = err.find("%s")) != std::string::npos;) err.replace(at, 2, program);
    EXPECT_EQ(r.out, c.out) << c.name;
    EXPECT_EQ(r.err, err) << c.name;
    EXPECT_EQ(r.status, c.status) << c.name;
  }
}

// Runs the build's program with its standard output on /dev/full, where every
// write fails, and checks that it says so and does not end with success.
inline void check_write_failure(const std::string& program_name, const std::string& cwd,
                                const std::vector<std::string>& args, const std::string& input) {
  const std::string program = program_path(program_name);
  std::vector<std::string> argv = {"/bin/sh", "-c", "exec \"$@\" > /dev/full", "sh", program};
  argv.insert(argv.end(), args.begin(), args.end());
  const RunResult r = run_captured(argv, cwd, input);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, program + ": cannot write standard output\n");
}
