// The writes that matter, run while the disk fails under them.
//
// Each scenario is one request through `handle_request` on a prepared
// workspace: one movement, a 200-line order, the fulfilment batch of such
// an order, an import of 500 rows, a backup export, a restore (faults in
// the live file and in the temporary copy apart) and the first open of a
// new file with its migrations. A run without faults counts the file calls
// the request makes; then, for every N:
// - the Nth xWrite (I/O error, and disk full), xSync, xTruncate or xLock
//   fails, once or from then on: the request must answer a clear message
//   or, when SQLite got over the fault, success with the whole change;
// - the power goes off at the Nth change of any file, while the request
//   and a following small change run, and the files come back as a disk
//   keeps them: every change that was answered with success is there.
// After each run the file passes PRAGMA integrity_check, holds the change
// whole or not at all, no temporary backup copy is left, and the next
// request (a new product) works.
//
// The test command runs a sample of N for each loop: the first few, the
// last few and an even spread between. ORVEX_IO_FAULTS=all runs every N,
// side by side (each test within CTest's 300 s):
//   ORVEX_IO_FAULTS=all ctest --test-dir build-asan -R 'IoFaults|PowerLoss' -j4
// or one after the other, without a time limit:
//   ORVEX_IO_FAULTS=all build-asan/orvex_tests --gtest_filter='IoFaults.*:PowerLoss.*'
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "auth/secrets.h"
#include "contract/reader.h"
#include "db_fixtures.h"
#include "fault_vfs.h"
#include "service/request_service.h"
#include "storage/database.h"
#include "temp_dir.h"
#include "util/base64.h"

namespace orvex {
namespace {

using nlohmann::json;
using testing::FaultVfs;
using testing::FileFilter;
using testing::FileOp;

namespace fs = std::filesystem;

// ---------------------------------------------------------------------------
// Which N a loop visits.

bool every_n() {
  const char* flag = std::getenv("ORVEX_IO_FAULTS");
  return flag && std::string_view(flag) == "all";
}

// 1..total, or the first four, the last three and an even spread of about
// `spread` between: the same N on every run.
std::vector<int64_t> sampled(int64_t total, int64_t spread) {
  std::set<int64_t> picked;
  if (every_n()) {
    for (int64_t n = 1; n <= total; ++n) picked.insert(n);
  } else {
    for (int64_t n = 1; n <= std::min<int64_t>(total, 4); ++n) picked.insert(n);
    for (int64_t n = std::max<int64_t>(1, total - 2); n <= total; ++n) picked.insert(n);
    const int64_t step = std::max<int64_t>(1, total / std::max<int64_t>(1, spread));
    for (int64_t n = step; n <= total; n += step) picked.insert(n);
  }
  return {picked.begin(), picked.end()};
}

// ---------------------------------------------------------------------------
// A workspace with a signed-in owner, whose file can be put back to a saved
// state before every run.

class Workspace {
 public:
  Workspace() {
    auto answer = request({{"command", "auth"},
                           {"auth",
                            {{"action", "register"},
                             {"name", "Owner"},
                             {"email", "owner@example.com"},
                             {"password", "correct horse battery"}}}});
    token_ = answer ? answer->value("token", "") : "";
    if (token_.empty()) ADD_FAILURE() << "no owner: " << (answer ? answer->dump() : answer.error());
  }

  static RequestResult request(const json& value) {
    auto read = contract::deserialize_request(value);
    if (!read) return fail("unreadable request: " + read.error());
    return service::handle_request(std::move(*read));
  }

  // The request as the signed-in owner.
  RequestResult owner(json value) const {
    value["session"] = token_;
    return request(value);
  }

  json data_of(const json& value) const {
    auto answer = owner(value);
    EXPECT_TRUE(answer) << value.dump().substr(0, 200) << ": " << answer.error();
    return answer ? *answer : json();
  }

  fs::path database() const { return *storage::database_path(); }
  fs::path copies_folder() const { return database().parent_path() / "backup-copies"; }

  // The file as it stands now becomes what every run starts from. Nothing
  // may hold the file open.
  void save_template() {
    const fs::path file = database();
    if (fs::exists(file)) {
      // All in the main file, so that one copy is the whole workspace.
      auto conn = testing::raw_connection(file);
      ASSERT_TRUE(conn.execute_batch("PRAGMA wal_checkpoint(TRUNCATE)")) << conn.error_message();
    }
    has_template_ = fs::exists(file);
    if (has_template_) fs::copy_file(file, template_dir_ / "template", fs::copy_options::overwrite_existing);
  }

  void load_template() const {
    const fs::path file = database();
    for (const char* suffix : {"", "-wal", "-shm", "-journal"}) fs::remove(file.string() + suffix);
    if (has_template_) fs::copy_file(template_dir_ / "template", file);
  }

  // A session row for the owner's token, as signing in would write it: a
  // restore removes every session.
  void keep_signed_in() const {
    auto conn = testing::raw_connection(database());
    (void)conn.execute_batch("PRAGMA busy_timeout=5000");
    (void)conn.execute("INSERT OR IGNORE INTO sessions VALUES(?,1,4102444800)", auth::hash_token(token_));
  }

  std::string integrity() const {
    if (!fs::exists(database())) return "ok";
    auto conn = testing::raw_connection(database());
    auto rows = testing::rows_of(conn, "PRAGMA integrity_check");
    std::string all;
    for (const auto& row : rows) all += (all.empty() ? "" : "; ") + row;
    return all;
  }

  std::vector<std::string> copies() const {
    std::vector<std::string> names;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(copies_folder(), ec))
      names.push_back(entry.path().filename().string());
    return names;
  }

  // One value of a query on the file as it stands, or the failure.
  std::string query(const std::string& sql) const {
    if (!fs::exists(database()) || fs::file_size(database()) == 0) return "no database";
    auto conn = testing::raw_connection(database());
    std::string out;
    for (const auto& row : testing::rows_of(conn, sql)) out += row + "\n";
    return out;
  }

  // A change through the request service: it reads the session, takes
  // the write lock and commits.
  void expect_next_request_works() {
    keep_signed_in();
    auto created = owner({{"command", "create_product"},
                          {"name", "After the fault"},
                          {"sku", "AFTER-" + std::to_string(++serial_)},
                          {"category", ""},
                          {"minimum", 0},
                          {"cost_price", 0},
                          {"selling_price", 0}});
    EXPECT_TRUE(created) << "new product after the fault: " << created.error();
  }

  std::string backup;  // a backup text that a scenario keeps for its run

 private:
  testing::ScopedDataHome home_;
  testing::TempDir template_dir_;
  std::string token_;
  bool has_template_ = false;
  int serial_ = 0;
};

json import_rows(int first, int count, int64_t opening_stock) {
  json rows = json::array();
  for (int i = first; i < first + count; ++i)
    rows.push_back({{"name", "Item " + std::to_string(i)},
                    {"sku", "SKU-" + std::to_string(i)},
                    {"barcode", "BC-" + std::to_string(i)},
                    {"opening_stock", opening_stock}});
  return {{"command", "import_products"}, {"rows", rows}, {"location", 1}};
}

json operation(json op) { return {{"command", "warehouse_operation"}, {"operation", std::move(op)}}; }

json purchase_order(const std::string& reference, int lines) {
  json order_lines = json::array();
  for (int i = 1; i <= lines; ++i) order_lines.push_back({{"product", i}, {"quantity", i}});
  return operation({{"action", "multi_order"},
                    {"kind", "purchase"},
                    {"reference", reference},
                    {"partner", "Acme Supplies"},
                    {"location", 1},
                    {"notes", "Weekly order"},
                    {"lines", order_lines}});
}

// ---------------------------------------------------------------------------
// The scenarios.

struct Scenario {
  const char* name;
  std::function<void(Workspace&)> prepare;
  std::function<RequestResult(Workspace&)> run;
  // What the change touches, without time stamps: equal before and after
  // the run exactly when the change is absent, or whole.
  std::function<std::string(const Workspace&)> state;
  // More checks of a successful answer.
  std::function<void(const json&)> check_answer = {};
  // Whether a small change may follow the run (a new database has no
  // account to make it).
  bool signed_in = true;
  // Whether the request changes what `state` reads (an export does not).
  bool changes = true;
};

const std::string kLedger = "SELECT count(*), coalesce(sum(quantity),0) FROM movements";

Scenario one_movement() {
  return {"one movement",
          [](Workspace& ws) {
            ws.data_of(import_rows(1, 3, 10));
          },
          [](Workspace& ws) {
            return ws.owner(operation({{"action", "move"},
                                       {"product", 2},
                                       {"location", 1},
                                       {"quantity", -4},
                                       {"reference", "Counter sale"}}));
          },
          [](const Workspace& ws) { return ws.query(kLedger); }};
}

Scenario order_of_200_lines() {
  return {"a 200-line order",
          [](Workspace& ws) { ws.data_of(import_rows(1, 200, 0)); },
          [](Workspace& ws) { return ws.owner(purchase_order("PO-200", 200)); },
          [](const Workspace& ws) {
            return ws.query("SELECT count(*), coalesce(sum(ordered),0), coalesce(sum(unit_price),0) FROM orders") +
                   ws.query("SELECT count(*) FROM documents");
          }};
}

Scenario fulfilment_batch() {
  return {"a fulfilment batch",
          [](Workspace& ws) {
            ws.data_of(import_rows(1, 200, 0));
            ws.data_of(purchase_order("PO-200", 200));
          },
          [](Workspace& ws) {
            json lines = json::array();
            for (int id = 1; id <= 200; ++id) lines.push_back({{"id", id}, {"quantity", id}, {"expected", 0}});
            return ws.owner(operation({{"action", "fulfill_order"}, {"lines", lines}}));
          },
          [](const Workspace& ws) {
            return ws.query(kLedger) + ws.query("SELECT coalesce(sum(fulfilled),0) FROM orders") +
                   ws.query("SELECT (SELECT count(*) FROM fulfillment_batches), (SELECT count(*) FROM "
                            "fulfillment_lines)");
          }};
}

Scenario import_of_500_rows() {
  return {"an import of 500 rows",
          [](Workspace&) {},
          [](Workspace& ws) { return ws.owner(import_rows(1, 500, 3)); },
          [](const Workspace& ws) { return ws.query("SELECT count(*) FROM products") + ws.query(kLedger); }};
}

// A copy of a backup text, checked as the page would hand it back.
void expect_sound_backup(const json& answer, int64_t products) {
  const std::string text = answer.value("data_base64", "");
  std::string bytes(base64::decoded_capacity(text.size()), '\0');
  const auto size = base64::decode(text, reinterpret_cast<unsigned char*>(bytes.data()), bytes.size());
  ASSERT_TRUE(size) << "the backup is not Base64";
  bytes.resize(*size);
  testing::TempDir dir;
  {
    std::ofstream out(dir / "backup.sqlite3", std::ios::binary);
    out << bytes;
  }
  auto conn = testing::raw_connection(dir / "backup.sqlite3");
  EXPECT_EQ(testing::rows_of(conn, "PRAGMA integrity_check"), std::vector<std::string>{"ok"});
  EXPECT_EQ(conn.query_value<int64_t>("SELECT count(*) FROM products").value_or(-1), products);
  EXPECT_EQ(conn.query_value<int64_t>("SELECT count(*) FROM sessions").value_or(-1), 0);
}

Scenario backup_export() {
  return {"a backup export",
          [](Workspace& ws) { ws.data_of(import_rows(1, 50, 2)); },
          [](Workspace& ws) { return ws.owner({{"command", "export_backup"}}); },
          [](const Workspace& ws) {
            return ws.query("SELECT count(*) FROM products") + ws.query(kLedger) +
                   ws.query("SELECT count(*) FROM sessions");
          },
          [](const json& answer) { expect_sound_backup(answer, 50); },
          true,
          false};
}

Scenario backup_restore() {
  return {"a restore",
          [](Workspace& ws) {
            ws.data_of(import_rows(1, 30, 2));
            ws.backup = ws.data_of({{"command", "export_backup"}}).value("data_base64", "");
            ws.data_of(import_rows(31, 20, 2));
            // Another sign-in, which the restore ends.
            auto conn = testing::raw_connection(ws.database());
            ASSERT_TRUE(conn.execute("INSERT INTO sessions VALUES('ANOTHER-SIGN-IN',1,4102444800)"));
          },
          [](Workspace& ws) { return ws.owner({{"command", "restore_backup"}, {"data_base64", ws.backup}}); },
          [](const Workspace& ws) {
            return ws.query("SELECT count(*) FROM products") + ws.query(kLedger) +
                   ws.query("SELECT count(*) FROM sessions WHERE token_hash='ANOTHER-SIGN-IN'") +
                   ws.query("PRAGMA user_version");
          }};
}

Scenario first_open() {
  return {"a first open with migrations",
          [](Workspace& ws) { fs::remove(ws.database()); },
          [](Workspace&) { return Workspace::request({{"command", "auth"}, {"auth", {{"action", "config"}}}}); },
          [](const Workspace& ws) {
            // A file that SQLite never wrote is a new database as well.
            const std::string version = ws.query("PRAGMA user_version");
            if (version == "no database") return std::string("0\n");
            // The indexes made after the migration are made by a later open
            // when this one cannot.
            const std::string schema = ws.query(
                "SELECT type, name FROM sqlite_master WHERE name NOT IN "
                "('orders_product_location','movements_product_location_quantity','products_barcode_nocase') "
                "ORDER BY name");
            if (schema.find("table|locations\n") == std::string::npos) return version + schema;
            return version + schema + ws.query("SELECT id, name FROM locations");
          },
          {},
          false};
}

// ---------------------------------------------------------------------------
// The loops.

struct FaultKind {
  FileOp op;
  int error;
  const char* name;
};

constexpr FaultKind kFaultKinds[] = {
    {FileOp::Write, SQLITE_IOERR_WRITE, "xWrite I/O error"},
    {FileOp::Write, SQLITE_FULL, "xWrite disk full"},
    {FileOp::Sync, SQLITE_IOERR_FSYNC, "xSync I/O error"},
    {FileOp::Truncate, SQLITE_IOERR_TRUNCATE, "xTruncate I/O error"},
    {FileOp::Lock, SQLITE_IOERR_LOCK, "xLock I/O error"},
};

// A message the person at the screen can act on: SQLite's own text, not
// an empty one or the text of a success.
bool is_clear_message(const std::string& message) {
  return !message.empty() && message != "not an error" && message != "unknown error" &&
         message != "another row available" && message != "no more rows available";
}

class IoFaultLoop {
 public:
  explicit IoFaultLoop(Scenario scenario) : scenario_(std::move(scenario)) {
    scenario_.prepare(ws_);
    ws_.save_template();
    before_ = scenario_.state(ws_);
  }

  // Every fault kind, once and from then on, at the sampled N, on the
  // files that `files` accepts.
  void run_faults(const FileFilter& files = {}) {
    // The run without faults: what the change looks like, and how many
    // calls of each kind it makes.
    ws_.load_template();
    vfs_.fail(FileOp::Write, 0, SQLITE_IOERR, false, files);
    auto clean = scenario_.run(ws_);
    ASSERT_TRUE(clean) << scenario_.name << " without faults: " << clean.error();
    int64_t calls[4];
    for (FileOp op : {FileOp::Write, FileOp::Sync, FileOp::Truncate, FileOp::Lock})
      calls[static_cast<int>(op)] = vfs_.count(op);
    vfs_.disarm();
    ASSERT_GT(calls[static_cast<int>(FileOp::Write)], 0) << "the request's writes do not pass the fault VFS";
    after_ = scenario_.state(ws_);
    if (scenario_.changes) {
      ASSERT_NE(after_, before_) << "the request changed nothing";
    }

    for (const FaultKind& kind : kFaultKinds) {
      const int64_t total = calls[static_cast<int>(kind.op)];
      for (bool persistent : {false, true}) {
        for (int64_t n : sampled(total, persistent ? 6 : 4)) {
          SCOPED_TRACE(std::string(scenario_.name) + ": " + kind.name + " at call " + std::to_string(n) + " of " +
                       std::to_string(total) + (persistent ? ", and every call after it" : ", once"));
          ws_.load_template();
          vfs_.fail(kind.op, n, kind.error, persistent, files);
          auto answer = scenario_.run(ws_);
          vfs_.disarm();
          expect_sound(answer, vfs_.fired());
          if (::testing::Test::HasFailure()) return;  // the first N that breaks says enough
          failed_runs_ += answer ? 0 : 1;
        }
      }
    }
    EXPECT_GT(failed_runs_, 0) << "no fault ever reached the request";
  }

  // The power goes off at the sampled N of every change of a file, during
  // the request or the small change that follows it.
  void run_power_loss() {
    ws_.load_template();
    auto clean = scenario_.run(ws_);
    ASSERT_TRUE(clean) << scenario_.name << " without faults: " << clean.error();
    after_ = scenario_.state(ws_);

    // Nothing answered with success may be lost even when the power goes
    // off after everything was done.
    ws_.load_template();
    vfs_.cut_power_at(0);
    ASSERT_TRUE(scenario_.run(ws_));
    ASSERT_EQ(follow_up(), scenario_.signed_in);
    const int64_t total = vfs_.changes();
    vfs_.restore_power();
    ASSERT_GT(total, 0) << "the request's writes do not pass the fault VFS";
    ASSERT_EQ(scenario_.state(ws_), after_) << "the change answered with success was lost";
    EXPECT_EQ(follow_up_present(), 1) << "the change after the request was lost";

    for (int64_t n : sampled(total + 1, 12)) {
      SCOPED_TRACE(std::string(scenario_.name) + ": power off at change " + std::to_string(n) + " of " +
                   std::to_string(total) + (n % 2 == 0 ? "" : ", some unsynced overwrites kept"));
      ws_.load_template();
      vfs_.cut_power_at(n);
      auto answer = scenario_.run(ws_);
      const bool followed = follow_up();
      const bool cut = vfs_.fired();
      // Every other N the disk also carried out some of the last writes.
      vfs_.restore_power(n % 2 == 0 ? 0 : static_cast<uint64_t>(n));
      if (followed) {
        EXPECT_TRUE(answer) << "the request failed, the next change went through: " << answer.error();
        EXPECT_EQ(follow_up_present(), 1) << "an acknowledged change was lost";
      } else if (scenario_.signed_in) {
        EXPECT_EQ(follow_up_present(), 0) << "a change that failed is there";
      }
      expect_sound(answer, cut);
      if (::testing::Test::HasFailure()) return;
    }
  }

 private:
  // The small change made after the request, as the next request of the
  // same person would (a restore signed everybody out).
  bool follow_up() {
    if (!scenario_.signed_in) return false;
    ws_.keep_signed_in();
    return static_cast<bool>(ws_.owner(operation({{"action", "location"}, {"name", "Follow-up shelf"}})));
  }

  int follow_up_present() const {
    if (!scenario_.signed_in) return 1;
    return ws_.query("SELECT count(*) FROM locations WHERE name='Follow-up shelf'") == "1\n" ? 1 : 0;
  }

  void expect_sound(const RequestResult& answer, bool fired) {
    const std::string now = scenario_.state(ws_);
    if (answer) {
      EXPECT_EQ(now, after_) << "answered success without the whole change";
      if (scenario_.check_answer) scenario_.check_answer(*answer);
    } else {
      EXPECT_TRUE(fired) << "failed with no fault: " << answer.error();
      EXPECT_TRUE(is_clear_message(answer.error())) << "message: \"" << answer.error() << "\"";
      EXPECT_TRUE(now == before_ || now == after_) << "part of the change is there:\n"
                                                   << now << "before:\n" << before_ << "after:\n" << after_;
    }
    EXPECT_EQ(ws_.integrity(), "ok");
    EXPECT_EQ(ws_.copies(), std::vector<std::string>{});
    if (scenario_.signed_in) {
      ws_.expect_next_request_works();
    } else {
      auto again = scenario_.run(ws_);
      EXPECT_TRUE(again) << "the next open: " << again.error();
      EXPECT_EQ(scenario_.state(ws_), after_);
    }
  }

  FaultVfs vfs_;
  Workspace ws_;
  Scenario scenario_;
  std::string before_, after_;
  int failed_runs_ = 0;
};

bool in_copies(std::string_view path) { return path.find("/backup-copies/") != std::string_view::npos; }

// ---------------------------------------------------------------------------

// The model under the loops: a power cut keeps what a sync made durable
// and loses what was written after it.
TEST(IoFaults, PowerCutKeepsOnlyWhatWasSynced) {
  for (const auto& [synchronous, kept] : {std::pair{"FULL", "1|2"}, std::pair{"OFF", "1"}}) {
    SCOPED_TRACE(std::string("synchronous=") + synchronous);
    FaultVfs vfs;
    testing::TempDir dir;
    const fs::path file = dir / "model.sqlite3";
    ASSERT_TRUE(testing::raw_connection(file).execute_batch("CREATE TABLE t(x); INSERT INTO t VALUES(1);"));
    vfs.cut_power_at(0);
    ASSERT_TRUE(testing::raw_connection(file).execute_batch(std::string("PRAGMA synchronous=") + synchronous +
                                                            "; INSERT INTO t VALUES(2);"));
    vfs.restore_power();
    auto conn = testing::raw_connection(file);
    EXPECT_EQ(testing::rows_of(conn, "SELECT group_concat(x,'|') FROM t"), std::vector<std::string>{kept});
    EXPECT_EQ(testing::rows_of(conn, "PRAGMA integrity_check"), std::vector<std::string>{"ok"});
  }
}

TEST(IoFaults, OneMovement) {
  IoFaultLoop loop(one_movement());
  loop.run_faults();
}

TEST(IoFaults, OrderOf200Lines) {
  IoFaultLoop loop(order_of_200_lines());
  loop.run_faults();
}

TEST(IoFaults, FulfilmentBatch) {
  IoFaultLoop loop(fulfilment_batch());
  loop.run_faults();
}

TEST(IoFaults, ImportOf500Rows) {
  IoFaultLoop loop(import_of_500_rows());
  loop.run_faults();
}

TEST(IoFaults, BackupExport) {
  IoFaultLoop loop(backup_export());
  loop.run_faults();
}

TEST(IoFaults, RestoreInTheLiveFile) {
  IoFaultLoop loop(backup_restore());
  loop.run_faults([](std::string_view path) { return !in_copies(path); });
}

TEST(IoFaults, RestoreInTheCopy) {
  IoFaultLoop loop(backup_restore());
  loop.run_faults(in_copies);
}

TEST(IoFaults, FirstOpenWithMigrations) {
  IoFaultLoop loop(first_open());
  loop.run_faults();
}

TEST(PowerLoss, OneMovement) { IoFaultLoop(one_movement()).run_power_loss(); }
TEST(PowerLoss, OrderOf200Lines) { IoFaultLoop(order_of_200_lines()).run_power_loss(); }
TEST(PowerLoss, FulfilmentBatch) { IoFaultLoop(fulfilment_batch()).run_power_loss(); }
TEST(PowerLoss, ImportOf500Rows) { IoFaultLoop(import_of_500_rows()).run_power_loss(); }
TEST(PowerLoss, BackupExport) { IoFaultLoop(backup_export()).run_power_loss(); }
TEST(PowerLoss, Restore) { IoFaultLoop(backup_restore()).run_power_loss(); }
TEST(PowerLoss, FirstOpenWithMigrations) { IoFaultLoop(first_open()).run_power_loss(); }

}  // namespace
}  // namespace orvex
