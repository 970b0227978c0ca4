// A posting whose session was checked just before a restore, and whose
// transaction begins only after it: SQLite's authorizer, installed on every
// connection of this process, holds the posting right before its BEGIN
// while the restore runs, so the race is played out the same way every
// time.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <nlohmann/json.hpp>

#include <future>
#include <thread>

#include "contract/reader.h"
#include "db_fixtures.h"
#include "service/request_service.h"
#include "temp_dir.h"

namespace orvex {
namespace {

using nlohmann::json;

// Set on the posting's thread: its next BEGIN waits for the restore.
thread_local bool hold_next_begin = false;
std::promise<void>* held = nullptr;
std::shared_future<void> release;

int hold_before_begin(void*, int action, const char* detail, const char*, const char*, const char*) {
  if (action == SQLITE_TRANSACTION && hold_next_begin && detail && std::string_view(detail) == "BEGIN") {
    hold_next_begin = false;
    held->set_value();
    release.wait();
  }
  return SQLITE_OK;
}

int install_authorizer(sqlite3* db, char**, const void*) {
  sqlite3_set_authorizer(db, hold_before_begin, nullptr);
  return SQLITE_OK;
}

json answer(const json& request) {
  auto parsed = contract::deserialize_request(request);
  EXPECT_TRUE(parsed) << parsed.error();
  auto result = service::handle_request(std::move(*parsed));
  return result ? json{{"data", *result}} : json{{"error", result.error()}};
}

TEST(RestoreRace, PostingCheckedBeforeARestoreDoesNotLandInTheRestoredWorkspace) {
  testing::ScopedDataHome home;
  const auto owner = answer({{"command", "auth"},
                             {"auth",
                              {{"action", "register"},
                               {"name", "Ann"},
                               {"email", "ann@example.com"},
                               {"password", "correct horse battery"}}}})["data"]["token"].get<std::string>();
  json rows = json::array();
  for (int i = 0; i < 3; ++i) rows.push_back({{"name", "Item"}, {"sku", "S-" + std::to_string(i)}, {"opening_stock", 4}});
  ASSERT_TRUE(answer({{"command", "import_products"}, {"session", owner}, {"rows", rows}, {"location", 1}})
                  .contains("data"));
  const auto backup = answer({{"command", "export_backup"}, {"session", owner}})["data"]["data_base64"];
  const auto file = home.path() / "com.quarnosolutions.orvex" / "inventory.sqlite3";
  const auto ledger = [&] {
    return testing::rows_of(testing::raw_connection(file), "SELECT * FROM movements ORDER BY id");
  };
  const auto backup_ledger = ledger();

  std::promise<void> held_promise;
  std::promise<void> release_promise;
  held = &held_promise;
  release = release_promise.get_future().share();
  ASSERT_EQ(sqlite3_auto_extension(reinterpret_cast<void (*)()>(install_authorizer)), SQLITE_OK);

  auto posting = std::async(std::launch::async, [&] {
    hold_next_begin = true;
    return answer({{"command", "warehouse_operation"},
                   {"session", owner},
                   {"operation",
                    {{"action", "move"}, {"product", 1}, {"location", 1}, {"quantity", 5}, {"reference", "Late"}}}});
  });
  held_promise.get_future().wait();  // session checked, BEGIN not yet sent
  const json restored = answer({{"command", "restore_backup"}, {"session", owner}, {"data_base64", backup}});
  release_promise.set_value();
  const json posted = posting.get();
  sqlite3_cancel_auto_extension(reinterpret_cast<void (*)()>(install_authorizer));

  EXPECT_EQ(restored, json({{"data", nullptr}}));
  EXPECT_EQ(posted, json({{"error", "AUTH_REQUIRED"}}));
  EXPECT_EQ(ledger(), backup_ledger);
}

}  // namespace
}  // namespace orvex
