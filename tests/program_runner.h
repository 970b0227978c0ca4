// Runs one of the built programs as a child process with a given standard
// input, and collects its standard output and exit status.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace orvex::testing {

struct ProgramRun {
  std::string out;
  int status = -1;  // exit status, or 128 + signal
};

inline std::filesystem::path program_path(const std::string& name) {
  return std::filesystem::path(ORVEX_BINARY_DIR) / name;
}

// `env` entries ("NAME=value") replace or add to the current environment.
// `close_stdout_early` closes the read end of standard output before the
// program writes, to test a caller that went away.
// `kill_after_ms` (when not negative) sends SIGKILL that long after the whole
// input was handed over, to test a program that dies mid-request.
inline ProgramRun run_program(const std::string& name, const std::string& input,
                              const std::vector<std::string>& env = {}, bool close_stdout_early = false,
                              int kill_after_ms = -1) {
  int in_pipe[2], out_pipe[2];
  if (pipe2(in_pipe, O_CLOEXEC) != 0 || pipe2(out_pipe, O_CLOEXEC) != 0) return {};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, in_pipe[0], STDIN_FILENO);
  posix_spawn_file_actions_adddup2(&actions, out_pipe[1], STDOUT_FILENO);

  std::vector<std::string> vars;
  for (char** e = environ; *e; ++e) {
    std::string var(*e);
    bool replaced = false;
    for (const auto& mine : env)
      if (var.substr(0, var.find('=') + 1) == mine.substr(0, mine.find('=') + 1)) replaced = true;
    if (!replaced) vars.push_back(var);
  }
  for (const auto& mine : env) vars.push_back(mine);
  std::vector<char*> envp;
  for (auto& v : vars) envp.push_back(v.data());
  envp.push_back(nullptr);

  const std::string path = program_path(name).string();
  char* argv[] = {const_cast<char*>(path.c_str()), nullptr};
  pid_t pid = -1;
  const int rc = posix_spawn(&pid, path.c_str(), &actions, nullptr, argv, envp.data());
  posix_spawn_file_actions_destroy(&actions);
  close(in_pipe[0]);
  close(out_pipe[1]);
  if (rc != 0) {
    close(in_pipe[1]);
    close(out_pipe[0]);
    return {};
  }
  if (close_stdout_early) close(out_pipe[0]);

  std::thread writer([&] {
    std::signal(SIGPIPE, SIG_IGN);
    size_t at = 0;
    while (at < input.size()) {
      const ssize_t n = write(in_pipe[1], input.data() + at, input.size() - at);
      if (n <= 0) break;
      at += static_cast<size_t>(n);
    }
    close(in_pipe[1]);
    if (kill_after_ms >= 0) {
      std::this_thread::sleep_for(std::chrono::milliseconds(kill_after_ms));
      kill(pid, SIGKILL);
    }
  });
  ProgramRun run;
  if (!close_stdout_early) {
    char buf[65536];
    ssize_t n;
    while ((n = read(out_pipe[0], buf, sizeof buf)) > 0) run.out.append(buf, static_cast<size_t>(n));
    close(out_pipe[0]);
  }
  writer.join();
  int status = 0;
  waitpid(pid, &status, 0);
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return run;
}

}  // namespace orvex::testing
