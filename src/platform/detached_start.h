// Starting a program that outlives this one: in a new session, with its
// standard streams on the null device and none of our descriptors.
//
// One implementation per platform sits beside this header
// (detached_start_linux.cpp here). Thread-safe.
#pragma once

#include <filesystem>

#include "util/result.h"

namespace orvex::platform {

// Starts the executable `program` with no arguments. Fails with the
// operating system's message when it cannot be started.
Status start_detached(const std::filesystem::path& program);

}  // namespace orvex::platform
