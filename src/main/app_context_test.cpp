/*
 * Builds the context from the compiled-in configuration document and compares the record, the
 * served policy and the permission check with literal values. Tests get their own record from
 * `context()`, which supplies no files and one fixed script hash, so the expected policy does not
 * depend on a built page. A change to the configuration document has to be matched here.
 */
#include "main/app_context.h"

#include <gtest/gtest.h>

namespace orvex::desktop {
namespace {

// The asset set holds only a span over this array, so the array must outlive the contexts built
// from it.
const std::string_view kHashes[] = {"'sha256-abc='"};

AppContext context() {
  auto built = build_app_context(AssetSet{.files = {}, .script_hashes = kHashes});
  EXPECT_TRUE(built) << built.error();
  return *built;
}

TEST(AppContext, WindowFromTheConfiguration) {
  const AppContext c = context();
  EXPECT_EQ(c.package.name, "QUARNO ORVEX");
  EXPECT_EQ(c.package.version, "1.0.0");
  EXPECT_EQ(c.identifier, "com.quarnosolutions.orvex");
  EXPECT_EQ(c.window.label, "main");
  EXPECT_EQ(c.window.title, "QUARNO ORVEX");
  EXPECT_EQ(c.window.start_page, "index.html");
  EXPECT_EQ(std::tie(c.window.width, c.window.height, c.window.min_width, c.window.min_height),
            std::make_tuple(1440, 960, 900, 650));
  EXPECT_FALSE(c.window.decorations);
  EXPECT_EQ(c.plugins["updater"]["pubkey"], "");
}

// The served policy keeps the document's directives, narrows connect-src
// to the IPC scheme and lets only our own script (and its hash) run.
TEST(AppContext, ServedPolicy) {
  EXPECT_EQ(served_policy(context()),
            "default-src 'self'; style-src 'self' 'unsafe-inline'; img-src 'self' data: "
            "https://googleusercontent.com https://*.googleusercontent.com; connect-src ipc:; "
            "script-src 'self' 'sha256-abc='");
}

TEST(AppContext, GrantsCoverTheTitleBarOnly) {
  // Binding to a member of the returned temporary keeps the whole context alive until the test
  // ends.
  const PermissionGrants& grants = context().grants;
  for (const char* allowed : {"window:close", "window:minimize", "window:start_dragging", "window:toggle_maximize",
                              "window:internal_toggle_maximize", "window:is_maximized", "window:inner_size",
                              "event:listen"})
    EXPECT_TRUE(operation_allowed(grants, "main", true, allowed)) << allowed;
  for (const char* refused : {"window:set_size", "window:set_position", "window:set_title", "window:maximize",
                              "window:set_decorations", "event:emit", "updater:check", "window:Close"})
    EXPECT_FALSE(operation_allowed(grants, "main", true, refused)) << refused;
  // The same operation was granted above, so these two refusals come from the origin and the label
  // alone.
  EXPECT_FALSE(operation_allowed(grants, "main", false, "window:close"));
  EXPECT_FALSE(operation_allowed(grants, "other", true, "window:close"));
  EXPECT_EQ(operation_refused("window:set_size"), "The page may not use the shell operation window:set_size.");
}

}  // namespace
}  // namespace orvex::desktop
