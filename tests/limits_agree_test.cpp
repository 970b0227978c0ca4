// The limits the page enforces before sending and the service enforces on
// arrival are written once on each side: web/src/lib/api/limits.mjs and
// src/util/limits.h. Node reads the page's module here, so a change made
// on one side only fails this test.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <cstdint>
#include <filesystem>
#include <string>

#include "program_runner.h"
#include "util/limits.h"

namespace orvex {
namespace {

constexpr const char* kPrintLimits =
    "const { pathToFileURL } = await import('node:url');"
    "const limits = await import(pathToFileURL(process.argv[1]).href);"
    "process.stdout.write(JSON.stringify(limits));";

TEST(Limits, PageAndServiceAgree) {
  const std::string node = ORVEX_NODE;
  ASSERT_TRUE(std::filesystem::exists(node)) << "node was not found when the build was configured";
  const auto run = testing::run_child(
      {.argv = {node, "--input-type=module", "-e", kPrintLimits, ORVEX_SOURCE_DIR "/web/src/lib/api/limits.mjs"}}, "");
  ASSERT_EQ(run.status, 0) << run.out;
  const auto page = nlohmann::json::parse(run.out, nullptr, false);
  ASSERT_TRUE(page.is_object()) << run.out;

  const struct {
    const char* page_name;
    uint64_t service;
  } pairs[] = {
      {"BACKUP_LIMIT_BYTES", limits::kBackupByteLimit},
      {"BACKUP_TEXT_LIMIT", limits::kBackupTextLimit},
      {"MAX_REQUEST_BYTES", limits::MAX_REQUEST_BYTES},
      {"CSV_ROW_LIMIT", limits::kImportRowLimit},
  };
  for (const auto& pair : pairs) {
    ASSERT_TRUE(page.contains(pair.page_name) && page[pair.page_name].is_number_unsigned()) << pair.page_name;
    EXPECT_EQ(page[pair.page_name].get<uint64_t>(), pair.service) << pair.page_name;
  }
}

}  // namespace
}  // namespace orvex
