// Files that hold the workspace's data, readable by their owner only.
//
// The workspace database holds every password hash and the business's
// records, so its folder is the owner's alone and its files (with SQLite's
// companion files "-wal", "-shm" and "-journal") are readable and writable
// by the owner only, whatever the process's umask. A scratch file (the
// temporary copy of a backup) is created that way too and carries a lock
// for as long as its process uses it, so that copies left behind by a
// killed process can be told apart from copies in use and removed later.
//
// One implementation per platform sits beside this header
// (private_files_linux.cpp here). Thread-safe: every call works on the
// paths it is given; a ScratchFile belongs to one thread at a time.
#pragma once

#include <filesystem>
#include <string_view>

#include "util/result.h"

namespace orvex::platform {

// Creates `folder` (and the folders above it, which keep their usual
// modes) for the owner only; an existing folder is tightened to that.
// Fails with the operating system's message.
Status make_private_folder(const std::filesystem::path& folder);

// Creates `file` empty for the owner only when it is missing, and tightens
// it and its existing SQLite companion files when others may read them.
// Best effort: whatever stands in the way (a folder of that name, a file
// of another owner) is left for SQLite to report when it opens the file.
void make_private_file(const std::filesystem::path& file);

// A new file for the owner only, locked from before its name appears until
// it is removed with its SQLite companion files, by the destructor or by
// `remove_abandoned_scratch_files` after the process died.
class ScratchFile {
 public:
  // Creates the empty file `folder/name`; a file of that name must not
  // exist yet. Fails with the operating system's message.
  static Result<ScratchFile> create(const std::filesystem::path& folder, std::string_view name);

  ScratchFile(ScratchFile&& other) noexcept;
  ScratchFile& operator=(ScratchFile&&) = delete;
  ScratchFile(const ScratchFile&) = delete;
  ScratchFile& operator=(const ScratchFile&) = delete;
  ~ScratchFile();

  const std::filesystem::path& path() const { return path_; }

 private:
  ScratchFile(std::filesystem::path path, int fd) : path_(std::move(path)), fd_(fd) {}
  std::filesystem::path path_;
  int fd_ = -1;
};

// Removes every scratch file in `folder` whose name begins with `prefix`
// and that no process holds any more, with its companion files. Failures
// are ignored: a file that stays is removed by a later call.
void remove_abandoned_scratch_files(const std::filesystem::path& folder, std::string_view prefix);

}  // namespace orvex::platform
