#include "platform/saved_files.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <system_error>
#include <utility>

#include "platform/descriptor.h"
#include "util/tokens.h"

namespace orvex::platform {
namespace {

namespace fs = std::filesystem;

constexpr mode_t kOwnerOnlyFile = 0600;
// The new file's name until it is moved into place: hidden, and unlike any
// name the person would choose.
constexpr std::string_view kPartPrefix = ".quarno-orvex-download-";
constexpr size_t kRandomCharacters = 12;
constexpr int kNameAttempts = 8;
constexpr size_t kCopyBytes = 1 << 16;

std::unexpected<std::string> failure(int code) {
  return fail(std::string(kSaveFailedText) + std::system_category().message(code));
}

// Reads `source` to its end into `target`; 0 or the error number.
int copy_all(int source, int target) {
  std::string buffer(kCopyBytes, '\0');
  for (;;) {
    const ssize_t got = ::read(source, buffer.data(), buffer.size());
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return errno;
    if (got == 0) return 0;
    for (ssize_t written = 0; written < got;) {
      const ssize_t n = ::write(target, buffer.data() + written, static_cast<size_t>(got - written));
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) return errno;
      written += n;
    }
  }
}

// Moves the finished file over `name`; 0 or the error number. A file system
// without the no-replace rename gets a hard link instead, which refuses an
// existing name just the same.
int move_into_place(int folder, const std::string& part, const std::string& name, ExistingFile existing) {
  if (existing == ExistingFile::replace)
    return ::renameat(folder, part.c_str(), folder, name.c_str()) == 0 ? 0 : errno;
  if (::renameat2(folder, part.c_str(), folder, name.c_str(), RENAME_NOREPLACE) == 0) return 0;
  if (errno != EINVAL) return errno;
  if (::linkat(folder, part.c_str(), folder, name.c_str(), 0) != 0) return errno;
  ::unlinkat(folder, part.c_str(), 0);
  return 0;
}

}  // namespace

Status save_file(int source, const fs::path& target, ExistingFile existing) {
  const std::string name = target.filename().string();
  if (name.empty() || name == "." || name == "..") return failure(EISDIR);
  const fs::path folder_path = target.has_parent_path() ? target.parent_path() : fs::path(".");
  Descriptor folder(::open(folder_path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!folder.valid()) return failure(errno);

  std::string part;
  Descriptor file;
  for (int attempt = 0; attempt < kNameAttempts && !file.valid(); ++attempt) {
    part = std::string(kPartPrefix) + tokens::new_random_token().substr(0, kRandomCharacters);
    file.reset(
        ::openat(folder.get(), part.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, kOwnerOnlyFile));
    if (!file.valid() && errno != EEXIST) return failure(errno);
  }
  if (!file.valid()) return failure(EEXIST);

  // From here on the new file is ours to remove on any failure; the file at
  // the chosen name is not touched before the move.
  const auto abandon = [&](int code) {
    ::unlinkat(folder.get(), part.c_str(), 0);
    return failure(code);
  };
  // Owner-only whatever the umask, before the first byte is written.
  if (::fchmod(file.get(), kOwnerOnlyFile) != 0) return abandon(errno);
  if (const int code = copy_all(source, file.get())) return abandon(code);
  if (::fsync(file.get()) != 0) return abandon(errno);
  if (file.close() != 0) return abandon(errno);
  if (const int code = move_into_place(folder.get(), part, name, existing)) return abandon(code);
  // The file is in place; a folder that cannot be synced may lose the new
  // name in a crash, so the person hears of it, and the complete file stays
  // (the one it replaced is gone already). A file system that cannot sync
  // folders at all says so with EINVAL.
  if (::fsync(folder.get()) != 0 && errno != EINVAL) return failure(errno);
  return {};
}

}  // namespace orvex::platform
