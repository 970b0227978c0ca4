/*
 * Writes and reads the name=value text of web forms. Encoding works byte by byte and joins the
 * pairs with "&"; decoding splits at the raw "&" and "=" before it resolves escapes, so an escaped
 * "%26" or "%3D" stays part of its name or value.
 */
#include "google/form_encoding.h"

#include <algorithm>

#include "util/text.h"

namespace orvex::google {
namespace {

bool kept(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '*' || c == '-' ||
         c == '.' || c == '_';
}

// "+" is a space; an escaped "%2B" stays a plus, so the spaces come first.
std::string decode_part(std::string_view part) {
  std::string spaced(part);
  std::replace(spaced.begin(), spaced.end(), '+', ' ');
  return text::to_valid_utf8(text::percent_decode(spaced));
}

}  // namespace

std::string form_encode(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size());
  for (const char ch : text) {
    // The shift and mask below need an unsigned byte, as a negative char would index outside the
    // table. "é" in UTF-8 becomes "%C3%A9".
    const auto c = static_cast<unsigned char>(ch);
    if (kept(c)) {
      out += ch;
    } else if (c == ' ') {
      out += '+';
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 0xF];
    }
  }
  return out;
}

std::string form_encode_pairs(const std::vector<std::pair<std::string, std::string>>& pairs) {
  std::string out;
  for (const auto& [name, value] : pairs) {
    // Even a pair of two empty texts writes "=", so an empty result means that no pair has been
    // written yet.
    if (!out.empty()) out += '&';
    out += form_encode(name) + '=' + form_encode(value);
  }
  return out;
}

// A repeated name keeps its last value: "a=1&a=2" gives 2. A piece without "=" gets an empty
// value, and "a=b=c" gives "b=c".
std::map<std::string, std::string> form_decode(std::string_view query) {
  std::map<std::string, std::string> pairs;
  while (!query.empty()) {
    const size_t amp = query.find('&');
    const std::string_view piece = query.substr(0, amp);
    query = amp == std::string_view::npos ? std::string_view() : query.substr(amp + 1);
    if (piece.empty()) continue;
    const size_t eq = piece.find('=');
    const std::string_view name = piece.substr(0, eq);
    const std::string_view value = eq == std::string_view::npos ? std::string_view() : piece.substr(eq + 1);
    pairs.insert_or_assign(decode_part(name), decode_part(value));
  }
  return pairs;
}

}  // namespace orvex::google
