// A file that can be read but not deleted, even by root: the immutable
// attribute of Linux file systems that have one. Tests that need a deletion
// to fail part-way skip when the attribute cannot be set.
#pragma once

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <string>

// Sets (or clears) the immutable attribute; false when the file system or
// the process's rights do not allow it.
inline bool set_immutable(const std::string& path, bool on) {
  const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK);
  if (fd < 0) return false;
  int flags = 0;
  bool ok = ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
  if (ok) {
    flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
    ok = ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
  }
  close(fd);
  return ok;
}

// Holds a file immutable for its lifetime, so that the test's folder can be
// removed afterwards whatever the test's outcome.
class Undeletable {
 public:
  explicit Undeletable(const std::string& path) : path_(path), held_(set_immutable(path, true)) {}
  ~Undeletable() {
    if (held_) set_immutable(path_, false);
  }
  Undeletable(const Undeletable&) = delete;
  Undeletable& operator=(const Undeletable&) = delete;
  bool held() const { return held_; }

 private:
  std::string path_;
  bool held_;
};
