// The client of the maker's account service: one JSON POST per call.
//
// Each call builds its own HTTPS transfer to the service origin followed by
// "/api/orvex/" and the operation path: https only, no redirects (a 3xx is
// a failure like any other status), the certificate checked against the
// public roots built into the program (or the settings' trust file), the
// whole call bound by the settings' time-out (15 s). Every outcome becomes
// the answer's JSON value or one message for the person at the screen.
// Nothing is retried or stored. Blocks the calling thread; calls share
// nothing.
#pragma once

#include <nlohmann/json.hpp>
#include <string_view>

#include "google/google_settings.h"
#include "util/result.h"

namespace orvex::google {

inline constexpr std::string_view kServiceUnreachable =
    "The Quarno portal could not be reached. Check your connection and retry.";

// Posts `body` (written compactly, keys in ascending byte order) to the
// operation path, such as "auth/google/exchange".
Result<nlohmann::json> account_service_post(const GoogleSettings& settings, std::string_view operation,
                                            const nlohmann::json& body);

}  // namespace orvex::google
