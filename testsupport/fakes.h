// Recording fakes of outside programs, for tests that check an exact command
// line: a small shell script that appends its argument vector and current
// directory to a record file, then writes a canned standard output and leaves
// a prepared file, as the real program would.
#pragma once

#include <string>
#include <vector>

#include "testsupport/testsupport.h"

// One behaviour of a fake. The first case whose when_arg is among the
// arguments (or that has an empty when_arg) applies; with no case applying
// the fake only records.
struct FakeCase {
  std::string when_arg;        // e.g. "-i" for dcraw's listing; "" always
  std::string stdout_bytes;    // written to standard output (text or binary)
  bool stdout_from_last_arg = false;  // copy the file named by the last argument to standard output instead
  std::string leave_from;      // path of a prepared file to copy into the current directory
  // Name of that copy, in the current directory. "{last}" stands for the last
  // argument, "{last_stem}" for it without its last extension: dcraw leaves
  // "{last_stem}.ppm", dcraw_emu "{last}.ppm".
  std::string leave_as;
  int exit_status = 0;
};

// Writes the executable script bin_dir/name (replacing whatever is there, a
// link included). Each call appends to record_file.
void install_recording_fake(const std::string& bin_dir, const std::string& name,
                            const std::string& record_file,
                            const std::vector<FakeCase>& cases = {});

// The recorded calls, in order: each the argument vector, argv[0] (the path
// the fake was started by) first. No file: no calls.
std::vector<std::vector<std::string>> read_recorded_calls(const std::string& record_file);

// The current directory of each recorded call, in order.
std::vector<std::string> read_recorded_dirs(const std::string& record_file);

// Joins an argument vector with single blanks, for readable comparisons.
std::string join_words(const std::vector<std::string>& words);

// A start-up folder for running the assembly programs: a temporary folder
// whose bin/ links to every program in the build's bin/ (the real dcraw,
// dcraw_emu, pfilt, pcomb and pvalue), and a working folder work/. A test
// replaces some of the programs by recording fakes.
class StartupDir {
 public:
  StartupDir();

  const std::string& path() const { return dir_.path(); }  // no trailing '/'
  std::string bin() const { return path() + "/bin"; }
  std::string work() const { return path() + "/work/"; }  // ends with '/'
  std::string record_of(const std::string& name) const { return path() + "/" + name + ".calls"; }

  // Puts a recording fake in place of bin/<name>, recording into record_of(name).
  void fake(const std::string& name, const std::vector<FakeCase>& cases = {});
  std::vector<std::vector<std::string>> calls(const std::string& name) const;

 private:
  TempDir dir_;
};
