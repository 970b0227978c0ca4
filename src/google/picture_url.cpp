#include "google/picture_url.h"


#include <memory>
#include <string_view>

#include "platform/curl_library.h"

namespace orvex::google {
namespace {

constexpr std::string_view kPictureHost = "googleusercontent.com";

std::string ascii_lower(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

// Browsers read backslashes as slashes and drop tabs and line breaks, so an
// address holding any of them could reach another host than the one parsed
// here; such an address is simply not kept.
bool has_ambiguous_bytes(std::string_view s) {
  for (unsigned char c : s)
    if (c <= 0x20 || c == 0x7f || c == '\\') return true;
  return false;
}

std::optional<std::string> url_part(const platform::CurlLibrary& curl, CURLU* url, CURLUPart part) {
  char* value = nullptr;
  if (curl.url_get(url, part, &value, 0) != CURLUE_OK || !value) return std::nullopt;
  std::string out(value);
  curl.free(value);
  return out;
}

}  // namespace

std::optional<std::string> is_google_picture_url(const std::optional<std::string>& picture) {
  if (!picture || has_ambiguous_bytes(*picture)) return std::nullopt;
  // Without the URL parser no address can be vouched for.
  const auto* curl = platform::curl_library();
  if (!curl) return std::nullopt;
  std::unique_ptr<CURLU, decltype(curl->url_cleanup)> url(curl->url(), curl->url_cleanup);
  if (!url || curl->url_set(url.get(), CURLUPART_URL, picture->c_str(), CURLU_NON_SUPPORT_SCHEME) != CURLUE_OK)
    return std::nullopt;
  const auto scheme = url_part(*curl, url.get(), CURLUPART_SCHEME);
  const auto host = url_part(*curl, url.get(), CURLUPART_HOST);
  if (!scheme || !host || ascii_lower(*scheme) != "https") return std::nullopt;
  const std::string name = ascii_lower(*host);
  const bool on_picture_host =
      name == kPictureHost || (name.size() > kPictureHost.size() && name.ends_with(kPictureHost) &&
                               name[name.size() - kPictureHost.size() - 1] == '.');
  if (!on_picture_host) return std::nullopt;
  return picture;
}

}  // namespace orvex::google
