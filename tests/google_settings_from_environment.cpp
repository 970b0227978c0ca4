// The Google settings of test builds: the account service's origin, the
// trust file of its test authority and the client identifier come from
// the environment (ORVEX_TEST_GOOGLE_ORIGIN, ORVEX_TEST_GOOGLE_TRUST,
// ORVEX_TEST_GOOGLE_CLIENT_ID). Linked ahead of the core, this definition
// takes the place of the build's own.
#include <cstdlib>

#include "google/google_settings.h"

namespace orvex::google {

GoogleSettings build_google_settings() {
  auto environment = [](const char* name) {
    const char* value = std::getenv(name);
    return std::string(value ? value : "");
  };
  GoogleSettings settings;
  settings.service_origin = environment("ORVEX_TEST_GOOGLE_ORIGIN");
  settings.trust_file = environment("ORVEX_TEST_GOOGLE_TRUST");
  settings.client_id = environment("ORVEX_TEST_GOOGLE_CLIENT_ID");
  return settings;
}

}  // namespace orvex::google
