// The platform's own file writes under failing calls, as io_fault_test.cpp
// runs the database's: every call of the file-call table (file_calls.h) in
// turn fails with EIO, ENOSPC or EDQUOT, or cuts the power, over a saved
// file, the records that let a next save remove a killed save's part file,
// a backup's copy written by the core, the installer package and the
// private folders. After each: a clear error, the earlier file as it was,
// nothing new beside it; after a power cut, the earlier file or the whole
// new one at the name.
//
// The power cut follows LevelDB's fault-injection environment: from the
// cut on every call fails, and then each file written since it was last
// synced goes back to the length its last fsync made durable, and each name
// made, moved or removed in a folder since that folder was last synced goes
// back to what it was then (a new file or folder loses its name, a removed
// or replaced one comes back). A run that the cut never reached is cut
// after its last call. The files are a few kilobytes, so each loop runs
// every call, not a sample.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "db_fixtures.h"
#include "inventory/snapshot.h"
#include "platform/file_calls.h"
#include "platform/part_file_records.h"
#include "platform/private_files.h"
#include "platform/saved_files.h"
#include "storage/backup.h"
#include "storage/database.h"
#include "temp_dir.h"
#include "updates/installer.h"
#include "util/text.h"

namespace orvex {
namespace {

namespace fs = std::filesystem;
using platform::FileCalls;
using testing::TempDir;

// What the Nth call does.
enum class Trouble { error, power_cut };

struct Fault {
  Trouble trouble;
  int error;  // for `error`
  const char* name;
};

const Fault kFaults[] = {
    {Trouble::error, EIO, "EIO"},
    {Trouble::error, ENOSPC, "ENOSPC"},
    {Trouble::error, EDQUOT, "EDQUOT"},
    {Trouble::power_cut, EIO, "power cut"},
};

// The file-call table of a test: counts every call, fails the Nth once or
// cuts the power there, and remembers what a power cut would drop. In
// force on the test's thread while it lives.
class FaultyFiles {
 public:
  FaultyFiles(int nth, const Fault& fault) : nth_(nth), fault_(fault), in_force_(kTable) { active = this; }
  ~FaultyFiles() {
    for (auto& [key, file] : written_) ::close(file.fd);
    for (auto& [folder, names] : unsynced_names_)
      for (auto& [name, named] : names) forget(named);
    active = nullptr;
  }
  FaultyFiles(const FaultyFiles&) = delete;
  FaultyFiles& operator=(const FaultyFiles&) = delete;

  bool fired() const { return fired_; }

  // Each file back to the length its last fsync made durable.
  void restore_power() {
    for (auto& [key, file] : written_) {
      const int writable = reopen(file.fd, O_WRONLY);
      EXPECT_EQ(::ftruncate(writable, file.synced), 0) << std::strerror(errno);
      ::close(writable);
      ::close(file.fd);
    }
    written_.clear();
    // Folders before what is inside them: the map orders a folder's path
    // before the paths below it.
    for (auto& [folder, names] : unsynced_names_) {
      for (auto& [name, named] : names) {
        if (fs::is_directory(folder)) restore_name(folder / name, named);
        forget(named);
      }
    }
    unsynced_names_.clear();
    off_ = false;
  }

 private:
  // The file open at `fd` opened once more (also when it has no name). A
  // descriptor kept for writing would keep the installer from starting.
  static int reopen(int fd, int flags) {
    return ::open(("/proc/self/fd/" + std::to_string(fd)).c_str(), flags | O_CLOEXEC);
  }

  using Key = std::pair<dev_t, ino_t>;

  // What a name of a folder stood for when the folder was last synced (or
  // before the first call of this table that changed it).
  struct Named {
    bool exists = false;
    Key key{};
    mode_t mode = 0;
    int fd = -1;  // a file's, read-only: it brings the name back
    // A second name of the file, where a cut may come: a file whose last
    // name was removed comes back as itself, device and inode too (the
    // part-file records tell files apart by them).
    fs::path kept;
  };

  // Notes what `name` in `folder` (a descriptor or AT_FDCWD) stands for,
  // the first time since that folder's last fsync that a call may change it.
  static void changing(int folder, const char* name) {
    fs::path full(name);
    if (folder != AT_FDCWD) {
      std::error_code ec;
      full = fs::read_symlink("/proc/self/fd/" + std::to_string(folder), ec) / full;
      if (ec) return;
    }
    full = fs::absolute(full).lexically_normal();
    if (!full.has_filename()) full = full.parent_path();
    // Keyed as a synced folder's descriptor names it.
    std::error_code ec;
    const fs::path where = fs::weakly_canonical(full.parent_path(), ec);
    if (ec) return;
    full = where / full.filename();
    auto& names = active->unsynced_names_[where];
    if (names.contains(full.filename().string())) return;
    Named named;
    struct stat info {};
    if (::lstat(full.c_str(), &info) == 0) {
      named = {true, {info.st_dev, info.st_ino}, info.st_mode,
               S_ISREG(info.st_mode) ? ::open(full.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC) : -1, {}};
      if (S_ISREG(info.st_mode) && active->fault_.trouble == Trouble::power_cut) {
        named.kept = active->kept_.path() / std::to_string(++active->kept_count_);
        if (::link(full.c_str(), named.kept.c_str()) != 0) named.kept.clear();
      }
    }
    names.emplace(full.filename().string(), named);
  }

  // A synced folder keeps every name it has now.
  static void names_synced(int folder) {
    std::error_code ec;
    const fs::path path = fs::read_symlink("/proc/self/fd/" + std::to_string(folder), ec);
    const auto it = active->unsynced_names_.find(path);
    if (ec || it == active->unsynced_names_.end()) return;
    for (auto& [name, named] : it->second) forget(named);
    active->unsynced_names_.erase(it);
  }

  static void forget(const Named& named) {
    if (named.fd >= 0) ::close(named.fd);
    // The file's count of names is the program's to see again.
    if (!named.kept.empty()) ::unlink(named.kept.c_str());
  }

  // Puts back at `path` what `named` says stood there.
  static void restore_name(const fs::path& path, const Named& named) {
    struct stat now {};
    const bool present = ::lstat(path.c_str(), &now) == 0;
    if (present && named.exists && Key{now.st_dev, now.st_ino} == named.key) return;
    std::error_code ec;
    if (present) fs::remove_all(path, ec);
    EXPECT_FALSE(ec) << path << ": " << ec.message();
    if (!named.exists) return;
    if (S_ISDIR(named.mode)) {
      EXPECT_EQ(::mkdir(path.c_str(), named.mode & 07777), 0) << path << ": " << std::strerror(errno);
      ::chmod(path.c_str(), named.mode & 07777);
      return;
    }
    if (!named.kept.empty() && ::link(named.kept.c_str(), path.c_str()) == 0) return;
    if (named.fd < 0) return;
    const std::string self = "/proc/self/fd/" + std::to_string(named.fd);
    if (::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, path.c_str(), AT_SYMLINK_FOLLOW) == 0) return;
    // Its last name is gone too: a copy of what it holds stands in.
    const int copy = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, named.mode & 07777);
    ASSERT_GE(copy, 0) << path << ": " << std::strerror(errno);
    char buffer[4096];
    off_t at = 0;
    for (ssize_t got; (got = ::pread(named.fd, buffer, sizeof buffer, at)) > 0; at += got)
      EXPECT_EQ(::write(copy, buffer, static_cast<size_t>(got)), got);
    ::fchmod(copy, named.mode & 07777);
    ::close(copy);
  }

  struct Written {
    int fd;        // read-only, to reach the file again after a power cut
    off_t synced;  // the length that survives a power cut
  };

  // The error number this call fails with, or 0.
  static int trouble() {
    FaultyFiles& self = *active;
    ++self.calls_;
    if (self.off_) return EIO;
    if (self.calls_ != self.nth_) return 0;
    self.fired_ = true;
    if (self.fault_.trouble == Trouble::power_cut) self.off_ = true;
    return self.fault_.error;
  }

  static std::optional<Key> key_of(int fd, off_t* size) {
    struct stat info {};
    if (::fstat(fd, &info) != 0) return std::nullopt;
    *size = info.st_size;
    return Key{info.st_dev, info.st_ino};
  }

  static ssize_t write(int fd, const void* bytes, size_t size) {
    if (const int error = trouble()) return errno = error, -1;
    note_written(fd);
    return libc().write(fd, bytes, size);
  }

  static int fsync(int fd) {
    if (const int error = trouble()) return errno = error, -1;
    const int done = libc().fsync(fd);
    off_t size = 0;
    if (const auto key = key_of(fd, &size); done == 0 && key)
      if (auto it = active->written_.find(*key); it != active->written_.end()) it->second.synced = size;
    struct stat info {};
    if (done == 0 && ::fstat(fd, &info) == 0 && S_ISDIR(info.st_mode)) names_synced(fd);
    return done;
  }

  // The first change to a file since the cut was last modelled: what it
  // held then is what a cut keeps (a truncation or an overwrite within
  // that length is not undone; only lengths are modelled).
  static void note_written(int fd) {
    off_t before = 0;
    if (const auto key = key_of(fd, &before); key && !active->written_.contains(*key))
      active->written_[*key] = {reopen(fd, O_RDONLY), before};
  }

  static ssize_t pwrite(int fd, const void* bytes, size_t size, off_t offset) {
    if (const int error = trouble()) return errno = error, -1;
    note_written(fd);
    return libc().pwrite(fd, bytes, size, offset);
  }

  static int ftruncate(int fd, off_t length) {
    if (const int error = trouble()) return errno = error, -1;
    note_written(fd);
    return libc().ftruncate(fd, length);
  }

  // A close that fails has closed the descriptor all the same.
  static int close(int fd) {
    const int error = trouble();
    const int done = libc().close(fd);
    if (error) return errno = error, -1;
    return done;
  }

  static int closedir(DIR* entries) {
    const int error = trouble();
    const int done = libc().closedir(entries);
    if (error) return errno = error, -1;
    return done;
  }

  static const FileCalls& libc() { return platform::libc_file_calls(); }

  // The C library's call `member`, unless this call is the one to fail.
  template <auto member>
  struct Failing;
  template <class Answer, class... Arguments, Answer (*FileCalls::*member)(Arguments...)>
  struct Failing<member> {
    static Answer call(Arguments... arguments) {
      if (const int error = trouble()) {
        errno = error;
        if constexpr (std::is_pointer_v<Answer>) {
          return nullptr;
        } else {
          return -1;
        }
      }
      return (libc().*member)(arguments...);
    }
  };

  static const FileCalls kTable;

  static inline FaultyFiles* active = nullptr;

  int nth_;
  Fault fault_;
  int calls_ = 0;
  bool fired_ = false;
  bool off_ = false;
  std::map<Key, Written> written_;
  // Per folder, the names changed since its last fsync, as they were then.
  std::map<fs::path, std::map<std::string, Named>> unsynced_names_;
  TempDir kept_;
  int kept_count_ = 0;
  platform::FileCallsInForce in_force_;
};

const FileCalls FaultyFiles::kTable{
    .open = [](const char* path, int flags, mode_t mode) {
      if (const int error = trouble()) return errno = error, -1;
      if (flags & O_CREAT) changing(AT_FDCWD, path);
      return libc().open(path, flags, mode);
    },
    .openat = [](int folder, const char* name, int flags, mode_t mode) {
      if (const int error = trouble()) return errno = error, -1;
      if (flags & O_CREAT) changing(folder, name);
      return libc().openat(folder, name, flags, mode);
    },
    .read = Failing<&FileCalls::read>::call,
    .write = write,
    .pread = Failing<&FileCalls::pread>::call,
    .pwrite = pwrite,
    .ftruncate = ftruncate,
    .fsync = fsync,
    .fchmod = Failing<&FileCalls::fchmod>::call,
    .fchmodat = Failing<&FileCalls::fchmodat>::call,
    .fstat = Failing<&FileCalls::fstat>::call,
    .fstatat = Failing<&FileCalls::fstatat>::call,
    .faccessat = Failing<&FileCalls::faccessat>::call,
    .flock = Failing<&FileCalls::flock>::call,
    .fcntl = Failing<&FileCalls::fcntl>::call,
    .mkdirat = [](int folder, const char* name, mode_t mode) {
      if (const int error = trouble()) return errno = error, -1;
      changing(folder, name);
      return libc().mkdirat(folder, name, mode);
    },
    .renameat2 = [](int from_folder, const char* from, int to_folder, const char* to, unsigned flags) {
      if (const int error = trouble()) return errno = error, -1;
      changing(from_folder, from);
      changing(to_folder, to);
      return libc().renameat2(from_folder, from, to_folder, to, flags);
    },
    .linkat = [](int from_folder, const char* from, int to_folder, const char* to, int flags) {
      if (const int error = trouble()) return errno = error, -1;
      changing(to_folder, to);
      return libc().linkat(from_folder, from, to_folder, to, flags);
    },
    .unlinkat = [](int folder, const char* name, int flags) {
      if (const int error = trouble()) return errno = error, -1;
      changing(folder, name);
      return libc().unlinkat(folder, name, flags);
    },
    .fdopendir = Failing<&FileCalls::fdopendir>::call,
    .readdir = Failing<&FileCalls::readdir>::call,
    // Nothing to fail: it only moves the listing back to its top.
    .rewinddir = [](DIR* entries) { libc().rewinddir(entries); },
    .closedir = closedir,
    .close = close,
};

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

void write_file(const fs::path& path, const std::string& bytes) { std::ofstream(path, std::ios::binary) << bytes; }

// Every entry below `folder`, with its mode for folders.
std::set<std::string> entries_below(const fs::path& folder) {
  std::set<std::string> entries;
  std::error_code ec;
  for (fs::recursive_directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
    entries.insert(it->path().lexically_relative(folder).string());
  return entries;
}

// Runs `attempt` with call 1, 2, ... failing in each way of kFaults, until
// a run makes fewer calls than the one that was to fail. `attempt` checks
// its own outcome.
template <class Attempt>
void with_every_call_failing(Attempt attempt) {
  for (const Fault& fault : kFaults) {
    for (int nth = 1;; ++nth) {
      SCOPED_TRACE(std::string(fault.name) + " at call " + std::to_string(nth));
      std::optional<FaultyFiles> files(std::in_place, nth, fault);
      const bool fired = attempt(*files, fault);
      if (::testing::Test::HasFatalFailure()) return;
      if (!fired) break;
      ASSERT_LT(nth, 1000) << "the calls never end";
    }
  }
}

const std::string kEarlier = "the stock list of last week\n";

// The system's message for `error`, as the program words it.
std::string os_text(int error) { return text::os_error_text(error); }

std::string new_contents() {
  std::string text;
  for (int line = 0; line < 200; ++line) text += "sku-" + std::to_string(line) + ",Bolt M" + std::to_string(line) + ",12\n";
  return text;
}

// The bytes to save, from a descriptor as the shell has them.
class Source {
 public:
  explicit Source(const fs::path& file) : fd_(::open(file.c_str(), O_RDONLY | O_CLOEXEC)) {}
  ~Source() { ::close(fd_); }
  int fd() const { return fd_; }

 private:
  int fd_;
};

struct SaveCase {
  const char* name;
  bool part_files;  // as on a file system without unnamed files
  platform::ExistingFile existing;
  bool earlier;  // a file stands at the chosen name
};

TEST(FileFaults, SavedFile) {
  const testing::ScopedCacheHome cache_home;
  const std::string contents = new_contents();
  for (const SaveCase& c : {SaveCase{"replacing, unnamed file", false, platform::ExistingFile::replace, true},
                            SaveCase{"replacing, part file", true, platform::ExistingFile::replace, true},
                            SaveCase{"new name, unnamed file", false, platform::ExistingFile::keep, false},
                            SaveCase{"new name, part file", true, platform::ExistingFile::keep, false}}) {
    SCOPED_TRACE(c.name);
    platform::force_part_files_for_tests(c.part_files);
    with_every_call_failing([&](FaultyFiles& files, const Fault& fault) {
      TempDir folder, source_folder;
      const fs::path target = folder / "stock.csv";
      if (c.earlier) write_file(target, kEarlier);
      write_file(source_folder / "download", contents);
      const Source source(source_folder / "download");
      const auto saved = platform::save_file(source.fd(), target, c.existing);
      if (fault.trouble == Trouble::power_cut) files.restore_power();
      const bool fired = files.fired();
      const std::set<std::string> only_target{"stock.csv"};
      const std::string at_name = fs::exists(target) ? read_file(target) : "(nothing)";
      if (!fired) {
        EXPECT_TRUE(saved) << saved.error();
        EXPECT_EQ(at_name, contents);
      } else if (fault.trouble == Trouble::power_cut) {
        // Either file, whole; a save that reported success kept the new one.
        EXPECT_TRUE(at_name == (c.earlier ? kEarlier : "(nothing)") || at_name == contents) << at_name.size();
        if (saved) {
          EXPECT_EQ(at_name, contents);
        }
      } else if (!saved) {
        EXPECT_TRUE(saved.error().starts_with(platform::kSaveFailedText)) << saved.error();
        EXPECT_EQ(saved.error(), std::string(platform::kSaveFailedText) + std::strerror(fault.error));
        // Only a failed sync of the folder comes after the move: the whole
        // new file stays then.
        EXPECT_TRUE(at_name == (c.earlier ? kEarlier : "(nothing)") || at_name == contents);
        EXPECT_EQ(entries_below(folder.path()), c.earlier || at_name == contents ? only_target
                                                                                 : std::set<std::string>{});
      } else {
        // A failure the save may pass over (the removal of a name already
        // moved on) still gives the whole new file and nothing else.
        EXPECT_EQ(at_name, contents);
        EXPECT_EQ(entries_below(folder.path()), only_target);
      }
      return fired;
    });
    platform::force_part_files_for_tests(false);
    if (::testing::Test::HasFatalFailure()) return;
  }
}

// What saves killed in a folder may have left there, as the records under
// the cache folder name it, beside files that only look like their part
// files.
struct LeftPart {
  const char* name;
  bool identity_noted;   // the killed save noted the file's device and inode
  bool name_retaken;     // another file took the name after the kill
  const char* contents;  // written after the kill
  bool the_saves;        // a next save is to remove it
};

const LeftPart kLeftParts[] = {
    {".quarno-orvex-download-noted", true, false, "half of a report", true},
    {".quarno-orvex-download-unnoted", false, false, "", true},
    {".quarno-orvex-download-retaken", true, true, "the person's own file", false},
    {".quarno-orvex-download-written", false, false, "another program's bytes", false},
};

// Leaves in `folder` the records and part files of kLeftParts, as saves
// killed there would: no process holds the records.
void leave_killed_saves(const fs::path& folder) {
  const pid_t child = ::fork();
  ASSERT_GE(child, 0) << std::strerror(errno);
  if (child == 0) {
    const platform::FileCallsInForce libc(platform::libc_file_calls());
    const int folder_fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    for (const LeftPart& part : kLeftParts) {
      // Never destroyed: the save is killed with its record in place.
      auto* record = new platform::PartFileRecord(platform::PartFileRecord::begin());
      record->note(folder, folder_fd, part.name, nullptr);
      const int file = ::openat(folder_fd, part.name, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
      struct stat info {};
      if (file < 0 || ::fstat(file, &info) != 0) ::_exit(1);
      if (part.identity_noted) record->note(folder, folder_fd, part.name, &info);
    }
    ::_exit(0);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  for (const LeftPart& part : kLeftParts) {
    if (part.name_retaken) {
      // Made while the save's file still exists, so that it cannot take
      // that file's inode number once it is free.
      write_file(folder / "retaking", part.contents);
      fs::rename(folder / "retaking", folder / part.name);
    } else if (*part.contents) {
      write_file(folder / part.name, part.contents);
    }
  }
}

// What leave_killed_saves made in a folder, made once and put back before
// each run (a fork per run would make the loops slow): the records and the
// files they name by device and inode come back as themselves, through
// second names kept aside; the files no record names by identity are made
// afresh, so that their count of names stays one.
class KilledSaves {
 public:
  KilledSaves(const fs::path& folder, const fs::path& records) : folder_(folder), records_(records) {
    leave_killed_saves(folder);
    fs::create_directory(kept_ / "records");
    for (const auto& record : fs::directory_iterator(records))
      fs::create_hard_link(record.path(), kept_ / "records" / record.path().filename());
    for (const LeftPart& part : kLeftParts)
      if (part.identity_noted) fs::create_hard_link(folder / part.name, kept_ / part.name);
  }

  // `folder` holds only what the killed saves left, and `records` only
  // their records.
  void put_back() const {
    for (const fs::path& emptied : {folder_, records_})
      for (const auto& entry : fs::directory_iterator(emptied)) fs::remove_all(entry.path());
    for (const auto& record : fs::directory_iterator(kept_ / "records"))
      fs::create_hard_link(record.path(), records_ / record.path().filename());
    for (const LeftPart& part : kLeftParts) {
      if (part.identity_noted) {
        fs::create_hard_link(kept_ / part.name, folder_ / part.name);
      } else {
        write_file(folder_ / part.name, part.contents);
        fs::permissions(folder_ / part.name, fs::perms::owner_read | fs::perms::owner_write);
      }
    }
  }

 private:
  fs::path folder_;
  fs::path records_;
  TempDir kept_;
};

// The records left in `records`, each as its bytes.
std::vector<std::string> records_in(const fs::path& records) {
  std::vector<std::string> texts;
  std::error_code ec;
  for (fs::directory_iterator it(records, ec), end; !ec && it != end; it.increment(ec)) texts.push_back(read_file(it->path()));
  return texts;
}

// A save over the part files and records that killed saves left, with each
// call failing in turn: the save's own record and part file and the sweep
// of the killed ones fail as any call may. Whatever happens, no part file
// of a save is left that no record names (nothing else would ever remove
// it), a file that is not a save's own is never removed, and the chosen
// file is the earlier one, or absent, or the whole new one. The sweep of a
// next save then leaves only the files that are not a save's.
TEST(FileFaults, PartFileRecords) {
  const testing::ScopedCacheHome cache_home;
  const fs::path records = cache_home.path() / "com.quarnosolutions.orvex" / "saves";
  const std::string contents = new_contents();
  for (const SaveCase& c : {SaveCase{"new name, part file", true, platform::ExistingFile::keep, false},
                            SaveCase{"replacing, unnamed file", false, platform::ExistingFile::replace, true}}) {
    SCOPED_TRACE(c.name);
    TempDir folder, source_folder;
    const KilledSaves killed(folder.path(), records);
    if (::testing::Test::HasFatalFailure()) return;
    write_file(source_folder / "download", contents);
    platform::force_part_files_for_tests(c.part_files);
    with_every_call_failing([&](FaultyFiles& files, const Fault& fault) {
      killed.put_back();
      const fs::path target = folder / "stock.csv";
      if (c.earlier) write_file(target, kEarlier);
      const Source source(source_folder / "download");
      const auto saved = platform::save_file(source.fd(), target, c.existing);
      if (fault.trouble == Trouble::power_cut) files.restore_power();
      const bool fired = files.fired();

      const std::string at_name = fs::exists(target) ? read_file(target) : "(nothing)";
      EXPECT_TRUE(at_name == (c.earlier ? kEarlier : "(nothing)") || at_name == contents) << at_name.size();
      if (saved || !fired) {
        EXPECT_EQ(at_name, contents);
      }
      std::set<std::string> not_the_saves;
      for (const LeftPart& part : kLeftParts) {
        if (part.the_saves) continue;
        not_the_saves.insert(part.name);
        EXPECT_EQ(read_file(folder / part.name), part.contents) << part.name;
      }
      const std::vector<std::string> left_records = records_in(records);
      for (const std::string& entry : entries_below(folder.path())) {
        if (!entry.starts_with(platform::kPartFilePrefix) || not_the_saves.contains(entry)) continue;
        EXPECT_TRUE(std::ranges::any_of(left_records, [&](const std::string& record) {
          return record.find(entry) != std::string::npos;
        })) << entry << " is named by no record";
      }

      {
        const platform::FileCallsInForce libc(platform::libc_file_calls());
        platform::remove_abandoned_part_files();
      }
      std::set<std::string> expected = not_the_saves;
      if (at_name != "(nothing)") expected.insert("stock.csv");
      EXPECT_EQ(entries_below(folder.path()), expected);
      EXPECT_EQ(entries_below(records), std::set<std::string>{});
      return fired;
    });
    platform::force_part_files_for_tests(false);
    if (::testing::Test::HasFatalFailure()) return;
  }
}

// A restore writes the backup into a scratch copy through the platform,
// and an export reads its copy back: a failed call fails the request with
// the system's message and leaves the workspace and the copies' folder as
// they were.
TEST(FileFaults, BackupCopyWrittenAndReadByTheCore) {
  TempDir dir;
  const fs::path file = dir / "com.quarnosolutions.orvex" / "inventory.sqlite3";
  auto live = storage::open_database_at(file);
  ASSERT_TRUE(live) << live.error();
  ASSERT_TRUE(live->execute("INSERT INTO locations(name) VALUES('Back room')"));
  const auto backup = storage::export_backup(*live);
  ASSERT_TRUE(backup) << backup.error();
  const fs::path copies = file.parent_path() / "backup-copies";

  with_every_call_failing([&](FaultyFiles& files, const Fault& fault) {
    const std::string before = testing::dump(*live);
    const auto exported = storage::export_backup(*live);
    std::optional<Result<std::string>> unfaulted;
    {
      const platform::FileCallsInForce libc(platform::libc_file_calls());
      unfaulted = storage::export_backup(*live);
    }
    EXPECT_TRUE(*unfaulted) << unfaulted->error();
    if (!*unfaulted) return true;
    const auto restored = storage::restore_backup(*live, *backup, inventory::check_snapshot);
    if (fault.trouble == Trouble::power_cut) files.restore_power();
    const bool fired = files.fired();
    if (!fired) {
      EXPECT_TRUE(exported) << exported.error();
      EXPECT_TRUE(restored) << restored.error();
    }
    if (exported) {
      // Never a part of the file read as the whole.
      EXPECT_TRUE(*exported == **unfaulted) << exported->size() << " bytes for " << (*unfaulted)->size();
    } else {
      EXPECT_EQ(exported.error(), os_text(fault.error));
    }
    if (!restored) {
      EXPECT_EQ(restored.error(), os_text(fault.error));
      EXPECT_EQ(testing::dump(*live), before);
    }
    // A copy whose removal failed is held by no process any more, so the
    // next export or restore removes it; the copies' folder is never
    // synced, so a power cut takes back every name made in it.
    {
      const platform::FileCallsInForce libc(platform::libc_file_calls());
      platform::remove_abandoned_scratch_files(copies, "quarno-orvex-");
    }
    EXPECT_EQ(entries_below(copies), std::set<std::string>{});
    return fired;
  });
}

// The installer package written into a new private folder: a failed call
// refuses the install with the system's message and leaves the updates
// folder empty; an install that reports success wrote the whole package.
// The package is not synced (it runs at once and never again), so after a
// power cut only the refusals are checked.
TEST(FileFaults, InstallerPackage) {
  const std::string package = "#!/bin/sh\nexit 0\n";
  const std::span<const unsigned char> bytes(reinterpret_cast<const unsigned char*>(package.data()), package.size());
  const fs::path updates = "com.quarnosolutions.orvex/updates";
  with_every_call_failing([&](FaultyFiles& files, const Fault& fault) {
    TempDir cache;
    const auto installed = updates::write_and_start_installer(cache.path(), updates, bytes);
    if (fault.trouble == Trouble::power_cut) files.restore_power();
    const bool fired = files.fired();
    if (installed && fault.trouble == Trouble::power_cut) {
      // Started before the cut: the package is never synced, as it is run
      // at once and never again, so a cut may empty what stays behind.
    } else if (installed) {
      // One new folder holding the whole package.
      std::vector<fs::path> folders;
      for (const auto& entry : fs::directory_iterator(cache / updates.string())) folders.push_back(entry.path());
      EXPECT_EQ(folders.size(), 1u);
      if (folders.size() == 1) {
        EXPECT_EQ(read_file(folders[0] / "quarno-orvex-installer"), package);
      }
    } else {
      EXPECT_FALSE(!fired) << installed.error();
      const std::string& error = installed.error();
      EXPECT_TRUE(error.starts_with("The update folder could not be made: ") ||
                  error.starts_with("The update installer could not be written: "))
          << error;
      EXPECT_TRUE(error.ends_with(os_text(fault.error))) << error;
      // After a power cut nothing could be removed any more: what was
      // made stays in the cache folder, unstarted.
      if (fault.trouble == Trouble::error && fs::exists(cache / updates.string())) {
        EXPECT_EQ(entries_below(cache / updates.string()), std::set<std::string>{});
      }
    }
    return fired;
  });
}

// The private folders on the way: a failed call answers the system's
// message, and every folder it made is the owner's alone.
TEST(FileFaults, PrivateFolders) {
  with_every_call_failing([&](FaultyFiles& files, const Fault& fault) {
    TempDir scratch;
    const fs::path base = scratch / "cache";
    std::string error;
    {
      auto folder = platform::PrivateFolder::open(base, "com.quarnosolutions.orvex/updates");
      if (folder) {
        auto fresh = folder->make_new_folder("update-");
        if (!fresh) error = fresh.error().reason;
        if (!fresh) {
          EXPECT_FALSE(fresh.error().not_private) << fresh.error().reason;
        }
      } else {
        error = folder.error().reason;
        EXPECT_FALSE(folder.error().not_private) << folder.error().reason;
      }
    }
    if (fault.trouble == Trouble::power_cut) files.restore_power();
    const bool fired = files.fired();
    if (!error.empty()) {
      EXPECT_EQ(error, os_text(fault.error));
    }
    EXPECT_TRUE(fired || error.empty()) << error;
    for (const auto& entry : entries_below(base)) {
      SCOPED_TRACE(entry);
      EXPECT_TRUE(fs::is_directory(base / entry));
      EXPECT_EQ(fs::status(base / entry).permissions(), fs::perms::owner_all);
    }
    return fired;
  });
}

}  // namespace
}  // namespace orvex
