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
#include <utility>
#include <vector>

extern char** environ;

namespace orvex::testing {

// What a child process gave back.
struct ProgramRun {
  std::string out;       // standard output, when kept
  size_t out_bytes = 0;  // its size, kept or not
  int status = -1;       // exit status, or 128 + signal
};

// How to start a child process with piped standard input and output.
struct ChildOptions {
  std::vector<std::string> argv;  // argv[0] is the program's path
  // "NAME=value" entries that replace or add to the current environment.
  std::vector<std::string> env;
  // Descriptors of this process handed to the child under other numbers.
  std::vector<std::pair<int, int>> extra_fds;  // {ours, the child's}
  bool quiet_stderr = false;  // standard error to /dev/null
  bool keep_output = true;
  // Closes the read end of standard output before the child writes, to
  // test a caller that went away.
  bool close_stdout_early = false;
  // When not negative, SIGKILL that long after the whole input was handed
  // over, to test a program that dies mid-request.
  int kill_after_ms = -1;
};

inline std::vector<std::string> merged_environment(const std::vector<std::string>& mine) {
  std::vector<std::string> vars;
  const auto name_of = [](const std::string& var) { return var.substr(0, var.find('=') + 1); };
  for (char** e = environ; *e; ++e) {
    std::string var(*e);
    bool replaced = false;
    for (const auto& m : mine)
      if (name_of(var) == name_of(m)) replaced = true;
    if (!replaced) vars.push_back(std::move(var));
  }
  vars.insert(vars.end(), mine.begin(), mine.end());
  return vars;
}

// Starts the child, feeds it `input` from another thread (so a child that
// answers while still reading cannot dead-lock us), collects its output and
// waits for it.
inline ProgramRun run_child(const ChildOptions& options, const std::string& input) {
  int in_pipe[2], out_pipe[2];
  if (pipe2(in_pipe, O_CLOEXEC) != 0) return {};
  if (pipe2(out_pipe, O_CLOEXEC) != 0) {
    close(in_pipe[0]);
    close(in_pipe[1]);
    return {};
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, in_pipe[0], STDIN_FILENO);
  posix_spawn_file_actions_adddup2(&actions, out_pipe[1], STDOUT_FILENO);
  if (options.quiet_stderr) posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  for (const auto& [ours, theirs] : options.extra_fds) posix_spawn_file_actions_adddup2(&actions, ours, theirs);

  std::vector<std::string> vars = merged_environment(options.env);
  std::vector<char*> envp;
  for (auto& v : vars) envp.push_back(v.data());
  envp.push_back(nullptr);
  std::vector<std::string> args = options.argv;
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);

  pid_t pid = -1;
  const int rc = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  close(in_pipe[0]);
  close(out_pipe[1]);
  if (rc != 0) {
    close(in_pipe[1]);
    close(out_pipe[0]);
    return {};
  }
  if (options.close_stdout_early) close(out_pipe[0]);

  std::thread writer([&] {
    std::signal(SIGPIPE, SIG_IGN);
    size_t at = 0;
    while (at < input.size()) {
      const ssize_t n = write(in_pipe[1], input.data() + at, input.size() - at);
      if (n <= 0) break;
      at += static_cast<size_t>(n);
    }
    close(in_pipe[1]);
    if (options.kill_after_ms >= 0) {
      std::this_thread::sleep_for(std::chrono::milliseconds(options.kill_after_ms));
      kill(pid, SIGKILL);
    }
  });
  ProgramRun run;
  if (!options.close_stdout_early) {
    char buf[65536];
    ssize_t n;
    while ((n = read(out_pipe[0], buf, sizeof buf)) > 0) {
      run.out_bytes += static_cast<size_t>(n);
      if (options.keep_output) run.out.append(buf, static_cast<size_t>(n));
    }
    close(out_pipe[0]);
  }
  writer.join();
  int status = 0;
  waitpid(pid, &status, 0);
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return run;
}

inline std::filesystem::path program_path(const std::string& name) {
  return std::filesystem::path(ORVEX_BINARY_DIR) / name;
}

// One of the built programs, with `env`, `close_stdout_early` and
// `kill_after_ms` as in ChildOptions.
inline ProgramRun run_program(const std::string& name, const std::string& input,
                              const std::vector<std::string>& env = {}, bool close_stdout_early = false,
                              int kill_after_ms = -1) {
  return run_child({.argv = {program_path(name).string()},
                    .env = env,
                    .close_stdout_early = close_stdout_early,
                    .kill_after_ms = kill_after_ms},
                   input);
}

}  // namespace orvex::testing
