#include "bin/stockpipe/bridge.h"

#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <memory>
#include <string>
#include <vector>

#include "contract/reader.h"
#include "contract/writers.h"
#include "service/request_service.h"
#include "util/text.h"

namespace orvex::stockpipe {
namespace {

// Reads standard input to its end, but never more than `limit` bytes. The
// input arrives in fixed blocks that are joined once at the end, so a
// request near the limit is held in memory once, not several times over.
Result<std::string> read_input(std::size_t limit) {
  constexpr std::size_t kBlock = 1 << 20;
  std::vector<std::unique_ptr<char[]>> blocks;
  std::size_t total = 0;
  std::size_t in_last = kBlock;
  while (total < limit) {
    if (in_last == kBlock) {
      blocks.push_back(std::make_unique_for_overwrite<char[]>(kBlock));
      in_last = 0;
    }
    const std::size_t want = std::min(kBlock - in_last, limit - total);
    const ssize_t got = ::read(STDIN_FILENO, blocks.back().get() + in_last, want);
    if (got < 0) {
      if (errno == EINTR) continue;
      return fail(text::os_error_text(errno));
    }
    if (got == 0) break;
    in_last += static_cast<std::size_t>(got);
    total += static_cast<std::size_t>(got);
  }
  // (Not resize_and_overwrite: g++ 12's version hands the callback the
  // capacity instead of the requested size.)
  std::string input(total, '\0');
  std::size_t at = 0;
  for (auto& block : blocks) {
    const std::size_t take = std::min(kBlock, total - at);
    std::copy_n(block.get(), take, input.data() + at);
    at += take;
    block.reset();
  }
  return input;
}

RequestResult answer(std::size_t limit) {
  auto input = read_input(limit + 1);
  if (!input) return fail(std::move(input.error()));
  // The UTF-8 check comes before the size check: an over-long input cut
  // inside a character is answered as invalid UTF-8.
  if (!text::is_valid_utf8(*input)) return fail("stream did not contain valid UTF-8");
  if (input->size() > limit) return fail("Request too large");
  auto request = contract::deserialize_request(std::string_view(*input));
  if (!request) return fail(std::move(request.error()));
  // The text is released before the request runs.
  std::string().swap(*input);
  return service::handle_request(std::move(*request));
}

bool write_all(const std::string& line) {
  std::size_t at = 0;
  while (at < line.size()) {
    const ssize_t n = ::write(STDOUT_FILENO, line.data() + at, line.size() - at);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    at += static_cast<std::size_t>(n);
  }
  return true;
}

}  // namespace

int bridge_main() {
  // A reader that went away must give exit status 101, not a signal.
  std::signal(SIGPIPE, SIG_IGN);
  const std::string line = contract::console_envelope_line(answer(MAX_REQUEST_BYTES));
  return write_all(line) ? 0 : 101;
}

}  // namespace orvex::stockpipe
