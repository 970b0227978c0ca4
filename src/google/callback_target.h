// The request target of a loopback callback, read as a URL.
//
// The target is parsed as "http://127.0.0.1" followed by the target, by
// the rules of the WHATWG URL Standard for the parts a request target can
// reach: user information and port, the host (a target can replace it
// after an "@"), "\" as "/", "." and ".." segments with their "%2e"
// spellings, query and fragment. What fails to parse there fails here.
// Pure; thread-safe.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace orvex::google {

struct CallbackTarget {
  std::string path;   // serialized, dot segments removed
  std::string query;  // without "?"; empty when there is none
};

std::optional<CallbackTarget> parse_callback_target(std::string_view target);

}  // namespace orvex::google
