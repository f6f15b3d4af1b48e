#pragma once

// A length's candidates widened for another edit: four variant lists (bit 0 a grid one step finer than Vorn's own,
// bit 1 endings on a button), the sentence that says why an edit from a variant was offered, the making of one
// candidate into an edit that carries it, finding a delivered edit again among the variants, and how many more
// candidates a length has.
//
//   auto context = another_edit_context(planner, ranked.search, ranked.ranked, preferences);
//   const auto& finer = variant_list(*context, 1);

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "core/base/error.hpp"
#include "core/cutdown/edit_renderer.hpp"
#include "core/edits/candidate.hpp"
#include "core/edits/find_edits.hpp"
#include "core/edits/planner.hpp"
#include "core/edits/preferences.hpp"
#include "core/edits/search.hpp"

namespace vorn::edits {

using CandidateList = std::vector<cutdown::Candidate>;

// A variant list keeps at most this many candidates, so the lists a request walks and compares stay bounded.
inline constexpr std::size_t kVariantListCap = 5000;

// The search a variant list comes from: the map, its similarity rows, the length, the step and whether every edit
// ends on a button.
using VariantSearch = std::function<SearchResult(const structure::StructureMap&,
                                                 const std::vector<std::vector<double>>&, double, std::uint64_t, bool)>;

// The variant lists of one length for one request. Belongs to one call on one thread.
struct VariantContext {
  const CutdownPlanner* planner = nullptr;
  const ChoicePreferences* preferences = nullptr;
  double length = 0;                                          // the length the lists are of, seconds
  std::uint64_t step = 1;                                     // Vorn's own cut grid, bars
  std::array<std::shared_ptr<const CandidateList>, 4> slots;  // a filled slot never changes
  bool own_button = false;                                    // Vorn's own first choice ends on a button
  VariantSearch search;                                       // `cutdown_search` when empty
};

// The context of a length's search and its ranked list (sorted with the learnt preferences once they come from
// five choices); none when the search refused or picked nothing.
[[nodiscard]] std::optional<VariantContext> another_edit_context(const CutdownPlanner& planner,
                                                                 const EditSearch& search, CandidateList ranked,
                                                                 const ChoicePreferences& preferences,
                                                                 VariantSearch variant_search = {});

// Variant `variant` (0 to 3) of `context`, searched the first time it is asked for. While the preferences come from
// fewer than five choices the lists are shared with later requests through the planner's variant map.
const CandidateList& variant_list(VariantContext& context, std::size_t variant);

// The note of an edit offered from place `position` (from 0) of variant `variant`, `own` being variant 0.
[[nodiscard]] AskedNote asked_note(std::uint64_t step, std::span<const cutdown::Candidate> own, std::size_t variant,
                                   std::size_t position);

// What making an edit on request needs beside the planner: the render data, the listener, the render rate and the
// renderer (the default one when empty).
struct EditMaking {
  const FindEditsData* data = nullptr;
  const Listener* listener = nullptr;
  std::uint32_t rate = 48000;
  RenderFn render;
};

// `candidate` made into an edit by find edits alone, carrying `note` and its ending's sentences; find edits'
// refusal unchanged (without the note) when it fails.
[[nodiscard]] MadeCutdown make_asked_edit(const CutdownPlanner& planner, const EditMaking& making,
                                          const cutdown::Candidate& candidate, double length, AskedNote note);

// Makes one candidate of a length into an edit that carries its note; `make_asked_edit` bound to its planner and
// making by `asked_edit_maker`.
using AskedEditMaker = std::function<MadeCutdown(const cutdown::Candidate&, double length, AskedNote note)>;
[[nodiscard]] AskedEditMaker asked_edit_maker(const CutdownPlanner& planner, EditMaking making);

// The delivered edit `edit` of `length` (already whole milliseconds and in range) found again among the variants
// and made; fails when the length has no candidates or no variant holds the edit.
[[nodiscard]] Result<MadeCutdown> another_edit_for_delivery(const CutdownPlanner& planner, const AskedEditMaker& make,
                                                            double length, const EditId& edit,
                                                            const ChoicePreferences& preferences,
                                                            const VariantSearch& variant_search = {},
                                                            const LengthSearch& length_search = {});

// How many candidates a length has beyond its picks: those of Vorn's own ranked list, or when there are none the
// first of the button, finer and finer button variants that holds any.
[[nodiscard]] std::uint64_t more_candidates(const CutdownPlanner& planner, const EditSearch& search,
                                            CandidateList ranked, const ChoicePreferences& preferences,
                                            const VariantSearch& variant_search = {});

}  // namespace vorn::edits
