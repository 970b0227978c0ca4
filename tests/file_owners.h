// Modes and owners of files, and the process's umask, for tests of who may
// read and write what the programs make.
#pragma once

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

namespace orvex::testing {

// The permission bits of `path` (links followed), or -1 when it cannot be
// read.
inline int mode_of(const std::filesystem::path& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return -1;
  return static_cast<int>(info.st_mode & 07777);
}

inline bool set_mode(const std::filesystem::path& path, unsigned mode) {
  return ::chmod(path.c_str(), static_cast<mode_t>(mode)) == 0;
}

// The account the tests run as.
inline unsigned this_account() { return ::geteuid(); }

// Gives `path` to `account` (owner and group); only root may.
inline bool give_to(const std::filesystem::path& path, unsigned account) {
  return ::chown(path.c_str(), account, account) == 0;
}

// Puts `mask` in force as the umask for the life of this object.
class UmaskInForce {
 public:
  explicit UmaskInForce(unsigned mask) : earlier_(::umask(static_cast<mode_t>(mask))) {}
  ~UmaskInForce() { ::umask(earlier_); }
  UmaskInForce(const UmaskInForce&) = delete;
  UmaskInForce& operator=(const UmaskInForce&) = delete;

 private:
  mode_t earlier_;
};

}  // namespace orvex::testing
