#include <fcntl.h>
#include <spawn.h>

#include <string>

#include "platform/detached_start.h"
#include "util/text.h"

extern char** environ;

namespace orvex::platform {

Status start_detached(const std::filesystem::path& program) {
  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attributes;
  posix_spawn_file_actions_init(&actions);
  posix_spawnattr_init(&attributes);
  // A new session: the program keeps running when ours ends.
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID);
  for (int fd : {0, 1, 2}) posix_spawn_file_actions_addopen(&actions, fd, "/dev/null", fd == 0 ? O_RDONLY : O_WRONLY, 0);
  posix_spawn_file_actions_addclosefrom_np(&actions, 3);

  const std::string path = program.string();
  char* argv[] = {const_cast<char*>(path.c_str()), nullptr};
  pid_t child = 0;
  // posix_spawn reports a failed exec as its own error.
  const int error = posix_spawn(&child, path.c_str(), &actions, &attributes, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  if (error != 0) return fail("The update installer could not be started: " + text::os_error_text(error));
  return {};
}

}  // namespace orvex::platform
