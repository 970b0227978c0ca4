/*
 * Opens libcurl with `dlopen` and fills a table of function pointers, which `curl_library` builds
 * on its first call and then shares with later callers.
 */
#include <dlfcn.h>

#include <optional>

#include "platform/curl_library.h"

namespace orvex::platform {
namespace {

// The pointer type comes from the table member passed as `out`, so the name has to belong to that
// same function.
template <class F>
bool look_up(void* handle, const char* name, F& out) {
  out = reinterpret_cast<F>(dlsym(handle, name));
  return out != nullptr;
}

std::optional<CurlLibrary> load() {
  // The handle is kept for the life of the process.
  void* handle = dlopen("libcurl.so.4", RTLD_NOW | RTLD_LOCAL);
  if (!handle) return std::nullopt;
  CurlLibrary lib{};
  // One missing symbol rejects the whole library, so callers never get a table with a null entry.
  if (!look_up(handle, "curl_url", lib.url) || !look_up(handle, "curl_url_set", lib.url_set) ||
      !look_up(handle, "curl_url_get", lib.url_get) || !look_up(handle, "curl_url_cleanup", lib.url_cleanup) ||
      !look_up(handle, "curl_free", lib.free) || !look_up(handle, "curl_easy_init", lib.easy_init) ||
      !look_up(handle, "curl_easy_setopt", lib.easy_setopt) || !look_up(handle, "curl_easy_perform", lib.easy_perform) ||
      !look_up(handle, "curl_easy_getinfo", lib.easy_getinfo) ||
      !look_up(handle, "curl_easy_cleanup", lib.easy_cleanup) ||
      !look_up(handle, "curl_easy_strerror", lib.easy_strerror) ||
      !look_up(handle, "curl_slist_append", lib.slist_append) ||
      !look_up(handle, "curl_slist_free_all", lib.slist_free_all))
    return std::nullopt;
  return lib;
}

}  // namespace

const CurlLibrary* curl_library() {
  // Initialising a local static is thread-safe and happens once; a failed load is remembered too
  // and not retried.
  static const std::optional<CurlLibrary> library = load();
  return library ? &*library : nullptr;
}

}  // namespace orvex::platform
