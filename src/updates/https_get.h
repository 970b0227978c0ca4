// One HTTPS GET of the update client, through libcurl loaded on first use.
//
// Only https is spoken, redirects included (through the shared transfer of
// platform/https_client.h); certificates are checked
// against the system's roots, or against a trust file when one is given
// (test builds). The whole request is bound by the time-out, and an answer
// body larger than the limit is refused.
//
// Thread safety: each call has its own transfer; safe from any thread.
#pragma once

#include <chrono>
#include <string>

#include "util/result.h"

namespace orvex::updates {

struct HttpsRequest {
  std::string url;
  std::string accept;      // the Accept header
  std::string trust_file;  // empty: the system's roots
  std::chrono::milliseconds timeout{30'000};
  size_t body_limit = 0;
};

struct HttpsAnswer {
  long status = 0;
  std::string body;
};

// The answer, whatever its status; fails when no answer arrived.
Result<HttpsAnswer> https_get(const HttpsRequest& request);

// "404 Not Found": the code and its standard reason phrase, or the code
// alone for a code without one.
std::string status_text(long status);

}  // namespace orvex::updates
