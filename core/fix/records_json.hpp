#pragma once

// The JSON forms of Make it pass's records: the options the page sends to `fix_plan` and `fix_run`, the plan
// `fix_plan` answers and the page sends back unchanged to `fix_run`, and the answer of `fix_run`. Plans and answers
// travel compact. Keys are written in the order declared here, every key always: an absent value, and a gain that
// isn't finite, is written as null. Read, keys may come in any order, unknown keys are skipped, a key given twice is
// refused; a record may also come as the array of its values in that order.
//
// A plan is read back to be compared with a plan made again (`plans_match`), so every value written reads back to
// the same record: tags that are there but empty stay an empty object, distinct from null.

#include <string>
#include <string_view>
#include <utility>

#include "core/audio/wav_writer_json.hpp"
#include "core/fix/records.hpp"
#include "core/json/json.hpp"
#include "core/metadata/presets_json.hpp"
#include "core/spec/rule_id_json.hpp"
#include "core/spec/version_kind_json.hpp"
#include "core/tags/tag_field_json.hpp"
#include "core/verdict/report_json.hpp"

namespace vorn::fix {

namespace fix_json {

template <class M>
struct member_of;
template <class C, class M>
struct member_of<M C::*> {
  using type = M;
};

// Two values of a record held as the array [first, second]. Only an array of exactly two elements reads as one:
// never an object, and neither value may be left out.
template <class T, auto First, auto Second>
struct TupleOfTwoCodec {
  static constexpr std::string_view expected = "a tuple of size 2";
  using FirstCodec = json::Codec<typename member_of<decltype(First)>::type>;
  using SecondCodec = json::Codec<typename member_of<decltype(Second)>::type>;

  static json::Status read(json::TextReader& r, T& out) {
    const auto c = r.skip_ws();
    if (!c) return json::detail::fail(r.peek_error(json::Syntax::EofWhileParsingValue));
    if (*c != '[') return json::detail::fail(r.peek_invalid_type(expected));
    VORN_TRY(r.enter_nesting());
    r.eat();
    json::Status result = read_both(r, out);
    r.leave_nesting();
    // A third element is what the closing bracket finds instead of itself.
    const auto closed = r.end_array();
    if (result && !closed) result = closed;
    if (!result) return json::detail::fail(r.fix_position(result.error()));
    return {};
  }

  template <class Tree>
  static json::Status read(const Tree& v, json::TreeSource source, T& out) {
    if (!v.is_array()) return json::detail::fail(json::invalid_type(json::found_in(v), expected));
    if (v.size() != 2) return json::detail::fail(json::invalid_length(v.size(), expected));
    VORN_TRY(FirstCodec::read(v[0], source, out.*First));
    return SecondCodec::read(v[1], source, out.*Second);
  }

  static void write(json::Writer& w, const T& value) {
    w.begin_array();
    FirstCodec::write(w, value.*First);
    SecondCodec::write(w, value.*Second);
    w.end_array();
  }

 private:
  static json::Status read_both(json::TextReader& r, T& out) {
    bool first = true;
    auto more = r.next_element(first);
    if (!more) return json::detail::fail(more.error());
    if (!*more) return json::detail::fail(json::invalid_length(0, expected));
    VORN_TRY(FirstCodec::read(r, out.*First));
    more = r.next_element(first);
    if (!more) return json::detail::fail(more.error());
    if (!*more) return json::detail::fail(json::invalid_length(1, expected));
    return SecondCodec::read(r, out.*Second);
  }
};

// A conversion as [rate, format] ([48000, "i24"]), or null when the source is copied as it is.
using ConversionCodec = json::OptionalCodec<TupleOfTwoCodec<Conversion, &Conversion::sample_rate, &Conversion::format>>;

using PathAndReason = std::pair<std::string, std::string>;
// The files a copy leaves out, each as [relative path, reason].
using LeftOutCodec = json::SequenceCodec<TupleOfTwoCodec<PathAndReason, &PathAndReason::first, &PathAndReason::second>>;

}  // namespace fix_json

// Every key may be left out, and the array form may stop after any value: what is missing takes its default.
// Null means none for `destination`, `bpm` and `key` and is refused everywhere else.
inline auto json_form(json::For<FixOptions>) {
  using O = FixOptions;
  return json::record<O>("FixOptions", json::field("destination", &O::destination).or_default(),
                         json::field("tags", &O::tags).or_default(), json::field("rights", &O::rights).or_default(),
                         json::field("bpm", &O::bpm).or_default(), json::field("key", &O::key).or_default(),
                         json::field("groupedStems", &O::grouped_stems).or_value(false),
                         json::field("track", &O::track).or_default());
}

namespace source {

inline auto json_form(json::For<File>) {
  return json::struct_variant<File>("Source::File", json::field("rel", &File::rel));
}

// `length_of` keeps its snake-case spelling: stored plans and the page name it so.
inline auto json_form(json::For<Sum>) {
  return json::struct_variant<Sum>("Source::Sum", json::field("inputs", &Sum::inputs),
                                   json::field("length_of", &Sum::length_of), json::field("channels", &Sum::channels));
}

inline auto json_form(json::For<Rendered>) {
  return json::struct_variant<Rendered>("Source::Rendered", json::field("path", &Rendered::path));
}

// Tagged by `type` ({"type":"file","rel":"Mixes/Song.wav"}), or the array of the tag and the variant's values.
inline auto json_form(json::For<Source>) {
  return json::internally_tagged<Source>("Source", "type", json::tag<File>("file"), json::tag<Sum>("sum"),
                                         json::tag<Rendered>("rendered"));
}

}  // namespace source

// `out`, `source` and `keep` are required; the array form holds all six values, null for an absent one.
inline auto json_form(json::For<PlannedFile>) {
  using P = PlannedFile;
  return json::record<P>("PlannedFile", json::field("out", &P::out), json::field("source", &P::source),
                         json::field("convert", &P::convert).with_codec<fix_json::ConversionCodec>(),
                         json::field("gainDb", &P::gain_db), json::field("tags", &P::tags),
                         json::field("keep", &P::keep));
}

inline auto json_form(json::For<FixStepKind>) {
  using K = FixStepKind;
  return json::enumeration(json::named(K::Convert, "convert"), json::named(K::Rename, "rename"),
                           json::named(K::Tags, "tags"), json::named(K::Gain, "gain"), json::named(K::Make, "make"),
                           json::named(K::Layout, "layout"), json::named(K::Bext, "bext"));
}

// `rule` is null when the step answers no one rule, and reads as none when missing; the array form holds all four
// values.
inline auto json_form(json::For<FixStep>) {
  using S = FixStep;
  return json::record<S>("FixStep", json::field("kind", &S::kind), json::field("rule", &S::rule),
                         json::field("file", &S::file), json::field("what", &S::what));
}

inline auto json_form(json::For<ManualFix>) {
  using M = ManualFix;
  return json::record<M>("ManualFix", json::field("rule", &M::rule), json::field("subject", &M::subject),
                         json::field("what", &M::what), json::field("why", &M::why));
}

inline auto json_form(json::For<Coming>) {
  using C = Coming;
  return json::record<C>("Coming", json::field("track", &C::track), json::field("version", &C::version),
                         json::field("what", &C::what));
}

// All twelve keys are required, in the object and in the array form alike: a plan sent back without one isn't the
// plan that was shown.
inline auto json_form(json::For<FixPlan>) {
  using P = FixPlan;
  return json::record<P>("FixPlan", json::field("root", &P::root), json::field("outDir", &P::out_dir),
                         json::field("folderName", &P::folder_name), json::field("specName", &P::spec_name),
                         json::field("specRevision", &P::spec_revision), json::field("files", &P::files),
                         json::field("steps", &P::steps), json::field("manual", &P::manual),
                         json::field("coming", &P::coming), json::field("extras", &P::extras),
                         json::field("leftOut", &P::left_out).with_codec<fix_json::LeftOutCodec>(),
                         json::field("unchanged", &P::unchanged).as_usize());
}

// `receipt` is null until the copy has one; every other key is required.
inline auto json_form(json::For<FixRunResult>) {
  using R = FixRunResult;
  return json::record<R>("FixRunResult", json::field("outDir", &R::out_dir), json::field("report", &R::report),
                         json::field("stillFailing", &R::still_failing), json::field("written", &R::written).as_usize(),
                         json::field("receipt", &R::receipt), json::field("bext", &R::bext).as_usize());
}

}  // namespace vorn::fix

VORN_JSON_EXTERN(read_tree, vorn::fix::FixOptions);
VORN_JSON_EXTERN(read_tree, vorn::fix::FixPlan);
VORN_JSON_EXTERN(write_compact, vorn::fix::FixPlan);
VORN_JSON_EXTERN(write_compact, vorn::fix::FixRunResult);
