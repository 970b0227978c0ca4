// Random tokens and SHA-256 digests in URL-safe Base64 without "=".
//
// Session tokens, setup-ticket proofs, the Google sign-in state and the
// PKCE verifier are all 32 bytes from the operating system's random source
// in this encoding (43 characters); their stored or sent digests are the
// same encoding of a SHA-256 digest. All functions are thread-safe.
#pragma once

#include <string>
#include <string_view>

namespace orvex::tokens {

// 32 fresh random bytes as URL-safe Base64 without "=" (43 characters).
std::string new_random_token();

// URL-safe Base64 without "=" of the SHA-256 digest of the text's bytes.
std::string url_sha256(std::string_view text);

// Standard Base64 with "=" of the SHA-256 digest of the text's bytes.
std::string standard_sha256(std::string_view text);

// True when the two texts are equal; the time taken does not depend on
// where they differ.
bool same_token(std::string_view a, std::string_view b);

}  // namespace orvex::tokens
