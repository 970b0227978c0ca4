// The compiled-in configuration document of QUARNO ORVEX.
//
// Both programs carry this same text byte for byte: the desktop program
// builds its application context from it, and both find the workspace
// database through its `identifier`. It is a constant; readers parse it
// afresh at every use.
#pragma once

#include <string_view>

namespace orvex {

extern const std::string_view APP_CONFIG_JSON;

}  // namespace orvex
