// A file descriptor closed when it goes out of scope, so that no early
// return leaks one.
#pragma once

#include <unistd.h>

class ScopedFd {
 public:
  explicit ScopedFd(int fd) : fd_(fd) {}
  ~ScopedFd() {
    if (fd_ >= 0) close(fd_);
  }
  ScopedFd(const ScopedFd&) = delete;
  ScopedFd& operator=(const ScopedFd&) = delete;
  // Negative when the open it was given failed; errno still tells why.
  int get() const { return fd_; }

 private:
  int fd_;
};
