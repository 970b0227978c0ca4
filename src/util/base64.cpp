#include "util/base64.h"

#include <array>
#include <bit>
#include <cstdint>
#include <cstring>

namespace orvex::base64 {

namespace {

constexpr std::string_view kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// The two characters of every 12-bit value, so that three bytes take two
// lookups instead of four.
using CharPair = std::array<char, 2>;
constexpr std::array<CharPair, 4096> kPairs = [] {
  std::array<CharPair, 4096> pairs{};
  for (size_t v = 0; v < pairs.size(); ++v) pairs[v] = {kAlphabet[v >> 6], kAlphabet[v & 63]};
  return pairs;
}();

// The 6-bit value of every character; kInvalid for characters outside the
// alphabet. kInvalid has the two high bits that no value has, so one test of
// the values of a group OR-ed together checks the whole group.
constexpr uint8_t kInvalid = 0xFF;
constexpr uint32_t kHighBits = 0xC0;
constexpr std::array<uint8_t, 256> kValues = [] {
  std::array<uint8_t, 256> values{};
  values.fill(kInvalid);
  for (size_t i = 0; i < kAlphabet.size(); ++i) values[static_cast<unsigned char>(kAlphabet[i])] = uint8_t(i);
  return values;
}();

uint64_t load_big_endian_64(const unsigned char* in) {
  uint64_t v;
  std::memcpy(&v, in, sizeof v);
  if constexpr (std::endian::native == std::endian::little) v = std::byteswap(v);
  return v;
}

// Writes the four characters of the 24-bit value `v`.
void write_group(uint32_t v, char* out) {
  std::memcpy(out, kPairs[v >> 12].data(), 2);
  std::memcpy(out + 2, kPairs[v & 0xFFF].data(), 2);
}

uint8_t value_of(char c) { return kValues[static_cast<unsigned char>(c)]; }

// Writes the three bytes of four characters; false when one of them is
// outside the alphabet.
bool decode_group(const char* in, unsigned char* out) {
  const uint32_t a = value_of(in[0]), b = value_of(in[1]), c = value_of(in[2]), d = value_of(in[3]);
  if (((a | b | c | d) & kHighBits) != 0) return false;
  const uint32_t v = a << 18 | b << 12 | c << 6 | d;
  out[0] = static_cast<unsigned char>(v >> 16);
  out[1] = static_cast<unsigned char>(v >> 8);
  out[2] = static_cast<unsigned char>(v);
  return true;
}

// The last group, which may be padded. A padded group must leave the bits
// below its last byte zero, as the encoder does.
std::optional<size_t> decode_last_group(const char* in, size_t padding, unsigned char* out) {
  if (padding == 0) return decode_group(in, out) ? std::optional<size_t>(3) : std::nullopt;
  const uint32_t a = value_of(in[0]), b = value_of(in[1]);
  if (padding == 2) {
    if (((a | b) & kHighBits) != 0 || (b & 0x0F) != 0) return std::nullopt;
    out[0] = static_cast<unsigned char>(a << 2 | b >> 4);
    return 1;
  }
  const uint32_t c = value_of(in[2]);
  if (((a | b | c) & kHighBits) != 0 || (c & 0x03) != 0) return std::nullopt;
  out[0] = static_cast<unsigned char>(a << 2 | b >> 4);
  out[1] = static_cast<unsigned char>(b << 4 | c >> 2);
  return 2;
}

}  // namespace

void encode(std::span<const unsigned char> in, char* out) {
  const unsigned char* p = in.data();
  size_t left = in.size();
  // Six bytes per step from one 8-byte load; the last two bytes are read
  // but belong to the next step.
  while (left >= 8) {
    const uint64_t v = load_big_endian_64(p);
    write_group(static_cast<uint32_t>(v >> 40), out);
    write_group(static_cast<uint32_t>(v >> 16) & 0xFFFFFF, out + 4);
    p += 6;
    left -= 6;
    out += 8;
  }
  while (left >= 3) {
    write_group(uint32_t{p[0]} << 16 | uint32_t{p[1]} << 8 | p[2], out);
    p += 3;
    left -= 3;
    out += 4;
  }
  if (left == 0) return;
  const uint32_t v = uint32_t{p[0]} << 16 | (left == 2 ? uint32_t{p[1]} << 8 : 0);
  write_group(v, out);
  out[3] = '=';
  if (left == 1) out[2] = '=';
}

std::optional<size_t> decode(std::string_view text, unsigned char* out, size_t capacity) {
  if (text.size() % 4 != 0) return std::nullopt;
  if (text.empty()) return 0;
  // Only the last group may hold "=": one at its end, or two. Anywhere else
  // it is a character outside the alphabet.
  const char* last = text.data() + text.size() - 4;
  const size_t padding = last[3] != '=' ? 0 : last[2] != '=' ? 1 : 2;
  const size_t size = decoded_capacity(text.size()) - padding;
  if (size > capacity) return std::nullopt;

  const char* in = text.data();
  unsigned char* const start = out;
  for (; in != last; in += 4, out += 3)
    if (!decode_group(in, out)) return std::nullopt;
  const auto tail = decode_last_group(last, padding, out);
  if (!tail) return std::nullopt;
  return static_cast<size_t>(out - start) + *tail;
}

}  // namespace orvex::base64
