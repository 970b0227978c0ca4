/*
 * Passes whole request heads as strings to the parser and compares what comes back, so no socket
 * is opened. Both tables are judged against the same host and origin constants. The heads to be
 * refused are mostly an accepted one with a header or the request line changed, so that a single
 * rule decides the status. The last test covers the handshake value computed from a request's key.
 */
#include "shell/window/held_answers.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace orvex::shell {
namespace {

// Compared as a whole, port included, and must stay equal to the Host line in kPageHeaders.
constexpr std::string_view kHost = "127.0.0.1:41234";
constexpr std::string_view kOrigin = "orvex://app";

// A request head as WebKit sends it for the page, with `lines` between the
// request line and the end of the head.
std::string head(std::string_view request_line, std::string_view lines) {
  // The last "\r\n" makes the empty line only if `lines` ends with its own, so each header passed
  // in must carry one.
  return std::string(request_line) + "\r\n" + std::string(lines) + "\r\n";
}

// "Upgrade" stands second in the Connection list, so the token search has to go past a comma and a
// blank to find it.
constexpr std::string_view kPageHeaders =
    "Host: 127.0.0.1:41234\r\nOrigin: orvex://app\r\nUpgrade: websocket\r\nConnection: keep-alive, Upgrade\r\n"
    "Sec-WebSocket-Version: 13\r\nSec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n";

TEST(ReadAnswerRequest, AcceptsThePagesReadAndDrop) {
  struct Case {
    const char* what;
    std::string head;
    std::string name;
    bool drop;
    std::string key;
  };
  const Case cases[] = {
      {"a read", head("GET /answer/abc123 HTTP/1.1", kPageHeaders), "abc123", false, "dGhlIHNhbXBsZSBub25jZQ=="},
      {"a drop needs no upgrade", head("GET /answer/abc123?drop HTTP/1.1", "Host: 127.0.0.1:41234\r\nOrigin: orvex://app\r\n"),
       "abc123", true, ""},
      {"header names and upgrade in any case, blanks around values",
       head("GET /answer/x HTTP/1.1",
            "HOST:127.0.0.1:41234\r\norigin:  orvex://app \r\nUPGRADE: WebSocket\r\nconnection: UPGRADE\r\n"
            "sec-websocket-version: 13\r\nsec-websocket-key: k==\r\n"),
       "x", false, "k=="},
      {"lines ended by a bare newline", "GET /answer/n?drop HTTP/1.1\nHost: 127.0.0.1:41234\nOrigin: orvex://app\n\n",
       "n", true, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const auto request = read_answer_request(c.head, kHost, kOrigin);
    // Stops the whole test at the first refusal, since reading a name from a failed result below
    // would be undefined.
    ASSERT_TRUE(request.has_value()) << request.error();
    EXPECT_EQ(request->name, c.name);
    EXPECT_EQ(request->drop, c.drop);
    EXPECT_EQ(request->websocket_key, c.key);
  }
}

TEST(ReadAnswerRequest, RefusesWithTheStatusOfItsRule) {
  const std::string page(kPageHeaders);
  // Works on a copy. `line` must occur in the headers exactly, line end included, or erase throws
  // out_of_range. A changed header is removed before its replacement is added, as a second one
  // would give 403 for the repeat and hide the rule under test.
  const auto without = [&](std::string_view line) {
    std::string text = page;
    text.erase(text.find(line), line.size());
    return text;
  };
  struct Case {
    const char* what;
    std::string head;
    const char* status;
  };
  // The statuses follow the order of the parser's checks: a malformed request line or header gives
  // 400, then a repeat or a wrong host or origin 403, then the path 404, and last the upgrade
  // headers 400. A repeated key is thus 403, though a missing one is 400.
  const Case cases[] = {
      {"another origin", head("GET /answer/a HTTP/1.1", without("Origin: orvex://app\r\n") + "Origin: http://evil.test\r\n"),
       "403 Forbidden"},
      {"no origin", head("GET /answer/a HTTP/1.1", without("Origin: orvex://app\r\n")), "403 Forbidden"},
      {"a name that rebinds to the loopback address",
       head("GET /answer/a HTTP/1.1", without("Host: 127.0.0.1:41234\r\n") + "Host: evil.test:41234\r\n"),
       "403 Forbidden"},
      {"another port", head("GET /answer/a HTTP/1.1", without("Host: 127.0.0.1:41234\r\n") + "Host: 127.0.0.1:1\r\n"),
       "403 Forbidden"},
      {"a repeated origin", head("GET /answer/a HTTP/1.1", page + "Origin: orvex://app\r\n"), "403 Forbidden"},
      {"a repeated key", head("GET /answer/a HTTP/1.1", page + "Sec-WebSocket-Key: b3RoZXI=\r\n"), "403 Forbidden"},
      {"a foreign origin on a drop", head("GET /answer/a?drop HTTP/1.1", "Host: 127.0.0.1:41234\r\nOrigin: null\r\n"),
       "403 Forbidden"},
      {"another path", head("GET /other/a HTTP/1.1", page), "404 Not Found"},
      {"the root", head("GET / HTTP/1.1", page), "404 Not Found"},
      {"not a GET", head("POST /answer/a HTTP/1.1", page), "400 Bad Request"},
      {"HTTP/1.0", head("GET /answer/a HTTP/1.0", page), "400 Bad Request"},
      {"no line end", "GET /answer/a HTTP/1.1", "400 Bad Request"},
      {"a header line without a colon", head("GET /answer/a HTTP/1.1", page + "garbage\r\n"), "400 Bad Request"},
      {"no upgrade", head("GET /answer/a HTTP/1.1", without("Upgrade: websocket\r\n")), "400 Bad Request"},
      {"an upgrade to something else",
       head("GET /answer/a HTTP/1.1", without("Upgrade: websocket\r\n") + "Upgrade: h2c\r\n"), "400 Bad Request"},
      {"a connection that lists no upgrade",
       head("GET /answer/a HTTP/1.1", without("Connection: keep-alive, Upgrade\r\n") + "Connection: keep-alive\r\n"),
       "400 Bad Request"},
      {"another WebSocket version",
       head("GET /answer/a HTTP/1.1", without("Sec-WebSocket-Version: 13\r\n") + "Sec-WebSocket-Version: 8\r\n"),
       "400 Bad Request"},
      {"no key", head("GET /answer/a HTTP/1.1", without("Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n")),
       "400 Bad Request"},
      {"an empty key",
       head("GET /answer/a HTTP/1.1", without("Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n") + "Sec-WebSocket-Key:\r\n"),
       "400 Bad Request"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const auto request = read_answer_request(c.head, kHost, kOrigin);
    ASSERT_FALSE(request.has_value()) << "accepted " << request->name;
    // The full text matters, as the server puts it behind "HTTP/1.1 " in its reply.
    EXPECT_EQ(request.error(), c.status);
  }
}

TEST(WebsocketAccept, AnswersTheKeysOfTheProtocol) {
  // The sample handshake of RFC 6455, section 1.3.
  EXPECT_EQ(websocket_accept("dGhlIHNhbXBsZSBub25jZQ=="), "s3pPLMBiTxaQ9kYGzzhZRbK+xOo=");
  // The key is hashed as text, not decoded first: these two differ only in bits that base64
  // padding discards, yet their values must differ.
  EXPECT_NE(websocket_accept("dGhlIHNhbXBsZSBub25jZR=="), websocket_accept("dGhlIHNhbXBsZSBub25jZQ=="));
}

}  // namespace
}  // namespace orvex::shell
