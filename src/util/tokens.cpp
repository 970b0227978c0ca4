/*
 * Turns random bytes and SHA-256 digests into Base64 text through libsodium. Both paths pass the
 * initialisation check first, then meet in one encoder that takes the alphabet and padding as its
 * variant.
 */
#include "util/tokens.h"

#include <sodium.h>

#include <array>
#include <cstdlib>

namespace orvex::tokens {
namespace {

// sodium_init answers 1 when already initialised, so only a negative result is failure; the static
// runs it once across threads.
void ensure_sodium() {
  // Without a working random source no secret can be made safely.
  static const bool ready = sodium_init() >= 0;
  if (!ready) std::abort();
}

std::string base64(const unsigned char* bytes, size_t size, int variant) {
  // The length includes a terminating NUL: 32 bytes without padding need 44, and the resize below
  // leaves 43.
  std::string out(sodium_base64_encoded_len(size, variant), '\0');
  sodium_bin2base64(out.data(), out.size(), bytes, size, variant);
  out.resize(out.size() - 1);  // the encoder's terminating NUL
  return out;
}

std::string url_base64(const unsigned char* bytes, size_t size) {
  return base64(bytes, size, sodium_base64_VARIANT_URLSAFE_NO_PADDING);
}

std::array<unsigned char, crypto_hash_sha256_BYTES> sha256(std::string_view text) {
  ensure_sodium();
  std::array<unsigned char, crypto_hash_sha256_BYTES> digest;
  crypto_hash_sha256(digest.data(), reinterpret_cast<const unsigned char*>(text.data()), text.size());
  return digest;
}

}  // namespace

std::string new_random_token() {
  ensure_sodium();
  std::array<unsigned char, 32> bytes;
  randombytes_buf(bytes.data(), bytes.size());
  std::string token = url_base64(bytes.data(), bytes.size());
  sodium_memzero(bytes.data(), bytes.size());
  return token;
}

std::string url_sha256(std::string_view text) {
  const auto digest = sha256(text);
  return url_base64(digest.data(), digest.size());
}

std::string standard_sha256(std::string_view text) {
  const auto digest = sha256(text);
  return base64(digest.data(), digest.size(), sodium_base64_VARIANT_ORIGINAL);
}

bool same_token(std::string_view a, std::string_view b) {
  ensure_sodium();
  // sodium_memcmp reads a.size() bytes from both texts, so the sizes must match first.
  return a.size() == b.size() && sodium_memcmp(a.data(), b.data(), a.size()) == 0;
}

}  // namespace orvex::tokens
