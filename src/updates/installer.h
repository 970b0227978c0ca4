// The downloaded installer on disk: written into a new private folder as
// an executable only its owner may touch, then started detached.
//
// Thread-safe: each call makes its own folder.
#pragma once

#include <filesystem>
#include <span>

#include "util/result.h"

namespace orvex::updates {

// Makes a new folder (0700, created exclusively) inside `parent`, writes
// `package` into it as a new 0700 file opened without following links, and
// starts it. When the start fails the folder is removed again. An empty
// `parent` (no cache folder) refuses.
Status write_and_start_installer(const std::filesystem::path& parent, std::span<const unsigned char> package);

}  // namespace orvex::updates
