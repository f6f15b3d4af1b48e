/*
 * Chooses the cutdown for one target length, finishes it, and lays down how the result is written
 * as JSON. find_edits walks the candidates in ranked order, renders them one at a time and takes
 * the first clean render in which no join is heard. Renders that are not clean leave a note in a
 * log, while heard ones compete for a single fallback slot. The chosen render goes through
 * complete_made_cutdown, which moves its audio into the answer. Ranks start at 1 and run on across
 * the stages, and both the log and the fallback refer to candidates by them.
 */
#include "core/edits/find_edits.hpp"

#include <algorithm>
#include <cmath>
#include <utility>

#include "core/cutdown/mix_type.hpp"
#include "core/edits/describe.hpp"
#include "core/json/json.hpp"

namespace vorn::cutdown {

// The forms the made cutdown's JSON writes its candidate, join checks and ending facts in.
inline auto json_form(json::For<CarryFlags>) {
  // Each form sits in the namespace of the type it describes, where argument-dependent lookup
  // through json::For<CarryFlags> can find it. In vorn::edits it would be out of that lookup's
  // reach.
  return json::record<CarryFlags>("CarryFlags", json::field("pickup", &CarryFlags::pickup),
                                  json::field("fill", &CarryFlags::fill), json::field("finer", &CarryFlags::finer));
}

inline auto json_form(json::For<Candidate>) {
  return json::record<Candidate>(
      "Candidate", json::field("segments", &Candidate::segments).with_codec<edits::json_detail::SegmentsCodec>(),
      json::field("join_q", &Candidate::join_q), json::field("score", &Candidate::score),
      json::field("hook_at", &Candidate::hook_at), json::field("lead_shift", &Candidate::lead_shift),
      json::field("drum_shift", &Candidate::drum_shift), json::field("carry", &Candidate::carry),
      json::field("kind", &Candidate::kind), json::field("end_kind", &Candidate::end_kind),
      json::field("button", &Candidate::button).left_out_when_absent(),
      json::field("button_bar", &Candidate::button_bar).left_out_when_absent(),
      json::field("tail_kept", &Candidate::tail_kept).left_out_when_absent(),
      json::field("tail_natural", &Candidate::tail_natural).left_out_when_absent(),
      json::field("pad", &Candidate::pad).left_out_when_absent(),
      json::field("confidence", &Candidate::confidence).left_out_when_absent(),
      json::field("head_wait", &Candidate::head_wait).left_out_when_absent(),
      json::field("head_through", &Candidate::head_through).or_default().left_out_when_default(),
      json::field("pickup", &Candidate::pickup).left_out_when_absent());
}

// The page's names of the measures: `edit_at` is what a mark reads back from a join it was sent.
inline auto json_form(json::For<JoinCheck>) {
  // Several keys differ from their members and are easy to mix up: "step" carries edit_click,
  // while edit_step goes out as "level_step". The key "click" is the flag clicks, not a measure.
  return json::record<JoinCheck>(
      "JoinCheck", json::field("edit_at", &JoinCheck::time), json::field("step", &JoinCheck::edit_click),
      json::field("ref_step", &JoinCheck::source_click), json::field("click", &JoinCheck::clicks),
      json::field("level_step", &JoinCheck::edit_step), json::field("natural_out", &JoinCheck::out_step),
      json::field("natural_in", &JoinCheck::in_step), json::field("level_err", &JoinCheck::mismatch),
      json::field("level_ok", &JoinCheck::level_ok), json::field("tone", &JoinCheck::edit_tone),
      json::field("tone_natural", &JoinCheck::source_tone), json::field("tone_ok", &JoinCheck::tone_ok),
      json::field("tail", &JoinCheck::tail), json::field("vocal_chop", &JoinCheck::lead_sounding));
}

inline auto json_form(json::For<FinalHit>) {
  return json::record<FinalHit>(
      "FinalHit", json::field("at", &FinalHit::at), json::field("fade_from", &FinalHit::fade_from),
      json::field("intact", &FinalHit::intact), json::field("ring_kept", &FinalHit::ring_kept).left_out_when_absent(),
      json::field("button", &FinalHit::button), json::field("ring_on", &FinalHit::ring_on).left_out_when_absent());
}

}  // namespace vorn::cutdown

namespace vorn::edits {

inline auto json_form(json::For<AskedNote>) {
  return json::record<AskedNote>("AskedNote", json::field("say", &AskedNote::say),
                                 json::field("made_ending", &AskedNote::made_ending));
}

inline auto json_form(json::For<MixCheck>) {
  return json::record<MixCheck>("MixCheck", json::field("made", &MixCheck::made), json::field("why", &MixCheck::why),
                                json::field("joins_ok", &MixCheck::joins_ok), json::field("joins", &MixCheck::joins));
}

namespace {

using MixEntry = std::pair<std::string, MixCheck>;
using MixEntriesCodec = json::SequenceCodec<
    structure::json_detail::PairCodec<MixEntry, std::string, &MixEntry::first, json::Codec<std::string>, MixCheck,
                                      &MixEntry::second, json::Codec<MixCheck>>>;

}  // namespace

inline auto json_form(json::For<MadeCutdown>) {
  // A member added to MadeCutdown stays out of the JSON until it gets a field here.
  return json::record<MadeCutdown>(
      "MadeCutdown", json::field("length", &MadeCutdown::length), json::field("refused", &MadeCutdown::refused),
      json::field("candidate_rank", &MadeCutdown::candidate_rank), json::field("candidate", &MadeCutdown::candidate),
      json::field("joins", &MadeCutdown::joins), json::field("fixes", &MadeCutdown::fixes),
      json::field("final_hit", &MadeCutdown::final_hit), json::field("samples", &MadeCutdown::samples),
      json::field("rate", &MadeCutdown::rate),
      json::field("mix_types", &MadeCutdown::mix_types).with_codec<MixEntriesCodec>(),
      json::field("judge", &MadeCutdown::judge).left_out_when_absent(),
      json::field("passed_over", &MadeCutdown::passed_over).or_default().left_out_when_empty(),
      json::field("facts", &MadeCutdown::facts).or_default().left_out_when_empty(),
      json::field("peak_db", &MadeCutdown::peak_db).left_out_when_absent(),
      json::field("asked", &MadeCutdown::asked).left_out_when_absent());
}

std::expected<std::string, json::Error> made_cutdown_json(const MadeCutdown& made) { return json::write_compact(made); }

namespace {

// The cap holds per stage. With the first stage and at most three later ones, a search gives at
// most 64 candidates their first render; the renders made for fixes come on top.
constexpr std::size_t kStageCandidates = 16;
constexpr std::size_t kPassedOverNotes = 8;
constexpr std::uint64_t kMostHeard = 5;  // the search closes once more than this many candidates were heard

constexpr std::string_view kAllFailed = "every candidate failed its join checks";
constexpr std::string_view kStopped = "stopped";

// Decides joins_ok for the mixes beside the full one. The choice of a candidate does not go
// through here: find_edits reads the render's own clean flag.
bool passes(const cutdown::JoinCheck& check) {
  return !check.clicks && check.level_ok && check.tone_ok && !check.lead_sounding;
}

// Scores are compared exactly. An entry with a pick's segments and kind but another score
// therefore counts as a different listing and stays in the merged list.
bool same_listing(const cutdown::Candidate& a, const cutdown::Candidate& b) {
  return a.segments == b.segments && a.kind == b.kind && a.score == b.score;
}

// `picks`, then the `top` entries that aren't one of the picks, cut after 16.
std::vector<const cutdown::Candidate*> merged(const EditSearch& search) {
  // The pointers lead into search.picks and search.top, so they hold only while the search lives
  // unchanged. Both public callers copy the candidates out before returning.
  std::vector<const cutdown::Candidate*> out;
  for (const auto& pick : search.picks) {
    if (out.size() == kStageCandidates) return out;
    out.push_back(&pick);
  }
  for (const auto& entry : search.top) {
    if (out.size() == kStageCandidates) return out;
    // Entries are compared with all the picks but not with each other, so two equal entries of top
    // both stay. With 3 picks and 20 entries, one of them equal to a pick, the list is the 3 picks
    // and the first 13 other entries.
    const bool picked = std::any_of(search.picks.begin(), search.picks.end(),
                                    [&entry](const cutdown::Candidate& pick) { return same_listing(pick, entry); });
    if (!picked) out.push_back(&entry);
  }
  return out;
}

// Gives the first render of the type, or null when the mix was not rendered. The pointer leads
// into renders and is lost once that vector is changed or destroyed.
const cutdown::MixRender* render_of(const std::vector<cutdown::MixRender>& renders, cutdown::MixType type) {
  const auto it =
      std::find_if(renders.begin(), renders.end(), [type](const cutdown::MixRender& mix) { return mix.type == type; });
  return it == renders.end() ? nullptr : &*it;
}

// Leaves candidate_rank at 0 and renders absent, which is how a caller tells a refusal from an
// edit beside the refused sentence itself.
MadeCutdown refusal(const EditSearch& search, std::uint32_t rate, std::string why,
                    std::vector<std::string> passed_over = {}) {
  MadeCutdown out;
  out.length = search.length;
  out.rate = rate;
  out.refused = std::move(why);
  out.passed_over = std::move(passed_over);
  return out;
}

// The starting point complete_made_cutdown expects: length, rate and notes are set, refused stays
// absent, and the remaining fields are filled there.
MadeCutdown prepared_result(const EditSearch& search, std::uint32_t rate, std::vector<std::string> passed_over) {
  MadeCutdown out;
  out.length = search.length;
  out.rate = rate;
  out.passed_over = std::move(passed_over);
  return out;
}

// The one heard candidate kept while the search goes on: the one whose loudest join is the quietest so far.
struct BestHeard {
  cutdown::Candidate candidate;
  // Settings are kept, not audio, so the candidate has to be rendered again when it is chosen in
  // the end.
  std::vector<double> factors;
  bool carry = true;
  std::vector<std::string> fixes;
  JoinReport report;
  std::uint64_t rank = 0;
};

}  // namespace

std::vector<std::string> passed_over_before(const TriedLog& log, std::uint64_t bound) {
  std::vector<std::string> out;
  // Candidates that were heard have no entry, so ranks in the log can have gaps. With failed ranks
  // 1, 2 and 5 and a bound of 4, the notes of 1 and 2 come back.
  for (const auto& [rank, note] : log) {
    if (out.size() == kPassedOverNotes) break;
    if (rank < bound) out.push_back(note);
  }
  return out;
}

std::vector<cutdown::Candidate> first_stage_candidates(const EditSearch& search) {
  std::vector<cutdown::Candidate> out;
  for (const auto* candidate : merged(search)) out.push_back(*candidate);
  return out;
}

std::vector<cutdown::Candidate> fresh_candidates(const EditSearch& search, std::span<const EditId> tried) {
  std::vector<cutdown::Candidate> out;
  for (const auto* candidate : merged(search)) {
    // Identity goes by edit_id_of here, not by same_listing, so a candidate found again with
    // another score can still be recognised if its id is the same.
    const bool seen =
        std::any_of(tried.begin(), tried.end(), [candidate](const EditId& id) { return id == edit_id_of(*candidate); });
    if (!seen) out.push_back(*candidate);
  }
  return out;
}

std::vector<FindStage> later_stages(std::uint64_t step, std::string_view ending_kind) {
  // Step 4 with a real ending gives all three stages, step 4 without one only FinerOwnEnding, and
  // step 1 with one only Buttons, since only 2 and 4 are halved.
  const bool halves = step == 2 || step == 4;
  const bool real = ending_kind == "real ending";
  std::vector<FindStage> out;
  if (step == 0) return out;
  if (halves) out.push_back(FindStage::FinerOwnEnding);
  if (real) out.push_back(FindStage::Buttons);
  if (halves && real) out.push_back(FindStage::FinerButtons);
  return out;
}

std::optional<std::string> mix_not_made_reason(const cutdown::RenderSource& source, cutdown::MixType type) {
  // The empty mix is tested first, so a mix without stems is reported as such even when it is also
  // marked the same as the full mix.
  if (cutdown::stem_parts_for_mix(source, type).empty()) return "no stems left";
  if (source.prepared.mixes[static_cast<std::size_t>(type)].same_as_full) {
    const std::string_view words = type == cutdown::MixType::Instrumental ? "vocal" : "vocal, lead or FX";
    return "same as the full mix (no " + std::string(words) + " stems found)";
  }
  return std::nullopt;
}

double peak_db(std::span<const float> audio) {
  // Matches what silence gives below: a peak of 0 becomes log10(1e-12) * 20, which is -240.
  if (audio.size() < 2) return -240.0;
  float peak = 0.0f;
  for (const float sample : audio) {
    if (std::isnan(sample)) continue;
    peak = std::max(peak, std::fabs(sample));
  }
  // The small addend keeps the logarithm finite for a peak of 0. A peak of 0.5 gives -6.0206,
  // which is scaled to -602.06, rounded to -602 and returned as -6.02.
  return std::rint(std::log10(static_cast<double>(peak) + 1e-12) * 20.0 * 100.0) / 100.0;
}

MadeCutdown complete_made_cutdown(const FindEditsData& data, const CutdownPlanner& planner, MadeCutdown prepared,
                                  std::uint64_t rank, cutdown::Candidate candidate,
                                  std::vector<cutdown::MixRender> renders, std::vector<std::string> fixes,
                                  std::optional<JoinReport> judge) {
  MadeCutdown out = std::move(prepared);
  out.candidate_rank = rank;
  // This pointer reads into renders, so everything taken from the full mix, its peak included,
  // must be read before the loop at the end moves the audio out.
  const cutdown::MixRender* full = render_of(renders, cutdown::MixType::Full);
  if (full != nullptr) {
    out.joins = full->checks;
    out.final_hit = full->render.final_hit;
    // The audio is interleaved stereo, so 96000 floats are 48000 frames.
    out.samples = full->render.audio.size() / 2;
  } else {
    out.joins.clear();
    out.final_hit.reset();
    out.samples = 0;
  }
  out.fixes = std::move(fixes);

  out.mix_types.clear();
  // The order of this list is the order of mix_types in the answer and in its JSON.
  for (const auto type : {cutdown::MixType::Instrumental, cutdown::MixType::Underscore}) {
    const std::string word(cutdown::mix_type_word(type));
    MixCheck check;
    check.why = mix_not_made_reason(data.source, type);
    if (!check.why) {
      if (const auto* mix = render_of(renders, type)) check.joins = mix->checks;
      check.made = true;
      // all_of is true for an empty list, which is how a mix without joins passes.
      check.joins_ok = std::all_of(check.joins.begin(), check.joins.end(), passes);
    }
    out.mix_types.emplace_back(word, std::move(check));
  }

  out.candidate = std::move(candidate);
  out.judge = std::move(judge);
  if (full != nullptr) {
    out.peak_db = peak_db(full->render.audio);
  } else {
    out.peak_db.reset();
  }
  // describe_ending is handed the whole result, so it comes after the candidate, joins, final hit,
  // report and peak are in place. The renders are not yet attached at this point.
  out.facts = describe_ending(planner, out);

  // Only name, audio and stems are carried over; the buffers are moved rather than copied, which
  // leaves renders without its audio.
  std::vector<MadeRender> kept;
  kept.reserve(renders.size());
  for (auto& mix : renders) {
    kept.push_back({.mix = std::string(cutdown::mix_type_word(mix.type)),
                    .audio = std::move(mix.render.audio),
                    .stems = std::move(mix.render.stems)});
  }
  out.renders = std::move(kept);
  return out;
}

MadeCutdown find_edits(const FindEditsData& data, const CutdownPlanner& planner,
                       const std::vector<std::vector<double>>& similarity, std::uint32_t rate, const EditSearch& search,
                       const Listener& listener, const RenderFn& render, const StageSearches& searches) {
  // A search that was itself refused is passed on with its own sentence, before the memory is
  // asked or any render is made.
  if (search.refusal) return refusal(search, rate, *search.refusal);

  const structure::StructureMap& map = planner.map();
  const double length = search.length;
  // The default renderer refers to data and map and must not outlive this call. It copies the
  // factors from the span into a vector of its own for render_candidate.
  const RenderFn render_with =
      render ? render
             : RenderFn([&data, &map, rate, length](const cutdown::Candidate& candidate,
                                                    std::span<const double> factors, bool carry) {
                 return cutdown::render_candidate(data.source, map, rate, candidate, length,
                                                  std::vector<double>(factors.begin(), factors.end()), carry,
                                                  data.memory_budget);
               });
  const bool detector = listener.has_detector();

  // The common exit for an edit found by searching: it stores the settings, fixes, report and
  // notes in the memory, then completes the result. Fixes, report and notes are copied into the
  // memory because they are used again below, while the factors can be moved.
  const auto made = [&](std::uint64_t rank, const cutdown::Candidate& candidate, std::vector<double> factors,
                        bool carry, cutdown::CandidateRenders rendered, std::vector<std::string> fixes,
                        std::optional<JoinReport> report, std::vector<std::string> passed_over) {
    if (data.memory != nullptr) {
      data.memory->remember(search, detector,
                            {.made = RememberedEdit{.rank = rank,
                                                    .candidate = candidate,
                                                    .factors = std::move(factors),
                                                    .carry = carry,
                                                    .fixes = fixes,
                                                    .judge = report,
                                                    .notes = passed_over},
                             .failed = {}});
    }
    return complete_made_cutdown(data, planner, prepared_result(search, rate, std::move(passed_over)), rank, candidate,
                                 std::move(rendered.renders), std::move(fixes), std::move(report));
  };

  // Outcomes are looked up by the search together with whether a detector is present, since an
  // edit accepted without listening says nothing about its joins being heard.
  if (data.memory != nullptr) {
    if (auto kept = data.memory->look_up(search, detector)) {
      if (!kept->made) return refusal(search, rate, std::string(kAllFailed), std::move(kept->failed));
      RememberedEdit& edit = *kept->made;
      cutdown::CandidateRenders again = render_with(edit.candidate, edit.factors, edit.carry);
      // If the remembered edit no longer renders clean, control falls through to a full search.
      // The moves out of edit happen only inside this branch.
      if (again.clean) {
        return complete_made_cutdown(data, planner, prepared_result(search, rate, std::move(edit.notes)), edit.rank,
                                     std::move(edit.candidate), std::move(again.renders), std::move(edit.fixes),
                                     std::move(edit.judge));
      }
    }
  }

  std::vector<EditId> tried;
  TriedLog log;
  std::uint64_t rank = 0;
  std::uint64_t heard = 0;
  std::optional<BestHeard> best;

  // Ends a search in which no candidate passed outright. It renders the fallback again with its
  // kept settings; without a fallback, or when that render is not clean, it remembers the failure
  // and refuses with notes from the whole log.
  const auto close = [&]() -> MadeCutdown {
    if (best) {
      cutdown::CandidateRenders again = render_with(best->candidate, best->factors, best->carry);
      if (again.clean) {
        // The notes are limited to ranks below the fallback's own, so with a fallback of rank 3 a
        // failure at rank 5 is not listed as passed over.
        return made(best->rank, best->candidate, best->factors, best->carry, std::move(again), best->fixes,
                    best->report, passed_over_before(log, best->rank));
      }
    }
    std::vector<std::string> notes = passed_over_before(log, kAllRanks);
    if (data.memory != nullptr) data.memory->remember(search, detector, {.made = std::nullopt, .failed = notes});
    return refusal(search, rate, std::string(kAllFailed), std::move(notes));
  };

  const std::vector<FindStage> stages = later_stages(search.step, map.ending.kind);
  std::size_t next_stage = 0;
  std::vector<cutdown::Candidate> list = first_stage_candidates(search);
  bool last_stage = false;
  while (true) {
    // The whole list is marked before rendering starts, so a later stage skips these candidates
    // however this one goes.
    for (const auto& candidate : list) tried.push_back(edit_id_of(candidate));
    for (const auto& candidate : list) {
      // Relaxed order is enough because no other data is read on the strength of the flag. It is
      // checked once per candidate, so a render or a round of fixes under way is finished first. A
      // stop is not remembered, which leaves the next call free to search again.
      if (data.cancel != nullptr && data.cancel->load(std::memory_order_relaxed)) {
        return refusal(search, rate, std::string(kStopped));
      }
      // One factor per join: three segments have two joins and get two factors of 1.0. The test
      // for empty keeps the unsigned subtraction from wrapping around.
      const std::vector<double> ones(candidate.segments.empty() ? 0 : candidate.segments.size() - 1, 1.0);
      cutdown::CandidateRenders first = render_with(candidate, ones, true);
      // The rank is taken whether or not the render is clean, so it counts rendered candidates.
      // After 16 failures in the first stage, the next stage begins at 17.
      const std::uint64_t own_rank = ++rank;
      if (!first.clean) {
        log.emplace_back(own_rank, listener.refusal_note(candidate, first));
        continue;
      }
      // Without a detector the first clean render wins, and the result carries no report.
      if (!detector) {
        std::vector<std::string> fixes = first.notes;
        return made(own_rank, candidate, ones, true, std::move(first), std::move(fixes), std::nullopt,
                    passed_over_before(log, own_rank));
      }
      JoinReport report = listener.judge_render(first, rate);
      if (!any_join_heard(report)) {
        std::vector<std::string> fixes = first.notes;
        return made(own_rank, candidate, ones, true, std::move(first), std::move(fixes), std::move(report),
                    passed_over_before(log, own_rank));
      }
      // The notes are copied before first is moved into try_fixes; in the other order they could
      // already be gone.
      std::vector<std::string> fixes = first.notes;
      KeptRender kept =
          listener.try_fixes(render_with, rate, candidate, std::move(first), std::move(fixes), std::move(report));
      if (!any_join_heard(kept.report)) {
        return made(own_rank, candidate, std::move(kept.factors), kept.carry, std::move(kept.render),
                    std::move(kept.fixes), std::move(kept.report), passed_over_before(log, own_rank));
      }
      ++heard;
      // The strict comparison lets the earlier, better ranked candidate win a tie.
      if (!best || loudest_join(kept.report) < loudest_join(best->report)) {
        best = BestHeard{.candidate = candidate,
                         .factors = std::move(kept.factors),
                         .carry = kept.carry,
                         .fixes = std::move(kept.fixes),
                         .report = std::move(kept.report),
                         .rank = own_rank};
      }
      // The sixth heard candidate closes the search, even in the middle of a list.
      if (heard > kMostHeard) return close();
    }
    // A heard candidate is enough to stop asking for more stages: the current list is finished
    // first, then the quietest one is made.
    if (best || last_stage || next_stage == stages.size()) return close();

    const FindStage stage = stages[next_stage++];
    last_stage = stage == FindStage::FinerButtons;
    EditSearch fresh;
    switch (stage) {
      case FindStage::FinerOwnEnding:
        // Both finer stages halve the original step, so step 4 searches at 2 each time and not at
        // 1. An empty function means the search over the planner's map is used.
        fresh = searches.finer_own_ending ? searches.finer_own_ending(search.step / 2).summary
                                          : search_own_ending_first(map, similarity, length, search.step / 2).summary;
        break;
      case FindStage::Buttons:
        fresh = searches.buttons ? searches.buttons(search.step) : search_summary(map, similarity, length, search.step);
        break;
      case FindStage::FinerButtons:
        fresh = searches.finer_buttons ? searches.finer_buttons(search.step / 2).summary
                                       : cutdown_search(map, similarity, length, search.step / 2, true).summary;
        break;
    }
    // Only the picks and top of the new search are read. If they hold nothing untried, the list is
    // empty and the loop goes straight on to the next stage or closes.
    list = fresh_candidates(fresh, tried);
  }
}

double loudest_join(const JoinReport& report) {
  // A join whose audibility is NaN is passed over, and a report without measured joins gives 0.
  double loudest = 0.0;
  for (const auto& moment : report.joins) {
    if (!std::isnan(moment.audibility)) loudest = std::max(loudest, moment.audibility);
  }
  return loudest;
}

bool any_join_heard(const JoinReport& report) {
  // A report without joins counts as not heard, so find_edits accepts its render.
  return std::any_of(report.joins.begin(), report.joins.end(), [](const HeardMoment& moment) { return moment.heard; });
}

}  // namespace vorn::edits
