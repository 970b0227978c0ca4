// The desktop program in a real window, on one Xvfb server with openbox:
// the test build carries a test page (tests/window_page) that runs the
// scenario named in ORVEX_TEST_SCENARIO and reports on standard output.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sqlite3.h>
#include <sys/socket.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <regex>
#include <vector>

#include <gtest/gtest.h>
#include <openssl/sha.h>

#include "accessible.h"
#include "desktop_process.h"
#include "full_folder.h"
#include "loopback_client.h"
#include "other_account_connections.h"
#include "page_window.h"
#include "program_runner.h"
#include "temp_dir.h"

namespace orvex::testing {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

constexpr const char* kTestBuild = "quarno_orvex_test_page";

// A data home (XDG data and cache folders) of its own for each test.
struct Home {
  TempDir dir;
  fs::path data() const { return dir.path() / "data"; }
  fs::path database() const { return data() / "com.quarnosolutions.orvex" / "inventory.sqlite3"; }
  std::vector<std::string> env(const std::string& scenario) const {
    return {"DISPLAY=" + XSession::get().display(),
            "XDG_DATA_HOME=" + data().string(),
            "XDG_CACHE_HOME=" + (dir.path() / "cache").string(),
            "HOME=" + dir.path().string(),
            // No credential store for the window tests: the keyring tests own it.
            "DBUS_SESSION_BUS_ADDRESS=unix:path=" + (dir.path() / "no-bus").string(),
            XSession::get().accessibility_env(),
            "ORVEX_TEST_SCENARIO=" + scenario};
  }
};

class DesktopWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!XSession::get().ready()) GTEST_SKIP() << "Xvfb and openbox could not be started";
  }
};

int user_version(const fs::path& file) {
  sqlite3* db = nullptr;
  int version = -1;
  if (sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(db, "PRAGMA user_version", -1, &st, nullptr) == SQLITE_OK && sqlite3_step(st) == SQLITE_ROW)
      version = sqlite3_column_int(st, 0);
    sqlite3_finalize(st);
  }
  sqlite3_close(db);
  return version;
}

// A loopback port that tells whether a request reached it.
struct Listener {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
  int port = 0;
  Listener() {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    listen(fd, 8);
    socklen_t size = sizeof address;
    getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size);
    port = ntohs(address.sin_port);
  }
  ~Listener() { close(fd); }
  // Whether a request arrived. WebKit may open a connection for a
  // navigation before the program refuses it (a preconnect); only a
  // connection that carries bytes is a request.
  bool requested() const {
    bool any = false;
    for (int peer; (peer = accept(fd, nullptr, nullptr)) >= 0;) {
      pollfd wait{.fd = peer, .events = POLLIN};
      char byte;
      if (poll(&wait, 1, 500) == 1 && recv(peer, &byte, 1, 0) == 1) any = true;
      close(peer);
    }
    return any;
  }
};

std::pair<int, int> window_size(const std::string& id) {
  const std::string info = XSession::get().run("xwininfo -id " + id);
  std::smatch w, h;
  std::regex_search(info, w, std::regex("Width: (\\d+)"));
  std::regex_search(info, h, std::regex("Height: (\\d+)"));
  if (w.empty() || h.empty()) return {0, 0};
  return {std::stoi(w[1]), std::stoi(h[1])};
}

// What the shell's answer socket says to one request head sent from
// outside the page: the whole reply, up to the socket's end.
std::string knock(int port, const std::string& head) {
  const int fd = connect_to_loopback(port);
  if (fd < 0) return "";
  send_bytes(fd, head.data(), head.size());
  std::string reply;
  char buffer[65536];
  for (ssize_t got; (got = receive_bytes(fd, buffer, sizeof buffer)) > 0;) reply.append(buffer, static_cast<size_t>(got));
  close_connection(fd);
  return reply;
}

// The payload of the binary messages after a WebSocket upgrade, once the
// server closed normally; empty otherwise.
std::string websocket_payload(std::string_view reply) {
  const size_t body = reply.find("\r\n\r\n");
  if (body == std::string_view::npos) return "";
  std::string payload;
  for (size_t at = body + 4; at + 2 <= reply.size();) {
    const auto byte = [&](size_t i) { return static_cast<unsigned char>(reply[i]); };
    const unsigned opcode = byte(at) & 0x0f;
    uint64_t size = byte(at + 1) & 0x7f;
    at += 2;
    const int extra = size == 126 ? 2 : size == 127 ? 8 : 0;
    if (extra) {
      size = 0;
      for (int i = 0; i < extra; ++i) size = size << 8 | byte(at + i);
      at += extra;
    }
    if (at + size > reply.size()) return "";
    if (opcode == 0x8) return reply.substr(at, size) == "\x03\xe8" ? payload : "";
    payload.append(reply.substr(at, size));
    at += size;
  }
  return "";
}

// The page's answer digest, by its rule: the SHA-256 of the list of the
// SHA-256s of the bytes in blocks of 64 KiB, in lowercase hexadecimal.
std::string answer_digest_of(std::string_view bytes) {
  constexpr size_t kBlock = 64 * 1024;
  std::string list;
  unsigned char sum[SHA256_DIGEST_LENGTH];
  for (size_t at = 0; at < bytes.size(); at += kBlock) {
    const std::string_view block = bytes.substr(at, kBlock);
    SHA256(reinterpret_cast<const unsigned char*>(block.data()), block.size(), sum);
    list.append(reinterpret_cast<const char*>(sum), sizeof sum);
  }
  SHA256(reinterpret_cast<const unsigned char*>(list.data()), list.size(), sum);
  std::string hex;
  for (unsigned char b : sum) {
    char pair[3];
    std::snprintf(pair, sizeof pair, "%02x", b);
    hex += pair;
  }
  return hex;
}

// The held answer at `address`, which the page left unread, knocked on from
// outside the page: every request but a WebSocket one with the page's
// origin, through the socket's own host, for a held name, is refused
// without giving the answer away; that one reads it whole, once.
void expect_held_answer_refusals(const std::string& address, const std::string& digest, int other_port) {
  std::smatch parts;
  ASSERT_TRUE(std::regex_match(address, parts, std::regex(R"(ws://127\.0\.0\.1:(\d+)(/answer/[A-Za-z0-9_-]{43}))")))
      << address;
  const int port = std::stoi(parts[1]);
  const std::string path = parts[2], host = "127.0.0.1:" + std::string(parts[1]);
  const auto head = [](const std::string& target, const std::string& host, const std::string& origin,
                       bool upgrade = true) {
    std::string text = "GET " + target + " HTTP/1.1\r\nHost: " + host + "\r\n";
    if (!origin.empty()) text += "Origin: " + origin + "\r\n";
    if (upgrade)
      text += "Upgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Version: 13\r\n"
              "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n";
    return text + "\r\n";
  };
  const std::string page = "orvex://localhost", other_page = "http://127.0.0.1:" + std::to_string(other_port);
  const struct {
    const char* what;
    std::string head;
    const char* status;
  } refused[] = {
      {"another page's origin", head(path, host, other_page), "HTTP/1.1 403 "},
      {"no origin", head(path, host, ""), "HTTP/1.1 403 "},
      {"another host name for the address", head(path, "localhost:" + std::string(parts[1]), page), "HTTP/1.1 403 "},
      {"two origins", head(path, host, page + "\r\nOrigin: " + other_page), "HTTP/1.1 403 "},
      {"not a WebSocket request", head(path, host, page, false), "HTTP/1.1 400 "},
      {"another name", head("/answer/" + std::string(43, 'A'), host, page), "HTTP/1.1 404 "},
      {"another page's drop", head(path + "?drop", host, other_page), "HTTP/1.1 403 "},
      {"another name's drop", head("/answer/" + std::string(43, 'A') + "?drop", host, page), "HTTP/1.1 404 "},
      {"another path", head("/" + path.substr(8), host, page), "HTTP/1.1 404 "},
  };
  for (const auto& row : refused) {
    const std::string reply = knock(port, row.head);
    EXPECT_TRUE(reply.starts_with(row.status)) << row.what << ": " << reply.substr(0, 200);
    EXPECT_LT(reply.size(), 200u) << row.what;
  }
  const std::string reply = knock(port, head(path, host, page));
  EXPECT_TRUE(reply.starts_with("HTTP/1.1 101 ")) << reply.substr(0, 200);
  EXPECT_NE(reply.find("Sec-WebSocket-Accept: s3pPLMBiTxaQ9kYGzzhZRbK+xOo=\r\n"), std::string::npos)
      << reply.substr(0, 200);
  EXPECT_EQ(answer_digest_of(websocket_payload(reply)), digest);
  EXPECT_TRUE(knock(port, head(path, host, page)).starts_with("HTTP/1.1 404 ")) << "read twice";
}

// A session of a new owner with enough products that the snapshot answer
// is held by the shell for the page to read; empty when it failed.
std::string owner_with_held_answers(const Home& home) {
  const auto bridge = [&](const json& request) {
    return json::parse(run_program("stockpipe", request.dump(), {"XDG_DATA_HOME=" + home.data().string()}).out,
                       nullptr, false);
  };
  const json owner = bridge({{"command", "auth"},
                             {"auth", {{"action", "register"}, {"name", "Ann Owner"}, {"email", "ann@example.com"},
                                       {"password", "correct horse battery"}}}});
  if (!owner.contains("data")) return "";
  const std::string session = owner["data"]["token"];
  json rows = json::array();
  for (int i = 0; i < 2000; ++i)
    rows.push_back({"Held answer product number " + std::to_string(i), "HELD-" + std::to_string(i), "Shelf", "pcs",
                    "", 0, 1.5, 2.5, 0});
  const json imported = bridge({{"command", "import_products"}, {"session", session}, {"location", 1}, {"rows", rows}});
  return imported.contains("data") ? session : "";
}

// The first run of a fresh workspace sends no request: the database is
// created and migrated at start-up all the same, and local storage written
// then is read by the next run. The second run checks the window, the
// bridge's answers, the window operations and the page's policy.
TEST_F(DesktopWindow, OpensTheWindowAndServesThePage) {
  Home home;
  {
    DesktopRun idle(kTestBuild, home.env("scenario=idle&store=kept"));
    ASSERT_TRUE(idle.report("done")) << idle.error_text();
    EXPECT_EQ(*idle.report("stored"), json(nullptr));
    EXPECT_EQ(idle.exit_status(), 0) << idle.error_text();
    EXPECT_EQ(user_version(home.database()), 8);
  }

  // An owner with enough products that the snapshot answer is held by the
  // shell for the page to read.
  const std::string session = owner_with_held_answers(home);
  ASSERT_FALSE(session.empty());

  Listener outside;
  DesktopRun run(kTestBuild, home.env("scenario=main&hold=60000&session=" + session +
                                      "&port=" + std::to_string(outside.port)));
  ASSERT_TRUE(run.report("done", 60s)) << run.error_text();
  EXPECT_EQ(*run.report("stored"), "kept");

  // The window: its size, its smallest size, and no frame. The page saw
  // its restore end, but the window manager may still be placing the
  // window back.
  const std::string id = window_titled("QUARNO ORVEX");
  ASSERT_FALSE(id.empty());
  eventually([&] { return window_size(id) == std::make_pair(1440, 960); }, 10s);
  EXPECT_EQ(window_size(id), std::make_pair(1440, 960));
  EXPECT_EQ(*run.report("inner-size"), json::parse(R"({"ok":{"width":1440,"height":960}})"));
  const std::string hints = XSession::get().run("xprop -id " + id + " WM_NORMAL_HINTS _MOTIF_WM_HINTS");
  EXPECT_NE(hints.find("minimum size: 900 by 650"), std::string::npos) << hints;
  // _MOTIF_WM_HINTS: flags, functions, decorations (0: none), ...
  EXPECT_TRUE(std::regex_search(hints, std::regex("_MOTIF_WM_HINTS\\(_MOTIF_WM_HINTS\\) = 0x2, 0x0, 0x0"))) << hints;
  // After the page's maximise and restore the view may still be
  // repainting: the page's text is shown once it has done so. The screen is
  // kept for people to look at.
  if (accessibility_ready()) {
    const Controls page(run.pid());
    const Accessible text = page.wait({.role = "section", .text = "Test page"});
    EXPECT_TRUE(eventually([&] { return text.has_state(ATSPI_STATE_SHOWING); }, 30s)) << page.outline();
  }
  XSession::get().run("import -window root " + (fs::path(ORVEX_BINARY_DIR) / "window-test-screenshot.png").string());
  // The window manager answers a size below the smallest with the smallest.
  const auto asked_from = window_size(id);
  XSession::get().run("xdotool windowsize " + id + " 400 300");
  eventually([&] { return window_size(id) != asked_from; }, 10s);
  const auto [width, height] = window_size(id);
  EXPECT_GE(width, 900);
  EXPECT_GE(height, 650);
  EXPECT_NE(XSession::get().run("xprop -id " + id + " _NET_WM_ICON").find("Icon (128 x 128)"), std::string::npos);

  // The page's drag region: a double click toggles the maximised state.
  XSession::get().run("xdotool mousemove --window " + id + " 300 12 click --repeat 2 --delay 80 1");
  EXPECT_TRUE(eventually(
      [&] {
        return XSession::get().run("xprop -id " + id + " _NET_WM_STATE").find("_NET_WM_STATE_MAXIMIZED_HORZ") !=
               std::string::npos;
      },
      10s));

  // The page's policy: no inline script, no request of its own (whether
  // one reached the port is asked once the program has ended).
  EXPECT_EQ(*run.report("policy"), json::parse(R"({"inlineScriptRan":false,"outside":"blocked","desktopFlag":true,
                                                   "stayed":true,"opened":false})"));

  // Answers: the value of a success, which the shell hands over as its
  // JSON text; rejections as text.
  EXPECT_EQ(*run.report("resolve"), json::parse(R"({"ok":{"google_configured":)" ORVEX_GOOGLE_CONFIGURED "}}"));
  EXPECT_EQ(*run.report("resolve-answer"),
            json::parse(R"({"ok":{"text":"{\"google_configured\":)" ORVEX_GOOGLE_CONFIGURED R"(}"}})"));
  const json rejections = *run.report("rejections");
  const std::map<std::string, std::string> expected = {
      {"wrongCase", "Command Inventory_request not found"},
      {"missing",
       "invalid args `request` for command `inventory_request`: command inventory_request missing required key request"},
      {"notObject", "invalid args `request` for command `inventory_request`: invalid type: integer `5`, expected struct Request"},
      {"badTag",
       "invalid args `request` for command `inventory_request`: unknown variant `nope`, expected one of `auth`, "
       "`portal`, `snapshot`, `create_product`, `update_product`, `archive_product`, `import_products`, "
       "`export_backup`, `restore_backup`, `warehouse_operation`"},
      {"signedOut", "AUTH_REQUIRED"},
      {"updateNumber",
       "invalid args `installVersion` for command `desktop_update`: invalid type: integer `5`, expected a string"},
      // Test builds ask a closed local port unless a test gives them a feed.
      {"updateCheck", "Could not reach the update server: Couldn't connect to server"},
  };
  for (const auto& [name, text] : expected) EXPECT_EQ(rejections[name], json({{"error", text}})) << name;

  // A held answer: its digest is the page's digest of the bytes read; it comes
  // in more than one message, is read once, a dropped one is gone, and of
  // five left unread only the newest four are kept.
  const json held = *run.report("held");
  EXPECT_GE(held["size"].get<int>(), 256 * 1024) << held.dump();
  EXPECT_EQ(held["read"], "read");
  EXPECT_GT(held["messages"].get<int>(), 0);
  EXPECT_EQ(held["told"], held["digest"]) << held.dump();
  EXPECT_EQ(held["again"], "refused");
  EXPECT_EQ(held["drop"], "refused");
  EXPECT_EQ(held["afterDrop"], "refused");
  EXPECT_EQ(held["unread"], json::parse(R"(["refused","read","read","read","read"])"));
  expect_held_answer_refusals(held["left"]["url"], held["left"]["digest"], outside.port);

  // Window operations: the title bar's own are allowed, the rest refused.
  EXPECT_EQ(*run.report("window-allowed"),
            json::parse(R"({"before":{"ok":false},"maximized":{"ok":true},"after":{"ok":false},
                            "sawResized":true,"decorated":{"ok":false}})"));
  EXPECT_EQ(*run.report("window-refused"),
            json::parse(R"({"setSize":{"error":"The page may not use the shell operation window:set_size."},
                            "setTitle":{"error":"The page may not use the shell operation window:set_title."},
                            "emit":{"error":"Command plugin:updater|check not found"}})"));

  XSession::get().run("wmctrl -c 'QUARNO ORVEX'");
  EXPECT_EQ(run.exit_status(), 0) << run.error_text();
  // A request the program let through would have reached the port by now:
  // its connection waits there, unanswered, with its first bytes.
  EXPECT_FALSE(outside.requested());
}

// A new page load forgets the answers the old page left unread.
TEST_F(DesktopWindow, AnswersLeftUnreadAreGoneForTheNextPage) {
  Home home;
  const std::string session = owner_with_held_answers(home);
  ASSERT_FALSE(session.empty());
  DesktopRun run(kTestBuild, home.env("scenario=reload&session=" + session));
  const auto reloaded = run.report("reloaded", 60s);
  ASSERT_TRUE(reloaded) << run.error_text();
  EXPECT_EQ(*reloaded, json::parse(R"({"unread":"refused","own":"read"})"));
  EXPECT_EQ(run.exit_status(), 0) << run.error_text();
}

// Connections of another account that send nothing are closed unread: a
// row of them ahead of the page holds up its read for no longer than it
// takes to close them. Each would cost the socket its whole 5 s wait for a
// request otherwise, and the row of eight far more than the read's
// deadline.
TEST_F(DesktopWindow, SilentConnectionsOfAnotherAccountDoNotHoldUpThePage) {
  Home home;
  const std::string session = owner_with_held_answers(home);
  ASSERT_FALSE(session.empty());
  DesktopRun run(kTestBuild, home.env("scenario=crowded&session=" + session));
  const auto port = run.report("answer-port", 60s);
  ASSERT_TRUE(port) << run.error_text();
  const auto silent = OtherAccountConnections::open(port->get<int>(), 8);
  if (!silent) GTEST_SKIP() << "no connection of another account can be made here: " << silent.error();
  const std::string id = window_titled("QUARNO ORVEX");
  ASSERT_FALSE(id.empty());
  XSession::get().run("xdotool windowsize " + id + " 1000 700");
  const auto read = run.report("crowded-read", 20s);
  ASSERT_TRUE(read) << "the page's read did not end within 20 s";
  EXPECT_EQ(*read, "read");
  EXPECT_EQ(run.exit_status(), 0) << run.error_text();
}

// Closing ends the program at once, abandoning a request that waits for a
// database another connection holds.
TEST_F(DesktopWindow, ClosingDoesNotWaitForRunningRequests) {
  Home home;
  DesktopRun run(kTestBuild, home.env("scenario=locked"));
  ASSERT_TRUE(run.report("painted"));
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(home.database().c_str(), &db), SQLITE_OK);
  sqlite3_busy_timeout(db, 10000);
  ASSERT_EQ(sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
  // The page sends its request once the window is narrowed, which is only
  // now that the lock is held.
  const std::string id = window_titled("QUARNO ORVEX");
  ASSERT_FALSE(id.empty());
  XSession::get().run("xdotool windowsize " + id + " 1000 700");
  ASSERT_TRUE(run.report("sent"));
  EXPECT_EQ(run.exit_status(), 0) << run.error_text();
  EXPECT_FALSE(run.has_report("after-close"));
  sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
  sqlite3_close(db);
}

// Start-up failures end the program with 101 and one line on standard
// error: without a display before the database is touched, with an
// unusable data folder after the window appeared.
TEST_F(DesktopWindow, StartUpFailures) {
  Home no_display;
  auto env = no_display.env("scenario=idle");
  env[0] = "DISPLAY=:9999";
  DesktopRun headless(kTestBuild, env);
  EXPECT_EQ(headless.exit_status(), 101);
  EXPECT_TRUE(headless.error_text().starts_with("Unable to start QUARNO ORVEX: ")) << headless.error_text();
  EXPECT_FALSE(fs::exists(no_display.data()));

  Home bad_folder;
  fs::create_directories(bad_folder.dir.path());
  std::ofstream(bad_folder.data()) << "a file where the data folder should be";
  DesktopRun broken(kTestBuild, bad_folder.env("scenario=idle"));
  EXPECT_EQ(broken.exit_status(), 101);
  EXPECT_TRUE(broken.error_text().starts_with("Failed to setup app: error encountered during setup hook: "))
      << broken.error_text();
}

// A second copy opens its own window on the same database while the
// first one runs; closing each ends only that one.
TEST_F(DesktopWindow, TwoCopiesRunSideBySide) {
  Home home;
  DesktopRun first(kTestBuild, home.env("scenario=second&hold=120000"));
  ASSERT_TRUE(first.report("answer"));
  DesktopRun second(kTestBuild, home.env("scenario=second&hold=200"));
  EXPECT_EQ(*second.report("answer"), json::parse(R"({"ok":{"google_configured":)" ORVEX_GOOGLE_CONFIGURED "}}"));
  EXPECT_EQ(second.exit_status(), 0) << second.error_text();
  // The first one still runs: it answers the narrowing of its window, an
  // event that reaches it after anything the second one sent on its way
  // out, and a signal would have ended it before it could run its page.
  // (Every window of that title: the second one's may linger a moment.)
  EXPECT_TRUE(eventually(
      [&] {
        XSession::get().run("xdotool search --onlyvisible --name '^QUARNO ORVEX$' windowsize %@ 1000 700 2>/dev/null");
        return first.has_report("narrowed");
      },
      30s))
      << first.error_text();
  EXPECT_FALSE(first.exit_status(0ms).has_value());
  XSession::get().run("wmctrl -c 'QUARNO ORVEX'");
  EXPECT_EQ(first.exit_status(), 0) << first.error_text();
}

// The frameless window is resized by dragging its edges.
TEST_F(DesktopWindow, ResizesFromItsEdges) {
  Home home;
  DesktopRun run(kTestBuild, home.env("scenario=second&hold=120000"));
  ASSERT_TRUE(run.report("answer"));
  const std::string id = window_titled("QUARNO ORVEX");
  ASSERT_FALSE(id.empty());
  const auto [width, height] = window_size(id);
  XSession::get().run("xdotool mousemove --window " + id + " " + std::to_string(width - 2) + " " +
                      std::to_string(height - 2) + " mousedown 1");
  // The window manager follows the pointer once the program has handed it
  // the drag: the pointer moves on a step at a time until the window grows.
  std::pair<int, int> resized{width, height};
  eventually(
      [&] {
        XSession::get().run("xdotool mousemove_relative 10 10");
        resized = window_size(id);
        return resized.first > width && resized.second > height;
      },
      30s);
  XSession::get().run("xdotool mouseup 1");
  EXPECT_GT(resized.first, width);
  EXPECT_GT(resized.second, height);
  XSession::get().run("wmctrl -c 'QUARNO ORVEX'");
  EXPECT_EQ(run.exit_status(), 0) << run.error_text();
}

std::vector<std::string> names_in(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// A download goes through the save dialog, is written owner-only, and the
// page hears that it was saved.
TEST_F(DesktopWindow, DownloadsAreSavedOwnerOnly) {
  if (!accessibility_ready()) GTEST_SKIP() << "the accessibility bus could not be started";
  Home home;
  DesktopRun run(kTestBuild, home.env("scenario=download"));
  ASSERT_TRUE(run.report("download-started"));
  const fs::path target = home.dir.path() / "backup.sqlite3";
  ASSERT_TRUE(answer_save_dialog(Controls(run.pid()), &target)) << "the save dialog stayed";
  const auto ended = run.report("download-ended", 60s);
  ASSERT_TRUE(ended) << run.error_text();
  EXPECT_EQ(*ended, (json{{"outcome", "saved"}, {"message", ""}}));
  std::ifstream in(target);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "backup bytes");
  struct stat info {};
  ASSERT_EQ(stat(target.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  for (const std::string& name : names_in(home.dir.path()))
    EXPECT_FALSE(name.starts_with(".quarno-orvex-download-")) << name;
}

// A cancelled dialog writes nothing and the page hears so; a save onto a
// full disk leaves the file already there as it was, nothing beside it, and
// the page hears why.
TEST_F(DesktopWindow, CancelledAndFailedDownloadsReachThePage) {
  if (!accessibility_ready()) GTEST_SKIP() << "the accessibility bus could not be started";
  {
    Home home;
    DesktopRun run(kTestBuild, home.env("scenario=download"));
    ASSERT_TRUE(run.report("download-started"));
    ASSERT_TRUE(answer_save_dialog(Controls(run.pid()), nullptr)) << "the save dialog stayed";
    const auto ended = run.report("download-ended", 60s);
    ASSERT_TRUE(ended) << run.error_text();
    EXPECT_EQ(*ended, (json{{"outcome", "cancelled"}, {"message", ""}}));
  }

  Home home;
  FullFolder disk(home.dir.path() / "full");
  if (!disk.ready()) GTEST_SKIP() << "this process may not mount a tmpfs";
  const fs::path target = disk.path() / "backup.sqlite3";
  std::ofstream(target) << "the backup of last week";
  disk.close_to_new_bytes();
  const auto before = names_in(disk.path());
  DesktopRun run(kTestBuild, home.env("scenario=download"));
  ASSERT_TRUE(run.report("download-started"));
  // The save dialog asks before replacing the file there.
  ASSERT_TRUE(answer_save_dialog(Controls(run.pid()), &target)) << "the dialog stayed";
  const auto ended = run.report("download-ended", 60s);
  ASSERT_TRUE(ended) << run.error_text();
  EXPECT_EQ(*ended, (json{{"outcome", "failed"}, {"message", "The file could not be saved: " + disk.reason()}}));
  std::ifstream in(target);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "the backup of last week");
  EXPECT_EQ(names_in(disk.path()), before);
}

// Only test builds take settings from the environment: the shipped program
// carries none of the variables' names, the builds that read them do.
TEST(DesktopBuilds, OnlyTestBuildsNameTestVariables) {
  const auto names_test_variables = [](const std::string& program) {
    std::string bytes(fs::file_size(program_path(program)), '\0');
    std::ifstream(program_path(program), std::ios::binary).read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    EXPECT_FALSE(bytes.empty()) << program;
    return bytes.find("ORVEX_TEST_") != std::string::npos;
  };
  EXPECT_FALSE(names_test_variables("quarno_orvex"));
  EXPECT_TRUE(names_test_variables("quarno_orvex_test_feed"));
  EXPECT_TRUE(names_test_variables(kTestBuild));
}

}  // namespace
}  // namespace orvex::testing
