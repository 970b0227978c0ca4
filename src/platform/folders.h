// Well-known folders of the current user.
//
// One implementation per platform sits beside this header
// (folders_linux.cpp here); callers see only this function.
// It reads the process environment and is safe to call from any thread
// as long as nobody changes the environment meanwhile.
#pragma once

#include <filesystem>

#include "util/result.h"

namespace orvex::platform {

// The user's roaming application-data folder (Windows' RoamingAppData; on
// Linux $XDG_DATA_HOME when it is an absolute path, else
// $HOME/.local/share). Fails with "Unable to locate application data".
Result<std::filesystem::path> roaming_app_data_folder();

// The user's cache folder: $XDG_CACHE_HOME when it is an absolute path,
// else $HOME/.cache. Fails with "Unable to locate the cache folder".
Result<std::filesystem::path> user_cache_folder();

}  // namespace orvex::platform
