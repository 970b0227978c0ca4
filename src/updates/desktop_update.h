// The body of the desktop program's `desktop_update` command: asks the
// maker's feed whether a newer release is published and, when a version is
// given, downloads that release, verifies its minisign signature with the
// release-signing key in force, writes the installer into a new private
// folder and starts it, then ends the process.
//
// Everything the body needs comes in one `UpdateSettings` record, which the
// desktop program fills from its build and tests fill with a local feed.
// Calls are independent and keep nothing; safe from any thread, but the
// calls block, so they run on a worker, never on the main thread.
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "util/result.h"

namespace orvex::updates {

struct UpdateSettings {
  std::string feed_address;  // with {{current_version}}, {{target}}, {{arch}}
  std::string public_key;    // the key in force, empty when not configured
  std::string trust_file;    // test builds only; empty: the system's roots
  std::chrono::milliseconds timeout{30'000};
  std::string running_version;
  // The user's cache folder, empty when there is none (which refuses
  // installs), and the folder below it, a relative path, in which the
  // installer's private folders are made.
  std::filesystem::path cache_folder;
  std::filesystem::path updates_folder;
  // Runs once the installer has started; ends the process with status 0.
  std::function<void()> end_process;
};

inline constexpr std::string_view kConfigureKeyText =
    "Configure the ORVEX release signing public key before installing updates.";
inline constexpr std::string_view kVersionChangedText = "The published version changed. Check again.";
inline constexpr std::string_view kNoReleaseText = "Could not fetch a valid release JSON from the remote";

// The key in force: the compiled-in key trimmed, else the configuration
// document's `plugins.updater.pubkey` trimmed when it is a JSON text, else
// empty.
std::string key_in_force(std::string_view compiled_in_key, std::string_view config_json);

// The feed address of the configuration document (its first
// `plugins.updater.endpoints` entry), or empty.
std::string configured_feed_address(std::string_view config_json);

// A check (no `install_version`) answers the JSON text of the check result.
// An install answers like a check when nothing newer is published;
// otherwise it answers nothing once the installer has started and
// `end_process` returned (the page's call is then left unsettled). Any
// failure answers its message.
Result<std::optional<std::string>> desktop_update(const UpdateSettings& settings,
                                                  const std::optional<std::string>& install_version);

}  // namespace orvex::updates
