/*
 * Keeps one running SHA-256 over the raw 32-byte digests of the blocks, so no list is stored and
 * an empty text adds nothing to it.
 */
#include "shell/window/answer_digest.h"

#include <algorithm>

#include <sodium.h>

namespace orvex::shell {

std::string answer_digest(std::string_view text) {
  crypto_hash_sha256_state list;
  crypto_hash_sha256_init(&list);
  unsigned char sum[crypto_hash_sha256_BYTES];
  for (std::size_t at = 0; at < text.size(); at += kAnswerDigestBlock) {
    const std::size_t count = std::min(kAnswerDigestBlock, text.size() - at);
    crypto_hash_sha256(sum, reinterpret_cast<const unsigned char*>(text.data() + at), count);
    crypto_hash_sha256_update(&list, sum, sizeof sum);
  }
  crypto_hash_sha256_final(&list, sum);
  // Two digits a byte and the terminating zero: 65 characters.
  char hex[sizeof sum * 2 + 1];
  sodium_bin2hex(hex, sizeof hex, sum, sizeof sum);
  return hex;
}

}  // namespace orvex::shell
