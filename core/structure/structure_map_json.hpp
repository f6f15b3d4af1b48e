#pragma once

// The JSON forms of the structure map and its records. Records are objects with their keys in declared order
// (read in any order, unknown keys passed over, a key given twice refused, or as an array of every value in that
// order); a span, a bar key, a lead-bars entry and a reason are two-element arrays. A number that is not finite
// is written as null. Null is refused where a number is required, except in the values a fresh analysis leaves
// as "not measured" (a mean over nothing): `lead_bar`, the rows of `chroma` and `timbre`, `arc`, and a section's
// `db`, `lead` and `vocal_rep`. There null reads back as NaN, so every map the analysis makes reads back.

#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "core/json/codec.hpp"
#include "core/json/form.hpp"
#include "core/json/json.hpp"
#include "core/structure/structure_map.hpp"

namespace vorn::structure {

namespace json_detail {

namespace json = vorn::json;

// Two values as a two-element array, each read and written by its own codec.
template <class T, class A, A T::*First, class CA, class B, B T::*Second, class CB>
struct PairCodec {
  static constexpr std::string_view expected = "a pair";

  static json::Status read(json::TextReader& r, T& out) {
    const auto c = r.skip_ws();
    if (!c) return std::unexpected(r.peek_error(json::Syntax::EofWhileParsingValue));
    if (*c != '[') return std::unexpected(r.peek_invalid_type(expected));
    if (auto ok = r.enter_nesting(); !ok) return ok;
    r.eat();
    json::Status result = read_elements(r, out);
    r.leave_nesting();
    const auto closed = r.end_array();
    if (result && !closed) result = closed;
    if (!result) return std::unexpected(r.fix_position(result.error()));
    return {};
  }
  template <class Tree>
  static json::Status read(const Tree& v, json::TreeSource source, T& out) {
    if (!v.is_array()) return std::unexpected(json::invalid_type(json::found_in(v), expected));
    if (v.size() != 2) return std::unexpected(json::invalid_length(v.size(), "2 elements in sequence"));
    if (auto ok = CA::read(v[0], source, out.*First); !ok) return ok;
    return CB::read(v[1], source, out.*Second);
  }
  static void write(json::Writer& w, const T& value) {
    w.begin_array();
    CA::write(w, value.*First);
    CB::write(w, value.*Second);
    w.end_array();
  }

 private:
  static json::Status read_elements(json::TextReader& r, T& out) {
    bool first = true;
    auto more = r.next_element(first);
    if (!more) return std::unexpected(more.error());
    if (!*more) return std::unexpected(json::invalid_length(0, "2 elements in sequence"));
    if (auto ok = CA::read(r, out.*First); !ok) return ok;
    more = r.next_element(first);
    if (!more) return std::unexpected(more.error());
    if (!*more) return std::unexpected(json::invalid_length(1, "2 elements in sequence"));
    return CB::read(r, out.*Second);
  }
};

// A list of flags: true or false only.
struct FlagListCodec {
  static constexpr std::string_view expected = "a sequence";

  static json::Status read(json::TextReader& r, std::vector<bool>& out) {
    std::vector<std::uint8_t> flags;
    // Read through a byte-wide list so each flag has an address; only true and false are taken.
    if (auto ok = json::SequenceCodec<ByteFlag>::read(r, flags); !ok) return ok;
    out.assign(flags.begin(), flags.end());
    return {};
  }
  template <class Tree>
  static json::Status read(const Tree& v, json::TreeSource source, std::vector<bool>& out) {
    std::vector<std::uint8_t> flags;
    if (auto ok = json::SequenceCodec<ByteFlag>::read(v, source, flags); !ok) return ok;
    out.assign(flags.begin(), flags.end());
    return {};
  }
  static void write(json::Writer& w, const std::vector<bool>& flags) {
    w.begin_array();
    for (const bool flag : flags) w.boolean(flag);
    w.end_array();
  }

 private:
  struct ByteFlag {
    static json::Status read(json::TextReader& r, std::uint8_t& out) {
      bool flag = false;
      if (auto ok = json::BoolCodec::read(r, flag); !ok) return ok;
      out = flag ? 1 : 0;
      return {};
    }
    template <class Tree>
    static json::Status read(const Tree& v, json::TreeSource source, std::uint8_t& out) {
      bool flag = false;
      if (auto ok = json::BoolCodec::read(v, source, flag); !ok) return ok;
      out = flag ? 1 : 0;
      return {};
    }
  };
};

using SpanCodec = PairCodec<Span, double, &Span::start, json::Codec<double>, double, &Span::end, json::Codec<double>>;
using BarKeyCodec = PairCodec<BarKey, std::uint64_t, &BarKey::tonic, json::Codec<std::uint64_t>, std::string,
                              &BarKey::mode, json::Codec<std::string>>;
using LeadBarsCodec = PairCodec<LeadBars, std::uint64_t, &LeadBars::stem, json::Codec<std::uint64_t>, std::vector<bool>,
                                &LeadBars::bars, FlagListCodec>;
using RoleReasonCodec = PairCodec<RoleReason, std::string, &RoleReason::stem, json::Codec<std::string>, std::string,
                                  &RoleReason::why, json::Codec<std::string>>;

// Rows of numbers in which a value may be "not measured".
using NotMeasuredRows = json::SequenceCodec<json::NotMeasuredCodec<std::vector<double>>>;

}  // namespace json_detail

inline auto json_form(json::For<Section>) {
  using S = Section;
  return json::record<S>(
      "Section", json::field("start", &S::start), json::field("end", &S::end), json::field("label", &S::label),
      json::field("db", &S::db).null_when_not_measured(), json::field("lead", &S::lead).null_when_not_measured(),
      json::field("vocal_rep", &S::vocal_rep).null_when_not_measured(), json::field("groups", &S::groups));
}

inline auto json_form(json::For<Hook>) {
  using H = Hook;
  return json::record<H>("Hook", json::field("label", &H::label), json::field("sections", &H::sections),
                         json::field("use", &H::use), json::field("start", &H::start), json::field("end", &H::end),
                         json::field("repeats", &H::repeats), json::field("lead", &H::lead),
                         json::field("score", &H::score));
}

inline auto json_form(json::For<Ending>) {
  using E = Ending;
  return json::record<E>("Ending", json::field("kind", &E::kind), json::field("say", &E::say),
                         json::field("fade_bar", &E::fade_bar), json::field("hit", &E::hit),
                         json::field("hit_bar", &E::hit_bar), json::field("tail", &E::tail),
                         json::field("end", &E::end));
}

inline auto json_form(json::For<StemInfo>) {
  using I = StemInfo;
  return json::record<I>("StemInfo", json::field("name", &I::name), json::field("group", &I::group),
                         json::field("file", &I::file));
}

inline auto json_form(json::For<Roles>) {
  using R = Roles;
  namespace d = json_detail;
  return json::record<R>("Roles",
                         json::field("lead_bars", &R::lead_bars).with_codec<json::SequenceCodec<d::LeadBarsCodec>>(),
                         json::field("vocal_like", &R::vocal_like),
                         json::field("why", &R::why).with_codec<json::SequenceCodec<d::RoleReasonCodec>>());
}

inline auto json_form(json::For<StructureMap>) {
  using M = StructureMap;
  namespace d = json_detail;
  using Spans = json::SequenceCodec<d::SpanCodec>;
  return json::record<M>(
      "StructureMap", json::field("id", &M::id), json::field("duration", &M::duration),
      json::field("music", &M::music).with_codec<d::SpanCodec>(), json::field("grid", &M::grid),
      json::field("meter", &M::meter), json::field("tempo", &M::tempo), json::field("beats", &M::beats),
      json::field("pickup", &M::pickup), json::field("bars", &M::bars), json::field("groups", &M::groups),
      json::field("bar_db", &M::bar_db), json::field("active", &M::active), json::field("group_db", &M::group_db),
      json::field("stem_active", &M::stem_active), json::field("stems", &M::stems),
      json::field("lead_groups", &M::lead_groups),
      json::field("lead_across", &M::lead_across).with_codec<d::FlagListCodec>(),
      json::field("lead_bar", &M::lead_bar).null_when_not_measured(),
      json::field("lead_spans", &M::lead_spans).with_codec<Spans>(),
      json::field("lead_spans_in", &M::lead_spans_in).with_codec<Spans>(),
      json::field("lead_spans_out", &M::lead_spans_out).with_codec<Spans>(), json::field("fill", &M::fill),
      json::field("fill_busy", &M::fill_busy), json::field("chroma", &M::chroma).with_codec<d::NotMeasuredRows>(),
      json::field("timbre", &M::timbre).with_codec<d::NotMeasuredRows>(), json::field("key", &M::key),
      json::field("bar_key", &M::bar_key).with_codec<json::SequenceCodec<d::BarKeyCodec>>(),
      json::field("intro_bar", &M::intro_bar), json::field("phrase", &M::phrase),
      json::field("vocal_rep", &M::vocal_rep), json::field("sections", &M::sections), json::field("hook", &M::hook),
      json::field("arc", &M::arc).null_when_not_measured(), json::field("ending", &M::ending));
}

// One map from JSON text (its similarity table empty), or the reader's failure.
[[nodiscard]] std::expected<StructureMap, json::Error> read_structure_map(std::string_view text);
// The map as compact JSON text, its similarity table left out.
[[nodiscard]] std::expected<std::string, json::Error> write_structure_map(const StructureMap& map);

}  // namespace vorn::structure

VORN_JSON_EXTERN(read_text, vorn::structure::StructureMap);
VORN_JSON_EXTERN(write_compact, vorn::structure::StructureMap);
