#include "core/structure/analyse.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <memory>
#include <numbers>
#include <optional>
#include <string>
#include <vector>

#include "core/base/error.hpp"
#include "core/structure/structure_cache.hpp"
#include "tests/support/drum_grooves.hpp"
#include "tests/support/stand_in_models.hpp"
#include "tests/support/temp_dir.hpp"
#include "tests/support/wav_files.hpp"

namespace vorn::structure {
namespace {

// A 440 Hz tone at half scale on the analysis signal.
std::vector<float> tone(std::size_t samples) {
  std::vector<float> out(samples);
  for (std::size_t i = 0; i < samples; ++i) {
    out[i] = 0.5f * static_cast<float>(std::sin(2.0 * std::numbers::pi * 440.0 * static_cast<double>(i) / 22050.0));
  }
  return out;
}

StemAudioSet set_of(std::vector<std::vector<float>> signals, std::vector<std::string> roles) {
  StemAudioSet set;
  set.title = "Test Song";
  set.rate = 44100;
  for (std::size_t i = 0; i < signals.size(); ++i) {
    StemAudio stem;
    stem.name = "Stem " + std::to_string(i + 1);
    stem.path = "/songs/test/" + stem.name + ".wav";
    stem.signal = std::move(signals[i]);
    stem.role = roles[i];
    set.stems.push_back(std::move(stem));
  }
  return set;
}

// Beat logits far below 0 on every frame of a signal: the model heard no beat.
analysis::BeatActivations no_beats(std::size_t samples) {
  const std::size_t frames = samples / 441 + 1;
  return {std::vector<float>(frames, -10.0f), std::vector<float>(frames, -10.0f)};
}

class FindBars : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    // A stand-in network that loads but can't serve the analysis: it has no downbeat output, so every run of it
    // fails, and an analysis that gets past it took the given activations.
    auto failing = analysis::load_beat_model(test::standin_beat_model("one_output"));
    ASSERT_TRUE(failing) << core_error_message(failing.error());
    failing_ = std::move(*failing);
  }
  static void TearDownTestSuite() { failing_.reset(); }
  static inline std::shared_ptr<const analysis::BeatModel> failing_;
};

TEST_F(FindBars, RefusesAMixUnderTwoSecondsBeforeAnythingElse) {
  const StemAudioSet short_set = set_of({tone(44'099), tone(44'099)}, {"keys", "bass"});
  const auto bars = find_bars(failing_.get(), short_set, std::nullopt);
  ASSERT_FALSE(bars);
  EXPECT_EQ(core_error_message(bars.error()), "This track is under two seconds long: there is nothing to cut down.");

  // Exactly two seconds go on, to the next stop: here the missing beat model.
  const auto on = find_bars(nullptr, set_of({tone(44'100)}, {"keys"}), std::nullopt);
  ASSERT_FALSE(on);
  EXPECT_EQ(core_error_message(on.error()), "This file doesn't look like valid audio: the beat model isn't available");
}

TEST_F(FindBars, RefusesSilentStemsBeforeLookingForBeatsOrBars) {
  const StemAudioSet silent =
      set_of({std::vector<float>(10 * 22'050, 0.0f), std::vector<float>(10 * 22'050, 1e-6f)}, {"drums", "vocal"});
  for (const analysis::BeatModel* model : {static_cast<const analysis::BeatModel*>(nullptr), failing_.get()}) {
    const auto bars = find_bars(model, silent, no_beats(10 * 22'050));
    ASSERT_FALSE(bars);
    EXPECT_EQ(core_error_message(bars.error()), "These stems are silent: there is nothing to cut down.");
  }
}

TEST_F(FindBars, SaysWhenTheBeatModelIsMissingOrFails) {
  const StemAudioSet set = set_of({tone(5 * 22'050)}, {"keys"});
  const auto missing = find_bars(nullptr, set, no_beats(5 * 22'050));
  ASSERT_FALSE(missing);
  ASSERT_TRUE(missing.error().is<error::InvalidAudio>());
  EXPECT_EQ(missing.error().as<error::InvalidAudio>()->text, "the beat model isn't available");
  EXPECT_EQ(core_error_message(missing.error()),
            "This file doesn't look like valid audio: the beat model isn't available");

  const auto failed = find_bars(failing_.get(), set, std::nullopt);
  ASSERT_FALSE(failed);
  EXPECT_TRUE(core_error_message(failed.error()).starts_with("This file doesn't look like valid audio: beat model: "))
      << core_error_message(failed.error());
}

TEST_F(FindBars, TakesGivenActivationsOnlyWhenTheyFitTheSpectrogram) {
  const std::size_t samples = 5 * 22'050;
  const StemAudioSet set = set_of({tone(samples)}, {"keys"});
  const auto fitting = find_bars(failing_.get(), set, no_beats(samples));
  ASSERT_TRUE(fitting) << core_error_message(fitting.error());

  for (const std::size_t frames : {samples / 441, samples / 441 + 2}) {
    analysis::BeatActivations wrong{std::vector<float>(frames, -10.0f), std::vector<float>(samples / 441 + 1, -10.0f)};
    const auto bars = find_bars(failing_.get(), set, wrong);
    ASSERT_FALSE(bars) << frames;
    EXPECT_TRUE(core_error_message(bars.error()).starts_with("This file doesn't look like valid audio: beat model: "))
        << frames;
  }
}

TEST_F(FindBars, AMixWithOneLoudFrameHasNoBars) {
  // 2.004 s of silence whose last 100 samples are loud: they lie in the envelope's last frame alone, so the music
  // starts and ends there and two-second bars give a single line.
  std::vector<float> signal(44'200, 0.0f);
  std::fill(signal.end() - 100, signal.end(), 1.0f);
  const auto bars = find_bars(failing_.get(), set_of({signal}, {"keys"}), no_beats(signal.size()));
  ASSERT_FALSE(bars);
  EXPECT_EQ(core_error_message(bars.error()),
            "Vorn found no bars in this track (it is too short, or nearly all silence): there is nothing to cut down.");
}

TEST_F(FindBars, BeatsNotTrustedGiveTwoSecondBarsFromTheStartOfTheMusic) {
  // One second of silence, then 9 s of tone.
  std::vector<float> signal(10 * 22'050, 0.0f);
  const std::vector<float> sound = tone(9 * 22'050);
  std::copy(sound.begin(), sound.end(), signal.begin() + 22'050);
  const auto found = find_bars(failing_.get(), set_of({signal}, {"keys"}), no_beats(signal.size()));
  ASSERT_TRUE(found) << core_error_message(found.error());
  EXPECT_EQ(found->mix.duration, 10.0);
  EXPECT_FALSE(found->beats.grid);
  const BarLines& bars = found->bars;
  EXPECT_FALSE(bars.grid);
  EXPECT_FALSE(bars.meter);
  EXPECT_FALSE(bars.tempo);
  EXPECT_TRUE(bars.beats.empty());
  EXPECT_FALSE(bars.pickup);
  ASSERT_GE(bars.bars.size(), 2u);
  EXPECT_NEAR(bars.bars.front(), found->levels.music.start, 1e-12);
  EXPECT_NEAR(found->levels.music.start, 1.0, 0.03);
  for (std::size_t i = 1; i < bars.bars.size(); ++i) EXPECT_NEAR(bars.bars[i] - bars.bars[i - 1], 2.0, 1e-9) << i;
  EXPECT_GE(bars.bars.back(), found->levels.music.end);
}

// Every per-bar list of the map has one entry per bar, and the map passes the check the structure cache makes
// of every map it reads back.
void expect_whole_map(const StructureMap& map, std::size_t stems) {
  const std::size_t bars = bar_count(map);
  ASSERT_GE(bars, 1u);
  EXPECT_EQ(map.bar_db.size(), bars);
  EXPECT_EQ(map.active.size(), bars);
  EXPECT_EQ(map.chroma.size(), bars);
  EXPECT_EQ(map.timbre.size(), bars);
  EXPECT_EQ(map.bar_key.size(), bars);
  EXPECT_EQ(map.vocal_rep.size(), bars);
  EXPECT_EQ(map.fill.size(), bars);
  EXPECT_EQ(map.lead_across.size(), bars + 1);
  EXPECT_EQ(map.similarity.size(), bars);
  EXPECT_EQ(map.stems.size(), stems);
  ASSERT_FALSE(map.sections.empty());
  EXPECT_EQ(map.sections.front().start, 0u);
  for (std::size_t i = 1; i < map.sections.size(); ++i) EXPECT_EQ(map.sections[i].start, map.sections[i - 1].end);
  EXPECT_EQ(map.sections.back().end, bars);
  EXPECT_EQ(map.arc.size(), map.sections.size());
  const auto text = encode_cached(fresh_record(map, {}, {}));
  ASSERT_TRUE(text) << core_error_message(text.error());
  auto record = decode_cached(*text);
  ASSERT_TRUE(record) << core_error_message(record.error());
  EXPECT_TRUE(restore_cached_structure(std::move(*record), stems));
}

TEST_F(FindBars, ATrackWhoseBeatsAreNotTrustedStillGetsAWholeMapOnTwoSecondBars) {
  // 1 s of silence, then a chord for 15 s that stops dead: no beat is heard.
  std::vector<float> keys(16 * 22'050, 0.0f);
  std::vector<float> pad(16 * 22'050, 0.0f);
  const std::vector<float> sound = tone(15 * 22'050);
  std::copy(sound.begin(), sound.end(), keys.begin() + 22'050);
  for (std::size_t i = 22'050; i < pad.size(); ++i) pad[i] = 0.5f * keys[i] * keys[i];
  const StemAudioSet set = set_of({keys, pad}, {"keys", "pads"});
  const auto map = analyse_structure(failing_.get(), set, no_beats(keys.size()));
  ASSERT_TRUE(map) << core_error_message(map.error());
  EXPECT_EQ(map->id, "Test Song");
  EXPECT_EQ(map->duration, 16.0);
  EXPECT_NEAR(map->music.start, 1.0, 0.03);
  EXPECT_FALSE(map->grid);
  EXPECT_FALSE(map->meter);
  EXPECT_FALSE(map->tempo);
  EXPECT_TRUE(map->beats.empty());
  EXPECT_FALSE(map->pickup);
  for (std::size_t i = 1; i < map->bars.size(); ++i) EXPECT_NEAR(map->bars[i] - map->bars[i - 1], 2.0, 1e-9) << i;
  EXPECT_EQ(map->groups, (std::vector<std::string>{"keys", "pads"}));
  EXPECT_EQ(map->stems, (std::vector<StemInfo>{{"Stem 1", "keys", "Stem 1.wav"}, {"Stem 2", "pads", "Stem 2.wav"}}));
  EXPECT_TRUE(map->lead_groups.empty());
  EXPECT_EQ(map->ending.kind, "stops dead");
  expect_whole_map(*map, 2);

  const auto missing = analyse_structure(nullptr, set, no_beats(keys.size()));
  ASSERT_FALSE(missing);
  EXPECT_EQ(core_error_message(missing.error()),
            "This file doesn't look like valid audio: the beat model isn't available");
}

// Eight two-second bars of chords on scale steps `steps` of the key on MIDI note `tonic` (natural minor when
// `minor`), as a keyboard of bright tones (eight partials falling as 1/h) over a soft hiss, the room and the
// amplifier a recording has, and a bass on each chord's root an octave below.
struct ChordSong {
  std::vector<float> keys;
  std::vector<float> bass;
};

ChordSong chord_song(int tonic, bool minor, const std::array<int, 8>& steps) {
  constexpr std::array<int, 7> kMajorSteps = {0, 2, 4, 5, 7, 9, 11};
  constexpr std::array<int, 7> kMinorSteps = {0, 2, 3, 5, 7, 8, 10};
  const auto& scale = minor ? kMinorSteps : kMajorSteps;
  const auto note_of = [&](int step) { return tonic + 12 * (step / 7) + scale[static_cast<std::size_t>(step % 7)]; };
  constexpr std::size_t kBar = 2 * 22'050;
  ChordSong song{std::vector<float>(8 * kBar, 0.0f), std::vector<float>(8 * kBar, 0.0f)};
  const auto play = [](std::vector<float>& out, std::size_t from, int note) {
    const double hz = 440.0 * std::pow(2.0, (note - 69) / 12.0);
    for (int h = 1; h <= 8; ++h) {
      for (std::size_t i = 0; i < kBar; ++i) {
        const double t = static_cast<double>(i) / 22050.0;
        out[from + i] +=
            static_cast<float>(0.08 / h * std::sin(2.0 * std::numbers::pi * hz * h * t) * std::exp(-1.5 * t));
      }
    }
  };
  for (std::size_t b = 0; b < steps.size(); ++b) {
    const int step = steps[b];
    for (const int chord_step : {step, step + 2, step + 4}) play(song.keys, b * kBar, note_of(chord_step));
    play(song.bass, b * kBar, note_of(step) - 12);
  }
  std::uint64_t state = 12345;
  for (float& v : song.keys) {
    state = state * 6364136223846793005ULL + 1442695040888963407ULL;
    v += static_cast<float>(0.03 * (static_cast<double>(state >> 33) / 0x1p31 - 0.5));
  }
  return song;
}

TEST_F(FindBars, HearsTheKeyOfTheChordsWhateverTheirTonic) {
  // A, B flat and B have the most bins under 2,000 Hz; keys whose chords lean on other classes were heard as the
  // relative minor or the key a fifth up when the hiss between the partials counted.
  struct Case {
    int tonic;
    bool minor;
    const char* key;
  };
  constexpr std::array<int, 8> kPop = {0, 4, 5, 3, 0, 4, 5, 3};    // I V vi IV
  constexpr std::array<int, 8> kMinor = {0, 3, 4, 0, 0, 3, 4, 0};  // i iv v i
  for (const Case& c : {Case{65, false, "F major"}, Case{67, false, "G major"}, Case{58, false, "Bb major"},
                        Case{62, false, "D major"}, Case{57, true, "A minor"}, Case{64, true, "E minor"}}) {
    ChordSong song = chord_song(c.tonic, c.minor, c.minor ? kMinor : kPop);
    const std::size_t samples = song.keys.size();
    const auto map = analyse_structure(
        failing_.get(), set_of({std::move(song.keys), std::move(song.bass)}, {"keys", "bass"}), no_beats(samples));
    ASSERT_TRUE(map) << core_error_message(map.error());
    EXPECT_EQ(map->key, c.key);
  }
}

TEST(AnalyseStructure, ADrumGrooveHeardByTheBeatModelGetsItsBeatGrid) {
  const auto path = std::filesystem::path(VORN_PROGRAM).parent_path() / "resources" / "models" / "beats.onnx";
  auto model = analysis::load_beat_model(path);
  ASSERT_TRUE(model) << path << ": " << core_error_message(model.error());
  const test::Groove groove{120.0, 4, 0.0, 40.0, 0.25, true};
  std::vector<float> drums = test::drum_groove({120.0, 4, 0.0, 40.0, 0.25, false}, 22'050);
  std::vector<float> bass = test::drum_groove(groove, 22'050);
  for (std::size_t i = 0; i < bass.size(); ++i) bass[i] -= drums[i];
  const auto map = analyse_structure(model->get(), set_of({drums, bass}, {"drums", "bass"}), std::nullopt);
  ASSERT_TRUE(map) << core_error_message(map.error());
  EXPECT_TRUE(map->grid);
  EXPECT_EQ(map->meter, 4u);
  ASSERT_TRUE(map->tempo);
  EXPECT_NEAR(*map->tempo, 120.0, 1.2);
  EXPECT_FALSE(map->beats.empty());
  EXPECT_EQ(map->groups, (std::vector<std::string>{"drums", "bass"}));
  // Bars of four beats at 120 BPM: 2 s each.
  for (std::size_t i = 1; i + 1 < map->bars.size(); ++i) EXPECT_NEAR(map->bars[i] - map->bars[i - 1], 2.0, 0.05) << i;
  expect_whole_map(*map, 2);
}

TEST(StructureStages, GiveTheMapOfThePassAndTheAnalysisAndFreeTheSignalsAfterTheRoles) {
  const test::TempDir dir;
  TrackStems track;
  track.title = "Song";
  for (const auto& [name, hertz] : {std::pair{"Keys", 220.0}, std::pair{"Pad", 330.0}}) {
    std::vector<float> samples(12 * 22'050);
    for (std::size_t i = 0; i < samples.size(); ++i) {
      samples[i] = 0.3f * static_cast<float>(std::sin(2.0 * std::numbers::pi * hertz * static_cast<double>(i) / 22050));
    }
    const std::filesystem::path path = dir / "Song" / (std::string(name) + ".wav");
    test::write_wav(path, 22050, 1, audio::SampleFormat::F32, samples);
    track.stems.push_back({path, name});
  }

  // The process's beat model is the shipped one, unless an earlier test in this process settled it otherwise.
  if (analysis::beat_model_state() == analysis::BeatModelState::NotAskedYet) {
    analysis::set_beats_model_path(std::filesystem::path(VORN_PROGRAM).parent_path() / "resources" / "models" /
                                   "beats.onnx");
  }
  std::size_t signals_seen = 0;
  const auto stages = structure_stages([&signals_seen](const StructureMap& map, const StemAudioSet& set) {
    for (const StemAudio& stem : set.stems) signals_seen += stem.signal.empty() ? 0 : 1;
    EXPECT_FALSE(map.bars.empty());
    return Roles{};
  });
  const std::atomic<bool> cancel{false};
  const auto analysed = structure_map_for(track, std::nullopt, cancel, stages);

  // The same routines called one after the other.
  const auto set = analyse_stems_parallel(track);
  ASSERT_TRUE(set) << core_error_message(set.error());
  const auto direct = analyse_structure(*set);
  ASSERT_EQ(analysed.has_value(), direct.has_value());
  if (!direct) {
    // Without a beat model both stop with the same sentence.
    EXPECT_EQ(core_error_message(analysed.error()), core_error_message(direct.error()));
    return;
  }
  ASSERT_TRUE(analysed) << core_error_message(analysed.error());
  EXPECT_EQ(signals_seen, 2u);
  EXPECT_EQ(analysed->map.id, "Song");
  EXPECT_EQ(analysed->map.bars, direct->bars);
  EXPECT_EQ(analysed->map.sections, direct->sections);
  EXPECT_EQ(analysed->map.stems, direct->stems);
  ASSERT_EQ(analysed->map.similarity.size(), direct->similarity.size());
  for (const StemAudio& stem : analysed->stems.stems) {
    EXPECT_TRUE(stem.signal.empty()) << stem.name;
    EXPECT_FALSE(stem.audio.empty()) << stem.name;
  }
}

}  // namespace
}  // namespace vorn::structure
