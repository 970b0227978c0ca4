// The reading rules of the request contract, written once for both inputs
// (JsonRef): member kinds, records in object and array form, and unions
// with their tag. Internal to src/contract; reader.cpp declares each
// record's member table (`RecordInfo`) and each union's wire names
// (`UnionInfo`) and instantiates these templates.
//
// Every reader answers the record or the first failure's message text,
// without position; the caller adds the position where it has one.
// Thread safety: pure functions.
#pragma once

#include <array>
#include <bitset>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "contract/json_ref.h"
#include "contract/request.h"
#include "util/result.h"

namespace orvex::contract::reading {

// ---------------------------------------------------------------------------
// Message templates

inline std::string invalid_type(const JsonRef& found, std::string_view expected) {
  return "invalid type: " + found.describe() + ", expected " + std::string(expected);
}
inline std::string invalid_value_integer(uint64_t n, std::string_view expected) {
  return "invalid value: integer `" + std::to_string(n) + "`, expected " + std::string(expected);
}
inline std::string missing_field(std::string_view field) {
  return "missing field `" + std::string(field) + "`";
}
inline std::string duplicate_field(std::string_view field) {
  return "duplicate field `" + std::string(field) + "`";
}
inline std::string invalid_length(size_t n, std::string_view expected) {
  return "invalid length " + std::to_string(n) + ", expected " + std::string(expected);
}
inline std::string elements(size_t count) {
  return std::to_string(count) + (count == 1 ? " element" : " elements");
}

// ---------------------------------------------------------------------------
// Member kinds (one overload per member type of request.h)

Status read_value(const JsonRef& v, int64_t& out);
Status read_value(const JsonRef& v, double& out);
Status read_value(const JsonRef& v, std::string& out);
Status read_value(const JsonRef& v, bool& out);
Status read_value(const JsonRef& v, std::optional<int64_t>& out);
Status read_value(const JsonRef& v, std::optional<std::string>& out);
Status read_value(const JsonRef& v, Action& out);
Status read_value(const JsonRef& v, ProfileAction& out);
Status read_value(const JsonRef& v, Operation& out);
Status read_value(const JsonRef& v, std::vector<ImportProductRow>& out);
Status read_value(const JsonRef& v, std::vector<MultiOrderLine>& out);
Status read_value(const JsonRef& v, std::vector<FulfillLine>& out);

// ---------------------------------------------------------------------------
// Member tables

template <class R>
struct FieldSpec {
  std::string_view name;
  Status (*read)(const JsonRef&, R&);
  void (*set_default)(R&) = nullptr;  // an absent member takes its default
  bool optional = false;  // object form: an absent member is none
};

template <class C, class T>
C class_of(T C::*);
template <auto Member>
using ClassOf = decltype(class_of(Member));

template <auto Member>
constexpr FieldSpec<ClassOf<Member>> required(std::string_view name) {
  return {name, [](const JsonRef& v, ClassOf<Member>& r) { return read_value(v, r.*Member); }};
}

// An optional member: none when absent from an object; an array must
// still give it (null for none).
template <auto Member>
constexpr FieldSpec<ClassOf<Member>> optional(std::string_view name) {
  auto reading = required<Member>(name);
  reading.optional = true;
  return reading;
}

// A member that takes `Default()` when absent, in object and array form.
template <auto Member, auto Default>
constexpr FieldSpec<ClassOf<Member>> defaulted(std::string_view name) {
  auto reading = required<Member>(name);
  reading.set_default = [](ClassOf<Member>& r) { r.*Member = Default(); };
  return reading;
}

// Specialised in reader.cpp for every record: its name as the messages use
// it and its member table in member order.
//   static constexpr std::string_view name;
//   static constexpr std::array<FieldSpec<R>, N> fields;
template <class R>
struct RecordInfo;

// Specialised in reader.cpp for every union:
//   static constexpr std::string_view tag, name, expecting;
//   static constexpr std::array<std::string_view, N> wire_names;
template <class V>
struct UnionInfo;

// ---------------------------------------------------------------------------
// Where a record's members come from

// The members of an object, less the members with the excluded keys (the
// request's "session", a union's tag).
struct MemberList {
  JsonRef object;
  std::array<std::string_view, 2> excluded{};

  bool excludes(std::string_view key) const {
    return (!excluded[0].empty() && key == excluded[0]) ||
           (!excluded[1].empty() && key == excluded[1]);
  }
  MemberList excluding(std::string_view key) const {
    MemberList list = *this;
    (list.excluded[0].empty() ? list.excluded[0] : list.excluded[1]) = key;
    return list;
  }
};

// The elements of an array from `first` on (1 skips a union's tag).
struct ElementList {
  JsonRef array;
  size_t first = 0;
};

// ---------------------------------------------------------------------------
// Records

template <class R>
Result<R> read_record(const MemberList& members) {
  constexpr auto& fields = RecordInfo<R>::fields;
  R record{};
  std::bitset<16> seen;
  if constexpr (fields.size() > 0) {
    ObjectCursor cursor(members.object);
    while (cursor.next()) {
      const std::string_view key = cursor.key();
      size_t index = 0;
      while (index < fields.size() && fields[index].name != key) ++index;
      if (index == fields.size() || members.excludes(key)) continue;
      if (seen[index]) return fail(duplicate_field(key));
      seen[index] = true;
      if (auto read = fields[index].read(cursor.value(), record); !read) return fail(read.error());
    }
  }
  for (size_t index = 0; index < fields.size(); ++index) {
    if (seen[index] || fields[index].optional) continue;
    if (!fields[index].set_default) return fail(missing_field(fields[index].name));
    fields[index].set_default(record);
  }
  return record;
}

// The count text of record R in an invalid-length message: "struct
// FulfillLine" for a line record (`owner` empty), "struct variant
// Operation::Move" for a variant of the union `owner`.
template <class R>
std::string count_text(std::string_view owner) {
  const std::string name(RecordInfo<R>::name);
  return owner.empty() ? "struct " + name : "struct variant " + std::string(owner) + "::" + name;
}

template <class R>
Result<R> read_record(const ElementList& elements_in, std::string_view owner) {
  constexpr auto& fields = RecordInfo<R>::fields;
  R record{};
  ElementCursor cursor(elements_in.array);
  for (size_t skip = 0; skip < elements_in.first; ++skip) cursor.next();
  size_t given = 0;
  while (cursor.next()) {
    if (given == fields.size()) {
      size_t total = given + 1;
      while (cursor.next()) ++total;
      return fail(invalid_length(total, elements(fields.size()) + " in sequence"));
    }
    if (auto read = fields[given].read(cursor.value(), record); !read) return fail(read.error());
    ++given;
  }
  for (size_t index = given; index < fields.size(); ++index) {
    if (!fields[index].set_default)
      return fail(invalid_length(index, count_text<R>(owner) + " with " + elements(fields.size())));
    fields[index].set_default(record);
  }
  return record;
}

// A line record as a list element: an object or an array.
template <class R>
Status read_line(const JsonRef& v, R& out) {
  const JsonRef::Type type = v.type();
  if (type != JsonRef::Type::object && type != JsonRef::Type::array)
    return fail(invalid_type(v, count_text<R>({})));
  Result<R> read = type == JsonRef::Type::object ? read_record<R>(MemberList{v})
                                                 : read_record<R>(ElementList{v}, {});
  if (!read) return fail(std::move(read.error()));
  out = std::move(*read);
  return {};
}

template <class R>
Status read_lines(const JsonRef& v, std::vector<R>& out) {
  if (v.type() != JsonRef::Type::array) return fail(invalid_type(v, "a sequence"));
  size_t count = 0;
  for (ElementCursor counter(v); counter.next();) ++count;
  out.clear();
  out.reserve(count);
  for (ElementCursor cursor(v); cursor.next();) {
    if (auto read = read_line(cursor.value(), out.emplace_back()); !read) return read;
  }
  return {};
}

// ---------------------------------------------------------------------------
// Unions

// The variant index that a tag value selects.
template <class V>
Result<size_t> read_tag(const JsonRef& v) {
  using Info = UnionInfo<V>;
  switch (v.type()) {
    case JsonRef::Type::string: {
      const std::string name = v.string();
      for (size_t i = 0; i < Info::wire_names.size(); ++i)
        if (Info::wire_names[i] == name) return i;
      std::string list;
      const auto& names = Info::wire_names;
      if (names.size() == 1) {
        list = "`" + std::string(names[0]) + "`";
      } else if (names.size() == 2) {
        list = "`" + std::string(names[0]) + "` or `" + std::string(names[1]) + "`";
      } else {
        list = "one of ";
        for (size_t i = 0; i < names.size(); ++i)
          list += (i ? ", `" : "`") + std::string(names[i]) + "`";
      }
      return fail("unknown variant `" + name + "`, expected " + list);
    }
    case JsonRef::Type::unsigned_integer: {
      const uint64_t n = v.number().unsigned_value;
      if (n < Info::wire_names.size()) return static_cast<size_t>(n);
      return fail(invalid_value_integer(
          n, "variant index 0 <= i < " + std::to_string(Info::wire_names.size())));
    }
    default:
      return fail(invalid_type(v, "variant identifier"));
  }
}

template <class V, size_t I, class Source>
Result<V> read_alternative(const Source& source) {
  using Alternative = std::variant_alternative_t<I, V>;
  Result<Alternative> read = [&] {
    if constexpr (std::is_same_v<Source, MemberList>) {
      return read_record<Alternative>(source);
    } else {
      return read_record<Alternative>(source, UnionInfo<V>::name);
    }
  }();
  if (!read) return fail(read.error());
  return V(std::in_place_index<I>, std::move(*read));
}

template <class V, class Source, size_t... I>
Result<V> read_selected(size_t index, const Source& source, std::index_sequence<I...>) {
  using Reader = Result<V> (*)(const Source&);
  static constexpr Reader readers[] = {&read_alternative<V, I, Source>...};
  return readers[index](source);
}

// A union given as an object's members: the tag member is found and
// resolved first, then the selected variant reads the other members.
template <class V>
Result<V> read_union(const MemberList& members) {
  using Info = UnionInfo<V>;
  std::optional<size_t> index;
  for (ObjectCursor cursor(members.object); cursor.next();) {
    if (cursor.key() != Info::tag || members.excludes(cursor.key())) continue;
    if (index) return fail(duplicate_field(Info::tag));
    auto tag = read_tag<V>(cursor.value());
    if (!tag) return fail(tag.error());
    index = *tag;
  }
  if (!index) return fail(missing_field(Info::tag));
  return read_selected<V>(*index, members.excluding(Info::tag),
                          std::make_index_sequence<std::variant_size_v<V>>{});
}

// A union given as an array: the tag first, then the variant's members.
template <class V>
Result<V> read_union(const ElementList& elements_in) {
  ElementCursor cursor(elements_in.array);
  if (!cursor.next()) return fail(missing_field(UnionInfo<V>::tag));
  auto tag = read_tag<V>(cursor.value());
  if (!tag) return fail(tag.error());
  return read_selected<V>(*tag, ElementList{elements_in.array, 1},
                          std::make_index_sequence<std::variant_size_v<V>>{});
}

// A nested union as a member value: an object or an array.
template <class V>
Status read_union_value(const JsonRef& v, V& out) {
  Result<V> read = fail("");
  switch (v.type()) {
    case JsonRef::Type::object:
      read = read_union<V>(MemberList{v});
      break;
    case JsonRef::Type::array:
      read = read_union<V>(ElementList{v});
      break;
    default:
      return fail(invalid_type(v, UnionInfo<V>::expecting));
  }
  if (!read) return fail(read.error());
  out = std::move(*read);
  return {};
}

}  // namespace orvex::contract::reading
