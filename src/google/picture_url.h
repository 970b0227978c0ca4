// Which profile-picture addresses an account may keep: only HTTPS addresses
// on Google's user-content picture host. Anything else would let the page
// load pictures from wherever an identity answer pointed. Pure; thread-safe.
#pragma once

#include <optional>
#include <string>

namespace orvex::google {

// The address unchanged when it is an absolute https URL whose host is
// googleusercontent.com or a subdomain of it; otherwise none.
std::optional<std::string> is_google_picture_url(const std::optional<std::string>& picture);

}  // namespace orvex::google
