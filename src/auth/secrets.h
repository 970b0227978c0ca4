// Random tokens and their stored form.
//
// A token (session, setup ticket proof) is 32 bytes from the operating
// system's random source in URL-safe Base64 without padding, 43 characters.
// The database only ever sees `hash_token` of a token, so a copy of the
// file does not hand out live sign-ins. All functions are thread-safe.
#pragma once

#include <string>
#include <string_view>

namespace orvex::auth {

// 32 fresh random bytes as URL-safe Base64 without "=" (43 characters).
std::string new_random_token();

// URL-safe Base64 without "=" of the SHA-256 digest of the text's bytes.
std::string hash_token(std::string_view text);

}  // namespace orvex::auth
