// The desktop program `quarno_orvex` with the real page in a real window, on
// one Xvfb server with openbox, driven from the keyboard as a person would:
// the sign-in screen appears, the palette chosen there survives a restart,
// and the owner registers through the page and reaches the workspace. The
// release program has no test hooks, so the test reads what it can see: the
// window's pixels and the database the page's requests wrote.
#include <sqlite3.h>

#include <cstdlib>
#include <filesystem>
#include <map>

#include <gtest/gtest.h>

#include "desktop_process.h"
#include "temp_dir.h"

namespace orvex::testing {
namespace {

namespace fs = std::filesystem;

#ifdef ORVEX_REAL_PAGE_EMBEDDED
constexpr bool kRealPage = true;
#else
constexpr bool kRealPage = false;
#endif

fs::path screenshot_folder() {
  const char* chosen = std::getenv("ORVEX_SCREENSHOTS");
  return chosen && *chosen ? fs::path(chosen) : fs::path(ORVEX_SCREENSHOT_DIR);
}

std::string quoted(const fs::path& path) { return "'" + path.string() + "'"; }

// What the window shows, captured into `file` (bounded: a capture of a
// window that has just gone away can wait for ever).
void capture(const std::string& id, const fs::path& file) {
  XSession::get().run("timeout 10 import -window " + id + " " + quoted(file) + " 2>/dev/null");
}

// The number of distinct colours in a capture: a drawn screen with text and
// pictures has hundreds, a blank or loading view a handful.
int colours(const fs::path& file) {
  return std::atoi(command_output("convert " + quoted(file) + " -format %k info: 2>/dev/null").c_str());
}

// The number of pixels that differ between two captures (a little colour
// noise forgiven), or -1 when they cannot be compared.
double differing_pixels(const fs::path& a, const fs::path& b) {
  const std::string out =
      command_output("compare -metric AE -fuzz 3% " + quoted(a) + " " + quoted(b) + " null: 2>&1");
  char* end = nullptr;
  const double count = std::strtod(out.c_str(), &end);
  return end == out.c_str() ? -1 : count;
}

// Mean brightness of a capture, 0 (black) to 1 (white).
double brightness(const fs::path& file) {
  return std::atof(command_output("convert " + quoted(file) + " -colorspace Gray -format '%[fx:mean]' info:").c_str());
}

// Light pixels where the sign-in screens draw their large heading (dark
// palette, 1440×960): thousands there, a few hundred in the workspace,
// which has only small text in that place.
double heading_ink(const fs::path& file) {
  return std::atof(command_output("convert " + quoted(file) +
                                  " -crop 520x210+70+355 +repage -colorspace Gray -threshold 75% -format "
                                  "'%[fx:mean*w*h]' info:")
                       .c_str());
}

// What the window shows once the page has settled: it is captured until two
// captures 250 ms apart agree (a blinking caret aside), hold at least
// `least_colours` colours and, when `unlike` is given, differ clearly from
// it. Returns whether that happened within a minute; the last capture is
// left in `file`.
bool settled_capture(const std::string& id, const fs::path& file, int least_colours,
                     const fs::path* unlike = nullptr) {
  const fs::path previous = file.string() + ".previous.png";
  const auto end = std::chrono::steady_clock::now() + 60s;
  bool have_previous = false;
  while (std::chrono::steady_clock::now() < end) {
    capture(id, file);
    // Captures of another size cannot be compared: they differ.
    const double unlike_by = unlike ? differing_pixels(file, *unlike) : 0;
    const bool changed = !unlike || unlike_by < 0 || unlike_by > 2000;
    if (have_previous && changed && colours(file) >= least_colours) {
      const double moved = differing_pixels(file, previous);
      if (moved >= 0 && moved < 100) {
        fs::remove(previous);
        return true;
      }
    }
    fs::copy_file(file, previous, fs::copy_options::overwrite_existing);
    have_previous = true;
    std::this_thread::sleep_for(250ms);
  }
  fs::remove(previous);
  return false;
}

// Keys and text sent to the focused window, one at a time.
void keys(const std::string& names) { XSession::get().run("xdotool key --delay 60 " + names); }
void type(const std::string& text) { XSession::get().run("xdotool type --delay 20 '" + text + "'"); }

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

// One data home, and the desktop program started on it.
struct Workspace {
  TempDir dir;
  fs::path database() const { return dir / "data" / "com.quarnosolutions.orvex" / "inventory.sqlite3"; }
  std::vector<std::string> env() const {
    return {"DISPLAY=" + XSession::get().display(),
            "XDG_DATA_HOME=" + (dir / "data").string(),
            "XDG_CACHE_HOME=" + (dir / "cache").string(),
            "HOME=" + dir.path().string(),
            // No credential store: each start begins signed out.
            "DBUS_SESSION_BUS_ADDRESS=unix:path=" + (dir / "no-bus").string(),
            "NO_AT_BRIDGE=1"};
  }
};

class PageInWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!kRealPage) GTEST_SKIP() << "the page was not built (web/dist) when the build was configured";
    if (!XSession::get().ready()) GTEST_SKIP() << "Xvfb and openbox could not be started";
    fs::create_directories(shots_);
  }
  fs::path shot(const std::string& name) const { return shots_ / ("desktop-" + name + ".png"); }

  // The program's window once the page has drawn itself, focused.
  std::string opened_window() {
    // A search that meets the previous run's window while it is destroyed
    // ends in an X error with nothing found: search again.
    std::string id;
    const auto end = std::chrono::steady_clock::now() + 60s;
    while (id.empty() && std::chrono::steady_clock::now() < end) {
      const std::string found = XSession::get().run(
          "timeout 10 xdotool search --sync --onlyvisible --name '^QUARNO ORVEX$' 2>/dev/null");
      id = found.substr(0, found.find('\n'));
      if (id.empty()) std::this_thread::sleep_for(250ms);
    }
    if (!id.empty()) XSession::get().run("xdotool windowactivate --sync " + id + " 2>/dev/null");
    return id;
  }

  fs::path shots_ = screenshot_folder();
};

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

  DesktopRun run("quarno_orvex", home.env());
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
