// Import, export and restore as the page drives them: through the real
// `stockpipe` program, including programs killed in the middle of the work.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <atomic>
#include <chrono>
#include <fstream>
#include <future>
#include <thread>

#include "auth/secrets.h"
#include "db_fixtures.h"
#include "eventually.h"
#include "util/base64.h"
#include "program_runner.h"
#include "temp_dir.h"

namespace orvex {
namespace {

using nlohmann::json;

// Each call() starts a new program on the same private data folder, so state passes from one
// request to the next only through the database file and the session token. The checks on the file
// itself open it directly.
class ImportBackup : public ::testing::Test {
 protected:
  std::vector<std::string> env() const {
    return {"XDG_DATA_HOME=" + data_.path().string(), "TMPDIR=" + tmp_.path().string()};
  }
  // With a kill time the result is a null value and nothing is checked, because the program may
  // have died before or in the middle of its answer. Otherwise the program must exit with 0;
  // output that is not JSON becomes a discarded value instead of an exception.
  json call(const json& request, int kill_after_ms = -1) {
    auto run = testing::run_program("stockpipe", request.dump(), env(), false, kill_after_ms);
    if (kill_after_ms >= 0) return json();
    EXPECT_EQ(run.status, 0);
    return json::parse(run.out, nullptr, false);
  }
  json data_of(const json& request) {
    auto answer = call(request);
    // An operation with nothing to return answers "data": null, which looks the same as a missing
    // field in the returned value. This check is what tells success from an error. The request is
    // cut to 200 characters since it may carry a whole backup.
    EXPECT_TRUE(answer.contains("data")) << request.dump().substr(0, 200) << " -> " << answer.dump();
    return answer.value("data", json());
  }
  std::string sign_up(const std::string& email) {
    return data_of({{"command", "auth"},
                    {"auth",
                     {{"action", "register"},
                      {"name", "Someone"},
                      {"email", email},
                      {"password", "correct horse battery"}}}})
        .value("token", "");
  }
  std::string sign_in(const std::string& email) {
    return data_of({{"command", "auth"},
                    {"auth", {{"action", "login"}, {"email", email}, {"password", "correct horse battery"}}}})
        .value("token", "");
  }
  // Makes count rows numbered from first: 10 and 2 give SKU-10 and SKU-11. Callers use separate
  // ranges so that no row meets an existing product. Each row's opening stock also creates one
  // movement.
  static json import_request(const std::string& token, int first, int count, int64_t opening_stock = 5) {
    json rows = json::array();
    for (int i = first; i < first + count; ++i)
      rows.push_back({{"name", "Item " + std::to_string(i)},
                      {"sku", "SKU-" + std::to_string(i)},
                      {"opening_stock", opening_stock}});
    return {{"command", "import_products"}, {"session", token}, {"rows", rows}, {"location", 1}};
  }
  std::filesystem::path database() const {
    return data_.path() / "com.quarnosolutions.orvex" / "inventory.sqlite3";
  }
  int64_t products_in_file() {
    auto conn = testing::raw_connection(database());
    // A failed query gives -1, which equals none of the counts the tests expect.
    return conn.query_value<int64_t>("SELECT count(*) FROM products").value_or(-1);
  }
  std::filesystem::path copies_folder() const { return database().parent_path() / "backup-copies"; }
  std::vector<std::string> copies() const {
    std::vector<std::string> names;
    // With the error code a folder that does not exist yet gives an empty list instead of an
    // exception.
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator(copies_folder(), ec))
      names.push_back(e.path().filename().string());
    return names;
  }
  static std::string decoded(const std::string& text) {
    // The buffer starts at the largest size the text can decode to and is then cut to the real
    // one. Text that does not decode fails the test and gives an empty string.
    std::string bytes(base64::decoded_capacity(text.size()), '\0');
    const auto size = base64::decode(text, reinterpret_cast<unsigned char*>(bytes.data()), bytes.size());
    EXPECT_TRUE(size);
    bytes.resize(size.value_or(0));
    return bytes;
  }
  std::string integrity() {
    auto conn = testing::raw_connection(database());
    auto rows = testing::rows_of(conn, "PRAGMA integrity_check");
    // SQLite answers a single row "ok" for a sound file; no rows give an empty string, which fails
    // the comparison with "ok".
    return rows.empty() ? "" : rows[0];
  }

  // New folders for every test, so no workspace or leftover copy passes from one test to the next.
  testing::TempDir data_, tmp_;
};

TEST_F(ImportBackup, ExportThenRestoreBringsBackTheWorkspaceAndEndsEverySession) {
  const auto owner = sign_up("owner@example.com");
  const auto member = sign_up("member@example.com");
  EXPECT_EQ(data_of(import_request(owner, 1, 3)), json::parse(R"({"imported":3,"movements_created":3,"skipped":0})"));

  for (const auto& [command, message] :
       {std::pair{"export_backup", "Only the workspace owner can export a database backup."},
        std::pair{"restore_backup", "Only the workspace owner can restore a database backup."}}) {
    json request = {{"command", command}, {"session", member}};
    // The member sends data that cannot be decoded and must still get the message about ownership,
    // which shows that the role is checked before the data is looked at.
    if (std::string(command) == "restore_backup") request["data_base64"] = "not base64 at all";
    EXPECT_EQ(call(request), json({{"error", message}}));
  }

  const auto exported = data_of({{"command", "export_backup"}, {"session", owner}});
  ASSERT_EQ(exported.size(), 1u);
  const std::string backup = exported.value("data_base64", "");
  ASSERT_FALSE(backup.empty());
  // Not even the deleted rows of the sessions stay in the file's free space.
  const std::string bytes = decoded(backup);
  // Searches for the hash of each token, the form in which a stored session would be recognised.
  for (const auto& token : {owner, member}) EXPECT_EQ(bytes.find(auth::hash_token(token)), std::string::npos);

  // These two products are newer than the backup, so the count of 3 after the restore shows that
  // they were taken away again.
  EXPECT_EQ(data_of(import_request(owner, 10, 2)).value("imported", 0), 2);
  // The expected value is null: a restore returns no data of its own.
  EXPECT_EQ(data_of({{"command", "restore_backup"}, {"session", owner}, {"data_base64", backup}}), json());

  // The backup held no session, so every sign-in ends with the restore.
  EXPECT_EQ(call({{"command", "snapshot"}, {"session", owner}}), json({{"error", "AUTH_REQUIRED"}}));
  EXPECT_EQ(call({{"command", "snapshot"}, {"session", member}}), json({{"error", "AUTH_REQUIRED"}}));
  // The restored workspace still knows the account, so the old password opens a new session.
  const auto again = sign_in("owner@example.com");
  const auto snapshot = data_of({{"command", "snapshot"}, {"session", again}});
  ASSERT_EQ(snapshot["products"].size(), 3u);
  EXPECT_EQ(snapshot["products"][0]["sku"], "SKU-1");
  // The quantity is the default opening stock of import_request, and the three movements below are
  // the opening ones of the three rows.
  EXPECT_EQ(snapshot["products"][0]["quantity"], 5);
  EXPECT_EQ(snapshot["movements"].size(), 3u);
}

// Kill points spread over the time one whole run of the request takes, so
// that most of them land in the middle of its work.
std::vector<int> kill_points(std::chrono::steady_clock::duration whole) {
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(whole).count();
  std::vector<int> points;
  // A run of 2000 ms gives 100, 400, 700, 1000, 1300, 1600, 1900 and 2400 ms; the last is meant to
  // fall after the work is done. Multiplying before dividing keeps short runs from rounding to
  // zero too early: 30 ms at 5 percent is 1 ms.
  for (int percent : {5, 20, 35, 50, 65, 80, 95, 120}) points.push_back(static_cast<int>(ms * percent / 100));
  return points;
}

// A program killed at any moment of an import leaves a sound file holding
// all of the import or none of it.
TEST_F(ImportBackup, ImportKilledMidwayLeavesAllOrNothing) {
  const auto owner = sign_up("owner@example.com");
  const auto start = std::chrono::steady_clock::now();
  ASSERT_EQ(data_of(import_request(owner, 0, 5000)).value("imported", 0), 5000);
  int64_t expected = 5000;
  // The next unused item number. It moves on after every round, whether or not that import landed,
  // so a row is never skipped as a duplicate and a completed import adds exactly 5000.
  int first = 5000;
  // The time is taken once, when the loop begins, and covers the complete import above; the kills
  // inside the loop do not change the delays.
  for (int delay_ms : kill_points(std::chrono::steady_clock::now() - start)) {
    call(import_request(owner, first, 5000), delay_ms);
    first += 5000;
    ASSERT_EQ(integrity(), "ok") << "after " << delay_ms << " ms";
    const int64_t now = products_in_file();
    EXPECT_TRUE(now == expected || now == expected + 5000) << now << " after " << delay_ms << " ms";
    // Either outcome is allowed, so the next round starts from what is really in the file.
    expected = now;
  }
  // The workspace still serves requests.
  EXPECT_EQ(data_of({{"command", "snapshot"}, {"session", owner}})["products"].size(), static_cast<size_t>(expected));
}

// A restore killed at any moment leaves either the old workspace or the
// restored one, never a mixture or a damaged file.
TEST_F(ImportBackup, RestoreKilledMidwayLeavesOldOrNew) {
  auto owner = sign_up("owner@example.com");
  ASSERT_EQ(data_of(import_request(owner, 0, 5000)).value("imported", 0), 5000);
  const std::string backup = data_of({{"command", "export_backup"}, {"session", owner}}).value("data_base64", "");
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(data_of({{"command", "restore_backup"}, {"session", owner}, {"data_base64", backup}}), json());
  const auto whole = std::chrono::steady_clock::now() - start;
  owner = sign_in("owner@example.com");
  // The 100 further products make the two states differ in number: 5100 is the workspace before a
  // restore and 5000 the restored one.
  ASSERT_EQ(data_of(import_request(owner, 5000, 100)).value("imported", 0), 100);

  for (int delay_ms : kill_points(whole)) {
    call({{"command", "restore_backup"}, {"session", owner}, {"data_base64", backup}}, delay_ms);
    ASSERT_EQ(integrity(), "ok") << "after " << delay_ms << " ms";
    const int64_t now = products_in_file();
    // Any other count would mean a mixture of the two.
    EXPECT_TRUE(now == 5100 || now == 5000) << now << " after " << delay_ms << " ms";
    if (now == 5000) {
      // Restored: sign in again and put the newer state back for the next round.
      owner = sign_in("owner@example.com");
      // The restored workspace holds only items 0 to 4999, so the numbers from 5000 are free
      // again. After a kill that left 5100 products nothing needs to be put back, and the old
      // session is still good.
      ASSERT_EQ(data_of(import_request(owner, 5000, 100)).value("imported", 0), 100);
    }
  }
}

// Copies left by programs killed during an export or a restore hold every
// password hash; the next export removes all of them.
TEST_F(ImportBackup, CopiesOfKilledProgramsAreRemovedByTheNextExport) {
  auto owner = sign_up("owner@example.com");
  ASSERT_EQ(data_of(import_request(owner, 0, 3000)).value("imported", 0), 3000);
  const auto export_request = json{{"command", "export_backup"}, {"session", owner}};
  auto start = std::chrono::steady_clock::now();
  const std::string backup = data_of(export_request).value("data_base64", "");
  const auto export_time = std::chrono::steady_clock::now() - start;
  start = std::chrono::steady_clock::now();
  const json restore_request = {{"command", "restore_backup"}, {"session", owner}, {"data_base64", backup}};
  EXPECT_EQ(data_of(restore_request), json());
  const auto restore_time = std::chrono::steady_clock::now() - start;
  owner = sign_in("owner@example.com");

  // Remembers whether any kill left a copy behind. Without one, the empty folder at the end would
  // prove nothing.
  bool some_copy_left = false;
  // Two rounds of eight export kills and eight restore kills give 32 chances to hit the time in
  // which a copy exists.
  for (int round = 0; round < 2; ++round) {
    for (int delay_ms : kill_points(export_time)) {
      // The request is built anew each time because owner changes when a completed restore forces
      // a new sign-in; export_request still holds the earlier token.
      call({{"command", "export_backup"}, {"session", owner}}, delay_ms);
      some_copy_left |= !copies().empty();
    }
    for (int delay_ms : kill_points(restore_time)) {
      call({{"command", "restore_backup"}, {"session", owner}, {"data_base64", backup}}, delay_ms);
      some_copy_left |= !copies().empty();
      // A restore that went through ended every session.
      if (call({{"command", "auth"}, {"auth", {{"action", "me"}}}, {"session", owner}}).contains("error"))
        owner = sign_in("owner@example.com");
    }
  }
  EXPECT_TRUE(some_copy_left) << "no kill landed while a copy existed";
  // This export runs to its end, and must clear both its own copy and those the killed programs
  // left.
  EXPECT_TRUE(data_of({{"command", "export_backup"}, {"session", owner}}).contains("data_base64"));
  EXPECT_EQ(copies(), std::vector<std::string>{});
}

// Postings that passed their session check just before a restore must not
// land in the restored workspace, whose sessions are gone and whose product
// ids may name other products: afterwards the ledger is the backup's.
TEST_F(ImportBackup, PostingsRacingARestoreNeverLandInTheRestoredWorkspace) {
  const auto owner = sign_up("owner@example.com");
  ASSERT_EQ(data_of(import_request(owner, 0, 3000, 7)).value("imported", 0), 3000);
  const std::string backup = data_of({{"command", "export_backup"}, {"session", owner}}).value("data_base64", "");
  testing::TempDir scratch;
  {
    // The block closes the stream, so the whole backup is on disk before SQLite opens it below.
    std::ofstream(scratch / "backup.sqlite3", std::ios::binary) << decoded(backup);
  }
  // The expected ledger is read from the backup itself, with every column and in order of id, so
  // one posting too many or one changed row is enough to fail.
  const auto expected = testing::rows_of(testing::raw_connection(scratch / "backup.sqlite3"),
                                         "SELECT * FROM movements ORDER BY id");

  // Tells the writers to stop. It is set only after the restore has answered, so they keep posting
  // throughout the restore.
  std::atomic<bool> restored{false};
  std::atomic<int> posted{0};
  std::vector<std::future<void>> writers;
  for (int w = 0; w < 4; ++w)
    writers.push_back(std::async(std::launch::async, [&, w] {
      for (int i = 0; !restored; ++i) {
        // The product number stays between 1 and 50 and each writer starts 7 further on: writer 1
        // in its round 3 takes 1 + (7 + 3) % 50 = 11.
        const json answer = call({{"command", "warehouse_operation"},
                                  {"session", owner},
                                  {"operation",
                                   {{"action", "move"}, {"product", 1 + (w * 7 + i) % 50}, {"location", 1},
                                    {"quantity", 1}, {"reference", "Race " + std::to_string(w)}}}});
        // A posting may either succeed or find its session gone. Any other answer, such as one
        // about a locked or damaged database, fails the test.
        if (answer == json::parse(R"({"data":null})")) ++posted;
        else EXPECT_EQ(answer, json({{"error", "AUTH_REQUIRED"}}));
      }
    }));
  // The restore starts among postings that are landing.
  EXPECT_TRUE(testing::eventually([&] { return posted > 0; }, std::chrono::seconds(60)));
  const json answer = call({{"command", "restore_backup"}, {"session", owner}, {"data_base64", backup}});
  restored = true;
  // Waits for every writer and passes on an exception thrown in one. The flag must be set before
  // this, or the writers would never return; the ledger is compared only when no posting is still
  // under way.
  for (auto& writer : writers) writer.get();
  ASSERT_EQ(answer, json({{"data", nullptr}}));
  // Without a posting that landed there would have been no race to test.
  EXPECT_GT(posted.load(), 0);
  EXPECT_EQ(testing::rows_of(testing::raw_connection(database()), "SELECT * FROM movements ORDER BY id"), expected);
}

}  // namespace
}  // namespace orvex
