// The maker's update feed as this program reads it: the address of the
// request, the release description it answers, and the order of semantic
// versions that decides whether a release is newer than the running one.
//
// Thread safety: pure functions; safe from any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "util/result.h"

namespace orvex::updates {

// A published release for this program's platform.
struct Release {
  std::string version;  // as the feed writes it
  std::optional<std::string> notes;
  std::string url;
  std::string signature;  // Base64 text of the minisign signature file
};

// The processor architecture as the feed names it ("x86_64", "aarch64").
std::string_view feed_arch();

// `address` with "{{current_version}}", "{{target}}" and "{{arch}}" (also
// written percent-encoded) replaced by the given values.
std::string feed_request_address(std::string_view address, std::string_view current_version,
                                 std::string_view target, std::string_view arch);

// Reads a feed answer (a JSON release description) and picks the entry of
// `platform` ("linux-x86_64") from `platforms`, else the top-level `url`
// and `signature`. Fails with a text saying what is wrong.
Result<Release> read_release(std::string_view body, std::string_view platform);

// Compares two SemVer 2.0 versions by precedence (build metadata ignored):
// negative, zero or positive. None when either is not a valid version.
std::optional<int> compare_versions(std::string_view a, std::string_view b);

// Whether `text` is an RFC 3339 date-time ("2026-12-14T15:09:00Z").
bool is_rfc3339_date_time(std::string_view text);

}  // namespace orvex::updates
