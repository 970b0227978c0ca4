// One HTTPS request through libcurl, loaded on first use.
//
// The one transfer routine that every client of the programs shares (the
// update feed, the maker's account service): only https is spoken, the
// peer's certificate and host name are always checked, signals are never
// used, and the whole request, connection included, is bound by the
// time-out. Whom to trust is the caller's choice: the system's roots, a
// trust file, or a bundle of roots held in memory (never the system store
// then). A failure comes back as a kind beside libcurl's own text.
//
// Thread safety: each call has its own transfer; safe from any thread.
#pragma once

#include <chrono>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

namespace orvex::platform {

struct HttpsRequest {
  std::string url;
  std::vector<std::string> headers;  // "Name: value"
  std::string user_agent;
  // With a body the request is a POST of exactly these bytes; else a GET.
  bool post = false;
  std::string body;
  // Trust: roots in memory (PEM) when given, else the trust file when
  // given, else the system's roots.
  std::string_view trusted_roots_pem;
  std::string trust_file;
  bool follow_redirects = false;
  std::chrono::milliseconds timeout{30'000};
  size_t body_limit = 16 * 1024 * 1024;
};

struct HttpsAnswer {
  long status = 0;
  std::string body;
};

struct HttpsError {
  enum class Kind { library_missing, not_started, too_large, timed_out, transport };
  Kind kind = Kind::transport;
  std::string detail;  // libcurl's text for the failure, when it has one
};

// The answer, whatever its status; fails when no whole answer arrived.
std::expected<HttpsAnswer, HttpsError> https_request(const HttpsRequest& request);

}  // namespace orvex::platform
