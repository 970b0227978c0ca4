// A folder that takes no new bytes, for tests of saving onto a full disk: a
// small tmpfs mounted for the test and filled to its last block when this
// process may mount one (root), else, for an ordinary account, a folder
// made read-only (which root would write to regardless). Undone at the end,
// before the folder's parent is removed.
#pragma once

#include <sys/mount.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace orvex::testing {

class FullFolder {
 public:
  explicit FullFolder(std::filesystem::path at) : at_(std::move(at)) {
    std::filesystem::create_directories(at_);
    mounted_ = ::mount("tmpfs", at_.c_str(), "tmpfs", 0, "size=256k,mode=0755") == 0;
  }
  ~FullFolder() {
    std::error_code ec;
    if (mounted_) ::umount2(at_.c_str(), MNT_DETACH);
    else std::filesystem::permissions(at_, std::filesystem::perms::owner_all, ec);
  }
  FullFolder(const FullFolder&) = delete;
  FullFolder& operator=(const FullFolder&) = delete;

  // False when neither can be had (root without the right to mount).
  bool ready() const { return mounted_ || ::geteuid() != 0; }
  const std::filesystem::path& path() const { return at_; }
  // Why a save into it fails, in the operating system's words.
  std::string reason() const { return mounted_ ? "No space left on device" : "Permission denied"; }

  // Call once the files that should stand in it are written.
  void close_to_new_bytes() const {
    if (!mounted_) {
      std::error_code ec;
      std::filesystem::permissions(at_, std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec, ec);
      return;
    }
    std::ofstream filler(at_ / "filler", std::ios::binary);
    const std::string block(4096, 'f');
    while (filler.write(block.data(), static_cast<std::streamsize>(block.size()))) {
    }
  }

 private:
  std::filesystem::path at_;
  bool mounted_ = false;
};

}  // namespace orvex::testing
