#include "google/picture_url.h"

#include <string_view>

#include "platform/url.h"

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

}  // namespace

std::optional<std::string> is_google_picture_url(const std::optional<std::string>& picture) {
  if (!picture || has_ambiguous_bytes(*picture)) return std::nullopt;
  // Without the URL parser no address can be vouched for.
  const auto url = platform::read_url(*picture);
  if (!url || ascii_lower(url->scheme) != "https") return std::nullopt;
  const std::string name = ascii_lower(url->host);
  const bool on_picture_host =
      name == kPictureHost || (name.size() > kPictureHost.size() && name.ends_with(kPictureHost) &&
                               name[name.size() - kPictureHost.size() - 1] == '.');
  if (!on_picture_host) return std::nullopt;
  return picture;
}

}  // namespace orvex::google
