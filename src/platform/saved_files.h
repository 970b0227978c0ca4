// Files the person saves from the page (backups, CSV reports): written whole
// or not at all.
//
// The bytes go into a new file in the chosen folder, created for the owner
// only (a backup holds every account's password hash) and synced to the
// disk; only then does it take the chosen name, and the folder is synced so
// that the new name survives a crash too. Where the file system allows it
// the new file has no name at all until it is complete, so a process killed
// while saving leaves nothing behind. Elsewhere it is a hidden part file
// beside the chosen name, noted in the program's cache folder first
// (part_file_records.h), and a save after a killed one removes it. Every
// step is checked: a failure before the move removes the new file and leaves
// whatever stood at the chosen name as it was. Errors read "The file could
// not be saved: " followed by the operating system's message.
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

#ifdef ORVEX_TEST_SAVE_SWITCHES
// Test builds only: saves behave as on a file system without unnamed files.
void force_part_files_for_tests(bool forced);
// Test builds only: a save stops itself (SIGSTOP) once its file is complete,
// right before it takes the chosen name (and, with `replace` and no part
// file yet, once more between its hidden name and the move).
void stop_before_move_for_tests(bool stop);
#endif

}  // namespace orvex::platform
