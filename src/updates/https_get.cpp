#include "updates/https_get.h"

#include <memory>

#include "platform/curl_library.h"
#include "platform/large_pages.h"

namespace orvex::updates {
namespace {

constexpr const char* kUserAgent = "quarno_orvex-updater/1.0.0";

struct Receiver {
  const platform::CurlLibrary* curl;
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
  platform::advise_large_pages(receiver.body->data(), receiver.body->capacity());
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

std::string_view reason_phrase(long status) {
  switch (status) {
    case 100: return "Continue";
    case 101: return "Switching Protocols";
    case 200: return "OK";
    case 201: return "Created";
    case 202: return "Accepted";
    case 203: return "Non Authoritative Information";
    case 204: return "No Content";
    case 205: return "Reset Content";
    case 206: return "Partial Content";
    case 300: return "Multiple Choices";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 303: return "See Other";
    case 304: return "Not Modified";
    case 305: return "Use Proxy";
    case 307: return "Temporary Redirect";
    case 308: return "Permanent Redirect";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 402: return "Payment Required";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 406: return "Not Acceptable";
    case 407: return "Proxy Authentication Required";
    case 408: return "Request Timeout";
    case 409: return "Conflict";
    case 410: return "Gone";
    case 411: return "Length Required";
    case 412: return "Precondition Failed";
    case 413: return "Payload Too Large";
    case 414: return "URI Too Long";
    case 415: return "Unsupported Media Type";
    case 416: return "Range Not Satisfiable";
    case 417: return "Expectation Failed";
    case 418: return "I'm a teapot";
    case 421: return "Misdirected Request";
    case 422: return "Unprocessable Entity";
    case 423: return "Locked";
    case 424: return "Failed Dependency";
    case 426: return "Upgrade Required";
    case 428: return "Precondition Required";
    case 429: return "Too Many Requests";
    case 431: return "Request Header Fields Too Large";
    case 451: return "Unavailable For Legal Reasons";
    case 500: return "Internal Server Error";
    case 501: return "Not Implemented";
    case 502: return "Bad Gateway";
    case 503: return "Service Unavailable";
    case 504: return "Gateway Timeout";
    case 505: return "HTTP Version Not Supported";
    case 506: return "Variant Also Negotiates";
    case 507: return "Insufficient Storage";
    case 508: return "Loop Detected";
    case 510: return "Not Extended";
    case 511: return "Network Authentication Required";
    default: return "";
  }
}

}  // namespace

std::string status_text(long status) {
  std::string text = std::to_string(status);
  if (const auto phrase = reason_phrase(status); !phrase.empty()) text += " " + std::string(phrase);
  return text;
}

Result<HttpsAnswer> https_get(const HttpsRequest& request) {
  const auto* curl = platform::curl_library();
  if (!curl) return fail("The network library (libcurl) is not installed.");
  std::unique_ptr<CURL, decltype(curl->easy_cleanup)> transfer(curl->easy_init(), curl->easy_cleanup);
  if (!transfer) return fail("The network library could not start a request.");
  const std::string accept = "Accept: " + request.accept;
  std::unique_ptr<curl_slist, decltype(curl->slist_free_all)> headers(
      curl->slist_append(nullptr, accept.c_str()), curl->slist_free_all);

  HttpsAnswer answer;
  CURL* t = transfer.get();
  Receiver receiver{.curl = curl, .transfer = t, .body = &answer.body, .limit = request.body_limit};
  curl->easy_setopt(t, CURLOPT_URL, request.url.c_str());
  curl->easy_setopt(t, CURLOPT_PROTOCOLS_STR, "https");
  curl->easy_setopt(t, CURLOPT_REDIR_PROTOCOLS_STR, "https");
  curl->easy_setopt(t, CURLOPT_FOLLOWLOCATION, 1L);
  curl->easy_setopt(t, CURLOPT_MAXREDIRS, 10L);
  curl->easy_setopt(t, CURLOPT_SSL_VERIFYPEER, 1L);
  curl->easy_setopt(t, CURLOPT_SSL_VERIFYHOST, 2L);
  if (!request.trust_file.empty()) curl->easy_setopt(t, CURLOPT_CAINFO, request.trust_file.c_str());
  curl->easy_setopt(t, CURLOPT_TIMEOUT_MS, static_cast<long>(request.timeout.count()));
  curl->easy_setopt(t, CURLOPT_NOSIGNAL, 1L);
  curl->easy_setopt(t, CURLOPT_HTTPHEADER, headers.get());
  curl->easy_setopt(t, CURLOPT_USERAGENT, kUserAgent);
  curl->easy_setopt(t, CURLOPT_WRITEFUNCTION, receive);
  curl->easy_setopt(t, CURLOPT_WRITEDATA, &receiver);

  const CURLcode code = curl->easy_perform(t);
  if (receiver.too_large) return fail("The update server sent more data than expected.");
  if (code == CURLE_OPERATION_TIMEDOUT) return fail("The update server did not answer in time.");
  if (code != CURLE_OK)
    return fail("Could not reach the update server: " + std::string(curl->easy_strerror(code)));
  curl->easy_getinfo(t, CURLINFO_RESPONSE_CODE, &answer.status);
  return answer;
}

}  // namespace orvex::updates
