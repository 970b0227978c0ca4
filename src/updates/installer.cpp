/*
 * Puts a downloaded package on disk as an executable and launches it, cleaning up if that fails.
 * Control runs through the updates folder, a fresh subfolder, the file and the start, and the
 * first failure decides the returned message. The package bytes are not checked here, so the
 * caller must have verified them before.
 */
#include "updates/installer.h"

#include <string>
#include <utility>

#include "platform/detached_start.h"
#include "platform/private_files.h"

namespace orvex::updates {
namespace {

constexpr const char* kInstallerName = "quarno-orvex-installer";

std::string folder_text(const platform::FolderError& error) {
  if (error.not_private)
    return "The update folder \"" + error.folder.string() + "\" is not private to this account: " + error.reason + ".";
  return "The update folder could not be made: " + error.reason;
}

}  // namespace

Status write_and_start_installer(const std::filesystem::path& cache_folder,
                                 const std::filesystem::path& updates_folder,
                                 std::span<const unsigned char> package) {
  if (cache_folder.empty()) return fail("The update folder could not be made: Unable to locate the cache folder");
  auto updates = platform::PrivateFolder::open(cache_folder, updates_folder);
  if (!updates) return fail(folder_text(updates.error()));
  auto folder = updates->make_new_folder("update-");
  if (!folder) return fail(folder_text(folder.error()));
  auto installer = folder->write_executable(kInstallerName, package);
  // Write and start failures both end up in this one status, so they share the cleanup below.
  Status started = installer ? platform::start_detached(installer->get(), (folder->path() / kInstallerName).string())
                             : Status(fail("The update installer could not be written: " + installer.error()));
  // The file goes before the folder that holds it. After a successful start both stay, as the
  // installer runs from there.
  if (!started) {
    folder->remove_file(kInstallerName);
    updates->remove_folder(folder->path().filename().string());
  }
  return started;
}

}  // namespace orvex::updates
