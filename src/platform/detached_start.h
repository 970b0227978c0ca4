// Starting a program that outlives this one: in a new session, with its
// standard streams on the null device and none of our descriptors.
//
// One implementation per platform sits beside this header
// (detached_start_linux.cpp here). Thread-safe.
#pragma once

#include <string>

#include "util/result.h"

namespace orvex::platform {

// Starts the executable file open at the descriptor `program` (opened
// read-only, not for writing) with no arguments; `name` is what process
// lists show for it. The file is started from the descriptor, never
// looked up by a path, so no other file can take its place in between.
// Fails with the operating system's message when it cannot be started.
Status start_detached(int program, const std::string& name);

}  // namespace orvex::platform
