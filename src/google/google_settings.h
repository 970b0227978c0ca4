// What a build knows about Google sign-in: the OAuth client identifier of
// the program's Google registration, the origin of the maker's account
// service, and the roots its certificate must chain to.
//
// Both texts are build settings, empty by default; a build with either one
// empty offers no Google sign-in at all. The time budgets exist so that
// tests can shorten them; programs keep the defaults. A plain value;
// `build_google_settings` is a pure function of the build.
#pragma once

#include <chrono>
#include <string>
#include <string_view>

namespace orvex::google {

struct GoogleSettings {
  std::string client_id;       // used trimmed
  std::string service_origin;  // "https://host[:port]", no path
  // The account service's certificate chains to these roots (PEM). Empty:
  // the public roots built into the program.
  std::string trust_file;
  std::chrono::milliseconds service_timeout{15'000};
  // The browser step: the wait for the callback after the browser was
  // started, and each connection's reading and writing budgets.
  std::chrono::milliseconds callback_wait{180'000};
  std::chrono::milliseconds connection_read{2'000};
  std::chrono::milliseconds connection_write{5'000};
};

// The settings this program was built with.
GoogleSettings build_google_settings();

// True when both the client identifier and the service origin are set.
bool google_configured(const GoogleSettings& settings);

// The client identifier without surrounding white space.
std::string_view trimmed_client_id(const GoogleSettings& settings);

}  // namespace orvex::google
