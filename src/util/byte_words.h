// Reading text eight bytes at a time: tests that mark, in one 64-bit word,
// the bytes of a kind (a given byte, a byte below a bound, a byte outside
// ASCII), and a skip over the words that hold none of the bytes a reader
// must look at one by one.
//
// Long plain runs (a backup's base64 text, the ASCII stretches of a
// request) dominate the cost of the whole-text passes; a pass skips them
// by words and keeps its byte-by-byte code for the first word that holds a
// byte it must see, so what it answers does not change. Each test sets the
// high bit of exactly the bytes of its kind, with no carry between bytes,
// so the masks may be combined with | and counted with popcount.
//
// Thread safety: pure functions.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace orvex::byte_words {

inline constexpr size_t kWordBytes = 8;
inline constexpr uint64_t kOnes = 0x0101010101010101;
inline constexpr uint64_t kHighBits = 0x8080808080808080;
inline constexpr uint64_t kLowBits = 0x7F7F7F7F7F7F7F7F;

// The eight bytes at `p`, whatever their alignment.
inline uint64_t load(const char* p) {
  uint64_t word;
  std::memcpy(&word, p, sizeof word);
  return word;
}

// High bit of each byte >= 0x80.
constexpr uint64_t non_ascii(uint64_t word) { return word & kHighBits; }

// High bit of each byte equal to `c`.
constexpr uint64_t equal_to(uint64_t word, unsigned char c) {
  const uint64_t x = word ^ (kOnes * c);  // a matching byte is 0
  // A byte's low seven bits plus 0x7F reach the high bit unless they are
  // all 0; no byte carries into the next.
  return ~(((x & kLowBits) + kLowBits) | x) & kHighBits;
}

// High bit of each byte below `bound` (at most 0x80).
constexpr uint64_t below(uint64_t word, unsigned char bound) {
  // An ASCII byte plus (0x80 - bound) reaches the high bit when it is at
  // least `bound`; a byte >= 0x80 is never below.
  return ~(((word & kLowBits) + kOnes * static_cast<uint64_t>(0x80 - bound)) | word) & kHighBits;
}

// The first index from `i` (at most s.size()) at which a byte-by-byte
// reader must go on: every byte before it is plain, and the word starting
// there holds a byte that `marks` flags, or fewer than eight bytes remain.
// `marks(word)` answers a mask that is non-zero when the word holds a byte
// of interest.
template <class Marks>
size_t skip_plain_words(std::string_view s, size_t i, Marks marks) {
  const char* p = s.data();
  const size_t n = s.size();
  while (n - i >= kWordBytes && marks(load(p + i)) == 0) i += kWordBytes;
  return i;
}

}  // namespace orvex::byte_words
