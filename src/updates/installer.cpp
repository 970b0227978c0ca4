#include "updates/installer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <system_error>

#include "platform/detached_start.h"
#include "platform/private_files.h"
#include "util/text.h"

namespace orvex::updates {
namespace {

constexpr const char* kInstallerName = "quarno-orvex-installer";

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

Status write_installer(const std::filesystem::path& file, std::span<const unsigned char> package) {
  const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0700);
  if (fd < 0) return fail("The update installer could not be written: " + text::os_error_text(errno));
  // The mode given to open is narrowed by the umask; the installer must run.
  auto written = ::fchmod(fd, 0700) == 0 ? write_all(fd, package)
                                          : fail("The update installer could not be written: " + text::os_error_text(errno));
  if (::close(fd) != 0 && written)
    written = fail("The update installer could not be written: " + text::os_error_text(errno));
  return written;
}

}  // namespace

Status write_and_start_installer(const std::filesystem::path& parent, std::span<const unsigned char> package) {
  if (parent.empty()) return fail("The update folder could not be made: Unable to locate the cache folder");
  if (auto made = platform::make_private_folder(parent); !made)
    return fail("The update folder could not be made: " + made.error());
  // mkdtemp creates the folder exclusively, for its owner only.
  std::string pattern = (parent / "update-XXXXXX").string();
  if (!::mkdtemp(pattern.data())) return fail("The update folder could not be made: " + text::os_error_text(errno));
  const std::filesystem::path folder = pattern;
  auto started = write_installer(folder / kInstallerName, package);
  if (started) started = platform::start_detached(folder / kInstallerName);
  if (!started) {
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
  }
  return started;
}

}  // namespace orvex::updates
