// libcurl, loaded the first time something needs it.
//
// Most requests never touch the network, and linking libcurl (with the
// libraries it pulls in) adds about 17 ms to every start of the console
// bridge, which starts once per request. The functions are therefore
// looked up at run time, once per process. Thread-safe.
#pragma once

#include <curl/curl.h>

namespace orvex::platform {

struct CurlLibrary {
  decltype(&curl_url) url;
  decltype(&curl_url_set) url_set;
  decltype(&curl_url_get) url_get;
  decltype(&curl_url_cleanup) url_cleanup;
  decltype(&curl_free) free;
  // Transfers (the update feed and its packages).
  decltype(&curl_easy_init) easy_init;
  decltype(&curl_easy_setopt) easy_setopt;
  decltype(&curl_easy_perform) easy_perform;
  decltype(&curl_easy_getinfo) easy_getinfo;
  decltype(&curl_easy_cleanup) easy_cleanup;
  decltype(&curl_easy_strerror) easy_strerror;
  decltype(&curl_slist_append) slist_append;
  decltype(&curl_slist_free_all) slist_free_all;
};

// The loaded library, or null when it is not installed.
const CurlLibrary* curl_library();

}  // namespace orvex::platform
