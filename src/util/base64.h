// Standard Base64 (RFC 4648 alphabet, "=" padding) for bulk, non-secret
// bytes such as whole-database backups. The tables make it fast but not
// constant-time: keys, tokens and other secrets go through libsodium.
//
// The encoder writes exactly what libsodium's original-variant encoder
// writes; the decoder accepts the texts libsodium's strict decoder accepts
// (no characters to ignore): padding as the encoder writes it, no stray
// bits in the last character, nothing outside the alphabet, including the
// bytes above 0x7F that libsodium 1.0.18 reads as '/'.
//
// Thread safety: pure functions over constant tables; safe from any thread.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string_view>

namespace orvex::base64 {

// The number of characters `encode` writes for `bytes` bytes.
constexpr size_t encoded_length(size_t bytes) { return (bytes + 2) / 3 * 4; }

// Writes the encoding of `in` to `out`, which has room for
// encoded_length(in.size()) characters; no terminator is written. Inputs
// whose length is a multiple of 3 need no padding, so their encodings,
// written one after another, form the encoding of the inputs joined.
void encode(std::span<const unsigned char> in, char* out);

// The most bytes a text of `text_length` characters can decode to.
constexpr size_t decoded_capacity(size_t text_length) { return text_length / 4 * 3; }

// Decodes `text` into `out` and answers the number of bytes written, or
// nothing when the text is not strict Base64 or its bytes would not fit in
// `capacity`. On refusal the content of `out` is unspecified.
std::optional<size_t> decode(std::string_view text, unsigned char* out, size_t capacity);

}  // namespace orvex::base64
