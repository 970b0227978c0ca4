// The user's credential store: one secret per entry, named by a service and
// an account.
//
// The interface is what the desktop program needs of it (open an entry,
// read, write, delete its secret); one implementation per platform sits
// beside it (credential_store_secret_service.cpp: the freedesktop Secret
// Service through libsecret), and tests use an in-memory one. Every failure
// carries a kind beside its exact description text.
//
// Thread safety: a store may be used from any thread; an entry belongs to
// the one request that opened it.
#pragma once

#include <expected>
#include <memory>
#include <string>
#include <string_view>

namespace orvex::shell {

struct StoreFailure {
  enum class Kind {
    no_entry,     // "No matching entry found in secure storage"
    no_access,    // the store answers but cannot be used now (locked, prompt dismissed)
    platform,     // any other failure of the store
    bad_encoding, // the stored secret is not UTF-8 text
  };
  Kind kind;
  std::string description;
};

inline constexpr std::string_view kNoEntryText = "No matching entry found in secure storage";
inline constexpr std::string_view kBadEncodingText = "Data is not UTF-8 encoded";

inline StoreFailure no_entry() { return {StoreFailure::Kind::no_entry, std::string(kNoEntryText)}; }
inline StoreFailure no_access(std::string_view detail) {
  return {StoreFailure::Kind::no_access, "Couldn't access platform secure storage: " + std::string(detail)};
}
inline StoreFailure platform_failure(std::string_view detail) {
  return {StoreFailure::Kind::platform, "Platform secure storage failure: " + std::string(detail)};
}
inline StoreFailure bad_encoding() { return {StoreFailure::Kind::bad_encoding, std::string(kBadEncodingText)}; }

template <class T>
using StoreResult = std::expected<T, StoreFailure>;

class CredentialEntry {
 public:
  virtual ~CredentialEntry() = default;
  // The secret, or a failure of kind no_entry when there is none.
  virtual StoreResult<std::string> read_secret() = 0;
  // Stores `secret`, replacing any earlier one.
  virtual StoreResult<void> write_secret(std::string_view secret) = 0;
  // Removes the entry; no_entry when there is none.
  virtual StoreResult<void> delete_entry() = 0;
};

class CredentialStore {
 public:
  virtual ~CredentialStore() = default;
  virtual StoreResult<std::unique_ptr<CredentialEntry>> open(std::string_view service, std::string_view account) = 0;
};

// The platform's store. Where none is usable (no session bus, no Secret
// Service on it, no default collection in it) it behaves as an empty store
// that keeps nothing.
std::unique_ptr<CredentialStore> user_credential_store();

}  // namespace orvex::shell
