#include "storage/sqlite.h"

#include <gtest/gtest.h>

#include <string>

#include "fault_vfs.h"
#include "temp_dir.h"

namespace orvex::db {
namespace {

using testing::FaultVfs;
using testing::FileOp;

// A file database in WAL mode (as the workspace is) with one table, opened
// through the fault VFS, which must exist before the connection.
class SqliteFaults : public ::testing::Test {
 protected:
  void SetUp() override {
    auto opened = Connection::open((dir_ / "faults.sqlite3").string(),
                                   SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX);
    ASSERT_TRUE(opened) << opened.error();
    conn_.emplace(std::move(*opened));
    ASSERT_TRUE(conn_->execute_batch("PRAGMA journal_mode=WAL; PRAGMA synchronous=FULL;"
                                     "CREATE TABLE notes(text TEXT NOT NULL);"));
  }

  int64_t notes() const {
    auto count = conn_->query_value<int64_t>("SELECT count(*) FROM notes");
    EXPECT_TRUE(count) << count.error();
    return count.value_or(-1);
  }

  testing::TempDir dir_;
  FaultVfs vfs_;
  std::optional<Connection> conn_;
};

// A COMMIT that cannot reach the disk answers its error, ends the
// transaction, and leaves none of its rows; the connection goes on.
TEST_F(SqliteFaults, AFailingCommitAnswersItsErrorAndLeavesNothing) {
  struct Case {
    const char* name;
    FileOp op;
    int error;
  };
  for (const Case& c : {Case{"write of the log fails", FileOp::Write, SQLITE_IOERR_WRITE},
                        Case{"disk full", FileOp::Write, SQLITE_FULL},
                        Case{"sync of the log fails", FileOp::Sync, SQLITE_IOERR_FSYNC}}) {
    SCOPED_TRACE(c.name);
    auto tx = Transaction::begin(*conn_, TransactionMode::Immediate);
    ASSERT_TRUE(tx) << tx.error();
    ASSERT_TRUE(conn_->execute("INSERT INTO notes(text) VALUES(?1)", std::string(c.name)));
    vfs_.fail(c.op, 1, c.error, true);
    const auto committed = tx->commit();
    EXPECT_TRUE(vfs_.fired());
    vfs_.disarm();
    ASSERT_FALSE(committed.has_value());
    EXPECT_EQ(committed.error(), sqlite3_errstr(c.error));
    EXPECT_FALSE(conn_->in_transaction());
    EXPECT_EQ(notes(), 0);
    // The next transaction commits as usual.
    auto next = Transaction::begin(*conn_, TransactionMode::Immediate);
    ASSERT_TRUE(next) << next.error();
    ASSERT_TRUE(conn_->execute("INSERT INTO notes(text) VALUES('after')"));
    ASSERT_TRUE(next->commit());
    EXPECT_EQ(notes(), 1);
    ASSERT_TRUE(conn_->execute_batch("DELETE FROM notes"));
  }
}

// BEGIN IMMEDIATE that cannot take the write lock answers the error and
// opens no transaction. With a rollback journal the lock is the file's own
// (in WAL mode the connection keeps its file lock and writes are locked in
// shared memory).
TEST_F(SqliteFaults, AFailingBeginImmediateOpensNoTransaction) {
  ASSERT_TRUE(conn_->execute_batch("PRAGMA journal_mode=DELETE;"));
  vfs_.fail(FileOp::Lock, 1, SQLITE_IOERR_LOCK, false);
  auto tx = Transaction::begin(*conn_, TransactionMode::Immediate);
  EXPECT_TRUE(vfs_.fired());
  vfs_.disarm();
  ASSERT_FALSE(tx.has_value());
  EXPECT_EQ(tx.error(), sqlite3_errstr(SQLITE_IOERR_LOCK));
  EXPECT_FALSE(conn_->in_transaction());
  auto next = Transaction::begin(*conn_, TransactionMode::Immediate);
  ASSERT_TRUE(next) << next.error();
  ASSERT_TRUE(conn_->execute("INSERT INTO notes(text) VALUES('after')"));
  ASSERT_TRUE(next->commit());
  EXPECT_EQ(notes(), 1);
}

}  // namespace
}  // namespace orvex::db
