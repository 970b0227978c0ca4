// The page the browser shows when Google sends it back to the loopback
// listener: one complete HTTP/1.1 response, ready to be written.
//
// The page is self-contained (logo, style and script inline) and locked
// down by a content security policy that allows only its own script, by
// that script's SHA-256 hash. The same `success` always gives the same
// bytes. Pure; thread-safe.
#pragma once

#include <string>

namespace orvex::google {

std::string callback_page(bool success);

// The script the page carries (tests check the policy's hash against it).
std::string_view callback_page_script();

}  // namespace orvex::google
