/*
 * Answers a request for a different edit by filtering ranked candidates and making the survivors
 * one at a time. The request is checked first, then the variant lists are walked pass by pass
 * until a made edit has no heard join. Edits with a heard join are remembered without their
 * renders, and the quietest is made again if nothing cleaner turns up in its pass. Every answer,
 * offered, stopped or empty, carries the identities of the edits that failed on the way.
 */
#include "core/edits/another_edit.hpp"

#include <algorithm>
#include <cmath>
#include <utility>

#include "core/cutdown/frames.hpp"
#include "core/edits/overlap.hpp"

namespace vorn::edits {

namespace {

// Counted across all passes together. The last remake of a held edit isn't counted, so `make` can
// run nine times.
constexpr std::size_t kMostMade = 8;          // edits made by the passes of one request
constexpr std::size_t kMostHeard = 3;         // candidates whose made edit has a heard join
constexpr double kSameBarsSimilarity = 0.75;  // share of bars at which an edit repeats a known one
constexpr double kShortEnding = 15.0;         // up to this length two last bars sign an ending, above four

// One walk over the lists of the named variants, taking either only new candidates or only
// repeats.
struct Pass {
  std::vector<std::size_t> variants;
  bool fresh = true;
};

std::vector<Pass> passes_for(AskChange change) {
  // Endings walk two variants at once, merged by rank. The other changes take variants singly, and
  // repeats from 0 and 1 come before anything from 2 and 3.
  if (change == AskChange::Ending) return {{{0, 2}, true}, {{1, 3}, true}, {{0, 2}, false}, {{1, 3}, false}};
  return {{{0}, true}, {{1}, true}, {{0}, false}, {{1}, false}, {{2}, true}, {{3}, true}, {{2}, false}, {{3}, false}};
}

// An edit without segments doesn't count as running forward, so code past this check may call
// `front()` and `back()`.
bool runs_forward(const EditId& edit) {
  return !edit.segments.empty() && std::all_of(edit.segments.begin(), edit.segments.end(),
                                               [](const BarSegment& s) { return s.first < s.second; });
}

// A segment's second bar is one past its last, so it may equal `bar_count`.
bool well_formed(const EditId& edit, std::uint64_t bar_count) {
  return runs_forward(edit) && std::all_of(edit.segments.begin(), edit.segments.end(),
                                           [&](const BarSegment& s) { return s.second <= bar_count; });
}

// The list holds one entry more than the bars counted: 33 entries give 32 bars. The empty case is
// split off because 0 - 1 would wrap to a huge count.
std::uint64_t bar_count_of(const structure::StructureMap& map) { return map.bars.empty() ? 0 : map.bars.size() - 1; }

// An identity that names its ending says so; one that doesn't ends on the song's own ending only when it reaches
// the last bar of a song that has a real one.
bool id_ends_on_button(const EditId& edit, const structure::StructureMap& map) {
  if (edit.end_kind == "real") return false;
  if (edit.end_kind == "button") return true;
  // `back()` needs at least one segment, which `well_formed` has made sure of before this is
  // called.
  return !(edit.segments.back().second == bar_count_of(map) && map.ending.kind == "real ending");
}

// Shared bars over the bars in either: two edits of 14 bars sharing 12 give 12 / 16 = 0.75, just
// enough to count as a repeat.
double jaccard(const BarSet& a, const BarSet& b) {
  const auto shared = static_cast<double>(shared_bar_count(a, b));
  return shared / (static_cast<double>(a.size() + b.size()) - shared);
}

// An edit with its bars and ending worked out once, since each candidate may be compared with all
// known edits.
struct Known {
  EditId id;
  BarSet bars;
  EndingSignature ending;
};

// The best edit so far with a heard join. It holds what `make` needs to produce the edit again,
// not the renders.
struct Held {
  cutdown::Candidate candidate;
  AskedNote note;
  double loudest = 0;
};

bool heard_join(const JoinReport& report) {
  return std::any_of(report.joins.begin(), report.joins.end(), [](const HeardMoment& j) { return j.heard; });
}

// The loudest judged join, from 0, NaN passed over.
double loudest_heard(const JoinReport& report) {
  double loudest = 0;
  for (const HeardMoment& j : report.joins) {
    if (!std::isnan(j.audibility)) loudest = std::max(loudest, j.audibility);
  }
  return loudest;
}

// Starts with a space because it is appended to a finished sentence; nothing is added when no edit
// failed.
std::string failed_suffix(std::size_t failed) {
  if (failed == 0) return "";
  return " (" + std::to_string(failed) + " more " + (failed == 1 ? "was" : "were") +
         " cut just now and failed a join check.)";
}

std::string none_sentence(const Ask& ask, bool out_of_tries, std::size_t failed) {
  const std::string length = cutdown::seconds_text(ask.length);
  // Comes before the other sentences because they claim that no other edit exists, which a search
  // cut short can't tell.
  if (out_of_tries) {
    return "Vorn cut " + std::to_string(failed) + " more " + length +
           " s edits and each failed a join check (a click, a jump in level or tone, or a chopped word), so none is "
           "offered. Press again to keep looking.";
  }
  std::string sentence;
  switch (ask.change) {
    case AskChange::Any:
      sentence = "There is no other " + length +
                 " s edit of this song that passes Vorn's rules: the ones listed here are all of them.";
      break;
    case AskChange::Start:
      sentence = "No other " + length + " s edit that passes Vorn's rules starts anywhere else.";
      break;
    case AskChange::Ending:
      sentence = "No other " + length +
                 " s edit that passes Vorn's rules ends any other way: they all finish on the same last bars.";
      break;
    case AskChange::FewerJoins: {
      // Holds the number of segments, one more than the joins between them, so 1 means an unbroken
      // stretch.
      const std::size_t joins = ask.current.segments.size();
      if (joins == 1) {
        sentence = "This edit is one unbroken stretch of the song: there are no joins to take out.";
      } else if (std::any_of(ask.seen.begin(), ask.seen.end(),
                             [&](const EditId& seen) { return runs_forward(seen) && seen.segments.size() < joins; })) {
        sentence = "No other " + length +
                   " s edit with fewer joins passes Vorn's rules: the ones listed here are all of them.";
      } else {
        sentence = "No " + length + " s edit with fewer joins passes Vorn's rules.";
      }
      break;
    }
  }
  return sentence + failed_suffix(failed);
}

// Whether the change asked for takes `c` in a fresh (new in that respect) or repeat pass.
bool change_accepts(const Ask& ask, const std::vector<Known>& known, const Known& current, double length,
                    const cutdown::Candidate& c, bool fresh) {
  switch (ask.change) {
    case AskChange::Any: {
      const BarSet bars = bars_of_segments(c.segments);
      const bool repeats = std::any_of(known.begin(), known.end(),
                                       [&](const Known& k) { return jaccard(bars, k.bars) >= kSameBarsSimilarity; });
      // A fresh pass takes only non-repeats and a repeat pass only repeats, so two passes over the
      // same variants never accept the same candidate.
      return repeats != fresh;
    }
    case AskChange::Start: {
      const std::uint64_t first = c.segments.front().first;
      // Refused in both kinds of pass: even a repeat must start somewhere other than the current
      // edit, though it may share its start with another known one.
      if (first == current.id.segments.front().first) return false;
      const bool repeats =
          std::any_of(known.begin(), known.end(), [&](const Known& k) { return k.id.segments.front().first == first; });
      return repeats != fresh;
    }
    case AskChange::Ending: {
      const EndingSignature ending = ending_signature(c.segments, c.end_kind == "button", length);
      if (ending == current.ending) return false;
      const bool repeats = std::any_of(known.begin(), known.end(), [&](const Known& k) { return k.ending == ending; });
      return repeats != fresh;
    }
    // Known edits don't matter to this count, so the repeat passes accept nothing.
    case AskChange::FewerJoins: return fresh && c.segments.size() < current.id.segments.size();
  }
  return false;
}

}  // namespace

// Walks back from the end, crossing joins when the last segment is short: segments 0-8 and 20-23
// give bars 22, 21, 20, 7 at 30 s, but only 22, 21 at 15 s. An edit with fewer bars gives a
// shorter list.
EndingSignature ending_signature(std::span<const BarSegment> segments, bool button, double length) {
  const std::size_t n = length <= kShortEnding ? 2 : 4;
  EndingSignature signature{.button = button, .bars = {}};
  for (auto s = segments.rbegin(); s != segments.rend() && signature.bars.size() < n; ++s) {
    for (std::uint64_t bar = s->second; bar > s->first && signature.bars.size() < n; --bar) {
      signature.bars.push_back(bar - 1);
    }
  }
  return signature;
}

TriedEdit offered_edit(const cutdown::Candidate& candidate, MadeCutdown made, std::vector<EditId> failed) {
  TriedEdit tried;
  tried.renders = std::move(made.renders);
  // A moved-from optional still holds a value, so it is cleared to let `made` travel visibly
  // without renders.
  made.renders.reset();
  tried.edit = candidate;
  tried.made = std::move(made);
  tried.failed = std::move(failed);
  return tried;
}

Result<TriedEdit> another_edit(const CutdownPlanner& planner, const AskedEditMaker& make, const Ask& ask,
                               const ChoicePreferences& preferences, const std::atomic<bool>& stop,
                               const VariantSearch& variant_search, const LengthSearch& length_search) {
  // Written as a negated range so that NaN, which fails both comparisons, is refused as well.
  if (!(ask.length >= 5 && ask.length <= 300)) {
    return std::unexpected(message_error("A cutdown can be 5 to 300 seconds long."));
  }
  // Rounded to whole milliseconds: 29.9996 becomes 30.
  const double length = std::round(ask.length * 1000) / 1000;
  const structure::StructureMap& map = planner.map();
  const std::uint64_t bars = bar_count_of(map);
  // Must precede `known_of` and the walk, which read the first and last segments of the current
  // edit.
  if (!well_formed(ask.current, bars)) {
    return std::unexpected(message_error("That edit's bars don't run in order: press Find edits again."));
  }
  RankedCandidates ranked = ranked_candidates(planner, length, preferences, length_search);

  const auto known_of = [&](const EditId& id) {
    return Known{id, bars_of_segments(id.segments), ending_signature(id.segments, id_ends_on_button(id, map), length)};
  };
  const Known current = known_of(ask.current);
  std::vector<Known> known;
  for (const EditId& seen : ask.seen) {
    // A malformed seen edit is dropped, not reported; only the current edit can fail the request
    // this way.
    if (well_formed(seen, bars)) known.push_back(known_of(seen));
  }
  // Added even if `seen` lacks it, so the edit being listened to is never offered back.
  known.push_back(current);

  std::vector<EditId> failed;
  bool out_of_tries = false;
  std::optional<Held> held;
  // One stretch has no join to lose, so the variant search is skipped and the closing sentence
  // explains why.
  const bool searchable = !(ask.change == AskChange::FewerJoins && ask.current.segments.size() == 1);
  std::optional<VariantContext> context;
  if (searchable) {
    context = another_edit_context(planner, ranked.search, std::move(ranked.ranked), preferences, variant_search);
  }
  if (context) {
    std::size_t made_count = 0;
    std::size_t heard_count = 0;
    bool stop_passes = false;
    for (const Pass& pass : passes_for(ask.change)) {
      std::vector<VariantPlace> places;
      for (const std::size_t v : pass.variants) {
        const CandidateList& list = variant_list(*context, v);
        for (std::size_t i = 0; i < list.size(); ++i) places.emplace_back(v, i);
      }
      // Dereferences the variant's slot, so it is used only after the loop above has called
      // `variant_list` for that variant.
      const auto at = [&](const VariantPlace& place) -> const cutdown::Candidate& {
        return (*context->slots.at(place.first))[place.second];
      };
      // A single list is walked as it stands. When several are merged, ties keep the order in
      // which the pass names its variants.
      if (pass.variants.size() > 1) {
        // The same order `variant_ranks_before` gives, read from the lists in place rather than from copies.
        std::stable_sort(places.begin(), places.end(), [&](const VariantPlace& a, const VariantPlace& b) {
          return ranks_before(preferences, at(a), at(b));
        });
      }
      for (const VariantPlace& place : places) {
        const cutdown::Candidate& c = at(place);
        const auto names = [&](const EditId& id) { return edit_id_matches(id, c); };
        if (std::any_of(known.begin(), known.end(), [&](const Known& k) { return names(k.id); }) ||
            std::any_of(ask.failed.begin(), ask.failed.end(), names)) {
          continue;
        }
        if (!change_accepts(ask, known, current, length, c, pass.fresh)) continue;
        // A stop gives up a held edit too, but the failures so far still go back to the caller.
        if (stop.load()) {
          TriedEdit stopped;
          stopped.none = "Stopped: no other edit was offered.";
          stopped.failed = std::move(failed);
          return stopped;
        }
        // Tested only when another acceptable candidate turns up: if exactly eight fail and no
        // ninth exists, the answer is the ordinary sentence for the change, not the one about
        // pressing again.
        if (made_count >= kMostMade) {
          out_of_tries = true;
          stop_passes = true;
          break;
        }
        // The note is drawn from slot 0 whichever variant the candidate is from; the first pass of
        // every change includes variant 0, so that list has been asked for by now.
        AskedNote note = asked_note(context->step, *context->slots[0], place.first, place.second);
        MadeCutdown made = make(c, length, note);
        ++made_count;
        // No renders means the edit was refused. Its identity is kept so that a later request can
        // pass it in `failed` and skip it.
        if (!made.renders) {
          failed.push_back(edit_id_of(c));
          continue;
        }
        // An edit that comes back without a join report is offered as one with no heard join.
        if (!made.judge || !heard_join(*made.judge)) return offered_edit(c, std::move(made), std::move(failed));
        const double loudest = loudest_heard(*made.judge);
        // Only a strictly quieter edit replaces the held one, so on a tie the earlier in the walk
        // stays.
        if (!held || held->loudest > loudest) held = Held{c, std::move(note), loudest};
        if (++heard_count >= kMostHeard) {
          stop_passes = true;
          break;
        }
      }
      // A held edit ends the search with its own pass: a cleaner one is looked for among the rest
      // of that pass, not in later ones.
      if (stop_passes || held) break;
    }
  }
  if (held) {
    // Made afresh because the first renders were dropped. If this attempt yields none, the edit
    // joins the failures and the answer falls through to the sentence.
    MadeCutdown made = make(held->candidate, length, held->note);
    if (made.renders) return offered_edit(held->candidate, std::move(made), std::move(failed));
    failed.push_back(edit_id_of(held->candidate));
  }
  TriedEdit none;
  none.none = none_sentence(ask, out_of_tries, failed.size());
  none.failed = std::move(failed);
  return none;
}

}  // namespace vorn::edits
