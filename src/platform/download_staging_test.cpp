#include "platform/download_staging.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "file_owners.h"
#include "platform/file_calls.h"
#include "temp_dir.h"

namespace orvex::platform {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;

const std::string kPrefix(kDownloadFolderPrefix);

void write_file(const fs::path& path, const std::string& bytes) { std::ofstream(path, std::ios::binary) << bytes; }

// A folder as a save makes it: for the owner only.
fs::path make_folder(const fs::path& path) {
  fs::create_directory(path);
  fs::permissions(path, fs::perms::owner_all, fs::perm_options::replace);
  return path;
}

std::vector<std::string> names_in(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// What the temporary folder holds after a sweep, whatever each row put
// there: the folders that a killed save leaves (of the earlier versions
// too, which locked nothing) go; everything that is not exactly such a
// folder of this account stays as it was, with what it holds.
TEST(DownloadStaging, RemovesOnlyTheFoldersThatAKilledSaveLeaves) {
  struct Row {
    const char* name;
    std::function<void(const fs::path& tmp, const fs::path& elsewhere)> plant;
    bool removed;
  };
  const std::string ours = kPrefix + "Ab3dE9";
  const std::vector<Row> rows = {
      {"empty, killed before the web view wrote", [&](const fs::path& tmp, const fs::path&) { make_folder(tmp / ours); },
       true},
      {"holding the finished download",
       [&](const fs::path& tmp, const fs::path&) { write_file(make_folder(tmp / ours) / "download", "SQLite format 3"); },
       true},
      {"holding the download still arriving",
       [&](const fs::path& tmp, const fs::path&) {
         write_file(make_folder(tmp / ours) / "download.wkdownload", "SQLite");
       },
       true},
      {"holding another file",
       [&](const fs::path& tmp, const fs::path&) {
         const fs::path folder = make_folder(tmp / ours);
         write_file(folder / "download", "SQLite format 3");
         write_file(folder / "notes.txt", "kept");
       },
       false},
      {"holding a link named download",
       [&](const fs::path& tmp, const fs::path& elsewhere) {
         write_file(elsewhere / "precious", "kept");
         fs::create_symlink(elsewhere / "precious", make_folder(tmp / ours) / "download");
       },
       false},
      {"holding a folder named download",
       [&](const fs::path& tmp, const fs::path&) { fs::create_directory(make_folder(tmp / ours) / "download"); },
       false},
      {"readable by others", [&](const fs::path& tmp, const fs::path&) {
         fs::create_directory(tmp / ours);
         fs::permissions(tmp / ours, fs::perms::owner_all | fs::perms::others_read | fs::perms::others_exec,
                         fs::perm_options::replace);
       },
       false},
      {"five random characters", [&](const fs::path& tmp, const fs::path&) { make_folder(tmp / (kPrefix + "Ab3dE")); },
       false},
      {"seven random characters",
       [&](const fs::path& tmp, const fs::path&) { make_folder(tmp / (kPrefix + "Ab3dE9x")); }, false},
      {"a character mkdtemp never makes",
       [&](const fs::path& tmp, const fs::path&) { make_folder(tmp / (kPrefix + "Ab3-E9")); }, false},
      {"another program's prefix",
       [&](const fs::path& tmp, const fs::path&) { make_folder(tmp / "quarno-orvex-downloads-Ab3dE9"); }, false},
      {"a link of our prefix to a folder of that shape",
       [&](const fs::path& tmp, const fs::path& elsewhere) {
         write_file(make_folder(elsewhere / "target") / "download", "kept");
         fs::create_directory_symlink(elsewhere / "target", tmp / ours);
       },
       false},
      {"a file of our prefix", [&](const fs::path& tmp, const fs::path&) { write_file(tmp / ours, "kept"); }, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    TempDir tmp, elsewhere;
    row.plant(tmp.path(), elsewhere.path());
    const auto before = names_in(tmp.path());
    const auto elsewhere_before = names_in(elsewhere.path());
    ASSERT_EQ(before.size(), 1u);
    const fs::path planted = tmp / before[0];
    const bool was_folder = fs::is_directory(fs::symlink_status(planted));
    const auto inside = was_folder ? names_in(planted) : std::vector<std::string>{};

    remove_abandoned_download_folders(tmp.path());

    if (row.removed) {
      EXPECT_TRUE(fs::is_empty(tmp.path())) << before[0];
    } else {
      EXPECT_EQ(names_in(tmp.path()), before);
      if (was_folder) {
        EXPECT_EQ(names_in(planted), inside);
      }
    }
    EXPECT_EQ(names_in(elsewhere.path()), elsewhere_before);
    if (fs::exists(elsewhere / "precious")) {
      EXPECT_EQ(fs::file_size(elsewhere / "precious"), 4u);
    }
    if (fs::exists(elsewhere / "target")) {
      EXPECT_EQ(names_in(elsewhere / "target"), std::vector<std::string>{"download"});
    }
  }
}

// A folder of our shape that another account owns stays, and so does its
// file, though this account (root) could remove them.
TEST(DownloadStaging, LeavesAFolderOfAnotherAccount) {
  if (testing::this_account() != 0) GTEST_SKIP() << "only root can make a folder of another account";
  TempDir tmp;
  const fs::path folder = make_folder(tmp / (kPrefix + "Ab3dE9"));
  write_file(folder / "download", "SQLite format 3");
  ASSERT_TRUE(testing::give_to(folder / "download", 65534));
  ASSERT_TRUE(testing::give_to(folder, 65534));

  remove_abandoned_download_folders(tmp.path());

  EXPECT_EQ(names_in(tmp.path()), std::vector<std::string>{folder.filename().string()});
  EXPECT_EQ(names_in(folder), std::vector<std::string>{"download"});
}

// A staging folder has the shape that a sweep looks for, whatever the
// umask; a sweep leaves it while its save runs, however much the web view
// has written; the save's end removes it with what is in it.
TEST(DownloadStaging, IsKeptWhileItsSaveRunsAndGoesWithIt) {
  for (const unsigned umask : {022u, 077u, 0777u}) {
    SCOPED_TRACE("umask " + std::to_string(umask));
    TempDir tmp;
    {
      std::optional<DownloadStaging> staging;
      {
        const testing::UmaskInForce mask(umask);
        auto made = DownloadStaging::make(tmp.path());
        ASSERT_TRUE(made.has_value()) << std::strerror(made.error());
        staging.emplace(std::move(*made));
      }
      const std::string name = staging->folder().filename().string();
      EXPECT_EQ(staging->folder().parent_path(), tmp.path());
      EXPECT_EQ(name.size(), kPrefix.size() + 6);
      EXPECT_TRUE(name.starts_with(kPrefix));
      EXPECT_EQ(testing::mode_of(staging->folder()), 0700);
      EXPECT_EQ(staging->file(), staging->folder() / "download");

      for (const char* written : {"", "download.wkdownload", "download"}) {
        SCOPED_TRACE(written);
        if (*written) write_file(staging->folder() / written, "SQLite format 3");
        remove_abandoned_download_folders(tmp.path());
        EXPECT_EQ(names_in(tmp.path()), std::vector<std::string>{name});
      }
    }
    EXPECT_TRUE(fs::is_empty(tmp.path()));
  }
}

// A sweep that runs between the making of a new folder and its locking
// (another save's, on another thread) finds it empty and unlocked, and
// removes it: the save goes on in a folder of another name, and does not
// fail with the folder gone.
fs::path swept_folder;
int sweeps_run = 0;
int mkdirat_then_sweep(int folder, const char* name, mode_t mode) {
  const int made = libc_file_calls().mkdirat(folder, name, mode);
  if (made == 0 && sweeps_run++ == 0) remove_abandoned_download_folders(swept_folder);
  return made;
}

TEST(DownloadStaging, AFolderSweptBeforeItIsLockedGivesWayToAnother) {
  TempDir tmp;
  swept_folder = tmp.path();
  sweeps_run = 0;
  FileCalls calls = libc_file_calls();
  calls.mkdirat = mkdirat_then_sweep;
  std::optional<DownloadStaging> staging;
  {
    const FileCallsInForce in_force(calls);
    auto made = DownloadStaging::make(tmp.path());
    ASSERT_TRUE(made.has_value()) << std::strerror(made.error());
    staging.emplace(std::move(*made));
  }
  EXPECT_EQ(sweeps_run, 2) << "the first folder was swept, and another made";
  EXPECT_EQ(names_in(tmp.path()), std::vector<std::string>{staging->folder().filename().string()});
  remove_abandoned_download_folders(tmp.path());
  EXPECT_TRUE(fs::is_directory(staging->folder())) << "the folder made is held";
}

// Another process's save runs: its folder stays until that process dies,
// killed mid-save, and then goes at the next sweep.
TEST(DownloadStaging, GoesOnceTheProcessThatHeldItIsKilled) {
  TempDir tmp;
  int told[2];
  ASSERT_EQ(::pipe2(told, O_CLOEXEC), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::close(told[0]);
    auto staging = DownloadStaging::make(tmp.path());
    if (!staging) ::_exit(1);
    write_file(staging->file(), std::string(1 << 20, 'x'));
    (void)!::write(told[1], "s", 1);
    for (;;) ::pause();
  }
  ::close(told[1]);
  char said = 0;
  const bool staged = ::read(told[0], &said, 1) == 1;
  ::close(told[0]);
  if (staged) {
    const auto held = names_in(tmp.path());
    ASSERT_EQ(held.size(), 1u);
    remove_abandoned_download_folders(tmp.path());
    EXPECT_EQ(names_in(tmp.path()), held) << "removed under a running save";
  }
  ::kill(child, SIGKILL);
  int status = 0;
  ::waitpid(child, &status, 0);
  ASSERT_TRUE(staged) << "the child did not stage";

  remove_abandoned_download_folders(tmp.path());
  EXPECT_TRUE(fs::is_empty(tmp.path()));
}

}  // namespace
}  // namespace orvex::platform
