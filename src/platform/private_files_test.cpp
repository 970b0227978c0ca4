#include "platform/private_files.h"

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "temp_dir.h"

namespace orvex::platform {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;

// Once open, the folder is used through its descriptor: moving it away and
// planting a link at its name while it is held leads nothing elsewhere.
TEST(PrivateFolder, KeepsTheFolderItOpenedWhenItsNameIsSwapped) {
  TempDir cache, elsewhere;
  auto updates = PrivateFolder::open(cache.path(), "app/updates");
  ASSERT_TRUE(updates.has_value()) << updates.error().reason;
  fs::rename(cache / "app/updates", cache / "app/moved");
  fs::create_symlink(elsewhere.path(), cache / "app/updates");

  auto made = updates->make_new_folder("update-");
  ASSERT_TRUE(made.has_value()) << made.error().reason;
  EXPECT_TRUE(fs::is_empty(elsewhere.path()));
  const std::vector<fs::path> moved(fs::directory_iterator(cache / "app/moved"), {});
  ASSERT_EQ(moved.size(), 1u);
  EXPECT_TRUE(moved[0].filename().string().starts_with("update-"));
  EXPECT_EQ(fs::status(moved[0]).permissions(), fs::perms::owner_all);
  EXPECT_EQ(made->path(), cache.path() / "app/updates" / moved[0].filename());
}

// A folder of another account placed at `target` for one call: in a child
// process with a user and mount namespace of its own, a folder that is not
// this account's is mounted over `target` and `call` runs there; its
// answer comes back through a pipe. A folder owned by an account that the
// namespace does not map shows as someone else's, so the other-account
// rows run under any account where the kernel allows user namespaces: as
// root the folder is a scratch folder given to nobody, otherwise the root
// folder "/", which root owns. Answers nullopt (with `why`) when the
// kernel refuses the namespace or the mount.
template <class Call>
std::optional<std::string> with_foreign_folder_at(const fs::path& target, Call call, std::string& why) {
  TempDir given_away;
  const bool root = ::geteuid() == 0;
  // Readable by all, as "/" is: a folder we cannot open at all is refused
  // for that, before its owner is looked at.
  fs::permissions(given_away.path(), fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                         fs::perms::others_read | fs::perms::others_exec);
  if (root && ::chown(given_away.path().c_str(), 65534, 65534) != 0) {
    why = std::string("chown: ") + std::strerror(errno);
    return std::nullopt;
  }
  const fs::path foreign = root ? given_away.path() : fs::path("/");
  const uid_t uid = ::geteuid();
  const gid_t gid = ::getegid();
  int answer[2];
  if (::pipe2(answer, O_CLOEXEC) != 0) {
    why = std::string("pipe: ") + std::strerror(errno);
    return std::nullopt;
  }
  const pid_t child = ::fork();
  if (child == 0) {
    const auto say = [&](const std::string& text) {
      (void)!::write(answer[1], text.data(), text.size());
      ::_exit(0);
    };
    const auto write_map = [](const char* file, const std::string& text) {
      std::ofstream out(file);
      out << text;
      out.flush();
      return static_cast<bool>(out);
    };
    if (::unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) say(std::string("skip unshare: ") + std::strerror(errno));
    if (!write_map("/proc/self/setgroups", "deny") ||
        !write_map("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1") ||
        !write_map("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1"))
      say("skip: the namespace's accounts could not be mapped");
    if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        ::mount(foreign.c_str(), target.c_str(), nullptr, MS_BIND | MS_REC, nullptr) != 0)
      say(std::string("skip mount: ") + std::strerror(errno));
    say("ran " + call());
  }
  ::close(answer[1]);
  std::string text;
  char buffer[4096];
  for (ssize_t got; (got = ::read(answer[0], buffer, sizeof buffer)) != 0;) {
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) break;
    text.append(buffer, static_cast<size_t>(got));
  }
  ::close(answer[0]);
  int status = 0;
  ::waitpid(child, &status, 0);
  if (text.starts_with("ran ")) return text.substr(4);
  why = text.empty() ? "the child process ended without an answer" : text;
  return std::nullopt;
}

// A folder on the way that belongs to another account is refused, whoever
// runs the test, before anything is made in it.
TEST(PrivateFolder, RefusesAFolderOfAnotherAccount) {
  struct Row {
    const char* name;
    fs::path foreign;  // relative to the base; empty: the base itself
  };
  for (const Row& row : {Row{"base folder of another account", ""},
                         Row{"application folder of another account", "app"},
                         Row{"updates folder of another account", "app/updates"}}) {
    SCOPED_TRACE(row.name);
    TempDir scratch;
    const fs::path base = scratch / "cache";
    const fs::path at_fault = row.foreign.empty() ? base : base / row.foreign;
    fs::create_directories(at_fault);
    std::string why;
    const auto answer = with_foreign_folder_at(
        at_fault,
        [&]() -> std::string {
          auto folder = PrivateFolder::open(base, "app/updates");
          if (folder) return "opened";
          const auto& error = folder.error();
          return error.folder.string() + "|" + error.reason + "|" + (error.not_private ? "not private" : "failed");
        },
        why);
    if (!answer) GTEST_SKIP() << "this kernel gives no user namespace for the other-account rows: " << why;
    EXPECT_EQ(*answer, at_fault.string() + "|it belongs to another account|not private");
  }
}

}  // namespace
}  // namespace orvex::platform
