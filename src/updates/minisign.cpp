/*
 * Parses minisign keys and signatures and verifies a package against them with libsodium. Both
 * inputs are Base64 twice over: the outer layer wraps a whole text file, and inside it the key and
 * signature lines are Base64 again. Verification decodes the signature file, compares key ids,
 * checks the package signature and then the global one, stopping at the first failure. Parsed
 * pieces are partly views into decoded buffers, so those buffers must outlive them.
 */
#include "updates/minisign.h"

#include <sodium.h>

#include <optional>
#include <cstring>
#include <string>
#include <vector>

namespace orvex::updates {
namespace {

constexpr std::string_view kTrustedCommentPrefix = "trusted comment: ";
constexpr size_t kSignatureBytes = 64;

// Decodes standard Base64 with padding, ignoring nothing.
std::optional<std::vector<unsigned char>> decode_base64(std::string_view text) {
  // Four characters carry three bytes, and the extra three leave room for a length that is no
  // multiple of four. A 56-character key line gets 45 bytes of room for its 42.
  std::vector<unsigned char> out(text.size() / 4 * 3 + 3);
  size_t written = 0;
  // The first null means no characters are skipped, so even a trailing line feed is an error. With
  // the last pointer null too, libsodium fails unless the whole text was consumed.
  if (sodium_base642bin(out.data(), out.size(), text.data(), text.size(), nullptr, &written, nullptr,
                        sodium_base64_VARIANT_ORIGINAL) != 0)
    return std::nullopt;
  out.resize(written);
  return out;
}

// The lines of a file, each without its line feed (and a carriage return
// before it). A last line without a line feed counts too.
std::vector<std::string_view> file_lines(std::string_view file) {
  // The views borrow from the input. "a\r\nb" gives "a" and "b", while "a\n" gives only "a", since
  // the loop ends once nothing is left.
  std::vector<std::string_view> lines;
  while (!file.empty()) {
    const size_t end = file.find('\n');
    std::string_view line = file.substr(0, end);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    if (end == std::string_view::npos) break;
    file.remove_prefix(end + 1);
  }
  return lines;
}

std::string_view as_text(const std::vector<unsigned char>& bytes) {
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

// The trusted comment is a view into the decoded signature file; the other fields are copies.
struct PackageSignature {
  bool prehashed = false;
  std::array<unsigned char, 8> key_id{};
  std::array<unsigned char, kSignatureBytes> signature{};
  std::string_view trusted_comment;
  std::array<unsigned char, kSignatureBytes> global_signature{};
};

Result<PackageSignature> read_signature(std::string_view file) {
  const auto lines = file_lines(file);
  // Lines past the fourth are ignored, and the first, an untrusted comment, is never looked at.
  if (lines.size() < 4) return fail("The update signature is incomplete.");
  PackageSignature sig;
  const auto signature_line = decode_base64(lines[1]);
  // The decoded line is 74 bytes: 2 for the algorithm, 8 for the key id and 64 for the signature.
  // This exact size check is what keeps the fixed offsets in the copies below within bounds.
  if (!signature_line || signature_line->size() != 2 + 8 + kSignatureBytes)
    return fail("The update signature is not a valid minisign signature.");
  const std::string_view algorithm = as_text(*signature_line).substr(0, 2);
  if (algorithm == "ED") sig.prehashed = true;
  else if (algorithm != "Ed") return fail("The update signature uses an unsupported algorithm.");
  std::memcpy(sig.key_id.data(), signature_line->data() + 2, 8);
  std::memcpy(sig.signature.data(), signature_line->data() + 10, kSignatureBytes);
  if (!lines[2].starts_with(kTrustedCommentPrefix))
    return fail("The update signature has no trusted comment.");
  sig.trusted_comment = lines[2].substr(kTrustedCommentPrefix.size());
  const auto global = decode_base64(lines[3]);
  if (!global || global->size() != kSignatureBytes)
    return fail("The update signature is not a valid minisign signature.");
  std::memcpy(sig.global_signature.data(), global->data(), kSignatureBytes);
  return sig;
}

bool signed_by(const ReleaseKey& key, std::span<const unsigned char> message,
               const std::array<unsigned char, kSignatureBytes>& signature) {
  return crypto_sign_verify_detached(signature.data(), message.data(), message.size(), key.public_key.data()) == 0;
}

}  // namespace

Result<ReleaseKey> read_release_key(std::string_view key_text) {
  static const std::string refused = "The release signing public key is not a valid minisign public key.";
  const auto file = decode_base64(key_text);
  if (!file) return fail(refused);
  const auto lines = file_lines(as_text(*file));
  if (lines.size() < 2) return fail(refused);
  const auto key_line = decode_base64(lines[1]);
  // Here the layout is 2 + 8 + 32 = 42 bytes. The key's algorithm is "Ed" even for signatures
  // marked "ED", which differ only in what is signed.
  if (!key_line || key_line->size() != 2 + 8 + 32 || as_text(*key_line).substr(0, 2) != "Ed")
    return fail(refused);
  ReleaseKey key;
  std::memcpy(key.key_id.data(), key_line->data() + 2, 8);
  std::memcpy(key.public_key.data(), key_line->data() + 10, 32);
  return key;
}

Status verify_package(std::span<const unsigned char> package, std::string_view signature_text,
                      const ReleaseKey& key) {
  // A return of 1 means the library was already initialised, so only a negative value is a failure
  // and repeated calls are fine.
  if (sodium_init() < 0) return fail("The signature library could not start.");
  const auto file = decode_base64(signature_text);
  if (!file) return fail("The update signature is not valid Base64.");
  auto sig = read_signature(as_text(*file));
  if (!sig) return fail(sig.error());
  // The id only selects the key and proves nothing by itself; the check gives a clearer message
  // than a failed signature would.
  if (sig->key_id != key.key_id) return fail("The update was signed with another key than the release signing key.");

  // Declared outside the branch because signed_bytes may point into it until the check below.
  std::array<unsigned char, crypto_generichash_BYTES_MAX> digest{};
  std::span<const unsigned char> signed_bytes = package;
  if (sig->prehashed) {
    crypto_generichash(digest.data(), digest.size(), package.data(), package.size(), nullptr, 0);
    signed_bytes = digest;
  }
  if (!signed_by(key, signed_bytes, sig->signature)) return fail("The update's signature does not match the package.");

  // The signed message is the 64 signature bytes followed by the comment without its prefix or
  // line ending. Including either would make a genuine signature fail.
  std::vector<unsigned char> global(sig->signature.begin(), sig->signature.end());
  global.insert(global.end(), sig->trusted_comment.begin(), sig->trusted_comment.end());
  if (!signed_by(key, global, sig->global_signature)) return fail("The update signature's trusted comment was altered.");
  return {};
}

}  // namespace orvex::updates
