/*
 * Runs a table of addresses through `is_google_picture_url` and expects each one back unchanged or
 * not at all.
 */
#include "google/picture_url.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>

namespace orvex::google {
namespace {

constexpr const char* kPicture = "https://lh3.googleusercontent.com/a/photo=s96-c";

TEST(GooglePictureUrl, KeepsOnlyHttpsAddressesOnGooglesPictureHost) {
  // The refused look-alikes test one rule each: "evilgoogleusercontent.com" ends in the right name
  // but lacks the dot before it, a name before "@" is user information and not the host, and a
  // space or backslash is refused before parsing.
  const std::pair<std::string, bool> cases[] = {
      {kPicture, true},
      {"HTTPS://LH3.GoogleUserContent.COM/a", true},
      {"https://googleusercontent.com/a", true},
      {"https://lh3.googleusercontent.com:443/a?x=1#y", true},
      {"https://user@lh3.googleusercontent.com/a", true},
      {"http://lh3.googleusercontent.com/a", false},
      {"https://evilgoogleusercontent.com/a", false},
      {"https://googleusercontent.com.evil.example/a", false},
      {"https://lh3.googleusercontent.com@evil.example/a", false},
      {"https://evil.example\\@lh3.googleusercontent.com/a", false},
      {"https://evil.example/lh3.googleusercontent.com", false},
      {" https://lh3.googleusercontent.com/a", false},
      {"//lh3.googleusercontent.com/a", false},
      {"lh3.googleusercontent.com/a", false},
      {"data:image/png;base64,AAAA", false},
      {"", false},
  };
  for (const auto& [address, kept] : cases) {
    const auto result = is_google_picture_url(address);
    EXPECT_EQ(result.has_value(), kept) << address;
    if (kept && result) {
      // Holds for the upper-case row too: letters are lowered for the comparison only.
      EXPECT_EQ(*result, address);
    }
  }
  EXPECT_FALSE(is_google_picture_url(std::nullopt));
}

}  // namespace
}  // namespace orvex::google
