/*
 * Asks a release feed for a newer version and, when the caller names a version, carries the
 * install through to the started installer. One call runs straight down: the feed answer becomes a
 * release or none, which ends either as a JSON check result or in the install steps. Every stage
 * hands its error text up, so the first failure ends the call with that message. No state is kept
 * between calls. Two separate lookups read the key and the feed address out of a configuration
 * document.
 */
#include "updates/desktop_update.h"

#include <nlohmann/json.hpp>

#include <span>

#include "updates/https_get.h"
#include "updates/installer.h"
#include "updates/minisign.h"
#include "updates/release_feed.h"
#include "util/text.h"

namespace orvex::updates {
namespace {

constexpr std::string_view kTarget = "linux";
// A release description is small; a package is one installer.
constexpr size_t kFeedBodyLimit = 1 << 20;
constexpr size_t kPackageLimit = size_t{1} << 30;

// The newer release the feed publishes, or none.
Result<std::optional<Release>> check_feed(const UpdateSettings& settings) {
  const std::string arch(feed_arch());
  auto answer = https_get({.url = feed_request_address(settings.feed_address, settings.running_version, kTarget, arch),
                           .accept = "application/json",
                           .trust_file = settings.trust_file,
                           .timeout = settings.timeout,
                           .body_limit = kFeedBodyLimit});
  if (!answer) return fail(answer.error());
  // 204 lies inside the 2xx range accepted below, so it must be handled first; its empty body
  // would otherwise be read as a release and fail.
  if (answer->status == 204) return std::nullopt;
  if (answer->status < 200 || answer->status > 299) return fail(std::string(kNoReleaseText));
  auto release = read_release(answer->body, std::string(kTarget) + "-" + arch);
  if (!release) return fail(release.error());
  // The error blames only the running version because read_release has already refused a release
  // version such as "1.2".
  const auto order = compare_versions(release->version, settings.running_version);
  if (!order) return fail("The running version \"" + settings.running_version + "\" is not a semantic version.");
  // Only a newer release is offered: never a downgrade.
  if (*order <= 0) return std::nullopt;
  return std::move(*release);
}

// With no release the object holds only "configured", so a missing "version" means nothing newer.
// "notes" is an explicit null when the release has none.
std::string check_result(bool configured, const std::optional<Release>& release) {
  nlohmann::json result = {{"configured", configured}};
  if (release) {
    result["version"] = release->version;
    result["notes"] = release->notes ? nlohmann::json(*release->notes) : nlohmann::json(nullptr);
  }
  return result.dump();
}

Result<std::string> download_package(const UpdateSettings& settings, const Release& release) {
  auto answer = https_get({.url = release.url,
                           .accept = "application/octet-stream",
                           .trust_file = settings.trust_file,
                           .timeout = settings.timeout,
                           .body_limit = kPackageLimit});
  if (!answer) return fail(answer.error());
  if (answer->status < 200 || answer->status > 299)
    return fail("Download request failed with status: " + status_text(answer->status));
  return std::move(answer->body);
}

Status install(const UpdateSettings& settings, const Release& release) {
  // The key is read before the download, so a malformed key costs no package transfer.
  auto key = read_release_key(settings.public_key);
  if (!key) return fail(key.error());
  auto package = download_package(settings, release);
  if (!package) return fail(package.error());
  // A view into the downloaded string, not a copy: `package` must stay alive and unchanged until
  // the installer is written, so the bytes verified are the bytes written.
  const std::span<const unsigned char> bytes(reinterpret_cast<const unsigned char*>(package->data()), package->size());
  // Nothing is written before the signature holds.
  if (auto verified = verify_package(bytes, release.signature, *key); !verified) return verified;
  return write_and_start_installer(settings.cache_folder, settings.updates_folder, bytes);
}

nlohmann::json updater_settings(std::string_view config_json) {
  // The false turns off exceptions: invalid JSON gives a discarded value, which is not an object.
  // Each failed step returns null, so callers need a single is_object test.
  const auto config = nlohmann::json::parse(config_json, nullptr, false);
  if (!config.is_object()) return nullptr;
  const auto plugins = config.find("plugins");
  if (plugins == config.end() || !plugins->is_object()) return nullptr;
  const auto updater = plugins->find("updater");
  if (updater == plugins->end() || !updater->is_object()) return nullptr;
  return *updater;
}

}  // namespace

std::string key_in_force(std::string_view compiled_in_key, std::string_view config_json) {
  // A compiled-in key of white space alone counts as absent and falls through to the
  // configuration.
  if (const auto compiled = text::trim(compiled_in_key); !compiled.empty()) return std::string(compiled);
  const auto updater = updater_settings(config_json);
  if (!updater.is_object()) return {};
  const auto pubkey = updater.find("pubkey");
  if (pubkey == updater.end() || !pubkey->is_string()) return {};
  return std::string(text::trim(pubkey->get_ref<const std::string&>()));
}

std::string configured_feed_address(std::string_view config_json) {
  const auto updater = updater_settings(config_json);
  if (!updater.is_object()) return {};
  const auto endpoints = updater.find("endpoints");
  // Only the first endpoint is used, and it is returned untrimmed, unlike the key.
  if (endpoints == updater.end() || !endpoints->is_array() || endpoints->empty() || !(*endpoints)[0].is_string())
    return {};
  return (*endpoints)[0].get<std::string>();
}

Result<std::optional<std::string>> desktop_update(const UpdateSettings& settings,
                                                  const std::optional<std::string>& install_version) {
  const bool configured = !settings.public_key.empty();
  // Refused before any network access.
  if (!configured && install_version) return fail(std::string(kConfigureKeyText));
  auto release = check_feed(settings);
  if (!release) return fail(release.error());
  // The outer Result was checked above; this tests the optional inside it. An install request with
  // nothing newer therefore gets the plain check answer, not an error.
  if (!*release || !install_version) return check_result(configured, *release);
  // Exactly the version the person was offered: same bytes, no trimming.
  if (*install_version != (*release)->version) return fail(std::string(kVersionChangedText));
  if (auto installed = install(settings, **release); !installed) return fail(installed.error());
  settings.end_process();
  return std::nullopt;
}

}  // namespace orvex::updates
