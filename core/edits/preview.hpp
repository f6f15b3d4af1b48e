#pragma once

// The track map the Cutdowns screen opens on: the track's bars and sections with the hook marked, its stems, the
// audio files left out and why, which mixes can be made, and for every asked length the candidate edits in the
// order they are offered (the search's ranking, refined by the user's past choices once there are enough).
//
//   auto map = cutdown_preview_map(planner, {60, 30, 15}, preferences);
//   if (map) send(*track_map_json(*map));
//
// Works on copies of the planner's shared search results: a preview of lengths already searched only copies and
// reorders.

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "core/base/error.hpp"
#include "core/cutdown/edit_renderer.hpp"
#include "core/edits/candidate.hpp"
#include "core/edits/planner.hpp"
#include "core/edits/preferences.hpp"
#include "core/edits/variants.hpp"
#include "core/json/error.hpp"
#include "core/structure/track_stems.hpp"

namespace vorn::edits {

// One candidate as the track map shows it.
struct CandidateView {
  std::vector<BarSegment> segments;
  std::string kind;
  std::string confidence;  // "Unsure" when the candidate has none
  double score = 0;
  std::vector<double> join_q;      // one per join
  std::vector<double> lead_shift;  // one per join; written as the vocal shift
  double hook_at = 0;
  std::string end_kind;
  bool asked = false;  // an edit made on request; written only when set
  bool operator==(const CandidateView&) const = default;
};

// The view of `candidate`, never asked.
[[nodiscard]] CandidateView preview_candidate(const cutdown::Candidate& candidate);

struct PreviewSection {
  std::uint64_t start = 0;
  std::uint64_t end = 0;
  std::string label;
  bool hook = false;  // one of the hook's sections
  bool operator==(const PreviewSection&) const = default;
};

// The offered candidates of one asked length.
struct PreviewLength {
  double length = 0;  // seconds, to the millisecond
  std::optional<std::string> refused;
  std::vector<std::string> notes;
  std::vector<CandidateView> candidates;  // in the order offered
  bool learnt = false;                    // the learnt preferences changed that order
  std::uint64_t more = 0;                 // further candidates another edit can still offer
  bool operator==(const PreviewLength&) const = default;
};

// Whether a mix can be made from the track's stems, and the sentence when it can't.
struct MixTypeOffer {
  std::string mix;  // "full", "instrumental" or "underscore"
  bool made = false;
  std::optional<std::string> why;
  bool operator==(const MixTypeOffer&) const = default;
};

using NamePair = std::pair<std::string, std::string>;

// Fields in the order they are written.
struct TrackMap {
  std::string track;
  double duration = 0;
  std::optional<double> tempo;
  std::optional<std::uint64_t> meter;
  std::string key;
  bool grid = false;
  std::vector<double> bars;
  std::vector<PreviewSection> sections;
  std::string ending;                   // how the song ends, in words
  std::vector<NamePair> stems;          // name and group of each stem
  std::vector<NamePair> roles;          // stem and sentence; left empty here, the preview's job fills it
  std::vector<std::string> left_out;    // files not used as stems, the others with their reasons
  std::vector<PreviewLength> lengths;   // in the asked order
  std::vector<MixTypeOffer> mix_types;  // full, instrumental, underscore
  std::string stems_key;
  bool operator==(const TrackMap&) const = default;
};

// The map of `planner`'s track for `lengths` seconds each. Fails for the whole list, with "A cutdown can be 5 to
// 300 seconds long.", when any length is outside 5 to 300 s or not finite; a length the search finds nothing for
// carries the search's own refusal. The searches default to the planner's own.
[[nodiscard]] Result<TrackMap> cutdown_preview_map(const CutdownPlanner& planner, std::span<const double> lengths,
                                                   const ChoicePreferences& preferences,
                                                   const LengthSearch& length_search = {},
                                                   const VariantSearch& variant_search = {});

// The files of the track's folder that are not used as stems: the stems found to be mixes of the others by name,
// then each file the stem list or the per-stem pass (a copy of a stem) set aside as "{name}: {reason}".
[[nodiscard]] std::vector<std::string> left_out_files(std::span<const std::filesystem::path> found,
                                                      std::span<const structure::OtherFile> others);

// The three mixes in order, "full" always made, "instrumental" when a stem is a vocal, "underscore" when one is a
// vocal, a lead or effects.
[[nodiscard]] std::vector<MixTypeOffer> mix_type_offers(std::span<const structure::StemInfo> stems);

// The track map as the page reads it: compact JSON in field order, a number that isn't finite as null, a candidate's
// `asked` only when set.
[[nodiscard]] std::expected<std::string, json::Error> track_map_json(const TrackMap& map);
[[nodiscard]] std::expected<std::string, json::Error> candidate_view_json(const CandidateView& view);

}  // namespace vorn::edits
