#pragma once

// How a record, an enumeration or a tagged union is described once for reading, writing and the failure
// sentences. A type gets its JSON form from a function `json_form(json::For<T>)` declared beside the type
// (found by argument-dependent lookup):
//
//   struct Loudness {
//     std::optional<double> integrated_lufs;
//     std::optional<double> true_peak_dbtp;
//   };
//   inline auto json_form(json::For<Loudness>) {
//     return json::record<Loudness>("Loudness",
//                                   json::field("integratedLufs", &Loudness::integrated_lufs),
//                                   json::field("truePeakDbtp", &Loudness::true_peak_dbtp));
//   }
//
// The member's C++ type gives the JSON type and width (std::uint32_t reads as "u32", float as "f32",
// std::optional<T> is nullable and may be left out, std::vector<T> is an array, std::map<K, V> an object).
// The fields' order is the key order of the writer and the element order of the array form.

#include <algorithm>
#include <array>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

namespace vorn::json {

// The tag through which `json_form` is found for a type.
template <class T>
struct For {};

template <class T>
struct Codec;
template <class M>
struct NotMeasuredCodec;
struct HexBytesCodec;
template <class I, bool Usize>
struct IntegerCodec;

template <class T>
inline constexpr bool is_optional_v = false;
template <class T>
inline constexpr bool is_optional_v<std::optional<T>> = true;

inline constexpr std::size_t kMaxAliases = 4;

// One key of a record. Built by `field` and refined by the chained calls below.
template <class Owner, class Member, class C = Codec<Member>>
struct Field {
  using owner_type = Owner;
  using member_type = Member;
  using codec = C;

  std::string_view key;
  Member Owner::*member = nullptr;
  std::array<std::string_view, kMaxAliases> aliases{};
  std::size_t alias_count = 0;
  // The value a missing key takes, and a missing element at the end of the array form.
  std::optional<Member> fallback;
  bool omitted_when_absent = false;
  bool omitted_when_empty = false;
  // Set by `left_out_when_default`: whether a value equals the fallback.
  bool (*equals_fallback)(const Member&, const Member&) = nullptr;

  // Another spelling the reader accepts for this key; the writer always writes `key`.
  Field alias(std::string_view name) const {
    Field next = *this;
    next.aliases.at(next.alias_count++) = name;
    return next;
  }
  // A missing key (or trailing array element) reads as the member type's empty value.
  Field or_default() const { return or_value(Member{}); }
  // A missing key (or trailing array element) reads as `value`.
  Field or_value(Member value) const {
    Field next = *this;
    next.fallback = std::move(value);
    return next;
  }
  // The writer leaves the key out when the value is absent, instead of writing null.
  Field left_out_when_absent() const {
    static_assert(is_optional_v<Member>, "only an optional member can be absent");
    Field next = *this;
    next.omitted_when_absent = true;
    return next;
  }
  // The writer leaves the key out when the list or text is empty, instead of writing it empty.
  Field left_out_when_empty() const {
    static_assert(
        requires(const Member& m) { m.empty(); }, "only a list or a text can be empty");
    Field next = *this;
    next.omitted_when_empty = true;
    return next;
  }
  // The writer leaves the key out when the value equals the one a missing key reads as (a switch that is off, an
  // allowance of zero), so the text read back gives the same value. Needs `or_value` or `or_default`.
  Field left_out_when_default() const {
    static_assert(std::equality_comparable<Member>, "only a value that can be compared can be left out as its default");
    Field next = *this;
    next.equals_fallback = [](const Member& a, const Member& b) { return a == b; };
    return next;
  }
  // For a float member (or a list of floats) whose writer turns a value that is not finite into null: the reader
  // takes null back as "not measured" (NaN), so that every record the program wrote reads back.
  auto null_when_not_measured() const { return with_codec<NotMeasuredCodec<Member>>(); }
  // A byte list written as one string of two lower-case hex digits per byte.
  auto as_hex() const { return with_codec<HexBytesCodec>(); }
  // An unsigned 64-bit count whose failures name it "usize".
  auto as_usize() const {
    static_assert(std::is_same_v<Member, std::uint64_t>, "usize is a 64-bit count");
    return with_codec<IntegerCodec<std::uint64_t, true>>();
  }

  bool answers_to(std::string_view name) const {
    if (name == key) return true;
    for (std::size_t i = 0; i < alias_count; ++i) {
      if (aliases[i] == name) return true;
    }
    return false;
  }

  template <class Other>
  Field<Owner, Member, Other> with_codec() const {
    Field<Owner, Member, Other> next;
    next.key = key;
    next.member = member;
    next.aliases = aliases;
    next.alias_count = alias_count;
    next.fallback = fallback;
    next.omitted_when_absent = omitted_when_absent;
    next.omitted_when_empty = omitted_when_empty;
    next.equals_fallback = equals_fallback;
    return next;
  }
};

template <class Owner, class Member>
Field<Owner, Member> field(std::string_view key, Member Owner::*member) {
  Field<Owner, Member> f;
  f.key = key;
  f.member = member;
  return f;
}

// Every spelling of one key or value in byte order, as the failure lists give them.
inline void append_spellings(std::vector<std::string_view>& out, std::string_view name,
                             const std::array<std::string_view, kMaxAliases>& aliases, std::size_t alias_count) {
  std::vector<std::string_view> spellings{name};
  spellings.insert(spellings.end(), aliases.begin(), aliases.begin() + static_cast<std::ptrdiff_t>(alias_count));
  std::sort(spellings.begin(), spellings.end());
  out.insert(out.end(), spellings.begin(), spellings.end());
}

// The form of a record: its type name for the failure sentences and its fields in declared order.
template <class T, class... Fields>
struct RecordForm {
  using record_type = T;
  static constexpr std::size_t size = sizeof...(Fields);

  // "struct X" or "struct variant X::Y".
  std::string expecting;
  std::tuple<Fields...> fields;
  bool refuses_unknown_keys = false;
  // Every accepted spelling, for the unknown-field sentence.
  std::vector<std::string_view> accepted;

  // An unknown key fails the reading ("unknown field `k`, expected …") instead of being skipped.
  RecordForm refusing_unknown_keys() const {
    RecordForm next = *this;
    next.refuses_unknown_keys = true;
    return next;
  }

  // The index of the field a key names; `size` when none.
  std::size_t find(std::string_view key) const {
    std::size_t found = size;
    std::size_t index = 0;
    each_field([&](const auto& f) {
      if (found == size && f.answers_to(key)) found = index;
      ++index;
    });
    return found;
  }

  std::string_view key_of(std::size_t index) const {
    std::string_view key;
    with_field(index, [&](const auto& f) { key = f.key; });
    return key;
  }

  template <class Fn>
  void with_field(std::size_t index, Fn&& fn) const {
    [&]<std::size_t... I>(std::index_sequence<I...>) {
      (void)((I == index ? (fn(std::get<I>(fields)), true) : false) || ...);
    }
    (std::index_sequence_for<Fields...>{});
  }

  template <class Fn>
  void each_field(Fn&& fn) const {
    std::apply([&](const auto&... f) { (fn(f), ...); }, fields);
  }
};

namespace detail {
template <class T, class... Fields>
RecordForm<T, Fields...> make_record(std::string expecting, Fields... fields) {
  static_assert((std::is_same_v<typename Fields::owner_type, T> && ...), "every field must be a member of the record");
  RecordForm<T, Fields...> form{std::move(expecting), std::tuple<Fields...>(std::move(fields)...), false, {}};
  form.each_field([&](const auto& f) { append_spellings(form.accepted, f.key, f.aliases, f.alias_count); });
  return form;
}
}  // namespace detail

// A record named `name` in the failure sentences ("struct Name").
template <class T, class... Fields>
RecordForm<T, Fields...> record(std::string_view name, Fields... fields) {
  return detail::make_record<T>("struct " + std::string(name), std::move(fields)...);
}

// The named-field body of one variant of a tagged union, named "struct variant Union::Variant".
template <class T, class... Fields>
RecordForm<T, Fields...> struct_variant(std::string_view name, Fields... fields) {
  return detail::make_record<T>("struct variant " + std::string(name), std::move(fields)...);
}

// One value of an enumeration without data: its name and any other spellings the reader accepts.
template <class E>
struct Named {
  E value;
  std::string_view name;
  std::array<std::string_view, kMaxAliases> aliases{};
  std::size_t alias_count = 0;

  Named alias(std::string_view spelling) const {
    Named next = *this;
    next.aliases.at(next.alias_count++) = spelling;
    return next;
  }
};

template <class E>
Named<E> named(E value, std::string_view name) {
  return Named<E>{value, name};
}

// The form of an enumeration without data, its values in declared order.
template <class E>
struct EnumForm {
  std::vector<Named<E>> values;
  // The value an unknown name reads as, where the enumeration has a catch-all.
  std::optional<E> fallback;
  // Every accepted spelling: each value's name and aliases in byte order, values in declared order.
  std::vector<std::string_view> accepted;

  EnumForm unknown_reads_as(E value) const {
    EnumForm next = *this;
    next.fallback = value;
    return next;
  }

  std::optional<E> find(std::string_view name) const {
    if (auto value = find_known(name)) return value;
    return fallback;
  }

  // The value a name or alias spells; none for any other name, whatever the catch-all.
  std::optional<E> find_known(std::string_view name) const {
    for (const auto& v : values) {
      if (v.name == name) return v.value;
      for (std::size_t i = 0; i < v.alias_count; ++i) {
        if (v.aliases[i] == name) return v.value;
      }
    }
    return std::nullopt;
  }

  std::string_view name_of(E value) const {
    for (const auto& v : values) {
      if (v.value == value) return v.name;
    }
    return {};
  }
};

template <class E, class... More>
EnumForm<E> enumeration(Named<E> first, More... more) {
  static_assert((std::is_same_v<More, Named<E>> && ...), "every value must belong to the one enumeration");
  EnumForm<E> form{{first, more...}, std::nullopt, {}};
  for (const auto& v : form.values) append_spellings(form.accepted, v.name, v.aliases, v.alias_count);
  return form;
}

// One variant of an internally tagged union: the record type that carries its fields, and its tag value.
template <class Alt>
struct Tag {
  std::string_view value;
};

template <class Alt>
Tag<Alt> tag(std::string_view value) {
  return Tag<Alt>{value};
}

// The form of a union written as one object whose tag key names the variant, the variant's fields beside it
// ({"type":"file","done":3,…}). `V` is a std::variant of the variants' records, each described with
// `struct_variant`; the tags are given in the order of V's alternatives.
template <class V>
struct TaggedForm {
  std::string expecting;  // "internally tagged enum X"
  std::string_view tag_key;
  std::vector<std::string_view> tags;

  std::optional<std::size_t> find(std::string_view value) const {
    for (std::size_t i = 0; i < tags.size(); ++i) {
      if (tags[i] == value) return i;
    }
    return std::nullopt;
  }
};

template <class V, class... Alts>
TaggedForm<V> internally_tagged(std::string_view name, std::string_view tag_key, Tag<Alts>... tags) {
  static_assert(std::is_same_v<V, std::variant<Alts...>>, "one tag per alternative, in the variant's order");
  return TaggedForm<V>{"internally tagged enum " + std::string(name), tag_key, {tags.value...}};
}

// A variant without data of an adjacently tagged union: its tag value and its name for the failure sentences
// ("unit variant Union::Name").
template <class Alt>
struct UnitVariant {
  using alternative = Alt;
  std::string_view tag;
  std::string_view name;
};

// A variant of an adjacently tagged union that carries one value, held in `member` of its record.
template <class Alt, class M>
struct ValueVariant {
  using alternative = Alt;
  using value_type = M;
  std::string_view tag;
  M Alt::*member;
};

template <class Alt>
UnitVariant<Alt> unit_variant(std::string_view tag, std::string_view name) {
  return UnitVariant<Alt>{tag, name};
}

template <class Alt, class M>
ValueVariant<Alt, M> value_variant(std::string_view tag, M Alt::*member) {
  return ValueVariant<Alt, M>{tag, member};
}

// The form of a union written as {TAG: name, CONTENT: value} ({"kind":"field","field":"title"}), a variant
// without data as {TAG: name} alone; or as the array [name, value]. `V` is a std::variant of the variants'
// types, given in the order of V's alternatives.
template <class V, class... Variants>
struct AdjacentForm {
  std::string expecting;  // "adjacently tagged enum X"
  std::string union_name;
  std::string_view tag_key;
  std::string_view content_key;
  std::tuple<Variants...> variants;
  std::vector<std::string_view> tags;

  std::optional<std::size_t> find(std::string_view value) const {
    for (std::size_t i = 0; i < tags.size(); ++i) {
      if (tags[i] == value) return i;
    }
    return std::nullopt;
  }
};

template <class V, class... Variants>
AdjacentForm<V, Variants...> adjacently_tagged(std::string_view name, std::string_view tag_key,
                                               std::string_view content_key, Variants... variants) {
  static_assert(std::is_same_v<V, std::variant<typename Variants::alternative...>>,
                "one variant per alternative, in the variant's order");
  return AdjacentForm<V, Variants...>{
      "adjacently tagged enum " + std::string(name), std::string(name), tag_key, content_key,
      std::tuple<Variants...>(variants...),          {variants.tag...}};
}

template <class T>
concept Described = requires {
  json_form(For<T>{});
};

template <class T>
const auto& form_of() {
  static const auto form = json_form(For<T>{});
  return form;
}

}  // namespace vorn::json
