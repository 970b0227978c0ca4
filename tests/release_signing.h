// Minisign keys and signatures made at test time with Debian's `minisign`
// tool: nothing secret is kept in the source tree.
#pragma once

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include <sodium.h>

#include "temp_dir.h"

namespace orvex::testing {

inline std::string read_file(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

inline void write_file(const std::filesystem::path& file, const std::string& bytes) {
  std::ofstream(file, std::ios::binary | std::ios::trunc) << bytes;
}

inline std::string to_base64(const std::string& bytes) {
  std::string out(sodium_base64_encoded_len(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(),
                    sodium_base64_VARIANT_ORIGINAL);
  out.pop_back();  // the terminator
  return out;
}

inline std::string from_base64(const std::string& text) {
  std::string out(text.size(), '\0');
  size_t written = 0;
  sodium_base642bin(reinterpret_cast<unsigned char*>(out.data()), out.size(), text.data(), text.size(), nullptr,
                    &written, nullptr, sodium_base64_VARIANT_ORIGINAL);
  out.resize(written);
  return out;
}

// One minisign key pair in a folder of its own.
class SigningKey {
 public:
  SigningKey() {
    const std::string cmd = "minisign -G -W -p '" + (dir_ / "key.pub").string() + "' -s '" +
                            (dir_ / "key.sec").string() + "' >/dev/null 2>&1";
    if (std::system(cmd.c_str()) != 0) std::abort();
  }

  // The key as the program carries it: Base64 of the whole public-key file.
  std::string public_key_text() const { return to_base64(read_file(dir_ / "key.pub")); }
  std::filesystem::path public_key_file() const { return dir_ / "key.pub"; }

  // The Base64 text of the signature file of `package`, prehashed unless
  // `legacy`.
  std::string sign(const std::string& package, bool legacy = false,
                   const std::string& trusted_comment = "release 1.2.0") const {
    write_file(dir_ / "package", package);
    const std::string cmd = "minisign -S " + std::string(legacy ? "-l " : "") + "-s '" +
                            (dir_ / "key.sec").string() + "' -m '" + (dir_ / "package").string() + "' -x '" +
                            (dir_ / "package.minisig").string() + "' -t '" + trusted_comment + "' >/dev/null 2>&1";
    if (std::system(cmd.c_str()) != 0) std::abort();
    return to_base64(read_file(dir_ / "package.minisig"));
  }

 private:
  TempDir dir_;
};

}  // namespace orvex::testing
