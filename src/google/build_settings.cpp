// The Google settings of a shipped program, from the build's cache
// settings. This file holds nothing else: a test build of a program links
// its own `build_google_settings` in its place (see CMakeLists.txt).
#include "google/google_settings.h"

#ifndef ORVEX_GOOGLE_CLIENT_ID
#define ORVEX_GOOGLE_CLIENT_ID ""
#endif
#ifndef ORVEX_ACCOUNT_SERVICE_ORIGIN
#define ORVEX_ACCOUNT_SERVICE_ORIGIN ""
#endif

namespace orvex::google {

GoogleSettings build_google_settings() {
  GoogleSettings settings;
  settings.client_id = ORVEX_GOOGLE_CLIENT_ID;
  settings.service_origin = ORVEX_ACCOUNT_SERVICE_ORIGIN;
  return settings;
}

}  // namespace orvex::google
