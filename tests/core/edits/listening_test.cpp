#include "core/edits/listening.hpp"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

namespace vorn::edits {
namespace {

using cutdown::Candidate;
using cutdown::CandidateRenders;
using cutdown::JoinCheck;
using cutdown::MixRender;
using cutdown::MixType;

JoinCheck passing(double time = 0.0) { return JoinCheck{.time = time, .level_ok = true, .tone_ok = true}; }

// A check failing as the letters say: c click, l level, t tone, w word cut.
JoinCheck failing(std::string_view how) {
  // Starting from a passing check matters because two flags mean good and two mean bad: a letter
  // turns level_ok or tone_ok off, but turns clicks or lead_sounding on. An empty string gives a
  // check that passes.
  JoinCheck check = passing();
  check.clicks = how.find('c') != std::string_view::npos;
  check.level_ok = how.find('l') == std::string_view::npos;
  check.tone_ok = how.find('t') == std::string_view::npos;
  check.lead_sounding = how.find('w') != std::string_view::npos;
  return check;
}

MixRender mix(MixType type, std::vector<JoinCheck> checks) {
  MixRender out;
  out.type = type;
  out.checks = std::move(checks);
  return out;
}

// Three segments make two joins, yet the notes below can name a join 3: joins are numbered by
// their position in a mix's checks, not by the segments here. The kind becomes the prefix of each
// note.
Candidate three_piece() {
  Candidate c;
  c.segments = {{0, 4}, {8, 12}, {16, 20}};
  c.kind = "intro → A → outro";
  c.end_kind = "real";
  return c;
}

struct NoteCase {
  std::string name;
  std::vector<MixRender> mixes;
  std::vector<std::string> notes;
  std::string text;
};

TEST(RefusalNote, NamesEachFailedJoinWithItsProblemsInTheirFixedOrder) {
  // The first case gives its letters as "wtlc", the reverse of the expected wording, so a note
  // that followed the input order would fail. In the second, join 1 clicks in one mix and cuts a
  // word in the other, and the two problems are merged under one join.
  const std::vector<NoteCase> cases = {
      {"all four at one join, named in order",
       {mix(MixType::Full, {passing(), failing("wtlc")})},
       {},
       "join 2 clicks, level jumps, tone changes, cuts a word"},
      {"mixes with different join counts each add what they heard",
       {mix(MixType::Full, {failing("c"), passing()}),
        mix(MixType::Instrumental, {failing("w"), failing("t"), failing("l")})},
       {},
       "join 1 clicks, cuts a word; join 2 tone changes; join 3 level jumps"},
      {"the faded final hit comes after the joins",
       {mix(MixType::Full, {failing("l")})},
       {"join 1: crossfade x3", "final hit would be faded"},
       "join 1 level jumps; the final hit would be faded"},
      {"only the exact note counts as a faded final hit",
       {mix(MixType::Full, {passing()})},
       {"the final hit would be faded", "final hit would be faded twice"},
       "failed its join checks"},
      {"every join passed", {mix(MixType::Full, {passing(), passing()})}, {"tails off"}, "failed its join checks"},
      {"no mixes at all", {}, {}, "failed its join checks"},
  };
  for (const auto& c : cases) {
    CandidateRenders render;
    render.renders = c.mixes;
    render.notes = c.notes;
    EXPECT_EQ(refusal_note(three_piece(), render), "intro → A → outro: " + c.text) << c.name;
  }
}

// A stand-in judge answering from a table of moments; a moment not in it can't be judged.
struct TableJudge {
  // Lookup is by exact double, so an answer is found only if the judge is asked with the unrounded
  // time: 1.23456 is in the table, 1.235 would not be.
  std::map<double, float> answers;
  // A pointer, because the call operator is const and a copy of the judge must still write to the
  // test's own vector, which has to outlive it.
  std::vector<double>* asked = nullptr;
  std::optional<float> operator()(std::span<const float>, std::uint64_t, std::uint32_t, double at) const {
    if (asked != nullptr) asked->push_back(at);
    const auto it = answers.find(at);
    if (it == answers.end()) return std::nullopt;
    return it->second;
  }
};

TEST(JudgeRender, ReportsTheJudgedJoinsStartAndEndRoundedAfterComparingWithTheLine) {
  std::vector<double> asked;
  // The ending is frames over rate, about 2.08335 s. The audio holds twice as many floats because
  // it is interleaved stereo; dividing the float count instead would put the ending near 4.17 s
  // and miss the table.
  const double end = 100'001.0 / 48'000.0;
  const TableJudge judge{.answers = {{0.0, 0.2f}, {0.75, 0.5f}, {1.23456, 0.5004f}, {end, 0.91234f}}, .asked = &asked};
  const std::vector<JoinCheck> joins = {passing(0.75), passing(1.0), passing(1.23456)};
  const std::vector<float> audio(2 * 100'001, 0.0f);
  const JoinReport report = judge_render(judge, 0.5f, audio, 100'001, 48'000, joins);

  // Joins are asked about first, in their given order, then the start and the ending. The join at
  // 1 s is asked about too, even though it gets no answer.
  EXPECT_EQ(asked, (std::vector<double>{0.75, 1.0, 1.23456, 0.0, end}));
  EXPECT_EQ(report.line, 0.5);
  // The join at 1 s can't be judged and is left out; a probability equal to the line is not heard, one just above
  // it is, though both round to 0.5.
  EXPECT_EQ(report.joins, (std::vector<HeardMoment>{{.at = 0.75, .audibility = 0.5, .heard = false},
                                                    {.at = 1.235, .audibility = 0.5, .heard = true}}));
  // The table's 0.2f is not the double 0.2, so this equality holds only because the audibility is
  // rounded as a double after widening.
  EXPECT_EQ(report.start, (HeardMoment{.at = 0.0, .audibility = 0.2, .heard = false}));
  EXPECT_EQ(report.ending, (HeardMoment{.at = 2.083, .audibility = 0.912, .heard = true}));
}

// The line keeps four decimals (0.612345 becomes 0.6123) while moments keep three. With 480 frames
// the ending is at 0.01 s, which the table lacks, as it lacks 0. The join at 0.5 s lies beyond
// that ending and is still reported, so joins aren't filtered by the audio's length.
TEST(JudgeRender, MomentsThatCantBeJudgedLeaveTheStartAndEndingAbsentAndTheLineRounded) {
  const TableJudge judge{.answers = {{0.5, 0.7f}}};
  const std::vector<float> audio(2 * 480, 0.0f);
  const JoinReport report = judge_render(judge, 0.612345f, audio, 480, 48'000, std::vector<JoinCheck>{passing(0.5)});
  EXPECT_EQ(report.line, 0.6123);
  EXPECT_EQ(report.joins.size(), 1u);
  EXPECT_FALSE(report.start);
  EXPECT_FALSE(report.ending);
}

TEST(JudgeRender, ARenderWithoutAFullMixGivesAnEmptyReportWithTheLineUnrounded) {
  std::vector<double> asked;
  // The table could answer for 0 s, so the absent start below comes from the judge not being asked
  // at all, not from a missing answer.
  const TableJudge judge{.answers = {{0.0, 0.9f}}, .asked = &asked};
  CandidateRenders render;
  render.renders = {mix(MixType::Instrumental, {passing(0.0)})};
  const JoinReport report = judge_full_mix(judge, 0.612345f, render, 48'000);
  EXPECT_TRUE(asked.empty());
  EXPECT_EQ(report.line, static_cast<double>(0.612345f));
  EXPECT_TRUE(report.joins.empty());
  EXPECT_FALSE(report.start);
  EXPECT_FALSE(report.ending);
}

TEST(JudgeRender, TheFullMixIsJudgedAtItsOwnJoinsOverItsFrames) {
  std::vector<double> asked;
  const TableJudge judge{.answers = {}, .asked = &asked};
  CandidateRenders render;
  // The full mix is put second, so taking the first mix whatever its type would ask about 9 s and
  // fail.
  render.renders = {mix(MixType::Instrumental, {passing(9.0)}), mix(MixType::Full, {passing(0.25), passing(0.5)})};
  render.renders[1].render.audio.assign(2 * 24'000, 0.0f);
  (void)judge_full_mix(judge, 0.5f, render, 48'000);
  // 24,000 frames at 48 kHz end at 0.5 s, the same moment as the second join. It is asked about
  // twice: repeated moments aren't merged.
  EXPECT_EQ(asked, (std::vector<double>{0.25, 0.5, 0.0, 0.5}));
}

struct PlanCase {
  std::string name;
  std::vector<double> factors;
  bool carry;
  std::vector<std::uint64_t> heard;
  std::vector<JoinFixPlan> plans;
};

// Heard positions count from 0, so {1} triples the second factor. The limit of six applies to the
// factor before tripling, not to the result: 5.5 is below it and becomes 16.5, while 6 stays 6.
TEST(FixPlans, TripleTheHeardJoinsBelowSixAndTryTailsOffOnlyWhileTheyAreCarried) {
  const std::vector<PlanCase> cases = {
      {"carried tails give all three plans",
       {1.0, 1.0, 1.0},
       true,
       {1},
       {{{1.0, 3.0, 1.0}, true, "a longer crossfade"},
        {{1.0, 1.0, 1.0}, false, "tails not carried"},
        {{1.0, 3.0, 1.0}, false, "a longer crossfade, tails not carried"}}},
      {"tails already off give only the longer crossfade",
       {3.0, 1.0},
       false,
       {0, 1},
       {{{9.0, 3.0}, false, "a longer crossfade"}}},
      {"factors of six or more stay, a heard position past the joins is ignored",
       {6.0, 9.0, 5.5},
       false,
       {0, 1, 2, 7},
       {{{6.0, 9.0, 16.5}, false, "a longer crossfade"}}},
  };
  for (const auto& c : cases) EXPECT_EQ(fix_plans(c.factors, c.carry, c.heard), c.plans) << c.name;
}

// One scripted render of a fix: whether it passes its checks and has a full mix, and the audibility of each join
// the judge then hears (above 0.5 is heard).
struct Pass {
  bool clean = true;
  bool full = true;
  std::vector<double> heard;
};

// Both callbacks capture this, so the Script must stay in place for as long as they may be called.
struct Script {
  std::vector<Pass> passes;
  std::vector<std::pair<std::vector<double>, bool>> asked;  // factors and carry of every render, in order

  RenderFn render() {
    return [this](const Candidate&, std::span<const double> factors, bool carry) {
      // Read before the request is recorded, so the first render takes pass 0. A render beyond the
      // script gets a default Pass: clean, with a full mix.
      const std::size_t n = asked.size();
      asked.emplace_back(std::vector<double>(factors.begin(), factors.end()), carry);
      CandidateRenders out;
      const Pass pass = n < passes.size() ? passes[n] : Pass{};
      out.clean = pass.clean;
      // This note is how the judge recognises the render, so its wording and its place at the
      // front must match what judge() parses.
      out.notes = {"render " + std::to_string(n + 1)};
      out.crossfade_factors.assign(factors.begin(), factors.end());
      out.carry_tails = carry;
      out.renders = {mix(pass.full ? MixType::Full : MixType::Instrumental, {})};
      return out;
    };
  }
  RenderJudge judge() const {
    return [this](const CandidateRenders& render) {
      // Skips the seven characters of "render " and turns the number back into an index: "render
      // 3" gives passes[2]. The first render's note, "first", is too short for this and substr
      // would throw, so its report is handed to try_fixes ready made.
      const std::size_t n = std::stoul(render.notes.front().substr(7)) - 1;
      return report_of(passes[n].heard);
    };
  }
  // Join i is placed at i + 1 seconds, and exactly 0.5 is not heard. The tests also build their
  // expected reports with this, so both sides share the same times.
  static JoinReport report_of(const std::vector<double>& audibility) {
    JoinReport report{.line = 0.5, .joins = {}, .start = {}, .ending = {}};
    for (std::size_t i = 0; i < audibility.size(); ++i) {
      report.joins.push_back(
          {.at = static_cast<double>(i + 1), .audibility = audibility[i], .heard = audibility[i] > 0.5});
    }
    return report;
  }
};

CandidateRenders first_render(std::vector<double> factors, bool carry) {
  CandidateRenders first;
  first.clean = true;
  first.notes = {"first"};
  first.crossfade_factors = std::move(factors);
  first.carry_tails = carry;
  first.renders = {mix(MixType::Full, {})};
  return first;
}

// The loudest join goes from 0.9 to 0.7 (kept), 0.8 (dropped) and 0.45 (kept). The third request
// is {3, 3}, not {3, 9}: plans are worked out from the first render and don't build on a kept fix.
TEST(TryFixes, EachKeptFixMustBeatTheLastKeptOneAndOnlyTheLaterByEarLineStays) {
  Script script;
  script.passes = {{.heard = {0.4, 0.7, 0.3}}, {.heard = {0.4, 0.8, 0.2}}, {.heard = {0.2, 0.45, 0.3}}};
  const KeptRender kept = try_fixes(script.render(), script.judge(), three_piece(), first_render({1.0, 1.0}, true),
                                    {"first", "join 9: earlier (by ear)"}, Script::report_of({0.6, 0.9}));

  EXPECT_EQ(script.asked, (std::vector<std::pair<std::vector<double>, bool>>{
                              {{3.0, 3.0}, true}, {{1.0, 1.0}, false}, {{3.0, 3.0}, false}}));
  EXPECT_EQ(kept.factors, (std::vector<double>{3.0, 3.0}));
  EXPECT_FALSE(kept.carry);
  EXPECT_EQ(kept.fixes, (std::vector<std::string>{"first", "render 1", "render 3",
                                                  "join 1, 2: a longer crossfade, tails not carried (by ear)"}));
  EXPECT_EQ(kept.report, Script::report_of({0.2, 0.45, 0.3}));
  // The last render made is the one kept, so it is returned as it is and no fourth render is asked
  // for.
  EXPECT_EQ(kept.render.notes, std::vector<std::string>{"render 3"});
}

TEST(TryFixes, StopsOnceAKeptFixLeavesNoJoinHeard) {
  Script script;
  script.passes = {{.heard = {0.1, 0.3}}};
  // Only join 2 is above 0.5 at first, so only its factor is tripled. The fix brings it to 0.3,
  // nothing is heard any more, and the two plans without tails are never rendered.
  const KeptRender kept = try_fixes(script.render(), script.judge(), three_piece(), first_render({1.0, 1.0}, true),
                                    {"first"}, Script::report_of({0.2, 0.9}));
  EXPECT_EQ(script.asked.size(), 1u);
  EXPECT_EQ(kept.fixes, (std::vector<std::string>{"first", "render 1", "join 2: a longer crossfade (by ear)"}));
  EXPECT_EQ(kept.factors, (std::vector<double>{1.0, 3.0}));
  EXPECT_TRUE(kept.carry);
}

TEST(TryFixes, FailedOrFullessOrNoQuieterFixesAreDroppedAndTheKeptSettingsRenderedAgain) {
  Script script;
  // Plan one fails its checks, plan two has no full mix, plan three is exactly as loud: none is kept.
  script.passes = {{.clean = false, .heard = {0.1}}, {.full = false, .heard = {0.1}}, {.heard = {0.9, 0.2}}, {}};
  // Plan three leaves the loudest join at 0.9 and quiets only the other one, from 0.3 to 0.2. That
  // is not enough, because the loudest join is what must drop.
  const KeptRender kept = try_fixes(script.render(), script.judge(), three_piece(), first_render({1.0, 1.0}, true),
                                    {"first"}, Script::report_of({0.9, 0.3}));
  ASSERT_EQ(script.asked.size(), 4u);
  // Nothing kept: the settings are the first render's as asked, all 1 with tails carried.
  EXPECT_EQ(script.asked.back(), (std::pair<std::vector<double>, bool>{{1.0, 1.0}, true}));
  EXPECT_EQ(kept.factors, (std::vector<double>{1.0, 1.0}));
  EXPECT_TRUE(kept.carry);
  EXPECT_EQ(kept.fixes, std::vector<std::string>{"first"});
  // The fourth render only restores the audio: the report and the fixes still come from the first
  // one, and "render 4" appears in the render's notes alone.
  EXPECT_EQ(kept.report, Script::report_of({0.9, 0.3}));
  EXPECT_EQ(kept.render.notes, std::vector<std::string>{"render 4"});
}

TEST(TryFixes, AKeptFixFollowedByAWorseOneIsRenderedAgainWithItsSettings) {
  Script script;
  // 0.7 beats the first 0.9 and is kept. The later 0.8 and 0.75 would also beat 0.9, but they are
  // measured against 0.7 and dropped, so the fourth render repeats plan one's {3, 1} with tails.
  script.passes = {{.heard = {0.7, 0.2}}, {.heard = {0.8, 0.2}}, {.heard = {0.75, 0.1}}, {}};
  const KeptRender kept = try_fixes(script.render(), script.judge(), three_piece(), first_render({1.0, 1.0}, true),
                                    {"first"}, Script::report_of({0.9, 0.3}));
  ASSERT_EQ(script.asked.size(), 4u);
  EXPECT_EQ(script.asked.back(), (std::pair<std::vector<double>, bool>{{3.0, 1.0}, true}));
  EXPECT_EQ(kept.fixes, (std::vector<std::string>{"first", "render 1", "join 1: a longer crossfade (by ear)"}));
  EXPECT_EQ(kept.render.notes, std::vector<std::string>{"render 4"});
}

TEST(TryFixes, ARenderAlreadyAtItsWidestWithoutTailsTriesNothing) {
  Script script;
  // The only heard join already has factor 9, which is not tripled, and tails are already off, so
  // there is no plan to try and the first render comes back untouched.
  const KeptRender kept = try_fixes(script.render(), script.judge(), three_piece(), first_render({9.0, 1.0}, false),
                                    {"first", "tails off"}, Script::report_of({0.9, 0.1}));
  EXPECT_TRUE(script.asked.empty());
  EXPECT_EQ(kept.render.notes, std::vector<std::string>{"first"});
  EXPECT_EQ(kept.fixes, (std::vector<std::string>{"first", "tails off"}));
  // These are the settings asked for, not the 9 and the dropped tails that the first render itself
  // reports.
  EXPECT_EQ(kept.factors, (std::vector<double>{1.0, 1.0}));
  EXPECT_TRUE(kept.carry);
}

TEST(JoinDetectorListener, ListensOnlyWithADetectorAndJudgesTheFullMix) {
  const JoinDetectorListener deaf(nullptr);
  EXPECT_FALSE(deaf.has_detector());

  const JoinDetectorListener listener(TableJudge{.answers = {{0.25, 0.8f}}}, 0.5f);
  EXPECT_TRUE(listener.has_detector());
  CandidateRenders render;
  render.renders = {mix(MixType::Full, {passing(0.25)})};
  // One second of stereo puts the ending at 1 s. The table knows only 0.25 s, so the join is the
  // one moment that gets an answer.
  render.renders[0].render.audio.assign(2 * 48'000, 0.0f);
  const JoinReport report = listener.judge_render(render, 48'000);
  EXPECT_EQ(report.joins, (std::vector<HeardMoment>{{.at = 0.25, .audibility = 0.8, .heard = true}}));
  // The note uses the join checks, not the judge: the join heard at 0.8 passed its checks, so the
  // general wording is used.
  EXPECT_EQ(listener.refusal_note(three_piece(), render), "intro → A → outro: failed its join checks");
}

}  // namespace
}  // namespace vorn::edits
