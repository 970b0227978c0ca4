// Text helpers used everywhere: Unicode-aware trimming, UTF-8 checks and the
// operating system's error text. All functions are pure and thread-safe.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace orvex::text {

// Removes leading and trailing characters with the Unicode White_Space
// property. Bytes that are not valid UTF-8 are never treated as space.
std::string_view trim(std::string_view s);

// The words of `s`: the runs between characters with the Unicode
// White_Space property (the same set `trim` removes).
std::vector<std::string_view> words(std::string_view s);

// True when `s` is well-formed UTF-8 (no overlongs, no surrogates, nothing
// above U+10FFFF).
bool is_valid_utf8(std::string_view s);

// `s` with every ill-formed sequence replaced by U+FFFD, so that it can be
// shown or written as JSON text. Valid input comes back unchanged.
std::string to_valid_utf8(std::string_view s);

// The value of one hexadecimal digit of either case, or -1.
int hex_value(char c);

// The pieces of `s` between `separator`s, empty ones included: "" gives one
// empty piece, "a." gives "a" and "".
std::vector<std::string_view> split(std::string_view s, char separator);

// `s` with every "%" followed by two hexadecimal digits replaced by that
// byte; any other "%" stays as it is. The bytes may not be UTF-8.
std::string percent_decode(std::string_view s);

// The operating system's message for an error number, written as
// "<system text> (os error <code>)".
std::string os_error_text(int code);

}  // namespace orvex::text
