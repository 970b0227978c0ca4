/*
 * Answers questions about one JSON value held either as accepted text or as a parsed tree; whether
 * tree_ is set picks the branch. On the text side nothing is cached: each call looks at the byte
 * at offset_ again and decodes through json_text. The cursors keep the place of the current value
 * and find its end only when asked to move on, so next() must have answered true before value() is
 * used. The two free functions at the end give describe() its number and string spellings.
 */
#include "contract/json_ref.h"

#include <charconv>
#include <cmath>
#include <cstdio>

namespace orvex::contract {

using json_text::Number;

JsonRef::Type JsonRef::type() const {
  if (tree_) {
    switch (tree_->type()) {
      case nlohmann::json::value_t::null:
        return Type::null;
      case nlohmann::json::value_t::boolean:
        return Type::boolean;
      case nlohmann::json::value_t::number_unsigned:
        return Type::unsigned_integer;
      case nlohmann::json::value_t::number_integer:
        // A tree may hold a non-negative number as signed, such as one built from an int. Checking
        // the sign makes 5 an unsigned_integer here too, as the text "5" is.
        return tree_->get<int64_t>() < 0 ? Type::negative_integer : Type::unsigned_integer;
      case nlohmann::json::value_t::number_float:
        return Type::real;
      case nlohmann::json::value_t::string:
        return Type::string;
      case nlohmann::json::value_t::array:
        return Type::array;
      case nlohmann::json::value_t::object:
        return Type::object;
      default:
        return Type::other;
    }
  }
  // In accepted text the first byte settles the type, except for numbers, which must be decoded:
  // "-0" is an unsigned_integer, "-1" a negative_integer and "1e2" a real.
  switch (text_[offset_]) {
    case 'n':
      return Type::null;
    case 't':
    case 'f':
      return Type::boolean;
    case '"':
      return Type::string;
    case '[':
      return Type::array;
    case '{':
      return Type::object;
    default:
      switch (number().kind) {
        case Number::Kind::unsigned_integer:
          return Type::unsigned_integer;
        case Number::Kind::negative_integer:
          return Type::negative_integer;
        case Number::Kind::real:
          return Type::real;
      }
  }
  return Type::other;
}

// Call it only for a boolean: on text, anything that does not begin with 't' answers false, while
// get<bool>() throws on a tree node of another type.
bool JsonRef::boolean() const { return tree_ ? tree_->get<bool>() : text_[offset_] == 't'; }

Number JsonRef::number() const {
  if (!tree_) return json_text::read_number(text_, offset_);
  Number n;
  // Must be tested first, because is_number_integer() is also true for unsigned nodes, and a value
  // above 2^63 - 1 does not fit the int64_t read there.
  if (tree_->is_number_unsigned()) {
    n.unsigned_value = tree_->get<uint64_t>();
  } else if (tree_->is_number_integer()) {
    const auto v = tree_->get<int64_t>();
    if (v < 0) {
      n.kind = Number::Kind::negative_integer;
      n.negative_value = v;
    } else {
      n.unsigned_value = static_cast<uint64_t>(v);
    }
  } else {
    n.kind = Number::Kind::real;
    n.real_value = tree_->get<double>();
  }
  return n;
}

std::optional<Number> JsonRef::as_number() const {
  if (tree_) {
    if (!tree_->is_number()) return std::nullopt;
    return number();
  }
  // Testing the first byte spares a call to type(), which would decode the number once just to
  // classify it.
  const char c = text_[offset_];
  if (c != '-' && (c < '0' || c > '9')) return std::nullopt;
  return json_text::read_number(text_, offset_);
}

std::string JsonRef::string() const {
  return tree_ ? tree_->get<std::string>() : json_text::read_string(text_, offset_);
}

std::string JsonRef::describe() const {
  switch (type()) {
    case Type::null:
      return "null";
    case Type::boolean:
      return boolean() ? "boolean `true`" : "boolean `false`";
    case Type::unsigned_integer:
      return "integer `" + std::to_string(number().unsigned_value) + "`";
    case Type::negative_integer:
      return "integer `" + std::to_string(number().negative_value) + "`";
    case Type::real:
      return "floating point `" + real_text(number().real_value) + "`";
    case Type::string:
      return "string " + quoted_text(string());
    case Type::array:
      return "sequence";
    case Type::object:
      return "map";
    case Type::other:
      break;
  }
  return "byte array";
}

ObjectCursor::ObjectCursor(const JsonRef& object) : object_(object) {
  if (object_.tree_) {
    it_ = object_.tree_->cbegin();
    end_ = object_.tree_->cend();
  } else {
    // Steps over the '{', so the value handed in must be an object.
    pos_ = object_.offset_ + 1;
  }
}

bool ObjectCursor::next() {
  if (object_.tree_) {
    if (started_) ++it_;
    started_ = true;
    if (it_ == end_) return false;
    // The key is a view into the tree's own string, so nothing is copied.
    key_ = it_.key();
    return true;
  }
  const std::string_view text = object_.text_;
  // The previous value is skipped only now, so a caller that stops early never pays for walking
  // over the last value it saw.
  if (started_) pos_ = json_text::skip_value(text, value_pos_);
  started_ = true;
  pos_ = json_text::skip_space(text, pos_);
  if (pos_ >= text.size() || text[pos_] == '}') return false;
  if (text[pos_] == ',') pos_ = json_text::skip_space(text, pos_ + 1);
  const size_t key_end = json_text::skip_string(text, pos_);
  // Cuts off both quotes: for "ab" at pos_ 0, key_end is 4 and the view takes 2 bytes from index
  // 1.
  const std::string_view raw = text.substr(pos_ + 1, key_end - pos_ - 2);
  if (raw.find('\\') == std::string_view::npos) {
    key_ = raw;
  } else {
    // key_ then points into key_buffer_, which the next escaped key overwrites; a caller that
    // needs the key for longer must copy it.
    key_buffer_ = json_text::read_string(text, pos_);
    key_ = key_buffer_;
  }
  // Past the key: white space, the colon, white space, the value.
  value_pos_ = json_text::skip_space(text, json_text::skip_space(text, key_end) + 1);
  return true;
}

JsonRef ObjectCursor::value() const {
  return object_.tree_ ? JsonRef(&*it_) : JsonRef(object_.text_, value_pos_);
}

ElementCursor::ElementCursor(const JsonRef& array) : array_(array) {
  if (array_.tree_) {
    it_ = array_.tree_->cbegin();
    end_ = array_.tree_->cend();
  } else {
    pos_ = array_.offset_ + 1;
  }
}

bool ElementCursor::next() {
  if (array_.tree_) {
    if (started_) ++it_;
    started_ = true;
    return it_ != end_;
  }
  const std::string_view text = array_.text_;
  // As with object members, the previous element is walked over only when another one is asked
  // for.
  if (started_) pos_ = json_text::skip_value(text, value_pos_);
  started_ = true;
  pos_ = json_text::skip_space(text, pos_);
  if (pos_ >= text.size() || text[pos_] == ']') return false;
  if (text[pos_] == ',') pos_ = json_text::skip_space(text, pos_ + 1);
  value_pos_ = pos_;
  return true;
}

JsonRef ElementCursor::value() const {
  return array_.tree_ ? JsonRef(&*it_) : JsonRef(array_.text_, value_pos_);
}

std::string real_text(double value) {
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
  // signbit also sees the sign of negative zero, which value < 0 would miss, so -0.0 prints as
  // "-0.0".
  std::string out = std::signbit(value) ? "-" : "";
  if (value == 0) return out + "0.0";
  // Shortest round-trip digits and the decimal exponent of the first one.
  char buf[64];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, std::fabs(value), std::chars_format::scientific);
  const std::string_view sci(buf, static_cast<size_t>(end - buf));
  const size_t e = sci.find('e');
  std::string digits;
  for (char c : sci.substr(0, e))
    if (c != '.') digits += c;
  int exponent = 0;
  // from_chars refuses a leading '+', so it is stepped over; a '-' is left for it to read.
  std::from_chars(sci.data() + e + 1 + (sci[e + 1] == '+'), sci.data() + sci.size(), exponent);
  const int length = static_cast<int>(digits.size());
  const int kk = exponent + 1;  // 10^(kk-1) <= value < 10^kk
  // Whole values of up to 16 digits: 1500 has digits "15" and kk 4, so two zeros and ".0" follow,
  // giving "1500.0". 1e16 has kk 17 and takes the exponent form.
  if (length <= kk && kk <= 16) {
    out += digits;
    out.append(static_cast<size_t>(kk - length), '0');
    out += ".0";
  } else if (0 < kk && kk <= 16) {
    // The point falls inside the digits: 12.5 has digits "125" and kk 2.
    out += digits.substr(0, static_cast<size_t>(kk));
    out += '.';
    out += digits.substr(static_cast<size_t>(kk));
  } else if (-5 < kk && kk <= 0) {
    // Small values: 0.00012 has digits "12" and kk -3, so three zeros come after the point. 1e-6
    // has kk -5 and takes the exponent form.
    out += "0.";
    out.append(static_cast<size_t>(-kk), '0');
    out += digits;
  } else {
    out += digits[0];
    if (length > 1) {
      out += '.';
      out += digits.substr(1);
    }
    out += 'e';
    out += std::to_string(kk - 1);
  }
  return out;
}

std::string quoted_text(std::string_view text) {
  std::string out = "\"";
  for (char ch : text) {
    // Where char is signed, bytes from 0x80 up would compare as below 0x20; the cast keeps UTF-8
    // text out of the escape branch.
    const auto c = static_cast<unsigned char>(ch);
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\0': out += "\\0"; break;
      case '\t': out += "\\t"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      default:
        if (c < 0x20 || c == 0x7F) {
          char hex[16];
          std::snprintf(hex, sizeof hex, "\\u{%x}", c);
          out += hex;
        } else {
          out += ch;
        }
    }
  }
  out += '"';
  return out;
}

}  // namespace orvex::contract
