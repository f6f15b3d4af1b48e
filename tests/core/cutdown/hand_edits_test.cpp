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
#include "tests/support/structure_songs.hpp"
#include "tests/support/temp_dir.hpp"
#include "tests/support/wav_files.hpp"

namespace vorn::cutdown {
namespace {

namespace fs = std::filesystem;

struct Analysed {
  std::unique_ptr<test::TempDir> dir;
  std::optional<test::Song> song;
  std::optional<AnalysedTrack> track;
  PreparedStemsSlot slot;
  TailCache tails;
  const PreparedStems* prepared = nullptr;
};

// One song for every case: it takes seconds to make and analyse.
Analysed& analysed_song() {
  static Analysed* const made = [] {
    auto* a = new Analysed;
    a->dir = std::make_unique<test::TempDir>();
    auto song = test::make_song(
        a->dir->path(),
        test::SongPlan{
            .bpm = 120,
            .sections = {{"intro", 2}, {"verse", 4}, {"chorus", 4}, {"verse", 4}, {"chorus", 4}, {"outro", 2}},
            .ending = test::SongEnding::RingingHit,
            .seed = 11,
            .title = "Hand Edit Song"});
    if (!song) return a;
    a->song = *song;
    if (analysis::beat_model_state() == analysis::BeatModelState::NotAskedYet) {
      analysis::set_beats_model_path(fs::path(VORN_PROGRAM).parent_path() / "resources" / "models" / "beats.onnx");
    }
    const std::atomic<bool> cancel{false};
    auto track = analyse_with_memory_budget(structure::collect_track_stems(song->folder), std::nullopt, cancel,
                                            spectral_shape_measures());
    EXPECT_TRUE(track) << core_error_message(track.error());
    if (!track) return a;
    a->track = std::move(*track);
    a->prepared = &prepared_stems(a->slot, a->track->map, a->track->stems, a->track->roles, spectral_shape_measures());
    return a;
  }();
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

  const std::vector<HandEdit> edits = {
      {"one join", {{0, 6}, {14, 20}}, "real", true, 0.0},
      {"two joins", {{0, 6}, {14, 16}, {18, 20}}, "real", true, 0.0},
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
    Candidate candidate;
    double length = 0;
    for (const auto& [first, end] : edit.bars) {
      const std::size_t f = bar_near(map, song.bar_lines[first]);
      const std::size_t e = bar_near(map, song.bar_lines[end]);
      candidate.segments.emplace_back(f, e);
      length += map.bars[e] - map.bars[f];
    }
    const std::size_t joins = candidate.segments.size() - 1;
    candidate.carry.assign(joins, CarryFlags{.finer = true});
    candidate.lead_shift.assign(joins, edit.lead_shift);
    candidate.drum_shift.assign(joins, 0.0);
    candidate.join_q.assign(joins, 1.0);
    candidate.end_kind = edit.end_kind;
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

}  // namespace
}  // namespace vorn::cutdown
