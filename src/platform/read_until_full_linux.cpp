/*
 * Repeats the caller's read until done; an error discards the count of bytes already read.
 */
#include "platform/read_until_full.h"

#include <cerrno>

#include "util/text.h"

namespace orvex::platform {

Result<size_t> read_until_full(ReadCall read, int fd, void* buffer, size_t size) {
  auto* bytes = static_cast<unsigned char*>(buffer);
  size_t filled = 0;
  while (filled < size) {
    // With size 10 and 4 bytes filled, this asks for 6 at offset 4.
    const ssize_t got = read(fd, bytes + filled, size - filled);
    if (got < 0) {
      if (errno == EINTR) continue;
      return fail(text::os_error_text(errno));
    }
    if (got == 0) break;
    filled += static_cast<size_t>(got);
  }
  return filled;
}

}  // namespace orvex::platform
