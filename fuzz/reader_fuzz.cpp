// libFuzzer target for the request reader (src/contract/reader.h).
//
// Oracle, for every input:
// 1. The reader never crashes and never reads past its input (the input is
//    read in place from the fuzzer's own buffer, under AddressSanitizer).
// 2. Our JSON scanner and nlohmann::json's parser agree on which texts are
//    well-formed, apart from the documented differences:
//    - nesting: we refuse an array or object 128 levels deep, nlohmann has
//      no limit;
//    - a UTF-8 byte-order mark before the value: nlohmann skips it, we
//      refuse it (the console protocol does not skip it);
//    - a NUL byte: nlohmann takes one outside a string for the end of the
//      input; to us it is never part of JSON text (we check that instead).
// 3. A request the reader accepts is well-formed; a request it refuses
//    with a syntax message is not.
// 4. Both input paths agree: for a well-formed text, reading the value
//    nlohmann parsed (desktop path) gives the same request or the same
//    message as reading that value's own text (console path; nlohmann writes
//    keys in ascending byte order, as the desktop path meets them), once
//    the position is taken off the message.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "contract/json_text.h"
#include "contract/reader.h"

namespace {

using orvex::contract::deserialize_request;
namespace json_text = orvex::contract::json_text;

[[noreturn]] void oracle_failure(const char* what, std::string_view text) {
  std::fprintf(stderr, "oracle failure: %s\ninput (%zu bytes): %.*s\n", what, text.size(),
               static_cast<int>(std::min<size_t>(text.size(), 2000)), text.data());
  std::abort();
}

// Deepest nesting of arrays and objects, outside strings. Only meaningful
// for texts that nlohmann accepted.
int nesting_depth(std::string_view text) {
  int depth = 0, deepest = 0;
  bool in_string = false;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (in_string) {
      if (c == '\\') ++i;
      else if (c == '"') in_string = false;
    } else if (c == '"') {
      in_string = true;
    } else if (c == '[' || c == '{') {
      deepest = std::max(deepest, ++depth);
    } else if (c == ']' || c == '}') {
      --depth;
    }
  }
  return deepest;
}

bool starts_with_bom(std::string_view text) { return text.starts_with("\xEF\xBB\xBF"); }

bool is_syntax_message(std::string_view message) {
  namespace m = json_text::messages;
  for (std::string_view syntax :
       {m::eof_value, m::eof_list, m::eof_object, m::eof_string, m::expected_value,
        m::expected_ident, m::expected_colon, m::expected_list_comma_or_end,
        m::expected_object_comma_or_end, m::key_must_be_a_string, m::trailing_comma,
        m::trailing_characters, m::invalid_number, m::number_out_of_range, m::invalid_escape,
        m::invalid_unicode, m::lone_surrogate, m::unexpected_end_of_hex_escape,
        m::control_character, m::recursion_limit}) {
    if (message.starts_with(std::string(syntax) + " at line ")) return true;
  }
  return false;
}

std::string without_position(const std::string& message) {
  const size_t at = message.rfind(" at line ");
  return at == std::string::npos ? message : message.substr(0, at);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);

  const auto read = deserialize_request(text);
  const bool ours = json_text::is_well_formed(text);
  const bool theirs = nlohmann::json::accept(text);

  if (read && !ours) oracle_failure("a request was read from text that is not well-formed", text);
  if (!read && is_syntax_message(read.error()) && ours)
    oracle_failure("a syntax failure on well-formed text", text);
  if (!read && read.error().find(" at line ") == std::string::npos)
    oracle_failure("a text message without position", text);

  const bool has_nul = text.find('\0') != std::string_view::npos;
  if (has_nul && ours) oracle_failure("a NUL byte taken for well-formed text", text);
  const bool documented = starts_with_bom(text) || has_nul ||
                          (theirs && nesting_depth(text) >= json_text::kMaxDepth);
  if (!documented && ours != theirs)
    oracle_failure(ours ? "we accept what nlohmann refuses" : "we refuse what nlohmann accepts", text);

  if (ours && theirs && !has_nul) {
    const nlohmann::json parsed = nlohmann::json::parse(text);
    const auto from_value = deserialize_request(parsed);
    const auto from_text = deserialize_request(std::string_view(parsed.dump()));
    if (from_value.has_value() != from_text.has_value())
      oracle_failure("the two input paths disagree on success", text);
    if (from_value && !(*from_value == *from_text))
      oracle_failure("the two input paths read different requests", text);
    if (!from_value && from_value.error() != without_position(from_text.error()))
      oracle_failure("the two input paths give different messages", text);
  }
  return 0;
}
