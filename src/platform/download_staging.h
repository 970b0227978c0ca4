// The private folders that the desktop program's web view downloads into
// before a save writes the chosen file (a backup holds every password hash,
// so no copy of it may outlive its save unnoticed).
//
// A staging folder is `<temporary folder>/quarno-orvex-download-XXXXXX`
// (six letters or digits, as mkdtemp makes them), for the owner only; the
// web view writes "download" in it, through "download.wkdownload" while
// the bytes arrive. The folder is locked (flock on a descriptor of the
// folder itself, never passed to a child process) for as long as its save
// runs, and removed when the save ends. The kernel drops the lock when the
// process dies, so a folder that nobody holds was left by a killed save:
// `remove_abandoned_download_folders` removes such folders, and only those
// that have exactly the shape a save makes, so that nothing of another
// account or of another program is touched. Folders of earlier versions,
// made the same way but never locked, go with them.
//
// One implementation per platform sits beside this header
// (download_staging_linux.cpp here). Thread-safe: a DownloadStaging belongs
// to one thread at a time; saves and sweeps of several threads or processes
// are told apart by the locks.
#pragma once

#include <expected>
#include <filesystem>
#include <string_view>

#include "platform/descriptor.h"

namespace orvex::platform {

// How every staging folder's name begins.
inline constexpr std::string_view kDownloadFolderPrefix = "quarno-orvex-download-";
// The name the web view is asked to write inside it.
inline constexpr std::string_view kDownloadFileName = "download";

class DownloadStaging {
 public:
  // Makes and locks a new staging folder in `temporary`. Fails with the
  // operating system's error number.
  static std::expected<DownloadStaging, int> make(const std::filesystem::path& temporary);

  DownloadStaging(DownloadStaging&&) noexcept = default;
  DownloadStaging& operator=(DownloadStaging&&) = delete;
  DownloadStaging(const DownloadStaging&) = delete;
  DownloadStaging& operator=(const DownloadStaging&) = delete;
  // Removes the folder with whatever the web view left in it, then lets
  // go of the lock.
  ~DownloadStaging();

  const std::filesystem::path& folder() const { return folder_; }
  // Where the web view is to write.
  std::filesystem::path file() const { return folder_ / kDownloadFileName; }

 private:
  DownloadStaging(std::filesystem::path folder, Descriptor temporary, Descriptor held)
      : folder_(std::move(folder)), temporary_(std::move(temporary)), held_(std::move(held)) {}

  std::filesystem::path folder_;
  Descriptor temporary_;  // the folder it was made in
  Descriptor held_;       // the staging folder, locked
};

// Removes from `temporary` every staging folder of this account that no
// process holds and that holds nothing but the web view's file, with that
// file. Failures are ignored: a folder that stays is tried by the next call.
void remove_abandoned_download_folders(const std::filesystem::path& temporary);

}  // namespace orvex::platform
