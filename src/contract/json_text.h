// Our own reading of JSON text: a validating scanner that keeps the text
// where it is, plus the quick walks over text it has already validated.
//
// No JSON library reproduces the request reader's rules (member order as
// written, repeated keys, positions in messages, the 128-level limit), so
// the console path reads the text itself. The scanner builds nothing: it
// checks a value in place, decodes a string or a number on request, and
// reports the first syntax failure with the index at which reading stood.
// Values are read from the text again, as often as a reader needs them,
// through the `skip_*` walks, which assume text the scanner has accepted.
//
// Thread safety: a Scanner is used by one thread; the free functions are
// pure.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace orvex::contract::json_text {

// Nesting limit: an array or object at this level (the outermost value
// being level 1) is refused.
inline constexpr int kMaxDepth = 128;

inline bool is_space(char c) { return c == ' ' || c == '\n' || c == '\t' || c == '\r'; }

// " at line {n} column {n}" for reading position `index`: the line counts
// from 1, the column is the number of bytes read on that line.
std::string position_suffix(std::string_view text, size_t index);

// A JSON number as the reader classifies it: a whole number without
// fraction or exponent within the 64-bit ranges is an integer, any other
// number a real.
struct Number {
  enum class Kind : uint8_t { unsigned_integer, negative_integer, real };
  Kind kind = Kind::unsigned_integer;
  uint64_t unsigned_value = 0;  // Kind::unsigned_integer
  int64_t negative_value = 0;   // Kind::negative_integer (always < 0)
  double real_value = 0;        // Kind::real
};

// The first syntax failure: its message and the reading index whose
// position it reports.
struct SyntaxError {
  std::string_view message;
  size_t index = 0;
};

namespace messages {
inline constexpr std::string_view eof_value = "EOF while parsing a value";
inline constexpr std::string_view eof_list = "EOF while parsing a list";
inline constexpr std::string_view eof_object = "EOF while parsing an object";
inline constexpr std::string_view eof_string = "EOF while parsing a string";
inline constexpr std::string_view expected_value = "expected value";
inline constexpr std::string_view expected_ident = "expected ident";
inline constexpr std::string_view expected_colon = "expected `:`";
inline constexpr std::string_view expected_list_comma_or_end = "expected `,` or `]`";
inline constexpr std::string_view expected_object_comma_or_end = "expected `,` or `}`";
inline constexpr std::string_view key_must_be_a_string = "key must be a string";
inline constexpr std::string_view trailing_comma = "trailing comma";
inline constexpr std::string_view trailing_characters = "trailing characters";
inline constexpr std::string_view invalid_number = "invalid number";
inline constexpr std::string_view number_out_of_range = "number out of range";
inline constexpr std::string_view invalid_escape = "invalid escape";
inline constexpr std::string_view invalid_unicode = "invalid unicode code point";
inline constexpr std::string_view lone_surrogate = "lone leading surrogate in hex escape";
inline constexpr std::string_view unexpected_end_of_hex_escape = "unexpected end of hex escape";
inline constexpr std::string_view control_character =
    "control character (\\u0000-\\u001F) found while parsing a string";
inline constexpr std::string_view recursion_limit = "recursion limit exceeded";
}  // namespace messages

// Validates JSON text piece by piece from a reading position. Every
// method that can fail returns false after recording the failure; the
// first failure stays.
class Scanner {
 public:
  explicit Scanner(std::string_view text, size_t pos = 0) : text_(text), pos_(pos) {}

  size_t pos() const { return pos_; }
  // The index a failure at the next byte reports (that byte counted read).
  size_t peek_index() const { return pos_ < text_.size() ? pos_ + 1 : text_.size(); }
  const std::optional<SyntaxError>& error() const { return error_; }

  // Skips white space and answers the next byte, or -1 at the end.
  int peek();

  // One whole value at the reading position (after white space), nested
  // inside values whose remaining depth is `remaining_depth` (kMaxDepth for
  // the outermost value).
  bool value(int remaining_depth);
  // The rest of a string whose opening quote has been read; decoded into
  // `out` when it is given.
  bool string(std::string* out);
  // A number at the reading position.
  bool number(Number* out);
  // The rest of a literal whose first letter has been read.
  bool literal(std::string_view rest);

  bool fail(std::string_view message, size_t index);

  // Walks the members of the object whose '{' is at the reading position;
  // its values nest with `remaining_depth` levels left. For each member,
  // `on_key(key)` runs once the key is read (decoded when `decode_keys`,
  // else empty), and `on_value(key, remaining_depth)` reads the value at
  // the reading position. A handler that answers false stops the walk,
  // which then answers false; only the scanner's own failures are recorded.
  template <class OnKey, class OnValue>
  bool object_members(int remaining_depth, bool decode_keys, OnKey on_key, OnValue on_value);

 private:
  bool array(int remaining_depth);
  bool object(int remaining_depth);
  bool unicode_escape(std::string* out);
  bool hex4(uint32_t& code);

  std::string_view text_;
  size_t pos_;
  std::optional<SyntaxError> error_;
};

template <class OnKey, class OnValue>
bool Scanner::object_members(int remaining_depth, bool decode_keys, OnKey on_key, OnValue on_value) {
  ++pos_;
  int c = peek();
  if (c == '}') {
    ++pos_;
    return true;
  }
  std::string key;
  for (;;) {
    if (c == -1) return fail(messages::eof_object, peek_index());
    if (c != '"') return fail(c == '}' ? messages::trailing_comma : messages::key_must_be_a_string, peek_index());
    ++pos_;
    key.clear();
    if (!string(decode_keys ? &key : nullptr) || !on_key(std::string_view(key))) return false;
    c = peek();
    if (c != ':') return fail(c == -1 ? messages::eof_object : messages::expected_colon, peek_index());
    ++pos_;
    if (!on_value(std::string_view(key), remaining_depth)) return false;
    c = peek();
    if (c == ',') {
      ++pos_;
      c = peek();
      continue;
    }
    if (c == '}') {
      ++pos_;
      return true;
    }
    return fail(c == -1 ? messages::eof_object : messages::expected_object_comma_or_end, peek_index());
  }
}

// True when `text` is one JSON value, nested less than kMaxDepth deep,
// with nothing but white space around it.
bool is_well_formed(std::string_view text);

// Walks over text that the Scanner accepted. Each takes the index of the
// first byte of the thing and answers the index just past it.
size_t skip_space(std::string_view text, size_t pos);
size_t skip_string(std::string_view text, size_t pos);  // at the opening quote
size_t skip_value(std::string_view text, size_t pos);   // at the first byte

// The value of an accepted number or string starting at `pos`.
Number read_number(std::string_view text, size_t pos);
std::string read_string(std::string_view text, size_t pos);  // at the opening quote

}  // namespace orvex::contract::json_text
