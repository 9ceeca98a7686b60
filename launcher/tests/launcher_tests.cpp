// KerloApp with a stand-in front end: a script that records its start, its
// arguments, its folder and its end.

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <string>
#include <vector>

#include "testsupport/testsupport.h"

namespace {

// Runs for 0.4 s; writes "start <ns>", "args <count>", "dir <folder>" and
// "end <ns>" to started.txt in its current folder, and ends with status 7.
const char kFrontEnd[] =
    "#!/bin/sh\n"
    "echo \"start $(date +%s%N)\" > started.txt\n"
    "echo \"args $#\" >> started.txt\n"
    "echo \"dir $(pwd)\" >> started.txt\n"
    "sleep 0.4\n"
    "echo \"end $(date +%s%N)\" >> started.txt\n"
    "exit 7\n";

struct Launch {
  RunResult result;
  double seconds;
};

Launch launch(const std::string& cwd, const std::vector<std::string>& args = {}) {
  std::vector<std::string> argv = {program_path("KerloApp")};
  argv.insert(argv.end(), args.begin(), args.end());
  const auto start = std::chrono::steady_clock::now();
  RunResult r = run_captured(argv, cwd);
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  return {r, seconds};
}

void install_front_end(const TempDir& dir, const char* script) {
  make_dir(dir.file("bin"));
  write_file(dir.file("bin/KerloApp"), script);
  chmod(dir.file("bin/KerloApp").c_str(), 0755);
}

// The recorded lines' values by key.
std::string recorded(const std::string& record, const std::string& key) {
  const size_t at = record.find(key + " ");
  if (at == std::string::npos) return "";
  const size_t from = at + key.size() + 1;
  return record.substr(from, record.find('\n', from) - from);
}

TEST(Launcher, WaitsForTheFrontEndWithAndWithoutArguments) {
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{}, std::vector<std::string>{"-x", "two words", "file.hdr"}}) {
    TempDir dir;
    install_front_end(dir, kFrontEnd);
    const Launch l = launch(dir.path(), args);
    EXPECT_EQ(l.result.status, 0) << args.size();
    EXPECT_EQ(l.result.out, "");
    EXPECT_EQ(l.result.err, "");
    // The front end had ended when the launcher did, and the launcher ran at
    // least as long as the front end.
    const std::string record = read_file(dir.file("started.txt"));
    ASSERT_NE(recorded(record, "end"), "") << record;
    const double ran = (std::stod(recorded(record, "end")) - std::stod(recorded(record, "start"))) / 1e9;
    EXPECT_GE(ran, 0.4);
    EXPECT_GE(l.seconds, ran);
    // Started from the current folder, and given none of the arguments.
    EXPECT_EQ(recorded(record, "args"), "0");
    EXPECT_EQ(recorded(record, "dir"), dir.path());
  }
}

TEST(Launcher, SilentAndZeroWhenTheFrontEndCannotStart) {
  TempDir elsewhere;  // no bin/ below it
  TempDir not_executable;
  install_front_end(not_executable, kFrontEnd);
  chmod(not_executable.file("bin/KerloApp").c_str(), 0644);
  TempDir folder_in_its_place;
  make_dir(folder_in_its_place.file("bin/KerloApp"));
  for (const TempDir* dir : {&elsewhere, &not_executable, &folder_in_its_place}) {
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{}, std::vector<std::string>{"a", "b"}}) {
      const Launch l = launch(dir->path(), args);
      EXPECT_EQ(l.result.status, 0) << dir->path();
      EXPECT_EQ(l.result.out, "") << dir->path();
      EXPECT_EQ(l.result.err, "") << dir->path();
    }
  }
  EXPECT_FALSE(file_exists(not_executable.file("started.txt")));
}

// The front end of the same name belongs in bin/; the build keeps the
// launcher out of it.
TEST(Launcher, BuildLeavesBinAlone) {
  EXPECT_TRUE(file_exists(program_path("KerloApp")));
  EXPECT_FALSE(file_exists(bin_path("KerloApp")));
}

}  // namespace
