/*
 * Starts the opener as a child process and keeps its id until `waitpid` has collected it. `failed`
 * collects without blocking; the destructor tries that once more and leaves a child that is still
 * running to a detached thread.
 */
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <thread>

#include "platform/browser_opener.h"
#include "util/text.h"

extern char** environ;

namespace orvex::platform {

Result<BrowserLaunch> BrowserLaunch::open(const std::string& address) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  for (int fd : {0, 1, 2}) posix_spawn_file_actions_addopen(&actions, fd, "/dev/null", fd == 0 ? O_RDONLY : O_WRONLY, 0);
  posix_spawn_file_actions_addclosefrom_np(&actions, 3);
  const char* program = "xdg-open";
  char* argv[] = {const_cast<char*>(program), const_cast<char*>(address.c_str()), nullptr};
  pid_t child = -1;
  const int error = posix_spawnp(&child, program, &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  // posix_spawnp returns the error number itself instead of setting errno.
  if (error != 0) return fail(text::os_error_text(error));
  return BrowserLaunch(child);
}

BrowserLaunch::BrowserLaunch(BrowserLaunch&& other) noexcept : child_(other.child_), failed_(other.failed_) {
  // Without this both objects would try to reap the same child.
  other.child_ = -1;
}

BrowserLaunch::~BrowserLaunch() {
  if (child_ >= 0) failed();
  if (child_ < 0) return;
  // Still running (a browser in the foreground): reap it when it ends.
  std::thread([child = child_] {
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
  }).detach();
}

bool BrowserLaunch::failed() {
  if (child_ >= 0) {
    int status = 0;
    const pid_t done = waitpid(child_, &status, WNOHANG);
    if (done == child_) {
      child_ = -1;
      // Death by a signal counts as a failure, like a nonzero exit code.
      failed_ = !WIFEXITED(status) || WEXITSTATUS(status) != 0;
    } else if (done < 0 && errno != EINTR) {
      child_ = -1;  // not ours to wait for any more
    }
  }
  // False also covers a child still running; after reaping, the stored result is repeated.
  return failed_;
}

}  // namespace orvex::platform
