/*
 * Runs export and restore on real SQLite files in temporary folders and compares whole databases,
 * error texts and the folder of copies afterwards. Most restore tests take the same path: a second
 * workspace is seeded and exported, its bytes are decoded, changed through a raw connection or by
 * hand, encoded again and restored into the fixture's live database. Refusal tests take a dump of
 * the live database first and expect the same dump at the end. Error texts are compared word for
 * word, so rewording one in the backup code means changing it here too.
 */
#include "storage/backup.h"

#include <gtest/gtest.h>
#include <sodium.h>
#include <sys/stat.h>

#include <chrono>
#include <fstream>
#include <future>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "db_fixtures.h"
#include "inventory/snapshot.h"
#include "storage/migrations.h"
#include "storage/schema.h"
#include "eventually.h"
#include "temp_dir.h"
#include "util/limits.h"

namespace orvex::storage {
namespace {

using limits::kBackupByteLimit;
using limits::kBackupTextLimit;
using testing::dump;
using testing::raw_connection;
using testing::rows_of;
using testing::TempDir;
using testing::user_version;

// Both texts are compared whole. The second one answers far more than a missing table: the cases
// below also expect it for foreign triggers, views, indexes and changed columns.
constexpr const char* kBusy = "Database is busy. Try restoring again when other operations finish.";
constexpr const char* kMissingTables = "Backup does not contain Quarno ORVEX inventory and account tables.";

// What backup code left in the folder of temporary copies.
std::vector<std::string> leftovers(const std::filesystem::path& data_folder) {
  std::vector<std::string> names;
  std::error_code ec;
  // With the error code, a folder that does not exist yields an empty list instead of an
  // exception, so "no leftovers" also holds when no copy was ever made.
  for (const auto& e : std::filesystem::directory_iterator(data_folder / "backup-copies", ec))
    names.push_back(e.path().filename().string());
  return names;
}

// Restores with the real snapshot reads as the readable check. The refusals of unreadable stored
// values below depend on it; a check that accepts everything would let those cases through to the
// later layers.
Status restore(const DbConnection& live, std::string_view text) {
  return restore_backup(live, text, inventory::check_snapshot);
}

std::string to_base64(const std::string& bytes) {
  // The length libsodium reports includes the terminating NUL it writes: 3 bytes give 4 characters
  // and a reported length of 5. The last character is therefore dropped again below, or every text
  // would end in a NUL.
  std::string text(sodium_base64_encoded_len(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(text.data(), text.size(), reinterpret_cast<const unsigned char*>(bytes.data()),
                    bytes.size(), sodium_base64_VARIANT_ORIGINAL);
  text.pop_back();
  return text;
}

std::string from_base64(const std::string& text) {
  // Base64 turns 4 characters into at most 3 bytes, so a buffer as long as the text is large
  // enough; it is cut to the decoded length afterwards.
  std::string bytes(text.size(), '\0');
  size_t length = 0;
  // No characters to ignore and no end pointer are given, so a line break or anything left over
  // after the encoded data fails the expectation. That makes this helper a check of the exported
  // text as well.
  EXPECT_EQ(sodium_base642bin(reinterpret_cast<unsigned char*>(bytes.data()), bytes.size(), text.data(),
                              text.size(), nullptr, &length, nullptr, sodium_base64_VARIANT_ORIGINAL),
            0);
  bytes.resize(length);
  return bytes;
}

std::string read_file(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

void write_file(const std::filesystem::path& file, const std::string& bytes) {
  // The stream closes when the function returns, so the bytes are written out before a caller
  // opens the file with SQLite.
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out << bytes;
}

// A little of everything a workspace holds, written with plain SQL.
void seed_workspace(const db::Connection& conn) {
  // Rows refer to each other by literal ids (product 1, partner 1, document 1), so this needs a
  // freshly created database, in which location 1 already exists. The failed assertion only leaves
  // this helper; the calling test carries on, marked as failed. The second user is unapproved and
  // the session hash is a long readable text because the round trip looks for both.
  ASSERT_TRUE(conn.execute_batch(R"sql(
    INSERT INTO locations VALUES(2,'Back room');
    INSERT INTO products(name,sku,category,minimum,barcode,unit,cost_price,selling_price,archived)
      VALUES('Bolt','B-1','Hardware',5,'4006381333931','pcs',0.25,0.6,0),
            ('Nut','N-1','Hardware',0,'','box',1,2,1);
    INSERT INTO movements(product_id,location_id,quantity,reason) VALUES(1,1,40,'Opening'),(1,2,-3,'Sold');
    INSERT INTO partners(kind,name,phone) VALUES('supplier','Acme','+94 11 000');
    INSERT INTO documents(kind,reference,partner,location,partner_id) VALUES('purchase','PO-1','Acme',1,1);
    INSERT INTO orders(kind,reference,partner,product,location,ordered,fulfilled,document_id,unit_price)
      VALUES('purchase','PO-1-1','Acme',1,1,10,4,1,0.2);
    INSERT INTO counts(product,location,expected,counted,reference) VALUES(1,1,40,39,'C-1');
    INSERT INTO fulfillment_batches(id) VALUES(1);
    INSERT INTO fulfillment_lines VALUES(1,1,4);
    INSERT INTO users(name,email,password_hash,role,approved,created_at)
      VALUES('Owner','owner@example.com','$argon2id$hash','owner',1,1700000000),
            ('Waiting','wait@example.com','$argon2id$other','member',0,1700000001);
    INSERT INTO sessions VALUES('SESSION-HASH-OF-THE-OWNER-0123456789abcdef',1,4102444800);
    INSERT INTO login_attempts VALUES('owner@example.com',2,4102444800);
  )sql")) << conn.error_message();
}

// Gives each test an empty live database in a folder of its own, plus helpers that build backups
// elsewhere, so that making a test file touches neither the live database nor its folder of
// copies.
class BackupTest : public ::testing::Test {
 protected:
  void SetUp() override { live_ = open(work_ / "inventory.sqlite3"); }

  static DbConnection open(const std::filesystem::path& file) {
    auto opened = open_database_at(file);
    // An EXPECT and not an ASSERT, because ASSERT returns without a value and cannot be used in a
    // function that returns one. After a failure the caller gets an empty connection.
    EXPECT_TRUE(opened) << opened.error();
    return opened ? std::move(*opened) : DbConnection{};
  }

  // A valid backup of a seeded workspace, as plain file bytes.
  std::string seeded_backup_bytes() {
    // The separate folder keeps the copy made by this export out of the live workspace, so the
    // leftover checks there speak only of the call under test.
    TempDir elsewhere;
    auto source = open(elsewhere / "inventory.sqlite3");
    seed_workspace(source);
    auto text = export_backup(source);
    EXPECT_TRUE(text) << text.error();
    return from_base64(text.value_or(""));
  }

  // The seeded backup after `sql` ran on it with foreign keys off.
  std::string altered_backup(const std::string& sql) {
    TempDir scratch;
    write_file(scratch / "backup.sqlite3", seeded_backup_bytes());
    {
      // The inner block closes the connection before the file is read back, so that the bytes
      // taken are those of a finished database.
      auto conn = raw_connection(scratch / "backup.sqlite3");
      EXPECT_TRUE(conn.execute_batch("PRAGMA foreign_keys=OFF;" + sql)) << sql << ": " << conn.error_message();
    }
    return to_base64(read_file(scratch / "backup.sqlite3"));
  }

  // Declared before the connection, so it is destroyed after it: the database is closed before its
  // folder object goes away.
  TempDir work_;
  DbConnection live_;
};

TEST_F(BackupTest, ExportRestoreRoundTripKeepsTheDataAndDropsEverySession) {
  seed_workspace(live_);
  // A table the program does not know must travel with the backup too; the comparison of the dumps
  // covers it.
  ASSERT_TRUE(live_.execute_batch("CREATE TABLE local_notes(note TEXT); INSERT INTO local_notes VALUES('kept');"));

  auto exported = export_backup(live_);
  ASSERT_TRUE(exported) << exported.error();
  EXPECT_TRUE(leftovers(work_.path()).empty());

  // The file itself carries no session, not even in freed pages.
  const std::string bytes = from_base64(*exported);
  EXPECT_EQ(bytes.find("SESSION-HASH-OF-THE-OWNER"), std::string::npos);
  // Encoding the decoded bytes again must give the same text, which pins the alphabet, the padding
  // and the absence of line breaks.
  EXPECT_EQ(to_base64(bytes), *exported);

  // Restored into another workspace, which has sessions of its own.
  TempDir other;
  auto target = open(other / "inventory.sqlite3");
  // The target starts with a user, a session and a product that the source lacks. If restore
  // merged instead of replacing, they would show up in the dump.
  ASSERT_TRUE(target.execute_batch(
      "INSERT INTO users(name,email,role,created_at) VALUES('Someone','x@example.com','owner',1);"
      "INSERT INTO sessions VALUES('TARGET-SESSION',1,4102444800);"
      "INSERT INTO products(name,sku,category,minimum) VALUES('Lost','L-1','',0);"));
  // Whitespace around the text is accepted; a line break inside it is refused, as a case further
  // down shows.
  auto restored = restore(target, "\r\n  " + *exported + "\n\t");
  ASSERT_TRUE(restored) << restored.error();
  EXPECT_TRUE(leftovers(work_.path()).empty());

  // The target now holds what the source held, less its sessions, with
  // every account approved.
  ASSERT_TRUE(live_.execute_batch("DELETE FROM sessions; UPDATE users SET approved=1;"));
  EXPECT_EQ(dump(target), dump(live_));
  EXPECT_EQ(rows_of(target, "SELECT count(*) FROM sessions"), std::vector<std::string>{"0"});
  EXPECT_EQ(user_version(target), 8);
  EXPECT_EQ(rows_of(target, "PRAGMA journal_mode"), std::vector<std::string>{"wal"});

  // Another connection to the live file sees the restored content.
  auto reopened = open(other / "inventory.sqlite3");
  EXPECT_EQ(dump(reopened), dump(live_));
}

// A backup larger than the blocks it is read and encoded in, and whose
// length is no whole number of Base64 groups, so the last group is padded.
TEST_F(BackupTest, LargeExportIsTheEncodingOfTheWholeFile) {
  // The recursion yields n from 1 to 41, so the blobs alone take 4,100,000 bytes, above the
  // 3,000,000 asserted below. Random content makes misplaced or repeated blocks show up in the
  // comparison.
  ASSERT_TRUE(live_.execute_batch(
      "CREATE TABLE bulk(n INTEGER, b BLOB);"
      "WITH RECURSIVE i(n) AS (SELECT 1 UNION ALL SELECT n+1 FROM i WHERE n<41) "
      "INSERT INTO bulk SELECT n, randomblob(100000) FROM i;"));

  Result<std::string> exported;
  std::string bytes;
  // One more row until the file is no whole number of groups.
  for (int rows = 41; bytes.empty() || bytes.size() % 3 == 0; ++rows) {
    if (!bytes.empty()) {
      ASSERT_TRUE(live_.execute("INSERT INTO bulk VALUES(?1, randomblob(5000))", rows + 1));
    }
    exported = export_backup(live_);
    ASSERT_TRUE(exported) << exported.error();
    bytes = from_base64(*exported);
  }
  ASSERT_GT(bytes.size(), 3'000'000u);
  EXPECT_EQ(to_base64(bytes), *exported);

  TempDir scratch;
  write_file(scratch / "backup.sqlite3", bytes);
  auto copy = raw_connection(scratch / "backup.sqlite3");
  EXPECT_EQ(rows_of(copy, "PRAGMA integrity_check"), std::vector<std::string>{"ok"});
  ASSERT_TRUE(copy.execute("ATTACH ?1 AS live", (work_ / "inventory.sqlite3").string()));
  // Joins the copy to the live table by n and counts the rows whose blobs are equal. A single
  // differing or lost row makes the count smaller than that of the live table.
  EXPECT_EQ(rows_of(copy, "SELECT count(*) FROM bulk JOIN live.bulk AS l USING(n) WHERE bulk.b=l.b"),
            rows_of(live_, "SELECT count(*) FROM bulk"));
}

TEST_F(BackupTest, OlderSchemaIsMigratedDuringRestore) {
  TempDir scratch;
  {
    auto old = raw_connection(scratch / "old.sqlite3");
    // Stops the scripts where the database stands at version 5, as the assertion on the version
    // confirms, so restore has the remaining versions to apply.
    testing::run_scripts_before(old, 5);
    ASSERT_TRUE(old.execute_batch(
        "INSERT INTO products(name,sku,category,minimum) VALUES('Bolt','B-1','Hardware',2);"
        "INSERT INTO movements(product_id,quantity,reason) VALUES(1,9,'Opening');"
        "INSERT INTO users(name,email,role,created_at) VALUES('Owner','o@example.com','owner',1);"));
    ASSERT_EQ(user_version(old), 5);
  }
  auto restored = restore(live_, to_base64(read_file(scratch / "old.sqlite3")));
  ASSERT_TRUE(restored) << restored.error();
  EXPECT_EQ(user_version(live_), 8);
  // The old row never named a unit, barcode or archived flag, so these values are defaults: "pcs",
  // an empty text and 0.
  EXPECT_EQ(rows_of(live_, "SELECT sku,unit,barcode,archived FROM products"),
            std::vector<std::string>{"B-1|pcs||0"});
  // The movement was stored without a location and must stay so: quantity 9, and 1 for "location
  // is null".
  EXPECT_EQ(rows_of(live_, "SELECT quantity,location_id IS NULL FROM movements"),
            std::vector<std::string>{"9|1"});
  EXPECT_TRUE(leftovers(work_.path()).empty());
}

// A restore replaces the live schema too: whatever the file defines besides
// our own tables, indexes and triggers would act inside the live database
// from then on. Each crafted backup is refused and changes nothing.
TEST_F(BackupTest, ForeignSchemaObjectsAreRefused) {
  seed_workspace(live_);
  const std::string before = dump(live_);
  // Belongs to user 2, the seeded member who is not approved.
  const std::string planted_session =
      "INSERT INTO sessions VALUES('PLANTED',2,4102444800);";
  struct Case {
    const char* what;
    std::string sql;
    // Most cases share this answer, so a case names a message only when it expects another one.
    std::string message = kMissingTables;
  };
  // The two cases that hide broken references differ on purpose. A view is refused as a foreign
  // object, whereas an extra plain table is allowed, so there the refusal has to come from the
  // reference check, which must still find the movement of product 999 despite the table of that
  // name.
  const std::vector<Case> cases{
      {"trigger that makes a member the owner",
       "CREATE TRIGGER grab AFTER INSERT ON sessions BEGIN UPDATE users SET role='owner'; END;"},
      {"trigger fired by the approval statement",
       "CREATE TRIGGER grab AFTER UPDATE OF approved ON users BEGIN UPDATE users SET role='owner'; END;"},
      {"ledger without its update trigger", "DROP TRIGGER movements_no_update;"},
      {"ledger trigger of the same name that does nothing",
       "DROP TRIGGER movements_no_delete;"
       "CREATE TRIGGER movements_no_delete BEFORE DELETE ON movements BEGIN SELECT 1; END;"},
      {"session kept alive through restore and logout",
       planted_session + "CREATE TRIGGER keep BEFORE DELETE ON sessions BEGIN SELECT RAISE(IGNORE); END;"},
      {"login throttle switched off",
       "CREATE TRIGGER forget AFTER INSERT ON login_attempts BEGIN DELETE FROM login_attempts; END;"},
      {"every new session refused",
       "CREATE TRIGGER nobody BEFORE INSERT ON sessions BEGIN SELECT RAISE(ABORT,'no'); END;"},
      {"locations replaced by a view",
       "PRAGMA legacy_alter_table=ON; ALTER TABLE locations RENAME TO places;"
       "CREATE VIEW locations AS SELECT * FROM places;"},
      {"view hiding broken references",
       "INSERT INTO movements(product_id,quantity,reason) VALUES(999,1,'x');"
       "CREATE VIEW pragma_foreign_key_check AS SELECT 1 WHERE 0;"},
      {"table hiding broken references",
       "INSERT INTO movements(product_id,quantity,reason) VALUES(999,1,'x');"
       "CREATE TABLE pragma_foreign_key_check(n);",
       "Backup contains broken record references."},
      {"index of its own", "CREATE INDEX by_name ON products(name);"},
      {"index of ours on other columns",
       "DROP INDEX products_barcode; CREATE INDEX products_barcode ON products(name);"},
      {"virtual table", "CREATE VIRTUAL TABLE notes USING fts5(body);"},
      {"ledger without its quantity check",
       "PRAGMA writable_schema=ON;"
       "UPDATE sqlite_master SET sql=replace(sql,'CHECK(quantity!=0)','') WHERE name='movements';"},
      {"extra table whose rows pin sessions",
       planted_session + "CREATE TABLE pins(token TEXT REFERENCES sessions(token_hash)); "
                         "INSERT INTO pins VALUES('PLANTED');"},
  };
  // Each round alters a fresh backup, while the live database is seeded once. One comparison after
  // the loop is enough, since a change made by any round would still be visible there.
  for (const auto& c : cases) {
    auto result = restore(live_, altered_backup(c.sql));
    ASSERT_FALSE(result) << c.what;
    EXPECT_EQ(result.error(), c.message) << c.what;
    EXPECT_TRUE(leftovers(work_.path()).empty()) << c.what;
  }
  EXPECT_EQ(dump(live_), before);

  // The same trigger in a backup of an older version, which the restore
  // migrates first.
  TempDir scratch;
  {
    auto old = raw_connection(scratch / "old.sqlite3");
    testing::run_scripts_before(old, 5);
    ASSERT_TRUE(old.execute_batch(
        "CREATE TRIGGER grab AFTER UPDATE OF approved ON users BEGIN UPDATE users SET role='owner'; END;"));
  }
  auto result = restore(live_, to_base64(read_file(scratch / "old.sqlite3")));
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), kMissingTables);
  EXPECT_EQ(dump(live_), before);
}

// What the program itself makes may be there or not, extra plain tables do
// not matter, and the exports of every older version that holds the core
// tables restore.
TEST_F(BackupTest, OurOwnSchemaRestoresAtEveryVersion) {
  // Adds the program's own optional tables and indexes together with an unknown plain table, the
  // combination that must pass the comparison of schemas.
  auto with_extras = restore(live_, altered_backup(
      std::string(kPasswordTables) + std::string(kProfileTable) + ";" + std::string(kSpeedIndexes) +
      "CREATE TABLE notes(body TEXT); INSERT INTO notes VALUES('kept');"));
  ASSERT_TRUE(with_extras) << with_extras.error();
  EXPECT_EQ(rows_of(live_, "SELECT body FROM notes"), std::vector<std::string>{"kept"});

  // Starts at 3 and ends at the current version, which other tests here expect to be 8, so six
  // versions are restored one after another. Each lands on the result of the one before, and
  // finding exactly one product shows that nothing piles up.
  for (int64_t version = 3; version <= kSchemaVersion; ++version) {
    TempDir scratch;
    std::string text;
    {
      auto old = raw_connection(scratch / "old.sqlite3");
      testing::run_scripts_before(old, version);
      ASSERT_TRUE(old.execute_batch(
          "INSERT INTO products(name,sku,category,minimum) VALUES('Bolt','B-1','Hardware',2);"
          "INSERT INTO users(name,email,role,created_at) VALUES('Owner','o@example.com','owner',1);"
          "VACUUM INTO '" + (scratch / "export.sqlite3").string() + "';"));
    }
    auto restored = restore(live_, to_base64(read_file(scratch / "export.sqlite3")));
    ASSERT_TRUE(restored) << "version " << version << ": " << restored.error();
    EXPECT_EQ(user_version(live_), kSchemaVersion);
    EXPECT_EQ(rows_of(live_, "SELECT sku FROM products"), std::vector<std::string>{"B-1"});
  }
}

// A backup whose pages are of another size than the live file's.
TEST_F(BackupTest, BackupOfAnotherPageSizeRestores) {
  TempDir scratch;
  write_file(scratch / "backup.sqlite3", seeded_backup_bytes());
  {
    auto conn = raw_connection(scratch / "backup.sqlite3");
    // On an existing file a new page size takes effect only with the next VACUUM, and not in WAL
    // mode; the assertion below makes sure it did.
    ASSERT_TRUE(conn.execute_batch("PRAGMA page_size=8192; VACUUM;"));
    ASSERT_EQ(rows_of(conn, "PRAGMA page_size"), std::vector<std::string>{"8192"});
  }
  auto restored = restore(live_, to_base64(read_file(scratch / "backup.sqlite3")));
  ASSERT_TRUE(restored) << restored.error();
  EXPECT_EQ(rows_of(live_, "SELECT sku FROM products ORDER BY id"), (std::vector<std::string>{"B-1", "N-1"}));
  // SQLite's online backup refuses to write into a WAL database of another page size. The journal
  // mode is therefore checked as well as the rows: the live file must be back in WAL afterwards.
  EXPECT_EQ(rows_of(live_, "PRAGMA journal_mode"), std::vector<std::string>{"wal"});
  EXPECT_EQ(rows_of(live_, "PRAGMA integrity_check"), std::vector<std::string>{"ok"});
}

// Every refusal leaves the live database exactly as it was and no temporary
// file behind.
TEST_F(BackupTest, RestoreRefusalsLeaveTheLiveDatabaseUntouched) {
  seed_workspace(live_);
  const std::string before = dump(live_);

  const std::string valid = seeded_backup_bytes();
  const std::string valid_text = to_base64(valid);
  // libsodium's decoder read a byte above 0x7F as '/', which restored this
  // text as if it were the valid one.
  std::string high_byte = valid_text;
  // Without a '/' in the text, the next line would index it with npos.
  ASSERT_NE(high_byte.find('/'), std::string::npos);
  high_byte[high_byte.find('/')] = '\xC3';
  // 200 bytes are 66 groups of three and 2 bytes over, so the text has 268 characters and ends in
  // one '='. Without it 267 remain, which is no multiple of 4.
  std::string unpadded = to_base64(valid.substr(0, 200));
  ASSERT_EQ(unpadded.back(), '=');
  while (unpadded.back() == '=') unpadded.pop_back();

  // A page of the products table overwritten with rubbish.
  std::string corrupt = valid;
  {
    TempDir scratch;
    write_file(scratch / "b.sqlite3", valid);
    auto conn = raw_connection(scratch / "b.sqlite3");
    auto root = conn.query_value<int64_t>("SELECT rootpage FROM sqlite_master WHERE name='products'");
    auto page_size = conn.query_value<int64_t>("PRAGMA page_size");
    ASSERT_TRUE(root && page_size);
    // SQLite counts pages from 1, so page 4 of 4096 bytes would start at 3 * 4096 = 12288. Page 1
    // holds the file header and the schema table and stays intact, so the file passes the header
    // check and is refused for its content.
    std::fill_n(corrupt.begin() + (*root - 1) * *page_size, *page_size, '\x5A');
  }

  // The cases run roughly from the outer checks to the inner ones. Each text has to pass the
  // layers before the one it is meant for, or it would be refused with another message.
  struct Case {
    const char* what;
    std::string text;
    std::string message;
  };
  // Some values are less plain than they look. In "QR==" the R leaves 0001 in the four unused
  // bits, where "QQ==" leaves zeros. A run of 'A' at the text limit has no padding and so decodes
  // to more than the byte limit, just as 5 bytes need 8 characters but 8 unpadded ones give 6
  // bytes. SQLite's header is 100 bytes long, so 99 bytes are too few even though they begin
  // correctly. 'many' stays text because it cannot be converted to a number.
  const std::vector<Case> cases{
      {"empty", "", "Backup file is empty."},
      {"blank", " \r\n\t\u3000", "Backup file is empty."},
      {"text one byte too long", std::string(kBackupTextLimit + 1, 'A'), "Backup file exceeds the 50 MB limit."},
      {"line break inside", valid_text.substr(0, 76) + "\n" + valid_text.substr(76), "Invalid backup encoding."},
      {"padding removed", unpadded, "Invalid backup encoding."},
      {"outside the alphabet", "SQLite-format_3=", "Invalid backup encoding."},
      {"URL-safe alphabet", "-__-", "Invalid backup encoding."},
      {"byte above 0x7F in place of '/'", high_byte, "Invalid backup encoding."},
      {"stray bits in the last character", "QR==", "Invalid backup encoding."},
      {"decodes one byte too large", std::string(kBackupTextLimit, 'A'), "Backup file exceeds the 50 MB limit."},
      {"99 bytes with the header", to_base64(valid.substr(0, 99)), "The selected file is not a valid SQLite database."},
      {"no header", to_base64("SQLite format 4" + std::string(200, '\0')),
       "The selected file is not a valid SQLite database."},
      {"page corrupted", to_base64(corrupt), "The SQLite backup failed its integrity check."},
      {"no products", altered_backup("DROP TABLE products;"), kMissingTables},
      {"no movements", altered_backup("DROP TABLE movements;"), kMissingTables},
      {"no users", altered_backup("DROP TABLE users;"), kMissingTables},
      {"no sessions", altered_backup("DROP TABLE sessions;"), kMissingTables},
      {"sessions as a view", altered_backup("DROP TABLE sessions; CREATE VIEW sessions AS SELECT 1;"),
       kMissingTables},
      {"no login attempts", altered_backup("DROP TABLE login_attempts;"), kMissingTables},
      {"users without a column", altered_backup("ALTER TABLE users DROP COLUMN picture;"), kMissingTables},
      {"sessions with an extra column", altered_backup("ALTER TABLE sessions ADD COLUMN device TEXT;"),
       kMissingTables},
      {"login attempts not keyed by e-mail",
       altered_backup("DROP TABLE login_attempts;"
                      "CREATE TABLE login_attempts(email TEXT, attempts INTEGER NOT NULL, reset_at INTEGER NOT NULL);"),
       kMissingTables},
      {"schema from a newer program", altered_backup("PRAGMA user_version=9;"), "Query is not read-only"},
      {"unreadable stored value", altered_backup("UPDATE products SET minimum='many' WHERE id=1;"),
       "Invalid column type Text at index: 4, name: minimum"},
      {"text that is not UTF-8", altered_backup("UPDATE partners SET phone=CAST(x'ff' AS TEXT);"),
       "Conversion error from type Text at index: 3, name: phone: invalid UTF-8"},
      {"no fulfilment lines", altered_backup("DROP TABLE fulfillment_lines;"), kMissingTables},
      {"movement of a missing product",
       altered_backup("INSERT INTO movements(product_id,quantity,reason) VALUES(999,1,'x');"),
       "Backup contains broken record references."},
  };
  for (const auto& c : cases) {
    auto result = restore(live_, c.text);
    ASSERT_FALSE(result) << c.what;
    EXPECT_EQ(result.error(), c.message) << c.what;
    EXPECT_TRUE(leftovers(work_.path()).empty()) << c.what;
  }
  EXPECT_EQ(dump(live_), before);
}

TEST_F(BackupTest, DecodedSizeLimitIsInclusive) {
  // A valid backup padded with zeros up to exactly the limit: SQLite reads
  // the page count from the header, so the file is still a sound database.
  std::string bytes = seeded_backup_bytes();
  bytes.resize(kBackupByteLimit, '\0');
  const std::string text = to_base64(bytes);
  // Ties the two limits together: a file of exactly the byte limit must encode to exactly the text
  // limit, or the check on the text would refuse what the check on the bytes allows.
  ASSERT_EQ(text.size(), kBackupTextLimit);
  auto restored = restore(live_, text);
  ASSERT_TRUE(restored) << restored.error();
  EXPECT_EQ(rows_of(live_, "SELECT sku FROM products ORDER BY id"), (std::vector<std::string>{"B-1", "N-1"}));
  EXPECT_TRUE(leftovers(work_.path()).empty());
}

TEST_F(BackupTest, BusyLiveDatabaseIsNotRestored) {
  const std::string text = to_base64(seeded_backup_bytes());
  const std::string before = dump(live_);

  auto writer = open(work_ / "inventory.sqlite3");
  // Takes the write lock at once without changing anything, so restore can prepare its copy but
  // cannot replace the live database.
  ASSERT_TRUE(writer.execute_batch("BEGIN IMMEDIATE"));
  // While the restore waits for the lock, its copy sits in the folder of
  // copies: a regular file that only its owner can read, in a folder only
  // its owner can enter, whatever the umask.
  const mode_t old_mask = umask(0);
  // Runs in a thread of its own so that this one can watch the folder meanwhile. The lambda holds
  // references, which stay valid even if an assertion leaves the test early, because the future of
  // std::async waits for its thread when destroyed.
  auto restoring = std::async(std::launch::async, [&] { return restore(live_, text); });
  std::optional<std::filesystem::path> copy;
  testing::eventually(
      [&] {
        std::error_code ec;
        // The folder may not exist during the first polls, which the error code turns into an
        // empty listing. Comparing the extension skips SQLite's companion files, whose names end
        // in ".sqlite3-wal" or the like.
        for (const auto& e : std::filesystem::directory_iterator(work_ / "backup-copies", ec))
          if (e.path().filename().string().starts_with("quarno-orvex-restore-") &&
              e.path().extension() == ".sqlite3")
            copy = e.path();
        return copy.has_value();
      },
      std::chrono::seconds(4));
  umask(old_mask);
  ASSERT_TRUE(copy);
  struct stat info {};
  // lstat does not follow links, so a symbolic link in place of the copy would fail the check for
  // a regular file.
  ASSERT_EQ(lstat(copy->c_str(), &info), 0);
  EXPECT_TRUE(S_ISREG(info.st_mode));
  // The mask 07777 includes the set-id and sticky bits, so those must be clear as well.
  EXPECT_EQ(info.st_mode & 07777, 0600u);
  ASSERT_EQ(lstat(copy->parent_path().c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0700u);

  // The result is awaited before the rollback. Releasing the lock first could let the waiting
  // restore succeed.
  auto result = restoring.get();
  ASSERT_TRUE(writer.execute_batch("ROLLBACK"));
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), kBusy);
  EXPECT_EQ(dump(live_), before);
  EXPECT_TRUE(leftovers(work_.path()).empty());
}

TEST_F(BackupTest, ExportRefusesADatabaseAboveTheLimit) {
  // The blob alone is as large as the limit, and the other pages of the database take the file
  // above it.
  ASSERT_TRUE(live_.execute_batch("CREATE TABLE bulk(b BLOB); INSERT INTO bulk VALUES(zeroblob(" +
                                  std::to_string(kBackupByteLimit) + "));"));
  auto exported = export_backup(live_);
  ASSERT_FALSE(exported);
  EXPECT_EQ(exported.error(), "Database exceeds the 50 MB backup limit.");
  EXPECT_TRUE(leftovers(work_.path()).empty());
}

TEST_F(BackupTest, UnusableFolderOfCopiesAnswersTheSystemText) {
  // Built through the helper's own folder, so the text can be made although this workspace is
  // about to refuse copies. No copy has been made here yet either, so the name is still free for a
  // plain file.
  const std::string text = to_base64(seeded_backup_bytes());
  const std::string before = dump(live_);
  write_file(work_ / "backup-copies", "a file where the folder belongs");

  auto exported = export_backup(live_);
  ASSERT_FALSE(exported);
  // Error 20 is ENOTDIR on Linux: the path exists but is no folder. Only this part is compared, as
  // the wording before it comes from the system.
  EXPECT_NE(exported.error().find("(os error 20)"), std::string::npos) << exported.error();

  auto restored = restore(live_, text);
  ASSERT_FALSE(restored);
  EXPECT_NE(restored.error().find("(os error 20)"), std::string::npos) << restored.error();
  EXPECT_EQ(dump(live_), before);
}

TEST(TempBackupPath, NamesPurposeProcessAndTimeInTheGivenFolder) {
  TempDir folder;
  const auto path = temp_backup_path(folder.path(), "export");
  EXPECT_EQ(path.parent_path(), folder.path());
  const std::string name = path.filename().string();
  const std::string prefix = "quarno-orvex-export-" + std::to_string(getpid()) + "-";
  ASSERT_TRUE(name.starts_with(prefix)) << name;
  ASSERT_TRUE(name.ends_with(".sqlite3")) << name;
  // The 8 is the length of ".sqlite3"; what remains between prefix and ending must be the time
  // alone.
  const std::string nanos = name.substr(prefix.size(), name.size() - prefix.size() - 8);
  // Nanoseconds since 1970 have 19 digits today: 1,700,000,000 seconds make 1700000000000000000. A
  // time in microseconds would have 16 and fail here.
  EXPECT_GT(nanos.size(), 18u);
  EXPECT_EQ(nanos.find_first_not_of("0123456789"), std::string::npos) << nanos;
  EXPECT_FALSE(std::filesystem::exists(path));
  // Purpose, process and folder are the same in both calls, so only the time can tell the two
  // names apart.
  EXPECT_NE(temp_backup_path(folder.path(), "export"), path);
}

}  // namespace
}  // namespace orvex::storage
