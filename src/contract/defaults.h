// The default values that the request reader gives absent members: the
// sign-in records' country and business type (`register`,
// `complete_google`) and the product unit (`create_product`, the import
// rows).
// Pure functions; thread-safe.
#pragma once

#include <string>

namespace orvex::contract {

// "LK": the country of an account whose request names none.
std::string default_country();

// "retail": the business type of an account whose request names none.
std::string default_business_type();

// "pcs": the unit of a product whose request names none.
std::string default_unit();

}  // namespace orvex::contract
