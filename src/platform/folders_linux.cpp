/*
 * Builds both paths from environment variables alone, the XDG one first and then HOME, without
 * checking that the folder exists.
 */
#include <cstdlib>

#include "platform/folders.h"

namespace orvex::platform {

Result<std::filesystem::path> roaming_app_data_folder() {
  if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && *xdg) {
    std::filesystem::path p(xdg);
    // A relative value is passed over like an unset or empty one: XDG_DATA_HOME=data with
    // HOME=/home/u gives /home/u/.local/share.
    if (p.is_absolute()) return p;
  }
  if (const char* home = std::getenv("HOME"); home && *home) {
    std::filesystem::path p(home);
    if (p.is_absolute()) return p / ".local" / "share";
  }
  return fail("Unable to locate application data");
}

Result<std::filesystem::path> user_cache_folder() {
  if (const char* xdg = std::getenv("XDG_CACHE_HOME"); xdg && *xdg) {
    std::filesystem::path p(xdg);
    if (p.is_absolute()) return p;
  }
  if (const char* home = std::getenv("HOME"); home && *home) {
    std::filesystem::path p(home);
    if (p.is_absolute()) return p / ".cache";
  }
  return fail("Unable to locate the cache folder");
}

}  // namespace orvex::platform
