// The browser half of a Google sign-in.
//
// `google_sign_in` listens on a fresh port of 127.0.0.1, opens Google's
// account chooser in the browser with a PKCE challenge and a loopback
// redirect address, and waits (up to the settings' callback wait, 180 s)
// for the browser to come back with the right state; the browser then gets
// the result page. Every connection is bound by totals counted from its
// accept (reading, then writing and draining), so a slow or silent local
// client cannot hold the wait. It reads and writes no database and keeps
// nothing after it returns; the port is closed on every way out. It blocks
// the calling thread; calls share nothing.
#pragma once

#include <memory>
#include <string>

#include "google/google_settings.h"
#include "util/result.h"

namespace orvex::google {

struct GoogleAuthorization {
  std::string code;           // never empty
  std::string code_verifier;  // 43 characters
  std::string redirect_uri;   // exactly as sent to Google
};

// Where the authorization address is shown.
class Browser {
 public:
  virtual ~Browser() = default;
  // Starts showing the address; fails when no browser can be started.
  virtual Status open(const std::string& address) = 0;
  // True once the browser's opener has reported a failure. Never blocks.
  virtual bool failed() = 0;
};

// The person's default browser.
std::unique_ptr<Browser> system_browser();

// The PKCE challenge of a verifier: URL-safe Base64 without "=" of the
// SHA-256 digest of its characters.
std::string pkce_challenge(std::string_view verifier);

// Google's authorization address with the eight query pairs in order.
std::string authorization_address(std::string_view client_id, std::string_view redirect_uri, std::string_view state,
                                  std::string_view challenge);

Result<GoogleAuthorization> google_sign_in(const GoogleSettings& settings, Browser& browser);

}  // namespace orvex::google
