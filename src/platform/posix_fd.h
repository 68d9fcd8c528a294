// Owning a POSIX file descriptor, and the error of a failed system call.
#pragma once

#include <unistd.h>

#include <cstring>
#include <string>
#include <string_view>
#include <utility>

#include "support/result.h"

namespace platform {

// A file descriptor closed when the owner goes (or is reset); -1 holds nothing.
class UniqueFd {
 public:
  explicit UniqueFd(int fd = -1) : fd_(fd) {}
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;
  ~UniqueFd() { reset(); }

  int get() const { return fd_; }
  bool valid() const { return fd_ >= 0; }
  // Gives the descriptor up without closing it.
  int release() { return std::exchange(fd_, -1); }
  void reset(int fd = -1) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = fd;
  }

 private:
  int fd_;
};

// A kIo error whose detail is `what`, ": " and the system's text for `err` (an errno value).
inline support::Error errno_error(std::string_view what, int err) {
  return support::Error(support::ErrorCode::kIo, std::string(what) + ": " + std::strerror(err));
}

}  // namespace platform
