// Edits laid by hand on a generated song whose bars, sections and lead notes are known from its plan, analysed as
// the program analyses a track folder and rendered in every mix: clean edits pass every join check, edits that cut
// through the lead fail theirs, the instrumental holds none of the lead and the underscore only its own stems.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <memory>
#include <numbers>
#include <optional>
#include <string>
#include <vector>

#include "core/analysis/beats.hpp"
#include "core/cutdown/candidate_render.hpp"
#include "core/cutdown/cutdown_wav.hpp"
#include "core/cutdown/frames.hpp"
#include "core/cutdown/memory_budget.hpp"
#include "core/cutdown/pool.hpp"
#include "core/structure/track_stems.hpp"
#include "tests/support/cutdown_analysis.hpp"
#include "tests/support/structure_songs.hpp"
#include "tests/support/temp_dir.hpp"
#include "tests/support/wav_files.hpp"

namespace vorn::cutdown {
namespace {

namespace fs = std::filesystem;

struct Analysed {
  std::filesystem::path dir;  // removed at exit
  std::optional<test::Song> song;
  std::optional<AnalysedTrack> track;
  PreparedStemsSlot slot;
  TailCache tails;
  const PreparedStems* prepared = nullptr;
};

// `plan` made and analysed as the program analyses a track folder, its stems prepared for rendering.
Analysed* analyse_song(const test::SongPlan& plan) {
  auto* a = new Analysed;
  a->dir = test::folder_kept_to_exit();
  auto song = test::make_song(a->dir, plan);
  if (!song) return a;
  a->song = *song;
  auto track = vorn::test::analyse_track_folder(song->folder);
  EXPECT_TRUE(track) << core_error_message(track.error());
  if (!track) return a;
  a->track = std::move(*track);
  a->prepared = &prepared_stems(a->slot, a->track->map, a->track->stems, a->track->roles, spectral_shape_measures());
  return a;
}

// One song for every case: it takes seconds to make and analyse.
Analysed& analysed_song() {
  static Analysed* const made = analyse_song(test::SongPlan{.bpm = 120,
                                                            .sections = test::kTwentyBarForm,
                                                            .ending = test::SongEnding::RingingHit,
                                                            .seed = 11,
                                                            .title = "Hand Edit Song"});
  return *made;
}

// The song's bar lines as the analysis heard them, held to the plan's.
std::size_t bar_near(const structure::StructureMap& map, double seconds) {
  const auto it = std::min_element(map.bars.begin(), map.bars.end(),
                                   [&](double a, double b) { return std::fabs(a - seconds) < std::fabs(b - seconds); });
  return static_cast<std::size_t>(it - map.bars.begin());
}

// The energy of a channel-summed stretch of `audio` at `hz`, by a Goertzel filter.
double energy_at(const std::vector<float>& audio, std::uint32_t rate, double from, double to, double hz) {
  const auto a = static_cast<std::size_t>(from * rate);
  const auto b = std::min(static_cast<std::size_t>(to * rate), audio.size() / 2);
  const double coeff = 2.0 * std::cos(2.0 * std::numbers::pi * hz / rate);
  double s1 = 0;
  double s2 = 0;
  for (std::size_t i = a; i < b; ++i) {
    const double s = 0.5 * (audio[2 * i] + audio[2 * i + 1]) + coeff * s1 - s2;
    s2 = s1;
    s1 = s;
  }
  return s1 * s1 + s2 * s2 - coeff * s1 * s2;
}

bool join_fails(const JoinCheck& check) {
  return check.clicks || !check.level_ok || !check.tone_ok || check.lead_sounding;
}

// An edit of runs of the plan's bars, [first, end) in playing order, on the bar lines the analysis heard, with the
// judging pass's flags: tails carried where the measure allows, the lead checked finely, no drum shift.
Candidate candidate_of(const structure::StructureMap& map, const test::Song& song,
                       const std::vector<std::pair<std::size_t, std::size_t>>& bars, const std::string& end_kind,
                       double lead_shift) {
  Candidate candidate;
  for (const auto& [first, end] : bars) {
    candidate.segments.emplace_back(bar_near(map, song.bar_lines[first]), bar_near(map, song.bar_lines[end]));
  }
  const std::size_t joins = candidate.segments.size() - 1;
  candidate.carry.assign(joins, CarryFlags{.finer = true});
  candidate.lead_shift.assign(joins, lead_shift);
  candidate.drum_shift.assign(joins, 0.0);
  candidate.join_q.assign(joins, 1.0);
  candidate.end_kind = end_kind;
  return candidate;
}

// The candidate's bars, in seconds of the analysed map.
double bars_length(const structure::StructureMap& map, const Candidate& candidate) {
  double length = 0;
  for (const auto& [first, end] : candidate.segments) length += map.bars[end] - map.bars[first];
  return length;
}

// The full mix of `candidate`, button-ended so that it is as long as its bars.
MixRender render_full(Analysed& a, const Candidate& candidate, bool carry_tails) {
  const RenderSource source{*a.prepared, a.track->stems, &a.tails};
  const std::vector<double> factors(candidate.segments.size() - 1, 1.0);
  const std::vector<MixType> full{MixType::Full};
  auto renders = render_mixes_parallel(source, a.track->map, candidate, full,
                                       RenderSettings{.rate = a.track->stems.rate,
                                                      .target = bars_length(a.track->map, candidate),
                                                      .crossfade_factors = factors,
                                                      .carry_tails = carry_tails});
  return std::move(renders.front());
}

// The render of the analysed stem called `name` within `mix`.
const RenderedStem& rendered_stem(const Analysed& a, const MixRender& mix, const std::string& name) {
  const auto it = std::find_if(mix.render.stems.begin(), mix.render.stems.end(),
                               [&](const RenderedStem& stem) { return a.track->stems.stems[stem.index].name == name; });
  EXPECT_NE(it, mix.render.stems.end()) << name << " doesn't play in the mix";
  return *it;
}

std::vector<float> mono_of(const std::vector<float>& interleaved) {
  std::vector<float> mono(interleaved.size() / 2);
  for (std::size_t i = 0; i < mono.size(); ++i) mono[i] = 0.5f * (interleaved[2 * i] + interleaved[2 * i + 1]);
  return mono;
}

std::vector<float> mono_of(const std::vector<structure::StereoFrame>& frames) {
  std::vector<float> mono(frames.size());
  for (std::size_t i = 0; i < mono.size(); ++i) mono[i] = 0.5f * (frames[i].left + frames[i].right);
  return mono;
}

double peak_between(const std::vector<float>& mono, std::uint32_t rate, double from, double to) {
  const auto a = static_cast<std::size_t>(std::max(from, 0.0) * rate);
  const auto b = std::min(static_cast<std::size_t>(std::max(to, 0.0) * rate), mono.size());
  double peak = 0;
  for (std::size_t i = a; i < b; ++i) peak = std::max(peak, static_cast<double>(std::fabs(mono[i])));
  return peak;
}

// Where a hit starts to be heard between `from` and `to`: the first sample at a third of the loudest sample
// there or in the 20 ms after.
std::optional<double> attack_between(const std::vector<float>& mono, std::uint32_t rate, double from, double to) {
  const double level = peak_between(mono, rate, from, to + 0.02) / 3.0;
  const auto a = static_cast<std::size_t>(std::max(from, 0.0) * rate);
  const auto b = std::min(static_cast<std::size_t>(to * rate), mono.size());
  for (std::size_t i = a; i < b; ++i) {
    if (level > 0 && std::fabs(mono[i]) >= level) return static_cast<double>(i) / rate;
  }
  return std::nullopt;
}

struct HandEdit {
  const char* name;
  // Runs of bars of the song's plan, [first, end), in playing order.
  std::vector<std::pair<std::size_t, std::size_t>> bars;
  std::string end_kind;  // "button" or the song's own ending
  bool clean;            // whether every join is one the music itself could make
  double lead_shift;     // how much later than the rest the lead stems cross every join
};

TEST(CutdownHandEdits, RenderInEveryMixToTheirLengthWithTheJoinsTheyDeserve) {
  Analysed& a = analysed_song();
  ASSERT_TRUE(a.song) << "the song could not be made";
  ASSERT_TRUE(a.track && a.prepared);
  const test::Song& song = *a.song;
  const structure::StructureMap& map = a.track->map;
  // The analysis must hear the plan's bars for the hand-laid edits to land where they were meant.
  for (const double line : song.bar_lines) EXPECT_NEAR(map.bars[bar_near(map, line)], line, 0.03);

  // Plan bars: intro 0-2, verse 2-6, chorus 6-10, verse 10-14, chorus 14-18, outro 18-20. The lead sings bar by
  // bar; from its notes: a bar line on which a long note starts (the lead stems, crossing that join later than the
  // rest, cut it in the middle) and another with the singing right up to it and on from it (leaving there cuts the
  // phrase off).
  const auto note_starting_on = [&](double line) {
    return std::any_of(song.lead.begin(), song.lead.end(), [&](const test::SongNote& n) {
      return std::fabs(n.start - line) < 0.02 && n.end - n.start >= 0.45;
    });
  };
  const auto sung_across = [&](double line) {
    const auto near = [&](const test::SongNote& n, bool before) {
      return before ? n.end > line - 0.3 && n.start < line : n.start >= line && n.start < line + 0.3;
    };
    return std::any_of(song.lead.begin(), song.lead.end(), [&](const test::SongNote& n) { return near(n, true); }) &&
           std::any_of(song.lead.begin(), song.lead.end(), [&](const test::SongNote& n) { return near(n, false); });
  };
  std::optional<std::size_t> held_bar;
  std::optional<std::size_t> phrase_bar;
  for (std::size_t b = 3; b < 18; ++b) {
    if (b == 6 || b == 10 || b == 14) continue;  // section lines, where the song itself changes
    if (!held_bar && note_starting_on(song.bar_lines[b])) {
      held_bar = b;
    } else if (!phrase_bar && sung_across(song.bar_lines[b])) {
      phrase_bar = b;
    }
  }
  ASSERT_TRUE(held_bar) << "no long lead note starts on a bar line";
  ASSERT_TRUE(phrase_bar) << "no sung phrase crosses a bar line";
  // A clean join inside a section: it leaves and comes back on bar lines before which the lead rests (every sung
  // bar opens with a note on its line, and the cut falls just before the line), and the bar it leaves and the bar
  // it enters play at the same level; of those, the two bars nearest in level.
  const auto lead_rests_before = [&](double line) {
    return std::none_of(song.lead.begin(), song.lead.end(),
                        [&](const test::SongNote& n) { return n.start < line && n.end > line - 0.02; });
  };
  ASSERT_TRUE(a.prepared->mixes[0].premix);
  const std::vector<structure::StereoFrame>& premix = *a.prepared->mixes[0].premix;
  const auto bar_level_db = [&](std::size_t bar) {
    const auto from = static_cast<std::size_t>(song.bar_lines[bar] * song.rate);
    const auto to = std::min(static_cast<std::size_t>(song.bar_lines[bar + 1] * song.rate), premix.size());
    double sum = 0;
    for (std::size_t i = from; i < to; ++i) {
      const double m = 0.5 * (premix[i].left + premix[i].right);
      sum += m * m;
    }
    return 10.0 * std::log10(sum / static_cast<double>(std::max<std::size_t>(to - from, 1)) + 1e-20);
  };
  std::optional<std::size_t> skip_bar;  // the bar the edit leaves out of the second chorus, 14-18
  double closest = 1.0;
  for (std::size_t b = 15; b + 1 < 18; ++b) {
    if (!lead_rests_before(song.bar_lines[b]) || !lead_rests_before(song.bar_lines[b + 1])) continue;
    const double step = std::fabs(bar_level_db(b - 1) - bar_level_db(b + 1));
    if (step < closest) {
      closest = step;
      skip_bar = b;
    }
  }
  ASSERT_TRUE(skip_bar) << "the second chorus has no bar whose lines the lead rests before, between bars of one level";
  RecordProperty("two_joins_skip_bar", testing::PrintToString(*skip_bar));

  const std::vector<HandEdit> edits = {
      {"one join", {{0, 6}, {14, 20}}, "real", true, 0.0},
      {"two joins", {{0, 6}, {14, *skip_bar}, {*skip_bar + 1, 20}}, "real", true, 0.0},
      {"button ending", {{2, 6}, {14, 18}}, "button", true, 0.0},
      {"real ending", {{10, 20}}, "real", true, 0.0},
      {"join inside a held note", {{0, *held_bar}, {18, 20}}, "real", false, 0.25},
      {"join under a vocal phrase", {{0, *phrase_bar}, {18, 20}}, "real", false, 0.0},
  };
  const RenderSource source{*a.prepared, a.track->stems, &a.tails};
  const std::uint32_t rate = a.track->stems.rate;
  const test::TempDir out;
  for (const HandEdit& edit : edits) {
    SCOPED_TRACE(edit.name);
    const Candidate candidate = candidate_of(map, song, edit.bars, edit.end_kind, edit.lead_shift);
    double length = bars_length(map, candidate);
    const std::size_t joins = candidate.segments.size() - 1;
    // The song's own ending rings on past its last bar line.
    if (edit.end_kind != "button" && edit.bars.back().second == song.bar_lines.size() - 1) {
      length += std::min(2.0, song.sound_end - song.bar_lines.back());
    }

    // The judging pass: one render, no retries.
    const std::vector<MixType> mixes = mixes_to_render(source);
    ASSERT_EQ(mixes, (std::vector<MixType>{MixType::Full, MixType::Instrumental, MixType::Underscore}));
    const std::vector<double> factors(joins, 1.0);
    const std::vector<MixRender> renders = render_mixes_parallel(
        source, map, candidate, mixes, RenderSettings{.rate = rate, .target = length, .crossfade_factors = factors});

    for (const MixRender& mix : renders) {
      SCOPED_TRACE(std::string(mix_type_word(mix.type)));
      const fs::path file = out.path() / (std::string(edit.name) + " " + std::string(mix_type_word(mix.type)) + ".wav");
      ASSERT_TRUE(write_cutdown_wav(file, mix.render.audio, rate, audio::SampleFormat::I24, "hand edit"));
      const test::DecodedWav written = test::decode_wav(file);
      EXPECT_EQ(written.samples.size() / 2, static_cast<std::size_t>(round_frames(length, rate)));
      ASSERT_EQ(mix.checks.size(), joins);
      for (std::size_t j = 0; j < joins; ++j) {
        const JoinCheck& check = mix.checks[j];
        SCOPED_TRACE(testing::Message() << "join " << j + 1 << " click " << check.edit_click << "/"
                                        << check.source_click << " step " << check.mismatch << " tone "
                                        << check.edit_tone << "/" << check.source_tone);
        if (edit.clean) {
          EXPECT_FALSE(join_fails(check));
          EXPECT_LE(check.mismatch, 1.0);
        } else if (mix.type == MixType::Full) {
          EXPECT_TRUE(join_fails(check));
        }
      }
    }

    // The lead's notes, where the edit plays them away from its joins. The other stems play the melody's pitches
    // too, so the instrumental is held to the full mix without its lead stem: what is left at the lead's pitch
    // once both are taken away must be 40 dB below the full mix there.
    const auto lead =
        std::find_if(renders[0].render.stems.begin(), renders[0].render.stems.end(),
                     [&](const RenderedStem& stem) { return a.track->stems.stems[stem.index].name == song.lead_stem; });
    ASSERT_NE(lead, renders[0].render.stems.end());
    std::vector<float> left_over(renders[0].render.audio.size());
    for (std::size_t i = 0; i < left_over.size(); ++i) {
      left_over[i] = renders[0].render.audio[i] - lead->frames[i] - renders[1].render.audio[i];
    }
    double full = 0;
    double instrumental = 0;
    double at = 0;
    for (const auto& [first, end] : edit.bars) {
      const double from = song.bar_lines[first];
      const double to = song.bar_lines[end];
      for (const test::SongNote& note : song.lead) {
        if (note.start < from + 0.1 || note.end > to - 0.1 || note.end - note.start < 0.15) continue;
        const double hz = 440.0 * std::pow(2.0, (note.pitch - 69) / 12.0);
        const double a0 = at + note.start - from;
        const double a1 = at + note.end - from;
        full += energy_at(renders[0].render.audio, rate, a0, a1, hz);
        instrumental += energy_at(left_over, rate, a0, a1, hz);
      }
      at += to - from;
    }
    EXPECT_GT(full, 0.0);
    EXPECT_LT(10.0 * std::log10((instrumental + 1e-30) / (full + 1e-30)), -40.0);

    // The underscore plays its own stems and nothing else.
    const PreparedMix& underscore = a.prepared->mixes[2];
    std::vector<std::uint64_t> rendered;
    for (const RenderedStem& stem : renders[2].render.stems) rendered.push_back(stem.index);
    std::vector<std::uint64_t> own;
    for (const MixStem& stem : underscore.stems) own.push_back(stem.stem);
    EXPECT_EQ(rendered, own);
    for (const std::uint64_t s : rendered) EXPECT_NE(a.track->stems.stems[s].role, "vocal");
  }
}

TEST(CutdownHandEdits, DrumCutsEnterEachBarOnItsFirstHitWithNothingOfTheBarLeft) {
  Analysed& a = analysed_song();
  ASSERT_TRUE(a.song && a.track && a.prepared);
  const test::Song& song = *a.song;
  const std::uint32_t rate = a.track->stems.rate;
  const auto drums =
      std::find_if(song.stems.begin(), song.stems.end(), [](const test::SongStem& s) { return s.name == "Drums"; });
  ASSERT_NE(drums, song.stems.end());
  const auto source_stem = std::find_if(a.track->stems.stems.begin(), a.track->stems.stems.end(),
                                        [](const structure::StemAudio& s) { return s.name == "Drums"; });
  ASSERT_NE(source_stem, a.track->stems.stems.end());
  const std::vector<float> source = mono_of(source_stem->audio);

  // Joins into and out of verses, choruses and the outro, across section lines and inside sections, into bars
  // that open with a crash and bars that open with the kick alone.
  const std::vector<std::vector<std::pair<std::size_t, std::size_t>>> edits = {
      {{0, 6}, {14, 20}},         {{0, 6}, {14, 16}, {17, 20}}, {{2, 6}, {14, 18}},
      {{3, 5}, {11, 13}, {7, 9}}, {{6, 8}, {3, 4}, {17, 19}},   {{2, 4}, {6, 9}, {11, 12}, {18, 20}},
  };
  double worst = 0;
  for (const auto& bars : edits) {
    const Candidate candidate = candidate_of(a.track->map, song, bars, "button", 0.0);
    const MixRender full = render_full(a, candidate, true);
    const std::vector<float> render = mono_of(rendered_stem(a, full, "Drums").frames);
    for (std::size_t j = 0; j + 1 < bars.size(); ++j) {
      const RenderedJoin& join = full.render.joins[j];
      const double hit = song.bar_lines[bars[j + 1].first];
      SCOPED_TRACE(testing::Message() << "join into bar " << bars[j + 1].first << " at " << join.at);
      ASSERT_TRUE(std::any_of(drums->notes.begin(), drums->notes.end(),
                              [&](const test::SongNote& n) { return std::fabs(n.start - hit) < 0.001; }));
      const auto in_source = attack_between(source, rate, hit - 0.02, hit + 0.02);
      const auto in_render = attack_between(render, rate, join.at, join.at + (hit - join.in_src) + 0.02);
      ASSERT_TRUE(in_source && in_render);
      const double lead_in = *in_source - join.in_src;
      const double offset = (*in_render - join.at) - lead_in;
      worst = std::max(worst, std::fabs(offset));
      EXPECT_LE(std::fabs(offset), 0.001);
      // The cut falls just before the attack, so the incoming side opens on it ...
      EXPECT_GE(lead_in, 0.0);
      EXPECT_LE(lead_in, 0.008);
      // ... and the outgoing side plays the song up to the cut and rings out before the hit its next bar
      // would open with.
      const auto out_attack =
          attack_between(source, rate, song.bar_lines[bars[j].second] - 0.02, song.bar_lines[bars[j].second] + 0.02);
      ASSERT_TRUE(out_attack);
      EXPECT_GE(*out_attack - join.out_src, 0.002);
      const auto cut = static_cast<std::int64_t>(std::llround(join.at * rate));
      const std::int64_t out_from = std::llround(join.out_src * rate) - cut;
      for (std::int64_t o = cut - rate / 100; o < cut - rate / 1000; ++o) {
        ASSERT_NEAR(render[static_cast<std::size_t>(o)], source[static_cast<std::size_t>(o + out_from)], 1e-6);
      }
    }
  }
  RecordProperty("worst_drum_cut_offset_ms", testing::PrintToString(worst * 1000));
}

TEST(CutdownHandEdits, RunsThatFollowEachOtherInTheSongJoinAsTheSongPlaysOn) {
  Analysed& a = analysed_song();
  ASSERT_TRUE(a.song && a.track && a.prepared);
  const test::Song& song = *a.song;
  const std::uint32_t rate = a.track->stems.rate;
  ASSERT_TRUE(a.prepared->mixes[0].premix);
  const std::vector<structure::StereoFrame>& premix = *a.prepared->mixes[0].premix;
  struct Case {
    const char* name;
    std::vector<std::pair<std::size_t, std::size_t>> bars;
    double lead_shift;
  };
  const std::vector<Case> cases = {
      {"on a section line", {{2, 6}, {6, 10}}, 0.0},
      {"inside a verse, the lead crossing later", {{2, 4}, {4, 8}}, 0.25},
      {"between two cut joins", {{0, 2}, {10, 12}, {12, 14}, {6, 8}}, 0.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Candidate candidate = candidate_of(a.track->map, song, c.bars, "button", c.lead_shift);
    const MixRender full = render_full(a, candidate, true);
    for (std::size_t j = 0; j + 1 < c.bars.size(); ++j) {
      if (c.bars[j].second != c.bars[j + 1].first) continue;
      const RenderedJoin& join = full.render.joins[j];
      SCOPED_TRACE(testing::Message() << "join " << j + 1 << " step " << full.checks[j].edit_step << " against "
                                      << full.checks[j].in_step);
      const auto at = static_cast<std::int64_t>(std::llround(join.at * rate));
      const std::int64_t from = std::llround(join.in_src * rate) - at;
      double worst = 0;
      for (std::int64_t o = at - rate / 2; o < at + rate / 2; ++o) {
        const auto& f = premix[static_cast<std::size_t>(o + from)];
        worst = std::max(
            {worst, std::fabs(static_cast<double>(full.render.audio[static_cast<std::size_t>(2 * o)] - f.left)),
             std::fabs(static_cast<double>(full.render.audio[static_cast<std::size_t>(2 * o + 1)] - f.right))});
      }
      EXPECT_LT(worst, 1e-4);
      EXPECT_EQ(join.tail, 0.0);
      EXPECT_LT(full.checks[j].mismatch, 0.1);
      EXPECT_FALSE(join_fails(full.checks[j]));
    }
  }
}

TEST(CutdownHandEdits, AKeysNoteRingingOverTheCutIsHeardPastTheJoinOnlyWhenItsTailIsCarried) {
  // The keys strike a note on the last beat of the verse's second bar (plan bar 3) and rest through its third and
  // fourth (bars 4 and 5): an edit that leaves on the line after the note and comes in on the fourth bar has
  // nothing of the keys coming in, so the note's ring is what the keys play past the join, if it is carried.
  static Analysed* const made = analyse_song(test::SongPlan{.bpm = 120,
                                                            .sections = {{"intro", 2}, {"verse", 4}, {"chorus", 2}},
                                                            .ending = test::SongEnding::RingingHit,
                                                            .keys_ring_into_rest = true,
                                                            .seed = 5,
                                                            .title = "Ringing Keys Song"});
  Analysed& a = *made;
  ASSERT_TRUE(a.song && a.track && a.prepared);
  const test::Song& song = *a.song;
  const std::uint32_t rate = a.track->stems.rate;
  const auto keys =
      std::find_if(song.stems.begin(), song.stems.end(), [](const test::SongStem& s) { return s.name == "Keys"; });
  ASSERT_NE(keys, song.stems.end());
  const double line = song.bar_lines[4];
  const auto rung = std::find_if(keys->notes.begin(), keys->notes.end(), [&](const test::SongNote& n) {
    return std::fabs(n.end - line) < 0.001 && std::fabs(n.start - (line - 0.5)) < 0.001;
  });
  ASSERT_NE(rung, keys->notes.end()) << "no keys note rings over the verse's second bar line";
  ASSERT_TRUE(std::none_of(keys->notes.begin(), keys->notes.end(), [&](const test::SongNote& n) {
    return n.end > line + 0.001 && n.start < song.bar_lines[6];
  })) << "the keys play in the bars they rest in";
  const double hz = 440.0 * std::pow(2.0, (rung->pitch - 69) / 12.0);

  const auto source_keys = std::find_if(a.track->stems.stems.begin(), a.track->stems.stems.end(),
                                        [](const structure::StemAudio& s) { return s.name == "Keys"; });
  ASSERT_NE(source_keys, a.track->stems.stems.end());
  std::vector<float> source;
  for (const structure::StereoFrame& f : source_keys->audio) source.insert(source.end(), {f.left, f.right});
  const double source_db = 10.0 * std::log10(energy_at(source, rate, line + 0.2, line + 0.4, hz) /
                                             energy_at(source, rate, line - 0.3, line - 0.1, hz));

  const Candidate candidate = candidate_of(a.track->map, song, {{0, 4}, {5, 8}}, "button", 0.0);
  std::vector<double> heard_db;
  for (const bool carry : {true, false}) {
    const MixRender full = render_full(a, candidate, carry);
    ASSERT_EQ(full.render.joins.size(), 1u);
    const double at = full.render.joins[0].at;
    const std::vector<float>& rendered = rendered_stem(a, full, "Keys").frames;
    // The note as struck, before the join, against its ring 200-400 ms after it.
    const double struck = energy_at(rendered, rate, at - 0.3, at - 0.1, hz);
    ASSERT_GT(struck, 0.0);
    heard_db.push_back(10.0 * std::log10((energy_at(rendered, rate, at + 0.2, at + 0.4, hz) + 1e-30) / struck));
  }
  RecordProperty("ring_db_in_the_song", testing::PrintToString(source_db));
  RecordProperty("ring_db_carried", testing::PrintToString(heard_db[0]));
  RecordProperty("ring_db_not_carried", testing::PrintToString(heard_db[1]));
  // Carried, the ring goes on past the join as it does in the song, well above the keys' silence; not carried,
  // nothing of the note is left there.
  EXPECT_GT(source_db, -50.0);
  EXPECT_NEAR(heard_db[0], source_db, 1.0);
  EXPECT_GT(heard_db[0] - heard_db[1], 60.0);
}

}  // namespace
}  // namespace vorn::cutdown
