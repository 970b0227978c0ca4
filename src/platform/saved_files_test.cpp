#include "platform/saved_files.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "temp_dir.h"

namespace orvex::platform {
namespace {

namespace fs = std::filesystem;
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

TEST(SaveFile, WritesTheWholeFileForTheOwnerOnly) {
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

TEST(SaveFile, ReplacesOnlyWhenThePersonAgreed) {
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
TEST(SaveFile, AFailedStepLeavesTheFolderAsItWas) {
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
TEST(SaveFile, AWriteRefusedHalfWayLeavesNoPart) {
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
TEST(SaveFile, AFullOrReadOnlyDiskLeavesTheEarlierFile) {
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

}  // namespace
}  // namespace orvex::platform
