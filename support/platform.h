// The one place where the tools touch the operating system: path conventions,
// the current directory, starting outside programs, deleting and renaming.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <new>
#include <string>
#include <vector>

// Path separator and executable suffix of this platform.
extern const char kPathSeparator;
extern const char* const kExecutableSuffix;

// The text with a path separator at its end (added when missing).
std::string with_trailing_separator(const std::string& dir);

// Path of an outside program: startup_dir + "/bin/" + name + suffix.
std::string outside_program(const std::string& startup_dir, const std::string& name);

// The process's current directory ("" when it cannot be taken).
std::string current_directory();

// The current directory as the start-up directory below which bin/ holds the
// outside programs. When it cannot be taken, report it on standard error
// ("<program>: cannot take the current directory: <reason>") and end the
// process with status 2: an empty start-up directory would name /bin/.
std::string startup_directory(const char* program);

// Make dir the current directory. On failure report it on standard error
// ("<program>: cannot enter directory '<dir>': <reason>") and end the process
// with status 2, before any file is opened or deleted.
void enter_directory(const std::string& dir, const char* program);

// Start argv[0] with the arguments argv[1..] (no shell: every word reaches the
// child unchanged), with standard output sent to stdout_file (created or
// truncated, relative to the current directory) when it is not empty, and
// wait for it. The child inherits the current directory. Returns the child's
// exit status, or -1 when stdout_file cannot be made or the program cannot be
// started; either failure is reported on standard error with the program's
// path and the system's reason (unless report_failures is false), and then
// nothing runs. With usage given, it also receives what the child (and the
// children it waited for) used.
struct ProgramUsage {
  double user_seconds = 0;
  double system_seconds = 0;
  long peak_kb = 0;  // largest resident set of the child or of one it waited for
};
int run_program(const std::vector<std::string>& argv, const std::string& stdout_file = "",
                bool report_failures = true, ProgramUsage* usage = nullptr);

// Delete a file; on failure write "Error deleting file: <reason>" to standard
// error and return false.
bool delete_file(const std::string& path);

// Rename a file, replacing the target; on failure write
// "Error renaming file: <reason>" to standard error and return false.
bool rename_file(const std::string& from, const std::string& to);

// Bytes from the stream's position to its end (the position is kept); -1 when
// the stream cannot be measured.
int64_t bytes_left(FILE* f);

// Whether a regular file exists and holds at least one byte.
bool file_has_content(const std::string& path);

// Which file an open stream or a path is (device and inode), so that a
// program can tell that an output name would overwrite one of its inputs.
struct FileIdentity {
  uint64_t device = 0;
  uint64_t inode = 0;
  bool operator==(const FileIdentity& o) const { return device == o.device && inode == o.inode; }
};
bool identity_of(FILE* f, FileIdentity* id);
bool identity_of(const std::string& path, FileIdentity* id);  // false: no such file

// Memory for a large buffer: a zeroed mapping of its own, backed by huge
// pages where the system offers them, so that filling it takes a page fault
// every 2 MB rather than every 4 kB. Null when it cannot be had.
void* map_large_block(size_t bytes);
void unmap_large_block(void* block, size_t bytes);

// Allocator of containers that may grow large (pictures, planes): blocks of
// at least kLargeBlockBytes come from map_large_block, smaller ones from the
// heap.
constexpr size_t kLargeBlockBytes = size_t{8} << 20;

template <typename T>
struct LargeBlockAllocator {
  using value_type = T;
  LargeBlockAllocator() = default;
  template <typename U>
  LargeBlockAllocator(const LargeBlockAllocator<U>&) {}
  T* allocate(size_t n) {
    if (n > static_cast<size_t>(-1) / sizeof(T)) throw std::bad_alloc();
    const size_t bytes = n * sizeof(T);
    if (bytes < kLargeBlockBytes) return static_cast<T*>(::operator new(bytes));
    void* block = map_large_block(bytes);
    if (block == nullptr) throw std::bad_alloc();
    return static_cast<T*>(block);
  }
  void deallocate(T* p, size_t n) {
    const size_t bytes = n * sizeof(T);
    if (bytes < kLargeBlockBytes) {
      ::operator delete(p);
    } else {
      unmap_large_block(p, bytes);
    }
  }
  template <typename U>
  bool operator==(const LargeBlockAllocator<U>&) const { return true; }
  template <typename U>
  bool operator!=(const LargeBlockAllocator<U>&) const { return false; }
};
