// Reads a descriptor until a buffer is full or the input ends, over
// interrupted calls and short reads. The read call comes from the caller:
// the platform's file code passes its replaceable table's, the standard
// streams the C library's.
#pragma once

#include <sys/types.h>

#include <cstddef>

#include "util/result.h"

namespace orvex::platform {

using ReadCall = ssize_t (*)(int fd, void* buffer, size_t size);

// The bytes read; fewer than `size` only when the input ended.
Result<size_t> read_until_full(ReadCall read, int fd, void* buffer, size_t size);

}  // namespace orvex::platform
