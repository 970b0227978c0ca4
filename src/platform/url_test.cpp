/*
 * Runs read_url over a table of addresses and compares the scheme and host, or expects none where
 * the table holds null.
 */
#include "platform/url.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace orvex::platform {
namespace {

TEST(ReadUrl, GivesTheSchemeAndTheHostAClientWouldReach) {
  struct Case {
    std::string_view url;
    const char* scheme;  // null: not read
    const char* host;
  };
  using namespace std::string_view_literals;
  // In the second address the familiar name is only the user part before the @. The sv suffix
  // keeps the text after the NUL; a plain literal would end there and read as a valid address.
  const Case cases[] = {
      {"https://user@pictures.example:8443/a?b=1#c", "https", "pictures.example"},
      {"https://pictures.example@elsewhere.example/a", "https", "elsewhere.example"},
      {"ftp://files.example/x", "ftp", "files.example"},
      {"https://pictures.example\0.elsewhere.example/a"sv, nullptr, nullptr},
      {"//pictures.example/a", nullptr, nullptr},
      {"pictures.example/a", nullptr, nullptr},
      {"", nullptr, nullptr},
  };
  for (const auto& c : cases) {
    const auto parts = read_url(c.url);
    ASSERT_EQ(parts.has_value(), c.scheme != nullptr) << c.url;
    if (!parts) continue;
    EXPECT_EQ(parts->scheme, c.scheme) << c.url;
    EXPECT_EQ(parts->host, c.host) << c.url;
  }
}

}  // namespace
}  // namespace orvex::platform
