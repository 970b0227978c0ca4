#include "auth/secrets.h"

#include <sodium.h>

#include <array>
#include <cstdlib>

namespace orvex::auth {
namespace {

void ensure_sodium() {
  // Without a working random source no secret can be made safely.
  static const bool ready = sodium_init() >= 0;
  if (!ready) std::abort();
}

std::string url_base64(const unsigned char* bytes, size_t size) {
  constexpr int kVariant = sodium_base64_VARIANT_URLSAFE_NO_PADDING;
  std::string out(sodium_base64_encoded_len(size, kVariant), '\0');
  sodium_bin2base64(out.data(), out.size(), bytes, size, kVariant);
  out.resize(out.size() - 1);  // the encoder's terminating NUL
  return out;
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

std::string hash_token(std::string_view text) {
  ensure_sodium();
  std::array<unsigned char, crypto_hash_sha256_BYTES> digest;
  crypto_hash_sha256(digest.data(), reinterpret_cast<const unsigned char*>(text.data()), text.size());
  return url_base64(digest.data(), digest.size());
}

}  // namespace orvex::auth
