#include "auth/passwords.h"

#include <gtest/gtest.h>

#include <string>

namespace orvex::auth {
namespace {

constexpr const char* kPassword = "correct horse battery staple";

// Encoded hashes of kPassword written by other Argon2 implementations: the
// reference command-line tool and an independent WebAssembly one. They
// cover all three variants, version 16 with and without its "v=" field,
// and salt and digest lengths other than ours.
const char* const kForeignHashes[] = {
    "$argon2id$v=19$m=1024,t=2,p=1$c29tZXNhbHR2YWx1ZQ$MUc6dFOMnWe1z3jo+1ZmSGNtoW5RE6vZVEGhRIJMoRs",
    "$argon2i$v=19$m=4096,t=3,p=2$c29tZXNhbHR2YWx1ZQ$Ee92bBNAgjd9bi5FYikTTw",
    "$argon2d$v=19$m=256,t=1,p=1$c29tZXNhbHR2YWx1ZQ$"
    "zWGtPsUrJC4DoNcANwdBOLz5sZHr8MHaZFQVb7Zs9RHtoW1Ah9NsVWycwiCrckUHpKNchjLW71d27nL4oj3tFQ",
    "$argon2i$v=16$m=1024,t=2,p=1$c29tZXNhbHR2YWx1ZQ$YgzpvTzAotUk/u39JeFergA7tikTfxnzz5bpFzquoUQ",
    "$argon2i$m=1024,t=2,p=1$c29tZXNhbHR2YWx1ZQ$YgzpvTzAotUk/u39JeFergA7tikTfxnzz5bpFzquoUQ",
    "$argon2id$v=19$m=512,t=1,p=4$c29tZXNhbHR2YWx1ZQ$F+UjSovWBXynuuNrbkGCm2HqKt0kZwtP",
    "$argon2id$v=19$m=1024,t=1,p=1$bG9uZ2Vyc2FsdGJ5dGVzMTIzNDU2Nzg5MA$yIplSDxWbxd6fZpYz6WPYdF+yxw3scZEcuo/gA944Co",
    "$argon2id$v=19$m=1024,t=2,p=1$aW5kZXBlbmRlbnRzYWx0IQ$0cQYdOPsWg7cTn99OAzHHHEihBkbZNeiMA2HKvhy3TE",
    "$argon2i$v=19$m=2048,t=3,p=2$YW5vdGhlci1zYWx0LW9mLTI0LWJ5dGVz$A73piBS9NJxPY42RJdgDlAKVNw0",
    "$argon2d$v=19$m=512,t=1,p=1$MTIzNDU2Nzg$f+HwE3qP4/LdYEtGZG9kAmlrGdJLUbrGIk64EYJ6k3yy+DpsU5pC6o7rUkIDTDPc",
};

TEST(PasswordHashes, VerifiesHashesOfOtherImplementations) {
  for (const char* stored : kForeignHashes) {
    EXPECT_TRUE(verify_password(kPassword, stored)) << stored;
    EXPECT_FALSE(verify_password("correct horse battery stapl", stored)) << stored;
    EXPECT_FALSE(verify_password("", stored)) << stored;
  }
  // Multi-byte passwords are hashed as their UTF-8 bytes.
  EXPECT_TRUE(verify_password("pässwörd✓",
                              "$argon2id$v=19$m=1024,t=2,p=1$c2FsdHNhbHQ$XPy0oE8nR++KUiyOsqGnlTjzqmjvpH15q2UoE37f0mU"));
}

TEST(PasswordHashes, MalformedStoredTextNeverMatches) {
  const std::string good = kForeignHashes[0];
  const std::string cases[] = {
      "",
      kPassword,
      "$argon2x$v=19$m=1024,t=2,p=1$c29tZXNhbHR2YWx1ZQ$MUc6dFOMnWe1z3jo+1ZmSGNtoW5RE6vZVEGhRIJMoRs",
      "$argon2id$v=19$m=1024,t=2,p=1$c29tZXNhbHR2YWx1ZQ",
      "$argon2id$v=19$m=1024,t=2,p=1$$MUc6dFOMnWe1z3jo+1ZmSGNtoW5RE6vZVEGhRIJMoRs",
      good.substr(0, good.size() - 4),
      good + "AAAA",
      good + std::string(1, '\0'),
      "$2b$12$abcdefghijklmnopqrstuu5Zc0b8KpFZz4uM0Z2y1iR3pQ6P1vQ8G",
  };
  for (const auto& stored : cases) EXPECT_FALSE(verify_password(kPassword, stored)) << stored;
}

TEST(PasswordHashes, NewHashesUseTheChosenParametersAndFreshSalts) {
  auto first = hash_password(kPassword);
  auto second = hash_password(kPassword);
  ASSERT_TRUE(first && second);
  EXPECT_TRUE(first->starts_with("$argon2id$v=19$m=19456,t=2,p=1$")) << *first;
  // 16-byte salt and 32-byte digest: 22 and 43 characters without padding.
  const auto salt_start = first->find('$', 30) + 1;
  const auto digest_start = first->find('$', salt_start) + 1;
  EXPECT_EQ(digest_start - salt_start - 1, 22u);
  EXPECT_EQ(first->size() - digest_start, 43u);
  EXPECT_NE(*first, *second);
  EXPECT_TRUE(verify_password(kPassword, *first));
  EXPECT_FALSE(verify_password("Correct horse battery staple", *first));
}

TEST(PasswordHashes, LengthRules) {
  const std::string rule(kPasswordRule);
  EXPECT_EQ(hash_password("elevenchars").error(), rule);
  EXPECT_EQ(hash_password("ééééééééééé").error(), rule);  // 11 characters, 22 bytes
  EXPECT_TRUE(hash_password("€€€€€€€€€€€€"));             // 12 characters, 36 bytes
  EXPECT_TRUE(hash_password(std::string(1024, 'x')));
  EXPECT_EQ(hash_password(std::string(1025, 'x')).error(), rule);
  // Spaces count as typed: nothing is trimmed.
  EXPECT_TRUE(hash_password("     abc     "));
}

// An unknown address must cost what a known one costs: the placeholder has
// the parameters of a new hash (so verifying it takes as long) and is a
// real hash that nothing typed matches.
TEST(PasswordHashes, PlaceholderHasTheParametersOfANewHashAndMatchesNothingTyped) {
  const std::string_view placeholder = placeholder_hash();
  auto fresh = hash_password(kPassword);
  ASSERT_TRUE(fresh) << fresh.error();
  const auto parameters = [](std::string_view phc) { return phc.substr(0, phc.find('$', phc.find("$m=") + 1)); };
  EXPECT_EQ(parameters(placeholder), parameters(*fresh));
  EXPECT_EQ(placeholder.size(), fresh->size());
  EXPECT_FALSE(verify_password(kPassword, placeholder));
  EXPECT_FALSE(verify_password("", placeholder));
}

TEST(EmailAddresses, NormalisesAndChecks) {
  struct Case {
    std::string input;
    std::string normalised;  // empty: refused
  };
  const Case cases[] = {
      {"  Ana@Example.COM\t", "ana@example.com"},
      {"\u00a0ÄNNE@Exämple.org\u2003", "änne@exämple.org"},
      {"ANA.B@EXAMPLE.CO.UK", "ana.b@example.co.uk"},
      {"a@b.", "a@b."},
      {"ana@example", ""},
      {"@example.com", ""},
      {"ana@@example.com", ""},
      {"ana@x@example.com", ""},
      {"ana maria@example.com", ""},
      {"ana@exa\u00a0mple.com", ""},
      {"", ""},
      {"ana.example.com", ""},
      {std::string(242, 'a') + "@example.com", std::string(242, 'a') + "@example.com"},  // 254 bytes
      {std::string(243, 'a') + "@example.com", ""},
  };
  for (const auto& c : cases) {
    auto result = validate_email(c.input);
    if (c.normalised.empty()) {
      ASSERT_FALSE(result) << c.input;
      EXPECT_EQ(result.error(), "Enter a valid email address.");
    } else {
      ASSERT_TRUE(result) << c.input;
      EXPECT_EQ(*result, c.normalised);
    }
  }
}

}  // namespace
}  // namespace orvex::auth
