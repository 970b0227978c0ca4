/*
 * Reads through read_until_full and writes with gathered writev calls, in a loop that resumes
 * after interrupts and short writes.
 */
#include "platform/standard_streams.h"

#include <limits.h>
#include <signal.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <vector>

#include "platform/read_until_full.h"
#include "util/text.h"

namespace orvex::platform {

Result<size_t> read_standard_input(std::span<char> buffer) {
  return read_until_full(::read, STDIN_FILENO, buffer.data(), buffer.size());
}

bool write_standard_output(std::span<const std::string_view> pieces) {
  std::vector<iovec> parts;
  for (std::string_view piece : pieces)
    if (!piece.empty()) parts.push_back({const_cast<char*>(piece.data()), piece.size()});
  size_t next = 0;
  while (next < parts.size()) {
    // One writev takes at most IOV_MAX pieces, so a longer list goes out in several rounds.
    const int count = static_cast<int>(std::min<size_t>(parts.size() - next, IOV_MAX));
    ssize_t n = ::writev(STDOUT_FILENO, parts.data() + next, count);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    // Skip what went out; a short write leaves the rest of a piece.
    auto done = static_cast<size_t>(n);
    while (next < parts.size() && done >= parts[next].iov_len) done -= parts[next++].iov_len;
    // With pieces of 5 and 7 bytes and 8 written, the first is skipped and 3 remain: the second
    // now starts 3 bytes in, with 4 left.
    if (done > 0) {
      parts[next].iov_base = static_cast<char*>(parts[next].iov_base) + done;
      parts[next].iov_len -= done;
    }
  }
  return true;
}

void survive_lost_readers() { ::signal(SIGPIPE, SIG_IGN); }

}  // namespace orvex::platform
