#include "platform/private_files.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "platform/file_calls.h"
#include "platform/read_until_full.h"
#include "util/text.h"
#include "util/tokens.h"

namespace orvex::platform {
namespace {

constexpr mode_t kOwnerOnlyFolder = 0700;
constexpr mode_t kOwnerOnlyFile = 0600;
constexpr const char* kCompanions[] = {"-wal", "-shm", "-journal"};
// A scratch file is created under this prefix and renamed once locked.
constexpr std::string_view kStagingPrefix = ".staging-";
// A staging name lives for microseconds; one older than this was left by
// a process that died between creating and renaming it.
constexpr auto kAbandonedStagingAge = std::chrono::minutes(1);

std::filesystem::path with_suffix(const std::filesystem::path& path, const char* suffix) {
  auto side = path;
  side += suffix;
  return side;
}

// Drops the group and other bits of an existing file or folder, without
// following a symbolic link; a missing path is left alone.
void tighten(const std::filesystem::path& path, mode_t allowed) {
  struct stat info {};
  if (file_calls().fstatat(AT_FDCWD, path.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0 || S_ISLNK(info.st_mode)) return;
  if ((info.st_mode & 07777 & ~allowed) == 0) return;
  (void)file_calls().fchmodat(AT_FDCWD, path.c_str(), info.st_mode & allowed, 0);
}

void remove_with_companions(const std::filesystem::path& path) {
  file_calls().unlinkat(AT_FDCWD, path.c_str(), 0);
  for (const char* companion : kCompanions) file_calls().unlinkat(AT_FDCWD, with_suffix(path, companion).c_str(), 0);
}

// Makes `folder` and the missing folders above it with the usual modes, as
// std::filesystem::create_directories does, but through the file calls;
// 0 or the error number.
int make_folders(const std::filesystem::path& folder) {
  const FileCalls& calls = file_calls();
  std::vector<std::filesystem::path> missing;
  for (std::filesystem::path at = folder; !at.empty(); at = at.parent_path()) {
    struct stat info {};
    if (calls.fstatat(AT_FDCWD, at.c_str(), &info, 0) == 0) {
      if (!S_ISDIR(info.st_mode)) return ENOTDIR;
      break;
    }
    if (errno != ENOENT) return errno;
    missing.push_back(at);
  }
  for (auto at = missing.rbegin(); at != missing.rend(); ++at)
    if (calls.mkdirat(AT_FDCWD, at->c_str(), 0777) != 0 && errno != EEXIST) return errno;
  return 0;
}

// Whether `fd` is still the file at `path` (it may have been removed and
// its name taken by another file meanwhile).
bool still_named(int fd, const std::filesystem::path& path) {
  struct stat open_info {}, named_info {};
  return file_calls().fstat(fd, &open_info) == 0 &&
         file_calls().fstatat(AT_FDCWD, path.c_str(), &named_info, AT_SYMLINK_NOFOLLOW) == 0 &&
         open_info.st_dev == named_info.st_dev && open_info.st_ino == named_info.st_ino;
}

bool is_companion(std::string_view name) {
  for (std::string_view companion : kCompanions)
    if (name.ends_with(companion)) return true;
  return false;
}

// Why the folder `info` describes is not this account's own, or empty
// when it is.
std::string not_private_reason(const struct stat& info) {
  if (info.st_uid != ::geteuid()) return "it belongs to another account";
  // Whoever may write to a folder may swap what is inside it.
  if ((info.st_mode & (S_IWGRP | S_IWOTH)) != 0) return "other accounts may write to it";
  return {};
}

}  // namespace

std::expected<PrivateFolder, FolderError> PrivateFolder::open(const std::filesystem::path& base,
                                                              const std::filesystem::path& below) {
  const FileCalls& calls = file_calls();
  int made = calls.mkdirat(AT_FDCWD, base.c_str(), kOwnerOnlyFolder) == 0 ? 0 : errno;
  if (made == ENOENT) {
    // The folders above the base keep their usual modes, as any program
    // that makes them would leave them.
    made = make_folders(base.parent_path());
    if (made == 0) made = calls.mkdirat(AT_FDCWD, base.c_str(), kOwnerOnlyFolder) == 0 ? 0 : errno;
  }
  const int fd = calls.open(base.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0);
  // A base that could not be made is missing for the reason it could not.
  if (fd < 0 && errno == ENOENT && made != 0 && made != EEXIST) errno = made;
  auto folder = adopt(base, fd);
  for (const auto& part : below) {
    if (!folder) break;
    const std::string name = part.string();
    if (name.empty() || name == ".") continue;
    if (name == ".." || name == "/")
      return std::unexpected(FolderError{folder->path() / part, text::os_error_text(EINVAL)});
    folder = folder->open_child(name);
  }
  return folder;
}

std::expected<PrivateFolder, FolderError> PrivateFolder::make_new_folder(std::string_view prefix) const {
  // As mkdtemp does: a fresh random name until one is free.
  for (int attempt = 0; attempt < 100; ++attempt) {
    const std::string name = std::string(prefix) + tokens::new_random_token().substr(0, 12);
    if (file_calls().mkdirat(fd_, name.c_str(), kOwnerOnlyFolder) != 0) {
      if (errno == EEXIST) continue;
      return std::unexpected(FolderError{path_ / name, text::os_error_text(errno)});
    }
    auto made = adopt(path_ / name,
                      file_calls().openat(fd_, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC, 0));
    // A folder this call made but cannot hold is of no use to anyone.
    if (!made) file_calls().unlinkat(fd_, name.c_str(), AT_REMOVEDIR);
    return made;
  }
  return std::unexpected(FolderError{path_, text::os_error_text(EEXIST)});
}

PrivateFolder::PrivateFolder(PrivateFolder&& other) noexcept
    : path_(std::move(other.path_)), fd_(std::exchange(other.fd_, -1)) {}

PrivateFolder& PrivateFolder::operator=(PrivateFolder&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) file_calls().close(fd_);
    path_ = std::move(other.path_);
    fd_ = std::exchange(other.fd_, -1);
  }
  return *this;
}

PrivateFolder::~PrivateFolder() {
  if (fd_ >= 0) file_calls().close(fd_);
}

std::expected<PrivateFolder, FolderError> PrivateFolder::adopt(std::filesystem::path path, int fd) {
  if (fd < 0) return std::unexpected(FolderError{std::move(path), text::os_error_text(errno)});
  struct stat info {};
  if (file_calls().fstat(fd, &info) != 0) {
    const int error = errno;
    file_calls().close(fd);
    return std::unexpected(FolderError{std::move(path), text::os_error_text(error)});
  }
  if (auto reason = not_private_reason(info); !reason.empty()) {
    file_calls().close(fd);
    return std::unexpected(FolderError{std::move(path), std::move(reason), true});
  }
  return PrivateFolder(std::move(path), fd);
}

// Never through a link: one planted here would lead to another account's
// folder.
std::expected<PrivateFolder, FolderError> PrivateFolder::open_child(const std::string& name) const {
  auto path = path_ / name;
  if (file_calls().mkdirat(fd_, name.c_str(), kOwnerOnlyFolder) != 0 && errno != EEXIST)
    return std::unexpected(FolderError{std::move(path), text::os_error_text(errno)});
  const int fd = file_calls().openat(fd_, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC, 0);
  if (fd < 0) {
    const int error = errno;
    struct stat info {};
    if (file_calls().fstatat(fd_, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(info.st_mode))
      return std::unexpected(FolderError{std::move(path), "it is a symbolic link", true});
    errno = error;
  }
  return adopt(std::move(path), fd);
}

Result<Descriptor> PrivateFolder::write_executable(const std::string& name,
                                                   std::span<const unsigned char> bytes) const {
  const FileCalls& calls = file_calls();
  const auto failed = [] { return fail(text::os_error_text(errno)); };
  Descriptor file(calls.openat(fd_, name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0700));
  if (!file.valid()) return failed();
  // The mode given to open is narrowed by the umask; the program must run.
  if (calls.fchmod(file.get(), 0700) != 0) return failed();
  while (!bytes.empty()) {
    const ssize_t written = calls.write(file.get(), bytes.data(), bytes.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      return failed();
    }
    bytes = bytes.subspan(static_cast<size_t>(written));
  }
  Descriptor readable(calls.open(("/proc/self/fd/" + std::to_string(file.get())).c_str(), O_RDONLY | O_CLOEXEC, 0));
  if (!readable.valid() || file.close() != 0) return failed();
  return readable;
}

void PrivateFolder::remove_file(const std::string& name) const { file_calls().unlinkat(fd_, name.c_str(), 0); }

void PrivateFolder::remove_folder(const std::string& name) const {
  file_calls().unlinkat(fd_, name.c_str(), AT_REMOVEDIR);
}

Status write_existing_file(const std::filesystem::path& path, std::span<const unsigned char> bytes) {
  const FileCalls& calls = file_calls();
  Descriptor fd(calls.open(path.c_str(), O_WRONLY | O_NOFOLLOW | O_CLOEXEC, 0));
  if (!fd.valid()) return fail(text::os_error_text(errno));
  while (!bytes.empty()) {
    const ssize_t written = calls.write(fd.get(), bytes.data(), bytes.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      return fail(text::os_error_text(errno));
    }
    bytes = bytes.subspan(static_cast<size_t>(written));
  }
  if (fd.close() != 0) return fail(text::os_error_text(errno));
  return {};
}

Result<FileReader> FileReader::open(const std::filesystem::path& path) {
  Descriptor fd(file_calls().open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC, 0));
  if (!fd.valid()) return fail(text::os_error_text(errno));
  return FileReader(std::move(fd));
}

Result<uint64_t> FileReader::size() const {
  struct stat info {};
  if (file_calls().fstat(fd_.get(), &info) != 0) return fail(text::os_error_text(errno));
  return static_cast<uint64_t>(info.st_size);
}

Result<size_t> FileReader::read_fully(std::span<unsigned char> buffer) const {
  return read_until_full(file_calls().read, fd_.get(), buffer.data(), buffer.size());
}

Status make_private_folder(const std::filesystem::path& folder) {
  if (folder.has_parent_path())
    if (const int code = make_folders(folder.parent_path())) return fail(text::os_error_text(code));
  if (file_calls().mkdirat(AT_FDCWD, folder.c_str(), kOwnerOnlyFolder) != 0 && errno != EEXIST)
    return fail(text::os_error_text(errno));
  struct stat info {};
  if (file_calls().fstatat(AT_FDCWD, folder.c_str(), &info, 0) != 0) return fail(text::os_error_text(errno));
  if (!S_ISDIR(info.st_mode)) return fail(text::os_error_text(ENOTDIR));
  tighten(folder, kOwnerOnlyFolder);
  return {};
}

void make_private_file(const std::filesystem::path& file) {
  const int fd = file_calls().open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, kOwnerOnlyFile);
  if (fd < 0) return;
  file_calls().close(fd);
  tighten(file, kOwnerOnlyFile);
  for (const char* companion : kCompanions) tighten(with_suffix(file, companion), kOwnerOnlyFile);
}

Result<ScratchFile> ScratchFile::create(const std::filesystem::path& folder, std::string_view name) {
  const auto path = folder / std::string(name);
  const auto staging = folder / (std::string(kStagingPrefix) + std::string(name));
  const FileCalls& calls = file_calls();
  const int fd = calls.open(staging.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, kOwnerOnlyFile);
  if (fd < 0) return fail(text::os_error_text(errno));
  // Locked before it takes its real name, so a cleaner never sees it free.
  if (calls.flock(fd, LOCK_EX) != 0 || calls.renameat2(AT_FDCWD, staging.c_str(), AT_FDCWD, path.c_str(), 0) != 0) {
    const int error = errno;
    calls.unlinkat(AT_FDCWD, staging.c_str(), 0);
    calls.close(fd);
    return fail(text::os_error_text(error));
  }
  return ScratchFile(path, fd);
}

ScratchFile::ScratchFile(ScratchFile&& other) noexcept
    : path_(std::move(other.path_)), fd_(std::exchange(other.fd_, -1)) {}

ScratchFile::~ScratchFile() {
  if (fd_ < 0) return;
  // Removed while still locked, so a cleaner never removes a file of the
  // same name that another copy might have taken.
  remove_with_companions(path_);
  file_calls().close(fd_);
}

void remove_abandoned_scratch_files(const std::filesystem::path& folder, std::string_view prefix) {
  const FileCalls& calls = file_calls();
  const Descriptor listed(calls.open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0));
  const auto names = listed.valid() ? names_in_folder(listed.get()) : std::nullopt;
  if (!names) return;
  const auto now = std::chrono::system_clock::now();
  for (const std::string& name : *names) {
    const auto path = folder / name;
    const bool staging = name.starts_with(kStagingPrefix) && name.substr(kStagingPrefix.size()).starts_with(prefix);
    if (!staging && !name.starts_with(prefix)) continue;
    struct stat info {};
    if (is_companion(name)) {
      // A companion whose main file is gone belongs to nobody.
      std::string main_name = name.substr(0, name.rfind('-'));
      if (calls.fstatat(AT_FDCWD, (folder / main_name).c_str(), &info, 0) != 0)
        calls.unlinkat(AT_FDCWD, path.c_str(), 0);
      continue;
    }
    if (staging) {
      if (calls.fstatat(AT_FDCWD, path.c_str(), &info, 0) != 0) continue;
      const auto written = std::chrono::system_clock::time_point(
          std::chrono::duration_cast<std::chrono::system_clock::duration>(
              std::chrono::seconds(info.st_mtim.tv_sec) + std::chrono::nanoseconds(info.st_mtim.tv_nsec)));
      if (now - written < kAbandonedStagingAge) continue;
    }
    const int fd = calls.open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK, 0);
    if (fd < 0) continue;
    if (calls.flock(fd, LOCK_EX | LOCK_NB) == 0 && still_named(fd, path)) remove_with_companions(path);
    calls.close(fd);
  }
}

}  // namespace orvex::platform
