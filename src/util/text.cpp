/*
 * Trims, splits, checks and repairs text by byte offsets, leaving the reading of UTF-8 and the
 * white-space property to ICU. Trimming and word splitting share one forward white-space test, and
 * repair rebuilds a text only when the validity check refuses it. Functions that answer views
 * point into the caller's bytes, which must outlive the results. Percent decoding works on single
 * bytes, so its output need not be valid UTF-8.
 */
#include "util/text.h"

#include <system_error>

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include "util/byte_words.h"

namespace orvex::text {
namespace {

// `next` moves past the character whatever the answer. Ill-formed bytes give a negative `c`, so
// they never count as white space.
bool is_space_at(std::string_view s, int32_t i, int32_t& next) {
  UChar32 c;
  int32_t j = i;
  U8_NEXT(s.data(), j, static_cast<int32_t>(s.size()), c);
  next = j;
  return c >= 0 && u_hasBinaryProperty(c, UCHAR_WHITE_SPACE);
}

}  // namespace

std::string_view trim(std::string_view s) {
  int32_t begin = 0;
  const auto len = static_cast<int32_t>(s.size());
  while (begin < len) {
    int32_t next;
    if (!is_space_at(s, begin, next)) break;
    begin = next;
  }
  int32_t end = len;
  while (end > begin) {
    int32_t start = end;
    UChar32 c;
    U8_PREV(s.data(), begin, start, c);
    if (c < 0 || !u_hasBinaryProperty(c, UCHAR_WHITE_SPACE)) break;
    // U8_PREV may back up over a lone trail byte; only accept a character
    // that decodes forward to exactly this span.
    int32_t fwd;
    if (!is_space_at(s, start, fwd) || fwd != end) break;
    end = start;
  }
  return s.substr(static_cast<size_t>(begin), static_cast<size_t>(end - begin));
}

std::vector<std::string_view> words(std::string_view s) {
  std::vector<std::string_view> found;
  const auto len = static_cast<int32_t>(s.size());
  int32_t i = 0, start = -1;
  // `start` is the offset of the open word, or -1 between words, so a run of white space yields no
  // empty entries.
  while (i < len) {
    int32_t next;
    if (is_space_at(s, i, next)) {
      if (start >= 0) found.push_back(s.substr(static_cast<size_t>(start), static_cast<size_t>(i - start)));
      start = -1;
    } else if (start < 0) {
      start = i;
    }
    i = next;
  }
  if (start >= 0) found.push_back(s.substr(static_cast<size_t>(start)));
  return found;
}

bool is_valid_utf8(std::string_view s) {
  const auto len = static_cast<int32_t>(s.size());
  if (static_cast<size_t>(len) != s.size()) {
    // Longer than ICU's index type: check in chunks cut at character starts.
    size_t pos = 0;
    while (pos < s.size()) {
      size_t take = std::min<size_t>(s.size() - pos, 1u << 30);
      // Back off to a lead byte so no character is split.
      while (take < s.size() - pos && take > 0 &&
             (static_cast<unsigned char>(s[pos + take]) & 0xC0) == 0x80)
        --take;
      if (!is_valid_utf8(s.substr(pos, take))) return false;
      pos += take;
    }
    return true;
  }
  int32_t i = 0;
  while (i < len) {
    // ASCII runs by words; a sequence by ICU's reading.
    i = static_cast<int32_t>(byte_words::skip_plain_words(
        s, static_cast<size_t>(i), [](uint64_t word) { return byte_words::non_ascii(word); }));
    if (i == len) break;
    // An ASCII byte gets here when its word also holds a non-ASCII byte or fewer than eight bytes
    // remain.
    if (static_cast<unsigned char>(s[static_cast<size_t>(i)]) < 0x80) {
      ++i;
      continue;
    }
    UChar32 c;
    U8_NEXT(s.data(), i, len, c);
    if (c < 0) return false;
  }
  return true;
}

std::string to_valid_utf8(std::string_view s) {
  if (is_valid_utf8(s)) return std::string(s);
  std::string out;
  out.reserve(s.size() + 8);
  const auto len = static_cast<int32_t>(s.size());
  int32_t i = 0;
  while (i < len) {
    const int32_t start = i;
    UChar32 c;
    U8_NEXT(s.data(), i, len, c);
    // An ill-formed sequence becomes one U+FFFD of three bytes, so the text can grow: "a\xFFb"
    // goes from 3 bytes to 5.
    if (c < 0)
      out += "\xEF\xBF\xBD";
    else
      out.append(s.data() + start, static_cast<size_t>(i - start));
  }
  return out;
}

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::vector<std::string_view> split(std::string_view s, char separator) {
  std::vector<std::string_view> parts;
  // Empty parts are kept: "a,,b" cut at ',' gives "a", "" and "b", and an empty input gives one
  // empty part.
  for (;;) {
    const size_t at = s.find(separator);
    parts.push_back(s.substr(0, at));
    if (at == std::string_view::npos) return parts;
    s.remove_prefix(at + 1);
  }
}

std::string percent_decode(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size(); ++i) {
    // A % without two hex digits after it is copied as it stands: "%41%4" becomes "A%4".
    if (s[i] == '%' && i + 2 < s.size() && hex_value(s[i + 1]) >= 0 && hex_value(s[i + 2]) >= 0) {
      out += static_cast<char>(hex_value(s[i + 1]) * 16 + hex_value(s[i + 2]));
      i += 2;
    } else {
      out += s[i];
    }
  }
  return out;
}

std::string os_error_text(int code) {
  return std::system_category().message(code) + " (os error " + std::to_string(code) + ")";
}

}  // namespace orvex::text
