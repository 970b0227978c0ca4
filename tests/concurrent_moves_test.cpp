// Several console bridges posting to the same product at once: SQLite's
// locking alone keeps them apart, and no posting is lost or half-written.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <future>
#include <vector>

#include "program_runner.h"
#include "temp_dir.h"

namespace orvex {
namespace {

using nlohmann::json;

// Twelve threads each run the program once against one shared workspace; the stored stock is then
// compared with what the writers were told succeeded.
TEST(ConcurrentMoves, OnHandEqualsTheSumOfTheSuccessfulPostings) {
  testing::TempDir data;
  const std::vector<std::string> env = {"XDG_DATA_HOME=" + data.path().string()};
  auto call = [&](const json& request) {
    auto run = testing::run_program("stockpipe", request.dump(), env);
    EXPECT_EQ(run.status, 0);
    // With exceptions off, unreadable output becomes a discarded value, which fails the checks
    // below instead of throwing.
    return json::parse(run.out, nullptr, false);
  };

  auto signed_up = call({{"command", "auth"},
                         {"auth",
                          {{"action", "register"},
                           {"name", "Ann Owner"},
                           {"email", "ann@example.com"},
                           {"password", "correct horse battery"}}}});
  ASSERT_TRUE(signed_up.contains("data")) << signed_up.dump();
  const std::string token = signed_up["data"]["token"];
  auto created = call({{"command", "create_product"}, {"session", token}, {"name", "Widget"}, {"sku", "W-1"},
                       {"category", ""}, {"minimum", 0}, {"barcode", ""}, {"unit", "pcs"},
                       {"cost_price", 1.5}, {"selling_price", 2.5}});
  ASSERT_EQ(created, json::parse(R"({"data":null})"));

  constexpr int kWriters = 12;
  std::vector<std::future<json>> answers;
  // The lambda copies i because the loop changes it while earlier writers are still running.
  for (int i = 1; i <= kWriters; ++i)
    answers.push_back(std::async(std::launch::async, [&, i] {
      // Relies on the first product of a fresh workspace having id 1, and on a location 1 that no
      // request here creates.
      return call({{"command", "warehouse_operation"},
                   {"session", token},
                   {"operation",
                    {{"action", "move"}, {"product", 1}, {"location", 1}, {"quantity", i},
                     {"reference", "Delivery " + std::to_string(i)}}}});
    }));
  // Each writer waits for the lock (up to 5000 ms) rather than giving up:
  // short postings that meet all succeed.
  int64_t posted = 0;
  int64_t successes = 0;
  for (int i = 1; i <= kWriters; ++i) {
    // get() waits for that writer, so after this loop every posting has ended before the snapshot
    // is taken.
    const json answer = answers[static_cast<size_t>(i - 1)].get();
    EXPECT_EQ(answer, json::parse(R"({"data":null})")) << "writer " << i;
    if (answer == json::parse(R"({"data":null})")) {
      // Only postings answered as successful count; when all twelve are, the sum 1 to 12 is 78.
      posted += i;
      ++successes;
    }
  }

  auto snapshot = call({{"command", "snapshot"}, {"session", token}});
  ASSERT_TRUE(snapshot.contains("data")) << snapshot.dump();
  // A lost update would leave the quantity below the sum; a posting without its movement would
  // show in the count below.
  EXPECT_EQ(snapshot["data"]["products"][0]["quantity"], posted);
  EXPECT_EQ(static_cast<int64_t>(snapshot["data"]["movements"].size()), successes);
}

}  // namespace
}  // namespace orvex
