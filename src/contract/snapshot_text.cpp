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

#include "util/text.h"

namespace orvex::contract {
namespace {

// Appends JSON tokens to the answer text.
class TextSink {
 public:
  explicit TextSink(std::string& out) : out_(out) {}

  void raw(std::string_view piece) { out_.append(piece); }
  void boolean(bool b) { raw(b ? "true" : "false"); }

  void integer(int64_t n) {
    char buf[24];
    const auto end = std::to_chars(buf, buf + sizeof buf, n).ptr;
    out_.append(buf, static_cast<size_t>(end - buf));
  }

  // The JSON library's own shortest form (Grisu2, "1.0" for whole
  // numbers, "1e+300" style exponents), through the routine its dump calls;
  // std::to_chars differs from it in both the digits it may pick and the
  // layout. The writers' tests catch a library update that changes it.
  void real(double x) {
    if (!std::isfinite(x)) return raw("null");
    char buf[64];
    const char* end = nlohmann::detail::to_chars(buf, buf + sizeof buf, x);
    out_.append(buf, static_cast<size_t>(end - buf));
  }

  void text(const std::string& s) {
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

  void optional_text(const std::optional<std::string>& s) { s ? text(*s) : raw("null"); }
  void optional_integer(const std::optional<int64_t>& n) { n ? integer(*n) : raw("null"); }
  void optional_real(const std::optional<double>& x) { x ? real(*x) : raw("null"); }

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

// Counts what a TextSink would append, taking every number at its longest
// and every string as it stands: a bound for reserving the answer that only
// texts with characters to escape or bytes to replace can exceed. Reserved
// pages that are never written cost no memory, so erring high is cheap
// and erring low costs one copy of the text.
class SizeSink {
 public:
  void raw(std::string_view piece) { size += piece.size(); }
  void boolean(bool) { size += 5; }
  void integer(int64_t) { size += 20; }
  void real(double) { size += 25; }
  void text(const std::string& s) { size += s.size() + 2; }
  void optional_text(const std::optional<std::string>& s) { size += s ? s->size() + 2 : 4; }
  void optional_integer(const std::optional<int64_t>&) { size += 20; }
  void optional_real(const std::optional<double>&) { size += 25; }

  size_t size = 0;
};

// Each row's members in ascending byte order of their names, the order in
// which the value tree writes them.

template <class Sink>
void write_row(Sink& o, const ProductRow& row) {
  o.raw(R"({"archived":)");
  o.boolean(row.archived);
  o.raw(R"(,"barcode":)");
  o.text(row.barcode);
  o.raw(R"(,"category":)");
  o.text(row.category);
  o.raw(R"(,"cost_price":)");
  o.real(row.cost_price);
  o.raw(R"(,"id":)");
  o.integer(row.id);
  o.raw(R"(,"minimum":)");
  o.integer(row.minimum);
  o.raw(R"(,"name":)");
  o.text(row.name);
  o.raw(R"(,"quantity":)");
  o.integer(row.quantity);
  o.raw(R"(,"selling_price":)");
  o.real(row.selling_price);
  o.raw(R"(,"sku":)");
  o.text(row.sku);
  o.raw(R"(,"unit":)");
  o.text(row.unit);
  o.raw("}");
}

template <class Sink>
void write_row(Sink& o, const MovementRow& row) {
  o.raw(R"({"adjustment_code":)");
  o.optional_text(row.adjustment_code);
  o.raw(R"(,"created_at":)");
  o.text(row.created_at);
  o.raw(R"(,"id":)");
  o.integer(row.id);
  o.raw(R"(,"location":)");
  o.text(row.location);
  o.raw(R"(,"name":)");
  o.text(row.name);
  o.raw(R"(,"quantity":)");
  o.integer(row.quantity);
  o.raw(R"(,"reason":)");
  o.text(row.reason);
  o.raw(R"(,"sku":)");
  o.text(row.sku);
  o.raw("}");
}

template <class Sink>
void write_row(Sink& o, const LocationRow& row) {
  o.raw(R"({"id":)");
  o.integer(row.id);
  o.raw(R"(,"name":)");
  o.text(row.name);
  o.raw("}");
}

template <class Sink>
void write_row(Sink& o, const BalanceRow& row) {
  o.raw(R"({"location":)");
  o.integer(row.location);
  o.raw(R"(,"on_hand":)");
  o.integer(row.on_hand);
  o.raw(R"(,"product":)");
  o.integer(row.product);
  o.raw(R"(,"reserved":)");
  o.integer(row.reserved);
  o.raw("}");
}

template <class Sink>
void write_row(Sink& o, const OrderRow& row) {
  o.raw(R"({"cancelled":)");
  o.boolean(row.cancelled);
  o.raw(R"(,"document_id":)");
  o.optional_integer(row.document_id);
  o.raw(R"(,"fulfilled":)");
  o.integer(row.fulfilled);
  o.raw(R"(,"id":)");
  o.integer(row.id);
  o.raw(R"(,"kind":)");
  o.text(row.kind);
  o.raw(R"(,"location":)");
  o.integer(row.location);
  o.raw(R"(,"ordered":)");
  o.integer(row.ordered);
  o.raw(R"(,"partner":)");
  o.text(row.partner);
  o.raw(R"(,"product":)");
  o.integer(row.product);
  o.raw(R"(,"reference":)");
  o.text(row.reference);
  o.raw(R"(,"unit_price":)");
  o.optional_real(row.unit_price);
  o.raw("}");
}

template <class Sink>
void write_row(Sink& o, const CountRow& row) {
  o.raw(R"({"counted":)");
  o.integer(row.counted);
  o.raw(R"(,"created_at":)");
  o.text(row.created_at);
  o.raw(R"(,"expected":)");
  o.integer(row.expected);
  o.raw(R"(,"location":)");
  o.integer(row.location);
  o.raw(R"(,"product":)");
  o.integer(row.product);
  o.raw(R"(,"reference":)");
  o.text(row.reference);
  o.raw("}");
}

template <class Sink>
void write_row(Sink& o, const PartnerRow& row) {
  o.raw(R"({"address":)");
  o.text(row.address);
  o.raw(R"(,"created_at":)");
  o.text(row.created_at);
  o.raw(R"(,"email":)");
  o.text(row.email);
  o.raw(R"(,"id":)");
  o.integer(row.id);
  o.raw(R"(,"kind":)");
  o.text(row.kind);
  o.raw(R"(,"name":)");
  o.text(row.name);
  o.raw(R"(,"notes":)");
  o.text(row.notes);
  o.raw(R"(,"phone":)");
  o.text(row.phone);
  o.raw("}");
}

template <class Sink>
void write_row(Sink& o, const DocumentRow& row) {
  o.raw(R"({"created_at":)");
  o.text(row.created_at);
  o.raw(R"(,"id":)");
  o.integer(row.id);
  o.raw(R"(,"kind":)");
  o.text(row.kind);
  o.raw(R"(,"location":)");
  o.integer(row.location);
  o.raw(R"(,"notes":)");
  o.text(row.notes);
  o.raw(R"(,"partner":)");
  o.text(row.partner);
  o.raw(R"(,"partner_id":)");
  o.optional_integer(row.partner_id);
  o.raw(R"(,"reference":)");
  o.text(row.reference);
  o.raw("}");
}

template <class Sink>
void write_row(Sink& o, const FulfillmentRow& row) {
  o.raw(R"({"batch":)");
  o.integer(row.batch);
  o.raw(R"(,"created_at":)");
  o.text(row.created_at);
  o.raw(R"(,"order_id":)");
  o.integer(row.order_id);
  o.raw(R"(,"quantity":)");
  o.integer(row.quantity);
  o.raw("}");
}

// One list, then its rows are released (they are never needed twice).
template <class Sink, class Row>
void write_rows(Sink& o, std::vector<Row>& rows) {
  o.raw("[");
  bool first = true;
  for (const Row& row : rows) {
    if (!first) o.raw(",");
    first = false;
    write_row(o, row);
  }
  o.raw("]");
  if constexpr (std::is_same_v<Sink, TextSink>) std::vector<Row>().swap(rows);
}

template <class Sink>
void write_snapshot(Sink& o, InventorySnapshot& snapshot) {
  OperationsSnapshot& ops = snapshot.operations;
  o.raw(R"({"movements":)");
  write_rows(o, snapshot.movements);
  o.raw(R"(,"operations":{"balances":)");
  write_rows(o, ops.balances);
  o.raw(R"(,"counts":)");
  write_rows(o, ops.counts);
  o.raw(R"(,"documents":)");
  write_rows(o, ops.documents);
  o.raw(R"(,"fulfillments":)");
  write_rows(o, ops.fulfillments);
  o.raw(R"(,"locations":)");
  write_rows(o, ops.locations);
  o.raw(R"(,"orders":)");
  write_rows(o, ops.orders);
  o.raw(R"(,"partners":)");
  write_rows(o, ops.partners);
  o.raw(R"(},"products":)");
  write_rows(o, snapshot.products);
  o.raw("}");
}

}  // namespace

void write_inventory_snapshot(InventorySnapshot snapshot, std::string& out) {
  SizeSink size;
  write_snapshot(size, snapshot);
  out.reserve(out.size() + size.size);
  TextSink text(out);
  write_snapshot(text, snapshot);
}

}  // namespace orvex::contract
