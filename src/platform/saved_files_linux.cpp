#include "platform/saved_files.h"

#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <string>
#include <system_error>
#include <utility>

#include "platform/descriptor.h"
#include "platform/file_calls.h"
#include "platform/part_file_records.h"
#include "util/tokens.h"

namespace orvex::platform {
namespace {

namespace fs = std::filesystem;

constexpr mode_t kOwnerOnlyFile = 0600;
constexpr size_t kRandomCharacters = 12;
constexpr int kNameAttempts = 8;
constexpr size_t kCopyBytes = 1 << 16;

#ifdef ORVEX_TEST_SAVE_SWITCHES
std::atomic<bool> part_files_forced{false};
std::atomic<bool> stop_before_move{false};
// Lets a test kill the process at the one moment it cannot reach by
// watching the file: the complete file not yet at the chosen name.
void stop_if_asked() {
  if (stop_before_move) ::raise(SIGSTOP);
}
#else
void stop_if_asked() {}
#endif

std::unexpected<std::string> failure(int code) {
  return fail(std::string(kSaveFailedText) + std::system_category().message(code));
}

std::string new_part_name() {
  return std::string(kPartFilePrefix) + tokens::new_random_token().substr(0, kRandomCharacters);
}

// Reads `source` to its end into `target`; 0 or the error number.
int copy_all(int source, int target) {
  std::string buffer(kCopyBytes, '\0');
  for (;;) {
    const ssize_t got = file_calls().read(source, buffer.data(), buffer.size());
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return errno;
    if (got == 0) return 0;
    for (ssize_t written = 0; written < got;) {
      const ssize_t n = file_calls().write(target, buffer.data() + written, static_cast<size_t>(got - written));
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) return errno;
      written += n;
    }
  }
}

// Fills the new file `file` from `source` and syncs it; 0 or the error
// number.
int write_contents(int source, int file) {
  // Owner-only whatever the umask, before the first byte is written.
  if (file_calls().fchmod(file, kOwnerOnlyFile) != 0) return errno;
  if (const int code = copy_all(source, file)) return code;
  return file_calls().fsync(file) == 0 ? 0 : errno;
}

// A new file in `folder` without a name, so that nothing is left behind if
// the process dies before the file is complete; -1 with errno set when the
// file system (or the kernel) has no such files. The name is given later
// through /proc/self/fd, so without /proc the answer is no as well.
int open_unnamed(int folder) {
#ifdef ORVEX_TEST_SAVE_SWITCHES
  if (part_files_forced) {
    errno = EOPNOTSUPP;
    return -1;
  }
#endif
  if (file_calls().faccessat(AT_FDCWD, "/proc/self/fd", X_OK, 0) != 0) {
    errno = EOPNOTSUPP;
    return -1;
  }
  return file_calls().openat(folder, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, kOwnerOnlyFile);
}

// The answers of a kernel or file system without unnamed files.
bool unnamed_refused(int code) { return code == EOPNOTSUPP || code == EISDIR || code == EINVAL; }

// Gives the finished unnamed file `file` the chosen name; 0 or the error
// number.
int name_unnamed(int folder, const fs::path& folder_path, int file, const std::string& name,
                 ExistingFile existing) {
  const std::string self = "/proc/self/fd/" + std::to_string(file);
  stop_if_asked();
  // The link refuses a name that is taken, and until it succeeds the file
  // has no name to leave behind.
  if (existing == ExistingFile::keep)
    return file_calls().linkat(AT_FDCWD, self.c_str(), folder, name.c_str(), AT_SYMLINK_FOLLOW) == 0 ? 0 : errno;
  // A link never replaces a name: the file takes a hidden one and is then
  // moved over the chosen one. The record, written before the link, lets
  // the next save remove the hidden name if the process dies in between.
  struct stat info {};
  if (file_calls().fstat(file, &info) != 0) return errno;
  PartFileRecord record = PartFileRecord::begin();
  std::string part;
  for (int attempt = 0; attempt < kNameAttempts && part.empty(); ++attempt) {
    part = new_part_name();
    record.note(folder_path, folder, part, &info);
    if (file_calls().linkat(AT_FDCWD, self.c_str(), folder, part.c_str(), AT_SYMLINK_FOLLOW) == 0) break;
    if (errno != EEXIST) return errno;
    part.clear();
  }
  if (part.empty()) return EEXIST;
  stop_if_asked();
  if (file_calls().renameat2(folder, part.c_str(), folder, name.c_str(), 0) == 0) return 0;
  const int code = errno;
  file_calls().unlinkat(folder, part.c_str(), 0);
  return code;
}

// Moves the finished file over `name`; 0 or the error number. A file system
// without the no-replace rename gets a hard link instead, which refuses an
// existing name just the same.
int move_into_place(int folder, const std::string& part, const std::string& name, ExistingFile existing) {
  if (existing == ExistingFile::replace)
    return file_calls().renameat2(folder, part.c_str(), folder, name.c_str(), 0) == 0 ? 0 : errno;
  if (file_calls().renameat2(folder, part.c_str(), folder, name.c_str(), RENAME_NOREPLACE) == 0) return 0;
  if (errno != EINVAL) return errno;
  if (file_calls().linkat(folder, part.c_str(), folder, name.c_str(), 0) != 0) return errno;
  file_calls().unlinkat(folder, part.c_str(), 0);
  return 0;
}

// Where unnamed files are refused: the bytes go into a hidden part file
// beside the chosen name, which is recorded before it is made, so that
// the next save removes it if this process dies before the move.
Status save_through_part_file(int source, int folder, const fs::path& folder_path, const std::string& name,
                              ExistingFile existing) {
  PartFileRecord record = PartFileRecord::begin();
  std::string part;
  Descriptor file;
  for (int attempt = 0; attempt < kNameAttempts && !file.valid(); ++attempt) {
    part = new_part_name();
    record.note(folder_path, folder, part, nullptr);
    file.reset(file_calls().openat(folder, part.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, kOwnerOnlyFile));
    if (!file.valid() && errno != EEXIST) return failure(errno);
  }
  if (!file.valid()) return failure(EEXIST);

  // From here on the new file is ours to remove on any failure; the file at
  // the chosen name is not touched before the move.
  const auto abandon = [&](int code) {
    file_calls().unlinkat(folder, part.c_str(), 0);
    return failure(code);
  };
  struct stat info {};
  if (file_calls().fstat(file.get(), &info) != 0) return abandon(errno);
  record.note(folder_path, folder, part, &info);
  if (const int code = write_contents(source, file.get())) return abandon(code);
  if (file.close() != 0) return abandon(errno);
  stop_if_asked();
  if (const int code = move_into_place(folder, part, name, existing)) return abandon(code);
  return {};
}

}  // namespace

#ifdef ORVEX_TEST_SAVE_SWITCHES
void force_part_files_for_tests(bool forced) { part_files_forced = forced; }
void stop_before_move_for_tests(bool stop) { stop_before_move = stop; }
#endif

Status save_file(int source, const fs::path& target, ExistingFile existing) {
  const std::string name = target.filename().string();
  if (name.empty() || name == "." || name == "..") return failure(EISDIR);
  const fs::path folder_path = target.has_parent_path() ? target.parent_path() : fs::path(".");
  Descriptor folder(file_calls().open(folder_path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0));
  if (!folder.valid()) return failure(errno);

  // What saves killed earlier left, in this folder or another.
  remove_abandoned_part_files();

  Descriptor file(open_unnamed(folder.get()));
  if (!file.valid()) {
    if (!unnamed_refused(errno)) return failure(errno);
    if (auto saved = save_through_part_file(source, folder.get(), folder_path, name, existing); !saved)
      return saved;
  } else {
    // On any failure before the name is given the file vanishes with its
    // descriptor; the file at the chosen name is not touched.
    if (const int code = write_contents(source, file.get())) return failure(code);
    if (const int code = name_unnamed(folder.get(), folder_path, file.get(), name, existing)) return failure(code);
    if (file.close() != 0) return failure(errno);
  }
  // The file is in place; a folder that cannot be synced may lose the new
  // name in a crash, so the person hears of it, and the complete file stays
  // (the one it replaced is gone already). A file system that cannot sync
  // folders at all says so with EINVAL.
  if (file_calls().fsync(folder.get()) != 0 && errno != EINVAL) return failure(errno);
  return {};
}

}  // namespace orvex::platform
