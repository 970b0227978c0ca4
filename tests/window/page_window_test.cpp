// The desktop program `quarno_orvex` with the real page in a real window, on
// one Xvfb server with openbox, driven from the keyboard as a person would:
// the sign-in screen appears, the palette chosen there survives a restart,
// and the owner registers through the page and reaches the workspace. The
// release program has no test hooks, so the test reads what a screen reader
// meets (the page's controls by role and name, their states and texts) and
// the database the page's requests wrote; captures of the window are kept
// for people to look at. Once signed in, the page asks for updates: that
// run uses the build whose update feed is a closed local port
// (quarno_orvex_test_feed), so that no test asks the maker's server.
#include <sqlite3.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <vector>

#include <gtest/gtest.h>

#include "page_window.h"

namespace orvex::testing {
namespace {

namespace fs = std::filesystem;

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

const Control kSignUpHeading{"heading", "Create your account"};

// Whether the appearance button `name` shows as the chosen one.
bool chosen(const Controls& page, const std::string& name) {
  return page.find({"toggle button", name}).has_state(ATSPI_STATE_PRESSED);
}

// Whether every control of `controls` is drawn wholly inside a window of
// `width` × `height`.
bool fits(const Controls& page, const std::vector<Control>& controls, int width, int height) {
  return std::ranges::all_of(controls, [&](const Control& control) {
    const auto [x, y, w, h] = page.find(control).extents();
    return w > 0 && h > 0 && x >= 0 && y >= 0 && x + w <= width && y + h <= height;
  });
}

class PageInWindow : public RealPageWindowTest {};

// The first start shows the sign-in screen in the light palette at both
// window sizes; Mac Dark, chosen from the keyboard, is there after a
// restart. Then the owner signs up through the page and the workspace opens.
TEST_F(PageInWindow, OwnerSignsUpFromTheKeyboardAndReachesTheWorkspace) {
  const Control sign_in{"push button", "Sign in"};
  const Control email{"entry", "Email address", true};
  const Control password{"password text", "Password", true};
  Workspace home;
  {
    DesktopRun run("quarno_orvex", home.env());
    const std::string id = opened_window();
    ASSERT_FALSE(id.empty()) << run.error_text();
    const Controls page(run.pid());
    ASSERT_TRUE(page.wait(kWelcome) && page.wait(sign_in)) << page.outline() << run.error_text();
    EXPECT_TRUE(eventually([&] { return chosen(page, "Mac Light"); }, 30s)) << "the light palette on a first start";
    EXPECT_TRUE(page.wait({"toggle button", "Mac Dark"}));
    EXPECT_FALSE(chosen(page, "Mac Dark"));
    capture_drawn(id, shot("signin-light-1440x960"));
    // The narrowest window the program allows still holds the whole form.
    XSession::get().run("xdotool windowsize --sync " + id + " 900 650");
    EXPECT_TRUE(eventually([&] { return fits(page, {email, password, sign_in}, 900, 650); }, 30s))
        << page.outline();
    capture_drawn(id, shot("signin-light-900x650"));
    XSession::get().run("xdotool windowsize --sync " + id + " 1440 960");
    EXPECT_TRUE(eventually([&] { return fits(page, {email, password, sign_in}, 1440, 960); }, 30s));

    // Focus starts nowhere: Mac Dark is given it, and the key chooses.
    ASSERT_TRUE(page.wait({"toggle button", "Mac Dark"}).focus());
    keys("space");
    EXPECT_TRUE(eventually([&] { return chosen(page, "Mac Dark") && !chosen(page, "Mac Light"); }, 30s))
        << page.outline();
    const fs::path light = shot("signin-light-1440x960");
    capture_drawn(id, shot("signin-dark-1440x960"), &light);
    XSession::get().run("wmctrl -c 'QUARNO ORVEX'");
    EXPECT_EQ(run.exit_status(), 0) << run.error_text();
  }

  DesktopRun run("quarno_orvex_test_feed", home.env());
  const std::string id = opened_window();
  ASSERT_FALSE(id.empty()) << run.error_text();
  const Controls page(run.pid());
  ASSERT_TRUE(page.wait(kWelcome)) << page.outline() << run.error_text();
  EXPECT_TRUE(eventually([&] { return chosen(page, "Mac Dark"); }, 30s)) << "the palette chosen before the restart";
  capture_drawn(id, shot("signin-dark-restarted"));

  ASSERT_TRUE(page.wait({"push button", "Sign up"}).focus());
  keys("Return");
  ASSERT_TRUE(page.wait(kSignUpHeading)) << page.outline();
  const fs::path signin = shot("signin-dark-restarted");
  capture_drawn(id, shot("signup-dark-1440x960"), &signin);
  // Field by field, typed; the country and the business type keep their
  // first choices.
  const std::string secret = "correct horse battery";
  const std::vector<std::pair<Control, std::string>> fields = {
      {{"entry", "Business / institute name *", true}, "Quarno Central Store"},
      {{"entry", "Full name *", true}, "Ann Owner"},
      {{"entry", "Registered email *", true}, "ann@example.com"},
      {{"entry", "Contact number *", true}, "+94 77 123 4567"},
      {{"entry", "Address line 1 (Street / Building) *", true}, "No. 45, Main Street"},
      {{"entry", "Address line 2 (City / Postal code)", true}, "Colombo 03"},
      {{"password text", "Password", true}, secret},
      {{"password text", "Confirm password", true}, secret}};
  for (const auto& [field, text] : fields)
    ASSERT_TRUE(type_into(page, field, text)) << describe(field) << "\n" << page.outline();
  // The page has taken every key before Return sends the form.
  EXPECT_TRUE(eventually(
      [&] {
        return std::ranges::all_of(
            fields, [&](const auto& field) { return shows_typed(page.find(field.first), field.first, field.second); });
      },
      30s))
      << page.outline();
  capture_drawn(id, shot("signup-filled-dark-1440x960"));
  keys("Return");

  // Registration hashes the password: slow in a sanitizer build on a busy
  // machine.
  const std::map<std::string, std::string> expected = {
      {"name", "Ann Owner"}, {"email", "ann@example.com"}, {"role", "owner"},
      {"business", "Quarno Central Store"}, {"phone", "+94 77 123 4567"},
      {"address", "No. 45, Main Street, Colombo 03"}, {"country", "LK"}, {"business_type", "retail"},
      {"(SELECT count(*) FROM users)", "1"}, {"(SELECT count(*) FROM sessions)", "1"}};
  // The account may be written before its session: the wait is for both.
  std::map<std::string, std::string> account;
  eventually([&] { return (account = only_account(home.database())) == expected; }, 120s);
  EXPECT_EQ(account, expected);

  // The sign-up form stays, its button busy, until the answer has come and
  // the workspace has replaced it (slow in a sanitizer build).
  EXPECT_TRUE(eventually([&] { return page.find(kWorkspacePages) && !page.find(kSignUpHeading); }, 60s))
      << "the workspace replaces the sign-up form\n"
      << page.outline();
  const fs::path filled = shot("signup-filled-dark-1440x960");
  capture_drawn(id, shot("workspace-dark-1440x960"), &filled);
  EXPECT_TRUE(eventually([&] { return chosen(page, "Mac Dark"); }, 30s)) << "the workspace keeps the palette";

  // From the keyboard, a product is added, then edited and saved with
  // Return. The dialog gives the focus back to the row's "Edit", which the
  // save keeps disabled until its reload is drawn: WebKitGTK keeps the
  // focus on a button that turns disabled, Chromium drops it to the page.
  const Control add_product{"push button", "Add product"};
  ASSERT_TRUE(page.wait_enabled(add_product).focus()) << page.outline();
  keys("Return");
  const Control added{"heading", "Add a product"};
  ASSERT_TRUE(page.wait(added)) << page.outline();
  ASSERT_TRUE(type_into(page, {"entry", "Product name", true}, "Ceylon Tea")) << page.outline();
  ASSERT_TRUE(type_into(page, {"entry", "SKU", true}, "TEA-01")) << page.outline();
  keys("Return");
  ASSERT_TRUE(page.gone(added)) << page.outline();
  EXPECT_TRUE(eventually([&] { return page.find(add_product).has_state(ATSPI_STATE_FOCUSED); }, 60s))
      << "the focus back on \"Add product\"\n"
      << page.outline();
  ASSERT_TRUE(page.press({"push button", "Products"}));
  const Control edit{"push button", "Edit"};
  ASSERT_TRUE(page.wait_enabled(edit).focus()) << page.outline();
  keys("Return");
  const Control editing{"heading", "Edit product"};
  ASSERT_TRUE(page.wait(editing)) << page.outline();
  // The name field has the focus: Return in it saves.
  EXPECT_TRUE(eventually([&] { return page.find({"entry", "Product name", true}).has_state(ATSPI_STATE_FOCUSED); }, 30s));
  keys("Return");
  ASSERT_TRUE(page.gone(editing)) << page.outline();
  EXPECT_TRUE(eventually(
      [&] {
        const Accessible button = page.find(edit);
        return button.has_state(ATSPI_STATE_ENABLED) && button.has_state(ATSPI_STATE_FOCUSED);
      },
      60s))
      << "the focus back on the row's \"Edit\" once the save has ended\n"
      << page.outline();
  XSession::get().run("wmctrl -c 'QUARNO ORVEX'");
  EXPECT_EQ(run.exit_status(), 0);
  if (HasFailure()) std::fprintf(stderr, "The program's standard error:\n%s\n", run.error_text().c_str());
}

}  // namespace
}  // namespace orvex::testing
