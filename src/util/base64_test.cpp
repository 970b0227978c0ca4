#include "util/base64.h"

#include <gtest/gtest.h>
#include <sodium.h>

#include <algorithm>
#include <optional>
#include <random>
#include <string>
#include <vector>

// libsodium's original-variant codec, without characters to ignore, is the
// oracle: every encoding and every decoding verdict must be the same, but
// for one known fault of libsodium (see expected_decode).
namespace orvex::base64 {
namespace {

using Bytes = std::vector<unsigned char>;

// The block size export reads and encodes at a time.
constexpr size_t kExportBlock = 3 * 256 * 1024;

Bytes random_bytes(std::mt19937& rng, size_t size) {
  Bytes bytes(size);
  for (auto& b : bytes) b = static_cast<unsigned char>(rng());
  return bytes;
}

std::string sodium_encode(const Bytes& bytes) {
  std::string text(sodium_base64_encoded_len(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(text.data(), text.size(), bytes.data(), bytes.size(), sodium_base64_VARIANT_ORIGINAL);
  text.pop_back();  // the terminator
  return text;
}

std::optional<Bytes> sodium_decode(std::string_view text) {
  Bytes bytes(text.size() / 4 * 3 + 3);
  size_t length = 0;
  if (sodium_base642bin(bytes.data(), bytes.size(), text.data(), text.size(), nullptr, &length, nullptr,
                        sodium_base64_VARIANT_ORIGINAL) != 0)
    return std::nullopt;
  bytes.resize(length);
  return bytes;
}

// libsodium 1.0.18 reads every byte from 0x80 up as '/': its character
// comparisons assume a non-negative char. Such a text is not Base64, so the
// expected verdict is a refusal; every other verdict is libsodium's.
std::optional<Bytes> expected_decode(std::string_view text) {
  if (std::ranges::any_of(text, [](unsigned char c) { return c >= 0x80; })) return std::nullopt;
  return sodium_decode(text);
}

std::string our_encode(const Bytes& bytes) {
  std::string text(encoded_length(bytes.size()), '\0');
  encode(bytes, text.data());
  return text;
}

std::optional<Bytes> our_decode(std::string_view text) {
  Bytes bytes(decoded_capacity(text.size()));
  const auto length = decode(text, bytes.data(), bytes.size());
  if (!length) return std::nullopt;
  bytes.resize(*length);
  return bytes;
}

std::string printable(std::string_view text) {
  std::string shown;
  for (const unsigned char c : text) {
    if (c >= 0x20 && c < 0x7F) {
      shown += static_cast<char>(c);
    } else {
      static constexpr char kHex[] = "0123456789abcdef";
      shown += "\\x";
      shown += kHex[c >> 4];
      shown += kHex[c & 15];
    }
  }
  return shown;
}

// Every size of the first sixteen groups, and sizes on both sides of export
// block edges, where the fast loop hands over to the tail.
std::vector<size_t> sizes_around_edges() {
  std::vector<size_t> sizes;
  for (size_t n = 0; n <= 64; ++n) sizes.push_back(n);
  for (size_t n = kExportBlock - 3; n <= kExportBlock + 3; ++n) sizes.push_back(n);
  for (size_t n = 2 * kExportBlock - 1; n <= 2 * kExportBlock + 1; ++n) sizes.push_back(n);
  return sizes;
}

TEST(Base64, EncodingAndDecodingMatchLibsodiumAtSizesAroundEdges) {
  std::mt19937 rng(20240611);
  const Bytes pool = random_bytes(rng, 2 * kExportBlock + 1);
  for (const size_t size : sizes_around_edges()) {
    const Bytes bytes(pool.begin(), pool.begin() + static_cast<ptrdiff_t>(size));
    const std::string text = our_encode(bytes);
    ASSERT_EQ(text, sodium_encode(bytes)) << "size " << size;
    ASSERT_EQ(our_decode(text), bytes) << "size " << size;
    if (size > 0) {
      // One byte too little room is refused, not overrun.
      Bytes small(size - 1);
      EXPECT_FALSE(decode(text, small.data(), small.size())) << "size " << size;
    }
  }
}

TEST(Base64, BlocksEncodedOneAfterAnotherFormTheWholeEncoding) {
  std::mt19937 rng(7);
  const Bytes bytes = random_bytes(rng, 2 * kExportBlock + 5);
  const std::string whole = sodium_encode(bytes);
  for (const size_t block : {size_t{3}, size_t{6}, size_t{765}, kExportBlock}) {
    std::string joined(encoded_length(bytes.size()), '\0');
    size_t written = 0;
    for (size_t at = 0; at < bytes.size(); at += block) {
      const std::span<const unsigned char> piece(bytes.data() + at, std::min(block, bytes.size() - at));
      encode(piece, joined.data() + written);
      written += encoded_length(piece.size());
    }
    EXPECT_EQ(written, whole.size()) << "block " << block;
    EXPECT_EQ(joined, whole) << "block " << block;
  }
}

TEST(Base64, DecodingAcceptsAndRefusesWhatLibsodiumDoes) {
  using namespace std::string_literals;
  struct Case {
    std::string text;
    bool accepted;
  } cases[] = {
      {"", true},
      {"AA==", true},
      {"AAA=", true},
      {"AAAA", true},
      {"Zm9vYmFy", true},
      {"+/+/", true},
      {"Zg==", true},
      {"Zm8=", true},
      {"Zg", false},              // padding missing
      {"Zm8", false},
      {"Zg=", false},             // padding short
      {"Zm8==", false},           // one "=" too many
      {"Zg===", false},
      {"Zm9v====", false},
      {"=", false},
      {"==", false},
      {"====", false},
      {"A===", false},            // a lone character cannot hold a byte
      {"AAAAA===", false},
      {"Zg==Zg==", false},        // "=" in the middle
      {"Zm=v", false},
      {"=m9v", false},
      {"Zh==", false},            // stray bits in the last character
      {"ZI==", false},
      {"Zm9=", false},
      {"ZmC=", false},
      {"Zm8/AB==", false},
      {"AAA", false},             // lengths that are no whole number of groups
      {"AAAAA", false},
      {"AAAAAA", false},
      {"Zm9v ", false},           // white space, inside or around
      {" Zm9v", false},
      {"Zm 9v", false},
      {"Zm9v\nZm9v", false},
      {"Zm9\tv", false},
      {"Zm9v\r\n", false},
      {"Zg==\n", false},
      {"Zm9v\0"s, false},         // bytes outside the alphabet
      {"Zm\0v"s, false},
      {"Zm9\x80", false},        // libsodium reads these as "Zm9/"
      {"Zm9\xFF", false},
      {"Zm\xC3\xBF", false},
      {"Zm9-", false},            // URL-safe alphabet
      {"Zm9_", false},
      {"Zm9.", false},
      {"Zm9:", false},
      {"Zm9@", false},
      {"Zm9[", false},
      {"Zm9`", false},
      {"Zm9{", false},
  };
  for (const auto& c : cases) {
    const auto oracle = expected_decode(c.text);
    ASSERT_EQ(oracle.has_value(), c.accepted) << "libsodium disagrees on " << printable(c.text);
    EXPECT_EQ(our_decode(c.text), oracle) << "text: " << printable(c.text);
  }
}

// Small changes to valid texts: a character replaced by any byte or by a
// near miss, a cut, characters appended or removed. Most are refused; the
// few that stay valid must decode to libsodium's bytes.
TEST(Base64, DecodingMatchesLibsodiumOnMutatedTexts) {
  static constexpr std::string_view kNearMisses = "AQgw+/=-_ \n\r\t\0\x80\xFF" "Bhiz09";
  std::mt19937 rng(42);
  auto pick = [&rng](size_t bound) { return static_cast<size_t>(rng() % bound); };
  auto mutant_char = [&] {
    return pick(2) == 0 ? static_cast<char>(rng()) : kNearMisses[pick(kNearMisses.size())];
  };
  size_t accepted = 0;
  for (int round = 0; round < 40000; ++round) {
    std::string text = sodium_encode(random_bytes(rng, pick(40)));
    switch (pick(4)) {
      case 0:
        if (!text.empty()) text[pick(text.size())] = mutant_char();
        break;
      case 1:
        text.resize(pick(text.size() + 1));
        break;
      case 2:
        for (size_t n = 1 + pick(4); n > 0; --n) text += mutant_char();
        break;
      default:
        if (!text.empty()) text.erase(pick(text.size()), 1 + pick(2));
        break;
    }
    const auto oracle = expected_decode(text);
    ASSERT_EQ(our_decode(text), oracle) << "text: " << printable(text);
    accepted += oracle.has_value();
  }
  // The mutations reach both verdicts, not only refusals.
  EXPECT_GT(accepted, 1000u);
}

}  // namespace
}  // namespace orvex::base64
