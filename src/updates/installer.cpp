#include "updates/installer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <utility>

#include "platform/descriptor.h"
#include "platform/detached_start.h"
#include "platform/private_files.h"
#include "util/text.h"

namespace orvex::updates {
namespace {

using platform::Descriptor;

constexpr const char* kInstallerName = "quarno-orvex-installer";

std::string folder_text(const platform::FolderError& error) {
  if (error.not_private)
    return "The update folder \"" + error.folder.string() + "\" is not private to this account: " + error.reason + ".";
  return "The update folder could not be made: " + error.reason;
}

Status write_all(int fd, std::span<const unsigned char> bytes) {
  while (!bytes.empty()) {
    const ssize_t written = ::write(fd, bytes.data(), bytes.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      return fail("The update installer could not be written: " + text::os_error_text(errno));
    }
    bytes = bytes.subspan(static_cast<size_t>(written));
  }
  return {};
}

// Writes the installer into `folder` and answers it opened read-only, as
// it must be to start (a file open for writing cannot be run).
Result<Descriptor> write_installer(const platform::PrivateFolder& folder, std::span<const unsigned char> package) {
  const auto failed = [] { return fail("The update installer could not be written: " + text::os_error_text(errno)); };
  Descriptor file(::openat(folder.fd(), kInstallerName, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0700));
  if (file.get() < 0) return failed();
  // The mode given to open is narrowed by the umask; the installer must run.
  if (::fchmod(file.get(), 0700) != 0) return failed();
  if (auto written = write_all(file.get(), package); !written) return fail(written.error());
  // Reopened through the descriptor itself, not by its name.
  Descriptor readable(::open(("/proc/self/fd/" + std::to_string(file.get())).c_str(), O_RDONLY | O_CLOEXEC));
  if (readable.get() < 0 || file.close() != 0) return failed();
  return readable;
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
  auto installer = write_installer(*folder, package);
  Status started = installer ? platform::start_detached(installer->get(), (folder->path() / kInstallerName).string())
                             : Status(fail(installer.error()));
  if (!started) {
    ::unlinkat(folder->fd(), kInstallerName, 0);
    ::unlinkat(updates->fd(), folder->path().filename().c_str(), AT_REMOVEDIR);
  }
  return started;
}

}  // namespace orvex::updates
