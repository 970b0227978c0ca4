#include "storage/schema.h"

#include <gtest/gtest.h>

namespace orvex::storage {
namespace {

// The restore compares definitions token by token: layout, comments and
// the case of keywords and names must not matter, anything that changes
// what the statement does must.
TEST(SchemaTokens, SameMeaningCompareEqualOtherMeaningDoesNot) {
  const char* ours = "CREATE TRIGGER movements_no_delete BEFORE DELETE ON movements\n"
                     "BEGIN SELECT RAISE(ABORT,'Ledger is immutable'); END";
  struct Case {
    const char* sql;
    bool same;
  };
  const Case cases[] = {
      {"create trigger MOVEMENTS_NO_DELETE before delete on Movements begin select raise ( abort , "
       "'Ledger is immutable' ) ; end",
       true},
      {"CREATE TRIGGER movements_no_delete /* kept */ BEFORE DELETE ON movements -- the ledger\n"
       "BEGIN SELECT RAISE(ABORT,'Ledger is immutable'); END",
       true},
      {"CREATE TRIGGER movements_no_delete BEFORE DELETE ON movements BEGIN SELECT RAISE(ABORT,'ledger is "
       "immutable'); END",
       false},
      {"CREATE TRIGGER movements_no_delete BEFORE DELETE ON movements BEGIN SELECT RAISE(IGNORE); END", false},
      {"CREATE TRIGGER \"movements_no_delete\" BEFORE DELETE ON movements BEGIN SELECT RAISE(ABORT,'Ledger is "
       "immutable'); END",
       false},
      {"CREATE TRIGGER movements_no_delete BEFORE DELETE ON movements BEGIN SELECT RAISE(ABORT,'Ledger is "
       "immutable'--'); END",
       false},
  };
  for (const auto& c : cases) EXPECT_EQ(sql_tokens(c.sql) == sql_tokens(ours), c.same) << c.sql;
  EXPECT_EQ(sql_tokens("SELECT 'it''s' , x"), (std::vector<std::string>{"select", "'it''s'", ",", "x"}));
}

TEST(SchemaTokens, NewWorkspaceMatchesItsOwnSchema) {
  auto conn = db::Connection::open(":memory:", SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
  ASSERT_TRUE(conn);
  for (auto script : kMigrationScripts) ASSERT_TRUE(conn->execute_batch(script));
  EXPECT_EQ(matches_workspace_schema(*conn), Result<bool>(true));
  ASSERT_TRUE(conn->execute_batch(kSpeedIndexes));
  ASSERT_TRUE(conn->execute_batch("CREATE TABLE notes(body TEXT)"));
  EXPECT_EQ(matches_workspace_schema(*conn), Result<bool>(true));
  ASSERT_TRUE(conn->execute_batch("CREATE VIEW everything AS SELECT * FROM notes"));
  EXPECT_EQ(matches_workspace_schema(*conn), Result<bool>(false));
}

// The barcode triggers look for another product's barcode without regard
// to letter case on every new product: that lookup must seek, or an import
// into a large catalogue reads the whole catalogue once per row.
TEST(SchemaTokens, BarcodeTriggerLookupSeeks) {
  auto conn = db::Connection::open(":memory:", SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
  ASSERT_TRUE(conn);
  for (auto script : kMigrationScripts) ASSERT_TRUE(conn->execute_batch(script));
  ASSERT_TRUE(conn->execute_batch(kSpeedIndexes));
  auto trigger = conn->query_value<std::string>("SELECT sql FROM sqlite_master WHERE name='products_barcode_update'");
  ASSERT_TRUE(trigger);
  ASSERT_NE(trigger->find("EXISTS (SELECT 1 FROM products WHERE id<>OLD.id AND barcode=NEW.barcode COLLATE NOCASE)"),
            std::string::npos);
  for (const char* lookup : {"SELECT 1 FROM products WHERE barcode=?1 COLLATE NOCASE",
                             "SELECT 1 FROM products WHERE id<>?2 AND barcode=?1 COLLATE NOCASE"}) {
    auto stmt = conn->prepare(std::string("EXPLAIN QUERY PLAN ") + lookup);
    ASSERT_TRUE(stmt);
    ASSERT_TRUE(stmt->step().value_or(false));
    EXPECT_EQ(*stmt->get<std::string>(3), "SEARCH products USING COVERING INDEX products_barcode_nocase (barcode=?)")
        << lookup;
  }
}

}  // namespace
}  // namespace orvex::storage
