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

// Counts what a TextSink would append, taking every number at its longest
// and every string as it stands: a bound for reserving the answer that only
// texts with characters to escape or bytes to replace can exceed. Reserved
// pages that are never written cost no memory, so erring high is cheap
// and erring low costs one copy of the text.
class SizeSink {
 public:
  void raw(std::string_view piece) { size += piece.size(); }
  void value(bool) { size += 5; }
  void value(int64_t) { size += 20; }
  void value(double) { size += 25; }
  void value(const std::string& s) { size += s.size() + 2; }
  template <class T>
  void value(const std::optional<T>& v) {
    v ? value(*v) : raw("null");
  }

  size_t size = 0;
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
  o.raw(R"({"movements":)");
  write_rows(o, snapshot.movements);
  o.raw(R"(,"operations":)");
  const char* separator = "{\"";
  for_each_list(snapshot.operations, [&](std::string_view name, auto& rows) {
    o.raw(separator);
    separator = ",\"";
    o.raw(name);
    o.raw("\":");
    write_rows(o, rows);
  });
  o.raw(R"(},"products":)");
  write_rows(o, snapshot.products);
  o.raw("}");
}

}  // namespace

void write_inventory_snapshot(InventorySnapshot snapshot, std::string& out) {
  SizeSink size;
  write_snapshot(size, snapshot);
  out.reserve(out.size() + size.size);
  platform::advise_large_pages(out.data(), out.capacity());
  TextSink text(out);
  write_snapshot(text, snapshot);
}

}  // namespace orvex::contract
