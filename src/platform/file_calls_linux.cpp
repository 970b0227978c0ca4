/*
 * Holds one constant table of the C library's calls and a per-thread pointer to the table in
 * force, which starts at that constant. A scope object saves the pointer it finds and writes it
 * back at its end, so it must end on the thread that began it. The folder listing makes its calls
 * through the same pointer.
 */
#include "platform/file_calls.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>

namespace orvex::platform {
namespace {

// The lambdas wrap variadic functions, whose addresses do not convert to these fixed-argument
// pointers.
const FileCalls kLibc{
    .open = [](const char* path, int flags, mode_t mode) { return ::open(path, flags, mode); },
    .openat = [](int folder, const char* name, int flags, mode_t mode) { return ::openat(folder, name, flags, mode); },
    .read = ::read,
    .write = ::write,
    .pread = ::pread,
    .pwrite = ::pwrite,
    .ftruncate = ::ftruncate,
    .fsync = ::fsync,
    .fchmod = ::fchmod,
    .fchmodat = ::fchmodat,
    .fstat = ::fstat,
    .fstatat = ::fstatat,
    .faccessat = ::faccessat,
    .flock = ::flock,
    .fcntl = [](int fd, int command, int argument) { return ::fcntl(fd, command, argument); },
    .mkdirat = ::mkdirat,
    .renameat2 = ::renameat2,
    .linkat = ::linkat,
    .unlinkat = ::unlinkat,
    .fdopendir = ::fdopendir,
    .readdir = ::readdir,
    .rewinddir = ::rewinddir,
    .closedir = ::closedir,
    .close = ::close,
};

thread_local const FileCalls* in_force = &kLibc;

}  // namespace

const FileCalls& libc_file_calls() { return kLibc; }

const FileCalls& file_calls() { return *in_force; }

FileCallsInForce::FileCallsInForce(const FileCalls& calls) : earlier_(in_force) { in_force = &calls; }

FileCallsInForce::~FileCallsInForce() { in_force = earlier_; }

std::optional<std::vector<std::string>> names_in_folder(int folder, std::string_view prefix) {
  const FileCalls& calls = file_calls();
  // closedir also closes the descriptor behind the stream, so the stream gets a duplicate and the
  // caller's stays open.
  const int listing = calls.fcntl(folder, F_DUPFD_CLOEXEC, 0);
  DIR* entries = listing >= 0 ? calls.fdopendir(listing) : nullptr;
  if (!entries) {
    if (listing >= 0) calls.close(listing);
    return std::nullopt;
  }
  // The duplicate shares the folder's offset: a listing starts at its top.
  calls.rewinddir(entries);
  std::vector<std::string> names;
  // readdir answers null both at the end and on an error; only errno, cleared beforehand, tells
  // them apart.
  errno = 0;
  while (const dirent* entry = calls.readdir(entries)) {
    const std::string_view name = entry->d_name;
    if (name != "." && name != ".." && name.starts_with(prefix)) names.emplace_back(name);
  }
  // Read before closedir, which may change errno.
  const bool read_whole = errno == 0;
  calls.closedir(entries);
  if (!read_whole) return std::nullopt;
  return names;
}

}  // namespace orvex::platform
