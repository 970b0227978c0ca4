// Minisign signatures of release packages, checked in memory with
// libsodium before a package is written anywhere.
//
// A public key is carried as the Base64 text of the whole minisign
// public-key file (comment line, key line); a signature as the Base64 text
// of the whole signature file (comment line, signature line, trusted
// comment line, global signature line). Both the signature over the package
// ("ED": over its BLAKE2b-512 hash; "Ed": over the package itself) and the
// global signature over the signature and the trusted comment must verify
// with the key, and the signature's key id must be the key's.
//
// Thread safety: pure functions; safe from any thread.
#pragma once

#include <array>
#include <span>
#include <string_view>

#include "util/result.h"

namespace orvex::updates {

struct ReleaseKey {
  std::array<unsigned char, 8> key_id{};
  std::array<unsigned char, 32> public_key{};
};

// Reads the Base64 text of a minisign public-key file.
Result<ReleaseKey> read_release_key(std::string_view key_text);

// Verifies `package` against the Base64 text of its minisign signature file.
Status verify_package(std::span<const unsigned char> package, std::string_view signature_text,
                      const ReleaseKey& key);

}  // namespace orvex::updates
