/*
 * Wraps the POSIX calls for paths, the current directory, child processes, files and large memory
 * blocks. The current directory is state shared by the whole process: relative names resolve
 * against it and children start in it. A caller therefore takes startup_directory before
 * enter_directory, then builds program paths with outside_program and hands them to run_program.
 * The two directory steps end the process on failure; the other calls report failure through their
 * return value.
 */
#include "support/platform.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

extern char** environ;

const char kPathSeparator = '/';
const char* const kExecutableSuffix = "";

// An empty dir becomes "/", the root, not a relative path.
std::string with_trailing_separator(const std::string& dir) {
  if (!dir.empty() && dir.back() == kPathSeparator) return dir;
  return dir + kPathSeparator;
}

std::string outside_program(const std::string& startup_dir, const std::string& name) {
  return with_trailing_separator(startup_dir) + "bin" + kPathSeparator + name +
         kExecutableSuffix;
}

std::string current_directory() {
  std::string dir(256, '\0');
  // Only ERANGE, a buffer too small, is retried, with sizes 256, 512, 1024 and so on.
  while (getcwd(&dir[0], dir.size()) == nullptr) {
    if (errno != ERANGE) return "";
    dir.resize(dir.size() * 2);
  }
  // Cuts the zero padding, which would otherwise sit between the path and anything appended to it.
  dir.resize(std::strlen(dir.c_str()));
  return dir;
}

std::string startup_directory(const char* program) {
  std::string dir = current_directory();
  if (dir.empty()) {
    std::fprintf(stderr, "%s: cannot take the current directory: %s\n", program,
                 std::strerror(errno));
    // _Exit flushes no streams and runs no exit handlers, so buffered standard output must be
    // written first.
    std::fflush(stdout);
    std::_Exit(2);
  }
  return dir;
}

void enter_directory(const std::string& dir, const char* program) {
  if (chdir(dir.c_str()) != 0) {
    std::fprintf(stderr, "%s: cannot enter directory '%s': %s\n", program, dir.c_str(),
                 std::strerror(errno));
    std::fflush(stdout);
    std::_Exit(2);
  }
}

int run_program(const std::vector<std::string>& argv, const std::string& stdout_file,
                bool report_failures, ProgramUsage* usage) {
  if (argv.empty()) return -1;
  std::vector<char*> args;
  args.reserve(argv.size() + 1);
  // The pointers borrow argv's strings, which must stay unchanged until the spawn.
  for (const std::string& word : argv) args.push_back(const_cast<char*>(word.c_str()));
  args.push_back(nullptr);

  // The output file is made here, as a shell makes a redirection's file
  // before it starts the command, so that a file that cannot be made is
  // reported as such and not as a program that cannot be started.
  int out_fd = -1;
  if (!stdout_file.empty()) {
    // O_CLOEXEC keeps this descriptor itself out of the child, which gets the file as its standard
    // output through the dup2 action.
    out_fd = open(stdout_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (out_fd < 0) {
      if (report_failures) {
        std::fprintf(stderr, "cannot create %s for %s: %s\n", stdout_file.c_str(),
                     argv[0].c_str(), std::strerror(errno));
      }
      return -1;
    }
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (out_fd >= 0) posix_spawn_file_actions_adddup2(&actions, out_fd, STDOUT_FILENO);
  // The child must not inherit our unflushed buffers' output order.
  std::fflush(stdout);
  std::fflush(stderr);
  pid_t pid = 0;
  // Takes args[0] as a path, without searching PATH, and returns the error number, hence
  // strerror(rc) below.
  int rc = posix_spawn(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (out_fd >= 0) close(out_fd);
  if (rc != 0) {
    if (report_failures) {
      std::fprintf(stderr, "cannot start %s: %s\n", argv[0].c_str(), std::strerror(rc));
    }
    return -1;
  }
  int status = 0;
  struct rusage used = {};
  // A signal handler can interrupt the wait; without the retry the child would be left unreaped.
  while (wait4(pid, &status, 0, &used) < 0) {
    if (errno != EINTR) return -1;
  }
  if (usage) {
    usage->user_seconds = used.ru_utime.tv_sec + used.ru_utime.tv_usec / 1e6;
    usage->system_seconds = used.ru_stime.tv_sec + used.ru_stime.tv_usec / 1e6;
    usage->peak_kb = used.ru_maxrss;
  }
  if (WIFEXITED(status)) {
    // glibc reports an exec failure after the fork as exit status 127.
    return WEXITSTATUS(status);
  }
  // Follows the shell's convention: a child killed by SIGKILL (9) gives 137.
  return 128 + (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
}

bool delete_file(const std::string& path) {
  if (std::remove(path.c_str()) != 0) {
    std::fprintf(stderr, "Error deleting file: %s\n", std::strerror(errno));
    return false;
  }
  return true;
}

bool rename_file(const std::string& from, const std::string& to) {
  if (std::rename(from.c_str(), to.c_str()) != 0) {
    std::fprintf(stderr, "Error renaming file: %s\n", std::strerror(errno));
    return false;
  }
  return true;
}

// At position 100 of a 1000-byte file this gives 900; a pipe cannot seek and gives -1.
int64_t bytes_left(FILE* f) {
  const long here = std::ftell(f);
  if (here < 0 || std::fseek(f, 0, SEEK_END) != 0) return -1;
  const long end = std::ftell(f);
  if (end < 0 || std::fseek(f, here, SEEK_SET) != 0) return -1;
  return static_cast<int64_t>(end) - here;
}

bool identity_of(FILE* f, FileIdentity* id) {
  struct stat st;
  if (fstat(fileno(f), &st) != 0) return false;
  id->device = static_cast<uint64_t>(st.st_dev);
  id->inode = static_cast<uint64_t>(st.st_ino);
  return true;
}

// stat follows symbolic links, so a link and its target compare equal, as do two hard links to one
// file.
bool identity_of(const std::string& path, FileIdentity* id) {
  struct stat st;
  if (stat(path.c_str(), &st) != 0) return false;
  id->device = static_cast<uint64_t>(st.st_dev);
  id->inode = static_cast<uint64_t>(st.st_ino);
  return true;
}

bool file_has_content(const std::string& path) {
  struct stat st;
  // Directories can have a nonzero size too, so the type is checked as well.
  return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0;
}

void* map_large_block(size_t bytes) {
  void* block = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  // mmap signals failure with MAP_FAILED, which is not null; a request for zero bytes fails too.
  if (block == MAP_FAILED) return nullptr;
#if defined(MADV_HUGEPAGE)
  madvise(block, bytes, MADV_HUGEPAGE);  // advice only: a refusal leaves small pages
#endif
  return block;
}

// bytes must match the mapped size, or part of the block stays mapped.
void unmap_large_block(void* block, size_t bytes) { munmap(block, bytes); }
