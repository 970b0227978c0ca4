// A signed update installed end to end by the desktop program's test build
// in a real window: the page checks a local HTTPS feed, asks for the
// install, and the program starts the verified installer and ends.
#include <unistd.h>

#include <filesystem>

#include <gtest/gtest.h>

#include "accessible.h"
#include "desktop_process.h"
#include "https_feed.h"
#include "release_signing.h"
#include "temp_dir.h"

namespace orvex::testing {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

#if defined(__aarch64__)
constexpr const char* kPlatform = "linux-aarch64";
#else
constexpr const char* kPlatform = "linux-x86_64";
#endif

TEST(DesktopUpdateWindow, InstallsASignedReleaseAndEnds) {
  if (!XSession::get().ready()) GTEST_SKIP() << "Xvfb and openbox could not be started";
  TempDir home;
  const fs::path marker = home / "installed";
  // The test installer writes its session id, then ends.
  const std::string installer = "#!/bin/sh\ncut -d' ' -f6 /proc/$$/stat > '" + marker.string() + ".part'\nmv '" +
                                marker.string() + ".part' '" + marker.string() + "'\n";
  const SigningKey key;
  const std::string signature = key.sign(installer);
  std::string feed_body;
  HttpsFeed feed([&](const std::string& path) -> FeedAnswer {
    if (path == "/package") return {.body = installer};
    return {.body = feed_body};
  });
  feed_body = json{{"version", "1.2.0"},
                   {"notes", "Signed"},
                   {"platforms", {{kPlatform, {{"url", feed.base() + "/package"}, {"signature", signature}}}}}}
                  .dump();

  DesktopRun run("quarno_orvex_test_page",
                 {"DISPLAY=" + XSession::get().display(), "XDG_DATA_HOME=" + (home / "data").string(),
                  "XDG_CACHE_HOME=" + (home / "cache").string(), "HOME=" + home.path().string(),
                  "DBUS_SESSION_BUS_ADDRESS=unix:path=" + (home / "no-bus").string(), XSession::get().accessibility_env(),
                  "ORVEX_TEST_SCENARIO=scenario=update",
                  "ORVEX_TEST_UPDATE_FEED=" + feed.base() + "/{{target}}/{{arch}}/{{current_version}}",
                  "ORVEX_TEST_UPDATE_TRUST=" + feed.trust_file(), "ORVEX_TEST_UPDATE_KEY=" + key.public_key_text()});
  const auto check = run.report("update-check");
  ASSERT_TRUE(check);
  EXPECT_EQ(*check, json::parse(R"({"ok":{"configured":true,"version":"1.2.0","notes":"Signed"}})"));
  EXPECT_EQ(run.exit_status(), 0) << run.error_text();
  EXPECT_FALSE(run.has_report("update-install-settled"));

  // The installer runs on after the program has ended.
  eventually([&] { return fs::exists(marker); }, 10s);
  const std::string session = read_file(marker);
  ASSERT_FALSE(session.empty());
  EXPECT_NE(std::stol(session), static_cast<long>(getsid(0)));
  EXPECT_NE(std::stol(session), static_cast<long>(run.pid()));
  EXPECT_TRUE(fs::is_directory(home / "cache" / "com.quarnosolutions.orvex" / "updates"));
}

}  // namespace
}  // namespace orvex::testing
