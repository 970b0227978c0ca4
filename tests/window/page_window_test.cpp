// The desktop program `quarno_orvex` with the real page in a real window, on
// one Xvfb server with openbox, driven from the keyboard as a person would:
// the sign-in screen appears, the palette chosen there survives a restart,
// and the owner registers through the page and reaches the workspace. The
// release program has no test hooks, so the test reads what it can see: the
// window's pixels and the database the page's requests wrote. Once signed
// in, the page asks for updates: that run uses the build whose update feed
// is a closed local port (quarno_orvex_test_feed), so that no test asks the
// maker's server.
#include <sqlite3.h>

#include <filesystem>
#include <map>

#include <gtest/gtest.h>

#include "page_window.h"

namespace orvex::testing {
namespace {

namespace fs = std::filesystem;

// Light pixels where the sign-in screens draw their large heading (dark
// palette, 1440×960): thousands there, a few hundred in the workspace,
// which has only small text in that place.
double heading_ink(const fs::path& file) {
  return std::atof(command_output("convert " + quoted(file) +
                                  " -crop 520x210+70+355 +repage -colorspace Gray -threshold 75% -format "
                                  "'%[fx:mean*w*h]' info:")
                       .c_str());
}

// The row of the one account in the database, column by column.
std::map<std::string, std::string> only_account(const fs::path& database) {
  std::map<std::string, std::string> row;
  sqlite3* db = nullptr;
  if (sqlite3_open_v2(database.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
    sqlite3_busy_timeout(db, 2000);
    sqlite3_stmt* st = nullptr;
    const char* sql =
        "SELECT name, email, role, business, phone, address, country, business_type, "
        "(SELECT count(*) FROM users), (SELECT count(*) FROM sessions) FROM users";
    if (sqlite3_prepare_v2(db, sql, -1, &st, nullptr) == SQLITE_OK && sqlite3_step(st) == SQLITE_ROW) {
      for (int i = 0; i < sqlite3_column_count(st); ++i) {
        const auto* text = sqlite3_column_text(st, i);
        row[sqlite3_column_name(st, i)] = text ? reinterpret_cast<const char*>(text) : "";
      }
    }
    sqlite3_finalize(st);
  }
  sqlite3_close(db);
  return row;
}

class PageInWindow : public RealPageWindowTest {};

// The first start shows the sign-in screen in the light palette at both
// window sizes; Mac Dark, chosen from the keyboard, is there after a
// restart. Then the owner signs up through the page and the workspace opens.
TEST_F(PageInWindow, OwnerSignsUpFromTheKeyboardAndReachesTheWorkspace) {
  // The sign-in screens draw text, pictures and shadows; the loading view
  // before them and a view not yet repainted hold a few colours.
  constexpr int kSignInColours = 1000;
  constexpr int kWorkspaceColours = 200;
  Workspace home;
  {
    DesktopRun run("quarno_orvex", home.env());
    const std::string id = opened_window();
    ASSERT_FALSE(id.empty()) << run.error_text();
    const fs::path light = shot("signin-light-1440x960");
    ASSERT_TRUE(settled_capture(id, light, kSignInColours)) << run.error_text();
    EXPECT_GT(brightness(light), 0.85);
    // The narrowest window the program allows.
    XSession::get().run("xdotool windowsize --sync " + id + " 900 650");
    EXPECT_TRUE(settled_capture(id, shot("signin-light-900x650"), kSignInColours, &light));
    XSession::get().run("xdotool windowsize --sync " + id + " 1440 960");
    EXPECT_TRUE(settled_capture(id, light, kSignInColours));

    // Focus starts nowhere: the window controls (3) come first, then the
    // brand's link and the appearance buttons Mac Light and Mac Dark.
    keys("Tab Tab Tab Tab Tab Tab space");
    const fs::path dark = shot("signin-dark-1440x960");
    ASSERT_TRUE(settled_capture(id, dark, kSignInColours, &light));
    EXPECT_LT(brightness(dark), 0.3);
    XSession::get().run("wmctrl -c 'QUARNO ORVEX'");
    EXPECT_EQ(run.exit_status(), 0) << run.error_text();
  }

  DesktopRun run("quarno_orvex_test_feed", home.env());
  const std::string id = opened_window();
  ASSERT_FALSE(id.empty()) << run.error_text();
  const fs::path signin = shot("signin-dark-restarted");
  ASSERT_TRUE(settled_capture(id, signin, kSignInColours)) << run.error_text();
  EXPECT_LT(brightness(signin), 0.3) << "the palette chosen before the restart";

  // Backwards from the end of the page: "Sign up" is the last control.
  keys("shift+Tab Return");
  const fs::path signup = shot("signup-dark-1440x960");
  ASSERT_TRUE(settled_capture(id, signup, kSignInColours, &signin));
  fs::remove(signin);
  // The form replaced the pressed button, so focus moves on from where the
  // form begins: past the Google button (shown only when this build offers
  // Google sign-in) to the business, then field by field, past both choice
  // lists, and past the password's show button.
  const std::string password = "correct horse battery";
  keys(std::string(ORVEX_GOOGLE_CONFIGURED) == "true" ? "Tab Tab" : "Tab");
  type("Quarno Central Store");
  keys("Tab");
  type("Ann Owner");
  keys("Tab");
  type("ann@example.com");
  keys("Tab");
  type("+94 77 123 4567");
  keys("Tab Tab Tab");
  type("No. 45, Main Street");
  keys("Tab");
  type("Colombo 03");
  keys("Tab");
  type(password);
  keys("Tab Tab");
  type(password);
  // The page has taken every key before Return sends the form.
  const fs::path filled = shot("signup-filled-dark-1440x960");
  EXPECT_TRUE(settled_capture(id, filled, kSignInColours, &signup));
  keys("Return");

  // Registration hashes the password: slow in a sanitizer build on a busy
  // machine.
  std::map<std::string, std::string> account;
  for (int i = 0; i < 1200 && account.empty(); ++i, std::this_thread::sleep_for(100ms))
    account = only_account(home.database());
  const std::map<std::string, std::string> expected = {
      {"name", "Ann Owner"}, {"email", "ann@example.com"}, {"role", "owner"},
      {"business", "Quarno Central Store"}, {"phone", "+94 77 123 4567"},
      {"address", "No. 45, Main Street, Colombo 03"}, {"country", "LK"}, {"business_type", "retail"},
      {"(SELECT count(*) FROM users)", "1"}, {"(SELECT count(*) FROM sessions)", "1"}};
  EXPECT_EQ(account, expected);

  // The sign-up form stays, its button busy, until the answer has come and
  // the workspace has drawn (slow in a sanitizer build).
  const fs::path workspace = shot("workspace-dark-1440x960");
  bool drawn = false;
  for (int i = 0; i < 120 && !drawn; ++i) {
    if (i > 0) std::this_thread::sleep_for(500ms);
    drawn = settled_capture(id, workspace, kWorkspaceColours, &signup) && heading_ink(workspace) < 3000;
  }
  EXPECT_TRUE(drawn) << "the workspace replaces the sign-up form";
  EXPECT_LT(brightness(workspace), 0.3) << "the workspace keeps the palette";
  XSession::get().run("wmctrl -c 'QUARNO ORVEX'");
  EXPECT_EQ(run.exit_status(), 0);
  if (HasFailure()) std::fprintf(stderr, "The program's standard error:\n%s\n", run.error_text().c_str());
}

}  // namespace
}  // namespace orvex::testing
