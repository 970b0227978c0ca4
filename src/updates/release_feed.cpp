/*
 * Builds the address of an update feed, reads the feed's JSON answer into a release and orders
 * versions by semantic versioning. Reading a release leans on the other helpers: the version must
 * parse, a date must have RFC 3339 form, and the package comes from the platform's own entry or
 * else from the top level. Version parts are views into the caller's text, so no parsed version
 * outlives the comparison that made it.
 */
#include "updates/release_feed.h"

#include <nlohmann/json.hpp>

#include <charconv>
#include <vector>

#include "util/text.h"

namespace orvex::updates {
namespace {

void replace_all(std::string& text, std::string_view from, std::string_view to) {
  // The search resumes after the inserted text, so a value that contains its own placeholder
  // cannot loop forever. `from` must not be empty.
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
}

bool is_digits(std::string_view s) {
  return !s.empty() && s.find_first_not_of("0123456789") == std::string_view::npos;
}

bool is_identifier(std::string_view s) {
  static constexpr std::string_view kAllowed =
      "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ-";
  return !s.empty() && s.find_first_not_of(kAllowed) == std::string_view::npos;
}

bool is_number_without_leading_zero(std::string_view s) {
  return is_digits(s) && (s.size() == 1 || s[0] != '0');
}

struct Version {
  std::vector<std::string_view> core;  // three numbers
  std::vector<std::string_view> pre_release;
};

std::optional<Version> parse_version(std::string_view text) {
  // Build metadata is cut off first because it may contain a dash: in "1.0.0+a-b" there is no
  // pre-release. It is checked but not kept, so versions that differ only there compare as equal.
  const size_t plus = text.find('+');
  if (plus != std::string_view::npos) {
    for (auto part : text::split(text.substr(plus + 1), '.'))
      if (!is_identifier(part)) return std::nullopt;
    text = text.substr(0, plus);
  }
  Version v;
  // Only the first dash separates, so "1.0.0-a-b" has the single pre-release identifier "a-b".
  const size_t dash = text.find('-');
  if (dash != std::string_view::npos) {
    v.pre_release = text::split(text.substr(dash + 1), '.');
    // A leading zero matters only in all-digit identifiers: "01" is refused, while "0" and "01a"
    // pass.
    for (auto part : v.pre_release)
      if (!is_identifier(part) || (is_digits(part) && !is_number_without_leading_zero(part))) return std::nullopt;
    text = text.substr(0, dash);
  }
  v.core = text::split(text, '.');
  if (v.core.size() != 3) return std::nullopt;
  for (auto part : v.core)
    if (!is_number_without_leading_zero(part)) return std::nullopt;
  return v;
}

// Numbers of any length compared without converting them.
int compare_numbers(std::string_view a, std::string_view b) {
  // Without leading zeros the longer number is the larger, so "9" sorts before "10", and equal
  // lengths can be compared as text. parse_version guarantees that form.
  if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
  return a.compare(b) < 0 ? -1 : (a == b ? 0 : 1);
}

int compare_identifiers(std::string_view a, std::string_view b) {
  const bool a_number = is_digits(a), b_number = is_digits(b);
  if (a_number && b_number) return compare_numbers(a, b);
  // A numeric identifier sorts before one with letters, so "1.0.0-1" comes before "1.0.0-alpha".
  if (a_number != b_number) return a_number ? -1 : 1;
  const int c = a.compare(b);
  return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

// Does no checks; the caller must first have confirmed both positions with digits_at.
int two_digits(std::string_view s, size_t at) { return (s[at] - '0') * 10 + (s[at + 1] - '0'); }

bool digits_at(std::string_view s, size_t at, size_t count) {
  return s.size() >= at + count && is_digits(s.substr(at, count));
}

bool valid_day(int year, int month, int day) {
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // The month is checked before it is used as an index into kDays.
  if (month < 1 || month > 12 || day < 1) return false;
  const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  return day <= kDays[month - 1] + (month == 2 && leap ? 1 : 0);
}

// An empty string counts as present. `where` only completes the error message, and is empty for
// fields at the top level.
Result<std::string> required_text(const nlohmann::json& object, const char* name, std::string_view where) {
  const auto it = object.find(name);
  if (it == object.end() || !it->is_string())
    return fail("The update feed's release has no " + std::string(name) + " text" + std::string(where) + ".");
  return it->get<std::string>();
}

}  // namespace

std::string_view feed_arch() {
#if defined(__aarch64__)
  return "aarch64";
#else
  return "x86_64";
#endif
}

std::string feed_request_address(std::string_view address, std::string_view current_version,
                                 std::string_view target, std::string_view arch) {
  std::string out(address);
  // Each name is replaced in its plain form and in both percent-encoded spellings, since braces in
  // an address may have been encoded already. Values go in without any escaping.
  for (auto [name, value] : {std::pair{std::string_view("current_version"), current_version},
                             std::pair{std::string_view("target"), target}, std::pair{std::string_view("arch"), arch}}) {
    const std::string name_text(name);
    replace_all(out, "{{" + name_text + "}}", value);
    replace_all(out, "%7B%7B" + name_text + "%7D%7D", value);
    replace_all(out, "%7b%7b" + name_text + "%7d%7d", value);
  }
  return out;
}

Result<Release> read_release(std::string_view body, std::string_view platform) {
  // With exceptions turned off, malformed JSON comes back as a discarded value, which the next
  // line turns into an error.
  const auto json = nlohmann::json::parse(body, nullptr, false);
  if (json.is_discarded() || !json.is_object()) return fail("The update feed's answer is not a JSON object.");
  Release release;
  auto version = required_text(json, "version", "");
  if (!version) return fail(version.error());
  // Comparing the version with itself is a syntax check: the result is empty only when it does not
  // parse. Equality gives an optional holding 0, which still tests as true.
  if (!compare_versions(*version, *version))
    return fail("The update feed's release version \"" + *version + "\" is not a semantic version.");
  release.version = std::move(*version);
  if (const auto notes = json.find("notes"); notes != json.end()) {
    if (!notes->is_string()) return fail("The update feed's release notes are not text.");
    release.notes = notes->get<std::string>();
  }
  // The date is validated but not stored in the release. A null here is refused, just as it is for
  // the notes.
  if (const auto date = json.find("pub_date"); date != json.end()) {
    if (!date->is_string() || !is_rfc3339_date_time(date->get_ref<const std::string&>()))
      return fail("The update feed's release date is not a valid date and time.");
  }
  // The top level is the fallback when `platforms` is absent, is not an object or lacks this
  // platform. Once an entry is found it must supply both fields itself, with no falling back for a
  // missing one.
  const nlohmann::json* entry = &json;
  std::string where = "";
  if (const auto platforms = json.find("platforms"); platforms != json.end() && platforms->is_object()) {
    const auto found = platforms->find(std::string(platform));
    if (found != platforms->end()) {
      if (!found->is_object()) return fail("The update feed's entry for " + std::string(platform) + " is not an object.");
      entry = &*found;
      where = " for " + std::string(platform);
    }
  }
  if (entry == &json && (!json.contains("url") || !json.contains("signature")))
    return fail("The update feed publishes no package for " + std::string(platform) + ".");
  auto url = required_text(*entry, "url", where);
  if (!url) return fail(url.error());
  auto signature = required_text(*entry, "signature", where);
  if (!signature) return fail(signature.error());
  release.url = std::move(*url);
  release.signature = std::move(*signature);
  return release;
}

std::optional<int> compare_versions(std::string_view a, std::string_view b) {
  const auto va = parse_version(a), vb = parse_version(b);
  if (!va || !vb) return std::nullopt;
  for (size_t i = 0; i < 3; ++i)
    if (const int c = compare_numbers(va->core[i], vb->core[i])) return c;
  // A pre-release comes before its release.
  if (va->pre_release.empty() || vb->pre_release.empty())
    return va->pre_release.empty() == vb->pre_release.empty() ? 0 : (va->pre_release.empty() ? 1 : -1);
  // Shared identifiers decide first, and if they all match the shorter list comes first:
  // "1.0.0-alpha" sorts before "1.0.0-alpha.1".
  const size_t common = std::min(va->pre_release.size(), vb->pre_release.size());
  for (size_t i = 0; i < common; ++i)
    if (const int c = compare_identifiers(va->pre_release[i], vb->pre_release[i])) return c;
  if (va->pre_release.size() == vb->pre_release.size()) return 0;
  return va->pre_release.size() < vb->pre_release.size() ? -1 : 1;
}

bool is_rfc3339_date_time(std::string_view s) {
  // full-date "T" partial-time time-offset
  if (!digits_at(s, 0, 4) || s.size() < 20 || s[4] != '-' || !digits_at(s, 5, 2) || s[7] != '-' ||
      !digits_at(s, 8, 2) || (s[10] != 'T' && s[10] != 't') || !digits_at(s, 11, 2) || s[13] != ':' ||
      !digits_at(s, 14, 2) || s[16] != ':' || !digits_at(s, 17, 2))
    return false;
  int year = 0;
  std::from_chars(s.data(), s.data() + 4, year);
  if (!valid_day(year, two_digits(s, 5), two_digits(s, 8))) return false;
  // Second 60 is allowed for leap seconds, whatever the minute.
  if (two_digits(s, 11) > 23 || two_digits(s, 14) > 59 || two_digits(s, 17) > 60) return false;
  // Position 19 follows the seconds, and the length check above guarantees a character there. A
  // dot needs at least one digit after it, so "12:30:00.Z" is refused.
  size_t at = 19;
  if (at < s.size() && s[at] == '.') {
    const size_t start = ++at;
    while (at < s.size() && s[at] >= '0' && s[at] <= '9') ++at;
    if (at == start) return false;
  }
  const std::string_view offset = s.substr(at);
  if (offset == "Z" || offset == "z") return true;
  // A numeric offset is exactly six characters, such as "+02:00". A missing offset or anything
  // trailing fails here.
  return offset.size() == 6 && (offset[0] == '+' || offset[0] == '-') && digits_at(offset, 1, 2) &&
         offset[3] == ':' && digits_at(offset, 4, 2) && two_digits(offset, 1) <= 23 && two_digits(offset, 4) <= 59;
}

}  // namespace orvex::updates
