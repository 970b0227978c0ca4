// Reading an absolute URL into the parts that an address policy decides on,
// through libcurl's URL parser (loaded on first use, see curl_library.h),
// so that an address is judged by the host a client would reach and not by
// a pattern of our own. Thread-safe.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace orvex::platform {

// As libcurl reads them; the letter case is not settled here.
struct UrlParts {
  std::string scheme;
  std::string host;
};

// The scheme and host of an absolute URL of any scheme; none when the text
// is not one, holds a NUL byte, or libcurl is not installed.
std::optional<UrlParts> read_url(std::string_view url);

}  // namespace orvex::platform
