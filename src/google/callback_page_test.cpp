/*
 * Takes the callback response apart at its blank line and checks the two halves for both outcomes.
 * The head is compared as a whole with a text rebuilt from the script and the body size, while the
 * body is searched for the pieces that must or must not be in it.
 */
#include "google/callback_page.h"

#include <gtest/gtest.h>

#include <string>

#include "google/embedded_files.h"
#include "util/base64.h"
#include "util/tokens.h"

namespace orvex::google {
namespace {

// Moves on by one character after a match, so overlapping matches count too: "aa" is found twice
// in "aaa".
size_t occurrences(std::string_view text, std::string_view part) {
  size_t n = 0;
  for (size_t at = text.find(part); at != std::string_view::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

TEST(CallbackPage, IsOneCompleteLockedDownResponse) {
  for (bool success : {true, false}) {
    const std::string response = callback_page(success);
    EXPECT_EQ(response, callback_page(success));  // byte-identical every time
    const size_t head_end = response.find("\r\n\r\n");
    ASSERT_NE(head_end, std::string::npos);
    // Keeps the line end of the last header, but not the blank line that follows it.
    const std::string head = response.substr(0, head_end + 2);
    const std::string body = response.substr(head_end + 4);

    const std::string script(callback_page_script());
    const std::string expected_head =
        "HTTP/1.1 200 OK\r\n"
        "Content-Type: text/html; charset=utf-8\r\n"
        "Cache-Control: no-store\r\n"
        "Referrer-Policy: no-referrer\r\n"
        "X-Content-Type-Options: nosniff\r\n"
        "Content-Security-Policy: default-src 'none'; img-src data:; style-src 'unsafe-inline'; script-src 'sha256-" +
        tokens::standard_sha256(script) +
        "'; base-uri 'none'; form-action 'none'; frame-ancestors 'none'\r\n"
        "Connection: close\r\n"
        "Content-Length: " +
        std::to_string(body.size()) + "\r\n";
    // Comparing the full text means that a header added, dropped or moved fails here.
    EXPECT_EQ(head, expected_head);

    // Exactly one script, and it is the one the policy's hash allows.
    EXPECT_EQ(occurrences(body, "<script"), 1u);
    EXPECT_NE(body.find("<script>" + script + "</script>"), std::string::npos);
    // Looks for a placeholder left unfilled. The closing "}}" would be no use for this, as nested
    // style rules end that way.
    EXPECT_EQ(body.find("{{"), std::string::npos);
    for (std::string_view outside : {"http:", "https:", "<form", "<iframe", "src=\"/"})
      EXPECT_EQ(body.find(outside), std::string::npos) << outside;

    const std::string title = success ? "Google authorization received" : "Sign-in wasn\u2019t completed";
    // Once in the document title and once in the heading.
    EXPECT_EQ(occurrences(body, title), 2u);
    EXPECT_NE(body.find("<title>" + title + " \u00B7 QUARNO ORVEX</title>"), std::string::npos);
    EXPECT_NE(body.find("<h1 id=\"title\">" + title + "</h1>"), std::string::npos);
    EXPECT_NE(body.find(success ? "<path d=\"m5 12 4 4L19 6\"/>" : "<path d=\"m7 7 10 10M17 7 7 17\"/>"),
              std::string::npos);

    const std::string_view svg = main_logo_svg();
    std::string logo(base64::encoded_length(svg.size()), '\0');
    base64::encode({reinterpret_cast<const unsigned char*>(svg.data()), svg.size()}, logo.data());
    EXPECT_NE(body.find("src=\"data:image/svg+xml;base64," + logo + "\""), std::string::npos);
    // Every line of the page ends in CRLF.
    EXPECT_EQ(occurrences(body, "\n"), occurrences(body, "\r\n"));
  }
  EXPECT_NE(callback_page(true), callback_page(false));
}

}  // namespace
}  // namespace orvex::google
