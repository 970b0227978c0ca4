/*
 * Wraps SQLite's C handles in owning objects and turns result codes into results that carry the
 * message text. A Connection prepares Statements, which keep the raw database handle so they can
 * fetch the text of a failure. A Transaction keeps a pointer to its Connection, so that object
 * must neither move nor be destroyed while the transaction is open. Column reads and column checks
 * apply the same type rules, so a change to one get needs the same change in its check.
 */
#include "storage/sqlite.h"

#include "util/text.h"

namespace orvex::db {

// ---- Connection ----

Connection& Connection::operator=(Connection&& other) noexcept {
  // Without this test a self-move would close the handle and lose it.
  if (this != &other) {
    close();
    handle_ = std::exchange(other.handle_, nullptr);
    // The check travels with the handle, so transactions begun on the new owner still run it.
    transaction_check_ = std::move(other.transaction_check_);
  }
  return *this;
}

Connection::~Connection() { close(); }

void Connection::close() noexcept {
  // The member is cleared as the handle is passed on, so a later close or the destructor does
  // nothing. sqlite3_close_v2 puts off the real close until outstanding statements are finalized,
  // which lets a Statement outlive its Connection object.
  if (handle_) sqlite3_close_v2(std::exchange(handle_, nullptr));
}

Result<Connection> Connection::open(const std::string& path, int flags) {
  sqlite3* raw = nullptr;
  const int rc = sqlite3_open_v2(path.c_str(), &raw, flags, nullptr);
  Connection conn(raw);  // owns the handle even when the open failed
  if (rc != SQLITE_OK) {
    // raw is null when SQLite could not allocate the handle at all; the text then comes from the
    // code alone.
    std::string message = raw ? sqlite3_errmsg(raw) : sqlite3_errstr(rc);
    // The low byte of an extended code is its primary code, for example 526 & 0xff = 14, which is
    // SQLITE_CANTOPEN, so the more specific variants get the path too.
    if ((rc & 0xff) == SQLITE_CANTOPEN) message += ": " + text::to_valid_utf8(path);
    return fail(std::move(message));
  }
  sqlite3_extended_result_codes(raw, 1);
  return conn;
}

std::string Connection::error_message() const {
  return handle_ ? std::string(sqlite3_errmsg(handle_)) : std::string("out of memory");
}

Status Connection::execute_batch(std::string_view sql) const {
  // sqlite3_exec needs a terminated string.
  const std::string batch(sql);
  char* err = nullptr;
  // Execution stops at the first failing statement. Earlier statements of the batch keep their
  // effect unless a surrounding transaction is rolled back.
  const int rc = sqlite3_exec(handle_, batch.c_str(), nullptr, nullptr, &err);
  if (rc != SQLITE_OK) {
    std::string message = err ? err : sqlite3_errstr(rc);
    // SQLite allocated the text, so it is released with SQLite's own function, after the copy
    // above.
    sqlite3_free(err);
    return fail(std::move(message));
  }
  return {};
}

Result<Statement> Connection::prepare(std::string_view sql) const {
  sqlite3_stmt* stmt = nullptr;
  const char* tail = nullptr;
  // The length is passed because a string_view need not end in a zero byte.
  const int rc = sqlite3_prepare_v2(handle_, sql.data(), static_cast<int>(sql.size()), &stmt, &tail);
  if (rc != SQLITE_OK) {
    sqlite3_finalize(stmt);
    return fail(error_message());
  }
  // Ownership is taken before the tail is examined, so the early return below finalizes the
  // statement.
  Statement statement(stmt, handle_);
  // SQLite stops at the end of the first statement; a second one would be
  // silently dropped. Only white space and comments may follow.
  const std::string_view rest(tail, static_cast<size_t>(sql.data() + sql.size() - tail));
  if (rest.find_first_not_of(" \t\r\n\f\v") != std::string_view::npos) {
    sqlite3_stmt* next = nullptr;
    const int next_rc = sqlite3_prepare_v2(handle_, rest.data(), static_cast<int>(rest.size()), &next, nullptr);
    sqlite3_finalize(next);
    // Text holding just comments compiles to no statement with SQLITE_OK. So "SELECT 1; -- note"
    // passes, while "SELECT 1; SELECT 2" fails, as does a tail that does not compile.
    if (next_rc != SQLITE_OK || next != nullptr) return fail(std::string(kMultipleStatements));
  }
  return statement;
}

void Connection::rollback_if_open() const noexcept {
  // SQLite ends the transaction by itself after some errors, and a ROLLBACK would then have
  // nothing to act on.
  if (in_transaction()) sqlite3_exec(handle_, "ROLLBACK", nullptr, nullptr, nullptr);
}

// ---- Statement ----

Statement& Statement::operator=(Statement&& other) noexcept {
  if (this != &other) {
    sqlite3_finalize(stmt_);
    stmt_ = std::exchange(other.stmt_, nullptr);
    db_ = other.db_;
  }
  return *this;
}

Statement::~Statement() { sqlite3_finalize(stmt_); }

// Reads the connection's latest message, so it has to run right after the call that produced rc,
// before another call replaces the text.
Status Statement::check(int rc) const {
  if (rc == SQLITE_OK) return {};
  return fail(std::string(sqlite3_errmsg(db_)));
}

Status Statement::bind(int index, int64_t value) { return check(sqlite3_bind_int64(stmt_, index, value)); }

Status Statement::bind(int index, double value) { return check(sqlite3_bind_double(stmt_, index, value)); }

Status Statement::bind(int index, std::string_view value) {
  // SQLITE_TRANSIENT makes SQLite copy the bytes during the call, so the caller's buffer may go
  // away before the statement is stepped.
  return check(sqlite3_bind_text64(stmt_, index, value.data(), value.size(), SQLITE_TRANSIENT, SQLITE_UTF8));
}

Status Statement::bind(int index, std::nullptr_t) { return check(sqlite3_bind_null(stmt_, index)); }

Result<bool> Statement::step() {
  const int rc = sqlite3_step(stmt_);
  if (rc == SQLITE_ROW) return true;
  if (rc == SQLITE_DONE) return false;
  return fail(std::string(sqlite3_errmsg(db_)));
}

// Steps past rows until SQLite reports done, because a statement that returns rows may not have
// finished its work at the first one.
Status Statement::run() {
  for (;;) {
    auto row = step();
    if (!row) return fail(std::move(row.error()));
    if (!*row) return {};
  }
}

Status Statement::reset() {
  // sqlite3_reset repeats the error of the last step, which step has already reported, so its code
  // is ignored. Resetting alone would keep the old bindings; after the next call the parameters
  // are NULL until bound again.
  sqlite3_reset(stmt_);
  sqlite3_clear_bindings(stmt_);
  return {};
}

std::string Statement::column_name(int col) const {
  const char* name = sqlite3_column_name(stmt_, col);
  return name ? name : "";
}

namespace {

const char* type_name(int type) {
  switch (type) {
    case SQLITE_NULL: return "Null";
    case SQLITE_INTEGER: return "Integer";
    case SQLITE_FLOAT: return "Real";
    case SQLITE_TEXT: return "Text";
    default: return "Blob";
  }
}

}  // namespace

std::string Statement::type_error(int col) const {
  return std::string("Invalid column type ") + type_name(column_type(col)) + " at index: " +
         std::to_string(col) + ", name: " + column_name(col);
}

template <>
Result<int64_t> Statement::get<int64_t>(int col) const {
  // The type is tested first because sqlite3_column_int64 converts silently: the text 'abc' would
  // read as 0 and the real 2.7 as 2.
  if (column_type(col) != SQLITE_INTEGER) return fail(type_error(col));
  return sqlite3_column_int64(stmt_, col);
}

template <>
Result<bool> Statement::get<bool>(int col) const {
  if (column_type(col) != SQLITE_INTEGER) return fail(type_error(col));
  return sqlite3_column_int64(stmt_, col) != 0;
}

template <>
Result<double> Statement::get<double>(int col) const {
  const int type = column_type(col);
  // Whole numbers are accepted since an expression may yield INTEGER; beyond 2^53 the conversion
  // can round.
  if (type == SQLITE_INTEGER) return static_cast<double>(sqlite3_column_int64(stmt_, col));
  if (type == SQLITE_FLOAT) return sqlite3_column_double(stmt_, col);
  return fail(type_error(col));
}

std::string Statement::utf8_error(int col) const {
  return "Conversion error from type Text at index: " + std::to_string(col) + ", name: " + column_name(col) +
         ": invalid UTF-8";
}

std::string_view Statement::text_view(int col) const {
  // As the text call may convert the value, it comes before the byte count. A null pointer becomes
  // an empty view.
  const auto* data = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, col));
  return {data ? data : "", static_cast<size_t>(sqlite3_column_bytes(stmt_, col))};
}

template <>
Result<std::string> Statement::get<std::string>(int col) const {
  if (column_type(col) != SQLITE_TEXT) return fail(type_error(col));
  const std::string_view value = text_view(col);
  if (!text::is_valid_utf8(value)) return fail(utf8_error(col));
  return std::string(value);
}

template <>
Status Statement::check<int64_t>(int col) const {
  if (column_type(col) != SQLITE_INTEGER) return fail(type_error(col));
  return {};
}

template <>
Status Statement::check<bool>(int col) const {
  // Any integer passes, not just 0 and 1, in line with get<bool>, which reads 5 as true.
  return check<int64_t>(col);
}

template <>
Status Statement::check<double>(int col) const {
  const int type = column_type(col);
  if (type != SQLITE_INTEGER && type != SQLITE_FLOAT) return fail(type_error(col));
  return {};
}

template <>
Status Statement::check<std::string>(int col) const {
  if (column_type(col) != SQLITE_TEXT) return fail(type_error(col));
  if (!text::is_valid_utf8(text_view(col))) return fail(utf8_error(col));
  return {};
}

template <>
Status Statement::check<std::optional<int64_t>>(int col) const {
  // NULL is settled before the plain check, which would reject it as an invalid type.
  return is_null(col) ? Status{} : check<int64_t>(col);
}

template <>
Status Statement::check<std::optional<double>>(int col) const {
  return is_null(col) ? Status{} : check<double>(col);
}

template <>
Status Statement::check<std::optional<std::string>>(int col) const {
  return is_null(col) ? Status{} : check<std::string>(col);
}

template <>
Result<std::optional<int64_t>> Statement::get<std::optional<int64_t>>(int col) const {
  if (is_null(col)) return std::optional<int64_t>{};
  return get<int64_t>(col);
}

template <>
Result<std::optional<double>> Statement::get<std::optional<double>>(int col) const {
  if (is_null(col)) return std::optional<double>{};
  return get<double>(col);
}

template <>
Result<std::optional<std::string>> Statement::get<std::optional<std::string>>(int col) const {
  if (is_null(col)) return std::optional<std::string>{};
  return get<std::string>(col);
}

// ---- Transaction ----

Result<Transaction> Transaction::begin(const Connection& conn, TransactionMode mode) {
  // IMMEDIATE takes the write lock at once, so a competing writer shows up here; DEFERRED waits
  // until a statement needs a lock.
  const char* sql = mode == TransactionMode::Immediate ? "BEGIN IMMEDIATE" : "BEGIN DEFERRED";
  if (auto r = conn.execute_batch(sql); !r) return fail(std::move(r.error()));
  // The guard is made only after BEGIN succeeded. A BEGIN refused inside an open transaction
  // therefore does not roll back that outer one.
  Transaction tx(&conn);
  if (const auto& check = conn.transaction_check(); check)
    if (auto passed = check(conn); !passed) return fail(std::move(passed.error()));  // tx rolls back
  return tx;
}

Transaction::~Transaction() {
  // conn_ is null after commit or after a move, so a transaction that was handed on or finished is
  // left alone.
  if (conn_) conn_->rollback_if_open();
}

Status Transaction::commit() {
  // Clearing conn_ first takes the rollback away from the destructor, and it means commit may be
  // called just once on an object.
  const Connection* conn = std::exchange(conn_, nullptr);
  if (auto r = conn->execute_batch("COMMIT"); !r) {
    // A COMMIT refused because the database is busy leaves the transaction open. r already holds
    // its own copy of the message, so the rollback cannot overwrite it.
    conn->rollback_if_open();
    return r;
  }
  return {};
}

}  // namespace orvex::db
