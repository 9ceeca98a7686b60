// Helpers for the tests: temporary folders, files, and running programs.
#pragma once

#include <string>
#include <vector>

// The build folder: programs, and bin/ with the outside programs.
std::string build_dir();
std::string program_path(const std::string& name);  // build_dir() + "/" + name
std::string bin_path(const std::string& name);       // build_dir() + "/bin/" + name

// A fresh folder under the system's temporary folder, removed with all its
// contents when the object goes away.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return path_; }
  std::string file(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

std::string read_file(const std::string& path);  // whole file; throws when unreadable
void write_file(const std::string& path, const std::string& bytes);
bool file_exists(const std::string& path);
std::vector<std::string> list_dir(const std::string& dir);  // sorted names, no "." and ".."
void make_dir(const std::string& dir);

struct RunResult {
  int status;  // exit status; 128 + signal number when killed by a signal
  std::string out;
  std::string err;
};

// Runs argv (argv[0] a path) with cwd as its current directory, the given
// standard input, and captures standard output and standard error.
RunResult run_captured(const std::vector<std::string>& argv, const std::string& cwd,
                       const std::string& stdin_text = "");
