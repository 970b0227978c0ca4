// The page's files as the desktop program carries them, and how one of them
// is served.
//
// Every file is kept as one Brotli stream, generated at build time from the
// page's build folder by tools/embed_assets.cpp, together with the CSP hash
// source of the page's script. `serve_asset` looks a path up exactly and
// decompresses it. All data here is constant: safe from any thread.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace orvex::desktop {

struct EmbeddedFile {
  std::string_view path;  // begins with "/"
  std::span<const unsigned char> brotli;
  size_t size = 0;  // decompressed
};

struct AssetSet {
  std::span<const EmbeddedFile> files;
  // "'sha256-...'" of each script under "/assets/", for every HTML page.
  std::span<const std::string_view> script_hashes;
};

// Defined by the generated source of the program's build.
AssetSet embedded_asset_set();
std::span<const unsigned char> program_icon_png();

struct ServedAsset {
  std::string bytes;
  std::string mime_type;
};

// The decompressed file at `path` (the URL path, query and fragment already
// removed), or none when the set has no such file or its stream is broken.
std::optional<ServedAsset> serve_asset(const AssetSet& assets, std::string_view path);

// The MIME type a file is served with, from its extension.
std::string_view mime_type_of(std::string_view path);

}  // namespace orvex::desktop
