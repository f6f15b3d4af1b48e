/*
 * Ties each stems record and enum to its JSON names, one `json_form` overload per type, chosen by
 * the `json::For<T>` tag. The field lists carry the defaults for what a request leaves out, and
 * the small codecs in `stems_json` cover values that need their own shape check. Requests are read
 * into structs here, while plans and results are written out, so the two sides share the enum and
 * record forms they nest. The position of a field matters as well as its name, since records also
 * have an array form.
 */
#pragma once

// The JSON form of the stems records: the request `plan_stems` and `run_stems` read (from the page's value only,
// never from text), the plan `plan_stems` answers and the result `run_stems` answers. Both answers are written
// compact; a plan's absent values are null, except a track's `goesInto` and a mix's `compareWith`, which are left
// out.

#include <utility>

#include "core/audio/wav_writer_json.hpp"
#include "core/json/json.hpp"
#include "core/lexicon/build_track_json.hpp"
#include "core/lexicon/labels_json.hpp"
#include "core/lexicon/tempo_key_json.hpp"
#include "core/stems/picture_json.hpp"
#include "core/stems/records.hpp"

namespace vorn::stems {

// These strings are the group names on the wire, in requests and in answers. Changing one breaks
// any page or stored request that still sends the old spelling, while the C++ enumerator can be
// renamed freely.
inline auto json_form(json::For<StemGroup>) {
  using G = StemGroup;
  return json::enumeration(json::named(G::Drums, "drums"), json::named(G::Percussion, "percussion"),
                           json::named(G::Bass, "bass"), json::named(G::Keys, "keys"),
                           json::named(G::Guitars, "guitars"), json::named(G::Synths, "synths"),
                           json::named(G::StringsBrass, "stringsBrass"), json::named(G::Vocals, "vocals"),
                           json::named(G::Fx, "fx"), json::named(G::Other, "other"));
}

inline auto json_form(json::For<StemsMode>) {
  // A request without `mode` doesn't reach these names: the `StemsRequest` form fills in
  // `AllChannels` itself.
  return json::enumeration(json::named(StemsMode::AllChannels, "allChannels"),
                           json::named(StemsMode::Grouped, "grouped"));
}

// The array form holds exactly `name` and `groups`.
inline auto json_form(json::For<OutStem>) {
  // Neither field has a default, which is why the array form can't be shorter than two values.
  return json::record<OutStem>("OutStem", json::field("name", &OutStem::name), json::field("groups", &OutStem::groups));
}

// The array form holds two to four values; `compareWith` is written null when there is none.
inline auto json_form(json::For<AltMix>) {
  // The first two fields are required and the last two have defaults, which gives the two to four
  // values. An entry with just `name` and `groups` reads as `withoutLead` false and no comparison.
  return json::record<AltMix>("AltMix", json::field("name", &AltMix::name), json::field("groups", &AltMix::groups),
                              json::field("withoutLead", &AltMix::without_lead).or_value(false),
                              json::field("compareWith", &AltMix::compare_with).or_default());
}

namespace stems_json {

// A value the planner reads with its own record later: taken from the page's tree as it is once its outer shape
// is right, and written back as it came.
template <bool IsSpec>
struct HeldValueCodec {
  // Checks the shape just far enough to refuse a wrong kind of value early, then keeps the tree.
  // `[]` passes as a spec but is refused as tags, and tags such as `{"mood": 3}` are refused
  // because 3 is not a string.
  template <class Tree>
  static json::Status read(const Tree& v, json::TreeSource, nlohmann::json& out) {
    if constexpr (IsSpec) {
      // An array is let through as well as an object because records can come in array form. What
      // is inside is left for the later read to judge.
      if (!v.is_object() && !v.is_array()) {
        return std::unexpected(json::invalid_type(json::found_in(v), "struct DeliverySpec"));
      }
    } else {
      // This test has to come before the loop: `items()` on an array would walk its elements, with
      // their indexes as names.
      if (!v.is_object()) return std::unexpected(json::invalid_type(json::found_in(v), "a map"));
      for (const auto& [name, text] : v.items()) {
        if (!text.is_string()) return std::unexpected(json::invalid_type(json::found_in(text), "a string"));
      }
    }
    // Assigned only after every check has passed, so a refused value leaves `out` as it was.
    out = v;
    return {};
  }
  // Writes the held tree without looking into it, so fields unknown to this code survive the round
  // trip.
  static void write(json::Writer& w, const nlohmann::json& value) { w.tree(value); }
};

using SpecValueCodec = json::OptionalCodec<HeldValueCodec<true>>;
using TagsValueCodec = json::OptionalCodec<HeldValueCodec<false>>;

// One stretch over full scale: [start, end] in seconds, each null when not finite.
struct SpanCodec {
  // Reads the pair strictly by position: start first, then end. A failure on the second value
  // returns after `out.first` has been set, so `out` holds nothing usable unless the status is
  // good.
  template <class Tree>
  static json::Status read(const Tree& v, json::TreeSource source, std::pair<double, double>& out) {
    if (!v.is_array()) return std::unexpected(json::invalid_type(json::found_in(v), "a tuple of size 2"));
    // The size has to be settled before `v[0]` and `v[1]` are touched, since indexing a constant
    // JSON array past its end is undefined.
    if (v.size() != 2) return std::unexpected(json::invalid_length(v.size(), "a tuple of size 2"));
    if (auto ok = json::NotMeasuredCodec<double>::read(v[0], source, out.first); !ok) return ok;
    return json::NotMeasuredCodec<double>::read(v[1], source, out.second);
  }
  static void write(json::Writer& w, const std::pair<double, double>& span) {
    // Writes the same two-value array that `read` accepts, so both directions must change
    // together.
    w.begin_array();
    w.number(span.first);
    w.number(span.second);
    w.end_array();
  }
};

}  // namespace stems_json

// Only `projectName`, `destination`, `format` and `tracks` are required; the array form needs the first five
// values (`sampleRate` may be null there) and holds at most 24.
inline auto json_form(json::For<StemsRequest>) {
  using R = StemsRequest;
  // A new field belongs at the end, because the array form goes by position and one put in the
  // middle would shift the values after it. `sampleRate` sits third, before the required `format`
  // and `tracks`, so an array has to hold its place with null. The flags don't share one default:
  // `writeStems` is true when left out, `zip` and `keepReference` are false.
  return json::record<R>(
      "StemsRequest", json::field("projectName", &R::project_name), json::field("destination", &R::destination),
      json::field("sampleRate", &R::sample_rate).with_codec<audio::OptionalWrittenRateCodec>(),
      json::field("format", &R::format), json::field("tracks", &R::tracks),
      json::field("setAside", &R::set_aside).or_default(), json::field("tempo", &R::tempo).or_default(),
      json::field("key", &R::key).or_default(), json::field("genre", &R::genre).or_default(),
      json::field("mood", &R::mood).or_default(), json::field("zip", &R::zip).or_value(false),
      json::field("notes", &R::notes).or_default(), json::field("mode", &R::mode).or_value(StemsMode::AllChannels),
      json::field("layout", &R::layout).or_default(), json::field("writeStems", &R::write_stems).or_value(true),
      json::field("alternates", &R::alternates).or_default(), json::field("altNaming", &R::alt_naming).or_default(),
      json::field("groupOf", &R::group_of).or_default(), json::field("nullAgainst", &R::null_against).or_default(),
      json::field("keepReference", &R::keep_reference).or_value(false),
      json::field("picture", &R::picture).or_default(),
      json::field("spec", &R::spec).or_default().with_codec<stems_json::SpecValueCodec>(),
      json::field("preset", &R::preset).or_default(),
      json::field("tags", &R::tags).or_default().with_codec<stems_json::TagsValueCodec>());
}

inline auto json_form(json::For<StemTrack>) {
  using T = StemTrack;
  // The record is called "PlannedStem" here although the struct is `StemTrack`, so search for both
  // names when tracing one.
  return json::record<T>("PlannedStem", json::field("assetId", &T::asset_id), json::field("name", &T::name),
                         json::field("sourceRel", &T::source_rel), json::field("file", &T::file),
                         json::field("leadSecs", &T::lead_secs), json::field("changes", &T::changes),
                         json::field("goesInto", &T::goes_into).left_out_when_absent());
}

inline auto json_form(json::For<StemMix>) {
  using M = StemMix;
  // `members` and `compared`, the track indexes `stems_run` works with, are not part of the JSON.
  return json::record<M>("PlannedMix", json::field("name", &M::name), json::field("file", &M::file),
                         json::field("tracks", &M::tracks),
                         json::field("compareWith", &M::compare_with).left_out_when_absent());
}

inline auto json_form(json::For<StemsPlan>) {
  using P = StemsPlan;
  // This is a view of the plan, not a copy of it. The lists that drive the run, such as `copies`,
  // `leads`, `outputs` and `references`, are not written, so a plan can't be rebuilt from its
  // JSON, and `send_stems` plans again from the request.
  return json::record<P>("StemsPlan", json::field("folderName", &P::folder_name), json::field("outDir", &P::out_dir),
                         json::field("sampleRate", &P::sample_rate), json::field("format", &P::format),
                         json::field("tempo", &P::tempo), json::field("tempoSource", &P::tempo_source),
                         json::field("key", &P::key), json::field("keySource", &P::key_source),
                         json::field("genre", &P::genre), json::field("mood", &P::mood),
                         json::field("lengthSecs", &P::length_secs), json::field("stems", &P::stems),
                         json::field("totalBytes", &P::total_bytes), json::field("spaceShort", &P::space_short),
                         json::field("zip", &P::zip), json::field("notes", &P::notes), json::field("mode", &P::mode),
                         json::field("grouped", &P::grouped), json::field("alternates", &P::alternates),
                         json::field("nullAgainst", &P::null_against), json::field("picture", &P::picture),
                         json::field("specFile", &P::spec_file), json::field("preset", &P::preset),
                         json::field("tags", &P::tags).with_codec<stems_json::TagsValueCodec>());
}

inline auto json_form(json::For<StemSum>) {
  using S = StemSum;
  // `overSamples` can be above zero while `overSpans` is empty: the run adds the samples clipped
  // in the member files to the count, but has no spans to add for them.
  return json::record<S>(
      "StemSum", json::field("file", &S::file), json::field("peakDbfs", &S::peak_dbfs).null_when_not_measured(),
      json::field("overSamples", &S::over_samples),
      json::field("overSpans", &S::over_spans).with_codec<json::SequenceCodec<stems_json::SpanCodec>>(),
      json::field("said", &S::said));
}

inline auto json_form(json::For<StemNullTest>) {
  using N = StemNullTest;
  return json::record<N>("StemNullTest", json::field("what", &N::what), json::field("residualDb", &N::residual_db),
                         json::field("passed", &N::passed), json::field("said", &N::said));
}

inline auto json_form(json::For<StemsResult>) {
  using R = StemsResult;
  // `files` is a count and `bytes` a sum over the delivered audio alone. The info sheets, the spec
  // file and the build record are in neither.
  return json::record<R>("StemsResult", json::field("outDir", &R::out_dir), json::field("files", &R::files),
                         json::field("bytes", &R::bytes), json::field("sheetPath", &R::sheet_path),
                         json::field("zipPath", &R::zip_path), json::field("sums", &R::sums),
                         json::field("nullTests", &R::null_tests), json::field("specPath", &R::spec_path),
                         json::field("notes", &R::notes));
}

}  // namespace vorn::stems

// Each of these lines needs its matching `VORN_JSON_INSTANTIATE` in records_json.cpp, or callers
// compile and then fail to link. They stand outside the namespace, hence the full type names.
VORN_JSON_EXTERN(read_tree, vorn::stems::StemsRequest);
VORN_JSON_EXTERN(write_compact, vorn::stems::StemsPlan);
VORN_JSON_EXTERN(write_compact, vorn::stems::StemsResult);
