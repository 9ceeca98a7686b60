/*
 * Gives the tests their paths, temporary folders, file access and a way to run a program and
 * collect what it prints. Most failures to set something up are thrown as std::runtime_error,
 * while a program's own failure comes back in RunResult::status for the test to judge.
 */
#include "testsupport/testsupport.h"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

extern char** environ;

namespace fs = std::filesystem;

std::string build_dir() { return KERLO_BUILD_DIR; }
std::string program_path(const std::string& name) { return build_dir() + "/" + name; }
std::string bin_path(const std::string& name) { return build_dir() + "/bin/" + name; }

TempDir::TempDir() {
  // mkdtemp replaces the X's in place, so it needs a writable string, which then holds the real
  // path.
  std::string pattern = (fs::temp_directory_path() / "kerlo-test-XXXXXX").string();
  if (mkdtemp(&pattern[0]) == nullptr) {
    throw std::runtime_error("cannot make a temporary folder: " + std::string(std::strerror(errno)));
  }
  path_ = pattern;
}

TempDir::~TempDir() {
  // The error_code form keeps remove_all from throwing file system errors out of a destructor.
  std::error_code ec;
  fs::remove_all(path_, ec);
}

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

void write_file(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  // Closing before the check makes a failure of the final flush count as well.
  out.close();
  if (!out) throw std::runtime_error("cannot write " + path);
}

bool file_exists(const std::string& path) { return fs::exists(path); }

std::vector<std::string> list_dir(const std::string& dir) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir)) names.push_back(entry.path().filename().string());
  // Directory iteration has no defined order, so sorting makes results comparable.
  std::sort(names.begin(), names.end());
  return names;
}

void make_dir(const std::string& dir) { fs::create_directories(dir); }

RunResult run_captured(const std::vector<std::string>& argv, const std::string& cwd,
                       const std::string& stdin_text) {
  // A child that ends before reading its input must not kill the test.
  std::signal(SIGPIPE, SIG_IGN);
  int in_pipe[2], out_pipe[2], err_pipe[2];
  if (pipe(in_pipe) != 0 || pipe(out_pipe) != 0 || pipe(err_pipe) != 0) {
    throw std::runtime_error("pipe failed");
  }
  pid_t pid = fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    dup2(in_pipe[0], 0);
    dup2(out_pipe[1], 1);
    dup2(err_pipe[1], 2);
    // The child must also drop its copy of the input's write end, or it would never see the end of
    // its own input.
    for (int fd : {in_pipe[0], in_pipe[1], out_pipe[0], out_pipe[1], err_pipe[0], err_pipe[1]}) close(fd);
    // The folder changes before execve, so a relative argv[0] is resolved against cwd. Status 126
    // means the folder could not be entered, 127 that the program could not be started; _exit
    // keeps the child from flushing buffers copied from the parent.
    if (chdir(cwd.c_str()) != 0) _exit(126);
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    execve(args[0], args.data(), environ);
    _exit(127);
  }
  // While the parent held these write ends open, its reads would never reach the end of the
  // output.
  close(in_pipe[0]);
  close(out_pipe[1]);
  close(err_pipe[1]);

  RunResult result{0, "", ""};
  size_t written = 0;
  int in_fd = in_pipe[1];
  if (stdin_text.empty()) {
    close(in_fd);
    in_fd = -1;
  }
  bool out_open = true, err_open = true;
  char buffer[65536];
  // Both outputs are watched together: reading one to its end first could leave the child stuck on
  // the other's full pipe.
  while (out_open || err_open) {
    struct pollfd fds[3];
    int n = 0;
    if (out_open) fds[n++] = {out_pipe[0], POLLIN, 0};
    if (err_open) fds[n++] = {err_pipe[0], POLLIN, 0};
    if (in_fd >= 0) fds[n++] = {in_fd, POLLOUT, 0};
    if (poll(fds, n, -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    for (int i = 0; i < n; ++i) {
      if (fds[i].revents == 0) continue;
      if (fds[i].fd == in_fd) {
        ssize_t k = write(in_fd, stdin_text.data() + written, stdin_text.size() - written);
        if (k > 0) written += static_cast<size_t>(k);
        // A write error, such as the child having closed its input, drops the rest of the text.
        if (k < 0 || written == stdin_text.size()) {
          close(in_fd);
          in_fd = -1;
        }
        continue;
      }
      ssize_t k = read(fds[i].fd, buffer, sizeof buffer);
      bool is_out = fds[i].fd == out_pipe[0];
      if (k <= 0) {
        (is_out ? out_open : err_open) = false;
      } else {
        (is_out ? result.out : result.err).append(buffer, static_cast<size_t>(k));
      }
    }
  }
  if (in_fd >= 0) close(in_fd);
  close(out_pipe[0]);
  close(err_pipe[0]);
  int status = 0;
  // Waiting comes after the reading, since a child blocked on a full pipe would never end. A child
  // killed by signal 9 gives 137.
  waitpid(pid, &status, 0);
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return result;
}
