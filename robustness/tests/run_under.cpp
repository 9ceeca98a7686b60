#include "robustness/tests/run_under.h"

namespace {

RunResult run_under_shell(const std::string& script, const std::vector<std::string>& before,
                          const std::vector<std::string>& argv, const std::string& cwd) {
  std::vector<std::string> full = {"/bin/sh", "-c", script, "sh"};
  full.insert(full.end(), before.begin(), before.end());
  full.insert(full.end(), argv.begin(), argv.end());
  return run_captured(full, cwd);
}

const char kReadOnlyBind[] =
    "mount --bind \"$1\" \"$1\" && mount -o remount,ro,bind \"$1\" \"$1\" || exit 125; "
    "shift; exec \"$@\"";

}  // namespace

RunResult run_with_file_limit(const std::vector<std::string>& argv, const std::string& cwd,
                              long bytes) {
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
  static const bool available = [] {
    TempDir dir;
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
