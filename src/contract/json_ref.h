// One JSON value seen through either input of the request reader: a place
// in JSON text that json_text's Scanner has accepted (console path), or a
// node of an already parsed nlohmann::json value (desktop path).
//
// The record and union rules (record_reading.h) are written once against
// this view, so both inputs are read by the same code. A JsonRef is a small
// handle: it owns nothing, and the text or the parsed value must outlive
// it. Members of a text object come in the order of the text (repeated
// keys included); members of a parsed object in the order the value holds
// them (ascending byte order of the keys for nlohmann::json).
//
// Thread safety: handles and cursors are used by one thread; the viewed
// input is only read.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "contract/json_text.h"

namespace orvex::contract {

class JsonRef {
 public:
  enum class Type : uint8_t {
    null,
    boolean,
    unsigned_integer,  // a whole number >= 0 (up to 2^64 - 1)
    negative_integer,  // a whole number < 0 (down to -2^63)
    real,              // any other number
    string,
    array,
    object,
    other,  // what JSON text cannot hold (binary values of a parsed tree)
  };

  // The value starting at `offset` of accepted JSON text.
  static JsonRef in_text(std::string_view text, size_t offset) { return JsonRef(text, offset); }
  static JsonRef in_tree(const nlohmann::json& value) { return JsonRef(&value); }

  Type type() const;
  bool boolean() const;
  json_text::Number number() const;  // for the three number types
  // The number, when the value is one (one reading of the text).
  std::optional<json_text::Number> as_number() const;
  std::string string() const;

  // How the reader's messages name this value ({found}): "boolean `true`",
  // "integer `42`", "floating point `1.5`", "string \"abc\"", "null",
  // "sequence", "map".
  std::string describe() const;

 private:
  friend class ObjectCursor;
  friend class ElementCursor;
  JsonRef(std::string_view text, size_t offset) : text_(text), offset_(offset) {}
  explicit JsonRef(const nlohmann::json* tree) : tree_(tree) {}

  const nlohmann::json* tree_ = nullptr;  // set: a parsed value
  std::string_view text_;                 // otherwise: the text and
  size_t offset_ = 0;                     // the value's first byte
};

// The members of an object, in reading order. Use: while (c.next()) {...}.
class ObjectCursor {
 public:
  explicit ObjectCursor(const JsonRef& object);
  bool next();
  std::string_view key() const { return key_; }
  JsonRef value() const;

 private:
  JsonRef object_;
  std::string_view key_;
  std::string key_buffer_;  // a text key that held escapes, decoded
  size_t pos_ = 0;          // text: where the next member (or '}') begins
  size_t value_pos_ = 0;    // text: the current member's value
  nlohmann::json::const_iterator it_, end_;
  bool started_ = false;
};

// The elements of an array, in order. Use: while (c.next()) {...}.
class ElementCursor {
 public:
  explicit ElementCursor(const JsonRef& array);
  bool next();
  JsonRef value() const;

 private:
  JsonRef array_;
  size_t pos_ = 0;        // text: where the next element (or ']') begins
  size_t value_pos_ = 0;  // text: the current element
  nlohmann::json::const_iterator it_, end_;
  bool started_ = false;
};

// The shortest text that reads back as `value`, with ".0" after a whole
// value, and an exponent for very large or small magnitudes ("1e300").
std::string real_text(double value);

// A string as the reader's messages quote it: between double quotes, with
// double quotes, backslashes and control characters escaped.
std::string quoted_text(std::string_view text);

}  // namespace orvex::contract
