// This process as the operating system knows it.
//
// One implementation per platform sits beside this header
// (process_linux.cpp here). Thread-safe.
#pragma once

#include <cstdint>

namespace orvex::platform {

// The number the operating system gives this process.
int64_t process_id();

// Ends this process with `status` at once: no exit handlers, no static
// destructors, nothing flushed, while other threads may still be running.
[[noreturn]] void end_process_now(int status);

}  // namespace orvex::platform
