#pragma once
// Holds a file descriptor and closes it when it goes out of scope.

#include <unistd.h>

namespace tarnwick {

class UniqueFd {
 public:
  explicit UniqueFd(int fd = -1) : fd_(fd) {}
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;
  ~UniqueFd() { reset(); }

  int get() const { return fd_; }
  // Closes the held descriptor (false when close reports an error: a lost write) and
  // holds `fd` instead.
  bool reset(int fd = -1) {
    const int old = fd_;
    fd_ = fd;
    return old < 0 || ::close(old) == 0;
  }

 private:
  int fd_;
};

}  // namespace tarnwick
