/*
 * Gathers what the Cutdowns screen shows of one track and writes it as JSON. The map function
 * first checks the lengths, then copies the track's facts from the structure map, and for each
 * length takes ranked candidates from the planner, counts what could still be offered and turns
 * the picks into views. Sections, mix offers and left-out files are derived from the same planner
 * afterwards. The `json_form` functions tie each member to the name it is written under, so
 * renaming a member leaves the output alone while changing a string alters what the page receives.
 */
#include "core/edits/preview.hpp"

#include <algorithm>
#include <cmath>
#include <utility>

#include "core/json/json.hpp"
#include "core/structure/numeric.hpp"
#include "core/structure/stems_key.hpp"
#include "core/structure/structure_map_json.hpp"

namespace vorn::edits {

namespace json_detail {

using NamePairCodec =
    structure::json_detail::PairCodec<NamePair, std::string, &NamePair::first, json::Codec<std::string>, std::string,
                                      &NamePair::second, json::Codec<std::string>>;
using NamePairsCodec = json::SequenceCodec<NamePairCodec>;

// A mix offer as the three-element array [mix, made, why or null]. The track map is only ever written.
struct MixTypeOfferCodec {
  static constexpr std::string_view expected = "a mix type offer";
  // `why` is written even when it is empty, so the array keeps three elements and a reader can go
  // by position.
  static void write(json::Writer& w, const MixTypeOffer& offer) {
    w.begin_array();
    json::write(w, offer.mix);
    json::write(w, offer.made);
    json::write(w, offer.why);
    w.end_array();
  }
};
using MixTypeOffersCodec = json::SequenceCodec<MixTypeOfferCodec>;

}  // namespace json_detail

inline auto json_form(json::For<CandidateView>) {
  using V = CandidateView;
  return json::record<V>(
      "CandidateView", json::field("segments", &V::segments).with_codec<json_detail::SegmentsCodec>(),
      json::field("kind", &V::kind), json::field("confidence", &V::confidence), json::field("score", &V::score),
      json::field("joinQ", &V::join_q), json::field("vocalShift", &V::lead_shift), json::field("hookAt", &V::hook_at),
      json::field("endKind", &V::end_kind), json::field("asked", &V::asked).or_default().left_out_when_default());
}

inline auto json_form(json::For<PreviewSection>) {
  using S = PreviewSection;
  return json::record<S>("PreviewSection", json::field("start", &S::start), json::field("end", &S::end),
                         json::field("label", &S::label), json::field("hook", &S::hook));
}

inline auto json_form(json::For<PreviewLength>) {
  using L = PreviewLength;
  return json::record<L>("PreviewLength", json::field("length", &L::length), json::field("refused", &L::refused),
                         json::field("notes", &L::notes), json::field("candidates", &L::candidates),
                         json::field("learnt", &L::learnt), json::field("more", &L::more));
}

// `NamePair` is only an alias of a standard pair, so the stems and roles name their codec at the
// field, as the mix offers do.
inline auto json_form(json::For<TrackMap>) {
  using M = TrackMap;
  return json::record<M>("TrackMap", json::field("track", &M::track), json::field("duration", &M::duration),
                         json::field("tempo", &M::tempo), json::field("meter", &M::meter), json::field("key", &M::key),
                         json::field("grid", &M::grid), json::field("bars", &M::bars),
                         json::field("sections", &M::sections), json::field("ending", &M::ending),
                         json::field("stems", &M::stems).with_codec<json_detail::NamePairsCodec>(),
                         json::field("roles", &M::roles).with_codec<json_detail::NamePairsCodec>(),
                         json::field("leftOut", &M::left_out), json::field("lengths", &M::lengths),
                         json::field("mixTypes", &M::mix_types).with_codec<json_detail::MixTypeOffersCodec>(),
                         json::field("stemsKey", &M::stems_key));
}

std::expected<std::string, json::Error> track_map_json(const TrackMap& map) { return json::write_compact(map); }

std::expected<std::string, json::Error> candidate_view_json(const CandidateView& view) {
  return json::write_compact(view);
}

// Copies just what the screen needs; rendering details such as the carry flags, the pad and the
// button bar stay behind in the planner's candidate.
CandidateView preview_candidate(const cutdown::Candidate& candidate) {
  return CandidateView{.segments = candidate.segments,
                       .kind = candidate.kind,
                       .confidence = candidate.confidence.value_or("Unsure"),
                       .score = candidate.score,
                       .join_q = candidate.join_q,
                       .lead_shift = candidate.lead_shift,
                       .hook_at = candidate.hook_at,
                       .end_kind = candidate.end_kind,
                       .asked = false};
}

// Only file names are kept, so two files of the same name in different folders read alike. Nothing
// is merged: a path present in both lists gives two entries, one bare and one with its reason.
std::vector<std::string> left_out_files(std::span<const std::filesystem::path> found,
                                        std::span<const structure::OtherFile> others) {
  std::vector<std::string> out;
  out.reserve(found.size() + others.size());
  for (const auto& path : found) out.push_back(path.filename().string());
  for (const auto& other : others) {
    out.push_back(other.path.filename().string() + ": " + structure::left_out_reason(other));
  }
  return out;
}

std::vector<MixTypeOffer> mix_type_offers(std::span<const structure::StemInfo> stems) {
  // True when some stem's group equals one of the names exactly, capitals included. Without stems
  // it is false, which leaves the full mix as the only one on offer.
  const auto any_group = [&](std::initializer_list<std::string_view> groups) {
    return std::any_of(stems.begin(), stems.end(), [&](const structure::StemInfo& stem) {
      return std::find(groups.begin(), groups.end(), stem.group) != groups.end();
    });
  };
  const bool vocal = any_group({"vocal"});
  // A wider test than `vocal`: a track with a lead but no vocal can have an underscore, while its
  // instrumental is turned down with a sentence.
  const bool voiced = any_group({"fx", "lead", "vocal"});
  // `made` and `why` move together: the sentence is present exactly when the mix can't be made.
  return {
      MixTypeOffer{.mix = "full", .made = true, .why = std::nullopt},
      MixTypeOffer{
          .mix = "instrumental",
          .made = vocal,
          .why = vocal ? std::nullopt : std::optional<std::string>("no vocal stems found: it would be the full mix")},
      MixTypeOffer{
          .mix = "underscore",
          .made = voiced,
          .why = voiced ? std::nullopt
                        : std::optional<std::string>("no vocal, lead or FX stems found: it would be the full mix")},
  };
}

namespace {

PreviewLength length_entry(const CutdownPlanner& planner, double length, const ChoicePreferences& preferences,
                           const LengthSearch& length_search, const VariantSearch& variant_search) {
  // This is the caller's own copy, so moving strings out of it below leaves the planner's shared
  // result intact.
  RankedCandidates ranked = ranked_candidates(planner, length, preferences, length_search);
  PreviewLength entry;
  // Has to run before the moves below, because it reads the same `ranked.search` whose refusal and
  // notes are then taken away.
  entry.more = more_candidates(planner, ranked.search, ranked.ranked, preferences, variant_search);
  entry.length = length;
  entry.refused = std::move(ranked.search.refusal);
  entry.notes = std::move(ranked.search.notes);
  entry.candidates.reserve(ranked.search.picks.size());
  // The picks are already in their offered order, so the views are appended without another sort.
  for (const auto& pick : ranked.search.picks) entry.candidates.push_back(preview_candidate(pick));
  entry.learnt = ranked.reordered;
  return entry;
}

}  // namespace

Result<TrackMap> cutdown_preview_map(const CutdownPlanner& planner, std::span<const double> lengths,
                                     const ChoicePreferences& preferences, const LengthSearch& length_search,
                                     const VariantSearch& variant_search) {
  const structure::StructureMap& map = planner.map();
  // Every length is checked before any is searched: one out of range refuses the whole screen.
  for (const double length : lengths) {
    // Written as a negated range so that NaN, which fails both comparisons, is refused too.
    // Exactly 5 and 300 pass. The test sees the length before rounding, so 4.9996 is refused
    // although it would round to 5.
    if (!(length >= 5 && length <= 300)) {
      return std::unexpected(message_error("A cutdown can be 5 to 300 seconds long."));
    }
  }

  TrackMap out;
  out.track = map.id;
  out.duration = map.duration;
  out.tempo = map.tempo;
  out.meter = map.meter;
  out.key = map.key;
  out.grid = map.grid;
  out.bars = map.bars;
  out.ending = map.ending.say;
  out.stems.reserve(map.stems.size());
  for (const auto& stem : map.stems) out.stems.emplace_back(stem.name, stem.group);

  out.lengths.reserve(lengths.size());
  for (const double length : lengths) {
    // Rounding comes before the search because the planner's memo is keyed by exact bits: 29.9999
    // and 30 both become 30 and share one entry.
    out.lengths.push_back(
        length_entry(planner, structure::round_to(length, 3), preferences, length_search, variant_search));
  }

  // Copied and sorted because the binary search below needs ascending numbers. Without a hook the
  // list stays empty and no section is marked.
  std::vector<std::uint64_t> hook_sections;
  if (map.hook) hook_sections = map.hook->sections;
  std::sort(hook_sections.begin(), hook_sections.end());
  out.sections.reserve(map.sections.size());
  for (std::uint64_t i = 0; i < map.sections.size(); ++i) {
    const structure::Section& section = map.sections[i];
    out.sections.push_back(PreviewSection{.start = section.start,
                                          .end = section.end,
                                          .label = section.label,
                                          .hook = std::binary_search(hook_sections.begin(), hook_sections.end(), i)});
  }

  out.mix_types = mix_type_offers(map.stems);
  // A copy, since the planner is shared read-only between threads. The order of appending is the
  // order shown: files set aside by the stem list, then copies of a stem, then skipped files.
  std::vector<structure::OtherFile> others = planner.track().others;
  others.insert(others.end(), planner.stems().copies.begin(), planner.stems().copies.end());
  others.insert(others.end(), planner.stems().skipped.begin(), planner.stems().skipped.end());
  out.left_out = left_out_files(planner.stems().found, others);
  out.stems_key = structure::stems_key(planner.track().stems, structure::kCutdownStemsKeyKind);
  return out;
}

}  // namespace vorn::edits
