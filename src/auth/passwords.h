// Address normalisation, password rules and Argon2 password hashes.
//
// New hashes are Argon2id PHC strings (v=19, m=19456 KiB, t=2, p=1, 16-byte
// salt, 32-byte digest). Verification takes its algorithm, version,
// parameters, salt and digest length from the stored string, so hashes
// written by other Argon2 implementations (a restored backup) keep working.
// All functions are thread-safe.
#pragma once

#include <string>
#include <string_view>

#include "util/result.h"

namespace orvex::auth {

inline constexpr std::string_view kInvalidEmail = "Enter a valid email address.";
inline constexpr std::string_view kPasswordRule = "Use a password of at least 12 characters and at most 1,024 bytes.";
inline constexpr size_t kMaxPasswordBytes = 1024;

// Trimmed and fully lower-cased address, or "Enter a valid email address.".
Result<std::string> validate_email(std::string_view email);

// Number of Unicode scalar values in a UTF-8 text.
size_t count_characters(std::string_view text);

// A new PHC string for the password, or the password-rule message.
Result<std::string> hash_password(std::string_view password);

// True when the password matches the stored PHC string; a string that does
// not parse never matches.
bool verify_password(std::string_view password, std::string_view stored);

// The hash that stands in for a missing one, so that a login for an
// unknown address costs one verification like any other. A constant with
// the parameters of every new hash.
std::string_view placeholder_hash();

}  // namespace orvex::auth
