/*
 * Validates JSON text in one forward pass and rereads pieces of it later. Scanner::value() chooses
 * a reader by the first byte, and arrays and objects call it again for their contents with one
 * level less to spend. All readers share pos_; a failure is recorded by fail() and travels up as
 * false through every caller. The skip walks check nothing and rely on an earlier successful scan,
 * while read_number() and read_string() run a fresh Scanner over a single value and ignore its
 * verdict.
 */
#include "contract/json_text.h"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cstring>
#include <limits>

#include "platform/large_pages.h"
#include "util/byte_words.h"

namespace orvex::contract::json_text {
namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Answers -1 for a character that is no hex digit, which hex4() turns into a failure.
int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Length of the well-formed UTF-8 sequence at the start of `s` (which
// begins with a byte >= 0x80), or 0 when it is ill-formed.
size_t utf8_sequence_length(const unsigned char* s, size_t n) {
  // The narrowed second-byte ranges below keep out what plain continuation checks would let
  // through: after E0 and F0 overlong forms, after ED the surrogates, after F4 codes above
  // U+10FFFF. C0, C1 and F5 upwards begin no sequence and fall to the final 0. A sequence cut off
  // by the end of the text fails in cont.
  const unsigned char b = s[0];
  auto cont = [&](size_t i, unsigned char lo = 0x80, unsigned char hi = 0xBF) {
    return i < n && s[i] >= lo && s[i] <= hi;
  };
  if (b >= 0xC2 && b <= 0xDF) return cont(1) ? 2 : 0;
  if (b == 0xE0) return cont(1, 0xA0) && cont(2) ? 3 : 0;
  if ((b >= 0xE1 && b <= 0xEC) || b == 0xEE || b == 0xEF) return cont(1) && cont(2) ? 3 : 0;
  if (b == 0xED) return cont(1, 0x80, 0x9F) && cont(2) ? 3 : 0;
  if (b == 0xF0) return cont(1, 0x90) && cont(2) && cont(3) ? 4 : 0;
  if (b >= 0xF1 && b <= 0xF3) return cont(1) && cont(2) && cont(3) ? 4 : 0;
  if (b == 0xF4) return cont(1, 0x80, 0x8F) && cont(2) && cont(3) ? 4 : 0;
  return 0;
}

// Expects a complete code point, so surrogate pairs must be joined beforehand. Example: 0xE9 takes
// the two-byte form and becomes C3 A9.
void append_utf8(std::string& out, uint32_t code) {
  if (code < 0x80) {
    out += static_cast<char>(code);
  } else if (code < 0x800) {
    out += static_cast<char>(0xC0 | (code >> 6));
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else if (code < 0x10000) {
    out += static_cast<char>(0xE0 | (code >> 12));
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (code >> 18));
    out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  }
}

// Whether a word holds a byte that a string's reading must see by itself:
// its closing quote, an escape, a control character, or any byte of a
// multi-byte sequence. Cheaper than the exact masks, and as sure in its
// zero answer: a byte >= 0x80 shows in the word itself, and in an ASCII
// word each subtraction sets the high bit of the least significant byte
// that is below 0x20 (or matches), borrowing only from there on.
constexpr auto plain_string_marks = [](uint64_t word) {
  using namespace byte_words;
  // Only a zero answer is exact. A borrow can also mark a harmless byte above a real match, such
  // as '#' right after a quote, so string() looks for the actual byte one at a time.
  return (word | (word - kOnes * 0x20) | ((word ^ (kOnes * '"')) - kOnes) |
          ((word ^ (kOnes * '\\')) - kOnes)) &
         kHighBits;
};

// The bytes a walk over a container must see: a string's opening quote and
// the brackets that change the depth.
constexpr auto structure_marks = [](uint64_t word) {
  using namespace byte_words;
  // Brackets inside strings are marked as well; skip_value() jumps over whole strings so that they
  // do not count towards the depth.
  return equal_to(word, '"') | equal_to(word, '[') | equal_to(word, ']') | equal_to(word, '{') |
         equal_to(word, '}');
};

// The value of the number written in `token` (grammar already checked).
// Answers false when a real's magnitude is beyond the largest double.
bool number_value(std::string_view token, Number& out) {
  const bool negative = token.front() == '-';
  const std::string_view digits = negative ? token.substr(1) : token;
  const bool whole = digits.find_first_of(".eE") == std::string_view::npos;
  if (whole) {
    uint64_t magnitude = 0;
    auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), magnitude);
    // A whole number that does not fit falls through and is read as a real: 18446744073709551616
    // is one past the unsigned range, -9223372036854775809 one past the signed.
    if (ec == std::errc() && end == digits.data() + digits.size()) {
      if (!negative) {
        out.kind = Number::Kind::unsigned_integer;
        out.unsigned_value = magnitude;
        return true;
      }
      constexpr uint64_t kMinMagnitude = uint64_t{1} << 63;
      // It cannot be a negative_integer, since that kind promises a value below 0.
      if (magnitude == 0) {  // "-0": the whole number 0
        out.kind = Number::Kind::unsigned_integer;
        out.unsigned_value = 0;
        return true;
      }
      if (magnitude <= kMinMagnitude) {
        out.kind = Number::Kind::negative_integer;
        // The magnitude 2^63 has no positive int64_t counterpart to negate, so the minimum is
        // named directly.
        out.negative_value = magnitude == kMinMagnitude
                                 ? std::numeric_limits<int64_t>::min()
                                 : -static_cast<int64_t>(magnitude);
        return true;
      }
    }
  }
  out.kind = Number::Kind::real;
  double value = 0;
  auto [end, ec] = std::from_chars(token.data(), token.data() + token.size(), value);
  // from_chars reports overflow and underflow alike and leaves value untouched, but only overflow
  // is an error here; underflow reads as zero.
  if (ec == std::errc::result_out_of_range) {
    // Too large or too small for a double: tell them apart by the decimal
    // exponent of the first significant digit.
    size_t e = digits.find_first_of("eE");
    const std::string_view mantissa = digits.substr(0, e);
    long long exponent = 0;
    if (e != std::string_view::npos) {
      size_t i = e + 1;
      bool exp_negative = false;
      if (digits[i] == '+' || digits[i] == '-') exp_negative = digits[i++] == '-';
      // The cap keeps a very long exponent from overflowing long long, while staying far beyond
      // what a double can hold.
      for (; i < digits.size(); ++i)
        exponent = std::min<long long>(exponent * 10 + (digits[i] - '0'), 1'000'000'000'000LL);
      if (exp_negative) exponent = -exponent;
    }
    const size_t point = std::min(mantissa.find('.'), mantissa.size());
    const size_t first = mantissa.find_first_of("123456789");
    // With no significant digit the number is zero, whatever its exponent says.
    if (first == std::string_view::npos) {
      value = 0;
    } else {
      // Power of ten of the first nonzero digit: 2 for "123.4", -3 for "0.001". Adding the written
      // exponent gives the true size, so "1e400" yields 400 and is refused, and "1e-400" yields
      // -400 and becomes 0.
      const long long magnitude = first < point ? static_cast<long long>(point - first - 1)
                                                : -static_cast<long long>(first - point);
      if (magnitude + exponent > 0) return false;
      value = 0;
    }
    // Keeps the sign on an underflowed value: "-1e-400" reads as -0.0.
    if (negative) value = -value;
  }
  out.real_value = value;
  return true;
}

}  // namespace

std::string position_suffix(std::string_view text, size_t index) {
  index = std::min(index, text.size());
  // Line breaks are counted by words; the byte after the last one starts
  // the line.
  size_t breaks = 0;
  size_t last_break_word = std::string_view::npos;
  size_t i = 0;
  // Bounded by index and not by the text's size, so breaks after the position are not counted.
  for (; index - i >= byte_words::kWordBytes; i += byte_words::kWordBytes) {
    const uint64_t marks = byte_words::equal_to(byte_words::load(text.data() + i), '\n');
    if (marks == 0) continue;
    breaks += static_cast<size_t>(std::popcount(marks));
    // Only the word is remembered; the exact place of its last break is searched for once, after
    // the loop.
    last_break_word = i;
  }
  size_t line_start = 0;
  if (last_break_word != std::string_view::npos)
    line_start = text.substr(0, last_break_word + byte_words::kWordBytes).rfind('\n') + 1;
  // The last few bytes, fewer than a word. A break found here lies after all those counted above,
  // so it replaces line_start.
  for (; i < index; ++i) {
    if (text[i] != '\n') continue;
    ++breaks;
    line_start = i + 1;
  }
  return " at line " + std::to_string(breaks + 1) + " column " + std::to_string(index - line_start);
}

bool Scanner::fail(std::string_view message, size_t index) {
  // Callers often pass the index just past the offending byte, which the clamp holds within the
  // text. The constant false lets them record and return in one statement.
  if (!error_) error_ = SyntaxError{message, std::min(index, text_.size())};
  return false;
}

int Scanner::peek() {
  while (pos_ < text_.size() && is_space(text_[pos_])) ++pos_;
  // The cast keeps byte 0xFF apart from the end mark -1.
  return pos_ < text_.size() ? static_cast<unsigned char>(text_[pos_]) : -1;
}

bool Scanner::value(int remaining_depth) {
  // peek() leaves pos_ on the byte it answers. Literals and strings expect that byte to be
  // consumed, hence the ++pos_ before them; arrays, objects and numbers read their first byte
  // themselves.
  switch (peek()) {
    case -1:
      return fail(messages::eof_value, peek_index());
    case 'n':
      ++pos_;
      return literal("ull");
    case 't':
      ++pos_;
      return literal("rue");
    case 'f':
      ++pos_;
      return literal("alse");
    case '"':
      ++pos_;
      return string(nullptr);
    case '[':
      return array(remaining_depth);
    case '{':
      return object(remaining_depth);
    default:
      if (text_[pos_] == '-' || is_digit(text_[pos_])) return number(nullptr);
      return fail(messages::expected_value, peek_index());
  }
}

bool Scanner::array(int remaining_depth) {
  // Starting from kMaxDepth, 127 nested levels pass and the 128th brings the count to 0. This also
  // bounds the recursion between value(), array() and object(), and with it the stack.
  if (--remaining_depth == 0) return fail(messages::recursion_limit, peek_index());
  ++pos_;
  int c = peek();
  if (c == ']') {
    ++pos_;
    return true;
  }
  for (;;) {
    if (c == -1) return fail(messages::eof_list, peek_index());
    if (!value(remaining_depth)) return false;
    c = peek();
    if (c == ',') {
      ++pos_;
      c = peek();
      // Caught here because value() would report a ']' as "expected value"; "[1,]" gets the more
      // exact message.
      if (c == ']') return fail(messages::trailing_comma, peek_index());
      continue;
    }
    if (c == ']') {
      ++pos_;
      return true;
    }
    return fail(c == -1 ? messages::eof_list : messages::expected_list_comma_or_end, peek_index());
  }
}

bool Scanner::object(int remaining_depth) {
  if (--remaining_depth == 0) return fail(messages::recursion_limit, peek_index());
  // Keys are checked but not decoded, and the key handler accepts them all, so repeated keys pass
  // validation.
  return object_members(
      remaining_depth, /*decode_keys=*/false, [](std::string_view) { return true; },
      [this](std::string_view, int depth) { return value(depth); });
}

bool Scanner::literal(std::string_view rest) {
  for (char expected : rest) {
    if (pos_ >= text_.size()) return fail(messages::eof_value, pos_);
    // pos_ moves past the byte before the comparison, so a mismatch is reported with that byte
    // counted as read: "nulx" fails at index 4. What follows a complete literal is left to whoever
    // reads next.
    if (text_[pos_++] != expected) return fail(messages::expected_ident, pos_);
  }
  return true;
}

bool Scanner::number(Number* out) {
  // The scan runs on i; pos_ is set on each way out, and the comma expressions below set it before
  // recording the failure.
  const size_t start = pos_;
  const size_t n = text_.size();
  size_t i = pos_;
  if (text_[i] == '-') ++i;
  if (i == n) return pos_ = i, fail(messages::eof_value, i);
  if (text_[i] == '0') {
    ++i;
    // A leading zero must stand alone: "0" and "0.5" pass, "01" is refused at its second digit.
    if (i < n && is_digit(text_[i])) return pos_ = i, fail(messages::invalid_number, i + 1);
  } else if (is_digit(text_[i])) {
    while (i < n && is_digit(text_[i])) ++i;
  } else {
    return pos_ = i, fail(messages::invalid_number, i + 1);
  }
  if (i < n && text_[i] == '.') {
    ++i;
    if (i == n) return pos_ = i, fail(messages::eof_value, i);
    if (!is_digit(text_[i])) return pos_ = i, fail(messages::invalid_number, i + 1);
    while (i < n && is_digit(text_[i])) ++i;
  }
  if (i < n && (text_[i] == 'e' || text_[i] == 'E')) {
    ++i;
    if (i < n && (text_[i] == '+' || text_[i] == '-')) ++i;
    if (i == n) return pos_ = i, fail(messages::eof_value, i);
    if (!is_digit(text_[i])) return pos_ = i, fail(messages::invalid_number, i + 1);
    while (i < n && is_digit(text_[i])) ++i;
  }
  pos_ = i;
  // The value is computed even when the caller wants none, because a magnitude beyond double must
  // fail validation too.
  Number scratch;
  if (!number_value(text_.substr(start, i - start), out ? *out : scratch))
    return fail(messages::number_out_of_range, i);
  return true;
}

bool Scanner::hex4(uint32_t& code) {
  code = 0;
  for (int k = 0; k < 4; ++k) {
    if (pos_ >= text_.size()) return fail(messages::eof_string, pos_);
    const int h = hex_value(text_[pos_++]);
    // pos_ already stands past the bad digit, so that digit counts as read.
    if (h < 0) return fail(messages::invalid_escape, pos_);
    code = code * 16 + static_cast<uint32_t>(h);
  }
  return true;
}

// After "\u": one escaped character, a surrogate pair taking two escapes.
bool Scanner::unicode_escape(std::string* out) {
  uint32_t code;
  if (!hex4(code)) return false;
  // A low surrogate may only come second, so one met first has no partner.
  if (code >= 0xDC00 && code <= 0xDFFF) return fail(messages::lone_surrogate, pos_);
  if (code >= 0xD800 && code <= 0xDBFF) {
    if (pos_ >= text_.size()) return fail(messages::eof_string, pos_);
    if (text_[pos_++] != '\\') return fail(messages::unexpected_end_of_hex_escape, pos_);
    if (pos_ >= text_.size()) return fail(messages::eof_string, pos_);
    if (text_[pos_++] != 'u') return fail(messages::unexpected_end_of_hex_escape, pos_);
    uint32_t low;
    if (!hex4(low)) return false;
    if (low < 0xDC00 || low > 0xDFFF) return fail(messages::lone_surrogate, pos_);
    // Each half carries 10 bits: D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600.
    code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
  }
  if (out) append_utf8(*out, code);
  return true;
}

bool Scanner::string(std::string* out) {
  const auto* p = reinterpret_cast<const unsigned char*>(text_.data());
  const size_t n = text_.size();
  size_t run = pos_;  // start of the bytes not yet copied to `out`
  for (;;) {
    // The word walk covers long plain stretches; the byte loop after it finds the exact stop and
    // handles the tail shorter than a word.
    size_t i = byte_words::skip_plain_words(text_, pos_, plain_string_marks);
    while (i < n && p[i] != '"' && p[i] != '\\' && p[i] >= 0x20 && p[i] < 0x80) ++i;
    pos_ = i;
    if (i == n) return fail(messages::eof_string, n);
    const unsigned char b = p[i];
    if (b == '"') {
      if (out) out->append(text_.data() + run, i - run);
      pos_ = i + 1;
      return true;
    }
    if (b < 0x20) return fail(messages::control_character, i + 1);
    if (b >= 0x80) {
      const size_t len = utf8_sequence_length(p + i, n - i);
      if (len == 0) return fail(messages::invalid_unicode, i + 1);
      // The sequence is only stepped over. As run stays where it is, these bytes are copied
      // together with the plain text around them.
      pos_ = i + len;
      continue;
    }
    // A backslash: copy what came before, then the escaped character.
    if (out) out->append(text_.data() + run, i - run);
    pos_ = i + 1;
    if (pos_ == n) return fail(messages::eof_string, n);
    const char e = text_[pos_++];
    char plain = 0;
    switch (e) {
      case '"': plain = '"'; break;
      case '\\': plain = '\\'; break;
      case '/': plain = '/'; break;
      case 'b': plain = '\b'; break;
      case 'f': plain = '\f'; break;
      case 'n': plain = '\n'; break;
      case 'r': plain = '\r'; break;
      case 't': plain = '\t'; break;
      case 'u':
        if (!unicode_escape(out)) return false;
        break;
      default:
        return fail(messages::invalid_escape, pos_);
    }
    if (plain && out) *out += plain;
    // The next run begins after the escape, so its written form is not copied into the output.
    run = pos_;
  }
}

bool is_well_formed(std::string_view text) {
  Scanner scanner(text);
  // The second peek() refuses anything but white space after the value: "1 2" is not well formed.
  return scanner.value(kMaxDepth) && scanner.peek() == -1;
}

size_t skip_space(std::string_view text, size_t pos) {
  while (pos < text.size() && is_space(text[pos])) ++pos;
  return pos;
}

size_t skip_string(std::string_view text, size_t pos) {
  const char* p = text.data();
  size_t i = pos + 1;
  for (;;) {
    const void* q = std::memchr(p + i, '"', text.size() - i);
    if (!q) return text.size();  // not reached on accepted text
    size_t quote = static_cast<size_t>(static_cast<const char*>(q) - p);
    // Backslashes pair up, so an even count before the quote leaves it as the closing one, and an
    // odd count means it is escaped. Counting stops at i, since the bytes before it were settled
    // in an earlier round.
    size_t backslashes = 0;
    while (quote - backslashes > i && p[quote - backslashes - 1] == '\\') ++backslashes;
    if (backslashes % 2 == 0) return quote + 1;
    i = quote + 1;
  }
}

size_t skip_value(std::string_view text, size_t pos) {
  const size_t n = text.size();
  if (pos >= n) return n;
  switch (text[pos]) {
    case '"':
      return skip_string(text, pos);
    case '[':
    case '{': {
      size_t depth = 0;
      size_t i = pos;
      while (i < n) {
        // Over the words without a quote or bracket, then through the next
        // word byte by byte (a string may carry the walk further).
        i = byte_words::skip_plain_words(text, i, structure_marks);
        // Fixed before the inner loop, so when a string carries i past it, the loop ends and the
        // word walk resumes from the new place.
        const size_t word_end = std::min(n, i + byte_words::kWordBytes);
        while (i < word_end) {
          const char c = text[i];
          if (c == '"') {
            i = skip_string(text, i);
            continue;
          }
          if (c == '[' || c == '{') {
            ++depth;
          } else if (c == ']' || c == '}') {
            // The kind of bracket is not compared, because accepted text is balanced. For "[{}]"
            // the depth runs 1, 2, 1, 0 and the answer is 4.
            if (--depth == 0) return i + 1;
          }
          ++i;
        }
      }
      return n;
    }
    default: {
      size_t i = pos;
      // Numbers and literals have no closing mark, so they end at white space, a comma, a closing
      // bracket or the end of the text.
      while (i < n && !is_space(text[i]) && text[i] != ',' && text[i] != ']' && text[i] != '}')
        ++i;
      return i;
    }
  }
}

Number read_number(std::string_view text, size_t pos) {
  Scanner scanner(text, pos);
  Number number;
  // The result is not checked: pos must be at the first byte of an accepted number, including its
  // minus sign.
  scanner.number(&number);
  return number;
}

std::string read_string(std::string_view text, size_t pos) {
  // Starts past the opening quote, as string() expects.
  Scanner scanner(text, pos + 1);
  std::string out;
  // Decoding never lengthens the text: one buffer of the written length
  // takes it without growing, on large pages when it is long (a backup).
  const size_t end = skip_string(text, pos);
  // skip_string() answers the text's size when it finds no closing quote; the guard then keeps the
  // subtraction from wrapping below zero.
  out.reserve(end >= pos + 2 ? end - pos - 2 : 0);
  // Placed after reserve(), when the buffer exists, and before string() writes into it.
  platform::advise_large_pages(out.data(), out.capacity());
  scanner.string(&out);
  return out;
}

}  // namespace orvex::contract::json_text
