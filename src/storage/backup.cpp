#include "storage/backup.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <memory>
#include <span>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "inventory/migrations.h"
#include "inventory/snapshot.h"
#include "platform/folders.h"
#include "util/base64.h"
#include "util/text.h"

namespace orvex::storage {

namespace {

constexpr std::string_view kFileTooLarge = "Database exceeds the 50 MB backup limit.";
constexpr std::string_view kBackupEmpty = "Backup file is empty.";
constexpr std::string_view kBackupTooLarge = "Backup file exceeds the 50 MB limit.";
constexpr std::string_view kInvalidEncoding = "Invalid backup encoding.";
constexpr std::string_view kNotSqlite = "The selected file is not a valid SQLite database.";
constexpr std::string_view kIntegrityFailed = "The SQLite backup failed its integrity check.";
constexpr std::string_view kMissingTables = "Backup does not contain Quarno ORVEX inventory and account tables.";
constexpr std::string_view kBrokenReferences = "Backup contains broken record references.";
constexpr std::string_view kLiveDatabaseBusy = "Database is busy. Try restoring again when other operations finish.";

constexpr std::string_view kSqliteHeader{"SQLite format 3\0", 16};
constexpr size_t kSmallestDatabase = 100;

// The file descriptor of a file being written or read, closed on every path.
class FileDescriptor {
 public:
  explicit FileDescriptor(int fd) : fd_(fd) {}
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  ~FileDescriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  int get() const { return fd_; }
  // Closes now so that a failure of the last write (reported by close on
  // some file systems) is not lost.
  Status close() {
    const int rc = ::close(std::exchange(fd_, -1));
    if (rc != 0) return fail(text::os_error_text(errno));
    return {};
  }

 private:
  int fd_;
};

// The temporary copy of a backup. It holds password hashes and all business
// data, so it is created for the owner only, never through a symbolic link
// planted under its name, and removed together with SQLite's companion files
// whatever way the caller leaves. Declare it before the connection that
// opens the copy, so that the connection is closed first.
class TemporaryBackupFile {
 public:
  explicit TemporaryBackupFile(std::filesystem::path path) : path_(std::move(path)) {}
  TemporaryBackupFile(const TemporaryBackupFile&) = delete;
  TemporaryBackupFile& operator=(const TemporaryBackupFile&) = delete;
  ~TemporaryBackupFile() {
    std::error_code ignored;
    std::filesystem::remove(path_, ignored);
    for (const char* companion : {"-wal", "-shm", "-journal"}) {
      auto side = path_;
      side += companion;
      std::filesystem::remove(side, ignored);
    }
  }

  const std::filesystem::path& path() const { return path_; }

  // Creates the file with `bytes` as its content (SQLite accepts an empty
  // file as the target of VACUUM INTO).
  Status create(std::span<const unsigned char> bytes) {
    FileDescriptor fd(::open(path_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (fd.get() < 0) return fail(text::os_error_text(errno));
    while (!bytes.empty()) {
      const ssize_t written = ::write(fd.get(), bytes.data(), bytes.size());
      if (written < 0) {
        if (errno == EINTR) continue;
        return fail(text::os_error_text(errno));
      }
      bytes = bytes.subspan(static_cast<size_t>(written));
    }
    return fd.close();
  }

 private:
  std::filesystem::path path_;
};

// Opens the temporary copy the way the workspace file is opened (same mode,
// same busy timeout) but without the settings and migrations; a symbolic
// link in its place is refused.
Result<db::Connection> open_copy(const std::filesystem::path& path) {
  const std::string utf8 = path.string();
  if (!text::is_valid_utf8(utf8)) return fail("Invalid path: " + text::to_valid_utf8(utf8));
  constexpr int kFlags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX |
                         SQLITE_OPEN_NOFOLLOW;
  auto conn = db::Connection::open(utf8, kFlags);
  if (!conn) return conn;
  sqlite3_busy_timeout(conn->handle(), 5000);
  return conn;
}

// Reads into `buffer` until it is full or the file ends; answers the count.
Result<size_t> read_fully(const FileDescriptor& fd, std::span<unsigned char> buffer) {
  size_t filled = 0;
  while (filled < buffer.size()) {
    const ssize_t got = ::read(fd.get(), buffer.data() + filled, buffer.size() - filled);
    if (got < 0) {
      if (errno == EINTR) continue;
      return fail(text::os_error_text(errno));
    }
    if (got == 0) break;
    filled += static_cast<size_t>(got);
  }
  return filled;
}

// A whole number of Base64 groups, so that the blocks' encodings joined are
// the encoding of the whole file.
constexpr size_t kEncodeBlock = 3 * 256 * 1024;

// The Base64 text of the whole copy, refused when the copy is larger than a
// backup may be; the size is checked before the text is built. The file is
// encoded block by block straight into the answer, so the text is the only
// buffer as large as the backup.
Result<std::string> read_copy_as_base64(const std::filesystem::path& path) {
  FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
  if (fd.get() < 0) return fail(text::os_error_text(errno));
  struct stat info {};
  if (::fstat(fd.get(), &info) != 0) return fail(text::os_error_text(errno));
  if (static_cast<uint64_t>(info.st_size) > kBackupByteLimit) return fail(std::string(kFileTooLarge));
  const auto size = static_cast<size_t>(info.st_size);

  std::string encoded(base64::encoded_length(size), '\0');
  const size_t block_size = std::min(size, kEncodeBlock);
  const auto block = std::make_unique_for_overwrite<unsigned char[]>(block_size);
  size_t read_bytes = 0;
  size_t written = 0;
  while (read_bytes < size) {
    const size_t wanted = std::min(block_size, size - read_bytes);
    auto got = read_fully(fd, {block.get(), wanted});
    if (!got) return fail(std::move(got.error()));
    if (*got == 0) break;
    base64::encode({block.get(), *got}, encoded.data() + written);
    written += base64::encoded_length(*got);
    read_bytes += *got;
    if (*got < wanted) break;  // only the last block may be short
  }
  encoded.resize(written);  // a no-op unless the file ended early
  return encoded;
}

// Decoded backup bytes, in a buffer that is never zero-filled first: the
// decoder writes every byte that is used.
struct BackupBytes {
  std::unique_ptr<unsigned char[]> data;
  size_t size = 0;

  std::span<const unsigned char> view() const { return {data.get(), size}; }
};

// Strict standard Base64: padding exactly as the encoder writes it, nothing
// outside the alphabet, no stray bits in the last character.
Result<BackupBytes> decode_base64(std::string_view text) {
  const size_t capacity = base64::decoded_capacity(text.size());
  BackupBytes bytes{std::make_unique_for_overwrite<unsigned char[]>(capacity), 0};
  const auto size = base64::decode(text, bytes.data.get(), capacity);
  if (!size) return fail(std::string(kInvalidEncoding));
  bytes.size = *size;
  return bytes;
}

bool has_sqlite_header(std::span<const unsigned char> bytes) {
  return bytes.size() >= kSmallestDatabase &&
         std::string_view(reinterpret_cast<const char*>(bytes.data()), kSqliteHeader.size()) == kSqliteHeader;
}

// The columns, in order, that the account code reads and writes; the
// session and login-attempt inserts name no columns, and the attempt count
// is an upsert on its primary key, so order and keys matter as much as the
// names.
struct AccountColumn {
  std::string_view name;
  int64_t primary_key_position;
};

struct AccountTable {
  std::string_view name;
  std::vector<AccountColumn> columns;
};

const std::vector<AccountTable>& account_tables() {
  static const std::vector<AccountTable> tables{
      {"users",
       {{"id", 1},
        {"name", 0},
        {"email", 0},
        {"password_hash", 0},
        {"google_sub", 0},
        {"country", 0},
        {"phone", 0},
        {"role", 0},
        {"approved", 0},
        {"created_at", 0},
        {"picture", 0},
        {"business", 0},
        {"address", 0},
        {"business_type", 0}}},
      {"sessions", {{"token_hash", 1}, {"user_id", 0}, {"expires_at", 0}}},
      {"login_attempts", {{"email", 1}, {"attempts", 0}, {"reset_at", 0}}},
  };
  return tables;
}

// A restore replaces the accounts too: a copy whose account tables the sign-in
// code cannot use would lock every person out of the workspace, so such a
// copy counts as one without the account tables.
Result<bool> account_tables_fit(const db::Connection& conn) {
  auto stmt = conn.prepare("SELECT name,pk FROM pragma_table_info(?1) ORDER BY cid");
  if (!stmt) return fail(std::move(stmt.error()));
  for (const auto& table : account_tables()) {
    stmt->reset();
    if (auto b = stmt->bind_all(table.name); !b) return fail(std::move(b.error()));
    size_t index = 0;
    for (;;) {
      auto row = stmt->step();
      if (!row) return fail(std::move(row.error()));
      if (!*row) break;
      if (index == table.columns.size()) return false;
      auto name = stmt->get<std::string>(0);
      auto key = stmt->get<int64_t>(1);
      if (!name || !key) return false;
      const auto& expected = table.columns[index++];
      if (*name != expected.name || *key != expected.primary_key_position) return false;
    }
    if (index != table.columns.size()) return false;
  }
  return true;
}

// Copies every page of the checked copy over the live database in one step,
// so that no other connection ever sees it half restored.
Status replace_live_database(const db::Connection& live, const db::Connection& copy) {
  sqlite3_backup* backup = sqlite3_backup_init(live.handle(), "main", copy.handle(), "main");
  if (!backup) return fail(live.error_message());
  const int rc = sqlite3_backup_step(backup, -1);
  sqlite3_backup_finish(backup);
  if (rc == SQLITE_DONE) return {};
  const int primary = rc & 0xff;
  if (rc == SQLITE_OK || primary == SQLITE_BUSY || primary == SQLITE_LOCKED)
    return fail(std::string(kLiveDatabaseBusy));
  return fail(sqlite3_errstr(rc));
}

// Everything a restore checks and does after the decoded copy is written to
// `file`: the copy is checked layer by layer, then replaces the live database.
Status check_and_restore(const db::Connection& live, const TemporaryBackupFile& file) {
  auto opened = open_copy(file.path());
  if (!opened) return fail(std::move(opened.error()));
  const db::Connection copy = std::move(*opened);

  // Nothing in the copy is trusted yet: its triggers and views must not
  // call functions with side effects while it is checked.
  if (auto r = copy.execute_batch("PRAGMA trusted_schema=OFF;"); !r) return r;

  auto quick = copy.query_value<std::string>("PRAGMA quick_check");
  if (!quick) return fail(std::move(quick.error()));
  if (*quick != "ok") return fail(std::string(kIntegrityFailed));

  auto core = count_core_tables(copy);
  if (!core) return fail(std::move(core.error()));
  if (*core != 4) return fail(std::string(kMissingTables));

  if (auto migrated = inventory::open_and_migrate(copy); !migrated) return migrated;

  auto fits = account_tables_fit(copy);
  if (!fits) return fail(std::move(fits.error()));
  if (!*fits) return fail(std::string(kMissingTables));

  if (auto readable = inventory::check_snapshot(copy); !readable) return readable;

  auto violations = count_foreign_key_violations(copy);
  if (!violations) return fail(std::move(violations.error()));
  if (*violations != 0) return fail(std::string(kBrokenReferences));

  if (auto cleared = copy.execute_batch("DELETE FROM sessions"); !cleared) return cleared;

  return replace_live_database(live, copy);
}

}  // namespace

std::filesystem::path temp_backup_path(std::string_view purpose) {
  const auto since_epoch = std::chrono::duration_cast<std::chrono::nanoseconds>(
      std::chrono::system_clock::now().time_since_epoch());
  const uint64_t nanoseconds = since_epoch.count() < 0 ? 0 : static_cast<uint64_t>(since_epoch.count());
  std::string name = "quarno-orvex-";
  name += purpose;
  // Appended piece by piece: g++ 12 warns falsely (-Wrestrict) on "-" + a
  // temporary string.
  name += '-';
  name += std::to_string(::getpid());
  name += '-';
  name += std::to_string(nanoseconds);
  name += ".sqlite3";
  return platform::temporary_folder() / name;
}

Result<int64_t> count_core_tables(const db::Connection& conn) {
  return conn.query_value<int64_t>(
      "SELECT count(*) FROM sqlite_master WHERE type='table' AND name IN "
      "('products','movements','users','sessions')");
}

Result<int64_t> count_foreign_key_violations(const db::Connection& conn) {
  return conn.query_value<int64_t>("SELECT count(*) FROM pragma_foreign_key_check");
}

Result<std::string> export_backup(const DbConnection& conn) {
  TemporaryBackupFile file(temp_backup_path("export"));
  const std::string path = file.path().string();
  if (!text::is_valid_utf8(path)) return fail("Invalid temporary backup path.");

  if (auto created = file.create({}); !created) return fail(std::move(created.error()));
  if (auto vacuumed = conn.execute("VACUUM INTO ?1", path); !vacuumed) return fail(std::move(vacuumed.error()));
  {
    auto copy = open_copy(file.path());
    if (!copy) return fail(std::move(copy.error()));
    if (auto cleared = copy->execute_batch("PRAGMA secure_delete=ON; DELETE FROM sessions;"); !cleared)
      return fail(std::move(cleared.error()));
  }  // the copy is closed before it is read, so everything is in the main file

  return read_copy_as_base64(file.path());
}

Status restore_backup(const DbConnection& conn, std::string_view data_base64) {
  const std::string_view text = text::trim(data_base64);
  if (text.empty()) return fail(std::string(kBackupEmpty));
  if (text.size() > kBackupTextLimit) return fail(std::string(kBackupTooLarge));
  auto bytes = decode_base64(text);
  if (!bytes) return fail(std::move(bytes.error()));
  if (bytes->size > kBackupByteLimit) return fail(std::string(kBackupTooLarge));
  if (!has_sqlite_header(bytes->view())) return fail(std::string(kNotSqlite));

  TemporaryBackupFile file(temp_backup_path("restore"));
  if (auto written = file.create(bytes->view()); !written) return fail(std::move(written.error()));
  // The decoded file is on disk now; its buffer is not needed any more.
  *bytes = {};
  return check_and_restore(conn, file);
}

}  // namespace orvex::storage
