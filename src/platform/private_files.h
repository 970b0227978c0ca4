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
// A folder that must stay this account's own while files are made in it
// and started from it (the update installer's) is held open as a
// `PrivateFolder`: reached without following links below the account's
// base folder, checked, and then used only through its descriptor, so
// that renaming or replacing a name on the way there changes nothing.
//
// One implementation per platform sits beside this header
// (private_files_linux.cpp here). Thread-safe: every call works on the
// paths it is given; a ScratchFile or PrivateFolder belongs to one thread
// at a time.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>

#include "platform/descriptor.h"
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

// Writes all of `bytes` over the start of the existing file `path` (a
// scratch file, say); a symbolic link at that name is refused. Fails with
// the operating system's message, also when closing reports a failed write.
Status write_existing_file(const std::filesystem::path& path, std::span<const unsigned char> bytes);

// A file open for reading, reached without following a link at its name.
class FileReader {
 public:
  // Fails with the operating system's message.
  static Result<FileReader> open(const std::filesystem::path& path);

  // Its size in bytes now.
  Result<uint64_t> size() const;
  // Reads into `buffer` until it is full or the file ends; answers the
  // count read.
  Result<size_t> read_fully(std::span<unsigned char> buffer) const;

 private:
  explicit FileReader(Descriptor fd) : fd_(std::move(fd)) {}
  Descriptor fd_;
};

// Why a PrivateFolder could not be opened or made.
struct FolderError {
  std::filesystem::path folder;  // the folder at fault
  // The operating system's message, or why the folder is not private:
  // "it is a symbolic link", "it belongs to another account", "other
  // accounts may write to it".
  std::string reason;
  bool not_private = false;
};

// A folder held open that belongs to this account and that no other
// account may write to. Closed by the destructor.
class PrivateFolder {
 public:
  // Opens `base`, creating it for the owner only when it is missing, then
  // each folder of the relative path `below` in turn from the one above
  // it, creating missing ones for the owner only. `base` is the account's
  // own choice (a link there, such as a cache folder moved to another
  // disk, is followed: only someone who can already write the account's
  // home could plant it); a link below it is refused. Every folder on
  // the way must be owned by this account and writable by no other.
  static std::expected<PrivateFolder, FolderError> open(const std::filesystem::path& base,
                                                        const std::filesystem::path& below);

  // Creates and holds a new folder for the owner only inside this one,
  // named `prefix` followed by random characters.
  std::expected<PrivateFolder, FolderError> make_new_folder(std::string_view prefix) const;

  PrivateFolder(PrivateFolder&& other) noexcept;
  PrivateFolder& operator=(PrivateFolder&& other) noexcept;
  PrivateFolder(const PrivateFolder&) = delete;
  PrivateFolder& operator=(const PrivateFolder&) = delete;
  ~PrivateFolder();

  // Writes `bytes` as the new file `name` (no file of that name may exist
  // yet), executable and writable by the owner only whatever the umask,
  // and answers it opened read-only, as a program must be to start (a file
  // open for writing cannot be run). It is reopened through its own
  // descriptor, never by its name. Fails with the operating system's
  // message; what was made of the file then stays for `remove_file`.
  Result<Descriptor> write_executable(const std::string& name, std::span<const unsigned char> bytes) const;

  // Removes the file `name`, or the empty folder `name`, inside this one;
  // failures are ignored.
  void remove_file(const std::string& name) const;
  void remove_folder(const std::string& name) const;

  // The descriptor to make and open entries with (openat, unlinkat, ...).
  int fd() const { return fd_; }
  // The path it was reached by: for messages only, never to be opened.
  const std::filesystem::path& path() const { return path_; }

 private:
  PrivateFolder(std::filesystem::path path, int fd) : path_(std::move(path)), fd_(fd) {}
  // Takes `fd` (failed when negative, with errno set) when it is a folder
  // of this account's own; otherwise closes it.
  static std::expected<PrivateFolder, FolderError> adopt(std::filesystem::path path, int fd);
  // Opens, creating it when missing, the folder `name` inside this one.
  std::expected<PrivateFolder, FolderError> open_child(const std::string& name) const;

  std::filesystem::path path_;
  int fd_ = -1;
};

// Removes every scratch file in `folder` whose name begins with `prefix`
// and that no process holds any more, with its companion files. Failures
// are ignored: a file that stays is removed by a later call.
void remove_abandoned_scratch_files(const std::filesystem::path& folder, std::string_view prefix);

}  // namespace orvex::platform
