// The list that a product selection opens in the desktop program, on a
// catalogue of a few thousand products: in Stock ledger's "Record
// movement", an option is chosen from the keyboard and another with the
// pointer, and Escape or a press beside the list leaves the choice as it
// was; near the bottom of the screen the list opens above its select and
// stays on the screen. The list is a window of the program's own, found
// over AT-SPI beside the main window; what the page shows is read from the
// selection's name, which carries its chosen option's label. Captures are
// kept for people to compare with WebKit's own list.
#include <array>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "db_fixtures.h"
#include "page_window.h"

namespace orvex::testing {
namespace {

constexpr const char* kProgram = "quarno_orvex_test_feed";
constexpr const char* kPassword = "correct horse battery";
constexpr int kProducts = 3000;
const Control kProduct{"combo box", "Product", true};

// The label of product `n` as the selection lists it.
std::string product_label(int n) {
  char text[96];
  std::snprintf(text, sizeof text, "Listed product %04d \xC2\xB7 LIST-%04d \xC2\xB7 0 on hand", n, n);
  return text;
}

void make_workspace(const Workspace& home) {
  ASSERT_NO_FATAL_FAILURE(register_owner(home.data(), "Ann Owner", "ann@example.com"));
  const db::Connection conn = raw_connection(home.database());
  const auto done = conn.execute_batch(
      "INSERT INTO products(name,sku,category,minimum,unit) "
      "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < " +
      std::to_string(kProducts) +
      ") SELECT printf('Listed product %04d', i), printf('LIST-%04d', i), 'Shelves', 1, 'pcs' FROM n;");
  ASSERT_TRUE(done) << done.error();
}

// The program's open option list: a window of its own beside the main one.
Accessible open_list(pid_t program) {
  for (const Accessible& window : application_of(program).children())
    if (window.role() == "window" && window.has_state(ATSPI_STATE_SHOWING)) return window;
  return {};
}

// The list's row showing `label` among its first rows, or empty.
Accessible list_row(const Accessible& list, const std::string& label) {
  const Accessible table = list.find({"scroll pane", ""}).child(0);
  for (int i = 0; i < 40; ++i)
    if (const Accessible cell = table.child(i); cell && cell.name() == label) return cell;
  return {};
}

// Whether the list's row showing `label` is there and highlighted within 30 s.
bool row_chosen(const Accessible& list, const std::string& label) {
  return eventually([&] {
    const Accessible row = list_row(list, label);
    return row && row.has_state(ATSPI_STATE_SELECTED);
  }, 30s);
}

class OptionListInWindow : public RealPageWindowTest {
 protected:
  // A press of the pointer at the middle of `extents` (window coordinates).
  void press_at(const std::string& id, const std::array<int, 4>& extents) const {
    const auto [x, y, width, height] = extents;
    XSession::get().run("xdotool mousemove --window " + id + " " + std::to_string(x + width / 2) + " " +
                        std::to_string(y + height / 2) + " click 1");
  }
  // The list opened by a press on the product selection, once shown.
  Accessible open_by_pointer(const Controls& page, pid_t program, const std::string& id) const {
    press_at(id, page.wait(kProduct).extents());
    Accessible list;
    eventually([&] { return static_cast<bool>(list = open_list(program)); }, 30s);
    return list;
  }
  // Whether the selection shows `label` as its choice (its name is its
  // label's and its choice's) within `timeout`.
  static bool shows_choice(const Controls& page, const std::string& label) {
    return eventually([&] { return page.find(kProduct).name() == "Product " + label; }, 30s);
  }
};

TEST_F(OptionListInWindow, ChoosesByKeyboardAndPointerAndClosesUnchanged) {
  Workspace home;
  ASSERT_NO_FATAL_FAILURE(make_workspace(home));
  DesktopRun run(kProgram, home.env());
  const std::string id = opened_window();
  ASSERT_FALSE(id.empty()) << run.error_text();
  const Controls page(run.pid());
  ASSERT_TRUE(page.wait(kWelcome)) << page.outline() << run.error_text();
  ASSERT_TRUE(type_into(page, {"entry", "Email address", true}, "ann@example.com")) << page.outline();
  ASSERT_TRUE(type_into(page, {"password text", "Password", true}, kPassword)) << page.outline();
  keys("Return");
  ASSERT_TRUE(page.wait(kWorkspacePages, 120s)) << page.outline();
  ASSERT_TRUE(page.find(kWorkspacePages).find({"push button", "Stock ledger"}).press()) << page.outline();
  // The button is disabled until the snapshot has given the page an
  // active product; a press before that does nothing.
  ASSERT_TRUE(page.wait_enabled({"push button", "Record movement"}, 120s).press()) << page.outline();
  ASSERT_TRUE(page.wait(kProduct)) << page.outline();

  // The first opening: below the select, at least as wide, the chosen
  // (first) product highlighted at the top. Two rows down and Return.
  Accessible list = open_by_pointer(page, run.pid(), id);
  ASSERT_TRUE(list) << "no list opened\n" << page.outline();
  capture("root", shot("option-list-open"));
  {
    const auto [sx, sy, swidth, sheight] = page.find(kProduct).screen_extents();
    const auto [lx, ly, lwidth, lheight] = list.screen_extents();
    EXPECT_EQ(lx, sx);
    EXPECT_GE(ly, sy + sheight - 1) << "the list opens below its select";
    EXPECT_GE(lwidth, swidth);
    EXPECT_GT(lheight, 100);
    EXPECT_TRUE(row_chosen(list, product_label(1))) << "the chosen option highlighted\n" << list.outline();
  }
  keys("Down Down Return");
  EXPECT_TRUE(eventually([&] { return !open_list(run.pid()); }, 30s)) << "Return closes the list";
  EXPECT_TRUE(shows_choice(page, product_label(3))) << page.find(kProduct).name();

  // The pointer: a press on the sixth row chooses it.
  list = open_by_pointer(page, run.pid(), id);
  ASSERT_TRUE(list) << "no list opened";
  Accessible sixth;
  ASSERT_TRUE(eventually([&] { return static_cast<bool>(sixth = list_row(list, product_label(6))); }, 30s))
      << list.outline();
  {
    const auto [x, y, width, height] = sixth.screen_extents();
    XSession::get().run("xdotool mousemove " + std::to_string(x + width / 2) + " " + std::to_string(y + height / 2) +
                        " click 1");
  }
  EXPECT_TRUE(eventually([&] { return !open_list(run.pid()); }, 30s)) << "a press on a row closes the list";
  EXPECT_TRUE(shows_choice(page, product_label(6))) << page.find(kProduct).name();

  // Escape, and a press beside the list, close it with the choice kept,
  // whatever row the keys had moved it to: opened again, the list shows
  // the same choice highlighted (the page has taken every event before
  // that press).
  struct Dismissal {
    const char* name;
    std::function<void()> act;
  };
  const std::vector<Dismissal> dismissals = {
      {"Escape", [] { keys("Escape"); }},
      {"a press beside the list", [&] { XSession::get().run("xdotool mousemove --window " + id + " 20 20 click 1"); }},
  };
  for (const auto& [name, act] : dismissals) {
    SCOPED_TRACE(name);
    ASSERT_TRUE(open_by_pointer(page, run.pid(), id)) << "no list opened";
    keys("Down Down Down");
    act();
    EXPECT_TRUE(eventually([&] { return !open_list(run.pid()); }, 30s)) << "the list stays";
    const Accessible again = open_by_pointer(page, run.pid(), id);
    ASSERT_TRUE(again) << "no list opened";
    EXPECT_TRUE(row_chosen(again, product_label(6))) << again.outline().substr(0, 2000);
    keys("Escape");
    EXPECT_TRUE(eventually([&] { return !open_list(run.pid()); }, 30s));
  }

  // With the select near the bottom of the screen, the list opens above
  // it, whole on the screen.
  const auto [sx, sy, swidth, sheight] = page.find(kProduct).screen_extents();
  const auto [wx, wy, wwidth, wheight] = application_of(run.pid()).find({"frame", "QUARNO ORVEX"}).screen_extents();
  const int screen_height = 1200;
  XSession::get().run("xdotool windowmove --sync " + id + " " + std::to_string(wx) + " " +
                      std::to_string(wy + (screen_height - 60) - (sy + sheight)));
  EXPECT_TRUE(eventually([&] {
    const auto [x, y, width, height] = page.find(kProduct).screen_extents();
    return y + height == screen_height - 60;
  }, 30s)) << "the window did not move";
  list = open_by_pointer(page, run.pid(), id);
  ASSERT_TRUE(list) << "no list opened";
  capture("root", shot("option-list-above"));
  {
    const auto [x, y, width, height] = page.find(kProduct).screen_extents();
    const auto [lx, ly, lwidth, lheight] = list.screen_extents();
    EXPECT_LE(ly + lheight, y + 1) << "the list opens above its select";
    EXPECT_GE(ly, 0) << "the list stays on the screen";
    EXPECT_GT(lheight, 100);
  }
  keys("Escape");
  EXPECT_TRUE(eventually([&] { return !open_list(run.pid()); }, 30s));

  EXPECT_FALSE(run.has_report("web-process-terminated"));
  XSession::get().run("wmctrl -c 'QUARNO ORVEX'");
  EXPECT_EQ(run.exit_status(), 0) << run.error_text();
}

}  // namespace
}  // namespace orvex::testing
