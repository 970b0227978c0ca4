#include "util/text.h"

#include <gtest/gtest.h>

#include <cerrno>

namespace orvex::text {
namespace {

TEST(Trim, RemovesUnicodeWhiteSpaceOnBothEnds) {
  struct Case {
    std::string in, out;
  } cases[] = {
      {"", ""},
      {"   ", ""},
      {"  abc  ", "abc"},
      {"\t\n\r\v\fabc", "abc"},
      {"\xC2\xA0" "abc" "\xC2\xA0", "abc"},            // no-break space
      {"\xE3\x80\x80" "abc" "\xE2\x80\xA8", "abc"},    // ideographic space, line separator
      {"\xE2\x80\x83" "a b" "\xE2\x80\x89", "a b"},    // em space, thin space; inner kept
      {"\xC2\x85" "x", "x"},                           // next line (U+0085)
      {"\xE2\x80\x8B" "x", "\xE2\x80\x8B" "x"},        // zero-width space is not White_Space
      {"\xEF\xBB\xBF" "x", "\xEF\xBB\xBF" "x"},        // byte order mark is not White_Space
      {"  \xFF  ", "\xFF"},                            // invalid byte is kept, spaces go
      {" \x80", "\x80"},                               // lone trail byte at the end
  };
  for (const auto& c : cases) EXPECT_EQ(trim(c.in), c.out) << "input: " << c.in;
}

TEST(Utf8, ValidityFollowsTheStandard) {
  struct Case {
    std::string in;
    bool valid;
  } cases[] = {
      {"", true},
      {"plain ascii", true},
      {"caf\xC3\xA9", true},
      {"\xF0\x9F\x93\xA6", true},                // U+1F4E6
      {"\xF4\x8F\xBF\xBF", true},                // U+10FFFF
      {"\xC0\xAF", false},                       // overlong
      {"\xE0\x80\xAF", false},                   // overlong
      {"\xED\xA0\x80", false},                   // surrogate
      {"\xF4\x90\x80\x80", false},               // above U+10FFFF
      {"\xC3", false},                           // truncated
      {"abc\x80", false},                        // lone trail byte
      {"\xFE", false},
      {std::string("a\0b", 3), true},            // NUL is a valid character
  };
  for (const auto& c : cases) EXPECT_EQ(is_valid_utf8(c.in), c.valid) << "input: " << c.in;
  // ASCII is passed over by eight-byte words: each case again at every
  // offset across two word boundaries, inside a longer ASCII text.
  for (size_t offset = 0; offset <= 16; ++offset) {
    for (const auto& c : cases) {
      EXPECT_EQ(is_valid_utf8(std::string(offset, 'a') + c.in + std::string(17, 'z')), c.valid)
          << "input: " << c.in << " at offset " << offset;
    }
  }
}

TEST(Utf8, ToValidReplacesOnlyIllFormedSequences) {
  EXPECT_EQ(to_valid_utf8("caf\xC3\xA9"), "caf\xC3\xA9");
  EXPECT_EQ(to_valid_utf8("a\xFF" "b"), "a\xEF\xBF\xBD" "b");
  EXPECT_TRUE(is_valid_utf8(to_valid_utf8("\xC3\xED\xA0\x80\xF4\x90\x80\x80")));
}

TEST(Split, KeepsEmptyPieces) {
  using Pieces = std::vector<std::string_view>;
  EXPECT_EQ(text::split("", '.'), Pieces{""});
  EXPECT_EQ(text::split("1.2.3", '.'), (Pieces{"1", "2", "3"}));
  EXPECT_EQ(text::split(".a..", '.'), (Pieces{"", "a", "", ""}));
}

TEST(PercentDecode, DecodesOnlyCompleteEscapes) {
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"a%20b", "a b"}, {"%2e%2E", ".."}, {"%", "%"}, {"%4", "%4"}, {"%zz%41", "%zzA"},
      {"100%", "100%"}, {"%ff", "\xff"}, {"+", "+"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(text::percent_decode(in), out) << in;
}

TEST(OsError, NamesTheCode) {
  EXPECT_EQ(os_error_text(ENOENT), "No such file or directory (os error 2)");
  EXPECT_EQ(os_error_text(EACCES), "Permission denied (os error 13)");
}

}  // namespace
}  // namespace orvex::text
