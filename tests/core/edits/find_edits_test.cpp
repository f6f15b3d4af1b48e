// Find edits on a hand-made track whose renders and listening are scripted per candidate: which candidates are
// rendered, in what order, what is chosen and what the refusals and notes say.

#include "core/edits/find_edits.hpp"

#include <gtest/gtest.h>

#include "core/analysis/beats.hpp"
#include "core/cutdown/memory_budget.hpp"
#include "core/cutdown/notes_store.hpp"
#include "core/cutdown/render_profiles.hpp"
#include "core/json/json.hpp"
#include "core/structure/track_stems.hpp"
#include "tests/support/cutdown_analysis.hpp"
#include "tests/support/structure_songs.hpp"
#include "tests/support/temp_dir.hpp"

#include <atomic>
#include <cmath>
#include <limits>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace vorn::edits {
namespace {

using cutdown::Candidate;
using cutdown::CandidateRenders;
using cutdown::MixType;

// How a scripted candidate comes out: whether its render passes its checks, and the audibility the detector hears
// at its one join (none: nothing heard).
struct Script {
  // A kind with no script gets this default when it is rendered, so an unscripted candidate passes
  // its checks.
  bool clean = true;
  // When empty, the listener reports audibility 0.1 and not heard; when set, it reports this value
  // as heard.
  std::optional<double> heard;
};

// Two runs of four bars with a gap of four between them, so there is one join. With start 0 that
// is bars 0 to 4 and 8 to 12, which on the small map's 2 s bars puts the join at 8 s, the place
// the scripted listener reports.
Candidate candidate(std::uint64_t start, std::string kind, double score = 1.0) {
  Candidate c;
  c.segments = {{start, start + 4}, {start + 8, start + 12}};
  c.kind = std::move(kind);
  c.score = score;
  c.end_kind = "real";
  return c;
}

// Seventeen bar lines, the last one closing bar 15, give sixteen bars of 2 s, or 32 s. The ending
// kind is the part that tests vary, as it decides whether the button stages may run.
structure::StructureMap small_map(std::string ending_kind) {
  structure::StructureMap map;
  for (int i = 0; i <= 16; ++i) map.bars.push_back(2.0 * i);
  map.duration = 32.0;
  map.ending.kind = std::move(ending_kind);
  return map;
}

// A track of two silent stems: the first is the vocal, the second plays in every mix.
cutdown::AnalysedTrack small_track(std::string ending_kind) {
  // One second of silence per stem is enough, because the scripted renders bring their own audio
  // and never read the stems.
  cutdown::AnalysedTrack track;
  track.map = small_map(std::move(ending_kind));
  track.stems.rate = 48000;
  for (const char* role : {"vocal", "keys"}) {
    structure::StemAudio stem;
    stem.name = role;
    stem.role = role;
    stem.audio.assign(48000, structure::StereoFrame{});
    track.stems.stems.push_back(std::move(stem));
  }
  return track;
}

// Holds what a find_edits call needs to outlive it. The planner supplies map, stems and
// similarity; the prepared mixes say which stems each mix plays, by index into the planner's
// stems.
struct Fixture {
  explicit Fixture(std::string ending_kind = "fades out") : planner(small_track(std::move(ending_kind))) {
    // The mixes follow the order of kMixTypes, which the fixed indices below and in later tests
    // rely on: 0 is the full mix, 1 the instrumental, 2 the underscore. Only the full mix includes
    // stem 0, the vocal.
    for (std::size_t m = 0; m < cutdown::kMixTypes.size(); ++m) prepared.mixes[m].type = cutdown::kMixTypes[m];
    prepared.mixes[0].stems = {{.stem = 0, .shaped = std::nullopt}, {.stem = 1, .shaped = std::nullopt}};
    prepared.mixes[1].stems = {{.stem = 1, .shaped = std::nullopt}};
    prepared.mixes[2].stems = {{.stem = 1, .shaped = std::nullopt}};
  }
  // The result points at this fixture's cancel flag, so the fixture must outlive it. Memory is
  // left null; a test that wants outcomes remembered sets it on its copy.
  FindEditsData data() const {
    return {.source = {prepared, planner.stems()}, .cancel = &cancel, .memory = nullptr, .memory_budget = std::nullopt};
  }

  CutdownPlanner planner;
  cutdown::PreparedStems prepared;
  std::atomic<bool> cancel{false};
};

// Renders by script: the full mix, one join checked, the candidate's kind as the render's first note.
struct ScriptedRenders {
  // Looked up by candidate kind, so candidates in one test need distinct kinds to have distinct
  // scripts.
  std::map<std::string, Script> scripts;
  std::vector<std::string> rendered;  // the kind of every render asked, in order
  // Grows in step with the rendered and carries lists: entry i of all three describes the same
  // render call.
  std::vector<std::vector<double>> factors;
  std::vector<bool> carries;

  // The returned function writes its log into this object, so the object must stay in place for as
  // long as the function is used.
  RenderFn fn() {
    return [this](const Candidate& c, std::span<const double> f, bool carry) {
      rendered.push_back(c.kind);
      factors.emplace_back(f.begin(), f.end());
      carries.push_back(carry);
      CandidateRenders out;
      // The index operator adds a default script for an unknown kind. That also means
      // judge_render, which looks kinds up strictly, finds every kind that has been rendered here.
      out.clean = scripts[c.kind].clean;
      // judge_render is given no candidate, so this note is how the listener learns which script
      // the render belongs to.
      out.notes = {"rendered " + c.kind};
      out.crossfade_factors.assign(f.begin(), f.end());
      out.carry_tails = carry;
      cutdown::MixRender full;
      full.type = MixType::Full;
      // Four interleaved stereo values, that is two sample frames, which is why the finished
      // cutdown is expected to report 2 samples.
      full.render.audio = {0.25f, -0.5f, 0.125f, 0.0f};
      full.checks.resize(1);
      // The join check follows the clean flag, so a render scripted to fail also has a failing
      // join and the two never disagree.
      full.checks[0].level_ok = out.clean;
      full.checks[0].tone_ok = true;
      out.renders.push_back(std::move(full));
      return out;
    };
  }
};

// Plays the listener's part from the same scripts the renders use. It keeps a reference to them,
// so the ScriptedRenders object must outlive it, and its detector flag decides whether find_edits
// judges renders at all.
class ScriptedListener : public Listener {
 public:
  ScriptedListener(const ScriptedRenders& renders, bool detector) : renders_(renders), detector_(detector) {}
  std::string refusal_note(const Candidate& c, const CandidateRenders&) const override { return c.kind + ": fails"; }
  bool has_detector() const override { return detector_; }
  JoinReport judge_render(const CandidateRenders& render, std::uint32_t) const override {
    // Strips the "rendered " prefix that ScriptedRenders puts on the first note: "rendered h1"
    // gives "h1". The prefix must stay the same in both places.
    const std::string kind = render.notes.front().substr(std::string("rendered ").size());
    JoinReport report{.line = 0.5, .joins = {}, .start = std::nullopt, .ending = std::nullopt};
    const auto& script = renders_.scripts.at(kind);
    const double q = script.heard.value_or(0.1);
    // The heard flag comes from whether the script sets a value, not from comparing it with the
    // line of 0.5. A join scripted at 0.1 can therefore still count as heard.
    report.joins.push_back({.at = 8.0, .audibility = q, .heard = script.heard.has_value()});
    return report;
  }
  // A fix that changes the settings but not what is heard.
  KeptRender try_fixes(const RenderFn&, std::uint32_t, const Candidate&, CandidateRenders first,
                       std::vector<std::string> fixes, JoinReport report) const override {
    // Counts the calls so tests can tell how many candidates went through fixing. The returned
    // factor 3.0 and carry off differ from the first render's 1.0 and on, so a later render made
    // with the kept settings is recognisable in the log.
    ++fix_calls;
    fixes.push_back("join 1: a longer crossfade (by ear)");
    return {.factors = {3.0},
            .carry = false,
            .render = std::move(first),
            .fixes = std::move(fixes),
            .report = std::move(report)};
  }
  // Mutable because try_fixes is const in the interface.
  mutable int fix_calls = 0;

 private:
  const ScriptedRenders& renders_;
  bool detector_;
};

// Remembers every outcome stored and answers a preset one.
class Memory : public FindEditsMemory {
 public:
  // Answers the preset for any search and detector flag, and remember does not touch it. A test
  // can therefore choose what is recalled and separately inspect what was stored.
  std::optional<RememberedOutcome> look_up(const EditSearch&, bool) const override { return preset; }
  void remember(const EditSearch&, bool, RememberedOutcome outcome) override { stored.push_back(std::move(outcome)); }
  std::optional<RememberedOutcome> preset;
  std::vector<RememberedOutcome> stored;
};

// The default step of 0 leads to no later stage, so a test that passes no step exercises the first
// stage alone. The top list stays empty, and the candidates are exactly the picks.
EditSearch search_of(std::vector<Candidate> picks, std::uint64_t step = 0, double length = 30.0) {
  EditSearch s;
  s.picks = std::move(picks);
  s.step = step;
  s.length = length;
  return s;
}

// Searches that must not be asked.
StageSearches no_searches() {
  // Records a test failure and returns an empty result instead of stopping, so the rest of the
  // test still runs and reports.
  const auto none = [](std::uint64_t) -> SearchResult {
    ADD_FAILURE() << "a later stage searched";
    return {};
  };
  return {.finer_own_ending = none,
          .buttons = [](std::uint64_t) -> EditSearch {
            ADD_FAILURE() << "a later stage searched";
            return {};
          },
          .finer_buttons = none};
}

// A search refusal comes before everything else: neither the pick on offer nor the outcome waiting
// in memory is used. The asked length and rate are still filled in, while the rank stays 0 because
// nothing was chosen.
TEST(FindEdits, PassesTheSearchRefusalBackWithoutRenderingOrRemembering) {
  Fixture fx;
  Memory memory;
  FindEditsData data = fx.data();
  data.memory = &memory;
  memory.preset = RememberedOutcome{.made = std::nullopt, .failed = {"x: fails"}};
  ScriptedRenders renders;
  const ScriptedListener listener(renders, true);
  EditSearch search = search_of({candidate(0, "a")}, 4);
  search.refusal = "This song is too short for a 60 s cutdown.";

  const MadeCutdown made =
      find_edits(data, fx.planner, fx.planner.similarity(), 44100, search, listener, renders.fn(), no_searches());
  EXPECT_EQ(made.refused, search.refusal);
  EXPECT_FALSE(made.renders);
  EXPECT_EQ(made.rate, 44100u);
  EXPECT_EQ(made.length, 30.0);
  EXPECT_EQ(made.candidate_rank, 0u);
  EXPECT_TRUE(made.passed_over.empty());
  EXPECT_TRUE(made.mix_types.empty());
  EXPECT_TRUE(renders.rendered.empty());
  EXPECT_TRUE(memory.stored.empty());
}

// The flag is set before the call, so the result is "stopped" with no render. Nothing is stored
// either; otherwise a repeat of the same search would be answered with the interruption instead of
// being carried out.
TEST(FindEdits, StopsBeforeTheFirstRenderWhenTheJobIsCancelled) {
  Fixture fx;
  fx.cancel = true;
  Memory memory;
  FindEditsData data = fx.data();
  data.memory = &memory;
  ScriptedRenders renders;
  const ScriptedListener listener(renders, false);
  const MadeCutdown made =
      find_edits(data, fx.planner, fx.planner.similarity(), 48000, search_of({candidate(0, "a"), candidate(4, "b")}),
                 listener, renders.fn(), no_searches());
  EXPECT_EQ(made.refused, "stopped");
  EXPECT_FALSE(made.renders);
  EXPECT_TRUE(made.passed_over.empty());
  EXPECT_TRUE(renders.rendered.empty());
  EXPECT_TRUE(memory.stored.empty());
}

// With no detector there is nothing to compare, so the first render that passes its checks ends
// the search: "a" fails, "b" is taken and "c" is not rendered.
TEST(FindEdits, WithoutTheDetectorTheFirstPassingRenderIsMadeAsRendered) {
  Fixture fx;
  Memory memory;
  FindEditsData data = fx.data();
  data.memory = &memory;
  ScriptedRenders renders;
  renders.scripts = {{"a", {.clean = false, .heard = std::nullopt}},
                     {"b", {.clean = true, .heard = std::nullopt}},
                     {"c", {.clean = true, .heard = std::nullopt}}};
  const ScriptedListener listener(renders, false);
  const MadeCutdown made = find_edits(data, fx.planner, fx.planner.similarity(), 48000,
                                      search_of({candidate(0, "a"), candidate(2, "b"), candidate(4, "c")}), listener,
                                      renders.fn(), no_searches());
  ASSERT_FALSE(made.refused);
  EXPECT_EQ(renders.rendered, (std::vector<std::string>{"a", "b"}));
  // A first render starts from the plain settings, a crossfade factor of 1.0 for its one join and
  // tails carried.
  EXPECT_EQ(renders.factors[1], std::vector<double>{1.0});
  EXPECT_TRUE(renders.carries[1]);
  EXPECT_EQ(made.candidate->kind, "b");
  // Ranks count from 1 and include the candidates that failed, so "b" in second place has rank 2.
  EXPECT_EQ(made.candidate_rank, 2u);
  EXPECT_EQ(made.passed_over, std::vector<std::string>{"a: fails"});
  // With no fixing step the fixes are simply the notes of the render itself.
  EXPECT_EQ(made.fixes, std::vector<std::string>{"rendered b"});
  EXPECT_FALSE(made.judge);
  EXPECT_EQ(listener.fix_calls, 0);
  ASSERT_TRUE(made.renders);
  ASSERT_EQ(made.renders->size(), 1u);
  EXPECT_EQ((*made.renders)[0].mix, "full");
  EXPECT_EQ(made.samples, 2u);
  ASSERT_EQ(memory.stored.size(), 1u);
  ASSERT_TRUE(memory.stored[0].made);
  // What is remembered is enough to make the edit again: its rank, its render settings and the
  // notes of the candidates passed over before it.
  EXPECT_EQ(memory.stored[0].made->rank, 2u);
  EXPECT_EQ(memory.stored[0].made->factors, std::vector<double>{1.0});
  EXPECT_EQ(memory.stored[0].made->notes, std::vector<std::string>{"a: fails"});
}

// A complete failure is remembered as well, unlike a cancelled run, so asking again need not
// render the same failing candidates.
TEST(FindEdits, AFailingOnlyListIsRefusedWithItsNotesAndRemembered) {
  Fixture fx;
  Memory memory;
  FindEditsData data = fx.data();
  data.memory = &memory;
  ScriptedRenders renders;
  renders.scripts = {{"a", {.clean = false, .heard = std::nullopt}}};
  const ScriptedListener listener(renders, true);
  const MadeCutdown made = find_edits(data, fx.planner, fx.planner.similarity(), 48000, search_of({candidate(0, "a")}),
                                      listener, renders.fn(), no_searches());
  EXPECT_EQ(made.refused, "every candidate failed its join checks");
  EXPECT_EQ(made.passed_over, std::vector<std::string>{"a: fails"});
  EXPECT_FALSE(made.renders);
  EXPECT_FALSE(made.candidate);
  ASSERT_EQ(memory.stored.size(), 1u);
  EXPECT_FALSE(memory.stored[0].made);
  EXPECT_EQ(memory.stored[0].failed, std::vector<std::string>{"a: fails"});
}

// When all candidates of a stage fail, the search moves on: first the song's own ending at half
// the step, then button endings at the same step, then buttons at half the step. The button stages
// need a real ending.
TEST(FindEdits, LaterStagesFollowTheEndingKindAndTheStep) {
  struct Case {
    std::uint64_t step;
    const char* ending;
    std::vector<std::string> asked;  // each stage searched, with the step it was given
  };
  // Steps 4 and 2 halve to 2 and 1, while step 3 has no finer stage, so a real ending goes
  // straight to buttons at 3. Step 0 searches no further even with a real ending.
  const std::vector<Case> cases = {
      {4, "real ending", {"finer 2", "buttons 4", "finer buttons 2"}},
      {2, "real ending", {"finer 1", "buttons 2", "finer buttons 1"}},
      {2, "fades out", {"finer 1"}},
      {4, "stops dead", {"finer 2"}},
      {3, "real ending", {"buttons 3"}},
      {3, "fades out", {}},
      {0, "real ending", {}},
  };
  for (const Case& c : cases) {
    Fixture fx(c.ending);
    ScriptedRenders renders;
    renders.scripts = {{"a", {.clean = false, .heard = std::nullopt}}, {"b", {.clean = false, .heard = std::nullopt}}};
    const ScriptedListener listener(renders, false);
    std::vector<std::string> asked;
    // Every stage finds the first stage's candidate again and one new one, which fails too.
    const auto found = [&](const std::string& name, std::uint64_t step) {
      asked.push_back(name + " " + std::to_string(step));
      EditSearch s = search_of({candidate(0, "a"), candidate(6, "b")});
      // The number of stages asked so far moves this candidate's bars, 1 to 9 in the first later
      // stage and 2 to 10 in the next. Without that, the second stage's "b" would count as already
      // tried and would not be rendered.
      s.picks[1].segments = {{asked.size(), asked.size() + 8}};
      return s;
    };
    const StageSearches searches{.finer_own_ending =
                                     [&](std::uint64_t step) {
                                       return SearchResult{found("finer", step), {}};
                                     },
                                 .buttons = [&](std::uint64_t step) { return found("buttons", step); },
                                 .finer_buttons =
                                     [&](std::uint64_t step) {
                                       return SearchResult{found("finer buttons", step), {}};
                                     }};
    const MadeCutdown made = find_edits(fx.data(), fx.planner, fx.planner.similarity(), 48000,
                                        search_of({candidate(0, "a")}, c.step), listener, renders.fn(), searches);
    const std::string label = std::to_string(c.step) + " " + c.ending;
    EXPECT_EQ(asked, c.asked) << label;
    EXPECT_EQ(made.refused, "every candidate failed its join checks") << label;
    // The first stage's candidate is never rendered again; each stage adds one render.
    EXPECT_EQ(renders.rendered.size(), 1 + c.asked.size()) << label;
    // Step 4 with a real ending asks three stages, so four renders and four notes: "a" once and a
    // new "b" from each stage. A note for "a" at every stage would make the count higher.
    EXPECT_EQ(made.passed_over.size(), 1 + c.asked.size()) << label;
  }
}

// Ten candidates fail before "ok", which gets rank 11, but only the notes of the first eight are
// kept, f0 to f7. Rendering stops at "ok", so "late" leaves no trace.
TEST(FindEdits, PassedOverHoldsTheEarliestEightNotesBeforeTheChosenOne) {
  Fixture fx;
  ScriptedRenders renders;
  std::vector<Candidate> picks;
  for (int i = 0; i < 10; ++i) {
    const std::string kind = "f" + std::to_string(i);
    renders.scripts[kind] = {.clean = false, .heard = std::nullopt};
    // All ten share the same bars, yet each is rendered, because a different kind and score makes
    // a separate listing within a stage.
    picks.push_back(candidate(0, kind, 10.0 - i));
  }
  renders.scripts["ok"] = {.clean = true, .heard = std::nullopt};
  picks.push_back(candidate(1, "ok"));
  renders.scripts["late"] = {.clean = false, .heard = std::nullopt};
  picks.push_back(candidate(2, "late"));
  const ScriptedListener listener(renders, false);
  const MadeCutdown made = find_edits(fx.data(), fx.planner, fx.planner.similarity(), 48000, search_of(picks), listener,
                                      renders.fn(), no_searches());
  ASSERT_FALSE(made.refused);
  EXPECT_EQ(made.candidate_rank, 11u);
  ASSERT_EQ(made.passed_over.size(), 8u);
  EXPECT_EQ(made.passed_over.front(), "f0: fails");
  EXPECT_EQ(made.passed_over.back(), "f7: fails");
  EXPECT_EQ(renders.rendered.size(), 11u);
}

TEST(FindEdits, HeardCandidatesCloseAfterSixAndTheQuietestLoudestJoinIsMadeAgain) {
  Fixture fx;
  ScriptedRenders renders;
  // Audibilities of the loudest join; the fourth ties the second and the seventh would be the quietest.
  const std::vector<double> heard = {0.9, 0.7, 0.8, 0.7, 0.95, 0.99, 0.1};
  std::vector<Candidate> picks = {candidate(0, "failing")};
  renders.scripts["failing"] = {.clean = false, .heard = std::nullopt};
  for (std::size_t i = 0; i < heard.size(); ++i) {
    const std::string kind = "h" + std::to_string(i);
    renders.scripts[kind] = {.clean = true, .heard = heard[i]};
    picks.push_back(candidate(i + 1, kind));
  }
  const ScriptedListener listener(renders, true);
  const MadeCutdown made = find_edits(fx.data(), fx.planner, fx.planner.similarity(), 48000, search_of(picks, 4),
                                      listener, renders.fn(), no_searches());
  ASSERT_FALSE(made.refused);
  // "h1" appears twice: once in its turn and once at the end, when the chosen edit is rendered
  // anew. It ties with "h3" at 0.7, and the earlier one wins.
  EXPECT_EQ(renders.rendered, (std::vector<std::string>{"failing", "h0", "h1", "h2", "h3", "h4", "h5", "h1"}));
  EXPECT_EQ(made.candidate->kind, "h1");
  // The failing candidate takes rank 1 and "h0" rank 2, so "h1" is third. A failure uses up a rank
  // but not one of the six heard places.
  EXPECT_EQ(made.candidate_rank, 3u);
  // The last render uses the settings that try_fixes settled on, factor 3.0 and carry off, not the
  // starting ones.
  EXPECT_EQ(renders.factors.back(), std::vector<double>{3.0});
  EXPECT_FALSE(renders.carries.back());
  ASSERT_TRUE(made.judge);
  EXPECT_EQ(made.judge->joins.at(0).audibility, 0.7);
  EXPECT_EQ(made.fixes.back(), "join 1: a longer crossfade (by ear)");
  EXPECT_EQ(made.passed_over, std::vector<std::string>{"failing: fails"});
  // One fixing attempt for each heard candidate; the final render of "h1" is not fixed again.
  EXPECT_EQ(listener.fix_calls, 6);
}

// A real ending at step 4 would allow all three later stages, but a heard candidate is still a
// result, so none is searched. The note of "b" is left out because its rank 3 comes after the
// chosen rank 2.
TEST(FindEdits, AHeardBestEndsTheStagesAndLaterFailuresStayOutOfPassedOver) {
  Fixture fx("real ending");
  ScriptedRenders renders;
  renders.scripts = {{"a", {.clean = false, .heard = std::nullopt}},
                     {"h", {.clean = true, .heard = 0.8}},
                     {"b", {.clean = false, .heard = std::nullopt}}};
  const ScriptedListener listener(renders, true);
  const MadeCutdown made = find_edits(fx.data(), fx.planner, fx.planner.similarity(), 48000,
                                      search_of({candidate(0, "a"), candidate(2, "h"), candidate(4, "b")}, 4), listener,
                                      renders.fn(), no_searches());
  ASSERT_FALSE(made.refused);
  EXPECT_EQ(made.candidate->kind, "h");
  EXPECT_EQ(made.candidate_rank, 2u);
  EXPECT_EQ(made.passed_over, std::vector<std::string>{"a: fails"});
}

// Both kinds of remembered outcome are tried against the same search, whose own candidate "a" must
// not be rendered in either case.
TEST(FindEdits, ARememberedOutcomeIsAnsweredWithOneRenderOrNone) {
  Fixture fx;
  ScriptedRenders renders;
  renders.scripts = {{"kept", {.clean = true, .heard = 0.9}}, {"a", {.clean = true, .heard = std::nullopt}}};
  const ScriptedListener listener(renders, true);
  Memory memory;
  FindEditsData data = fx.data();
  data.memory = &memory;
  const EditSearch search = search_of({candidate(0, "a")});

  // A remembered failure is repeated from its notes alone, with the same refusal text a fresh
  // failure gives.
  memory.preset = RememberedOutcome{.made = std::nullopt, .failed = {"x: fails"}};
  MadeCutdown made =
      find_edits(data, fx.planner, fx.planner.similarity(), 48000, search, listener, renders.fn(), no_searches());
  EXPECT_EQ(made.refused, "every candidate failed its join checks");
  EXPECT_EQ(made.passed_over, std::vector<std::string>{"x: fails"});
  EXPECT_TRUE(renders.rendered.empty());

  // The kept edit and its rank 4 do not occur in the search, which holds one candidate, so every
  // value checked below can only have come from memory.
  memory.preset = RememberedOutcome{
      .made =
          RememberedEdit{.rank = 4,
                         .candidate = candidate(6, "kept"),
                         .factors = {9.0},
                         .carry = false,
                         .fixes = {"join 1: a longer crossfade (by ear)"},
                         .judge = JoinReport{.line = 0.5, .joins = {}, .start = std::nullopt, .ending = std::nullopt},
                         .notes = {"y: fails"}},
      .failed = {}};
  made = find_edits(data, fx.planner, fx.planner.similarity(), 48000, search, listener, renders.fn(), no_searches());
  ASSERT_FALSE(made.refused);
  EXPECT_EQ(renders.rendered, std::vector<std::string>{"kept"});
  // The audio is not remembered, so one render is needed, made with the stored factor 9.0 instead
  // of the starting 1.0.
  EXPECT_EQ(renders.factors[0], std::vector<double>{9.0});
  EXPECT_EQ(made.candidate_rank, 4u);
  EXPECT_EQ(made.passed_over, std::vector<std::string>{"y: fails"});
  EXPECT_EQ(made.fixes, std::vector<std::string>{"join 1: a longer crossfade (by ear)"});
  // An answer taken from memory is not written back to it, and the stored fixes are used without a
  // new attempt.
  EXPECT_TRUE(memory.stored.empty());
  EXPECT_EQ(listener.fix_calls, 0);
}

// The first stage takes the picks and then whatever the top list adds, dropping a listing that
// matches in every respect. Two picks, the second "p0", "other" and t0 to t11 make sixteen, so t12
// onwards is cut off.
TEST(FindEdits, StageListsMergeTheTopIntoThePicksAndStopAtSixteen) {
  EditSearch s;
  s.picks = {candidate(0, "p0", 3.0), candidate(1, "p1", 2.0)};
  s.top = {candidate(0, "p0", 3.0), candidate(0, "p0", 2.5), candidate(1, "other", 2.0)};
  for (int i = 0; i < 20; ++i) s.top.push_back(candidate(2 + i, "t" + std::to_string(i)));
  const auto first = first_stage_candidates(s);
  ASSERT_EQ(first.size(), 16u);
  EXPECT_EQ(first[1].kind, "p1");
  EXPECT_EQ(first[2].kind, "p0");  // another score is another listing
  EXPECT_EQ(first[2].score, 2.5);
  // It has the bars and the score of "p1" but another kind, which is enough to be listed
  // separately.
  EXPECT_EQ(first[3].kind, "other");
  EXPECT_EQ(first[15].kind, "t11");

  // The tried ones count towards the sixteen: the list ends where the unfiltered one would.
  const std::vector<EditId> tried = {edit_id_of(s.picks[0]), edit_id_of(s.top[4])};
  const auto fresh = fresh_candidates(s, tried);
  // An id takes no account of the score, so the id of "p0" removes both its listings. With "t1"
  // gone too, sixteen less three leaves thirteen, and no "t12" moves up to fill a gap.
  ASSERT_EQ(fresh.size(), 13u);
  EXPECT_EQ(fresh[0].kind, "p1");
  EXPECT_EQ(fresh.back().kind, "t11");
}

// The bound itself is excluded: bound 4 gives the notes of ranks 1 to 3, and bound 1 gives none.
// With no bound in effect, the cap of eight still keeps the earliest notes, n1 to n8 of twelve.
TEST(FindEdits, PassedOverBeforeKeepsEightNotesRankedBelowTheBound) {
  TriedLog log;
  for (std::uint64_t r = 1; r <= 12; ++r) log.emplace_back(r, "n" + std::to_string(r));
  EXPECT_EQ(passed_over_before(log, 4), (std::vector<std::string>{"n1", "n2", "n3"}));
  EXPECT_EQ(passed_over_before(log, 1), std::vector<std::string>{});
  const auto all = passed_over_before(log, kAllRanks);
  ASSERT_EQ(all.size(), 8u);
  EXPECT_EQ(all.back(), "n8");
}

TEST(FindEdits, PeakIsInDecibelsToTheHundredthAndSilentForNoFrames) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  EXPECT_EQ(peak_db({}), -240.0);
  // The peak is the largest magnitude, so the sign is ignored and the NaN skipped: 20 · log10(0.5)
  // is -6.0206, rounded to -6.02.
  EXPECT_EQ(peak_db(std::vector<float>{0.25f, -0.5f, nan, 0.1f}), -6.02);
  EXPECT_EQ(peak_db(std::vector<float>{1.0f, 0.0f}), 0.0);
  // Values beyond full scale are not clipped, so a peak of 2.0 reads as 6.02 dB above it.
  EXPECT_EQ(peak_db(std::vector<float>{0.0f, -2.0f}), 6.02);
}

// Each row sets up the prepared mixes and states the expected report for the instrumental and the
// underscore, including the wording of the reason.
TEST(FindEdits, TheOtherMixesSayWhyTheyWereNotMade) {
  struct Case {
    const char* name;
    // False empties the instrumental's stem list. In the last row the mix is also flagged the same
    // as the full mix, and "no stems left" must win over that reason.
    bool instrumental_stems;
    bool instrumental_same;
    bool underscore_same;
    MixCheck instrumental;
    MixCheck underscore;
  };
  cutdown::JoinCheck good;
  good.level_ok = good.tone_ok = true;
  const MixCheck made_ok{.made = true, .why = std::nullopt, .joins_ok = true, .joins = {good}};
  // A mix that was not made has joins_ok false and an empty join list, even though the test hands
  // over a render with a good join for it.
  const auto not_made = [](std::string why) {
    return MixCheck{.made = false, .why = std::move(why), .joins_ok = false, .joins = {}};
  };
  const std::vector<Case> cases = {
      {"both made", true, false, false, made_ok, made_ok},
      {"no vocal", true, true, false, not_made("same as the full mix (no vocal stems found)"), made_ok},
      {"underscore same", true, false, true, made_ok,
       not_made("same as the full mix (no vocal, lead or FX stems found)")},
      {"no stems", false, true, false, not_made("no stems left"), made_ok},
  };
  for (const Case& c : cases) {
    Fixture fx;
    if (!c.instrumental_stems) fx.prepared.mixes[1].stems.clear();
    fx.prepared.mixes[1].same_as_full = c.instrumental_same;
    fx.prepared.mixes[2].same_as_full = c.underscore_same;
    std::vector<cutdown::MixRender> renders(1);
    renders[0].type = MixType::Full;
    // Renders for both mixes are supplied in every row, so a "not made" answer has to come from
    // the prepared mixes, not from a lack of audio.
    for (const auto type : {MixType::Instrumental, MixType::Underscore}) {
      cutdown::MixRender mix;
      mix.type = type;
      mix.checks = {good};
      renders.push_back(std::move(mix));
    }
    MadeCutdown prepared;
    prepared.length = 30.0;
    prepared.rate = 48000;
    const MadeCutdown made = complete_made_cutdown(fx.data(), fx.planner, prepared, 1, candidate(0, "a"),
                                                   std::move(renders), {}, std::nullopt);
    ASSERT_EQ(made.mix_types.size(), 2u) << c.name;
    EXPECT_EQ(made.mix_types[0].first, "instrumental");
    EXPECT_EQ(made.mix_types[0].second, c.instrumental) << c.name;
    EXPECT_EQ(made.mix_types[1].first, "underscore");
    EXPECT_EQ(made.mix_types[1].second, c.underscore) << c.name;
    // The full mix is there but has no audio, which gives the floor of -240 dB and 0 samples; with
    // no full mix at all there would be no peak value.
    EXPECT_EQ(made.peak_db, -240.0) << c.name;
    EXPECT_EQ(made.samples, 0u);
  }
}

TEST(FindEdits, AFailingJoinInAnotherMixIsNotOkAndAMissingFullMixLeavesNoPeak) {
  Fixture fx;
  cutdown::JoinCheck chop;
  chop.level_ok = chop.tone_ok = true;
  // Level and tone both pass, so this flag alone makes the join, and with it the mix, fail.
  chop.lead_sounding = true;
  std::vector<cutdown::MixRender> renders(1);
  renders[0].type = MixType::Instrumental;
  renders[0].checks = {chop};
  MadeCutdown prepared;
  prepared.length = 30.0;
  const MadeCutdown made =
      complete_made_cutdown(fx.data(), fx.planner, prepared, 3, candidate(0, "a"), std::move(renders), {}, {});
  EXPECT_TRUE(made.mix_types[0].second.made);
  EXPECT_FALSE(made.mix_types[0].second.joins_ok);
  EXPECT_TRUE(made.mix_types[1].second.made);
  EXPECT_TRUE(made.mix_types[1].second.joins_ok);  // made, with no render of its own: no joins
  EXPECT_FALSE(made.peak_db);
  EXPECT_FALSE(made.final_hit);
  EXPECT_TRUE(made.joins.empty());
  ASSERT_TRUE(made.renders);
  EXPECT_EQ((*made.renders)[0].mix, "instrumental");
}

// Parses into the ordered JSON type because the plain one sorts its keys by name, which would hide
// the order in which they were written.
std::vector<std::string> keys_of(const std::string& text) {
  const auto tree = nlohmann::ordered_json::parse(text);
  std::vector<std::string> keys;
  for (const auto& item : tree.items()) keys.push_back(item.key());
  return keys;
}

// The base keys are written even for a refusal, with null for a missing candidate or final hit.
// The judge, passed-over notes, facts, peak and asked note are left out while unset, so the
// second, filled cutdown has five keys more.
TEST(FindEdits, TheMadeCutdownIsWrittenForThePageWithoutItsRenders) {
  MadeCutdown refused;
  refused.length = 15.0;
  refused.refused = "stopped";
  refused.rate = 48000;
  const auto text = made_cutdown_json(refused);
  ASSERT_TRUE(text);
  EXPECT_EQ(keys_of(*text), (std::vector<std::string>{"length", "refused", "candidate_rank", "candidate", "joins",
                                                      "fixes", "final_hit", "samples", "rate", "mix_types"}));
  EXPECT_NE(text->find("\"candidate\":null"), std::string::npos);
  EXPECT_NE(text->find("\"final_hit\":null"), std::string::npos);

  MadeCutdown made;
  made.length = 15.0;
  made.candidate = candidate(0, "a");
  made.final_hit = cutdown::FinalHit{};
  made.mix_types = {{"instrumental", MixCheck{.made = true, .why = std::nullopt, .joins_ok = true, .joins = {}}}};
  made.judge = JoinReport{.line = 0.5, .joins = {}, .start = std::nullopt, .ending = std::nullopt};
  made.passed_over = {"x: fails"};
  made.facts = {"Starts at the top of the song."};
  made.peak_db = -1.5;
  made.asked = AskedNote{.say = "Another start, as you asked.", .made_ending = false};
  made.renders = std::vector<MadeRender>{{.mix = "full", .audio = {0.5f, 0.5f}}};
  const auto full = made_cutdown_json(made);
  ASSERT_TRUE(full);
  EXPECT_EQ(keys_of(*full), (std::vector<std::string>{"length", "refused", "candidate_rank", "candidate", "joins",
                                                      "fixes", "final_hit", "samples", "rate", "mix_types", "judge",
                                                      "passed_over", "facts", "peak_db", "asked"}));
  // Searches the whole text, not just the top-level keys, so the audio cannot slip in at a deeper
  // level either.
  EXPECT_EQ(full->find("renders"), std::string::npos);
  const auto tree = nlohmann::json::parse(*full);
  EXPECT_EQ(tree["mix_types"][0][0], "instrumental");
  EXPECT_EQ(tree["mix_types"][0][1]["made"], true);
  // The ring's two facts are left out when the ending has none.
  EXPECT_EQ(keys_of(nlohmann::ordered_json::parse(*full)["final_hit"].dump()),
            (std::vector<std::string>{"at", "fade_from", "intact", "button"}));
  // The second run starts eight bars after the first, and each run is written as a pair of start
  // and end.
  EXPECT_EQ(tree["candidate"]["segments"][1][0], 8);
  EXPECT_FALSE(tree["candidate"].contains("head_through"));
  EXPECT_EQ(tree["asked"]["made_ending"], false);
}

// Writes a cutdown and reads the text back as a different type, Heard, so the names in the JSON
// have to suit both sides. Several differ from the C++ fields: time is written as edit_at, clicks
// as click and lead_sounding as vocal_chop.
TEST(FindEdits, AMadeCutdownSentBackAsWhatWasHeardReadsUnchanged) {
  MadeCutdown made;
  made.length = 30.0;
  made.candidate = candidate(0, "a");
  made.joins = {cutdown::JoinCheck{.time = 14.25, .clicks = true, .lead_sounding = true}};
  made.final_hit = cutdown::FinalHit{};  // a hit whose place wasn't measured
  made.final_hit->ring_kept = 1.5;
  const auto text = made_cutdown_json(made);
  ASSERT_TRUE(text);
  const auto tree = nlohmann::json::parse(*text);
  EXPECT_EQ(
      keys_of(nlohmann::ordered_json::parse(*text)["joins"][0].dump()),
      (std::vector<std::string>{"edit_at", "step", "ref_step", "click", "level_step", "natural_out", "natural_in",
                                "level_err", "level_ok", "tone", "tone_natural", "tone_ok", "tail", "vocal_chop"}));
  EXPECT_EQ(tree["joins"][0]["click"], true);
  EXPECT_EQ(tree["joins"][0]["vocal_chop"], true);
  EXPECT_EQ(tree["final_hit"]["ring_kept"], 1.5);

  const auto heard = json::read_text<cutdown::Heard>(*text);
  ASSERT_TRUE(heard) << heard.error().message;
  EXPECT_EQ(heard->length, 30.0);
  ASSERT_TRUE(heard->candidate);
  EXPECT_EQ(heard->candidate->segments, made.candidate->segments);
  EXPECT_EQ(heard->candidate->end_kind, made.candidate->end_kind);
  ASSERT_EQ(heard->joins.size(), 1u);
  EXPECT_EQ(heard->joins[0].edit_at, 14.25);
  ASSERT_TRUE(heard->final_hit);
  // A place that was not measured must come back as absent; turned into a number, it would look
  // like a hit at a real time.
  EXPECT_EQ(heard->final_hit->at, std::nullopt);
}

// Without the detector, failing renders named by their kind.
class NoDetector : public Listener {
 public:
  std::string refusal_note(const Candidate& c, const CandidateRenders&) const override { return c.kind; }
  bool has_detector() const override { return false; }
  JoinReport judge_render(const CandidateRenders&, std::uint32_t) const override { return {}; }
  KeptRender try_fixes(const RenderFn&, std::uint32_t, const Candidate&, CandidateRenders first,
                       std::vector<std::string> fixes, JoinReport report) const override {
    // Members in a braced list are initialised in the order written, so the factors and the carry
    // flag are copied out before the render is moved away. Putting the render first would read
    // from a moved-from object.
    return {.factors = first.crossfade_factors,
            .carry = first.carry_tails,
            .render = std::move(first),
            .fixes = std::move(fixes),
            .report = std::move(report)};
  }
};

// Runs the whole path without scripts: a generated song is analysed from its folder, searched and
// rendered with find_edits' own renders and stage searches. Exact edits are not pinned; the test
// checks properties that hold whichever candidate is chosen.
TEST(FindEdits, AGeneratedSongGetsItsSixtyThirtyAndFifteenSecondCutdowns) {
  namespace fs = std::filesystem;
  const test::TempDir dir;
  const auto song = test::make_song(
      dir.path(),
      test::SongPlan{.bpm = 120,
                     .sections = {{"intro", 4}, {"verse", 8}, {"chorus", 8}, {"verse", 8}, {"chorus", 8}, {"outro", 4}},
                     .ending = test::SongEnding::RingingHit,
                     .seed = 23,
                     .title = "Find Edits Song"});
  ASSERT_TRUE(song);
  auto track = vorn::test::analyse_track_folder(song->folder);
  ASSERT_TRUE(track) << core_error_message(track.error());
  const CutdownPlanner planner(std::move(*track));
  const structure::StructureMap& map = planner.map();
  // The map's bars are lines with one closing the last bar, so there is one bar fewer than there
  // are lines.
  const std::uint64_t bars = map.bars.size() - 1;
  const std::atomic<bool> cancel{false};
  const FindEditsData data{
      .source = {planner.prepared(cutdown::spectral_shape_measures()), planner.stems(), &planner.tails()},
      .cancel = &cancel,
      .memory = nullptr,
      .memory_budget = std::nullopt};
  const NoDetector listener;
  constexpr std::uint32_t kRate = 48000;

  for (const double length : {60.0, 30.0, 15.0}) {
    const std::string label = std::to_string(length);
    // The 60 s and 30 s lengths search in steps of four bars; 15 s is not above the limit and uses
    // two, which gives a short cutdown more places to cut.
    const SearchResult found = search_own_ending_first(map, planner.similarity(), length, length > 15.0 ? 4 : 2);
    // The refusal is read only when the assertion fails, which is exactly when it holds a value.
    ASSERT_FALSE(found.summary.refusal) << label << ": " << *found.summary.refusal;
    const MadeCutdown made = find_edits(data, planner, planner.similarity(), kRate, found.summary, listener);
    ASSERT_FALSE(made.refused) << label << ": " << *made.refused;
    ASSERT_TRUE(made.candidate);
    const Candidate& c = *made.candidate;
    for (const auto& [from, to] : c.segments) {
      EXPECT_LT(from, to) << label;
      EXPECT_LE(to, bars) << label;
    }
    // At least one of the hook's phrases must lie inside a single run. A phrase over bars 12 to 20
    // counts within a run from 10 to 20, but not when it is shared between two runs that meet at
    // 16.
    const bool hook_whole = std::any_of(found.summary.phrases.begin(), found.summary.phrases.end(), [&](auto phrase) {
      return std::any_of(c.segments.begin(), c.segments.end(),
                         [&](auto run) { return run.first <= phrase.first && phrase.second <= run.second; });
    });
    EXPECT_TRUE(hook_whole) << label << " " << c.kind;
    // A button ending replaces the song's own hit and sits right where the last run stops. Any
    // other ending has to play the original hit, so the last run must contain its bar; a run's end
    // is exclusive, hence the strict comparison.
    if (c.end_kind == "button") {
      EXPECT_EQ(c.button_bar, c.segments.back().second) << label;
    } else {
      EXPECT_LE(c.segments.back().first, map.ending.hit_bar.value_or(0)) << label;
      EXPECT_GT(c.segments.back().second, map.ending.hit_bar.value_or(0)) << label;
    }
    // The length must be exact to the sample: 15 s at 48000 is 720000 frames.
    EXPECT_EQ(made.samples, static_cast<std::uint64_t>(std::llround(length * kRate))) << label;
    ASSERT_TRUE(made.renders);
    EXPECT_EQ(made.renders->front().mix, "full");
    // Left and right values alternate in the audio, so it holds twice as many values as there are
    // samples.
    EXPECT_EQ(made.renders->front().audio.size(), 2 * made.samples) << label;
    // Every place where one run gives way to the next is checked once, so three runs report two
    // joins and a single run reports none.
    EXPECT_EQ(made.joins.size(), c.segments.size() - 1) << label;
    EXPECT_FALSE(made.facts.empty()) << label;
    EXPECT_TRUE(made.peak_db) << label;
  }
}

}  // namespace
}  // namespace vorn::edits
