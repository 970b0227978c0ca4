// Reading Internet addresses as the operating system's resolver does.
//
// One implementation per platform sits beside this header
// (ip_address_linux.cpp here). Thread-safe.
#pragma once

#include <string>

namespace orvex::platform {

// Whether `text` is an IPv6 address in text form (without brackets).
bool is_ipv6_address(const std::string& text);

}  // namespace orvex::platform
