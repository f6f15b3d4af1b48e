/*
 * Widens one length's ranked edits into four lists that are built only when asked for. A context
 * starts with the caller's ranked list in slot 0; the other slots are filled on first use, from
 * the planner's shared store or by a new search. One entry point walks the lists to find a
 * delivered edit again and hand it to the maker, the other to count the edits beyond the picks. An
 * odd variant is its finer search less what the even variant before it holds, so asking for one
 * fills both slots.
 */
#include "core/edits/variants.hpp"

#include <algorithm>
#include <bit>
#include <set>
#include <string>
#include <utility>

namespace vorn::edits {

namespace {

constexpr std::string_view kButton = "button";

bool learnt(const ChoicePreferences& preferences) { return preferences.records >= kLearntFromRecords; }

// The sort is stable, so candidates the preferences don't tell apart stay in the order the search
// gave them.
void sort_learnt(const ChoicePreferences& preferences, CandidateList& list) {
  std::stable_sort(list.begin(), list.end(), [&](const cutdown::Candidate& a, const cutdown::Candidate& b) {
    return ranks_before(preferences, a, b);
  });
}

VariantKey variant_key(const VariantContext& context, std::size_t variant) {
  // The length goes in by its exact bits, with no rounding: two lengths that differ in the last
  // bit have different keys.
  return {std::bit_cast<std::uint64_t>(context.length), variant};
}

// The grid of a variant, or none when a finer variant has no finer grid to take.
std::optional<std::uint64_t> variant_grid(std::uint64_t step, std::size_t variant) {
  // With a step of 4, variants 0 and 2 search at 4 bars and 1 and 3 at 2 bars; with a step of 1
  // the odd variants have no grid and stay empty.
  if (variant % 2 == 0) return step;
  if (step == 4) return 2;
  if (step == 2) return 1;
  return std::nullopt;
}

CandidateList searched_variant(VariantContext& context, std::size_t variant) {
  const std::optional<std::uint64_t> grid = variant_grid(context.step, variant);
  // When the own choices already end on a button, variants 2 and 3 would only repeat 0 and 1.
  if (!grid || (variant >= 2 && context.own_button)) return {};
  std::set<std::vector<BarSegment>> coarser;
  if (variant % 2 == 1) {
    // The recursion goes one level deep, since variant - 1 is even here.
    for (const cutdown::Candidate& c : variant_list(context, variant - 1)) coarser.insert(c.segments);
  }
  const CutdownPlanner& planner = *context.planner;
  const bool on_button = variant >= 2 || context.own_button;
  SearchResult found = context.search
                           ? context.search(planner.map(), planner.similarity(), context.length, *grid, on_button)
                           : cutdown_search(planner.map(), planner.similarity(), context.length, *grid, on_button);
  CandidateList list = std::move(found.ranked);
  apply_confidence_words(planner.map().grid, list);
  if (learnt(*context.preferences)) sort_learnt(*context.preferences, list);
  // Repeats go before the cap is applied, so they don't use up places in the list.
  std::erase_if(list, [&](const cutdown::Candidate& c) { return coarser.contains(c.segments); });
  if (list.size() > kVariantListCap) list.resize(kVariantListCap);
  return list;
}

}  // namespace

std::optional<VariantContext> another_edit_context(const CutdownPlanner& planner, const EditSearch& search,
                                                   CandidateList ranked, const ChoicePreferences& preferences,
                                                   VariantSearch variant_search) {
  // This has to come first: the ending kind below is read from the first pick.
  if (search.picks.empty() || search.refusal) return std::nullopt;
  VariantContext context;
  // Planner and preferences are borrowed, so both must outlive the context.
  context.planner = &planner;
  context.preferences = &preferences;
  context.length = search.length;
  context.step = std::max<std::uint64_t>(search.step, 1);
  context.own_button = search.picks.front().end_kind == kButton;
  context.search = std::move(variant_search);
  if (learnt(preferences)) sort_learnt(preferences, ranked);
  context.slots[0] = std::make_shared<const CandidateList>(std::move(ranked));
  return context;
}

const CandidateList& variant_list(VariantContext& context, std::size_t variant) {
  // A variant above 3 throws here. The reference stays good while the search below fills another
  // slot, because the array never moves its elements.
  std::shared_ptr<const CandidateList>& slot = context.slots.at(variant);
  if (slot) return *slot;
  // A learnt order belongs to one set of preferences, so those lists stay in this context and are
  // neither read from nor put in the shared store.
  const bool shared = !learnt(*context.preferences);
  if (shared) {
    if (auto hit = context.planner->variants.find(variant_key(context, variant))) {
      slot = std::move(hit);
      return *slot;
    }
  }
  auto list = std::make_shared<const CandidateList>(searched_variant(context, variant));
  // The slot takes its share before the pointer is moved into the store.
  slot = list;
  if (shared) context.planner->variants.store(variant_key(context, variant), std::move(list));
  return *slot;
}

AskedNote asked_note(std::uint64_t step, std::span<const cutdown::Candidate> own, std::size_t variant,
                     std::size_t position) {
  std::string say = "Another edit, as you asked: ";
  if (variant == 0) {
    say += "number " + std::to_string(position + 1) + " of " + std::to_string(own.size()) +
           " in Vorn's own order for this length.";
  } else {
    std::vector<std::string> parts;
    // Variant 3 with a step of 4 gets both reasons: "it sits on a finer grid (every 2 bars) than
    // Vorn's own choices use, and Vorn's own choices end on the song's own ending."
    if (variant % 2 == 1) {
      parts.push_back(std::string("it sits on a finer grid (") + (step == 4 ? "every 2 bars" : "any bar") +
                      ") than Vorn's own choices use");
    }
    if (variant >= 2) parts.emplace_back("Vorn's own choices end on the song's own ending");
    for (std::size_t k = 0; k < parts.size(); ++k) say += (k == 0 ? "" : ", and ") + parts[k];
    say += ".";
  }
  return AskedNote{.say = std::move(say), .made_ending = variant >= 2};
}

Result<MadeCutdown> another_edit_for_delivery(const CutdownPlanner& planner, const AskedEditMaker& make, double length,
                                              const EditId& edit, const ChoicePreferences& preferences,
                                              const VariantSearch& variant_search, const LengthSearch& length_search) {
  const CoreError gone = message_error("That edit isn't one of the choices any more: press Find edits again.");
  RankedCandidates ranked = ranked_candidates(planner, length, preferences, length_search);
  std::optional<VariantContext> context =
      another_edit_context(planner, ranked.search, std::move(ranked.ranked), preferences, variant_search);
  if (!context) return std::unexpected(gone);
  std::vector<std::size_t> variants = {0, 1, 2, 3};
  if (!edit.end_kind.empty()) {
    const std::string_view own = context->own_button ? kButton : std::string_view("real");
    // A known ending kind halves the lists to look through: a button edit is sought in 2 and 3
    // when the own choices end on the song's ending. Without a kind all four are tried.
    variants = edit.end_kind == own ? std::vector<std::size_t>{0, 1} : std::vector<std::size_t>{2, 3};
  }
  for (const std::size_t v : variants) {
    const CandidateList& list = variant_list(*context, v);
    for (std::size_t i = 0; i < list.size(); ++i) {
      const cutdown::Candidate& c = list[i];
      // The same bars can be listed with either ending, so the kind must match too when it is
      // given; otherwise the first list with those bars wins.
      if (c.segments != edit.segments || (!edit.end_kind.empty() && c.end_kind != edit.end_kind)) continue;
      AskedNote note = asked_note(context->step, *context->slots[0], v, i);
      const cutdown::Candidate copy = c;
      return make(copy, length, std::move(note));
    }
  }
  return std::unexpected(gone);
}

std::uint64_t more_candidates(const CutdownPlanner& planner, const EditSearch& search, CandidateList ranked,
                              const ChoicePreferences& preferences, const VariantSearch& variant_search) {
  std::optional<VariantContext> context =
      another_edit_context(planner, search, std::move(ranked), preferences, variant_search);
  if (!context) return 0;
  std::vector<EditId> picked;
  for (const cutdown::Candidate& c : search.picks) picked.push_back(edit_id_of(c));
  // Both lists on the own grid come before the finer ones. The count is of the first list with
  // anything new, not a sum: 12 ranked edits with 3 of them picked give 9, and no other variant is
  // searched.
  for (const std::size_t v : {0, 2, 1, 3}) {
    std::uint64_t count = 0;
    for (const cutdown::Candidate& c : variant_list(*context, v)) {
      if (std::none_of(picked.begin(), picked.end(), [&](const EditId& id) { return edit_id_matches(id, c); })) {
        ++count;
      }
    }
    if (count > 0) return count;
  }
  return 0;
}

}  // namespace vorn::edits
