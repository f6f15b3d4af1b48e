#pragma once

// The JSON form of a delivery spec, one description for the file (`.vornspec`), the spec inside a receipt or a
// studio profile, and the command boundary. Keys and names match exactly, letter case included; a key a record
// doesn't know is skipped with its value. Read from a parsed tree, keys come in ascending byte order (the parse
// refused a key given twice); read straight from text, they come in text order and a key given twice is refused,
// the failure ending with its line and column. A record may also come as the array of its values in key order.
// Which keys the writer always writes, writes as null or leaves out is fixed key by key below.

#include <expected>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/json/json.hpp"
#include "core/spec/rule_id_json.hpp"
#include "core/spec/spec.hpp"
#include "core/spec/version_kind_json.hpp"
#include "core/tags/tag_field_json.hpp"

namespace vorn::delivery {

inline auto json_form(json::For<DeliveryFormat>) {
  using F = DeliveryFormat;
  return json::enumeration(json::named(F::Wav, "wav"), json::named(F::Aiff, "aiff"), json::named(F::Flac, "flac"),
                           json::named(F::Mp3, "mp3"), json::named(F::M4a, "m4a"), json::named(F::Ogg, "ogg"));
}

inline auto json_form(json::For<AppliesTo>) {
  return json::enumeration(json::named(AppliesTo::Mixes, "mixes"), json::named(AppliesTo::All, "all"));
}

inline auto json_form(json::For<QualityScope>) {
  return json::enumeration(json::named(QualityScope::All, "all"), json::named(QualityScope::Mixes, "mixes"),
                           json::named(QualityScope::Stems, "stems"));
}

inline auto json_form(json::For<BookNaming>) {
  return json::enumeration(json::named(BookNaming::IsbnPartOfTotal, "isbnPartOfTotal"),
                           json::named(BookNaming::IsbnNumbered, "isbnNumbered"));
}

inline auto json_form(json::For<OriginKind>) {
  return json::enumeration(json::named(OriginKind::Official, "official"), json::named(OriginKind::Customer, "customer"),
                           json::named(OriginKind::VornExample, "vornExample"));
}

// Every list is written, empty ones as [].
inline auto json_form(json::For<AudioRules>) {
  using A = AudioRules;
  return json::record<A>("AudioRules", json::field("sampleRates", &A::sample_rates).or_default(),
                         json::field("bitDepths", &A::bit_depths).or_default(),
                         json::field("formats", &A::formats).or_default(),
                         json::field("channels", &A::channels).or_default());
}

inline auto json_form(json::For<NamingRule>) {
  using N = NamingRule;
  return json::record<N>("NamingRule", json::field("pattern", &N::pattern),
                         json::field("includeStems", &N::include_stems).or_value(false));
}

inline auto json_form(json::For<StemsTogetherRule>) {
  using S = StemsTogetherRule;
  return json::record<S>("StemsTogetherRule", json::field("toleranceFrames", &S::tolerance_frames).or_value(0));
}

// `preset` is always written (null when none); `dialogueGated` only when on; the optional limits only when set.
inline auto json_form(json::For<LoudnessRule>) {
  using L = LoudnessRule;
  return json::record<L>("LoudnessRule", json::field("preset", &L::preset).or_default(),
                         json::field("targetLufs", &L::target_lufs), json::field("toleranceLu", &L::tolerance_lu),
                         json::field("appliesTo", &L::applies_to).or_value(AppliesTo::Mixes),
                         json::field("dialogueGated", &L::dialogue_gated).or_value(false).left_out_when_default(),
                         json::field("maxShortTermLufs", &L::max_short_term_lufs).or_default().left_out_when_absent(),
                         json::field("maxRangeLu", &L::max_range_lu).or_default().left_out_when_absent(),
                         json::field("minRangeLu", &L::min_range_lu).or_default().left_out_when_absent());
}

// `toleranceDb` is left out when it is zero (either sign); a value that isn't a number is written, as null.
inline auto json_form(json::For<TruePeakRule>) {
  using T = TruePeakRule;
  return json::record<T>("TruePeakRule", json::field("maxDbtp", &T::max_dbtp),
                         json::field("toleranceDb", &T::tolerance_db).or_value(0.0).left_out_when_default(),
                         json::field("appliesTo", &T::applies_to).or_value(AppliesTo::Mixes));
}

// The switches and the scope are always written, the limits only when set.
inline auto json_form(json::For<QualityRules>) {
  using Q = QualityRules;
  return json::record<Q>("QualityRules", json::field("noClipping", &Q::no_clipping).or_value(false),
                         json::field("maxDcOffsetPct", &Q::max_dc_offset_pct).or_default().left_out_when_absent(),
                         json::field("noSilentFiles", &Q::no_silent_files).or_value(false),
                         json::field("minHeadroomDb", &Q::min_headroom_db).or_default().left_out_when_absent(),
                         json::field("noLimiting", &Q::no_limiting).or_value(false),
                         json::field("noDualMono", &Q::no_dual_mono).or_value(false),
                         json::field("minCorrelation", &Q::min_correlation).or_default().left_out_when_absent(),
                         json::field("appliesTo", &Q::applies_to).or_value(QualityScope::All));
}

inline auto json_form(json::For<NullRule>) {
  return json::record<NullRule>("NullRule", json::field("maxResidualDb", &NullRule::max_residual_db));
}

// A range with neither bound is written as {}.
inline auto json_form(json::For<SecsRange>) {
  using S = SecsRange;
  return json::record<S>("SecsRange", json::field("min", &S::min).or_default().left_out_when_absent(),
                         json::field("max", &S::max).or_default().left_out_when_absent());
}

// The seven switches are always written; every other key only when set.
inline auto json_form(json::For<AudiobookRules>) {
  using A = AudiobookRules;
  return json::record<A>("AudiobookRules", json::field("rmsMinDb", &A::rms_min_db).or_default().left_out_when_absent(),
                         json::field("rmsMaxDb", &A::rms_max_db).or_default().left_out_when_absent(),
                         json::field("peakMaxDb", &A::peak_max_db).or_default().left_out_when_absent(),
                         json::field("noiseFloorMaxDb", &A::noise_floor_max_db).or_default().left_out_when_absent(),
                         json::field("noDigitalSilence", &A::no_digital_silence).or_value(false),
                         json::field("headRoomTone", &A::head_room_tone).or_default().left_out_when_absent(),
                         json::field("tailRoomTone", &A::tail_room_tone).or_default().left_out_when_absent(),
                         json::field("maxPauseSecs", &A::max_pause_secs).or_default().left_out_when_absent(),
                         json::field("mp3ConstantBitRate", &A::mp3_constant_bit_rate).or_value(false),
                         json::field("mp3MinKbps", &A::mp3_min_kbps).or_default().left_out_when_absent(),
                         json::field("maxFileSecs", &A::max_file_secs).or_default().left_out_when_absent(),
                         json::field("maxFileMb", &A::max_file_mb).or_default().left_out_when_absent(),
                         json::field("maxBookMb", &A::max_book_mb).or_default().left_out_when_absent(),
                         json::field("consistent", &A::consistent).or_value(false),
                         json::field("maxRmsSpreadDb", &A::max_rms_spread_db).or_default().left_out_when_absent(),
                         json::field("openingCredits", &A::opening_credits).or_value(false),
                         json::field("closingCredits", &A::closing_credits).or_value(false),
                         json::field("retailSample", &A::retail_sample).or_default().left_out_when_absent(),
                         json::field("noRetailSample", &A::no_retail_sample).or_value(false),
                         json::field("chapterNumbering", &A::chapter_numbering).or_value(false),
                         json::field("naming", &A::naming).or_default().left_out_when_absent());
}

// All four keys are always written.
inline auto json_form(json::For<MetadataRules>) {
  using M = MetadataRules;
  return json::record<M>("MetadataRules", json::field("required", &M::required).or_default(),
                         json::field("requiredOnStems", &M::required_on_stems).or_value(false),
                         json::field("validCodes", &M::valid_codes).or_value(false),
                         json::field("sameAcrossVersions", &M::same_across_versions).or_default());
}

// `kind`, `source` and `checked` are always written; the marks of an edit only when they are set.
inline auto json_form(json::For<Origin>) {
  using O = Origin;
  return json::record<O>("Origin", json::field("kind", &O::kind), json::field("source", &O::source).or_default(),
                         json::field("checked", &O::checked).or_default(),
                         json::field("changedByYou", &O::changed_by_you).or_value(false).left_out_when_default(),
                         json::field("changedOn", &O::changed_on).or_default().left_out_when_empty(),
                         json::field("basedOnRevision", &O::based_on_revision).or_default().left_out_when_absent());
}

inline auto json_form(json::For<SpecChange>) {
  using C = SpecChange;
  return json::record<C>("SpecChange", json::field("revision", &C::revision),
                         json::field("date", &C::date).or_default(), json::field("changes", &C::changes).or_default());
}

// `vornspec` and `name` are required; every other key has a default. The first twelve keys and `nullTest` are
// always written (an absent rule as null); the others only when set or not empty.
inline auto json_form(json::For<DeliverySpec>) {
  using D = DeliverySpec;
  return json::record<D>(
      "DeliverySpec", json::field("vornspec", &D::vornspec), json::field("name", &D::name),
      json::field("revision", &D::revision).or_value(1), json::field("author", &D::author).or_default(),
      json::field("notes", &D::notes).or_default(), json::field("audio", &D::audio).or_default(),
      json::field("naming", &D::naming).or_default(), json::field("versions", &D::versions).or_default(),
      json::field("requireStems", &D::require_stems).or_value(false),
      json::field("loudness", &D::loudness).or_default(), json::field("truePeak", &D::true_peak).or_default(),
      json::field("maxLengthVarianceSecs", &D::max_length_variance_secs).or_default(),
      json::field("maxLengthVarianceFrames", &D::max_length_variance_frames).or_default().left_out_when_absent(),
      json::field("nullTest", &D::null_test).or_default(),
      json::field("quality", &D::quality).or_default().left_out_when_absent(),
      json::field("stemsStartTogether", &D::stems_start_together).or_default().left_out_when_absent(),
      json::field("severity", &D::severity).or_default().left_out_when_empty(),
      json::field("origin", &D::origin).or_default().left_out_when_absent(),
      json::field("audiobook", &D::audiobook).or_default().left_out_when_absent(),
      json::field("metadata", &D::metadata).or_default().left_out_when_absent(),
      json::field("id", &D::id).or_default().left_out_when_empty(),
      json::field("changelog", &D::changelog).or_default().left_out_when_empty());
}

// Every key is always written, `log` also when empty.
inline auto json_form(json::For<RevisionGap>) {
  using G = RevisionGap;
  return json::record<G>("RevisionGap", json::field("name", &G::name), json::field("id", &G::id),
                         json::field("from", &G::from), json::field("to", &G::to), json::field("changes", &G::changes),
                         json::field("log", &G::log));
}

// A list of specs (the specs of a studio profile) from a parsed tree: an array, each element read as a spec; the
// first element refused ends the reading with its failure.
std::expected<std::vector<DeliverySpec>, json::Error> deserialize_spec_list(const nlohmann::json& value);

}  // namespace vorn::delivery

VORN_JSON_EXTERN(read_text, vorn::delivery::DeliverySpec);
VORN_JSON_EXTERN(read_tree, vorn::delivery::DeliverySpec);
VORN_JSON_EXTERN(read_tree, std::optional<vorn::delivery::DeliverySpec>);
VORN_JSON_EXTERN(write_compact, vorn::delivery::DeliverySpec);
VORN_JSON_EXTERN(write_indented, vorn::delivery::DeliverySpec);
