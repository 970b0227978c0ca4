// The text writer must give exactly the bytes of the value tree's compact
// dump, which is what the page received before the text path existed.
#include "contract/snapshot_text.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>
#include <random>

#include "contract/writers.h"

namespace orvex::contract {
namespace {

// Takes the snapshot by value because the tree writer empties the lists it is given; a caller
// passing an lvalue keeps its own copy. dump() runs here with its default strict handler, which
// throws on ill-formed UTF-8, so this also needs the tree's texts to be repaired beforehand.
std::string tree_text(InventorySnapshot snapshot) { return inventory_snapshot_to_json(std::move(snapshot)).dump(); }

std::string direct_text(InventorySnapshot snapshot) {
  std::string out;
  write_inventory_snapshot(std::move(snapshot), out);
  return out;
}

// One row of every kind with `text` in every text member, `number` in every
// integer member and `price` in every real member.
InventorySnapshot every_row(const std::string& text, int64_t number = 1, double price = 1.5) {
  // The rows are filled by position, so the values must follow the declared order of each row
  // type's members.
  InventorySnapshot s;
  s.products.push_back({number, text, text, text, number, number, text, text, price, price, true});
  s.movements.push_back({number, text, text, number, text, text, text, text});
  // The second row leaves the optional member empty, so one list covers both its text and its
  // null, as well as the comma between rows.
  s.movements.push_back({number, text, text, number, text, text, text, std::nullopt});
  auto& ops = s.operations;
  ops.locations.push_back({number, text});
  ops.balances.push_back({number, number, number, number});
  ops.orders.push_back({number, text, text, text, number, number, number, number, true, number, price});
  // Both optionals are empty and the flag is false here, the opposite of the row above.
  ops.orders.push_back({number, text, text, text, number, number, number, number, false, std::nullopt, std::nullopt});
  ops.counts.push_back({number, number, number, number, text, text});
  ops.partners.push_back({number, text, text, text, text, text, text, text});
  ops.documents.push_back({number, text, text, text, number, text, text, number});
  ops.documents.push_back({number, text, text, text, number, text, text, std::nullopt});
  ops.fulfillments.push_back({number, number, number, text});
  return s;
}

TEST(SnapshotText, EmptySnapshotMatchesTheTree) {
  EXPECT_EQ(direct_text({}), tree_text({}));
  // Comparing the two paths would still pass if both changed in the same way, so the literal pins
  // the text itself.
  EXPECT_EQ(direct_text({}),
            R"({"movements":[],"operations":{"balances":[],"counts":[],"documents":[],"fulfillments":[],)"
            R"("locations":[],"orders":[],"partners":[]},"products":[]})");
}

TEST(SnapshotText, TextsAreEscapedAndRepairedAsTheTreeDoes) {
  std::string every_control;
  for (char c = 0; c < 0x20; ++c) every_control += c;
  // The texts reach the three branches of the writer's string routine: plain ASCII copied whole
  // (U+007F counts as plain, being below 0x80), valid UTF-8 that goes through escaping, and
  // ill-formed bytes that are repaired first. The last text needs repair and escaping together.
  const std::string texts[] = {
      "",
      "Plain tea",
      "quote \" and backslash \\ and slash /",
      every_control,
      "\x7F delete stays",
      "line\xE2\x80\xA8separator\xE2\x80\xA9paragraph",
      "Caf\xC3\xA9 \xE6\x97\xA5\xE6\x9C\xAC \xF0\x9F\x93\xA6",
      "cut inside a character \xC3",
      "\xFF\xFE lone bytes",
      "\xED\xA0\x80 surrogate",
      "\xC0\xAF overlong",
      "\xF4\x90\x80\x80 beyond U+10FFFF",
      "\"\xC3\"\n",
  };
  for (const auto& text : texts) EXPECT_EQ(direct_text(every_row(text)), tree_text(every_row(text))) << text;
}

TEST(SnapshotText, NumbersAreFormattedAsTheTreeDoes) {
  constexpr double kInf = std::numeric_limits<double>::infinity();
  // Covers signed zero, the smallest subnormal (5e-324), values needing 17 digits such as
  // 0.30000000000000004, and the non-finite reals. numeric_limits<double>::min() is the smallest
  // positive normal value, not the most negative one.
  const double prices[] = {0.0, -0.0, 0.1, 0.5, 1.0, 12.0, -1.5, 2.25, 1e300, -1e300, 1e-7, 1e15, 1e16, 1e17,
                           123456789.125, 5e-324, std::numeric_limits<double>::max(),
                           std::numeric_limits<double>::min(), 0.30000000000000004, 1.0 / 3,
                           std::numeric_limits<double>::quiet_NaN(), kInf, -kInf};
  // Texts are compared, not doubles, so -0.0 is told apart from 0.0 and NaN can be checked like
  // the rest.
  for (double price : prices)
    EXPECT_EQ(direct_text(every_row("x", 1, price)), tree_text(every_row("x", 1, price))) << price;
  // The minimum is the longest integer text, 20 characters with its sign, which fits the writer's
  // 24-byte buffer.
  const int64_t numbers[] = {0, -1, 7, 1'000'000, std::numeric_limits<int64_t>::max(),
                             std::numeric_limits<int64_t>::min()};
  for (int64_t number : numbers)
    EXPECT_EQ(direct_text(every_row("x", number)), tree_text(every_row("x", number))) << number;
  // Agreement with the tree does not show what an infinity turns into, so null is looked for by
  // name.
  EXPECT_NE(direct_text(every_row("x", 1, kInf)).find(R"("cost_price":null)"), std::string::npos);
}

TEST(SnapshotText, AppendsToWhatIsThere) {
  // The prefix must survive in front of the snapshot, and nothing may be added after it: the outer
  // brace stays open.
  std::string out = R"({"data":)";
  write_inventory_snapshot(every_row("a"), out);
  EXPECT_EQ(out, R"({"data":)" + tree_text(every_row("a")));
}

// Texts drawn from a mix of ASCII, characters to escape, multi-byte
// characters and ill-formed bytes; reals from arbitrary bit patterns.
class RandomSnapshot {
 public:
  // A seed gives the same snapshot on each run: the engine's sequence is fixed by the standard,
  // the ranges come from plain remainders instead of library distributions, and braced lists
  // evaluate their draws from left to right.
  explicit RandomSnapshot(unsigned seed) : rng_(seed) {}

  InventorySnapshot make(int rows) {
    InventorySnapshot s;
    auto& ops = s.operations;
    for (int i = 0; i < rows; ++i) {
      s.products.push_back({n(), t(), t(), t(), n(), n(), t(), t(), real(), real(), coin()});
      s.movements.push_back({n(), t(), t(), n(), t(), t(), t(), coin() ? std::optional(t()) : std::nullopt});
      ops.locations.push_back({n(), t()});
      ops.balances.push_back({n(), n(), n(), n()});
      ops.orders.push_back({n(), t(), t(), t(), n(), n(), n(), n(), coin(), coin() ? std::optional(n()) : std::nullopt,
                            coin() ? std::optional(real()) : std::nullopt});
      ops.counts.push_back({n(), n(), n(), n(), t(), t()});
      ops.partners.push_back({n(), t(), t(), t(), t(), t(), t(), t()});
      ops.documents.push_back({n(), t(), t(), t(), n(), t(), t(), coin() ? std::optional(n()) : std::nullopt});
      ops.fulfillments.push_back({n(), n(), n(), t()});
    }
    return s;
  }

 private:
  bool coin() { return rng_() % 2 == 0; }
  // Draws from 0 to 999, from -99999 to 0, or from the whole 64-bit range. The casts come before
  // the negation so that it is done on a signed value.
  int64_t n() {
    switch (rng_() % 3) {
      case 0: return static_cast<int64_t>(rng_() % 1000);
      case 1: return -static_cast<int64_t>(rng_() % 100000);
      default: return static_cast<int64_t>(rng_());
    }
  }
  // Draws hundredths (1999 gives 19.99), arbitrary bit patterns, or whole numbers from -1000 to
  // 1000, which need the ".0" ending. In the last case the remainder is made signed before 1000 is
  // subtracted; unsigned, 0 - 1000 would wrap to a huge value.
  double real() {
    switch (rng_() % 3) {
      case 0: return static_cast<double>(rng_() % 100000) / 100;
      case 1: return std::bit_cast<double>(static_cast<uint64_t>(rng_()));  // NaN and infinities included
      default: return static_cast<double>(static_cast<int64_t>(rng_() % 2001) - 1000);
    }
  }
  // Joins 0 to 11 pieces. No piece begins with a continuation byte, so a truncated one such as
  // "\xE2\x80" stays ill-formed whatever follows it.
  std::string t() {
    static const std::string pieces[] = {"a", "Tea ", "\"", "\\", "\n", "\t", "\x01", "\x1F", "\x7F", "/",
                                         "\xC3\xA9", "\xE2\x80\xA8", "\xF0\x9F\x93\xA6", "\xC3", "\xFF", "\xED\xA0\x80",
                                         "\xE2\x80", "\xF0\x9F"};
    std::string out;
    for (auto count = rng_() % 12; count > 0; --count) out += pieces[rng_() % std::size(pieces)];
    return out;
  }

  std::mt19937_64 rng_;
};

TEST(SnapshotText, GeneratedSnapshotsMatchTheTree) {
  for (unsigned seed = 1; seed <= 20; ++seed) {
    RandomSnapshot generator(seed);
    // Lists hold from 10 rows (seed 1) to 200 rows (seed 20). The snapshot is const, so both
    // helpers below work on copies of the same rows.
    const InventorySnapshot snapshot = generator.make(static_cast<int>(seed) * 10);
    const std::string expected = tree_text(snapshot);
    const std::string written = direct_text(snapshot);
    // The four-iterator form stops at the end of the shorter text, so texts of different lengths
    // are fine.
    const auto differs = std::mismatch(written.begin(), written.end(), expected.begin(), expected.end()).first;
    // EXPECT_TRUE on the comparison reports the seed and offset without printing both long texts.
    EXPECT_TRUE(written == expected) << "seed " << seed << ", first difference at byte "
                                     << differs - written.begin();
  }
}

// A list of several megabytes is written in more than one piece; joined,
// they are still the tree's text.
TEST(SnapshotText, ListsLongerThanOnePieceMatchTheTree) {
  InventorySnapshot snapshot = every_row("x");
  const std::string reason(4000, 'r');
  // Each row takes a little over 4,000 bytes, so about 1,000 fit in a 4 MiB piece before less than
  // 64 KiB is left, and the 2,500 rows spread over three pieces. The added newline sends the long
  // text through the escaping branch.
  for (int64_t i = 0; i < 2500; ++i) snapshot.movements.push_back({i, "Bolt", "B-1", 1, reason + "\n", "t", "Main", {}});
  EXPECT_TRUE(direct_text(snapshot) == tree_text(snapshot));
}

}  // namespace
}  // namespace orvex::contract
