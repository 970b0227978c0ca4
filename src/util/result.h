// Result types shared by every module.
//
// An operation that can fail answers `Result<T>`: the value, or the one
// message text meant for the person at the screen (or the lower layer's own
// text: SQLite's message, the operating system's, the JSON reader's).
// Nothing throws across a module boundary.
#pragma once

#include <expected>
#include <string>

namespace orvex {

template <class T>
using Result = std::expected<T, std::string>;

using Status = std::expected<void, std::string>;

inline std::unexpected<std::string> fail(std::string message) {
  return std::unexpected<std::string>(std::move(message));
}

}  // namespace orvex
