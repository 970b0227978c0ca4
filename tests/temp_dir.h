// A fresh folder below the temporary folder, removed with everything in it
// when the object goes out of scope.
#pragma once

#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace orvex::testing {

class TempDir {
 public:
  TempDir() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "orvex-test-XXXXXX").string();
    if (!mkdtemp(tmpl.data())) std::abort();
    path_ = tmpl;
  }
  ~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

 private:
  std::filesystem::path path_;
};

// Points one of the user's folders, named by the environment variable
// `variable`, at a fresh temporary folder for the lifetime of the object.
class ScopedFolderVariable {
 public:
  explicit ScopedFolderVariable(const char* variable) : variable_(variable) {
    const char* old = std::getenv(variable_);
    if (old) old_ = old;
    had_old_ = old != nullptr;
    setenv(variable_, dir_.path().c_str(), 1);
  }
  ~ScopedFolderVariable() {
    if (had_old_)
      setenv(variable_, old_.c_str(), 1);
    else
      unsetenv(variable_);
  }
  ScopedFolderVariable(const ScopedFolderVariable&) = delete;
  ScopedFolderVariable& operator=(const ScopedFolderVariable&) = delete;
  const std::filesystem::path& path() const { return dir_.path(); }

 private:
  const char* variable_;
  TempDir dir_;
  std::string old_;
  bool had_old_ = false;
};

// The roaming application-data folder (XDG_DATA_HOME).
class ScopedDataHome : public ScopedFolderVariable {
 public:
  ScopedDataHome() : ScopedFolderVariable("XDG_DATA_HOME") {}
};

// The cache folder (XDG_CACHE_HOME).
class ScopedCacheHome : public ScopedFolderVariable {
 public:
  ScopedCacheHome() : ScopedFolderVariable("XDG_CACHE_HOME") {}
};

}  // namespace orvex::testing
