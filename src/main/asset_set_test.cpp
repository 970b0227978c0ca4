/*
 * Compresses small texts at run time and serves them through a hand-made asset set, so no
 * generated page is needed. The lookups cover a hit, an empty file, near-miss paths and a damaged
 * stream. MIME types are also checked directly, without any file.
 */
#include "main/asset_set.h"

#include <brotli/encode.h>
#include <gtest/gtest.h>

#include <vector>

namespace orvex::desktop {
namespace {

std::vector<unsigned char> compressed(const std::string& text) {
  size_t size = BrotliEncoderMaxCompressedSize(text.size()) + 16;
  std::vector<unsigned char> out(size);
  EXPECT_TRUE(BrotliEncoderCompress(5, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, text.size(),
                                    reinterpret_cast<const uint8_t*>(text.data()), &size, out.data()));
  // The encoder has replaced the capacity in `size` with the length written; the unused rest is
  // cut off.
  out.resize(size);
  return out;
}

TEST(AssetSet, ServesExactPathsDecompressed) {
  const std::string page = "<!doctype html><script type=module src=/assets/index-1.js></script>";
  const std::string script = "console.log('hi')";
  const auto page_z = compressed(page);
  const auto script_z = compressed(script);
  const auto empty_z = compressed("");
  const std::vector<unsigned char> broken = {1, 2, 3};
  // The entries only view the vectors above, which must stay alive and unchanged while the set is
  // used.
  const EmbeddedFile files[] = {
      {"/index.html", page_z, page.size()},
      {"/assets/index-1.js", script_z, script.size()},
      {"/resources/.gitkeep", empty_z, 0},
      {"/broken.css", broken, 10},
  };
  const AssetSet set{.files = files};

  const auto served = serve_asset(set, "/index.html");
  ASSERT_TRUE(served);
  EXPECT_EQ(served->bytes, page);
  EXPECT_EQ(served->mime_type, "text/html");
  EXPECT_EQ(serve_asset(set, "/assets/index-1.js")->mime_type, "text/javascript");
  // An empty file is still found: it yields an empty body, not none.
  EXPECT_EQ(serve_asset(set, "/resources/.gitkeep")->bytes, "");
  // `/broken.css` is in the set, but its stream does not decode to 10 bytes.
  for (const char* missing : {"/", "/index.htm", "index.html", "/INDEX.html", "/assets/", "/broken.css"})
    EXPECT_FALSE(serve_asset(set, missing)) << missing;
}

TEST(AssetSet, TypesByExtension) {
  EXPECT_EQ(mime_type_of("/assets/index-ZVfeBjBO.css"), "text/css");
  EXPECT_EQ(mime_type_of("/resources/Logo.svg"), "image/svg+xml");
  EXPECT_EQ(mime_type_of("/resources/Logo.png"), "image/png");
  EXPECT_EQ(mime_type_of("/resources/.gitkeep"), "application/octet-stream");
}

}  // namespace
}  // namespace orvex::desktop
