// Measures the update client's signature check against Debian's
// `minisign -V` on the same 100 MiB package, side by side in one run, and
// prints both figures with the goals: time within 1.5x of minisign, peak
// memory within 2.2x of the package (the package is held in memory). Nothing
// here asserts: the ratios are for people.
//
// Usage: bash bench/updates.sh (builds a Release tree and runs this).
// The program runs itself with --verify for the measured check, so that its
// peak memory is the check's own.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "measure.h"
#include "platform/large_pages.h"
#include "release_signing.h"
#include "temp_dir.h"
#include "updates/minisign.h"

namespace orvex::bench {
namespace {

constexpr size_t kPackageBytes = size_t{100} << 20;
constexpr int kRuns = 5;

// The whole file in one buffer of its size on large pages, as the update
// client holds a download whose length the server announced.
std::string read_whole(const char* file) {
  std::ifstream in(file, std::ios::binary | std::ios::ate);
  const auto size = static_cast<size_t>(in.tellg());
  in.seekg(0);
  std::string bytes;
  bytes.reserve(size);
  platform::advise_large_pages(bytes.data(), size);
  bytes.resize_and_overwrite(size, [&](char* data, size_t n) {
    in.read(data, static_cast<std::streamsize>(n));
    return static_cast<size_t>(in.gcount());
  });
  return bytes;
}

// The check as the update client makes it: the package read into memory,
// then verified against its signature text.
int verify_main(const char* key_file, const char* package_file, const char* signature_file) {
  const std::string package = read_whole(package_file);
  const auto key = updates::read_release_key(testing::to_base64(testing::read_file(key_file)));
  if (!key) return 2;
  const std::string signature = testing::to_base64(testing::read_file(signature_file));
  const auto verified = updates::verify_package(
      {reinterpret_cast<const unsigned char*>(package.data()), package.size()}, signature, *key);
  return verified ? 0 : 1;
}

void write_package(const std::filesystem::path& file) {
  std::mt19937_64 random(17);
  std::vector<uint64_t> words(kPackageBytes / sizeof(uint64_t));
  for (auto& w : words) w = random();
  std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(words.data()), kPackageBytes);
}

int bench_main(const char* self) {
  testing::TempDir dir;
  const auto package = dir / "package";
  write_package(package);
  const testing::SigningKey key;
  const std::string signature = testing::from_base64(key.sign(testing::read_file(package)));
  testing::write_file(dir / "package.minisig", signature);

  const std::vector<std::string> floor_argv = {"/usr/bin/minisign", "-Vq", "-p", key.public_key_file().string(),
                                               "-m", package.string(), "-x", (dir / "package.minisig").string()};
  const std::vector<std::string> ours_argv = {self, "--verify", key.public_key_file().string(), package.string(),
                                              (dir / "package.minisig").string()};
  const Measured floor = best_of(kRuns, [&] { return measure(floor_argv, ""); });
  const Measured ours = best_of(kRuns, [&] { return measure(ours_argv, ""); });
  if (floor.status != 0 || ours.status != 0) {
    std::printf("A verification failed (minisign %d, ours %d).\n", floor.status, ours.status);
    return 1;
  }
  const double time_ratio = ours.seconds / floor.seconds;
  const double memory_ratio = ours.peak_kib * 1024.0 / kPackageBytes;
  std::printf("verify 100 MiB: minisign -V %.3f s, %ld KiB; ours %.3f s, %ld KiB\n", floor.seconds, floor.peak_kib,
              ours.seconds, ours.peak_kib);
  std::printf("  time ratio %.2fx (goal <= 1.5x) %s\n", time_ratio, time_ratio <= 1.5 ? "met" : "MISSED");
  std::printf("  peak memory %.2fx the package (goal <= 2.2x) %s\n", memory_ratio,
              memory_ratio <= 2.2 ? "met" : "MISSED");
  return 0;
}

}  // namespace
}  // namespace orvex::bench

int main(int argc, char** argv) {
  if (argc > 2 && std::string_view(argv[1]) == orvex::bench::kLaunchFlag) return orvex::bench::launcher_main(argv);
  if (argc == 5 && std::string_view(argv[1]) == "--verify") return orvex::bench::verify_main(argv[2], argv[3], argv[4]);
  return orvex::bench::bench_main(std::filesystem::read_symlink("/proc/self/exe").c_str());
}
