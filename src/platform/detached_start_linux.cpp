#include <fcntl.h>
#include <spawn.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "platform/detached_start.h"
#include "util/text.h"

extern char** environ;

namespace orvex::platform {
namespace {

// The descriptor the program is started from in the new process. It stays
// open there: an interpreter given a script reads the script through it.
constexpr int kProgramFd = 3;
constexpr const char* kProgramPath = "/proc/self/fd/3";

}  // namespace

Status start_detached(int program, const std::string& name) {
  // Copied above the descriptors the new process sets up, so that none of
  // them overwrites it before it lands on kProgramFd.
  const int source = ::fcntl(program, F_DUPFD_CLOEXEC, kProgramFd + 1);
  if (source < 0) return fail("The update installer could not be started: " + text::os_error_text(errno));

  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attributes;
  posix_spawn_file_actions_init(&actions);
  posix_spawnattr_init(&attributes);
  // A new session: the program keeps running when ours ends.
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID);
  posix_spawn_file_actions_adddup2(&actions, source, kProgramFd);
  for (int fd : {0, 1, 2}) posix_spawn_file_actions_addopen(&actions, fd, "/dev/null", fd == 0 ? O_RDONLY : O_WRONLY, 0);
  posix_spawn_file_actions_addclosefrom_np(&actions, kProgramFd + 1);

  char* argv[] = {const_cast<char*>(name.c_str()), nullptr};
  pid_t child = 0;
  // posix_spawn reports a failed exec as its own error.
  const int error = posix_spawn(&child, kProgramPath, &actions, &attributes, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  ::close(source);
  if (error != 0) return fail("The update installer could not be started: " + text::os_error_text(error));
  return {};
}

}  // namespace orvex::platform
