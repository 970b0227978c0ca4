// Runs a program as a child and measures its wall time and peak memory.
#pragma once

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace orvex::bench {

struct Measured {
  double seconds = 0;
  long peak_kib = 0;   // maximum resident set size of the child
  size_t out_bytes = 0;
  std::string out;     // kept only when asked for
  int status = -1;
};

// Linux charges a child with the peak memory of the process that started it
// (exec replaces the parent's copied or borrowed address space, and its high
// water mark is kept), so a large benchmark process would inflate every
// figure. The programs are therefore started by a small launcher: this very
// binary run again with kLaunchFlag, which starts the program, waits for it,
// and reports the program's own wall time and peak memory on descriptor 3.
inline constexpr const char* kLaunchFlag = "--launch";

// The launcher's whole work: argv[2..] is the program with its arguments.
inline int launcher_main(char** argv) {
  fcntl(3, F_SETFD, FD_CLOEXEC);
  const auto start = std::chrono::steady_clock::now();
  pid_t pid;
  if (posix_spawnp(&pid, argv[2], nullptr, nullptr, argv + 2, environ) != 0) return 127;
  int status;
  rusage usage{};
  wait4(pid, &status, 0, &usage);
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  const std::string report = std::to_string(seconds) + " " + std::to_string(usage.ru_maxrss) + " " +
                             std::to_string(WIFEXITED(status) ? WEXITSTATUS(status) : -1) + "\n";
  return write(3, report.data(), report.size()) == static_cast<ssize_t>(report.size()) ? 0 : 1;
}

// Runs argv with `input` on standard input; standard output is counted and
// (with keep_output) kept; standard error goes to /dev/null.
inline Measured measure(const std::vector<std::string>& argv, const std::string& input,
                        const std::vector<std::string>& extra_env = {}, bool keep_output = false) {
  int in_pipe[2], out_pipe[2], report_pipe[2];
  if (pipe2(in_pipe, O_CLOEXEC) || pipe2(out_pipe, O_CLOEXEC) || pipe2(report_pipe, O_CLOEXEC)) return {};
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_adddup2(&fa, in_pipe[0], 0);
  posix_spawn_file_actions_adddup2(&fa, out_pipe[1], 1);
  posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_adddup2(&fa, report_pipe[1], 3);
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) env.emplace_back(*e);
  for (const auto& e : extra_env) env.push_back(e);
  std::vector<char*> envp, args;
  for (auto& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::vector<std::string> argv_copy = {"/proc/self/exe", kLaunchFlag};
  argv_copy.insert(argv_copy.end(), argv.begin(), argv.end());
  for (auto& a : argv_copy) args.push_back(a.data());
  args.push_back(nullptr);

  pid_t pid;
  const int spawned = posix_spawn(&pid, "/proc/self/exe", &fa, nullptr, args.data(), envp.data());
  posix_spawn_file_actions_destroy(&fa);
  close(in_pipe[0]);
  close(out_pipe[1]);
  close(report_pipe[1]);
  if (spawned != 0) {
    close(in_pipe[1]);
    close(out_pipe[0]);
    close(report_pipe[0]);
    return {};
  }
  std::thread writer([&] {
    size_t at = 0;
    while (at < input.size()) {
      ssize_t n = write(in_pipe[1], input.data() + at, input.size() - at);
      if (n <= 0) break;
      at += static_cast<size_t>(n);
    }
    close(in_pipe[1]);
  });
  Measured m;
  char buf[1 << 16];
  ssize_t n;
  while ((n = read(out_pipe[0], buf, sizeof buf)) > 0) {
    m.out_bytes += static_cast<size_t>(n);
    if (keep_output) m.out.append(buf, static_cast<size_t>(n));
  }
  close(out_pipe[0]);
  writer.join();
  std::string report;
  while ((n = read(report_pipe[0], buf, sizeof buf)) > 0) report.append(buf, static_cast<size_t>(n));
  close(report_pipe[0]);
  int status;
  waitpid(pid, &status, 0);
  if (std::sscanf(report.c_str(), "%lf %ld %d", &m.seconds, &m.peak_kib, &m.status) != 3) m.status = -1;
  return m;
}

// The best of `runs` measurements (the least disturbed by the machine).
template <class F>
Measured best_of(int runs, F&& once) {
  Measured best = once();
  for (int i = 1; i < runs; ++i) {
    Measured m = once();
    if (m.seconds < best.seconds) best.seconds = m.seconds;
    if (m.peak_kib > best.peak_kib) best.peak_kib = m.peak_kib;
  }
  return best;
}

}  // namespace orvex::bench
