/*
 * Exercises path computation, the opening and migrating of real files in temporary folders, and
 * the statement and transaction rules of the connection underneath. The path tests steer the data
 * folder through environment variables, which belong to the whole process and so are put back when
 * a scope ends. The opening tests mostly hand `open_database_at` a file of their own, then look at
 * the outcome with SQL, file modes or the error text. Where a test opens a file twice, an inner
 * block usually closes the first connection before the second open.
 */
#include "storage/database.h"

#include <gtest/gtest.h>


#include <chrono>
#include <fstream>
#include <thread>

#include "db_fixtures.h"
#include "file_owners.h"
#include "storage/migrations.h"
#include "temp_dir.h"

namespace orvex::storage {
namespace {

using testing::raw_connection;
using testing::rows_of;
using testing::ScopedDataHome;
using testing::TempDir;
using testing::user_version;

// Sets one environment variable for a scope, or removes it when `value` is null, and restores the
// earlier state in the destructor. Several objects may nest, since locals are destroyed in reverse
// order.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const char* value) : name_(name) {
    // The old value is copied before the change, because the pointer from `getenv` may be invalid
    // after `setenv` or `unsetenv`.
    if (const char* old = std::getenv(name)) old_ = old;
    value ? setenv(name, value, 1) : unsetenv(name);
  }
  ~ScopedEnv() { old_ ? setenv(name_, old_->c_str(), 1) : unsetenv(name_); }

 private:
  // Not owned: the string must outlive the object, as the literals used here do.
  const char* name_;
  // Empty when the variable was not set, which is kept apart from one set to an empty string.
  std::optional<std::string> old_;
};

TEST(DatabasePath, LiesInTheIdentifierFolderOfTheDataHome) {
  ScopedDataHome home;
  auto path = database_path();
  ASSERT_TRUE(path) << path.error();
  EXPECT_EQ(*path, home.path() / "com.quarnosolutions.orvex" / "inventory.sqlite3");
}

TEST(DatabasePath, DocumentAndFolderFailures) {
  ScopedDataHome home;
  struct Case {
    const char* config;
    const char* message;
  } cases[] = {
      {R"({"identifier": 42})", "Missing application identifier"},
      {R"({"identifier": null})", "Missing application identifier"},
      {R"({"productName": "x"})", "Missing application identifier"},
      {R"(["identifier"])", "Missing application identifier"},
  };
  for (const auto& c : cases) {
    auto path = database_path_for(c.config);
    ASSERT_FALSE(path) << c.config;
    EXPECT_EQ(path.error(), c.message) << c.config;
  }
  // The JSON parser words this message itself, so the test asks just for some text.
  auto broken = database_path_for("{\"identifier\": ");
  ASSERT_FALSE(broken);
  EXPECT_FALSE(broken.error().empty());

  // The identifier is checked before the folder is looked up.
  ScopedEnv no_xdg("XDG_DATA_HOME", nullptr);
  // Both sources of the data folder are now gone. These objects are declared after `home` and so
  // restore their variables before it is destroyed.
  ScopedEnv no_home("HOME", nullptr);
  EXPECT_EQ(database_path_for(R"({"identifier": 1})").error(), "Missing application identifier");
  // The compiled-in document has a valid identifier, so here the same environment gets as far as
  // the folder lookup and fails there.
  EXPECT_EQ(database_path().error(), "Unable to locate application data");
}

// The XDG base directory rules tell programs to ignore a relative path, so the lookup moves on to
// `.local/share` under HOME.
TEST(DatabasePath, RelativeDataHomeFallsBackToHome) {
  TempDir home;
  ScopedEnv xdg("XDG_DATA_HOME", "relative/dir");
  ScopedEnv h("HOME", home.path().c_str());
  EXPECT_EQ(*database_path(), home.path() / ".local/share/com.quarnosolutions.orvex/inventory.sqlite3");
}

TEST(OpenDatabase, FirstOpenCreatesFolderAndFileAndLaterOpensChangeNothing) {
  ScopedDataHome home;
  std::string first;
  {
    auto conn = open_database();
    ASSERT_TRUE(conn) << conn.error();
    first = testing::dump(*conn);
  }
  EXPECT_TRUE(std::filesystem::exists(home.path() / "com.quarnosolutions.orvex" / "inventory.sqlite3"));
  auto conn = open_database();
  ASSERT_TRUE(conn) << conn.error();
  // The second open repeats the settings, the approval statement and the index batch; none of them
  // may alter the dump.
  EXPECT_EQ(testing::dump(*conn), first);
}

TEST(OpenDatabase, EveryConnectionCarriesTheSettings) {
  TempDir dir;
  const auto file = dir / "inventory.sqlite3";
  ASSERT_TRUE(open_database_at(file));  // creates and migrates
  auto conn = open_database_at(file);   // the ordinary path, no migration
  ASSERT_TRUE(conn) << conn.error();
  EXPECT_EQ(rows_of(*conn, "PRAGMA busy_timeout"), std::vector<std::string>{"5000"});
  EXPECT_EQ(rows_of(*conn, "PRAGMA foreign_keys"), std::vector<std::string>{"1"});
  // WAL mode is stored in the file, while the other three settings belong to a connection and must
  // be applied again at each open.
  EXPECT_EQ(rows_of(*conn, "PRAGMA journal_mode"), std::vector<std::string>{"wal"});
  EXPECT_EQ(rows_of(*conn, "PRAGMA trusted_schema"), std::vector<std::string>{"0"});
  EXPECT_FALSE(conn->in_transaction());
}

// The workspace holds every password hash: whatever the umask, only its
// owner may read it, and an older workspace is tightened when it is opened.
TEST(OpenDatabase, FolderAndFilesAreTheOwnersAlone) {
  using testing::mode_of;
  // Under 022 a plain create would give 0755 for a folder and 0644 for a file, so the 0700 and
  // 0600 below cannot come from the umask.
  const testing::UmaskInForce mask(022);
  TempDir dir;
  const auto folder = dir / "data" / "com.quarnosolutions.orvex";
  const auto file = folder / "inventory.sqlite3";
  const auto wal = folder / "inventory.sqlite3-wal";
  const auto shm = folder / "inventory.sqlite3-shm";
  {
    auto conn = open_database_at(file);
    ASSERT_TRUE(conn) << conn.error();
    ASSERT_TRUE(conn->execute("INSERT INTO locations(name) VALUES('Back room')"));
    EXPECT_EQ(mode_of(folder), 0700);
    for (const auto& path : {file, wal, shm}) EXPECT_EQ(mode_of(path), 0600) << path;
    // The folders above keep the usual modes.
    EXPECT_EQ(mode_of(folder.parent_path()), 0755);
  }
  {
    // As an earlier version left it.
    auto conn = open_database_at(file);
    ASSERT_TRUE(conn);
    // Done while the connection is open, because SQLite removes the -wal and -shm files when the
    // last connection closes.
    for (const auto& path : {file, wal, shm}) testing::set_mode(path, 0644);
    testing::set_mode(folder, 0755);
  }
  // The folder and file are tightened before SQLite opens the database, and SQLite gives new side
  // files the mode of the database file.
  auto reopened = open_database_at(file);
  ASSERT_TRUE(reopened) << reopened.error();
  EXPECT_EQ(mode_of(folder), 0700);
  for (const auto& path : {file, wal, shm}) EXPECT_EQ(mode_of(path), 0600) << path;
}

// A statement is prepared alone: SQL after it would be silently dropped.
TEST(Statements, TextAfterTheStatementIsRefused) {
  auto conn = db::Connection::open(":memory:", SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
  ASSERT_TRUE(conn);
  ASSERT_TRUE(conn->execute_batch("CREATE TABLE t(x)"));
  // A closing semicolon, blanks and comments do not count as a second statement. Invalid text
  // after the semicolon gets the same answer as a valid statement.
  const std::pair<const char*, bool> cases[] = {
      {"INSERT INTO t VALUES(1)", true},
      {"INSERT INTO t VALUES(2);", true},
      {"INSERT INTO t VALUES(3); -- done\n /* really */ \n", true},
      {"INSERT INTO t VALUES(4); INSERT INTO t VALUES(5)", false},
      {"INSERT INTO t VALUES(6); DELETE FROM t", false},
      {"INSERT INTO t VALUES(7); nonsense", false},
  };
  for (const auto& [sql, accepted] : cases) {
    auto done = conn->execute(sql);
    EXPECT_EQ(done.has_value(), accepted) << sql;
    if (!accepted) {
      EXPECT_EQ(done.error(), "Multiple statements provided") << sql;
    }
  }
  // The values 4, 6 and 7 are absent, so a refused text does not run even its first statement.
  EXPECT_EQ(rows_of(*conn, "SELECT x FROM t ORDER BY x"), (std::vector<std::string>{"1", "2", "3"}));
}

// A connection's transaction check runs first in every transaction; when it
// fails, the transaction is rolled back and nothing of the body runs.
TEST(Statements, TransactionCheckGuardsEveryTransaction) {
  auto conn = db::Connection::open(":memory:", SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
  ASSERT_TRUE(conn);
  ASSERT_TRUE(conn->execute_batch("CREATE TABLE t(x)"));
  bool allowed = true;
  int checks = 0;
  // Captures by reference, so clearing `allowed` later changes the answer of the check already
  // installed.
  conn->set_transaction_check([&](const db::Connection& c) -> Status {
    ++checks;
    EXPECT_TRUE(c.in_transaction());
    if (!allowed) return fail("AUTH_REQUIRED");
    return {};
  });
  const auto insert = [&] {
    return db::in_transaction(*conn, db::TransactionMode::Immediate, [&] { return conn->execute("INSERT INTO t VALUES(1)"); });
  };
  EXPECT_TRUE(insert());
  allowed = false;
  auto refused = insert();
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "AUTH_REQUIRED");
  EXPECT_FALSE(conn->in_transaction());
  EXPECT_EQ(checks, 2);
  EXPECT_EQ(rows_of(*conn, "SELECT count(*) FROM t"), std::vector<std::string>{"1"});
}

TEST(OpenDatabase, FolderThatCannotBeCreatedAnswersTheSystemText) {
  TempDir dir;
  // The temporary stream closes at the end of this statement, so the file is in place before the
  // open. Making a folder below it gives ENOTDIR, which is 20 on Linux.
  std::ofstream(dir / "blocker") << "a file, not a folder";
  auto conn = open_database_at(dir / "blocker" / "sub" / "inventory.sqlite3");
  ASSERT_FALSE(conn);
  EXPECT_EQ(conn.error(), "Not a directory (os error 20)");
}

TEST(OpenDatabase, PathRulesAndUnopenableFile) {
  // A bare file name has an empty parent path and is refused before the disk is touched.
  EXPECT_EQ(open_database_at("inventory.sqlite3").error(), "Invalid database path");

  TempDir dir;
  // The folder is made before the UTF-8 check, so the file system must accept the byte FF for this
  // message to appear. In the text that byte becomes U+FFFD, encoded EF BF BD.
  auto bad = open_database_at(dir / "bad\xFFname" / "inventory.sqlite3");
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error(), "Invalid path: " + (dir / "bad\xEF\xBF\xBDname" / "inventory.sqlite3").string());

  // A folder where the file should be: SQLite cannot open it.
  std::filesystem::create_directories(dir / "inventory.sqlite3");
  auto conn = open_database_at(dir / "inventory.sqlite3");
  ASSERT_FALSE(conn);
  EXPECT_EQ(conn.error(), "unable to open database file: " + (dir / "inventory.sqlite3").string());
}

TEST(OpenDatabase, NotADatabaseFileFailsWithSqlitesText) {
  TempDir dir;
  const auto file = dir / "inventory.sqlite3";
  // SQLite reads the header lazily, so this surfaces when a statement first needs the file. It is
  // not a busy error, so the settings loop returns at once without retrying.
  std::ofstream(file) << std::string(4096, 'x');
  auto conn = open_database_at(file);
  ASSERT_FALSE(conn);
  EXPECT_EQ(conn.error(), "file is not a database");
}

TEST(OpenDatabase, ApprovesWaitingAccounts) {
  TempDir dir;
  const auto file = dir / "inventory.sqlite3";
  {
    auto conn = open_database_at(file);
    ASSERT_TRUE(conn);
    // Inserted after this open has run its approval statement, so the account waits until the next
    // open.
    ASSERT_TRUE(conn->execute(
        "INSERT INTO users(name,email,role,approved,created_at) VALUES('Ann','ann@example.com','member',0,1)"));
  }
  auto conn = open_database_at(file);
  ASSERT_TRUE(conn) << conn.error();
  EXPECT_EQ(rows_of(*conn, "SELECT approved FROM users"), std::vector<std::string>{"1"});
}

// Another connection holds the write lock for the whole busy timeout.
TEST(OpenDatabase, WhileAnotherWriterHoldsTheLock) {
  TempDir dir;
  const auto current = dir / "current.sqlite3";
  const auto older = dir / "older.sqlite3";
  ASSERT_TRUE(open_database_at(current));
  {
    auto conn = raw_connection(older);
    testing::run_scripts_before(conn, 7);
    // With WAL already on, the writer does not block the settings or the version read; the wait
    // comes at the migration's BEGIN IMMEDIATE.
    ASSERT_TRUE(conn.execute_batch("PRAGMA journal_mode=WAL"));
  }

  for (const auto& [file, should_open] : {std::pair{current, true}, std::pair{older, false}}) {
    auto writer = raw_connection(file);
    ASSERT_TRUE(writer.execute_batch("BEGIN IMMEDIATE"));
    const auto start = std::chrono::steady_clock::now();
    auto conn = open_database_at(file);
    const auto waited = std::chrono::steady_clock::now() - start;
    // The busy timeout is 5000 ms; the lower bound leaves 500 ms for timer inaccuracy.
    EXPECT_GE(waited, std::chrono::milliseconds(4500)) << file;
    if (should_open) {
      // Only the approval statement needed the lock; its failure is ignored.
      EXPECT_TRUE(conn) << conn.error();
    } else {
      ASSERT_FALSE(conn);
      EXPECT_EQ(conn.error(), "database is locked");
    }
    writer.rollback_if_open();
  }
  auto conn = raw_connection(older);
  EXPECT_EQ(user_version(conn), 7);
}

TEST(OpenDatabase, ConcurrentFirstOpensMigrateOnce) {
  TempDir dir;
  const auto file = dir / "inventory.sqlite3";
  constexpr int kOpeners = 6;
  // Sized before the threads start, so each one writes its own element without a lock; the
  // elements are read after the joins.
  std::vector<std::string> errors(kOpeners);
  std::vector<std::thread> threads;
  for (int i = 0; i < kOpeners; ++i)
    threads.emplace_back([&, i] {
      auto conn = open_database_at(file);
      if (!conn) errors[i] = conn.error();
    });
  for (auto& t : threads) t.join();
  for (const auto& e : errors) EXPECT_EQ(e, "");
  auto conn = open_database_at(file);
  ASSERT_TRUE(conn);
  EXPECT_EQ(user_version(*conn), 8);
  // The migration seeds one location, so a second run of that insert would show up here as another
  // row or an error above.
  EXPECT_EQ(rows_of(*conn, "SELECT count(*) FROM locations"), std::vector<std::string>{"1"});
}

}  // namespace
}  // namespace orvex::storage
