/*
 * Hands the address to libcurl's parser and copies the scheme and host out of its handle; a step
 * that fails yields none.
 */
#include <memory>
#include <string>

#include "platform/curl_library.h"
#include "platform/url.h"

namespace orvex::platform {
namespace {

std::optional<std::string> url_part(const CurlLibrary& curl, CURLU* url, CURLUPart part) {
  char* value = nullptr;
  // libcurl allocates the value, so it is copied and then released with libcurl's own free.
  if (curl.url_get(url, part, &value, 0) != CURLUE_OK || !value) return std::nullopt;
  std::string out(value);
  curl.free(value);
  return out;
}

}  // namespace

std::optional<UrlParts> read_url(std::string_view text) {
  // libcurl reads a C string: a NUL would end the address early.
  if (text.find('\0') != std::string_view::npos) return std::nullopt;
  const auto* curl = curl_library();
  if (!curl) return std::nullopt;
  std::unique_ptr<CURLU, decltype(curl->url_cleanup)> url(curl->url(), curl->url_cleanup);
  // The flag admits schemes that libcurl cannot transfer; text without a scheme still fails, as no
  // default is requested.
  if (!url || curl->url_set(url.get(), CURLUPART_URL, std::string(text).c_str(), CURLU_NON_SUPPORT_SCHEME) != CURLUE_OK)
    return std::nullopt;
  auto scheme = url_part(*curl, url.get(), CURLUPART_SCHEME);
  auto host = url_part(*curl, url.get(), CURLUPART_HOST);
  if (!scheme || !host) return std::nullopt;
  return UrlParts{std::move(*scheme), std::move(*host)};
}

}  // namespace orvex::platform
