#include "platform/saved_files.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "eventually.h"
#include "temp_dir.h"

namespace orvex::platform {
namespace {

namespace fs = std::filesystem;
using testing::ScopedCacheHome;
using testing::TempDir;

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

void write_file(const fs::path& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

std::vector<std::string> names_in(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// Bytes to save, read from a descriptor as the shell reads the web view's
// finished download.
class Source {
 public:
  explicit Source(const std::string& bytes) : fd_(memfd_create("saved-file-source", MFD_CLOEXEC)) {
    EXPECT_EQ(write(fd_, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    lseek(fd_, 0, SEEK_SET);
  }
  ~Source() { close(fd_); }
  int fd() const { return fd_; }

 private:
  int fd_;
};

const std::string kBackup = std::string("SQLite format 3\0", 16) + "and the pages of this week's backup";
const std::string kEarlier = "the backup of last week";

std::string failed(const std::string& reason) { return std::string(kSaveFailedText) + reason; }

// Every save keeps its notes of part files in the program's cache folder:
// here a fresh one per test, never the account's own.
class SaveFile : public ::testing::Test {
 protected:
  ScopedCacheHome cache_home_;
};

TEST_F(SaveFile, WritesTheWholeFileForTheOwnerOnly) {
  TempDir dir;
  const fs::path target = dir / "quarno-orvex-backup-2024-05-01.sqlite3";
  // A umask that would leave the owner unable to write is overruled too.
  const mode_t umask_before = umask(0377);
  const auto saved = save_file(Source(kBackup).fd(), target, ExistingFile::keep);
  umask(umask_before);
  ASSERT_TRUE(saved) << saved.error();
  EXPECT_EQ(read_file(target), kBackup);
  EXPECT_EQ(fs::status(target).permissions(), fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{target.filename().string()});
}

TEST_F(SaveFile, ReplacesOnlyWhenThePersonAgreed) {
  TempDir dir;
  const fs::path target = dir / "products.csv";
  write_file(target, kEarlier);

  const auto kept = save_file(Source(kBackup).fd(), target, ExistingFile::keep);
  ASSERT_FALSE(kept);
  EXPECT_EQ(kept.error(), failed("File exists"));
  EXPECT_EQ(read_file(target), kEarlier);
  EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"products.csv"});

  const auto replaced = save_file(Source(kBackup).fd(), target, ExistingFile::replace);
  ASSERT_TRUE(replaced) << replaced.error();
  EXPECT_EQ(read_file(target), kBackup);
  EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"products.csv"});
}

// Each failing step leaves the folder as it was: the file already at the
// chosen name unchanged, no new file beside it.
TEST_F(SaveFile, AFailedStepLeavesTheFolderAsItWas) {
  struct Case {
    const char* what;
    std::function<fs::path(const fs::path& folder)> target;  // prepares the folder
    std::function<int()> source;                             // a descriptor the test closes
    std::string message;
  };
  const auto readable = [] { return dup(Source(kBackup).fd()); };
  const std::vector<Case> cases = {
      {"the chosen folder is gone", [](const fs::path& folder) { return folder / "removed" / "backup.sqlite3"; },
       readable, failed("No such file or directory")},
      {"a folder stands at the chosen name",
       [](const fs::path& folder) {
         fs::create_directories(folder / "backup.sqlite3" / "inside");
         return folder / "backup.sqlite3";
       },
       readable, failed("Is a directory")},
      {"the bytes cannot be read",
       [](const fs::path& folder) { return folder / "backup.sqlite3"; },
       [] { return open("/dev/null", O_WRONLY | O_CLOEXEC); }, failed("Bad file descriptor")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    write_file(dir / "earlier.csv", kEarlier);
    const fs::path target = c.target(dir.path());
    const auto before = names_in(dir.path());
    const int source = c.source();
    const auto saved = save_file(source, target, ExistingFile::replace);
    close(source);
    ASSERT_FALSE(saved);
    EXPECT_EQ(saved.error(), c.message);
    EXPECT_EQ(names_in(dir.path()), before);
    EXPECT_EQ(read_file(dir / "earlier.csv"), kEarlier);
  }
}

// A write that the system refuses half way (here the process's file size
// limit) removes the part already written.
TEST_F(SaveFile, AWriteRefusedHalfWayLeavesNoPart) {
  TempDir dir;
  const fs::path target = dir / "backup.sqlite3";
  write_file(target, kEarlier);
  const std::string large(256 * 1024, 'x');
  Source source(large);

  struct rlimit before {};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &before), 0);
  struct rlimit small = before;
  small.rlim_cur = 100 * 1024;
  const auto old_handler = signal(SIGXFSZ, SIG_IGN);
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  const auto saved = save_file(source.fd(), target, ExistingFile::replace);
  setrlimit(RLIMIT_FSIZE, &before);
  signal(SIGXFSZ, old_handler);

  ASSERT_FALSE(saved);
  EXPECT_EQ(saved.error(), failed("File too large"));
  EXPECT_EQ(read_file(target), kEarlier);
  EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"backup.sqlite3"});
}

// A small tmpfs mounted for the test, when this process may mount one.
class SmallFileSystem {
 public:
  explicit SmallFileSystem(const char* options) {
    fs::create_directories(at_);
    mounted_ = mount("tmpfs", at_.c_str(), "tmpfs", 0, options) == 0;
  }
  ~SmallFileSystem() {
    if (mounted_) umount2(at_.c_str(), MNT_DETACH);
  }
  bool mounted() const { return mounted_; }
  const fs::path& path() const { return at_; }
  bool make_read_only() const {
    return mount(nullptr, at_.c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr) == 0;
  }
  // Takes every free block with one file.
  void fill() const {
    std::ofstream filler(at_ / "filler", std::ios::binary);
    const std::string block(4096, 'f');
    while (filler.write(block.data(), block.size())) {}
  }

 private:
  TempDir dir_;
  fs::path at_ = dir_ / "mounted";
  bool mounted_ = false;
};

// Saving onto a full disk or a read-only one, both onto an earlier file and
// under a new name: the earlier file stays as it was and nothing is added.
TEST_F(SaveFile, AFullOrReadOnlyDiskLeavesTheEarlierFile) {
  for (const bool read_only : {false, true}) {
    SCOPED_TRACE(read_only ? "read-only" : "full");
    SmallFileSystem disk("size=256k,mode=0700");
    if (!disk.mounted()) GTEST_SKIP() << "this process may not mount a tmpfs";
    write_file(disk.path() / "backup.sqlite3", kEarlier);
    if (read_only) ASSERT_TRUE(disk.make_read_only());
    else disk.fill();
    const auto before = names_in(disk.path());
    const std::string large(512 * 1024, 'x');
    for (const char* name : {"backup.sqlite3", "new-backup.sqlite3"}) {
      SCOPED_TRACE(name);
      const auto saved = save_file(Source(large).fd(), disk.path() / name, ExistingFile::replace);
      ASSERT_FALSE(saved);
      EXPECT_EQ(saved.error(), failed(read_only ? "Read-only file system" : "No space left on device"));
      EXPECT_EQ(read_file(disk.path() / "backup.sqlite3"), kEarlier);
      EXPECT_EQ(names_in(disk.path()), before);
    }
  }
}

// Waits for `condition` for up to 30 s; whether it came true.
bool wait_until(const std::function<bool()>& condition) { return testing::eventually(condition, std::chrono::seconds(30)); }

// Saves as on a file system without unnamed files while in scope.
class ForcedPartFiles {
 public:
  ForcedPartFiles() { force_part_files_for_tests(true); }
  ~ForcedPartFiles() { force_part_files_for_tests(false); }
};

// Saves stop themselves right before the move while in scope.
class StopBeforeTheMove {
 public:
  explicit StopBeforeTheMove(bool stop) : stop_(stop) {
    if (stop_) stop_before_move_for_tests(true);
  }
  ~StopBeforeTheMove() {
    if (stop_) stop_before_move_for_tests(false);
  }

 private:
  bool stop_;
};

// A save in a child process that reads its bytes from a pipe the test
// feeds, so that the test knows how far the save can have got when it
// kills it.
class SaveInChild {
 public:
  SaveInChild(const fs::path& target, ExistingFile existing)
      : folder_(fs::canonical(target.parent_path())), old_sigpipe_(signal(SIGPIPE, SIG_IGN)) {
    int ends[2];
    if (pipe2(ends, O_CLOEXEC) != 0) std::abort();
    pid_ = fork();
    if (pid_ == 0) {
      close(ends[1]);
      _exit(save_file(ends[0], target, existing) ? 0 : 1);
    }
    close(ends[0]);
    feed_ = ends[1];
  }
  ~SaveInChild() {
    end_of_bytes();
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    signal(SIGPIPE, old_sigpipe_);
  }
  SaveInChild(const SaveInChild&) = delete;
  SaveInChild& operator=(const SaveInChild&) = delete;

  // Writes `bytes` into the pipe; returns once the child has taken all but
  // a pipe's worth of them.
  bool feed(std::string_view bytes) {
    while (!bytes.empty()) {
      const ssize_t n = write(feed_, bytes.data(), bytes.size());
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return false;
      bytes.remove_prefix(static_cast<size_t>(n));
    }
    return true;
  }
  void end_of_bytes() {
    if (feed_ >= 0) close(feed_);
    feed_ = -1;
  }

  // The size of the file the child has open in the chosen folder (its part
  // file, or its unnamed file), when it has one.
  std::optional<off_t> written() const {
    const fs::path fds = "/proc/" + std::to_string(pid_) + "/fd";
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(fds, ec)) {
      const auto to = fs::read_symlink(entry.path(), ec);
      if (ec || !to.string().starts_with(folder_.string() + "/")) continue;
      struct stat info {};
      if (stat(entry.path().c_str(), &info) == 0) return info.st_size;
    }
    return std::nullopt;
  }
  bool wait_for_written(off_t size) const {
    return wait_until([&] { return written() == size; });
  }

  // Waits until the child has stopped itself; false when it ended instead.
  bool wait_until_stopped() {
    if (pid_ < 0 || waitpid(pid_, &status_, WUNTRACED) != pid_) return false;
    if (WIFSTOPPED(status_)) return true;
    pid_ = -1;
    return false;
  }
  void resume() const { ::kill(pid_, SIGCONT); }
  // Whether the child has ended by itself.
  bool finished() {
    if (pid_ > 0 && waitpid(pid_, &status_, WNOHANG) == pid_) pid_ = -1;
    return pid_ < 0;
  }
  void kill() {
    if (pid_ < 0) return;
    ::kill(pid_, SIGKILL);
    waitpid(pid_, &status_, 0);
    pid_ = -1;
  }
  // The child's exit status once it ended by itself.
  int wait_for_exit() {
    if (pid_ > 0) waitpid(pid_, &status_, 0);
    pid_ = -1;
    return WIFEXITED(status_) ? WEXITSTATUS(status_) : -1;
  }

 private:
  fs::path folder_;
  sighandler_t old_sigpipe_;
  pid_t pid_ = -1;
  int status_ = 0;
  int feed_ = -1;
};

// Tens of MiB that differ from place to place, so a file cut short or
// shifted never passes for the whole.
const std::string& large_backup() {
  static const std::string bytes = [] {
    std::string text(24 << 20, '\0');
    uint32_t state = 12345;
    for (char& c : text) {
      state = state * 1103515245 + 12345;
      c = static_cast<char>(state >> 24);
    }
    return text;
  }();
  return bytes;
}

// Moments to kill a save at, each reached by a condition: how many bytes
// its file holds, or what its folder shows.
struct KillMoment {
  const char* what;
  std::function<bool(SaveInChild&, const fs::path& folder, const std::vector<std::string>& before)> reach;
  bool after_the_last_byte;
  bool stop_before_the_move = false;  // the save stops itself there
};

const std::vector<KillMoment>& kill_moments() {
  const std::string& all = large_backup();
  const auto after = [&all](size_t bytes) {
    return [&all, bytes](SaveInChild& child, const fs::path&, const std::vector<std::string>&) {
      return child.feed(std::string_view(all).substr(0, bytes)) && child.wait_for_written(static_cast<off_t>(bytes));
    };
  };
  static const std::vector<KillMoment> moments = {
      {"before any byte", [](SaveInChild&, const fs::path&, const std::vector<std::string>&) { return true; }, false},
      {"its file made, still empty", after(0), false},
      {"one byte written", after(1), false},
      {"a fifth written", after(all.size() / 5 + 3), false},
      {"all but one byte written", after(all.size() - 1), false},
      {"every byte written, the end not yet read", after(all.size()), false},
      {"the end read",
       [&all](SaveInChild& child, const fs::path&, const std::vector<std::string>&) {
         if (!child.feed(all)) return false;
         child.end_of_bytes();
         return true;
       },
       true},
      {"a new name in the folder after the end",
       [&all](SaveInChild& child, const fs::path& folder, const std::vector<std::string>& before) {
         if (!child.feed(all)) return false;
         child.end_of_bytes();
         // The new name may come and go between two looks: then the save
         // has ended.
         return wait_until([&] { return names_in(folder) != before || child.finished(); });
       },
       true},
      {"stopped before the move",
       [&all](SaveInChild& child, const fs::path&, const std::vector<std::string>&) {
         if (!child.feed(all)) return false;
         child.end_of_bytes();
         return child.wait_until_stopped();
       },
       true, true},
      {"stopped again, between the hidden name and the move",
       [&all](SaveInChild& child, const fs::path&, const std::vector<std::string>&) {
         if (!child.feed(all)) return false;
         child.end_of_bytes();
         if (!child.wait_until_stopped()) return false;
         // A save of unnamed bytes onto an earlier file stops once more,
         // after its hidden name; any other ends here.
         child.resume();
         child.wait_until_stopped();
         return true;
       },
       true, true},
  };
  return moments;
}

// Kills a large save at each moment, onto an earlier file (replace) and
// under a new name (keep). Afterwards, once another save has run, the
// folder holds the earlier file or the complete new one and nothing else,
// and no note of a part file is left in the cache folder. Without part
// files the folder is clean at once while the last byte is unread.
void expect_kills_leave_nothing_behind(const fs::path& cache_home, bool part_files) {
  const std::string& all = large_backup();
  for (const ExistingFile existing : {ExistingFile::replace, ExistingFile::keep}) {
    const bool replace = existing == ExistingFile::replace;
    SCOPED_TRACE(replace ? "onto an earlier file" : "under a new name");
    for (const KillMoment& moment : kill_moments()) {
      SCOPED_TRACE(moment.what);
      TempDir dir;
      const fs::path target = dir / "backup.sqlite3";
      if (replace) write_file(target, kEarlier);
      const auto before = names_in(dir.path());
      {
        StopBeforeTheMove stop(moment.stop_before_the_move);
        SaveInChild child(target, existing);
        ASSERT_TRUE(moment.reach(child, dir.path(), before));
        child.kill();
      }
      if (!part_files && !moment.after_the_last_byte) {
        EXPECT_EQ(names_in(dir.path()), before);
      }

      TempDir elsewhere;
      ASSERT_TRUE(save_file(Source("sku,quantity\n").fd(), elsewhere / "next.csv", ExistingFile::keep));
      const auto now = names_in(dir.path());
      if (replace || !now.empty()) {
        ASSERT_EQ(now, std::vector<std::string>{"backup.sqlite3"});
        const std::string held = read_file(target);
        if (!replace || held != kEarlier) {
          EXPECT_TRUE(moment.after_the_last_byte) << "a new file before the last byte was read";
          EXPECT_TRUE(held == all) << "a new file of " << held.size() << " bytes";
        }
      }
      const fs::path notes = cache_home / "com.quarnosolutions.orvex" / "saves";
      if (fs::exists(notes)) {
        EXPECT_EQ(names_in(notes), std::vector<std::string>{});
      }
    }
  }
}

TEST_F(SaveFile, KilledAtAnyMomentLeavesTheEarlierFileOrTheWholeNewOne) {
  TempDir probe;
  const int unnamed = open(probe.path().c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
  if (unnamed < 0) GTEST_SKIP() << "the temporary folder's file system has no unnamed files";
  close(unnamed);
  expect_kills_leave_nothing_behind(cache_home_.path(), false);
}

TEST_F(SaveFile, KilledAtAnyMomentWithPartFilesLeavesNothingAfterTheNextSave) {
  ForcedPartFiles forced;
  expect_kills_leave_nothing_behind(cache_home_.path(), true);
}

// A killed save's part file is removed only while it is still the file the
// save made, in the folder it made it in; what stands at its name or its
// folder's path afterwards belongs to someone else.
TEST_F(SaveFile, TheNextSaveRemovesOnlyTheKilledSavesOwnPartFile) {
  struct Case {
    const char* what;
    // Changes the folder after the kill; answers the names that must stay.
    std::function<std::vector<std::string>(const fs::path& folder, const std::string& part)> change;
  };
  const std::vector<Case> cases = {
      {"left as it was", [](const fs::path&, const std::string&) { return std::vector<std::string>{}; }},
      {"another file now at its name",
       [](const fs::path& folder, const std::string& part) {
         fs::rename(folder / part, folder / "kept-aside.sqlite3");
         write_file(folder / part, kEarlier);
         return std::vector<std::string>{part, "kept-aside.sqlite3"};
       }},
      {"another folder now at its folder's path",
       [](const fs::path& folder, const std::string& part) {
         fs::rename(folder, folder.string() + "-moved");
         fs::create_directory(folder);
         write_file(folder / part, kEarlier);
         return std::vector<std::string>{part};
       }},
  };
  ForcedPartFiles forced;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    const fs::path folder = dir / "reports";
    fs::create_directory(folder);
    std::vector<std::string> stays;
    {
      SaveInChild child(folder / "products.csv", ExistingFile::keep);
      ASSERT_TRUE(child.feed(std::string_view(large_backup()).substr(0, 1 << 20)));
      ASSERT_TRUE(child.wait_for_written(1 << 20));
      child.kill();
      const auto left = names_in(folder);
      ASSERT_EQ(left.size(), 1u);
      stays = c.change(folder, left.front());
    }
    ASSERT_TRUE(save_file(Source("sku\n").fd(), dir / "next.csv", ExistingFile::keep));
    std::sort(stays.begin(), stays.end());
    EXPECT_EQ(names_in(folder), stays);
    for (const auto& name : stays) EXPECT_TRUE(fs::file_size(folder / name) > 0) << name;
  }
}

// Saves that run at the same time (two downloads) leave each other's part
// files alone: only a killed save's part file is removed.
TEST_F(SaveFile, AnotherSaveLeavesAPartFileInUse) {
  ForcedPartFiles forced;
  TempDir dir;
  const fs::path target = dir / "backup.sqlite3";
  SaveInChild child(target, ExistingFile::keep);
  const std::string_view all = large_backup();
  ASSERT_TRUE(child.feed(all.substr(0, 1 << 20)));
  ASSERT_TRUE(child.wait_for_written(1 << 20));

  ASSERT_TRUE(save_file(Source("sku\n").fd(), dir / "next.csv", ExistingFile::keep));

  ASSERT_TRUE(child.feed(all.substr(1 << 20)));
  child.end_of_bytes();
  EXPECT_EQ(child.wait_for_exit(), 0);
  EXPECT_TRUE(read_file(target) == all);
  EXPECT_EQ(names_in(dir.path()), (std::vector<std::string>{"backup.sqlite3", "next.csv"}));
}

}  // namespace
}  // namespace orvex::platform
