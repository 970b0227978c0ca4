#include "platform/download_staging.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <optional>
#include <string>
#include <vector>

#include "platform/file_calls.h"
#include "util/tokens.h"

namespace orvex::platform {
namespace {

constexpr size_t kRandomCharacters = 6;
constexpr int kNameAttempts = 100;
constexpr mode_t kOwnerOnlyFolder = 0700;
// What the web view writes into a staging folder: its file while the bytes
// arrive, then the finished one.
const std::array<std::string, 2> kWebViewFiles = {std::string(kDownloadFileName),
                                                  std::string(kDownloadFileName) + ".wkdownload"};

bool is_letter_or_digit(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }

// The prefix and six letters or digits, nothing else.
bool is_staging_name(std::string_view name) {
  if (!name.starts_with(kDownloadFolderPrefix)) return false;
  name.remove_prefix(kDownloadFolderPrefix.size());
  if (name.size() != kRandomCharacters) return false;
  for (char c : name)
    if (!is_letter_or_digit(c)) return false;
  return true;
}

std::string new_staging_name() {
  std::string name(kDownloadFolderPrefix);
  while (name.size() < kDownloadFolderPrefix.size() + kRandomCharacters)
    for (char c : tokens::new_random_token())
      if (is_letter_or_digit(c) && name.size() < kDownloadFolderPrefix.size() + kRandomCharacters) name += c;
  return name;
}

// Whether `info` describes a folder as a save makes it: a real folder of
// this account, for the owner only, not removed.
bool is_staging_folder(const struct stat& info) {
  return S_ISDIR(info.st_mode) && info.st_uid == ::geteuid() && (info.st_mode & 07777) == kOwnerOnlyFolder &&
         info.st_nlink > 0;
}

bool same_file(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

// Whether every entry of the open staging folder is a file the web view
// writes, a regular file of this account.
bool holds_only_web_view_files(int folder, const std::vector<std::string>& names) {
  for (const std::string& name : names) {
    if (std::find(kWebViewFiles.begin(), kWebViewFiles.end(), name) == kWebViewFiles.end()) return false;
    struct stat info {};
    if (file_calls().fstatat(folder, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) return false;
    if (!S_ISREG(info.st_mode) || info.st_uid != ::geteuid()) return false;
  }
  return true;
}

// Removes the staging folder `name` of the open temporary folder when it
// has a save's shape, nobody holds it and it holds only the web view's
// file. Everything is reached from descriptors, never by a path that could
// be redirected on the way; a name in the (sticky) temporary folder that
// belongs to this account can be swapped only by this account.
void remove_if_abandoned(int temporary, const char* name) {
  struct stat named {};
  if (file_calls().fstatat(temporary, name, &named, AT_SYMLINK_NOFOLLOW) != 0 || !is_staging_folder(named)) return;
  Descriptor folder(file_calls().openat(temporary, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK, 0));
  // A folder still locked belongs to a save that runs now.
  if (!folder.valid() || file_calls().flock(folder.get(), LOCK_EX | LOCK_NB) != 0) return;
  // Looked at again under the lock: another sweep may have removed it
  // meanwhile.
  struct stat held {};
  if (file_calls().fstat(folder.get(), &held) != 0 || !is_staging_folder(held) || !same_file(held, named)) return;
  const auto names = names_in_folder(folder.get());
  if (!names || !holds_only_web_view_files(folder.get(), *names)) return;
  for (const std::string& file : *names) file_calls().unlinkat(folder.get(), file.c_str(), 0);
  struct stat still {};
  if (file_calls().fstatat(temporary, name, &still, AT_SYMLINK_NOFOLLOW) == 0 && same_file(still, held))
    file_calls().unlinkat(temporary, name, AT_REMOVEDIR);
}

}  // namespace

std::expected<DownloadStaging, int> DownloadStaging::make(const std::filesystem::path& temporary) {
  Descriptor base(file_calls().open(temporary.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0));
  if (!base.valid()) return std::unexpected(errno);
  for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
    const std::string name = new_staging_name();
    if (file_calls().mkdirat(base.get(), name.c_str(), kOwnerOnlyFolder) != 0) {
      if (errno == EEXIST) continue;
      return std::unexpected(errno);
    }
    Descriptor held(file_calls().openat(base.get(), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC, 0));
    // A sweep (another save's, on another thread or in another process)
    // may find the new folder before it is locked, empty and of a save's
    // shape, and remove it: gone before it could be opened, the next name
    // is tried, as when it goes once opened (below).
    if (!held.valid() && errno == ENOENT) continue;
    if (!held.valid() || file_calls().flock(held.get(), LOCK_EX) != 0) {
      const int error = errno;
      file_calls().unlinkat(base.get(), name.c_str(), AT_REMOVEDIR);
      return std::unexpected(error);
    }
    // The umask may have narrowed the mode below the shape a sweep expects.
    (void)file_calls().fchmod(held.get(), kOwnerOnlyFolder);
    // A sweep that found the new, still unlocked folder has removed it;
    // the next name is tried then.
    struct stat info {};
    if (file_calls().fstat(held.get(), &info) != 0) {
      const int error = errno;
      file_calls().unlinkat(base.get(), name.c_str(), AT_REMOVEDIR);
      return std::unexpected(error);
    }
    if (info.st_nlink == 0) continue;
    return DownloadStaging(temporary / name, std::move(base), std::move(held));
  }
  return std::unexpected(EEXIST);
}

DownloadStaging::~DownloadStaging() {
  if (!held_.valid()) return;
  // Removed while still locked, so that no sweep looks at it meanwhile.
  // Whatever the web view left goes, whatever its name: the folder was
  // this save's alone.
  if (const auto names = names_in_folder(held_.get()))
    for (const std::string& name : *names) file_calls().unlinkat(held_.get(), name.c_str(), 0);
  const std::string name = folder_.filename().string();
  struct stat named {}, held {};
  if (file_calls().fstat(held_.get(), &held) == 0 && file_calls().fstatat(temporary_.get(), name.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 &&
      same_file(named, held))
    file_calls().unlinkat(temporary_.get(), name.c_str(), AT_REMOVEDIR);
}

void remove_abandoned_download_folders(const std::filesystem::path& temporary) {
  Descriptor base(file_calls().open(temporary.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0));
  if (!base.valid()) return;
  const auto names = names_in_folder(base.get(), kDownloadFolderPrefix);
  if (!names) return;
  for (const std::string& name : *names)
    if (is_staging_name(name)) remove_if_abandoned(base.get(), name.c_str());
}

}  // namespace orvex::platform
