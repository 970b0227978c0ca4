// This process's standard input and output, read and written whole.
//
// One implementation per platform sits beside this header
// (standard_streams_linux.cpp here). Thread safety: one reader and one
// writer at a time.
#pragma once

#include <span>
#include <string_view>

#include "util/result.h"

namespace orvex::platform {

// Reads standard input into `buffer` until it is full or the input ends;
// answers the count read. Fails with the operating system's message.
Result<size_t> read_standard_input(std::span<char> buffer);

// Writes the pieces to standard output in order, without joining them
// first; false when the output refused them (a reader that went away).
bool write_standard_output(std::span<const std::string_view> pieces);

// From now on a write to an output whose reader went away fails with an
// error instead of ending the process with a signal.
void survive_lost_readers();

}  // namespace orvex::platform
