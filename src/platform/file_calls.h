// The file calls that the platform's own file code makes (saved files and
// the records of their part files, private files and folders, the
// installer package, the download staging folders), gathered in one table
// so that tests can fail any of them, as SQLite's VFS lets them fail the
// database's. Those modules make no file call beside it: a call that
// bypassed the table would be one no fault test could reach.
//
// `file_calls()` answers the C library's calls unless the calling thread
// has put another table in force with `FileCallsInForce`; a table in force
// on one thread changes nothing on any other, and leaving the scope puts
// the earlier one back, so no test's table outlives it. Each entry takes
// and answers what the C library's call of that name does, errno included
// (`fcntl` with an integer argument only). Calls by path take AT_FDCWD for
// their folder. The cost in the program is one thread-local load per call.
#pragma once

#include <dirent.h>
#include <sys/stat.h>
#include <sys/types.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orvex::platform {

struct FileCalls {
  int (*open)(const char* path, int flags, mode_t mode);
  int (*openat)(int folder, const char* name, int flags, mode_t mode);
  ssize_t (*read)(int fd, void* buffer, size_t size);
  ssize_t (*write)(int fd, const void* bytes, size_t size);
  ssize_t (*pread)(int fd, void* buffer, size_t size, off_t offset);
  ssize_t (*pwrite)(int fd, const void* bytes, size_t size, off_t offset);
  int (*ftruncate)(int fd, off_t length);
  int (*fsync)(int fd);
  int (*fchmod)(int fd, mode_t mode);
  int (*fchmodat)(int folder, const char* name, mode_t mode, int flags);
  int (*fstat)(int fd, struct stat* info);
  int (*fstatat)(int folder, const char* name, struct stat* info, int flags);
  int (*faccessat)(int folder, const char* name, int mode, int flags);
  int (*flock)(int fd, int operation);
  int (*fcntl)(int fd, int command, int argument);
  int (*mkdirat)(int folder, const char* name, mode_t mode);
  int (*renameat2)(int from_folder, const char* from, int to_folder, const char* to, unsigned flags);
  int (*linkat)(int from_folder, const char* from, int to_folder, const char* to, int flags);
  int (*unlinkat)(int folder, const char* name, int flags);
  DIR* (*fdopendir)(int fd);
  dirent* (*readdir)(DIR* entries);
  void (*rewinddir)(DIR* entries);
  int (*closedir)(DIR* entries);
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

// The names inside the open folder `folder` that begin with `prefix`
// (without "." and ".."), read through the table in force from the top of
// the folder, or nothing when it cannot be read whole. `folder` stays open.
std::optional<std::vector<std::string>> names_in_folder(int folder, std::string_view prefix = {});

}  // namespace orvex::platform
