/*
 * Checks version ordering and date-time reading against tables of good and bad texts.
 */
#include "updates/release_feed.h"

#include <gtest/gtest.h>

namespace orvex::updates {
namespace {

TEST(ReleaseFeed, OrdersVersionsBySemVerPrecedence) {
  // Each version is below the next one.
  const std::vector<std::string> ascending = {
      "0.9.9",       "1.0.0-alpha",  "1.0.0-alpha.1", "1.0.0-alpha.beta", "1.0.0-beta",
      "1.0.0-beta.2", "1.0.0-beta.11", "1.0.0-rc.1",  "1.0.0",            "1.0.1",
      "1.2.0",       "1.10.0",       "2.0.0",         "10.0.0",           "99999999999999999999.0.0"};
  // Neighbours are compared in both directions. Numeric parts must compare as numbers (beta.2
  // below beta.11, 1.2.0 below 1.10.0), and the last major number does not fit in 64 bits.
  for (size_t i = 0; i + 1 < ascending.size(); ++i) {
    EXPECT_EQ(compare_versions(ascending[i], ascending[i + 1]), -1) << ascending[i] << " < " << ascending[i + 1];
    EXPECT_EQ(compare_versions(ascending[i + 1], ascending[i]), 1);
  }
  EXPECT_EQ(compare_versions("1.2.0+build.7", "1.2.0"), 0);
  // An optional holding 0 would still count as true, so these pass only on an empty answer.
  for (const char* bad : {"1.2", "1.2.0.0", "01.2.0", "1.2.0-", "1.2.0-01", "1.2.0+", "v1.2.0", " 1.2.0", "1.2.0-a..b", ""})
    EXPECT_FALSE(compare_versions(bad, "1.0.0")) << bad;
}

TEST(ReleaseFeed, ReadsRfc3339DateTimes) {
  // Second 60 and lower-case t and z are accepted; 29 February passes for 2024, a leap year, but
  // not for 2025.
  for (const char* good : {"2026-12-14T15:09:00Z", "2026-12-14t15:09:00.123z", "2024-02-29T00:00:00+05:30",
                           "2026-06-30T23:59:60-01:00"})
    EXPECT_TRUE(is_rfc3339_date_time(good)) << good;
  for (const char* bad : {"2026-12-14", "2026-12-14T15:09:00", "2026-13-01T00:00:00Z", "2025-02-29T00:00:00Z",
                          "2026-12-14T24:00:00Z", "2026-12-14T15:09:00.Z", "2026-12-14T15:09:00+0530",
                          "2026-12-14 15:09:00Z", "yesterday"})
    EXPECT_FALSE(is_rfc3339_date_time(bad)) << bad;
}

}  // namespace
}  // namespace orvex::updates
