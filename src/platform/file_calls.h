// The file calls that the platform's own file code makes (saved files,
// private files and folders, the installer package), gathered in one
// table so that tests can fail any of them, as SQLite's VFS lets them fail
// the database's.
//
// `file_calls()` answers the C library's calls unless the calling thread
// has put another table in force with `FileCallsInForce`; a table in force
// on one thread changes nothing on any other, and leaving the scope puts
// the earlier one back, so no test's table outlives it. Each entry takes
// and answers what the C library's call of that name does, errno included.
// The cost in the program is one thread-local load per call.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

namespace orvex::platform {

struct FileCalls {
  int (*open)(const char* path, int flags, mode_t mode);
  int (*openat)(int folder, const char* name, int flags, mode_t mode);
  ssize_t (*read)(int fd, void* buffer, size_t size);
  ssize_t (*write)(int fd, const void* bytes, size_t size);
  int (*fsync)(int fd);
  int (*fchmod)(int fd, mode_t mode);
  int (*fstat)(int fd, struct stat* info);
  int (*mkdirat)(int folder, const char* name, mode_t mode);
  int (*renameat2)(int from_folder, const char* from, int to_folder, const char* to, unsigned flags);
  int (*linkat)(int from_folder, const char* from, int to_folder, const char* to, int flags);
  int (*unlinkat)(int folder, const char* name, int flags);
  int (*close)(int fd);
};

// The C library's calls.
const FileCalls& libc_file_calls();

// The table in force on this thread.
const FileCalls& file_calls();

// Puts `calls` in force on this thread for the life of this object.
// Nested scopes restore in reverse order. `calls` must outlive it.
class FileCallsInForce {
 public:
  explicit FileCallsInForce(const FileCalls& calls);
  ~FileCallsInForce();
  FileCallsInForce(const FileCallsInForce&) = delete;
  FileCallsInForce& operator=(const FileCallsInForce&) = delete;

 private:
  const FileCalls* earlier_;
};

}  // namespace orvex::platform
