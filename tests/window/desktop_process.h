// Window tests' fixtures: one Xvfb server with openbox and an
// accessibility bus for the whole test program, and the desktop program
// started on it as a child whose standard output (the test page's reports)
// and standard error are read while it runs.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "program_runner.h"
#include "temp_dir.h"

namespace orvex::testing {

using namespace std::chrono_literals;

// Starts `argv` with standard output and error piped to us (when given).
inline pid_t spawn_child(const std::vector<std::string>& argv, const std::vector<std::string>& env, int out_fd,
                         int err_fd, std::vector<std::pair<int, int>> extra_fds = {}) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  if (out_fd >= 0) posix_spawn_file_actions_adddup2(&actions, out_fd, STDOUT_FILENO);
  else posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  if (err_fd >= 0) posix_spawn_file_actions_adddup2(&actions, err_fd, STDERR_FILENO);
  else posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  for (auto [ours, theirs] : extra_fds) posix_spawn_file_actions_adddup2(&actions, ours, theirs);
  std::vector<std::string> vars = merged_environment(env);
  std::vector<char*> envp, args;
  for (auto& v : vars) envp.push_back(v.data());
  envp.push_back(nullptr);
  std::vector<std::string> copy = argv;
  for (auto& a : copy) args.push_back(a.data());
  args.push_back(nullptr);
  pid_t pid = -1;
  if (posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), envp.data()) != 0) pid = -1;
  posix_spawn_file_actions_destroy(&actions);
  return pid;
}

// The exit status of `pid` within `timeout` (128 + signal), else none.
inline std::optional<int> wait_for_exit(pid_t pid, std::chrono::milliseconds timeout) {
  const auto end = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    int status = 0;
    const pid_t done = waitpid(pid, &status, WNOHANG);
    if (done == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    if (done < 0 || std::chrono::steady_clock::now() > end) return std::nullopt;
    std::this_thread::sleep_for(20ms);
  }
}

// The output of a shell command line.
inline std::string command_output(const std::string& command) {
  std::string out;
  if (FILE* pipe = popen(command.c_str(), "r")) {
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, pipe)) > 0) out.append(buf, n);
    pclose(pipe);
  }
  return out;
}

// The X display shared by every window test: Xvfb with a screen larger
// than the window, and openbox as its window manager. Keys do not repeat:
// on a busy machine a typed key can stay down past the repeat delay and
// arrive twice.
//
// Beside it, the accessibility bus through which the tests find a window's
// controls by role and name: at-spi-bus-launcher on a session bus of its
// own. The programs are given the accessibility bus's address alone
// (`accessibility_env()`), so that they still find no session bus and
// with it no credential store. The address is also put into this
// process's environment, where libatspi reads it; that happens when the
// session is first asked for, before any test starts a thread.
class XSession {
 public:
  static XSession& get() {
    static XSession session;
    return session;
  }
  const std::string& display() const { return display_; }
  bool ready() const { return !display_.empty(); }
  // Whether the programs' controls can be reached by name.
  bool accessible() const { return !accessibility_bus_.empty(); }
  // The variable that joins a program to the accessibility bus.
  std::string accessibility_env() const { return "AT_SPI_BUS_ADDRESS=" + accessibility_bus_; }
  // A command line run against this display.
  std::string run(const std::string& command) const { return command_output("DISPLAY=" + display_ + " " + command); }

  ~XSession() {
    for (pid_t pid : {launcher_, session_bus_, openbox_, xvfb_})
      if (pid > 0) {
        kill(pid, SIGTERM);
        wait_for_exit(pid, 5s);
      }
  }

 private:
  XSession() {
    display_ = read_line_from({"Xvfb", "-displayfd", "3", "-screen", "0", "1920x1200x24", "-nolisten", "tcp",
                               "-noreset", "-r"},
                              {}, xvfb_);
    if (display_.empty()) return;
    display_ = ":" + display_;
    openbox_ = spawn_child({"openbox", "--sm-disable"}, {"DISPLAY=" + display_}, -1, -1);
    bool managed = false;
    for (int i = 0; i < 250 && !managed; ++i) {
      managed = run("xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null").find("window id") != std::string::npos;
      if (!managed) std::this_thread::sleep_for(20ms);
    }
    start_accessibility_bus();
  }

  // The first line `argv` writes to its descriptor 3; the child's id in `pid`.
  static std::string read_line_from(const std::vector<std::string>& argv, const std::vector<std::string>& env,
                                    pid_t& pid) {
    int fds[2];
    if (pipe(fds) != 0) return {};
    pid = spawn_child(argv, env, -1, -1, {{fds[1], 3}});
    close(fds[1]);
    std::string line;
    char c;
    while (read(fds[0], &c, 1) == 1 && c != '\n') line += c;
    close(fds[0]);
    return line;
  }

  void start_accessibility_bus() {
    const std::string session = read_line_from(
        {"dbus-daemon", "--session", "--nofork", "--nopidfile", "--print-address=3"}, {}, session_bus_);
    if (session.empty()) return;
    // The launcher puts the bus's socket under XDG_RUNTIME_DIR.
    const std::vector<std::string> env = {"DISPLAY=" + display_, "DBUS_SESSION_BUS_ADDRESS=" + session,
                                          "XDG_RUNTIME_DIR=" + runtime_dir_.path().string()};
    launcher_ = spawn_child({"/usr/libexec/at-spi-bus-launcher", "--launch-immediately"}, env, -1, -1);
    if (launcher_ < 0) return;
    // Asked before the launcher owns its name, the session bus would
    // start a second launcher, without our display, and ours would end.
    const std::string on_session = "DBUS_SESSION_BUS_ADDRESS=" + quoted_word(session) + " timeout 5 dbus-send --session ";
    const std::string owned = on_session +
                              "--dest=org.freedesktop.DBus --print-reply=literal /org/freedesktop/DBus "
                              "org.freedesktop.DBus.NameHasOwner string:org.a11y.Bus 2>/dev/null";
    const std::string ask = on_session +
                            "--dest=org.a11y.Bus --print-reply=literal /org/a11y/bus org.a11y.Bus.GetAddress 2>/dev/null";
    for (int i = 0; i < 250 && accessibility_bus_.empty(); ++i) {
      std::string address = command_output(owned).find("true") != std::string::npos ? command_output(ask) : "";
      std::erase_if(address, [](char c) { return c == ' ' || c == '\n'; });
      if (address.starts_with("unix:")) accessibility_bus_ = address;
      else std::this_thread::sleep_for(20ms);
    }
    if (!accessibility_bus_.empty()) setenv("AT_SPI_BUS_ADDRESS", accessibility_bus_.c_str(), 1);
  }

  static std::string quoted_word(const std::string& text) {
    std::string out = "'";
    for (char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
  }

  std::string display_;
  std::string accessibility_bus_;
  TempDir runtime_dir_;
  pid_t xvfb_ = -1;
  pid_t openbox_ = -1;
  pid_t session_bus_ = -1;
  pid_t launcher_ = -1;
};

// One run of a desktop program build, with the test page's reports.
class DesktopRun {
 public:
  DesktopRun(const std::string& program, const std::vector<std::string>& env,
             const std::vector<std::string>& args = {}) {
    int out[2], err[2];
    if (pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0) return;
    std::vector<std::string> argv = {program_path(program).string()};
    argv.insert(argv.end(), args.begin(), args.end());
    pid_ = spawn_child(argv, env, out[1], err[1]);
    close(out[1]);
    close(err[1]);
    out_reader_ = std::thread([this, fd = out[0]] { read_reports(fd, nullptr); });
    err_reader_ = std::thread([this, fd = err[0]] { read_reports(fd, &stderr_); });
  }
  ~DesktopRun() {
    if (!status_ && pid_ > 0) {
      kill(pid_, SIGKILL);
      wait_for_exit(pid_, 10s);
    }
    if (out_reader_.joinable()) out_reader_.join();
    if (err_reader_.joinable()) err_reader_.join();
  }

  pid_t pid() const { return pid_; }

  // The report `name` of the test page, waiting up to `timeout` for it.
  std::optional<nlohmann::json> report(const std::string& name, std::chrono::milliseconds timeout = 30s) {
    std::unique_lock lock(mutex_);
    if (!changed_.wait_for(lock, timeout, [&] { return reports_.contains(name) || closed_ == 2; })) return std::nullopt;
    if (!reports_.contains(name)) return std::nullopt;
    return reports_[name];
  }
  bool has_report(const std::string& name) {
    std::lock_guard lock(mutex_);
    return reports_.contains(name);
  }

  // The reports `prefix`1, `prefix`2, ... so far, in order.
  std::vector<nlohmann::json> numbered_reports(const std::string& prefix) {
    std::lock_guard lock(mutex_);
    return numbered(prefix);
  }
  // Whether `done` holds of the numbered reports `prefix`N within `timeout`
  // (checked at each new report).
  template <class Done>
  bool numbered_reports_hold(const std::string& prefix, Done done, std::chrono::milliseconds timeout) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, timeout, [&] { return done(numbered(prefix)); });
  }

  std::optional<int> exit_status(std::chrono::milliseconds timeout = 30s) {
    if (!status_) status_ = wait_for_exit(pid_, timeout);
    if (status_) {
      if (out_reader_.joinable()) out_reader_.join();
      if (err_reader_.joinable()) err_reader_.join();
    }
    return status_;
  }
  // Standard error so far, complete once the program has ended (the page's
  // console lines included). A copy: the reader may still be adding to it.
  std::string error_text() {
    std::lock_guard lock(mutex_);
    return stderr_;
  }

 private:
  // WebKit writes the page's console messages to standard output or
  // standard error depending on its version: both are read for reports.
  void read_reports(int fd, std::string* all) {
    std::string pending;
    char buf[4096];
    ssize_t n;
    const std::string marker = "ORVEX-TEST ";
    while ((n = read(fd, buf, sizeof buf)) > 0) {
      pending.append(buf, static_cast<size_t>(n));
      if (all) {
        std::lock_guard lock(mutex_);
        all->append(buf, static_cast<size_t>(n));
      }
      size_t end;
      while ((end = pending.find('\n')) != std::string::npos) {
        const std::string line = pending.substr(0, end);
        pending.erase(0, end + 1);
        const auto at = line.find(marker);
        if (at == std::string::npos) continue;
        const std::string rest = line.substr(at + marker.size());
        const auto space = rest.find(' ');
        auto value = nlohmann::json::parse(rest.substr(space + 1), nullptr, false);
        std::lock_guard lock(mutex_);
        reports_[rest.substr(0, space)] = value;
        changed_.notify_all();
      }
    }
    close(fd);
    std::lock_guard lock(mutex_);
    ++closed_;
    changed_.notify_all();
  }

  std::vector<nlohmann::json> numbered(const std::string& prefix) const {
    std::vector<nlohmann::json> out;
    for (auto found = reports_.find(prefix + "1"); found != reports_.end();
         found = reports_.find(prefix + std::to_string(out.size() + 1)))
      out.push_back(found->second);
    return out;
  }

  pid_t pid_ = -1;
  std::optional<int> status_;
  std::thread out_reader_, err_reader_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::map<std::string, nlohmann::json> reports_;
  int closed_ = 0;  // streams at their end
  std::string stderr_;  // under mutex_
};

}  // namespace orvex::testing
