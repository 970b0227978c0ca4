/*
 * Splits a request target into path and query after reading it as the rest of a URL whose text so
 * far is the loopback address. The joined text is cleaned of stray white space and cut at the
 * first delimiter. What lies before the cut must be a valid authority, or the whole target is
 * refused; the authority is checked but not returned. What lies behind loses its fragment, gives
 * up its query and has its dot segments resolved.
 */
#include "google/callback_target.h"

#include <unicode/uidna.h>

#include <cstdint>
#include <vector>

#include "platform/ip_address.h"
#include "util/text.h"

namespace orvex::google {
namespace {

// The target is appended to this directly, without a slash: "/cb" starts a path, ":80/cb" adds a
// port, and "@host/cb" turns the address into user information.
constexpr std::string_view kBase = "127.0.0.1";

bool ascii_iequals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

// "%2e" counts as a dot in either letter case, so "%2E." also climbs one level.
bool is_double_dot(std::string_view s) {
  return s == ".." || ascii_iequals(s, ".%2e") || ascii_iequals(s, "%2e.") || ascii_iequals(s, "%2e%2e");
}

bool is_single_dot(std::string_view s) { return s == "." || ascii_iequals(s, "%2e"); }

bool all_of(std::string_view s, bool (*test)(char)) {
  for (char c : s)
    if (!test(c)) return false;
  return true;
}
bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_hex(char c) { return text::hex_value(c) >= 0; }

// Decides whether a host must be read as IPv4. One trailing dot is ignored, so "1.2.3.4." is
// judged by "4". A bare "0x" counts as a number too, since the digits after the prefix may be
// absent.
bool ends_in_a_number(std::string_view host) {
  auto parts = text::split(host, '.');
  if (parts.back().empty()) {
    if (parts.size() == 1) return false;
    parts.pop_back();
  }
  const std::string_view last = parts.back();
  if (!last.empty() && all_of(last, is_digit)) return true;
  return last.size() >= 2 && last[0] == '0' && (last[1] == 'x' || last[1] == 'X') && all_of(last.substr(2), is_hex);
}

// One part of an IPv4 address: decimal, "0x" hexadecimal or "0" octal.
std::optional<uint64_t> ipv4_number(std::string_view s) {
  if (s.empty()) return std::nullopt;
  int radix = 10;
  if (s.size() >= 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
    radix = 16;
    s.remove_prefix(2);
  } else if (s.size() >= 2 && s[0] == '0') {
    radix = 8;
    s.remove_prefix(1);
  }
  // With the prefix removed, "0x" has no digits left and reads as 0, while "08" fails because 8 is
  // no octal digit. A lone "0" stays decimal.
  uint64_t value = 0;
  for (char c : s) {
    const int digit = text::hex_value(c);
    if (digit < 0 || digit >= radix) return std::nullopt;
    value = value * radix + digit;
    // The cap is just under 2^40: small enough that multiplying by 16 cannot overflow 64 bits, and
    // still above the highest limit of 2^32, so a capped value is refused later.
    if (value > 0xFFFFFFFFull * 256) value = 0xFFFFFFFFull * 256;  // already too large; stop growing
  }
  return value;
}

bool valid_ipv4(std::string_view host) {
  auto parts = text::split(host, '.');
  if (parts.back().empty() && parts.size() > 1) parts.pop_back();
  if (parts.size() > 4) return false;
  std::vector<uint64_t> numbers;
  for (auto part : parts) {
    auto n = ipv4_number(part);
    if (!n) return false;
    numbers.push_back(*n);
  }
  for (size_t i = 0; i + 1 < numbers.size(); ++i)
    if (numbers[i] > 255) return false;
  // The last part fills all the bytes the earlier parts leave. With two parts that is three bytes,
  // so "127.1" is valid and the last part must stay below 2^24; with four parts it must stay below
  // 256.
  return numbers.back() < (uint64_t{1} << (8 * (5 - numbers.size())));
}

bool forbidden_in_domain(unsigned char c) {
  if (c <= 0x20 || c == 0x7F) return true;
  return std::string_view("#%/:<>?@[\\]^|").find(static_cast<char>(c)) != std::string_view::npos;
}

// Domain to ASCII as the URL Standard asks of UTS #46: non-transitional,
// no hyphen or length checks, bidi and joiner checks on.
std::optional<std::string> domain_to_ascii(const std::string& domain) {
  UErrorCode status = U_ZERO_ERROR;
  UIDNA* idna = uidna_openUTS46(UIDNA_CHECK_BIDI | UIDNA_CHECK_CONTEXTJ | UIDNA_NONTRANSITIONAL_TO_ASCII, &status);
  if (U_FAILURE(status)) return std::nullopt;
  // If this room is too small, ICU reports an overflow in the status and the domain is refused,
  // not cut short.
  std::string out(domain.size() * 4 + 64, '\0');
  UIDNAInfo info = UIDNA_INFO_INITIALIZER;
  const int32_t length = uidna_nameToASCII_UTF8(idna, domain.data(), static_cast<int32_t>(domain.size()), out.data(),
                                                static_cast<int32_t>(out.size()), &info, &status);
  uidna_close(idna);
  // ICU reports these length, hyphen and empty label errors in any case, so they are masked out;
  // any other error bit refuses the domain.
  constexpr uint32_t kIgnored = UIDNA_ERROR_EMPTY_LABEL | UIDNA_ERROR_LABEL_TOO_LONG |
                                UIDNA_ERROR_DOMAIN_NAME_TOO_LONG | UIDNA_ERROR_LEADING_HYPHEN |
                                UIDNA_ERROR_TRAILING_HYPHEN | UIDNA_ERROR_HYPHEN_3_4;
  if (U_FAILURE(status) || (info.errors & ~kIgnored) != 0 || length <= 0) return std::nullopt;
  out.resize(static_cast<size_t>(length));
  return out;
}

// The order matters: escapes are decoded first, then the name is mapped to ASCII, and only that
// result is checked for forbidden characters and numbers. So "%3127.1" is judged as "127.1", and a
// character that the mapping turns into a forbidden one is caught.
bool valid_host(std::string_view host) {
  if (host.empty()) return false;
  if (host.front() == '[') {
    if (host.size() < 2 || host.back() != ']') return false;
    return platform::is_ipv6_address(std::string(host.substr(1, host.size() - 2)));
  }
  const std::string decoded = text::percent_decode(host);
  if (!text::is_valid_utf8(decoded)) return false;
  const auto ascii = domain_to_ascii(decoded);
  if (!ascii) return false;
  for (char c : *ascii)
    if (forbidden_in_domain(static_cast<unsigned char>(c))) return false;
  return !ends_in_a_number(*ascii) || valid_ipv4(*ascii);
}

bool valid_port(std::string_view port) {
  if (!all_of(port, is_digit)) return false;
  uint32_t value = 0;
  for (char c : port) {
    value = value * 10 + static_cast<uint32_t>(c - '0');
    if (value > 65535) return false;
  }
  return true;
}

// "user:pass@host:port"; the last "@" ends the user information.
bool valid_authority(std::string_view authority) {
  std::string_view host_and_port = authority;
  if (const size_t at = authority.rfind('@'); at != std::string_view::npos) {
    host_and_port = authority.substr(at + 1);
    if (host_and_port.empty()) return false;
  }
  bool in_brackets = false;
  size_t colon = std::string_view::npos;
  // Colons inside brackets belong to an IPv6 address: in "[::1]:80" the port starts after the
  // colon at index 5.
  for (size_t i = 0; i < host_and_port.size() && colon == std::string_view::npos; ++i) {
    if (host_and_port[i] == '[') in_brackets = true;
    if (host_and_port[i] == ']') in_brackets = false;
    if (host_and_port[i] == ':' && !in_brackets) colon = i;
  }
  const std::string_view host = host_and_port.substr(0, colon);
  if (!valid_host(host)) return false;
  return colon == std::string_view::npos || valid_port(host_and_port.substr(colon + 1));
}

bool is_separator(char c) { return c == '/' || c == '\\'; }

// Resolves the segments on a stack: "/a/../b" gives "/b", and ".." on an empty stack is ignored. A
// dot segment at the end leaves an empty one behind to keep the final slash, so "/a/b/.." gives
// "/a/". Other empty segments stay, and "\" comes out as "/".
std::string normalized_path(std::string_view text) {
  if (!text.empty()) text.remove_prefix(1);  // the "/" or "\" that starts the path
  std::vector<std::string_view> segments;
  for (;;) {
    size_t end = 0;
    while (end < text.size() && !is_separator(text[end])) ++end;
    const std::string_view segment = text.substr(0, end);
    const bool last = end == text.size();
    if (is_double_dot(segment)) {
      if (!segments.empty()) segments.pop_back();
      if (last) segments.emplace_back();
    } else if (is_single_dot(segment)) {
      if (last) segments.emplace_back();
    } else {
      segments.push_back(segment);
    }
    if (last) break;
    text.remove_prefix(end + 1);
  }
  std::string path;
  for (auto segment : segments) path += "/" + std::string(segment);
  return path;
}

}  // namespace

std::optional<CallbackTarget> parse_callback_target(std::string_view target) {
  std::string input = std::string(kBase) + std::string(target);
  // The URL parser drops trailing C0 controls and spaces, and every tab
  // and line break.
  while (!input.empty() && static_cast<unsigned char>(input.back()) <= 0x20) input.pop_back();
  std::erase_if(input, [](char c) { return c == '\t' || c == '\n' || c == '\r'; });

  const std::string_view rest(input);
  const size_t authority_end = rest.find_first_of("/\\?#");
  if (!valid_authority(rest.substr(0, authority_end))) return std::nullopt;
  // Without a delimiter the whole text was authority, as with an empty target, and the path is the
  // root.
  if (authority_end == std::string_view::npos) return CallbackTarget{"/", ""};

  std::string_view tail = rest.substr(authority_end);
  // The fragment goes first, so a "?" behind the "#" does not start a query: "/cb#a?b" has none.
  if (const size_t hash = tail.find('#'); hash != std::string_view::npos) tail = tail.substr(0, hash);
  CallbackTarget parsed;
  const size_t question = tail.find('?');
  if (question != std::string_view::npos) parsed.query = std::string(tail.substr(question + 1));
  parsed.path = normalized_path(tail.substr(0, question));
  if (parsed.path.empty()) parsed.path = "/";
  return parsed;
}

}  // namespace orvex::google
