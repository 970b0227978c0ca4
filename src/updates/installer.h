// The downloaded installer on disk: written into a new private folder as
// an executable only its owner may touch, then started detached.
//
// Thread-safe: each call makes its own folder.
#pragma once

#include <filesystem>
#include <span>

#include "util/result.h"

namespace orvex::updates {

// Opens `updates_folder` (a relative path) below the user's `cache_folder`
// without following links, refusing the install when any folder on the
// way is not this account's own (a link, another account's folder, or one
// that others may write to). Then makes a new folder for the owner only
// inside it, writes `package` into it as a new 0700 file, and starts that
// file from its descriptor. When the start fails the folder is removed
// again. An empty `cache_folder` (no cache folder) refuses.
Status write_and_start_installer(const std::filesystem::path& cache_folder,
                                 const std::filesystem::path& updates_folder,
                                 std::span<const unsigned char> package);

}  // namespace orvex::updates
