#include "contract/snapshot_text.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <optional>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "contract/record_fields.h"
#include "platform/large_pages.h"
#include "util/text.h"

namespace orvex::contract {
namespace {

// Appends JSON tokens to the answer text.
class TextSink {
 public:
  explicit TextSink(std::string& out) : out_(out) {}

  void raw(std::string_view piece) { out_.append(piece); }
  void value(bool b) { raw(b ? "true" : "false"); }

  void value(int64_t n) {
    char buf[24];
    const auto end = std::to_chars(buf, buf + sizeof buf, n).ptr;
    out_.append(buf, static_cast<size_t>(end - buf));
  }

  // The JSON library's own shortest form (Grisu2, "1.0" for whole
  // numbers, "1e+300" style exponents), through the routine its dump calls;
  // std::to_chars differs from it in both the digits it may pick and the
  // layout. The writers' tests catch a library update that changes it.
  void value(double x) {
    if (!std::isfinite(x)) return raw("null");
    char buf[64];
    const char* end = nlohmann::detail::to_chars(buf, buf + sizeof buf, x);
    out_.append(buf, static_cast<size_t>(end - buf));
  }

  void value(const std::string& s) {
    // Nearly every text is plain ASCII with nothing to escape: one scan
    // settles both the escaping and the UTF-8 check.
    const auto plain = [](char c) {
      const auto b = static_cast<unsigned char>(c);
      return b >= 0x20 && b < 0x80 && b != '"' && b != '\\';
    };
    if (std::all_of(s.begin(), s.end(), plain)) {
      out_ += '"';
      out_.append(s);
      out_ += '"';
    } else if (text::is_valid_utf8(s)) {
      escaped(s);
    } else {
      escaped(text::to_valid_utf8(s));
    }
  }

  template <class T>
  void value(const std::optional<T>& v) {
    v ? value(*v) : raw("null");
  }

 private:
  // Escapes as the library's dump does without ensure_ascii: the quote, the
  // backslash and the control characters below U+0020 only; U+007F, U+2028
  // and every other character stay as they are. The text is valid UTF-8
  // here, so no byte of a multi-byte character can look like one of these.
  void escaped(std::string_view s) {
    static constexpr char kHex[] = "0123456789abcdef";
    out_ += '"';
    size_t run = 0;
    for (size_t i = 0; i < s.size(); ++i) {
      const auto c = static_cast<unsigned char>(s[i]);
      if (c >= 0x20 && c != '"' && c != '\\') continue;
      out_.append(s.data() + run, i - run);
      run = i + 1;
      switch (c) {
        case '"': out_ += "\\\""; break;
        case '\\': out_ += "\\\\"; break;
        case '\b': out_ += "\\b"; break;
        case '\t': out_ += "\\t"; break;
        case '\n': out_ += "\\n"; break;
        case '\f': out_ += "\\f"; break;
        case '\r': out_ += "\\r"; break;
        default: {
          const char code[] = {'\\', 'u', '0', '0', kHex[c >> 4], kHex[c & 0xF]};
          out_.append(code, sizeof code);
        }
      }
    }
    out_.append(s.data() + run, s.size() - run);
    out_ += '"';
  }

  std::string& out_;
};

// A record's members, in the order the value tree writes them.
template <class Sink, class Record>
void write_row(Sink& o, const Record& record) {
  const char* separator = "{\"";
  for_each_field(record, [&](std::string_view name, const auto& value) {
    o.raw(separator);
    separator = ",\"";
    o.raw(name);
    o.raw("\":");
    o.value(value);
  });
  o.raw("}");
}

}  // namespace

// One list's text, in pieces of a few megabytes that are never moved once
// written: growing one string would copy the list over and over, and each
// fresh copy costs its page faults again.
class SnapshotTextWriter::ListText {
 public:
  template <class Row>
  void add(const Row& row) {
    if (pieces_.empty() || pieces_.back().capacity() - pieces_.back().size() < kRoomForARow) {
      pieces_.emplace_back();
      pieces_.back().reserve(kPieceBytes);
      platform::advise_large_pages(pieces_.back().data(), pieces_.back().capacity());
    }
    TextSink sink(pieces_.back());
    sink.raw(rows_++ == 0 ? "[" : ",");
    write_row(sink, row);
  }

  size_t size() const {
    size_t total = rows_ == 0 ? 2 : 1;  // "[]", or the closing "]"
    for (const auto& piece : pieces_) total += piece.size();
    return total;
  }

  void append_to(std::string& out) {
    if (rows_ == 0) out.append("[");
    for (auto& piece : pieces_) {
      out.append(piece);
      std::string().swap(piece);
    }
    out.append("]");
  }

 private:
  static constexpr size_t kPieceBytes = 4 << 20;
  // A row longer than this still fits; its piece just grows once.
  static constexpr size_t kRoomForARow = 64 << 10;

  std::vector<std::string> pieces_;
  size_t rows_ = 0;
};

struct SnapshotTextWriter::Lists {
  ListText movements, products, balances, counts, documents, fulfillments, locations, orders, partners;
};

SnapshotTextWriter::SnapshotTextWriter() : lists_(std::make_unique<Lists>()) {}
SnapshotTextWriter::~SnapshotTextWriter() = default;

void SnapshotTextWriter::add(const ProductRow& row) { lists_->products.add(row); }
void SnapshotTextWriter::add(const MovementRow& row) { lists_->movements.add(row); }
void SnapshotTextWriter::add(const LocationRow& row) { lists_->locations.add(row); }
void SnapshotTextWriter::add(const BalanceRow& row) { lists_->balances.add(row); }
void SnapshotTextWriter::add(const OrderRow& row) { lists_->orders.add(row); }
void SnapshotTextWriter::add(const CountRow& row) { lists_->counts.add(row); }
void SnapshotTextWriter::add(const PartnerRow& row) { lists_->partners.add(row); }
void SnapshotTextWriter::add(const DocumentRow& row) { lists_->documents.add(row); }
void SnapshotTextWriter::add(const FulfillmentRow& row) { lists_->fulfillments.add(row); }

void SnapshotTextWriter::finish(std::string& out) {
  Lists& l = *lists_;
  // Members in ascending order of their names, as the value tree has them.
  const std::pair<std::string_view, ListText*> operations[] = {
      {"balances", &l.balances},         {"counts", &l.counts}, {"documents", &l.documents},
      {"fulfillments", &l.fulfillments}, {"locations", &l.locations}, {"orders", &l.orders},
      {"partners", &l.partners}};
  size_t size = 64 + l.movements.size() + l.products.size();
  for (const auto& [name, list] : operations) size += name.size() + 4 + list->size();
  out.reserve(out.size() + size);
  platform::advise_large_pages(out.data(), out.capacity());

  out.append(R"({"movements":)");
  l.movements.append_to(out);
  out.append(R"(,"operations":)");
  const char* separator = "{\"";
  for (const auto& [name, list] : operations) {
    out.append(separator);
    separator = ",\"";
    out.append(name);
    out.append("\":");
    list->append_to(out);
  }
  out.append(R"(},"products":)");
  l.products.append_to(out);
  out.append("}");
}

void write_inventory_snapshot(InventorySnapshot snapshot, std::string& out) {
  SnapshotTextWriter writer;
  const auto add_all = [&writer](auto& rows) {
    for (const auto& row : rows) writer.add(row);
    std::vector<std::remove_cvref_t<decltype(rows[0])>>().swap(rows);
  };
  add_all(snapshot.products);
  add_all(snapshot.movements);
  for_each_list(snapshot.operations, [&](std::string_view, auto& rows) { add_all(rows); });
  writer.finish(out);
}

}  // namespace orvex::contract
