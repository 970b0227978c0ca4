// Test fixture for the sign-in and profile tests: a freshly opened and
// migrated workspace database in a temporary folder, on one connection.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "storage/database.h"
#include "temp_dir.h"

namespace orvex::testing {

class WorkspaceTest : public ::testing::Test {
 protected:
  // A fixture that adds rows of its own calls this first, inside
  // ASSERT_NO_FATAL_FAILURE, so that a failed open stops the test.
  void SetUp() override {
    auto opened = storage::open_database_at(dir_ / "inventory.sqlite3");
    ASSERT_TRUE(opened) << opened.error();
    conn_ = std::move(*opened);
  }

  int64_t count(const std::string& sql) { return *conn_.query_value<int64_t>(sql); }

  TempDir dir_;
  db::Connection conn_;
};

}  // namespace orvex::testing
