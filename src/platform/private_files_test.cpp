#include "platform/private_files.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <vector>

#include "temp_dir.h"

namespace orvex::platform {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;

// Once open, the folder is used through its descriptor: moving it away and
// planting a link at its name while it is held leads nothing elsewhere.
TEST(PrivateFolder, KeepsTheFolderItOpenedWhenItsNameIsSwapped) {
  TempDir cache, elsewhere;
  auto updates = PrivateFolder::open(cache.path(), "app/updates");
  ASSERT_TRUE(updates.has_value()) << updates.error().reason;
  fs::rename(cache / "app/updates", cache / "app/moved");
  fs::create_symlink(elsewhere.path(), cache / "app/updates");

  auto made = updates->make_new_folder("update-");
  ASSERT_TRUE(made.has_value()) << made.error().reason;
  EXPECT_TRUE(fs::is_empty(elsewhere.path()));
  const std::vector<fs::path> moved(fs::directory_iterator(cache / "app/moved"), {});
  ASSERT_EQ(moved.size(), 1u);
  EXPECT_TRUE(moved[0].filename().string().starts_with("update-"));
  EXPECT_EQ(fs::status(moved[0]).permissions(), fs::perms::owner_all);
  EXPECT_EQ(made->path(), cache.path() / "app/updates" / moved[0].filename());
}

}  // namespace
}  // namespace orvex::platform
