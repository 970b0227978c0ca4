// A thin RAII layer over the SQLite C API.
//
// `Connection` owns one sqlite3 handle, `Statement` one prepared statement,
// `Transaction` one open transaction that is rolled back unless committed.
// Every failure is SQLite's own message text ("database is locked", a
// trigger's RAISE text, "UNIQUE constraint failed: products.sku", ...), or
// "Query returned no rows" where a looked-up row is missing.
//
// Thread safety: a connection and its statements are used by one thread at
// a time (connections are opened without SQLite's per-connection mutex).
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "util/result.h"

namespace orvex::db {

inline constexpr std::string_view kNoRows = "Query returned no rows";
inline constexpr std::string_view kMultipleStatements = "Multiple statements provided";

class Statement;
class Connection;

// A check that every transaction begun on a connection runs first, right
// after BEGIN and before anything else: the request service re-checks with
// it, under the database lock, that the session which let the request in
// still stands, so no write lands in a workspace that a restore replaced
// meanwhile.
using TransactionCheck = std::function<Status(const Connection&)>;

class Connection {
 public:
  Connection() = default;
  explicit Connection(sqlite3* handle) : handle_(handle) {}
  Connection(Connection&& other) noexcept
      : handle_(std::exchange(other.handle_, nullptr)), transaction_check_(std::move(other.transaction_check_)) {}
  Connection& operator=(Connection&& other) noexcept;
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;
  ~Connection();

  // Opens `path` (UTF-8) with the given sqlite3_open_v2 flags and turns on
  // extended result codes. On failure the message is SQLite's; when SQLite
  // cannot open the file it is followed by ": " and the path.
  static Result<Connection> open(const std::string& path, int flags);

  sqlite3* handle() const { return handle_; }
  explicit operator bool() const { return handle_ != nullptr; }

  // Runs a batch of statements separated by semicolons.
  Status execute_batch(std::string_view sql) const;

  // Prepares exactly one statement; text after it other than white space
  // and comments fails with "Multiple statements provided".
  Result<Statement> prepare(std::string_view sql) const;

  // Prepares, binds `args` in order and steps one statement to its end.
  // Answers the number of rows it changed.
  template <class... Args>
  Result<int64_t> execute(std::string_view sql, const Args&... args) const;

  // Prepares, binds and reads the first column of the first row as T.
  // No row: "Query returned no rows".
  template <class T, class... Args>
  Result<T> query_value(std::string_view sql, const Args&... args) const;

  // The same, where a missing row is an answer rather than a failure: none.
  template <class T, class... Args>
  Result<std::optional<T>> query_optional(std::string_view sql, const Args&... args) const;

  int64_t last_insert_rowid() const { return sqlite3_last_insert_rowid(handle_); }
  int64_t changes() const { return sqlite3_changes64(handle_); }
  bool in_transaction() const { return handle_ && !sqlite3_get_autocommit(handle_); }
  std::string error_message() const;
  // The extended result code of the last failed call on this connection.
  int error_code() const { return handle_ ? sqlite3_extended_errcode(handle_) : SQLITE_NOMEM; }

  // Sends "ROLLBACK" when a transaction is open; its outcome is ignored.
  void rollback_if_open() const noexcept;

  // Closes the handle now; a failure while closing is ignored.
  void close() noexcept;

  // Sets the check that `Transaction::begin` runs in every transaction
  // from now on (an empty one: none).
  void set_transaction_check(TransactionCheck check) { transaction_check_ = std::move(check); }
  const TransactionCheck& transaction_check() const { return transaction_check_; }

 private:
  sqlite3* handle_ = nullptr;
  TransactionCheck transaction_check_;
};

class Statement {
 public:
  Statement() = default;
  Statement(sqlite3_stmt* stmt, sqlite3* db) : stmt_(stmt), db_(db) {}
  Statement(Statement&& other) noexcept
      : stmt_(std::exchange(other.stmt_, nullptr)), db_(other.db_) {}
  Statement& operator=(Statement&& other) noexcept;
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;
  ~Statement();

  // Parameters are numbered from 1, as in SQLite.
  Status bind(int index, int64_t value);
  Status bind(int index, int value) { return bind(index, static_cast<int64_t>(value)); }
  Status bind(int index, double value);
  Status bind(int index, bool value) { return bind(index, static_cast<int64_t>(value ? 1 : 0)); }
  Status bind(int index, std::string_view value);
  Status bind(int index, const std::string& value) { return bind(index, std::string_view(value)); }
  Status bind(int index, const char* value) { return bind(index, std::string_view(value)); }
  Status bind(int index, std::nullptr_t);
  template <class T>
  Status bind(int index, const std::optional<T>& value) {
    return value ? bind(index, *value) : bind(index, nullptr);
  }
  template <class... Args>
  Status bind_all(const Args&... args);

  // Advances to the next row: true when a row is there, false when done.
  Result<bool> step();
  // Steps to the end, ignoring any rows.
  Status run();
  Status reset();

  int column_count() const { return sqlite3_column_count(stmt_); }
  int column_type(int col) const { return sqlite3_column_type(stmt_, col); }
  bool is_null(int col) const { return column_type(col) == SQLITE_NULL; }
  std::string column_name(int col) const;

  // Strict column reads: the stored value must be of the field's kind, or
  // the answer is "Invalid column type {type} at index: {i}, name: {name}".
  //   int64_t      INTEGER only
  //   bool         INTEGER only, non-zero is true
  //   double       INTEGER or REAL
  //   std::string  TEXT only, valid UTF-8
  //   optional<T>  NULL, or what T accepts
  template <class T>
  Result<T> get(int col) const;

  // Whether `get<T>(col)` would succeed, with its failure text, without
  // building the value: for readers that only need to know a row is sound.
  template <class T>
  Status check(int col) const;

  // The column's bytes as SQLite holds them, valid until the next step.
  std::string_view text_view(int col) const;

  sqlite3_stmt* handle() const { return stmt_; }

 private:
  std::string type_error(int col) const;
  std::string utf8_error(int col) const;
  Status check(int rc) const;

  sqlite3_stmt* stmt_ = nullptr;
  sqlite3* db_ = nullptr;
};

enum class TransactionMode { Deferred, Immediate };

// An open transaction. Commit it with `commit()`; dropping it without a
// successful commit rolls it back (ignoring the rollback's outcome). It
// begins with the connection's transaction check, when it has one; a
// failed check rolls back and answers the check's message.
class Transaction {
 public:
  static Result<Transaction> begin(const Connection& conn, TransactionMode mode);
  Transaction(Transaction&& other) noexcept : conn_(std::exchange(other.conn_, nullptr)) {}
  Transaction& operator=(Transaction&&) = delete;
  Transaction(const Transaction&) = delete;
  ~Transaction();

  // Sends "COMMIT"; a failed commit is followed by the rollback and answers
  // the commit's error.
  Status commit();

 private:
  explicit Transaction(const Connection* conn) : conn_(conn) {}
  const Connection* conn_;
};

// Runs `body` (returning Result<T> or Status) inside one transaction:
// committed when it succeeds, rolled back when it or the commit fails.
template <class F>
auto in_transaction(const Connection& conn, TransactionMode mode, F&& body) -> decltype(body()) {
  auto tx = Transaction::begin(conn, mode);
  if (!tx) return fail(std::move(tx.error()));
  auto result = body();
  if (!result) return result;  // the guard rolls back
  if (auto done = tx->commit(); !done) return fail(std::move(done.error()));
  return result;
}

// ---- templates ----

template <> Result<int64_t> Statement::get<int64_t>(int col) const;
template <> Result<bool> Statement::get<bool>(int col) const;
template <> Result<double> Statement::get<double>(int col) const;
template <> Result<std::string> Statement::get<std::string>(int col) const;
template <> Result<std::optional<int64_t>> Statement::get<std::optional<int64_t>>(int col) const;
template <> Result<std::optional<double>> Statement::get<std::optional<double>>(int col) const;
template <> Result<std::optional<std::string>> Statement::get<std::optional<std::string>>(int col) const;
template <> Status Statement::check<int64_t>(int col) const;
template <> Status Statement::check<bool>(int col) const;
template <> Status Statement::check<double>(int col) const;
template <> Status Statement::check<std::string>(int col) const;
template <> Status Statement::check<std::optional<int64_t>>(int col) const;
template <> Status Statement::check<std::optional<double>>(int col) const;
template <> Status Statement::check<std::optional<std::string>>(int col) const;

template <class... Args>
Status Statement::bind_all(const Args&... args) {
  int index = 0;
  Status status;
  ((status ? (status = bind(++index, args), 0) : 0), ...);
  return status;
}

template <class... Args>
Result<int64_t> Connection::execute(std::string_view sql, const Args&... args) const {
  auto stmt = prepare(sql);
  if (!stmt) return fail(std::move(stmt.error()));
  if (auto b = stmt->bind_all(args...); !b) return fail(std::move(b.error()));
  if (auto r = stmt->run(); !r) return fail(std::move(r.error()));
  return changes();
}

template <class T, class... Args>
Result<std::optional<T>> Connection::query_optional(std::string_view sql, const Args&... args) const {
  auto stmt = prepare(sql);
  if (!stmt) return fail(std::move(stmt.error()));
  if (auto b = stmt->bind_all(args...); !b) return fail(std::move(b.error()));
  auto row = stmt->step();
  if (!row) return fail(std::move(row.error()));
  if (!*row) return std::optional<T>();
  auto value = stmt->template get<T>(0);
  if (!value) return fail(std::move(value.error()));
  return std::optional<T>(std::move(*value));
}

template <class T, class... Args>
Result<T> Connection::query_value(std::string_view sql, const Args&... args) const {
  auto value = query_optional<T>(sql, args...);
  if (!value) return fail(std::move(value.error()));
  if (!*value) return fail(std::string(kNoRows));
  return std::move(**value);
}

}  // namespace orvex::db
