// The Settings page of the real page in the desktop program, driven through
// the native dialogs it relies on: the label sheet's print dialog, the save
// dialog of a CSV report and of the database backup, the file chooser and
// the confirmation and alert of a restore, and the update panel installing
// from a local HTTPS feed. The program is the shipped one but for its update
// feed (quarno_orvex_test_feed). The page's controls and GTK's dialogs are
// found by role and name on the accessibility bus. A GTK module loaded into
// the program (probe/window_probe.cpp) reports each script dialog's exact
// text (WebKit draws those dialogs inside the view, where the accessibility
// bus does not reach them: they are answered with Escape and Return) and
// each text of the page's status and alert lines; everything else is judged
// by the page's controls and by what the steps leave behind (files, the
// database, the feed's requests, the exit status). Beside them, a catalogue
// large enough that the program holds its snapshot answer for the page is
// drawn and followed through a change. The window is captured into the
// screenshot folder at every step, for people to look at.
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "db_fixtures.h"
#include "full_folder.h"
#include "https_feed.h"
#include "page_window.h"
#include "program_runner.h"
#include "release_signing.h"
#include "util/limits.h"

namespace orvex::testing {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

constexpr const char* kProgram = "quarno_orvex_test_feed";
constexpr const char* kPassword = "correct horse battery";
const Control kPrintLabels{"push button", "Print product labels"};
const Control kPrintSheet{"push button", "Print / Save PDF"};
const Control kDataExports{"landmark", "Data & exports settings"};
const Control kRestoreBackup{"push button", "Restore Backup", true};

#if defined(__aarch64__)
constexpr const char* kPlatform = "linux-aarch64";
#else
constexpr const char* kPlatform = "linux-x86_64";
#endif

// The page's own texts, as in web/src/features/settings/backup.ts.
std::string restore_question(const std::string& file_name) {
  return "Restore database from \"" + file_name +
         "\"? This will replace your local inventory and accounts with the contents of the backup. You will "
         "need to sign in again.";
}
constexpr const char* kRestoredAlert = "Database restored. Sign in with an account from the backup.";

// Runs `sql` on the closed workspace file.
void write_rows(const fs::path& database, const std::string& sql) {
  const db::Connection conn = raw_connection(database);
  const auto done = conn.execute_batch(sql);
  ASSERT_TRUE(done) << done.error();
}

// The rows of `sql` in the workspace file, read beside the running program.
std::vector<std::string> read_rows(const fs::path& database, const std::string& sql) {
  const db::Connection conn = raw_connection(database);
  sqlite3_busy_timeout(conn.handle(), 5000);
  return rows_of(conn, sql);
}

std::string database_dump(const fs::path& database) {
  const db::Connection conn = raw_connection(database);
  sqlite3_busy_timeout(conn.handle(), 5000);
  return dump(conn);
}

// A text that the page's status or alert lines showed (the probe reports
// each as "page-line-N" with the line's role, text and class); a class
// given here must match too.
json page_line(const std::string& role, const std::string& text, const std::string& html_class = "") {
  json line = {{"role", role}, {"text", text}};
  if (!html_class.empty()) line["class"] = html_class;
  return line;
}

bool shows(const std::vector<json>& lines, const json& line) {
  return std::any_of(lines.begin(), lines.end(), [&](const json& shown) {
    for (const auto& [key, value] : line.items())
      if (shown.value(key, json()) != value) return false;
    return true;
  });
}

// Whether the page's status or alert lines show `line` within a minute.
bool page_shows(DesktopRun& run, const json& line) {
  return run.numbered_reports_hold("page-line-", [&](const std::vector<json>& lines) { return shows(lines, line); },
                                   60s);
}

std::vector<std::string> names_in(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// A catalogue whose report tests the CSV form: a comma and quotes in a
// name, a non-ASCII name, a category a spreadsheet would read as a formula,
// fractional prices, stock from the ledger.
constexpr const char* kCatalogueSql = R"sql(
INSERT INTO products(name,sku,category,minimum,barcode,unit,cost_price,selling_price) VALUES
 ('Tea, Ceylon "Gold" 100g','TEA-100','Beverages',5,'4791234567890','pcs',250.5,399),
 ('Rice — Samba 5kg','RICE-5','=Grains',2,'','kg',1200,1500),
 ('Soap bar','SOAP-1','Household',10,'4790000000017','pcs',80,120.25);
INSERT INTO movements(product_id,quantity,reason,location_id) VALUES(1,12,'receipt',1),(2,3,'receipt',1);
)sql";

// The products report of that catalogue, byte for byte: a byte-order mark,
// every field quoted, CR LF between records, rows by name.
const std::string kCatalogueCsv =
    "\xEF\xBB\xBF"
    "\"SKU\",\"Product\",\"Category\",\"Stock\",\"Minimum\",\"Unit\",\"Barcode\",\"Cost price\",\"Selling price\","
    "\"Archived\"\r\n"
    "\"RICE-5\",\"Rice — Samba 5kg\",\"'=Grains\",\"3\",\"2\",\"kg\",\"\",\"1200\",\"1500\",\"No\"\r\n"
    "\"SOAP-1\",\"Soap bar\",\"Household\",\"0\",\"10\",\"pcs\",\"4790000000017\",\"80\",\"120.25\",\"No\"\r\n"
    "\"TEA-100\",\"Tea, Ceylon \"\"Gold\"\" 100g\",\"Beverages\",\"12\",\"5\",\"pcs\",\"4791234567890\",\"250.5\","
    "\"399\",\"No\"";

// Grows the closed workspace file at `database` to `pages` pages (give or
// take two) without changing its rows: rows of a table are written until
// the file is that large and deleted again, which leaves their pages on the
// free list, as a workspace that once held more data has them.
void pad_with_free_pages(const fs::path& database, int64_t pages) {
  const db::Connection conn = raw_connection(database);
  ASSERT_TRUE(conn.execute_batch("PRAGMA journal_mode=DELETE; BEGIN;"));
  const auto page_count = [&] { return *conn.query_value<int64_t>("PRAGMA page_count"); };
  for (int row = 0; page_count() < pages - 2; ++row) {
    const int64_t bytes = page_count() < pages - 300 ? 1 << 20 : 1000;
    ASSERT_TRUE(conn.execute("INSERT INTO partners(kind,name,notes) VALUES('supplier',?1,zeroblob(?2))",
                             "padding " + std::to_string(row), bytes));
  }
  ASSERT_TRUE(conn.execute_batch("DELETE FROM partners WHERE name LIKE 'padding %'; COMMIT;"));
  ASSERT_EQ(*conn.query_value<int64_t>("SELECT count(*) FROM partners"), 0);
}

// Where a feed's answer waits until the test lets it go.
class Gate {
 public:
  void open() {
    std::lock_guard lock(mutex_);
    open_ = true;
    changed_.notify_all();
  }
  bool wait(std::chrono::seconds timeout) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, timeout, [&] { return open_; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool open_ = false;
};

class SettingsInWindow : public RealPageWindowTest {
 protected:
  // The desktop program on `home` with the probe loaded.
  std::vector<std::string> program_env(const Workspace& home, std::vector<std::string> more = {}) const {
    std::vector<std::string> env = home.env();
    env.push_back("GTK_MODULES=" + program_path("orvex_window_probe.so").string());
    env.insert(env.end(), more.begin(), more.end());
    return env;
  }

  // Signs in through the page's form, typed; the window's id, or "" after
  // a failure.
  std::string sign_in(const Controls& page, const Workspace& home, const std::string& email,
                      const std::string& step) {
    const std::string id = opened_window();
    if (id.empty()) {
      ADD_FAILURE() << "no window";
      return {};
    }
    if (!page.wait(kWelcome)) {
      ADD_FAILURE() << "no sign-in screen\n" << page.outline();
      return {};
    }
    const fs::path signin = shot(step + "-signin");
    capture_drawn(id, signin);
    if (!type_into(page, {"entry", "Email address", true}, email)) {
      ADD_FAILURE() << "the email field did not take the address\n" << page.outline();
      return {};
    }
    if (!type_into(page, {"password text", "Password", true}, kPassword)) {
      ADD_FAILURE() << "the password field did not take the password\n" << page.outline();
      return {};
    }
    const auto sessions = [&] { return read_rows(home.database(), "SELECT count(*) FROM sessions"); };
    const auto before = sessions();
    keys("Return");
    // Signing in hashes the password: slow in a sanitizer build.
    if (!eventually([&] { return sessions() != before; }, 120s)) {
      ADD_FAILURE() << "no session was made";
      return {};
    }
    if (!page.wait(kWorkspacePages)) {
      ADD_FAILURE() << "the workspace did not replace the sign-in screen\n" << page.outline();
      return {};
    }
    capture_view(id, step + "-workspace", signin);
    return id;
  }

  // A workspace page from the sidebar, open once `shown` is there.
  void open_page(const Controls& page, const std::string& id, const std::string& name, const Control& shown,
                 const std::string& step) {
    ASSERT_TRUE(within(page, kWorkspacePages, {"push button", name}).press()) << name << "\n" << page.outline();
    ASSERT_TRUE(page.wait(shown)) << describe(shown) << "\n" << page.outline();
    capture_view(id, step, last_view_);
  }

  // Products, then "Print product labels": the preview, then its "Print /
  // Save PDF", once the sheet is drawn (until then the button is disabled,
  // and a press of it does nothing). The page waits on the print dialog
  // without answering, so the press itself has no answer either: the
  // dialog tells, and comes back in `print`.
  void open_label_print_dialog(const Controls& page, const Controls& dialogs, const std::string& id,
                               const std::string& step, Accessible& print) {
    ASSERT_NO_FATAL_FAILURE(open_page(page, id, "Products", kPrintLabels, step));
    ASSERT_TRUE(page.press(kPrintLabels));
    page.wait_enabled(kPrintSheet).press();
    print = dialogs.wait({"dialog", "Print"});
    ASSERT_TRUE(print) << "no print dialog\n" << dialogs.outline();
  }

  // The control `control` inside the region `region`, once both are there.
  static Accessible within(const Controls& page, const Control& region, const Control& control) {
    Accessible found;
    eventually([&] { return static_cast<bool>(found = page.find(region).find(control)); }, 60s);
    return found;
  }

  // A Settings category, open once its region has replaced the one before.
  void open_category(const Controls& page, const std::string& id, const std::string& name,
                     const std::string& step) {
    ASSERT_TRUE(within(page, {"landmark", "Settings categories"}, {"toggle button", name}).press()) << name;
    ASSERT_TRUE(page.wait({"landmark", name + " settings"})) << name << "\n" << page.outline();
    capture_view(id, step, last_view_);
  }

  // A capture of a view that replaced the one captured in `before`, taken
  // once it is drawn.
  void capture_view(const std::string& id, const std::string& step, fs::path before) {
    last_view_ = shot(step);
    capture_drawn(id, last_view_, before.empty() ? nullptr : &before);
  }

  // Chooses `path` in the program's open dialog: typed into the location
  // field that Ctrl+L shows, then opened. While the dialog still completes
  // the typed path it may not take it: Open is pressed again as long as
  // the dialog stays. Whether it closed.
  bool choose_file(const Controls& dialogs, const fs::path& path) {
    const Control chooser{"file chooser", "Select File"};
    const Accessible dialog = dialogs.wait(chooser);
    if (!dialog) return false;
    activate(window_titled("Select File"));
    keys("ctrl+l");
    Accessible field;
    if (!eventually([&] { return static_cast<bool>(field = dialog.find({"filler", "Location Layer"}).find({"text", ""})); },
                    30s) ||
        !field.set_text(path.string()))
      return false;
    return eventually(
        [&] {
          dialog.find({"push button", "Open"}).press();
          return dialogs.gone(chooser, 3s);
        },
        60s);
  }

  // Presses the page's `button`, which opens the save dialog; holds the
  // dialog open past the second after which the page releases the file's
  // address (the hold is the case under test, not a wait), then saves
  // `file` through it.
  void save_through_dialog(const Controls& page, const Controls& dialogs, const Control& button,
                           const std::string& step, const fs::path& file) {
    ASSERT_TRUE(page.press(button)) << describe(button);
    ASSERT_TRUE(dialogs.wait({"file chooser", "Save File"})) << "no save dialog: " << step;
    std::this_thread::sleep_for(1500ms);
    capture("root", shot(step));
    ASSERT_TRUE(answer_save_dialog(dialogs, &file)) << "the save dialog stayed: " << step;
    ASSERT_TRUE(eventually([&] { return fs::exists(file); }, 30s)) << "not saved: " << file;
  }

  fs::path last_view_;
};

// One signed-in owner goes through every native dialog of the workspace's
// files: the label sheet's print dialog is cancelled and the program goes
// on; the products report and the database backup are saved through the
// save dialog, each held open longer than the page keeps its download
// address; a backup just under the 50 MB limit, made by another workspace,
// is chosen in the file chooser twice: declining the page's question leaves
// everything as it was, accepting it replaces the database, and the alert
// is followed by the sign-in screen.
TEST_F(SettingsInWindow, PrintSaveAndRestoreThroughNativeDialogs) {
  Workspace home;
  ASSERT_NO_FATAL_FAILURE(register_owner(home.data(), "Ann Owner", "ann@example.com"));
  ASSERT_NO_FATAL_FAILURE(write_rows(home.database(), kCatalogueSql));
  const fs::path saved = home.dir / "saved";
  fs::create_directories(saved);

  Workspace other;
  ASSERT_NO_FATAL_FAILURE(register_owner(other.data(), "Bo Backup", "bo@example.com"));
  ASSERT_NO_FATAL_FAILURE(write_rows(other.database(),
                                     "INSERT INTO products(name,sku,category,minimum) VALUES"
                                     "('Ledger book','BK-1','Stationery',1),('Pallet wrap','BK-2','Packing',4);"));
  constexpr auto kLimit = static_cast<int64_t>(limits::kBackupByteLimit);
  ASSERT_NO_FATAL_FAILURE(pad_with_free_pages(other.database(), kLimit / 4096 - 3));
  const fs::path near_limit = other.dir / "near-limit-backup.sqlite3";
  fs::copy_file(other.database(), near_limit);
  ASSERT_GT(fs::file_size(near_limit), kLimit - 10 * 4096);
  ASSERT_LE(fs::file_size(near_limit), kLimit);

  DesktopRun run(kProgram, program_env(home));
  const Controls page(run.pid());
  const Controls dialogs(run.pid(), Reach::native);
  const std::string id = sign_in(page, home, "ann@example.com", "settings-files");
  ASSERT_FALSE(id.empty()) << run.error_text();

  // The label preview's print dialog, then Cancel.
  Accessible print;
  ASSERT_NO_FATAL_FAILURE(open_label_print_dialog(page, dialogs, id, "settings-products", print));
  capture("root", shot("settings-print-dialog"));
  ASSERT_TRUE(print.find({"push button", "Cancel"}).press());
  ASSERT_TRUE(dialogs.gone({"dialog", "Print"})) << "Cancel did not close the print dialog";
  ASSERT_FALSE(run.exit_status(0ms)) << run.error_text();
  // The page answers: Escape closes the preview, the products are back.
  activate(id);
  keys("Escape");
  EXPECT_TRUE(page.gone(kPrintSheet)) << "the preview stayed";
  EXPECT_TRUE(page.wait(kPrintLabels)) << "the products are back\n" << page.outline();
  capture_drawn(id, shot("settings-print-cancelled"));

  // Settings › Data & exports; "Export CSV" of the products.
  ASSERT_NO_FATAL_FAILURE(
      open_page(page, id, "Settings", {"landmark", "Settings categories"}, "settings-account-access"));
  ASSERT_NO_FATAL_FAILURE(open_category(page, id, "Data & exports", "settings-data-exports"));
  const fs::path report = saved / "products.csv";
  ASSERT_NO_FATAL_FAILURE(save_through_dialog(page, dialogs, {"push button", "Export products CSV"},
                                              "settings-export-save-dialog", report));
  EXPECT_EQ(read_file(report), kCatalogueCsv);
  EXPECT_TRUE(page_shows(run, page_line("status", "CSV exported")));

  const fs::path backup = saved / "inventory-backup.sqlite3";
  ASSERT_NO_FATAL_FAILURE(save_through_dialog(page, dialogs, {"push button", "Download Backup"},
                                              "settings-backup-save-dialog", backup));
  EXPECT_TRUE(page_shows(run, page_line("status", "Database backup downloaded.")));
  capture_drawn(id, shot("settings-backup-downloaded"));

  EXPECT_EQ(read_file(backup).substr(0, 16), std::string("SQLite format 3\0", 16));
  EXPECT_EQ(read_rows(backup, "PRAGMA integrity_check"), std::vector<std::string>{"ok"});
  EXPECT_EQ(read_rows(backup, "SELECT count(*) FROM sessions"), std::vector<std::string>{"0"});
  EXPECT_EQ(read_rows(backup, "SELECT count(*) FROM products"),
            read_rows(home.database(), "SELECT count(*) FROM products"));
  EXPECT_EQ(read_rows(backup, "SELECT sku FROM products ORDER BY sku"),
            (std::vector<std::string>{"RICE-5", "SOAP-1", "TEA-100"}));
  EXPECT_EQ(read_rows(backup, "SELECT email, role FROM users"), std::vector<std::string>{"ann@example.com|owner"});
  // Each file was moved into place whole: nothing is left beside them.
  EXPECT_EQ(names_in(saved), (std::vector<std::string>{"inventory-backup.sqlite3", "products.csv"}));

  // "Restore Backup" (a file field) opens the file chooser; the backup
  // chosen there, the page asks before restoring.
  const std::string before = database_dump(home.database());
  const auto choose_backup = [&](const std::string& step) {
    ASSERT_TRUE(page.press(kRestoreBackup)) << page.outline();
    ASSERT_TRUE(dialogs.wait({"file chooser", "Select File"})) << "no file chooser";
    capture("root", shot(step + "-file-chooser"));
    ASSERT_TRUE(choose_file(dialogs, near_limit)) << "the file chooser stayed";
    activate(id);
  };

  ASSERT_NO_FATAL_FAILURE(choose_backup("settings-restore-declined"));
  const auto asked = run.report("script-dialog-1", 60s);
  ASSERT_TRUE(asked) << "no confirmation";
  EXPECT_EQ(*asked, (json{{"kind", "confirm"}, {"message", restore_question(near_limit.filename().string())}}));
  capture("root", shot("settings-restore-confirm"));
  EXPECT_EQ(database_dump(home.database()), before) << "changed while asking";
  keys("Escape");
  // Declined: still in Data & exports, the page answers again.
  EXPECT_TRUE(page.wait(kRestoreBackup)) << "still in Data & exports\n" << page.outline();
  EXPECT_TRUE(page.wait(kDataExports));
  capture_drawn(id, shot("settings-restore-declined"));

  ASSERT_NO_FATAL_FAILURE(choose_backup("settings-restore-accepted"));
  const auto asked_again = run.report("script-dialog-2", 60s);
  ASSERT_TRUE(asked_again) << "no second confirmation";
  EXPECT_EQ(*asked_again, *asked);
  // The page waits on that question: no dialog can follow it yet.
  EXPECT_FALSE(run.has_report("script-dialog-3"));
  EXPECT_EQ(database_dump(home.database()), before) << "the declined restore changed the database";
  capture("root", shot("settings-restore-confirm-again"));
  keys("Return");

  // The page reads and sends 50 MB; the program checks every page of it.
  const auto alert = run.report("script-dialog-3", 300s);
  ASSERT_TRUE(alert) << "no alert after the restore";
  EXPECT_EQ(*alert, (json{{"kind", "alert"}, {"message", kRestoredAlert}}));
  capture("root", shot("settings-restore-alert"));
  EXPECT_EQ(read_rows(home.database(), "SELECT email FROM users"), std::vector<std::string>{"bo@example.com"});
  EXPECT_EQ(read_rows(home.database(), "SELECT sku FROM products ORDER BY sku"),
            (std::vector<std::string>{"BK-1", "BK-2"}));
  EXPECT_EQ(read_rows(home.database(), "SELECT count(*) FROM sessions"), std::vector<std::string>{"0"});
  EXPECT_EQ(read_rows(home.database(), "PRAGMA integrity_check"), std::vector<std::string>{"ok"});

  keys("Return");
  EXPECT_TRUE(page.wait(kWelcome)) << "the sign-in screen\n" << page.outline();
  EXPECT_TRUE(page.gone(kWorkspacePages));
  capture_drawn(id, shot("settings-restore-signed-out"));

  XSession::get().run("wmctrl -c 'QUARNO ORVEX'");
  EXPECT_EQ(run.exit_status(), 0);
  // Asked once every report has been read.
  EXPECT_FALSE(run.has_report("web-process-terminated"));
  if (HasFailure()) std::fprintf(stderr, "The program's standard error:\n%s\n", run.error_text().c_str());
}

// Sixty products, each with its own name, SKU and code (the SKU, as they
// have no barcode): a label sheet of several pages.
constexpr int kLabelCards = 60;
constexpr const char* kLabelCatalogueSql = R"sql(
WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 60)
INSERT INTO products(name,sku,category,minimum,barcode,unit,cost_price,selling_price)
SELECT printf('Label card %02d', i), printf('LC-%02d', i), 'Labels', 0, '', 'pcs', 1, i + 0.5 FROM n;
)sql";

// Each page's lines of the PDF `file`, as pdftotext reads them.
std::vector<std::vector<std::string>> pdf_page_lines(const fs::path& file) {
  const ProgramRun read = run_child({.argv = {"/usr/bin/pdftotext", file.string(), "-"}}, "");
  EXPECT_EQ(read.status, 0) << "pdftotext (poppler-utils, see scripts/install-deps.sh) did not read " << file;
  std::vector<std::vector<std::string>> pages(1);
  for (size_t at = 0; at < read.out.size();) {
    const size_t end = std::min(read.out.find_first_of("\n\f", at), read.out.size());
    pages.back().push_back(read.out.substr(at, end - at));
    if (end < read.out.size() && read.out[end] == '\f') pages.emplace_back();
    at = end + 1;
  }
  if (pages.back().empty()) pages.pop_back();
  return pages;
}

// Whether a PDF file is written to its end.
bool complete_pdf(const fs::path& file) {
  std::error_code error;
  if (fs::file_size(file, error) < 1024 || error) return false;
  const std::string text = read_file(file);
  return text.rfind("%%EOF") != std::string::npos && text.size() - text.rfind("%%EOF") < 16;
}

// The label sheet printed from the program through the print dialog to a
// file, as a shop prints it: WebKit cuts a card that crosses a page's end
// unless the sheet's print layout lets it move the card's whole row on, so
// every card's brand line, name, SKU line and code must be on one page.
TEST_F(SettingsInWindow, PrintedLabelSheetKeepsEveryCardWhole) {
  Workspace home;
  ASSERT_NO_FATAL_FAILURE(register_owner(home.data(), "Ann Owner", "ann@example.com"));
  ASSERT_NO_FATAL_FAILURE(write_rows(home.database(), kLabelCatalogueSql));
  // GTK's "Print to File" writes output.pdf into the documents folder.
  const fs::path printed = home.dir / "printed";
  fs::create_directories(printed);
  fs::create_directories(home.dir / "config");
  std::ofstream(home.dir / "config" / "user-dirs.dirs") << "XDG_DOCUMENTS_DIR=\"" << printed.string() << "\"\n";
  const fs::path sheet = printed / "output.pdf";

  DesktopRun run(kProgram, program_env(home, {"XDG_CONFIG_HOME=" + (home.dir / "config").string()}));
  const Controls page(run.pid());
  const Controls dialogs(run.pid(), Reach::native);
  const std::string id = sign_in(page, home, "ann@example.com", "labels-print");
  ASSERT_FALSE(id.empty()) << run.error_text();
  Accessible print;
  ASSERT_NO_FATAL_FAILURE(open_label_print_dialog(page, dialogs, id, "labels-print-products", print));
  // "Print to File", the only printer, chosen from the keyboard in the
  // printer list; Print takes it once it is enabled.
  activate(window_titled("Print"));
  ASSERT_TRUE(print.find({"table", ""}).focus()) << print.outline();
  keys("End");
  Accessible print_button;
  ASSERT_TRUE(eventually(
      [&] {
        print_button = print.find({"push button", "Print"});
        return print_button && print_button.has_state(ATSPI_STATE_SENSITIVE);
      },
      30s))
      << print.outline();
  capture("root", shot("labels-print-dialog"));
  ASSERT_TRUE(print_button.press());
  ASSERT_TRUE(dialogs.gone({"dialog", "Print"})) << "the print dialog stayed";
  ASSERT_TRUE(eventually([&] { return complete_pdf(sheet); }, 120s)) << "no sheet printed to " << sheet;

  const auto pages = pdf_page_lines(sheet);
  ASSERT_GE(pages.size(), 3u) << "a sheet of several pages";
  const auto pages_with = [&](const std::function<bool(const std::string&)>& holds) {
    std::vector<size_t> found;
    for (size_t at = 0; at < pages.size(); ++at)
      if (std::any_of(pages[at].begin(), pages[at].end(), holds)) found.push_back(at + 1);
    return found;
  };
  for (int card = 1; card <= kLabelCards; ++card) {
    char number[4];
    std::snprintf(number, sizeof number, "%02d", card);
    const std::string sku = std::string("LC-") + number;
    const auto name_on = pages_with([&](const std::string& line) { return line == std::string("Label card ") + number; });
    const auto sku_on = pages_with([&](const std::string& line) { return line.starts_with("SKU: " + sku + " "); });
    const auto code_on = pages_with([&](const std::string& line) { return line == sku; });
    ASSERT_EQ(name_on.size(), 1u) << "card " << number;
    EXPECT_EQ(sku_on, name_on) << "card " << number << ": SKU line and name on one page";
    EXPECT_EQ(code_on, name_on) << "card " << number << ": code and name on one page";
  }
  // The brand line, letter-spaced, comes apart into letters: as many on a
  // page as names.
  for (size_t at = 0; at < pages.size(); ++at) {
    std::string letters;
    size_t names = 0;
    for (const std::string& line : pages[at]) {
      if (line.starts_with("Label card ")) ++names;
      for (char c : line)
        if (c != ' ') letters += c;
    }
    size_t brands = 0;
    for (size_t found = 0; (found = letters.find("QUARNOCENTRALSTORE", found)) != std::string::npos; ++found) ++brands;
    EXPECT_EQ(brands, names) << "page " << at + 1 << ": a brand line for every name";
  }

  activate(id);
  keys("Escape");
  EXPECT_TRUE(page.gone(kPrintSheet)) << "the preview stayed";
  XSession::get().run("wmctrl -c 'QUARNO ORVEX'");
  EXPECT_EQ(run.exit_status(), 0);
  if (HasFailure()) std::fprintf(stderr, "The program's standard error:\n%s\n", run.error_text().c_str());
}

// The first node at or below `node`, depth first, for which `holds` is true.
template <class Holds>
Accessible first_node(const Accessible& node, Holds holds) {
  if (!node || holds(node)) return node;
  for (const Accessible& child : node.children())
    if (Accessible found = first_node(child, holds)) return found;
  return {};
}

// Settings › Data & exports' "Last refreshed at ..." as it reads now: it
// changes with every applied snapshot load (they come seconds apart), and
// the page draws it in the same update as the error line.
std::string last_refreshed(pid_t program) {
  const std::string start = "Last refreshed at ";
  const Accessible line = first_node(application_of(program), [&](const Accessible& node) {
    return node.role() == "paragraph" && node.text().starts_with(start);
  });
  return line.text();
}

// The next "Last refreshed at ..." after `seen`, within a minute; "" when
// no load applied.
std::string next_refresh(pid_t program, const std::string& seen) {
  std::string now;
  eventually([&] { return !(now = last_refreshed(program)).empty() && now != seen; }, 60s);
  return now != seen ? now : std::string();
}

// The workspace's error line: the alert that holds "Retry" (AT-SPI names an
// alert "notification"), or nothing while the page shows none.
Accessible error_line(const DesktopRun& run) {
  return first_node(application_of(run.pid()), [](const Accessible& node) {
    return node.role() == "notification" && node.find({"push button", "Retry"});
  });
}

// Whether the workspace's error line shows `text` now: the line is on the
// page, and the last text the probe saw in it is `text`. WebKit does not
// expose that line's own words on the accessibility bus, only its button; a
// line removed, or given another text, is reported by neither.
bool error_line_shows(DesktopRun& run, const std::string& text) {
  if (!error_line(run)) return false;
  std::string last;
  for (const json& shown : run.numbered_reports("page-line-"))
    if (shown.value("class", "") == "error page-error") last = shown.value("text", "");
  return last == text;
}

// A small window of another program on the test display, titled `title`,
// closed when it goes.
struct OtherWindow {
  explicit OtherWindow(const std::string& title)
      : pid(spawn_child({"xmessage", "-title", title, "A window beside the program"},
                        {"DISPLAY=" + XSession::get().display()}, -1, -1)),
        id(pid > 0 ? window_titled(title) : std::string()) {}
  ~OtherWindow() {
    if (pid <= 0) return;
    kill(pid, SIGTERM);
    wait_for_exit(pid, 10s);
  }
  const pid_t pid;
  const std::string id;
};

// A catalogue too large for its snapshot answer to pass inline: the
// program holds the answer and the page reads it from the program's socket,
// as a shop with a large catalogue has it. The first rows are drawn from it,
// and a movement posted beside the window shows in them after a load. In
// the smallest window the first row's actions stay in view and take a click.
TEST_F(SettingsInWindow, ALargeCatalogueIsDrawnFromItsHeldAnswerAndFollowsItsMovements) {
  Workspace home;
  ASSERT_NO_FATAL_FAILURE(register_owner(home.data(), "Ann Owner", "ann@example.com"));
  ASSERT_NO_FATAL_FAILURE(write_rows(home.database(), R"sql(
INSERT INTO products(name,sku,category,minimum,unit)
  WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 3000)
  SELECT printf('Held product %04d', i), printf('HELD-%04d', i), 'Shelves and racks', 1, 'pcs' FROM n;
INSERT INTO movements(product_id,quantity,reason,location_id) VALUES(1,7,'receipt',1);
)sql"));
  const json signed_in = stockpipe(
      home.data(), {{"command", "auth"}, {"auth", {{"action", "login"}, {"email", "ann@example.com"}, {"password", kPassword}}}});
  ASSERT_TRUE(signed_in.contains("data")) << signed_in.dump();
  const std::string token = signed_in["data"]["token"];
  const auto snapshot = run_program("stockpipe", json{{"command", "snapshot"}, {"session", token}}.dump(),
                                    {"XDG_DATA_HOME=" + home.data().string()});
  ASSERT_GT(snapshot.out.size(), 256u * 1024) << "an answer that small passes inline";

  DesktopRun run(kProgram, program_env(home));
  const Controls page(run.pid());
  const std::string id = sign_in(page, home, "ann@example.com", "held");
  ASSERT_FALSE(id.empty()) << run.error_text();
  ASSERT_NO_FATAL_FAILURE(open_page(page, id, "Products", {"heading", "Product catalogue"}, "held-products"));
  // The stock on hand in the first product's row, as drawn.
  const auto first_on_hand = [&] {
    const Accessible row = first_node(application_of(run.pid()), [](const Accessible& node) {
      if (node.role() != "table row") return false;
      const auto cells = node.children();
      return !cells.empty() && cells.front().text().starts_with("Held product 0001");
    });
    const auto cells = row.children();
    return cells.size() > 2 ? cells[2].text() : std::string();
  };
  EXPECT_TRUE(eventually([&] { return first_on_hand() == "7 pcs"; }, 60s)) << page.outline();
  capture_drawn(id, shot("held-products-drawn"));

  const json moved = stockpipe(home.data(), {{"command", "warehouse_operation"},
                                             {"session", token},
                                             {"operation",
                                              {{"action", "move"},
                                               {"product", 1},
                                               {"location", 1},
                                               {"quantity", 5},
                                               {"reference", "beside the window"}}}});
  ASSERT_TRUE(moved.contains("data")) << moved.dump();
  EXPECT_TRUE(eventually([&] { return first_on_hand() == "12 pcs"; }, 60s))
      << "the movement never showed: " << first_on_hand();
  capture_drawn(id, shot("held-products-moved"));

  // In the smallest window the table is wider than its box, and the first
  // row's actions stay pinned inside the window, where a click of the
  // pointer at the place drawn opens the product's dialog.
  XSession::get().run("xdotool windowsize --sync " + id + " 900 650");
  const auto first_row_action = [&](const std::string& name) {
    const Accessible row = first_node(application_of(run.pid()), [](const Accessible& node) {
      if (node.role() != "table row") return false;
      const auto cells = node.children();
      return !cells.empty() && cells.front().text().starts_with("Held product 0001");
    });
    return row.find({"push button", name});
  };
  const auto inside = [](const Accessible& control) {
    const auto [x, y, width, height] = control.extents();
    return width > 0 && height > 0 && x >= 0 && y >= 0 && x + width <= 900 && y + height <= 650;
  };
  EXPECT_TRUE(eventually([&] { return inside(first_row_action("Edit")) && inside(first_row_action("Archive")); }, 60s))
      << page.outline();
  capture_drawn(id, shot("held-products-900x650"));
  const auto [x, y, width, height] = first_row_action("Edit").extents();
  XSession::get().run("xdotool mousemove --window " + id + " " + std::to_string(x + width / 2) + " " +
                      std::to_string(y + height / 2) + " click 1");
  EXPECT_TRUE(page.wait({"entry", "Product name", true}, 60s)) << "a click on the pinned Edit opened no dialog";
  keys("Escape");
  ASSERT_TRUE(page.gone({"entry", "Product name", true})) << page.outline();

  EXPECT_FALSE(run.has_report("web-process-terminated"));

  // The page's own "Close window", pressed with the pointer on the right
  // half of the button while the list is long enough to scroll: the
  // window's scroll bar must not lie over it. Another page and back first:
  // Products opens at the window's top again.
  ASSERT_NO_FATAL_FAILURE(open_page(page, id, "Stock ledger", {"heading", "Stock ledger"}, "held-ledger"));
  ASSERT_NO_FATAL_FAILURE(open_page(page, id, "Products", {"heading", "Product catalogue"}, "held-products-again"));
  // Once the rows are drawn the window scrolls, and its scroll bar takes
  // its place beside the page.
  ASSERT_TRUE(eventually([&] { return static_cast<bool>(first_row_action("Edit")); }, 60s)) << page.outline();
  Accessible close;
  EXPECT_TRUE(eventually([&] { return (close = page.find({"push button", "Close window"})) && close.extents()[1] >= 0; }, 60s))
      << "the window did not go back to its top\n" << page.outline();
  const auto [close_x, close_y, close_width, close_height] = close.extents();
  XSession::get().run("xdotool mousemove --window " + id + " " + std::to_string(close_x + close_width * 3 / 4) + " " +
                      std::to_string(close_y + close_height / 2) + " click 1");
  const auto closed = run.exit_status(30s);
  EXPECT_EQ(closed, 0) << "a click on the right half of \"Close window\" did not close the window";
  if (!closed) {
    XSession::get().run("wmctrl -c 'QUARNO ORVEX'");
    EXPECT_EQ(run.exit_status(), 0);
  }
  if (HasFailure()) std::fprintf(stderr, "The program's standard error:\n%s\n", run.error_text().c_str());
}

// Saving onto a disk that takes no more bytes: the backup over last week's
// file and a products report under a new name both fail; the page shows
// the reason where it would have confirmed the save, the earlier file
// stays as it was and nothing is left beside it. The report's failure stays
// in the workspace's error line through the snapshot loads that follow,
// timed ones and the one a regained focus asks for; its Retry, which names
// the report, saves that report again through the save dialog, and into a
// folder with room it is written whole and confirmed. A report whose save
// dialog is cancelled says nothing at all.
TEST_F(SettingsInWindow, AFailedSaveShowsItsReason) {
  Workspace home;
  ASSERT_NO_FATAL_FAILURE(register_owner(home.data(), "Ann Owner", "ann@example.com"));
  ASSERT_NO_FATAL_FAILURE(write_rows(home.database(), kCatalogueSql));
  FullFolder full(home.dir / "full");
  if (!full.ready()) GTEST_SKIP() << "this process may not mount a tmpfs";
  const fs::path earlier = full.path() / "inventory-backup.sqlite3";
  const std::string earlier_bytes = "the backup of last week";
  std::ofstream(earlier, std::ios::binary) << earlier_bytes;
  full.close_to_new_bytes();
  const auto before = names_in(full.path());
  const json failure = page_line("alert", "The file could not be saved: " + full.reason());

  DesktopRun run(kProgram, program_env(home));
  const Controls page(run.pid());
  const Controls dialogs(run.pid(), Reach::native);
  const std::string id = sign_in(page, home, "ann@example.com", "settings-full");
  ASSERT_FALSE(id.empty()) << run.error_text();
  ASSERT_NO_FATAL_FAILURE(
      open_page(page, id, "Settings", {"landmark", "Settings categories"}, "settings-full-account-access"));
  ASSERT_NO_FATAL_FAILURE(open_category(page, id, "Data & exports", "settings-full-data-exports"));

  // "Download Backup", saved over the earlier file: the dialog asks before
  // replacing it.
  ASSERT_TRUE(page.press({"push button", "Download Backup"}));
  ASSERT_TRUE(answer_save_dialog(dialogs, &earlier)) << "the save dialog stayed";
  EXPECT_TRUE(page_shows(run, failure)) << "no failure shown";
  capture_drawn(id, shot("settings-full-backup-failed"));

  // "Export CSV" of the products, cancelled, then saved under a new name.
  const Control export_products{"push button", "Export products CSV"};
  ASSERT_TRUE(page.press(export_products));
  ASSERT_TRUE(answer_save_dialog(dialogs, nullptr)) << "Cancel did not close the save dialog";
  ASSERT_TRUE(page.press(export_products));
  const fs::path products = full.path() / "products.csv";
  ASSERT_TRUE(answer_save_dialog(dialogs, &products)) << "the save dialog stayed";
  // In the workspace's error line, not the backup section's.
  json report_failure = failure;
  report_failure["class"] = "error page-error";
  EXPECT_TRUE(page_shows(run, report_failure)) << "no failure shown for the report";
  capture_drawn(id, shot("settings-full-report-failed"));

  // Two loads apply; the failure is still there after each.
  std::string refreshed = last_refreshed(run.pid());
  for (const char* when : {"after a load", "after a second load"}) {
    refreshed = next_refresh(run.pid(), refreshed);
    ASSERT_FALSE(refreshed.empty()) << "no snapshot load applied " << when;
    EXPECT_TRUE(error_line_shows(run, report_failure["text"])) << "the failure went " << when;
  }
  // Another window takes the focus and gives it back: a load follows.
  {
    const OtherWindow elsewhere("Elsewhere");
    ASSERT_FALSE(elsewhere.id.empty()) << "the other window never came";
    activate(elsewhere.id);
    activate(id);
  }
  refreshed = next_refresh(run.pid(), refreshed);
  EXPECT_FALSE(refreshed.empty()) << "no snapshot load applied after the focus came back";
  EXPECT_TRUE(error_line_shows(run, report_failure["text"])) << "the failure went after a change of focus";
  capture_drawn(id, shot("settings-full-report-failed-refreshed"));

  const auto lines = run.numbered_reports("page-line-");
  EXPECT_FALSE(shows(lines, page_line("status", "Database backup downloaded.")));
  EXPECT_FALSE(shows(lines, page_line("status", "CSV exported"))) << "the cancelled or failed report was confirmed";
  EXPECT_EQ(read_file(earlier), earlier_bytes);
  EXPECT_EQ(names_in(full.path()), before);

  // Retry, held by the pointer so that its title shows in the capture, then
  // pressed: the save dialog again, this time onto a folder with room.
  const Accessible retry = error_line(run).find({"push button", "Retry"});
  ASSERT_TRUE(retry) << page.outline();
  EXPECT_EQ(retry.description(), "Save quarno-products.csv again");
  const auto [x, y, width, height] = retry.extents();
  XSession::get().run("xdotool mousemove --window " + id + " " + std::to_string(x + width / 2) + " " +
                      std::to_string(y + height / 2));
  capture_drawn("root", shot("settings-full-report-retry"));
  const fs::path roomy = home.dir / "saved";
  fs::create_directories(roomy);
  const fs::path retried = roomy / "products.csv";
  ASSERT_TRUE(retry.press());
  ASSERT_TRUE(answer_save_dialog(dialogs, &retried)) << "Retry opened no save dialog, or it stayed";
  // The file gets its name only once it is whole.
  ASSERT_TRUE(eventually([&] { return fs::exists(retried); }, 30s)) << "Retry saved nothing";
  EXPECT_EQ(read_file(retried), kCatalogueCsv);
  EXPECT_TRUE(page_shows(run, page_line("status", "CSV exported"))) << "the retried report was not confirmed";
  capture_drawn(id, shot("settings-full-report-retried"));
  EXPECT_TRUE(eventually([&] { return !error_line(run); }, 60s)) << "the failure stayed after the report was saved";
  EXPECT_EQ(names_in(roomy), std::vector<std::string>{"products.csv"});
  EXPECT_EQ(names_in(full.path()), before);

  EXPECT_FALSE(run.has_report("web-process-terminated"));
  XSession::get().run("wmctrl -c 'QUARNO ORVEX'");
  EXPECT_EQ(run.exit_status(), 0);
  if (HasFailure()) std::fprintf(stderr, "The program's standard error:\n%s\n", run.error_text().c_str());
}

// The staging folders of this test's temporary folder, by name, but for
// those the test planted there itself.
std::vector<std::string> staging_folders(const fs::path& tmp, const std::vector<std::string>& planted) {
  std::vector<std::string> found;
  for (const std::string& name : names_in(tmp))
    if (name.starts_with("quarno-orvex-download-") && std::ranges::find(planted, name) == planted.end())
      found.push_back(name);
  return found;
}

// How far a backup's save has come, as seen from outside: 1 once the web
// view's staging folder exists, 2 once the file in it has bytes, 3 once
// anything has appeared in the chosen folder.
int save_progress(const fs::path& tmp, const std::vector<std::string>& planted, const fs::path& chosen_folder) {
  std::error_code ec;
  if (!fs::is_empty(chosen_folder, ec)) return 3;
  int reached = 0;
  for (const std::string& name : staging_folders(tmp, planted)) {
    reached = std::max(reached, 1);
    for (const auto& entry : fs::directory_iterator(tmp / name, ec))
      if (entry.is_regular_file(ec) && entry.file_size(ec) > 0 && !ec) reached = 2;
  }
  return reached;
}

// Like `eventually`, but asked every millisecond: the moments of a save
// that the kill loop aims at last a fraction of a second.
template <class Done>
bool promptly(Done done, std::chrono::milliseconds timeout) {
  const auto end = std::chrono::steady_clock::now() + timeout;
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(1ms);
  }
  return true;
}

// The kill loop, in a test entry of its own beside the dialogs': it starts
// the program four times.
class KilledSaveInWindow : public SettingsInWindow {};

// A backup's save killed at sampled moments of its progress leaves the web
// view's copy of the whole workspace (password hashes included) in the
// temporary folder; the next start removes it, and so does the next save
// for a copy that appears later. Folders of the same prefix that are not
// exactly what a killed save leaves (another file beside the download; a
// folder of another account) stay through every start and save.
TEST_F(KilledSaveInWindow, AKilledBackupSaveLeavesNoCopyBehind) {
  Workspace home;
  ASSERT_NO_FATAL_FAILURE(register_owner(home.data(), "Ann Owner", "ann@example.com"));
  // About 8 MiB of rows that no page draws: a backup that takes the web
  // view a while to write, as a real shop's does.
  ASSERT_NO_FATAL_FAILURE(write_rows(home.database(), R"sql(
INSERT INTO login_attempts(email,attempts,reset_at)
  WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 2)
  SELECT 'padding-' || i || '-' || hex(randomblob(1048576)), 0, 4102444800 FROM n;
)sql"));
  const fs::path tmp = home.dir / "tmp";
  const fs::path saved = home.dir / "saved";
  fs::create_directories(tmp);
  fs::create_directories(saved);
  const auto owner_only = [](const fs::path& folder) {
    fs::create_directory(folder);
    fs::permissions(folder, fs::perms::owner_all, fs::perm_options::replace);
    return folder;
  };
  std::vector<std::string> planted = {"quarno-orvex-download-Notes1"};
  const fs::path with_notes = owner_only(tmp / planted[0]);
  std::ofstream(with_notes / "download") << "SQLite format 3";
  std::ofstream(with_notes / "notes.txt") << "kept";
  const fs::path foreign = tmp / "quarno-orvex-download-Other1";
  if (::geteuid() == 0) {
    owner_only(foreign);
    std::ofstream(foreign / "download") << "SQLite format 3";
    ASSERT_EQ(::chown((foreign / "download").c_str(), 65534, 65534), 0);
    ASSERT_EQ(::chown(foreign.c_str(), 65534, 65534), 0);
    planted.push_back(foreign.filename().string());
  }
  const auto planted_stay = [&] {
    EXPECT_EQ(names_in(with_notes), (std::vector<std::string>{"download", "notes.txt"}));
    if (::geteuid() == 0) {
      EXPECT_EQ(names_in(foreign), std::vector<std::string>{"download"});
    }
  };
  const std::vector<std::string> env = program_env(home, {"TMPDIR=" + tmp.string()});

  // Starts the program, finds no staging folder of its own left once it
  // has started, and opens Settings › Data & exports.
  const auto start = [&](DesktopRun& run, const Controls& page, const std::string& step) {
    EXPECT_TRUE(eventually([&] { return staging_folders(tmp, planted).empty(); }, 60s))
        << "left after a new start: " << ::testing::PrintToString(staging_folders(tmp, planted));
    planted_stay();
    const std::string id = sign_in(page, home, "ann@example.com", step);
    ASSERT_FALSE(id.empty()) << run.error_text();
    ASSERT_NO_FATAL_FAILURE(open_page(page, id, "Settings", {"landmark", "Settings categories"}, step + "-settings"));
    ASSERT_NO_FATAL_FAILURE(open_category(page, id, "Data & exports", step + "-data-exports"));
  };

  const Control save_dialog{"file chooser", "Save File"};
  bool ever_left = false;
  for (const auto& [moment, progress] : {std::pair{"staging folder made", 1}, std::pair{"staged file growing", 2},
                                         std::pair{"chosen file appearing", 3}}) {
    SCOPED_TRACE(moment);
    DesktopRun run(kProgram, env);
    const Controls page(run.pid());
    const Controls dialogs(run.pid(), Reach::native);
    ASSERT_NO_FATAL_FAILURE(start(run, page, "settings-killed-save"));
    // A folder of its own for each save: what a killed save left in the
    // chosen folder must not count as the next one's progress.
    const fs::path chosen_folder = saved / std::to_string(progress);
    fs::create_directories(chosen_folder);
    const fs::path chosen = chosen_folder / "backup.sqlite3";
    ASSERT_TRUE(page.press({"push button", "Download Backup"}));
    const Accessible dialog = dialogs.wait(save_dialog);
    ASSERT_TRUE(dialog) << "no save dialog";
    ASSERT_TRUE(dialogs.field_labelled("Name:").set_text(chosen.string()));
    ASSERT_TRUE(dialog.find({"push button", "Save"}).press());
    // Killed as soon as the save has come this far (or further, when the
    // moment passed between two looks).
    int reached = 0;
    EXPECT_TRUE(promptly([&] { return (reached = save_progress(tmp, planted, chosen_folder)) >= progress; }, 120s))
        << "the save never came this far";
    ::kill(run.pid(), SIGKILL);
    // Once its web processes have gone too: none of them writes any more.
    ASSERT_TRUE(run.exit_status(60s)) << "the program did not end";
    const auto left = staging_folders(tmp, planted);
    std::fprintf(stderr, "[ killed    ] at %s (reached %d): %zu staging folder(s) left\n", moment, reached,
                 left.size());
    ever_left = ever_left || !left.empty();
  }
  EXPECT_TRUE(ever_left) << "no kill caught a save with its staged copy: the loop showed nothing";

  // A new start removes what the last kill left; a copy left later (by
  // another instance's killed save, say) goes with the next save.
  DesktopRun run(kProgram, env);
  const Controls page(run.pid());
  const Controls dialogs(run.pid(), Reach::native);
  ASSERT_NO_FATAL_FAILURE(start(run, page, "settings-save-after-kill"));
  const fs::path abandoned = owner_only(tmp / "quarno-orvex-download-Later1");
  std::ofstream(abandoned / "download") << "SQLite format 3";
  ASSERT_TRUE(page.press({"push button", "Download Backup"}));
  const fs::path chosen = saved / "final-backup.sqlite3";
  ASSERT_TRUE(answer_save_dialog(dialogs, &chosen)) << "the save dialog stayed";
  EXPECT_TRUE(page_shows(run, page_line("status", "Database backup downloaded.")));
  EXPECT_EQ(read_rows(chosen, "SELECT email FROM users"), std::vector<std::string>{"ann@example.com"});
  EXPECT_TRUE(eventually([&] { return staging_folders(tmp, planted).empty(); }, 60s))
      << "left after a further save: " << ::testing::PrintToString(staging_folders(tmp, planted));
  planted_stay();

  XSession::get().run("wmctrl -c 'QUARNO ORVEX'");
  EXPECT_EQ(run.exit_status(), 0);
  if (HasFailure()) std::fprintf(stderr, "The program's standard error:\n%s\n", run.error_text().c_str());
  // Everything else was checked; what could not be is reported as a skip.
  if (::geteuid() != 0) GTEST_SKIP() << "a folder of another account was left out: only root can make one here";
}

// The update panel's run, in a test entry of its own beside the dialogs'.
class UpdatePanelInWindow : public SettingsInWindow {};

// The update check after sign-in finds 1.2.0 and the page opens Settings ›
// About on it. Installing from the panel a package whose signature is not
// its own never runs the installer, and the program goes on; once the feed
// publishes the true signature, the same button runs the installer and the
// program ends with status 0.
TEST_F(UpdatePanelInWindow, RefusesAForeignSignatureThenInstalls) {
  Workspace home;
  ASSERT_NO_FATAL_FAILURE(register_owner(home.data(), "Ann Owner", "ann@example.com"));
  const fs::path marker = home.dir / "installed";
  const std::string installer = "#!/bin/sh\necho installed > '" + marker.string() + ".part'\nmv '" +
                                marker.string() + ".part' '" + marker.string() + "'\n";
  const SigningKey key;
  std::atomic<bool> truly_signed{false};
  std::string release_true, release_foreign;
  // The first check waits until the test has seen the workspace without
  // an update.
  Gate first_check;
  HttpsFeed feed([&](const std::string& path) -> FeedAnswer {
    if (path == "/package") return {.body = installer};
    first_check.wait(120s);
    return {.body = truly_signed ? release_true : release_foreign};
  });
  struct OpenAtEnd {
    Gate& gate;
    ~OpenAtEnd() { gate.open(); }
  } open_at_end{first_check};
  const auto release = [&](const std::string& signature) {
    return json{{"version", "1.2.0"},
                {"notes", "Faster stock counts and a new label layout."},
                {"platforms", {{kPlatform, {{"url", feed.base() + "/package"}, {"signature", signature}}}}}}
        .dump();
  };
  release_true = release(key.sign(installer));
  release_foreign = release(key.sign(installer + "# another package\n"));

  DesktopRun run(kProgram, program_env(home, {"ORVEX_TEST_UPDATE_FEED=" + feed.base() +
                                                  "/{{target}}/{{arch}}/{{current_version}}",
                                              "ORVEX_TEST_UPDATE_TRUST=" + feed.trust_file(),
                                              "ORVEX_TEST_UPDATE_KEY=" + key.public_key_text()}));
  const Controls page(run.pid());
  const std::string id = sign_in(page, home, "ann@example.com", "settings-update");
  ASSERT_FALSE(id.empty()) << run.error_text();
  const auto paths = [&] {
    std::vector<std::string> out;
    for (const auto& request : feed.requests()) out.push_back(request.path);
    return out;
  };
  const std::string check = std::string("/linux/") + (std::string(kPlatform).substr(6)) + "/1.0.0";
  ASSERT_TRUE(eventually([&] { return !paths().empty(); }, 60s)) << "the workspace did not check for updates";
  first_check.open();
  const Control install_button{"push button", "Install Update & Restart"};
  ASSERT_TRUE(page.wait({"landmark", "About settings"})) << "About did not open\n" << page.outline();
  ASSERT_TRUE(page.wait(install_button)) << page.outline();
  capture_drawn(id, shot("settings-update-about"));

  const auto install = [&] { ASSERT_TRUE(page.press(install_button)) << page.outline(); };
  ASSERT_NO_FATAL_FAILURE(install());
  ASSERT_TRUE(eventually([&] { return paths().size() >= 3; }, 120s)) << "no download";
  // The refusal reaches the page only after the program has judged the
  // package; a started installer would have ended the program instead.
  EXPECT_TRUE(page_shows(run, page_line("status", "The update's signature does not match the package.")))
      << "no refusal shown";
  EXPECT_EQ(paths(), (std::vector<std::string>{check, check, "/package"}));
  EXPECT_FALSE(run.exit_status(0ms)) << "the program ended";
  EXPECT_FALSE(fs::exists(marker));
  const fs::path updates = home.dir / "cache" / "com.quarnosolutions.orvex" / "updates";
  EXPECT_TRUE(!fs::exists(updates) || fs::is_empty(updates)) << "written before the signature held";
  capture_drawn(id, shot("settings-update-refused"));

  truly_signed = true;
  ASSERT_NO_FATAL_FAILURE(install());
  EXPECT_EQ(run.exit_status(120s), 0) << run.error_text();
  EXPECT_TRUE(eventually([&] { return fs::exists(marker); }, 30s)) << "the installer did not run";
  EXPECT_EQ(read_file(marker), "installed\n");
  EXPECT_EQ(paths(), (std::vector<std::string>{check, check, "/package", check, "/package"}));
  EXPECT_FALSE(run.has_report("web-process-terminated"));
  if (HasFailure()) std::fprintf(stderr, "The program's standard error:\n%s\n", run.error_text().c_str());
}

}  // namespace
}  // namespace orvex::testing
