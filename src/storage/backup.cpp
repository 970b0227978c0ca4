#include "storage/backup.h"

#include <algorithm>
#include <chrono>
#include <memory>
#include <span>
#include <string>
#include <system_error>
#include <thread>
#include <optional>
#include <utility>
#include <vector>

#include "platform/large_pages.h"
#include "platform/private_files.h"
#include "platform/process.h"
#include "storage/migrations.h"
#include "storage/schema.h"
#include "util/base64.h"
#include "util/limits.h"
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

constexpr std::string_view kCopiesFolder = "backup-copies";
constexpr std::string_view kCopyPrefix = "quarno-orvex-";
constexpr std::string_view kSqliteHeader{"SQLite format 3\0", 16};
constexpr size_t kSmallestDatabase = 100;

// The folder of the temporary copies: a folder of the workspace's own data
// folder, which only the owner can enter, so the copies (every password
// hash, and during an export the session hashes) never lie where other
// users can read them. Copies left by a killed process are removed here,
// before a new one is made.
Result<std::filesystem::path> copies_folder(const db::Connection& live) {
  const char* file = sqlite3_db_filename(live.handle(), "main");
  if (!file || !*file) return fail("Invalid temporary backup path.");
  const auto folder = std::filesystem::path(file).parent_path() / kCopiesFolder;
  if (auto made = platform::make_private_folder(folder); !made) return fail(std::move(made.error()));
  platform::remove_abandoned_scratch_files(folder, kCopyPrefix);
  return folder;
}

// A new temporary copy for `purpose`, locked for this process, removed
// with SQLite's companion files whatever way the caller leaves. Declare it
// before the connection that opens the copy, so that the connection is
// closed first.
Result<platform::ScratchFile> create_copy(const db::Connection& live, std::string_view purpose) {
  auto folder = copies_folder(live);
  if (!folder) return fail(std::move(folder.error()));
  const auto path = temp_backup_path(*folder, purpose);
  if (!text::is_valid_utf8(path.string())) return fail("Invalid temporary backup path.");
  return platform::ScratchFile::create(*folder, path.filename().string());
}

// Opens the temporary copy the way the workspace file is opened (same mode,
// same busy timeout) but without the settings and migrations; a symbolic
// link in its place is refused. The copy is scratch that no crash needs to
// find intact, so its writes are never synced to disk.
Result<db::Connection> open_copy(const std::filesystem::path& path) {
  const std::string utf8 = path.string();
  if (!text::is_valid_utf8(utf8)) return fail("Invalid path: " + text::to_valid_utf8(utf8));
  constexpr int kFlags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX |
                         SQLITE_OPEN_NOFOLLOW;
  auto conn = db::Connection::open(utf8, kFlags);
  if (!conn) return conn;
  sqlite3_busy_timeout(conn->handle(), 5000);
  if (auto unsynced = conn->execute_batch("PRAGMA synchronous=OFF;"); !unsynced) return fail(std::move(unsynced.error()));
  return conn;
}

// A whole number of Base64 groups, so that the blocks' encodings joined are
// the encoding of the whole file.
constexpr size_t kEncodeBlock = 3 * 256 * 1024;

// The Base64 text of the whole copy, refused when the copy is larger than a
// backup may be; the size is checked before the text is built. The file is
// encoded block by block straight into the answer, so the text is the only
// buffer as large as the backup.
Result<std::string> read_copy_as_base64(const std::filesystem::path& path) {
  auto file = platform::FileReader::open(path);
  if (!file) return fail(std::move(file.error()));
  const auto file_size = file->size();
  if (!file_size) return fail(std::move(file_size.error()));
  if (*file_size > limits::kBackupByteLimit) return fail(std::string(kFileTooLarge));
  const auto size = static_cast<size_t>(*file_size);

  const size_t block_size = std::min(size, kEncodeBlock);
  const auto block = std::make_unique_for_overwrite<unsigned char[]>(block_size);
  std::string encoded;
  Status status;
  // Filled as it is encoded, never zeroed first, on large pages.
  encoded.resize_and_overwrite(base64::encoded_length(size), [&](char* text, size_t length) {
    platform::advise_large_pages(text, length);
    size_t read_bytes = 0;
    size_t written = 0;
    while (read_bytes < size) {
      const size_t wanted = std::min(block_size, size - read_bytes);
      auto got = file->read_fully({block.get(), wanted});
      if (!got) {
        status = fail(std::move(got.error()));
        return size_t{0};
      }
      if (*got == 0) break;
      base64::encode({block.get(), *got}, text + written);
      written += base64::encoded_length(*got);
      read_bytes += *got;
      if (*got < wanted) break;  // only the last block may be short
    }
    return written;  // short only when the file ended early
  });
  if (!status) return fail(std::move(status.error()));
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
  platform::advise_large_pages(bytes.data.get(), capacity);
  const auto size = base64::decode(text, bytes.data.get(), capacity);
  if (!size) return fail(std::string(kInvalidEncoding));
  bytes.size = *size;
  return bytes;
}

bool has_sqlite_header(std::span<const unsigned char> bytes) {
  return bytes.size() >= kSmallestDatabase &&
         std::string_view(reinterpret_cast<const char*>(bytes.data()), kSqliteHeader.size()) == kSqliteHeader;
}

// A backup whose pages are of another size than the live file's cannot be
// copied into it page by page while the live file is in WAL mode; the copy
// is rewritten with the live page size first.
Status match_page_size(const db::Connection& live, const db::Connection& copy) {
  auto live_size = live.query_value<int64_t>("PRAGMA main.page_size");
  if (!live_size) return fail(std::move(live_size.error()));
  auto copy_size = copy.query_value<int64_t>("PRAGMA main.page_size");
  if (!copy_size) return fail(std::move(copy_size.error()));
  if (*live_size == *copy_size) return {};
  return copy.execute_batch("PRAGMA journal_mode=DELETE; PRAGMA page_size=" + std::to_string(*live_size) +
                            "; VACUUM;");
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

// Runs `first` on this thread while a second connection to the copy at
// `path` counts its foreign-key violations; answers `first`'s failure if it
// failed, else the count. Without a second connection or thread the count
// is taken afterwards on `copy`.
template <class First>
Result<int64_t> count_violations_beside(const db::Connection& copy, const std::filesystem::path& path,
                                        First first) {
  std::optional<Result<int64_t>> counted;
  std::optional<std::thread> counter;
  auto second = open_copy(path);
  if (second && second->execute_batch("PRAGMA trusted_schema=OFF;")) {
    try {
      counter.emplace([&] { counted = count_foreign_key_violations(*second); });
    } catch (const std::system_error&) {
      counter.reset();
    }
  }
  auto status = first();
  if (counter) counter->join();
  if (!status) return fail(std::move(status.error()));
  if (!counted) return count_foreign_key_violations(copy);
  return std::move(*counted);
}

// Checks the copy written to `path` layer by layer and, when it passes,
// replaces the live database with it. Until the last step nothing touches
// the live database.
Status check_and_restore(const db::Connection& live, const std::filesystem::path& path,
                         const ReadableCheck& readable) {
  auto opened = open_copy(path);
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

  if (auto migrated = open_and_migrate(copy); !migrated) return migrated;

  // Whatever the file defines besides our own schema would act inside the
  // live database from the restore on: a trigger that makes a member the
  // owner, a view in place of a table, a lookalike of a check.
  auto ours = matches_workspace_schema(copy);
  if (!ours) return fail(std::move(ours.error()));
  if (!*ours) return fail(std::string(kMissingTables));

  // The two full reads of the copy run side by side; the reader check's
  // failure still comes first, as when they run one after the other.
  auto violations = count_violations_beside(copy, path, [&] { return readable(copy); });
  if (!violations) return fail(std::move(violations.error()));
  if (*violations != 0) return fail(std::string(kBrokenReferences));

  if (auto cleared = copy.execute_batch("DELETE FROM sessions"); !cleared) return cleared;
  if (auto matched = match_page_size(live, copy); !matched) return matched;

  return replace_live_database(live, copy);
}

}  // namespace

std::filesystem::path temp_backup_path(const std::filesystem::path& folder, std::string_view purpose) {
  const auto since_epoch = std::chrono::duration_cast<std::chrono::nanoseconds>(
      std::chrono::system_clock::now().time_since_epoch());
  const uint64_t nanoseconds = since_epoch.count() < 0 ? 0 : static_cast<uint64_t>(since_epoch.count());
  std::string name(kCopyPrefix);
  name += purpose;
  // Appended piece by piece: g++ 12 warns falsely (-Wrestrict) on "-" + a
  // temporary string.
  name += '-';
  name += std::to_string(platform::process_id());
  name += '-';
  name += std::to_string(nanoseconds);
  name += ".sqlite3";
  return folder / name;
}

Result<int64_t> count_core_tables(const db::Connection& conn) {
  return conn.query_value<int64_t>(
      "SELECT count(*) FROM sqlite_master WHERE type='table' AND name IN "
      "('products','movements','users','sessions')");
}

Result<int64_t> count_foreign_key_violations(const db::Connection& conn) {
  // The pragma itself, not its table-valued form: a file can define a table
  // or view of the form's name, but never a pragma.
  auto stmt = conn.prepare("PRAGMA main.foreign_key_check");
  if (!stmt) return fail(std::move(stmt.error()));
  int64_t violations = 0;
  for (;;) {
    auto row = stmt->step();
    if (!row) return fail(std::move(row.error()));
    if (!*row) return violations;
    ++violations;
  }
}

Result<std::string> export_backup(const DbConnection& conn) {
  auto file = create_copy(conn, "export");
  if (!file) return fail(std::move(file.error()));

  if (auto vacuumed = conn.execute("VACUUM INTO ?1", file->path().string()); !vacuumed)
    return fail(std::move(vacuumed.error()));
  {
    auto copy = open_copy(file->path());
    if (!copy) return fail(std::move(copy.error()));
    if (auto cleared = copy->execute_batch("PRAGMA secure_delete=ON; DELETE FROM sessions;"); !cleared)
      return fail(std::move(cleared.error()));
  }  // the copy is closed before it is read, so everything is in the main file

  return read_copy_as_base64(file->path());
}

Status restore_backup(const DbConnection& conn, std::string_view data_base64, const ReadableCheck& readable) {
  const std::string_view text = text::trim(data_base64);
  if (text.empty()) return fail(std::string(kBackupEmpty));
  if (text.size() > limits::kBackupTextLimit) return fail(std::string(kBackupTooLarge));
  auto bytes = decode_base64(text);
  if (!bytes) return fail(std::move(bytes.error()));
  if (bytes->size > limits::kBackupByteLimit) return fail(std::string(kBackupTooLarge));
  if (!has_sqlite_header(bytes->view())) return fail(std::string(kNotSqlite));

  auto file = create_copy(conn, "restore");
  if (!file) return fail(std::move(file.error()));
  if (auto written = platform::write_existing_file(file->path(), bytes->view()); !written) return fail(std::move(written.error()));
  // The decoded file is on disk now; its buffer is not needed any more.
  *bytes = {};
  return check_and_restore(conn, file->path(), readable);
}

}  // namespace orvex::storage
