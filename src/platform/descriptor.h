// An open file descriptor of this process, closed when its owner goes out
// of scope, on every path. Movable, not copyable; one owner at a time.
// Closing goes through the file calls in force (file_calls.h), so that a
// test can fail a close as a file system may.
#pragma once

#include <utility>

namespace orvex::platform {

class Descriptor {
 public:
  explicit Descriptor(int fd = -1) noexcept : fd_(fd) {}
  Descriptor(Descriptor&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  Descriptor& operator=(Descriptor&& other) noexcept {
    reset(std::exchange(other.fd_, -1));
    return *this;
  }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  ~Descriptor() { reset(); }

  int get() const noexcept { return fd_; }
  bool valid() const noexcept { return fd_ >= 0; }
  void reset(int fd = -1) noexcept;
  // Closes now, with close(2)'s result: some file systems report a failed
  // write only here, so a writer checks it.
  int close() noexcept;

 private:
  int fd_;
};

}  // namespace orvex::platform
