#include <memory>

#include "platform/curl_library.h"
#include "platform/https_client.h"
#include "platform/large_pages.h"

namespace orvex::platform {
namespace {

struct Receiver {
  const CurlLibrary* curl;
  CURL* transfer;
  std::string* body;
  size_t limit;
  bool too_large = false;
  bool sized = false;
};

// A package is tens of megabytes: when the server announces its length,
// the body is allocated once, on large pages, instead of grown by copies.
void reserve_announced_length(Receiver& receiver) {
  receiver.sized = true;
  curl_off_t length = -1;
  if (receiver.curl->easy_getinfo(receiver.transfer, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length) != CURLE_OK ||
      length <= 0 || static_cast<uint64_t>(length) > receiver.limit)
    return;
  receiver.body->reserve(static_cast<size_t>(length));
  advise_large_pages(receiver.body->data(), receiver.body->capacity());
}

size_t receive(char* data, size_t size, size_t count, void* user) {
  auto* receiver = static_cast<Receiver*>(user);
  if (!receiver->sized) reserve_announced_length(*receiver);
  const size_t bytes = size * count;
  if (receiver->body->size() + bytes > receiver->limit) {
    receiver->too_large = true;
    return 0;  // ends the transfer
  }
  receiver->body->append(data, bytes);
  return bytes;
}

// False when the roots cannot be put in place: the request must then not
// go out, or libcurl would fall back on the system's roots.
bool set_trust(const CurlLibrary* curl, CURL* t, const HttpsRequest& request, curl_blob& roots) {
  if (!request.trusted_roots_pem.empty()) {
    roots = {const_cast<char*>(request.trusted_roots_pem.data()), request.trusted_roots_pem.size(),
             CURL_BLOB_NOCOPY};
    // No certificate folder either: only the given roots count.
    return curl->easy_setopt(t, CURLOPT_CAINFO_BLOB, &roots) == CURLE_OK &&
           curl->easy_setopt(t, CURLOPT_CAPATH, static_cast<char*>(nullptr)) == CURLE_OK;
  }
  if (!request.trust_file.empty())
    return curl->easy_setopt(t, CURLOPT_CAINFO, request.trust_file.c_str()) == CURLE_OK &&
           curl->easy_setopt(t, CURLOPT_CAPATH, static_cast<char*>(nullptr)) == CURLE_OK;
  return true;
}

}  // namespace

std::expected<HttpsAnswer, HttpsError> https_request(const HttpsRequest& request) {
  using Kind = HttpsError::Kind;
  const auto* curl = curl_library();
  if (!curl) return std::unexpected(HttpsError{Kind::library_missing, {}});
  std::unique_ptr<CURL, decltype(curl->easy_cleanup)> transfer(curl->easy_init(), curl->easy_cleanup);
  if (!transfer) return std::unexpected(HttpsError{Kind::not_started, {}});
  std::unique_ptr<curl_slist, decltype(curl->slist_free_all)> headers(nullptr, curl->slist_free_all);
  for (const auto& header : request.headers) {
    curl_slist* longer = curl->slist_append(headers.get(), header.c_str());
    if (!longer) return std::unexpected(HttpsError{Kind::not_started, {}});
    (void)headers.release();
    headers.reset(longer);
  }

  HttpsAnswer answer;
  CURL* t = transfer.get();
  Receiver receiver{.curl = curl, .transfer = t, .body = &answer.body, .limit = request.body_limit};
  curl_blob roots{};
  curl->easy_setopt(t, CURLOPT_URL, request.url.c_str());
  curl->easy_setopt(t, CURLOPT_PROTOCOLS_STR, "https");
  curl->easy_setopt(t, CURLOPT_REDIR_PROTOCOLS_STR, "https");
  curl->easy_setopt(t, CURLOPT_FOLLOWLOCATION, request.follow_redirects ? 1L : 0L);
  curl->easy_setopt(t, CURLOPT_MAXREDIRS, 10L);
  curl->easy_setopt(t, CURLOPT_SSL_VERIFYPEER, 1L);
  curl->easy_setopt(t, CURLOPT_SSL_VERIFYHOST, 2L);
  if (!set_trust(curl, t, request, roots)) return std::unexpected(HttpsError{Kind::not_started, {}});
  curl->easy_setopt(t, CURLOPT_TIMEOUT_MS, static_cast<long>(request.timeout.count()));
  curl->easy_setopt(t, CURLOPT_NOSIGNAL, 1L);
  if (headers) curl->easy_setopt(t, CURLOPT_HTTPHEADER, headers.get());
  if (!request.user_agent.empty()) curl->easy_setopt(t, CURLOPT_USERAGENT, request.user_agent.c_str());
  if (request.post) {
    curl->easy_setopt(t, CURLOPT_POST, 1L);
    curl->easy_setopt(t, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size()));
    curl->easy_setopt(t, CURLOPT_POSTFIELDS, request.body.data());
  }
  curl->easy_setopt(t, CURLOPT_WRITEFUNCTION, receive);
  curl->easy_setopt(t, CURLOPT_WRITEDATA, &receiver);

  const CURLcode code = curl->easy_perform(t);
  if (receiver.too_large) return std::unexpected(HttpsError{Kind::too_large, {}});
  if (code == CURLE_OPERATION_TIMEDOUT)
    return std::unexpected(HttpsError{Kind::timed_out, curl->easy_strerror(code)});
  if (code != CURLE_OK) return std::unexpected(HttpsError{Kind::transport, curl->easy_strerror(code)});
  curl->easy_getinfo(t, CURLINFO_RESPONSE_CODE, &answer.status);
  return answer;
}

}  // namespace orvex::platform
