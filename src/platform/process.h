// This process as the operating system knows it.
//
// One implementation per platform sits beside this header
// (process_linux.cpp here). Thread-safe.
#pragma once

#include <cstdint>

namespace orvex::platform {

// The number the operating system gives this process.
int64_t process_id();

}  // namespace orvex::platform
