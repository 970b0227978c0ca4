#include "bin/stockpipe/bridge.h"

#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "contract/reader.h"
#include "contract/writers.h"
#include "platform/large_pages.h"
#include "platform/standard_streams.h"
#include "service/request_service.h"
#include "util/limits.h"
#include "util/text.h"

namespace orvex::stockpipe {
namespace {

// Standard input as read: `size` bytes at the start of `bytes`.
struct Input {
  std::unique_ptr<char[]> bytes;
  std::size_t size = 0;

  std::string_view text() const { return {bytes.get(), size}; }
};

// Reads standard input to its end, but never more than `limit` bytes,
// straight into one buffer of `limit` bytes, so that a request near the
// limit is held in memory once and never copied. A buffer this large comes
// to the allocator as fresh pages from the system (mmap), which use memory
// only once written: a small request costs no more than its own size.
Result<Input> read_input(std::size_t limit) {
  Input input{std::make_unique_for_overwrite<char[]>(limit)};
  platform::advise_large_pages(input.bytes.get(), limit);
  auto got = platform::read_standard_input({input.bytes.get(), limit});
  if (!got) return fail(std::move(got.error()));
  input.size = *got;
  return input;
}

Result<service::AnswerText> answer(std::size_t limit) {
  auto input = read_input(limit + 1);
  if (!input) return fail(std::move(input.error()));
  // The UTF-8 check comes before the size check: an over-long input cut
  // inside a character is answered as invalid UTF-8.
  if (!text::is_valid_utf8(input->text())) return fail("stream did not contain valid UTF-8");
  if (input->size > limit) return fail("Request too large");
  auto request = contract::deserialize_request(input->text());
  if (!request) return fail(std::move(request.error()));
  // The text is released before the request runs.
  input->bytes.reset();
  return service::handle_request_text(std::move(*request));
}

// Writes the pieces in order, as one line, without joining them first: an
// answer can be tens of megabytes.
bool write_all(std::initializer_list<std::string_view> pieces) {
  return platform::write_standard_output({pieces.begin(), pieces.size()});
}

}  // namespace

int bridge_main() {
  // A reader that went away must give exit status 101, not a signal.
  platform::survive_lost_readers();
  const Result<service::AnswerText> text = answer(limits::MAX_REQUEST_BYTES);
  // The envelope is written around the value's text, never joined with it.
  const bool written = text ? write_all({R"({"data":)", text->head, text->body, text->tail, "}\n"})
                            : write_all({contract::console_envelope_line(fail(text.error()))});
  return written ? 0 : 101;
}

}  // namespace orvex::stockpipe
