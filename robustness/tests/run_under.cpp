/*
 * Starts a program through /bin/sh, which first sets a limit or mount and then execs the program,
 * so that the program inherits it. Arguments travel as positional parameters, not as script text,
 * so a name with blanks or quotes stays one word. Ask read_only_mounts_available before
 * run_with_read_only_dir. The last two functions prepare jpegmerge's exposures and command line.
 */
#include "robustness/tests/run_under.h"

#include "testsupport/dng.h"
#include "testsupport/jpeg.h"

namespace {

// The word "sh" fills $0, so before starts at $1; the script must shift it away before "$@" is the
// program's own line.
RunResult run_under_shell(const std::string& script, const std::vector<std::string>& before,
                          const std::vector<std::string>& argv, const std::string& cwd) {
  std::vector<std::string> full = {"/bin/sh", "-c", script, "sh"};
  full.insert(full.end(), before.begin(), before.end());
  full.insert(full.end(), argv.begin(), argv.end());
  return run_captured(full, cwd);
}

// Status 125 means that a mount failed and the program never started.
const char kReadOnlyBind[] =
    "mount --bind \"$1\" \"$1\" && mount -o remount,ro,bind \"$1\" \"$1\" || exit 125; "
    "shift; exec \"$@\"";

}  // namespace

RunResult run_with_file_limit(const std::vector<std::string>& argv, const std::string& cwd,
                              long bytes) {
  // 1000 bytes become 1 block, and less than 512 become 0. An ignored signal stays ignored across
  // exec.
  return run_under_shell("ulimit -f \"$1\"; trap '' XFSZ; shift; exec \"$@\"",
                         {std::to_string(bytes / 512)}, argv, cwd);
}

RunResult run_with_memory_limit(const std::vector<std::string>& argv, const std::string& cwd,
                                long kilobytes) {
  // A program that hangs is killed after a minute (status 137).
  return run_under_shell("ulimit -v \"$1\"; shift; exec timeout -s KILL 60 \"$@\"",
                         {std::to_string(kilobytes)}, argv, cwd);
}

bool read_only_mounts_available() {
  // Probed once per process; later calls reuse the answer.
  static const bool available = [] {
    TempDir dir;
    // Status 0 needs both a successful mount and a touch that fails; $0 is the folder here.
    const RunResult r = run_captured(
        {"/usr/bin/unshare", "-m", "/bin/sh", "-c", kReadOnlyBind, "sh", dir.path(), "/bin/sh", "-c",
         "! touch \"$0/probe\" 2>/dev/null", dir.path()},
        dir.path());
    return r.status == 0;
  }();
  return available;
}

RunResult run_with_read_only_dir(const std::vector<std::string>& argv, const std::string& cwd,
                                 const std::string& dir) {
  std::vector<std::string> full = {"/usr/bin/unshare", "-m", "/bin/sh", "-c", kReadOnlyBind, "sh", dir};
  full.insert(full.end(), argv.begin(), argv.end());
  return run_captured(full, cwd);
}

std::vector<std::string> write_three_jpeg_shots(const std::string& folder) {
  std::vector<SyntheticShot> three = jpeg_bracket();
  three.resize(3);
  return write_jpeg_bracket(folder, standard_scene(96, 64), SyntheticCamera(), three);
}

std::vector<std::string> jpegmerge_command(const std::string& work, const std::string& X,
                                           const std::string& output,
                                           const std::vector<std::string>& shots) {
  std::vector<std::string> argv = {program_path("jpegmerge"), "-", work, X, "0"};
  // Words 5 to 11 are seven dashes, which puts output at 12, the count at 13 and the shots from
  // 14.
  for (int i = 5; i <= 11; ++i) argv.push_back("-");
  argv.insert(argv.end(), {output, std::to_string(shots.size())});
  argv.insert(argv.end(), shots.begin(), shots.end());
  return argv;
}
