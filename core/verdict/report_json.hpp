#pragma once

// The JSON form of a delivery report, as the check answers it and as the page sends it back to the commands that
// work on a finished check. Keys are written in the order declared here, every key always, an absent value and a
// number that isn't finite as null; the only keys ever left out are a file's "sizeBytes", "book" and "mp3" when
// they weren't gathered. Reading takes an object (keys exact, unknown keys skipped) or an array of the fields in
// this order, and refuses anything else with one sentence; nothing read is checked further than its shape (the
// counts are taken as they stand, not counted again).

#include "core/audio/null_test_json.hpp"
#include "core/json/json.hpp"
#include "core/lexicon/labels_json.hpp"
#include "core/spec/rule_id_json.hpp"
#include "core/spec/spec_json.hpp"
#include "core/spec/version_kind_json.hpp"
#include "core/verdict/found_version_json.hpp"
#include "core/verdict/report.hpp"

namespace vorn::delivery {

inline auto json_form(json::For<Outcome>) {
  return json::enumeration(json::named(Outcome::Pass, "pass"), json::named(Outcome::Fail, "fail"),
                           json::named(Outcome::Warn, "warn"), json::named(Outcome::NotChecked, "notChecked"));
}

inline auto json_form(json::For<SpanKind>) {
  using K = SpanKind;
  return json::enumeration(json::named(K::Clipping, "clipping"), json::named(K::TruePeakOver, "truePeakOver"),
                           json::named(K::ShortTermOver, "shortTermOver"), json::named(K::OutOfPhase, "outOfPhase"),
                           json::named(K::DigitalSilence, "digitalSilence"), json::named(K::LongPause, "longPause"));
}

inline auto json_form(json::For<IntakeFileState>) {
  using S = IntakeFileState;
  return json::enumeration(json::named(S::AsChecked, "asChecked"),
                           json::named(S::ChangedSinceCheck, "changedSinceCheck"),
                           json::named(S::NotInReceipt, "notInReceipt"), json::named(S::Missing, "missing"));
}

inline auto json_form(json::For<IntakeOutcome>) {
  using O = IntakeOutcome;
  return json::enumeration(json::named(O::Accepted, "accepted"), json::named(O::CheckByHand, "checkByHand"),
                           json::named(O::ReplyDrafted, "replyDrafted"), json::named(O::NoReceipt, "noReceipt"));
}

inline auto json_form(json::For<Span>) {
  return json::record<Span>("Span", json::field("kind", &Span::kind), json::field("startSecs", &Span::start_secs),
                            json::field("endSecs", &Span::end_secs), json::field("worst", &Span::worst));
}

inline auto json_form(json::For<QualityFacts>) {
  using Q = QualityFacts;
  return json::record<Q>(
      "QualityFacts", json::field("samplePeakDbfs", &Q::sample_peak_dbfs), json::field("silent", &Q::silent),
      json::field("blank", &Q::blank), json::field("clippedRuns", &Q::clipped_runs),
      json::field("floatOvers", &Q::float_overs), json::field("dcOffsetPct", &Q::dc_offset_pct),
      json::field("dualMono", &Q::dual_mono), json::field("correlation", &Q::correlation),
      json::field("minWindowCorrelation", &Q::min_window_correlation),
      json::field("shortTermMaxLufs", &Q::short_term_max_lufs), json::field("momentaryMaxLufs", &Q::momentary_max_lufs),
      json::field("loudnessRangeLu", &Q::loudness_range_lu), json::field("looksLimited", &Q::looks_limited),
      json::field("plrDb", &Q::plr_db), json::field("firstSoundSecs", &Q::first_sound_secs));
}

inline auto json_form(json::For<BookFacts>) {
  using B = BookFacts;
  return json::record<B>(
      "BookFacts", json::field("rmsDb", &B::rms_db), json::field("peakDb", &B::peak_db),
      json::field("noiseFloorDb", &B::noise_floor_db), json::field("noiseFloorAtSecs", &B::noise_floor_at_secs),
      json::field("digitalSilenceSecs", &B::digital_silence_secs), json::field("headSecs", &B::head_secs),
      json::field("tailSecs", &B::tail_secs), json::field("headDigital", &B::head_digital),
      json::field("tailDigital", &B::tail_digital), json::field("longestPauseSecs", &B::longest_pause_secs),
      json::field("longestPauseAtSecs", &B::longest_pause_at_secs),
      json::field("speechThresholdDb", &B::speech_threshold_db), json::field("spans", &B::spans));
}

inline auto json_form(json::For<Mp3Rate>) {
  using M = Mp3Rate;
  return json::record<M>("Mp3Rate", json::field("constant", &M::constant), json::field("kbps", &M::kbps),
                         json::field("minKbps", &M::min_kbps), json::field("maxKbps", &M::max_kbps),
                         json::field("tag", &M::tag), json::field("frames", &M::frames));
}

inline auto json_form(json::For<VersionGuess>) {
  using V = VersionGuess;
  return json::record<V>("VersionGuess", json::field("kinds", &V::kinds), json::field("confidence", &V::confidence),
                         json::field("reason", &V::reason), json::field("track", &V::track),
                         json::field("trackKey", &V::track_key));
}

// The facts gathered only for some checks (frames, time reference, quality, spans, size, audiobook and MP3 facts)
// may end the array form early; size, audiobook and MP3 facts are left out of the object when absent.
inline auto json_form(json::For<FileFacts>) {
  using F = FileFacts;
  return json::record<F>(
      "FileFacts", json::field("relPath", &F::rel_path), json::field("fileName", &F::file_name),
      json::field("format", &F::format), json::field("formatLabel", &F::format_label),
      json::field("sampleRate", &F::sample_rate), json::field("bitDepth", &F::bit_depth),
      json::field("float", &F::is_float), json::field("channels", &F::channels),
      json::field("durationSecs", &F::duration_secs), json::field("frames", &F::frames).or_default(),
      json::field("timeReference", &F::time_reference).or_default(), json::field("lufs", &F::lufs),
      json::field("truePeakDbtp", &F::true_peak_dbtp), json::field("quality", &F::quality).or_default(),
      json::field("spans", &F::spans).or_default(), json::field("isStem", &F::is_stem),
      json::field("version", &F::version), json::field("sizeBytes", &F::size_bytes).or_default().left_out_when_absent(),
      json::field("book", &F::book).or_default().left_out_when_absent(),
      json::field("mp3", &F::mp3).or_default().left_out_when_absent(), json::field("error", &F::error));
}

inline auto json_form(json::For<TrackVersions>) {
  using T = TrackVersions;
  return json::record<T>("TrackVersions", json::field("track", &T::track), json::field("trackKey", &T::track_key),
                         json::field("found", &T::found), json::field("missing", &T::missing),
                         json::field("stems", &T::stems));
}

// A result read back without severity, advice or spans is must-pass with none; null is refused for all three.
inline auto json_form(json::For<RuleResult>) {
  using R = RuleResult;
  return json::record<R>("RuleResult", json::field("rule", &R::rule), json::field("outcome", &R::outcome),
                         json::field("subject", &R::subject), json::field("track", &R::track),
                         json::field("expected", &R::expected), json::field("found", &R::found),
                         json::field("evidence", &R::evidence), json::field("measured", &R::measured),
                         json::field("severity", &R::severity).or_default(), json::field("fix", &R::fix).or_default(),
                         json::field("spans", &R::spans).or_default());
}

inline auto json_form(json::For<TrackNull>) {
  return json::record<TrackNull>("TrackNull", json::field("track", &TrackNull::track),
                                 json::field("result", &TrackNull::result));
}

inline auto json_form(json::For<PlainItem>) {
  using I = PlainItem;
  return json::record<I>("PlainItem", json::field("what", &I::what), json::field("where", &I::where),
                         json::field("fix", &I::fix), json::field("blocks", &I::blocks), json::field("kind", &I::kind));
}

inline auto json_form(json::For<PlainFile>) {
  using P = PlainFile;
  return json::record<P>("PlainFile", json::field("subject", &P::subject), json::field("verdict", &P::verdict),
                         json::field("items", &P::items));
}

inline auto json_form(json::For<PlainSummary>) {
  using P = PlainSummary;
  return json::record<P>("PlainSummary", json::field("headline", &P::headline), json::field("files", &P::files));
}

// A report sent back without "plain" reads with an empty summary; every other key is required.
inline auto json_form(json::For<DeliveryReport>) {
  using D = DeliveryReport;
  return json::record<D>(
      "DeliveryReport", json::field("root", &D::root), json::field("spec", &D::spec), json::field("files", &D::files),
      json::field("tracks", &D::tracks), json::field("looseStems", &D::loose_stems),
      json::field("results", &D::results), json::field("nullTests", &D::null_tests), json::field("counts", &D::counts),
      json::field("passed", &D::passed), json::field("notes", &D::notes), json::field("plain", &D::plain).or_default());
}

}  // namespace vorn::delivery

VORN_JSON_EXTERN(read_tree, vorn::delivery::DeliveryReport);
VORN_JSON_EXTERN(write_compact, vorn::delivery::DeliveryReport);
