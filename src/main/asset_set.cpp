/*
 * Finds an embedded file by a linear search for its exact path, unpacks its Brotli stream in one
 * call and derives the MIME type from the path's ending.
 */
#include "main/asset_set.h"

#include <algorithm>
#include <array>
#include <utility>

#include <brotli/decode.h>

namespace orvex::desktop {

std::string_view mime_type_of(std::string_view path) {
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 11> kTypes{{
      {".html", "text/html"},
      {".js", "text/javascript"},
      {".mjs", "text/javascript"},
      {".css", "text/css"},
      {".svg", "image/svg+xml"},
      {".png", "image/png"},
      {".ico", "image/x-icon"},
      {".json", "application/json"},
      {".woff2", "font/woff2"},
      {".txt", "text/plain"},
      {".csv", "text/csv"},
  }};
  // Endings compare case-sensitively, so a path ending in `.PNG` gets the fallback type.
  for (const auto& [extension, type] : kTypes)
    if (path.ends_with(extension)) return type;
  return "application/octet-stream";
}

std::optional<ServedAsset> serve_asset(const AssetSet& assets, std::string_view path) {
  const auto file = std::find_if(assets.files.begin(), assets.files.end(),
                                 [&](const EmbeddedFile& f) { return f.path == path; });
  if (file == assets.files.end()) return std::nullopt;
  ServedAsset served{.bytes = std::string(file->size, '\0'), .mime_type = std::string(mime_type_of(path))};
  // `size` goes in as the buffer's capacity and comes back as the bytes written. A longer stream
  // fails to decode; a shorter one succeeds, and only the size comparison below catches it.
  size_t size = served.bytes.size();
  const auto status = BrotliDecoderDecompress(file->brotli.size(), file->brotli.data(), &size,
                                              reinterpret_cast<uint8_t*>(served.bytes.data()));
  if (status != BROTLI_DECODER_RESULT_SUCCESS || size != file->size) return std::nullopt;
  return served;
}

}  // namespace orvex::desktop
