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
#include <vector>

#include "program_runner.h"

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

// Runs argv with `input` on standard input, through the launcher; standard
// output is counted and (with keep_output) kept; standard error goes to
// /dev/null.
inline Measured measure(const std::vector<std::string>& argv, const std::string& input, bool keep_output = false) {
  int report_pipe[2];
  if (pipe2(report_pipe, O_CLOEXEC)) return {};
  std::vector<std::string> launched = {"/proc/self/exe", kLaunchFlag};
  launched.insert(launched.end(), argv.begin(), argv.end());
  testing::ProgramRun run = testing::run_child(
      {.argv = launched, .extra_fds = {{report_pipe[1], 3}}, .quiet_stderr = true, .keep_output = keep_output},
      input);
  // The launcher has ended, so with our own write end closed the report
  // is read to its end.
  close(report_pipe[1]);
  std::string report;
  char buf[256];
  ssize_t n;
  while ((n = read(report_pipe[0], buf, sizeof buf)) > 0) report.append(buf, static_cast<size_t>(n));
  close(report_pipe[0]);
  Measured m;
  m.out = std::move(run.out);
  m.out_bytes = run.out_bytes;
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
