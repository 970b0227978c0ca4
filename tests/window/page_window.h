// What the tests of the real page in a desktop window share: a data home
// for one program, the window and its dialogs found by title, keys typed
// into the focused window, and captures of what a window shows, compared
// pixel by pixel (ImageMagick). Every wait is bounded. Used from the test
// thread only.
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

#include "accessible.h"
#include "desktop_process.h"
#include "temp_dir.h"

namespace orvex::testing {

#ifdef ORVEX_REAL_PAGE_EMBEDDED
inline constexpr bool kRealPage = true;
#else
inline constexpr bool kRealPage = false;
#endif

// Where captures go: ORVEX_SCREENSHOTS when set, else build/page-screenshots.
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
// window not yet painted shows its plain background: a colour or two) and,
// when `before` is given, has drawn something else than that capture: the
// page's controls change before the view is repainted. It judges nothing:
// a view still unpainted after a while is kept as it is.
inline void capture_drawn(const std::string& id, const std::filesystem::path& file,
                          const std::filesystem::path* before = nullptr) {
  eventually(
      [&] {
        capture(id, file);
        return colours(file) > 16 && (!before || differing_pixels(file, *before) > 10000);
      },
      std::chrono::seconds(15));
}

// Mean brightness of a capture, 0 (black) to 1 (white).
inline double brightness(const std::filesystem::path& file) {
  return std::atof(command_output("convert " + quoted(file) + " -colorspace Gray -format '%[fx:mean]' info:").c_str());
}

// What the window shows once the page has settled: it is captured until two
// captures 250 ms apart agree (a blinking caret aside), hold at least
// `least_colours` colours and, when `unlike` is given, differ from it in
// more than `unlike_by` pixels. Returns whether that happened within a
// minute; the last capture is left in `file`.
inline bool settled_capture(const std::string& id, const std::filesystem::path& file, int least_colours,
                            const std::filesystem::path* unlike = nullptr, double unlike_by = 2000) {
  namespace fs = std::filesystem;
  using namespace std::chrono_literals;
  const fs::path previous = file.string() + ".previous.png";
  const auto end = std::chrono::steady_clock::now() + 60s;
  bool have_previous = false;
  while (std::chrono::steady_clock::now() < end) {
    capture(id, file);
    // Captures of another size cannot be compared: they differ.
    const double differs_by = unlike ? differing_pixels(file, *unlike) : 0;
    const bool changed = !unlike || differs_by < 0 || differs_by > unlike_by;
    if (have_previous && changed && colours(file) >= least_colours) {
      const double moved = differing_pixels(file, previous);
      if (moved >= 0 && moved < 100) {
        fs::remove(previous);
        return true;
      }
    }
    std::error_code ec;
    fs::copy_file(file, previous, fs::copy_options::overwrite_existing, ec);
    have_previous = !ec;
    std::this_thread::sleep_for(250ms);
  }
  fs::remove(previous);
  return false;
}

// Keys and text sent to the focused window, one at a time.
inline void keys(const std::string& names) { XSession::get().run("xdotool key --delay 60 " + names); }
inline void type(const std::string& text) { XSession::get().run("xdotool type --delay 20 " + quoted(text)); }
// `name` pressed `times` times.
inline void press(const std::string& name, int times) {
  std::string names;
  for (int i = 0; i < times; ++i) names += (i ? " " : "") + name;
  keys(names);
}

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

// Whether no visible window is titled `title` any more, within `timeout`.
inline bool window_closed(const std::string& title, int timeout_seconds = 30) {
  using namespace std::chrono_literals;
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(timeout_seconds);
  while (std::chrono::steady_clock::now() < end) {
    if (XSession::get().run("xdotool search --onlyvisible --name " + quoted("^" + title + "$") + " 2>/dev/null")
            .empty())
      return true;
    std::this_thread::sleep_for(250ms);
  }
  return false;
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

// Presses Return in the focused window until the window titled `title` is
// gone: a save dialog whose typed name is accepted, then its question
// whether to replace the file there, whose default is to replace. A press
// comes only once the window had time to close, so that none reaches the
// window below. Whether it closed.
inline bool return_until_closed(const std::string& title, int presses = 4) {
  for (int i = 0; i < presses; ++i) {
    if (window_closed(title, 3)) return true;
    keys("Return");
  }
  return window_closed(title, 10);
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
