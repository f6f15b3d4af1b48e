#pragma once

// The search for the cutdown edits of one target length: lists of whole-bar stretches of the song, played in song
// order, that keep one hook phrase whole and end on the song's own ending or on a button (a strong bar line left to
// ring out). Every possible edit on the cut grid is handed to the join checks; those that pass are scored, ranked,
// and up to three varied ones picked. When none exists the search says why in one sentence: a refusal is a value,
// not an error. The structure map and the bar similarity rows are only read; nothing is rendered.
//
//   const SearchResult found = search_own_ending_first(map, map.similarity, 30.0, 4);
//   if (found.summary.refusal) show(*found.summary.refusal);

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core/cutdown/edit_renderer.hpp"
#include "core/edits/scoring.hpp"
#include "core/structure/structure_map.hpp"

namespace vorn::edits {

// The summary of one search for one length.
struct EditSearch {
  std::vector<cutdown::Candidate> picks;       // up to three varied edits, best first, each with its confidence word
  std::vector<std::string> notes;              // how the search had to bend its rules
  std::vector<BarSegment> phrases;             // the hook phrases, one of which every edit keeps whole
  std::vector<cutdown::Candidate> top;         // copies of the first 24 ranked edits, without confidence words
  std::optional<std::string> refusal;          // why no edit exists; absent when some were found
  double length = 0;                           // the target length as asked, seconds
  std::uint64_t step = 1;                      // the bar step of the cut grid actually used
  std::uint64_t phrase_bars = 0;               // bars per hook phrase; 0 when the phrases are whole hook sections
  std::uint64_t found = 0;                     // edits that passed the checks
  std::map<std::string, std::uint64_t> tally;  // join problem words with the number of edits each stopped
  bool operator==(const EditSearch&) const = default;
};

// A summary with every edit that passed, best first (equal scores in the order they were found).
struct SearchResult {
  EditSearch summary;
  std::vector<cutdown::Candidate> ranked;
};

// The hook phrases every edit of a `length`-second search must keep one of whole, with the bars per phrase (0 when
// they are whole hook sections).
struct HookPhrases {
  std::vector<BarSegment> phrases;
  std::uint64_t phrase_bars = 0;
};
[[nodiscard]] HookPhrases hook_phrases(const structure::StructureMap& map, double length);

// Edits of `length` seconds cut on a grid of `step` bars (0 counts as 1) within sections, all ending on a button
// when `on_button` is set, else all on the song's own ending; a coarser grid that finds nothing tries the next finer
// one (4, then 2, then 1 bar).
[[nodiscard]] SearchResult cutdown_search(const structure::StructureMap& map,
                                          const std::vector<std::vector<double>>& similarity, double length,
                                          std::uint64_t step, bool on_button);

// The song's own ending first when it has a real one, buttons when that finds nothing (or the song has none).
[[nodiscard]] SearchResult search_own_ending_first(const structure::StructureMap& map,
                                                   const std::vector<std::vector<double>>& similarity, double length,
                                                   std::uint64_t step);

// The room the search leaves the ending of its own `length`-second edits, seconds: how long a button rings out
// after its last bar at least and at most, how much of a real ending's tail is kept at most, and how much shorter
// than the length an edit on a real ending may run when it plays the song's whole tail.
struct EndingRoom {
  double ring_least = 0;
  double ring_most = 0;
  double kept_tail_most = 0;
  double natural_shortfall = 0;
};
[[nodiscard]] EndingRoom ending_room(double length);

// The button-ending search's summary alone.
[[nodiscard]] EditSearch search_summary(const structure::StructureMap& map,
                                        const std::vector<std::vector<double>>& similarity, double length,
                                        std::uint64_t step);

}  // namespace vorn::edits
