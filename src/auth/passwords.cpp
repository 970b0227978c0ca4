#include "auth/passwords.h"

#include <argon2.h>
#include <sodium.h>
#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

#include <array>
#include <cstdint>

#include "util/text.h"

namespace orvex::auth {
namespace {

constexpr uint32_t kTimeCost = 2;
constexpr uint32_t kMemoryKiB = 19456;
constexpr uint32_t kParallelism = 1;
constexpr size_t kSaltBytes = 16;
constexpr size_t kDigestBytes = 32;
constexpr size_t kMinPasswordCharacters = 12;
constexpr size_t kMaxEmailBytes = 254;

// The stand-in for a missing hash: an Argon2id hash made once, with the
// parameters of every new hash, of a text that guards nothing (a login only
// succeeds against the hash of an existing account). It is a constant so
// that no process spends a second Argon2 run making it: an unknown address
// then costs exactly one verification, as a known one does.
constexpr std::string_view kPlaceholderHash =
    "$argon2id$v=19$m=19456,t=2,p=1$E1pXi53VZhQeR3dqfCbfhQ$ZrArDRBrW6tmbsyX4d/g8RDt5dxG5zhbKBp6TPovMWY";

bool has_white_space(std::string_view s) {
  const auto len = static_cast<int32_t>(s.size());
  for (int32_t i = 0; i < len;) {
    UChar32 c;
    U8_NEXT(s.data(), i, len, c);
    if (c >= 0 && u_hasBinaryProperty(c, UCHAR_WHITE_SPACE)) return true;
  }
  return false;
}

std::string lower_case(std::string_view s) {
  icu::UnicodeString unicode = icu::UnicodeString::fromUTF8(icu::StringPiece(s.data(), static_cast<int32_t>(s.size())));
  unicode.toLower(icu::Locale::getRoot());
  std::string out;
  unicode.toUTF8String(out);
  return out;
}

// The algorithm named by a PHC string's first field.
bool argon2_type_of(std::string_view stored, argon2_type& type) {
  if (stored.starts_with("$argon2id$"))
    type = Argon2_id;
  else if (stored.starts_with("$argon2i$"))
    type = Argon2_i;
  else if (stored.starts_with("$argon2d$"))
    type = Argon2_d;
  else
    return false;
  return true;
}

}  // namespace

Result<std::string> validate_email(std::string_view email) {
  const std::string mail = lower_case(text::trim(email));
  const auto at = mail.find('@');
  const bool valid = mail.size() <= kMaxEmailBytes && at != std::string::npos && at > 0 &&
                     mail.find('@', at + 1) == std::string::npos && mail.find('.', at + 1) != std::string::npos &&
                     !has_white_space(mail);
  if (!valid) return fail(std::string(kInvalidEmail));
  return mail;
}

size_t count_characters(std::string_view s) {
  size_t count = 0;
  const auto len = static_cast<int32_t>(s.size());
  for (int32_t i = 0; i < len; ++count) {
    UChar32 c;
    U8_NEXT(s.data(), i, len, c);
  }
  return count;
}

Result<std::string> hash_password(std::string_view password) {
  if (password.size() > kMaxPasswordBytes || count_characters(password) < kMinPasswordCharacters)
    return fail(std::string(kPasswordRule));
  if (sodium_init() < 0) return fail("Unable to protect password.");
  std::array<unsigned char, kSaltBytes> salt;
  randombytes_buf(salt.data(), salt.size());
  std::string encoded(argon2_encodedlen(kTimeCost, kMemoryKiB, kParallelism, kSaltBytes, kDigestBytes, Argon2_id),
                      '\0');
  const int rc = argon2id_hash_encoded(kTimeCost, kMemoryKiB, kParallelism, password.data(), password.size(),
                                       salt.data(), salt.size(), kDigestBytes, encoded.data(), encoded.size());
  if (rc != ARGON2_OK) return fail("Unable to protect password.");
  encoded.resize(encoded.find('\0'));
  return encoded;
}

bool verify_password(std::string_view password, std::string_view stored) {
  argon2_type type;
  if (!argon2_type_of(stored, type) || stored.find('\0') != std::string_view::npos) return false;
  const std::string encoded(stored);
  return argon2_verify(encoded.c_str(), password.data(), password.size(), type) == ARGON2_OK;
}

std::string_view placeholder_hash() { return kPlaceholderHash; }

}  // namespace orvex::auth
