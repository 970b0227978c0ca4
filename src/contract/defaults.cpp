/*
 * Builds each fallback text anew per call, with no shared state.
 */
#include "contract/defaults.h"

namespace orvex::contract {

std::string default_country() { return "LK"; }

std::string default_business_type() { return "retail"; }

std::string default_unit() { return "pcs"; }

}  // namespace orvex::contract
