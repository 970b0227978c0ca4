// Files the person saves from the page (backups, CSV reports): written whole
// or not at all.
//
// The bytes go into a new hidden file beside the chosen one, created for the
// owner only (a backup holds every account's password hash), synced to the
// disk and only then moved over the chosen name; the folder is synced so
// that the new name survives a crash too. Every step is checked: a failure
// before the move removes the new file and leaves whatever stood at the
// chosen name as it was. Errors read "The file could not be saved: "
// followed by the operating system's message.
//
// One implementation per platform sits beside this header
// (saved_files_linux.cpp here). Thread-safe: each call works on the paths and
// descriptors it is given.
#pragma once

#include <filesystem>
#include <string_view>

#include "util/result.h"

namespace orvex::platform {

inline constexpr std::string_view kSaveFailedText = "The file could not be saved: ";

// Whether the person agreed to replace a file at the chosen name. With
// `keep`, a file that appears there meanwhile stays and the save fails.
enum class ExistingFile { keep, replace };

// Copies what `source` holds from its current offset to its end into the
// file `target`.
Status save_file(int source, const std::filesystem::path& target, ExistingFile existing);

}  // namespace orvex::platform
