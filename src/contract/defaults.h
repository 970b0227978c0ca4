// The default values that the request reader gives absent members of the
// sign-in records (`register`, `complete_google`). The product unit's
// default is the catalogue's own (`inventory::default_unit`).
// Pure functions; thread-safe.
#pragma once

#include <string>

namespace orvex::contract {

// "LK": the country of an account whose request names none.
std::string default_country();

// "retail": the business type of an account whose request names none.
std::string default_business_type();

}  // namespace orvex::contract
