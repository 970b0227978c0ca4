// What the tests of the real page in a desktop window share: a data home
// for one program, the window found by title, keys typed into the focused
// window, the save dialog answered through its controls, and captures of
// what a window shows for people to look at (ImageMagick). Every wait is
// bounded. Used from the test thread only.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "accessible.h"
#include "desktop_process.h"
#include "program_runner.h"
#include "temp_dir.h"

namespace orvex::testing {

#ifdef ORVEX_REAL_PAGE_EMBEDDED
inline constexpr bool kRealPage = true;
#else
inline constexpr bool kRealPage = false;
#endif

// Where captures go: ORVEX_SCREENSHOTS when set, else page-screenshots in the
// build folder.
// The sign-in screen's heading, and the sidebar of the signed-in workspace.
inline const Control kWelcome{"heading", "Welcome back"};
inline const Control kWorkspacePages{"landmark", "Workspace pages"};

// One request to the console bridge on the data home `data`: its answer,
// or a discarded value when it gave none.
inline nlohmann::json stockpipe(const std::filesystem::path& data, const nlohmann::json& request) {
  const auto run = run_program("stockpipe", request.dump(), {"XDG_DATA_HOME=" + data.string()});
  return nlohmann::json::parse(run.out, nullptr, false);
}

// An owner account with its business details and the tests' password,
// made through the console bridge as the page would make it.
inline void register_owner(const std::filesystem::path& data, const std::string& name, const std::string& email) {
  const nlohmann::json answer = stockpipe(data, {{"command", "auth"},
                                                 {"auth",
                                                  {{"action", "register"},
                                                   {"name", name},
                                                   {"email", email},
                                                   {"password", "correct horse battery"},
                                                   {"phone", "+94 77 123 4567"},
                                                   {"business", "Quarno Central Store"},
                                                   {"address", "No. 45, Main Street"}}}});
  ASSERT_TRUE(answer.contains("data")) << answer.dump();
}

inline std::filesystem::path screenshot_folder() {
  const char* chosen = std::getenv("ORVEX_SCREENSHOTS");
  return chosen && *chosen ? std::filesystem::path(chosen) : std::filesystem::path(ORVEX_SCREENSHOT_DIR);
}

// A text as one shell word.
inline std::string quoted(const std::string& text) {
  std::string out = "'";
  for (char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}
inline std::string quoted(const std::filesystem::path& path) { return quoted(path.string()); }

// What the window shows, captured into `file` (bounded: a capture of a
// window that has just gone away can wait for ever).
inline void capture(const std::string& id, const std::filesystem::path& file) {
  XSession::get().run("timeout 10 import -window " + id + " " + quoted(file) + " 2>/dev/null");
}

// The number of distinct colours in a capture: a drawn screen with text and
// pictures has hundreds, a blank or loading view a handful.
inline int colours(const std::filesystem::path& file) {
  return std::atoi(command_output("convert " + quoted(file) + " -format %k info: 2>/dev/null").c_str());
}

// The number of pixels that differ between two captures (a little colour
// noise forgiven), or -1 when they cannot be compared.
inline double differing_pixels(const std::filesystem::path& a, const std::filesystem::path& b) {
  const std::string out =
      command_output("compare -metric AE -fuzz 3% " + quoted(a) + " " + quoted(b) + " null: 2>&1");
  char* end = nullptr;
  const double count = std::strtod(out.c_str(), &end);
  return end == out.c_str() ? -1 : count;
}

// A capture for people to look at, taken once the web view has drawn (a
// window not yet painted shows its plain background: a colour or two), has
// settled (two captures in a row agree: a view caught mid-repaint does not)
// and, when `before` is given, has drawn something else than that capture:
// the page's controls change before the view is repainted. It judges
// nothing: a view still unsettled after a while is kept as it is.
inline void capture_drawn(const std::string& id, const std::filesystem::path& file,
                          const std::filesystem::path* before = nullptr) {
  const std::filesystem::path previous = file.string() + ".previous.png";
  bool have_previous = false;
  eventually(
      [&] {
        capture(id, file);
        const bool drawn = colours(file) > 16 && (!before || differing_pixels(file, *before) > 10000);
        if (!drawn) return false;
        const double moved = have_previous ? differing_pixels(file, previous) : -1;
        std::error_code ignored;
        std::filesystem::copy_file(file, previous, std::filesystem::copy_options::overwrite_existing, ignored);
        have_previous = true;
        return moved >= 0 && moved < 100;
      },
      std::chrono::seconds(20));
  std::error_code ignored;
  std::filesystem::remove(previous, ignored);
}

// Keys and text sent to the focused window, one at a time.
inline void keys(const std::string& names) { XSession::get().run("xdotool key --delay 60 " + names); }
inline void type(const std::string& text) { XSession::get().run("xdotool type --delay 20 " + quoted(text)); }
// The first visible window titled exactly `title` within `timeout`
// seconds, or "". A search that meets a window while it is destroyed ends
// in an X error with nothing found: it is searched again.
inline std::string window_titled(const std::string& title, int timeout_seconds = 60) {
  using namespace std::chrono_literals;
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(timeout_seconds);
  const std::string wait = std::to_string(std::clamp(timeout_seconds, 1, 10));
  while (std::chrono::steady_clock::now() < end) {
    const std::string found = XSession::get().run("timeout " + wait + " xdotool search --sync --onlyvisible --name " +
                                                  quoted("^" + title + "$") + " 2>/dev/null");
    if (const std::string id = found.substr(0, found.find('\n')); !id.empty()) return id;
    std::this_thread::sleep_for(250ms);
  }
  return {};
}

// Answers the program's save dialog: the full path `target` put into its
// name field and saved, the question whether to replace a file already
// there answered "Replace"; without a target the dialog is cancelled.
// Whether the dialog closed.
inline bool answer_save_dialog(const Controls& program, const std::filesystem::path* target) {
  using namespace std::chrono_literals;
  const Control save_dialog{"file chooser", "Save File"};
  const Accessible dialog = program.wait(save_dialog);
  if (!dialog) return false;
  if (!target) {
    if (!dialog.find({"push button", "Cancel"}).press()) return false;
  } else if (!program.field_labelled("Name:").set_text(target->string()) ||
             !dialog.find({"push button", "Save"}).press()) {
    return false;
  }
  return eventually(
      [&] {
        if (const Accessible replace = program.find({"push button", "Replace"})) replace.press();
        return !program.find(save_dialog);
      },
      60s);
}

// The number of characters (code points) of a UTF-8 text.
inline size_t characters(const std::string& text) {
  return static_cast<size_t>(std::ranges::count_if(text, [](char c) { return (c & 0xC0) != 0x80; }));
}

// Whether `field` shows `text`; a password field shows as many dots.
inline bool shows_typed(const Accessible& field, const Control& control, const std::string& text) {
  const std::string shown = field.text();
  return control.role == "password text" ? characters(shown) == characters(text) : shown == text;
}

// Types `text` into the page's `field` until the field shows it. On a busy
// machine keys typed while the page is still moving the focus there can be
// lost; the field is then emptied and typed again. Whether it took.
inline bool type_into(const Controls& page, const Control& field, const std::string& text) {
  using namespace std::chrono_literals;
  for (int attempt = 0; attempt < 3; ++attempt) {
    if (!page.wait(field).focus()) continue;
    if (attempt > 0) keys("ctrl+a BackSpace");
    type(text);
    if (eventually([&] { return shows_typed(page.find(field), field, text); }, 20s)) return true;
  }
  return false;
}

// Gives the window the keyboard.
inline void activate(const std::string& id) { XSession::get().run("xdotool windowactivate --sync " + id + " 2>/dev/null"); }

// The program's window once it is shown, focused; "" when it never came.
inline std::string opened_window() {
  const std::string id = window_titled("QUARNO ORVEX");
  if (!id.empty()) activate(id);
  return id;
}

// One data home, and the environment a desktop program is started with
// on it.
struct Workspace {
  TempDir dir;
  std::filesystem::path data() const { return dir / "data"; }
  std::filesystem::path database() const { return data() / "com.quarnosolutions.orvex" / "inventory.sqlite3"; }
  std::vector<std::string> env() const {
    return {"DISPLAY=" + XSession::get().display(),
            "XDG_DATA_HOME=" + data().string(),
            "XDG_CACHE_HOME=" + (dir / "cache").string(),
            "HOME=" + dir.path().string(),
            // No credential store: each start begins signed out.
            "DBUS_SESSION_BUS_ADDRESS=unix:path=" + (dir / "no-bus").string(),
            XSession::get().accessibility_env()};
  }
};

// Tests of the real page in a window: skipped without the built page or
// without an X server.
class RealPageWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!kRealPage) GTEST_SKIP() << "the page was not built (web/dist) when the build was configured";
    if (!XSession::get().ready()) GTEST_SKIP() << "Xvfb and openbox could not be started";
    if (!accessibility_ready()) GTEST_SKIP() << "the accessibility bus could not be started";
    std::filesystem::create_directories(shots_);
  }
  // desktop-<name>.png in the screenshot folder.
  std::filesystem::path shot(const std::string& name) const { return shots_ / ("desktop-" + name + ".png"); }

  std::filesystem::path shots_ = screenshot_folder();
};

}  // namespace orvex::testing
