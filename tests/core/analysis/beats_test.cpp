/*
 * Checks the path from samples to beat times in pieces: the spectrogram front end, peak picking,
 * the choice of a loud excerpt, and the joining of model windows. The model tests feed a
 * spectrogram whose values are frame numbers to small test models with predictable outputs, so a
 * result shows which window and place it came from. Helpers build signals and cut frames out of
 * the flat spectrogram, which stores kBeatBands values per frame. The process-wide model can't be
 * reset between cases, so its tests run in child processes and report through the exit code.
 */
#include "core/analysis/beats.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <numbers>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "tests/support/stand_in_models.hpp"
#include "tests/support/temp_dir.hpp"
#include "tests/support/tools.hpp"

namespace vorn::analysis {
namespace {

using test::standin_beat_model;

// A failed load is recorded as a non-fatal failure and gives null, because ASSERT macros can't be
// used in a function that returns a value. Callers therefore assert the pointer before they
// dereference it.
std::shared_ptr<const BeatModel> load_standin(const std::string& name) {
  auto model = load_beat_model(standin_beat_model(name));
  EXPECT_TRUE(model.has_value()) << (model ? "" : core_error_message(model.error()));
  return model ? *model : nullptr;
}

// A spectrogram of `frames` frames whose every value in frame f is f.
std::vector<float> counting_spectrogram(std::size_t frames) {
  // Frame f occupies the values from f * kBeatBands up to (f + 1) * kBeatBands, the layout the
  // model tests pass on.
  std::vector<float> values(frames * kBeatBands);
  for (std::size_t f = 0; f < frames; ++f) {
    std::fill_n(values.begin() + static_cast<std::ptrdiff_t>(f * kBeatBands), kBeatBands, static_cast<float>(f));
  }
  return values;
}

std::vector<float> sine(double hz, std::size_t count) {
  std::vector<float> out(count);
  for (std::size_t i = 0; i < count; ++i) {
    out[i] = static_cast<float>(0.5 * std::sin(2 * std::numbers::pi * hz * static_cast<double>(i) / kBeatSampleRate));
  }
  return out;
}

// Copies one frame out of the flat spectrogram. The frame must exist: nothing here checks the
// range.
std::vector<float> frame_of(const std::vector<float>& spectrogram, std::size_t frame) {
  return {spectrogram.begin() + static_cast<std::ptrdiff_t>(frame * kBeatBands),
          spectrogram.begin() + static_cast<std::ptrdiff_t>((frame + 1) * kBeatBands)};
}

// --- front end ----------------------------------------------------------------------------------------------

TEST(BeatSpectrogram, MakesOneFramePer441SamplesPlusOne) {
  const BeatFrontEnd front_end = make_beat_front_end();
  // The count is samples / 441 + 1 in whole numbers, except that no samples give no frames. 440
  // samples still make one frame, 441 make two, and 639450 = 1450 * 441 makes 1451.
  for (const auto& [samples, frames] : std::vector<std::pair<std::size_t, std::size_t>>{
           {0, 0}, {1, 1}, {440, 1}, {441, 2}, {882, 3}, {639'450, 1451}}) {
    SCOPED_TRACE(samples);
    const auto spectrogram = beat_spectrogram(front_end, sine(440, samples));
    EXPECT_EQ(spectrogram.size(), frames * kBeatBands);
    EXPECT_TRUE(std::ranges::all_of(spectrogram, [](float v) { return std::isfinite(v) && v >= 0.0f; }));
  }
}

TEST(BeatSpectrogram, ReflectsTheSignalAtItsStart) {
  // The first frame reads 512 samples before the start, mirrored without repeating sample 0; written out by
  // hand in front of the signal, the same samples make the third frame of a longer signal.
  const BeatFrontEnd front_end = make_beat_front_end();
  std::vector<float> signal(5000);
  for (std::size_t i = 0; i < signal.size(); ++i) {
    // The pitch and the level both change along the signal, so frames at different places differ
    // and a match can't come from repetition.
    signal[i] = static_cast<float>(std::sin(0.01 * static_cast<double>(i * i) / 50.0) * (1.0 + 0.001 * i));
  }
  std::vector<float> extended;
  // Puts samples 882 down to 1 in front, so sample 0 lands at index 882 = 2 * 441, where frame 2
  // is centred. Stopping at 1 avoids repeating sample 0, and also ends the loop before the
  // unsigned index could wrap.
  for (std::size_t i = 882; i >= 1; --i) extended.push_back(signal[i]);
  extended.insert(extended.end(), signal.begin(), signal.end());

  const auto plain = beat_spectrogram(front_end, signal);
  const auto written_out = beat_spectrogram(front_end, extended);
  // Exact equality is fair because both frames hold the same 1024 samples: frame 2 starts at 882 -
  // 512 = 370, well inside the written-out mirror. The next check shows that the match is not true
  // of just any pair of frames.
  EXPECT_EQ(frame_of(plain, 0), frame_of(written_out, 2));
  EXPECT_NE(frame_of(plain, 0), frame_of(plain, 1));
}

TEST(BeatSpectrogram, ASineLightsTheBandAroundItsPitch) {
  const BeatFrontEnd front_end = make_beat_front_end();
  const std::vector<float> weights = beat_filterbank();
  for (const double hz : {100.0, 1000.0, 5000.0}) {
    SCOPED_TRACE(hz);
    // The nearest of the 513 transform bins: 1000 Hz gives 1000 * 1024 / 22050 = 46.4, so bin 46.
    // The band that weighs this bin most should then be the loudest in the spectrogram.
    const auto bin = static_cast<std::size_t>(std::lround(hz * 1024 / kBeatSampleRate));
    const auto row = weights.begin() + static_cast<std::ptrdiff_t>(bin * kBeatBands);
    const auto expected = std::max_element(row, row + kBeatBands) - row;

    // Frame 25 is centred on sample 25 * 441 = 11025, the middle of the signal, so neither
    // mirrored end reaches into it.
    const auto middle = frame_of(beat_spectrogram(front_end, sine(hz, 22050)), 25);
    EXPECT_EQ(std::max_element(middle.begin(), middle.end()) - middle.begin(), expected);
  }
}

// A NaN that entered the transform would spread over its whole frame. Exact zeros throughout show
// that the three bad samples were taken as silence, like their neighbours.
TEST(BeatSpectrogram, SilenceAndNonFiniteSamplesGiveZero) {
  const BeatFrontEnd front_end = make_beat_front_end();
  std::vector<float> broken(3000, 0.0f);
  broken[100] = std::numeric_limits<float>::quiet_NaN();
  broken[1500] = std::numeric_limits<float>::infinity();
  broken[2000] = -std::numeric_limits<float>::infinity();
  const auto spectrogram = beat_spectrogram(front_end, broken);
  EXPECT_TRUE(std::ranges::all_of(spectrogram, [](float v) { return v == 0.0f; }));
}

TEST(BeatFilterbank, CoversThirtyHertzToElevenKilohertz) {
  const std::vector<float> weights = beat_filterbank();
  // 513 is 1024 / 2 + 1, the bins of a real transform of 1024 samples. The weights are stored bin
  // by bin, with 128 bands to a bin.
  ASSERT_EQ(weights.size(), 513u * 128u);
  const auto at = [&](std::size_t bin, std::size_t band) { return weights[bin * kBeatBands + band]; };
  // Bins 0 and 1 lie below 30 Hz and bins 511 and 512 above 11 kHz.
  for (const std::size_t bin : {0u, 1u, 511u, 512u}) {
    for (std::size_t band = 0; band < kBeatBands; ++band) EXPECT_EQ(at(bin, band), 0.0f) << bin << " " << band;
  }
  std::size_t previous_peak = 0;
  for (std::size_t band = 0; band < kBeatBands; ++band) {
    std::size_t peak = 0;
    for (std::size_t bin = 0; bin < 513; ++bin) {
      EXPECT_LE(at(bin, band), 1.0f);
      // The strict comparison keeps the lowest bin when weights tie. Neighbouring bands may share
      // a peak bin, which is why the order check below accepts equality.
      if (at(bin, band) > at(peak, band)) peak = bin;
    }
    EXPECT_GT(at(peak, band), 0.0f) << band;
    EXPECT_GE(peak, previous_peak) << band;  // bands rise in pitch
    previous_peak = peak;
  }
}

// Compares the sparse bands with the dense filterbank bin by bin, so a run that is shifted, too
// short or too long shows up as a wrong weight.
TEST(BeatFrontEnd, KeepsEachBandAsItsRunOfBins) {
  const BeatFrontEnd front_end = make_beat_front_end();
  const std::vector<float> weights = beat_filterbank();
  ASSERT_EQ(front_end.bands.size(), kBeatBands);
  ASSERT_EQ(front_end.window.size(), 1024u);
  // Zero at sample 0 and exactly one at 512 fit a window with a period of 1024. A symmetric window
  // of 1024 samples would have its top between samples 511 and 512.
  EXPECT_EQ(front_end.window[0], 0.0f);
  EXPECT_EQ(front_end.window[512], 1.0f);
  for (std::size_t band = 0; band < kBeatBands; ++band) {
    const auto& sparse = front_end.bands[band];
    for (std::size_t bin = 0; bin < 513; ++bin) {
      const bool inside = bin >= sparse.first_bin && bin < sparse.first_bin + sparse.weights.size();
      // Testing `inside` first matters: below first_bin the unsigned subtraction would wrap and
      // index far outside the run.
      EXPECT_EQ(inside ? sparse.weights[bin - sparse.first_bin] : 0.0f, weights[bin * kBeatBands + band]);
    }
    ASSERT_FALSE(sparse.weights.empty());
    // The run is trimmed at both ends, so the first and last stored weights are positive.
    EXPECT_GT(sparse.weights.front(), 0.0f);
    EXPECT_GT(sparse.weights.back(), 0.0f);
  }
}

// --- beat picking and the excerpt ---------------------------------------------------------------------------

TEST(PickBeats, FindsPeaksAboveZero) {
  struct Case {
    std::string name;
    std::vector<float> logits;
    std::vector<float> frames;  // expected beat positions in frames
  };
  // A peak is moved to the top of the parabola through it and its neighbours. With 0.5, 1, 0.7
  // around frame 3 the shift is 0.5 * (0.5 - 0.7) / (0.5 - 2 + 0.7) = 0.125, giving 3.125. Either
  // frame of the flat top lands on 3.5, so the two become one beat. In the last case the value at
  // frame 1 loses to the higher one three frames on, while frame 8, four away, stays. A value of
  // exactly 0 is no beat.
  const std::vector<Case> cases = {
      {"nothing above zero", {-1, 0, -0.5f, 0, -2, 0, 0}, {}},
      {"a flat top of two is one beat between them", {-1, -1, 0.5f, 2, 2, 0.5f, -1, -1}, {3.5f}},
      {"equal peaks two frames apart are two beats", {-1, -1, 2, 1, 2, -1, -1}, {2.25f, 3.75f}},
      {"a peak is refined towards its higher neighbour", {-1, -1, 0.5f, 1, 0.7f, -1, -1}, {3.125f}},
      {"peaks at the ends are not refined", {2, 1.5f, -1, -1, -1, -1, -1, -1, 1.5f, 2}, {0, 9}},
      {"a lower peak within three frames is not a beat", {-1, 1, -1, -1, 2, -1, -1, -1, 1, -1}, {4, 8}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto times = pick_beats(c.logits);
    ASSERT_EQ(times.size(), c.frames.size());
    // Times are in seconds at 50 frames a second: position 3.5 is 0.07 s.
    for (std::size_t i = 0; i < times.size(); ++i) EXPECT_FLOAT_EQ(times[i], c.frames[i] / 50.0f);
  }
}

TEST(LoudestExcerpt, KeepsTheLoudestStretchOfWholeSeconds) {
  constexpr std::size_t kSecond = kBeatSampleRate;
  // A signal of whole seconds at the given levels, then `tail` samples more.
  const auto seconds_at = [](std::vector<float> levels, std::size_t tail = 0, float tail_level = 0.1f) {
    std::vector<float> out;
    for (const float level : levels) out.insert(out.end(), kSecond, level);
    out.insert(out.end(), tail, tail_level);
    return out;
  };
  struct Case {
    std::string name;
    std::vector<float> samples;
    std::uint64_t seconds;
    std::uint64_t start;
    std::size_t length;
  };
  // A started second counts when lengths are compared, so two seconds and 100 samples are already
  // as long as three. In the loud middle the pairs of seconds are compared, and 0.8 with 0.9 wins
  // from second 2. The two close cases bracket the margin a later stretch must win by: a level
  // 1.000024 times the first is refused, 1.00008 times is accepted. The final case starts in the
  // partial second and so has its 500 samples alone.
  const std::vector<Case> cases = {
      {"empty", {}, 29, 0, 0},
      {"shorter than asked is whole", seconds_at({0.1f, 0.9f}, 100), 5, 0, 2 * kSecond + 100},
      {"as long as asked is whole", seconds_at({0.1f, 0.9f}, 100), 3, 0, 2 * kSecond + 100},
      {"a loud middle", seconds_at({0.1f, 0.1f, 0.8f, 0.9f, 0.1f}), 2, 2, 2 * kSecond},
      {"equal stretches keep the earlier", seconds_at({0.5f, 0.1f, 0.5f}), 1, 0, kSecond},
      {"barely louder is not enough", seconds_at({0.5f, 0.1f, 0.500012f}), 1, 0, kSecond},
      {"clearly louder wins", seconds_at({0.5f, 0.1f, 0.50004f}), 1, 2, kSecond},
      {"the last stretch is cut at the end", seconds_at({0.1f, 0.1f, 0.1f}, 500, 0.9f), 1, 3, 500},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Excerpt excerpt = loudest_excerpt(c.samples, c.seconds);
    EXPECT_EQ(excerpt.start_second, c.start);
    EXPECT_EQ(excerpt.samples.size(), c.length);
    if (!c.samples.empty()) {
      // Equal pointers show that the excerpt is a view into the caller's samples, not a copy, so
      // those samples must outlive it.
      EXPECT_EQ(excerpt.samples.data(), c.samples.data() + c.start * kSecond);
    }
  }
}

// --- the model ----------------------------------------------------------------------------------------------

TEST(BeatActivations, JoinsWindowsSoTheEarliestMiddleWins) {
  // For a frame of value v at place p in its window, this model answers v + p as the beat and -v
  // as the downbeat. The beat thus tells which window a frame was read from.
  const auto model = load_standin("position");
  ASSERT_TRUE(model);
  struct Case {
    std::size_t frames;
    std::vector<std::pair<std::size_t, std::int64_t>> windows;  // first frame taken from a window, its start
  };
  // A window has 1500 frames and gives up 6 at either end. The first starts at -6 and serves
  // frames 0 to 1487. One frame more needs a second window, placed to end 6 past the last frame:
  // 1489 + 6 - 1500 = -5. With 3000 frames the last window starts at 1506 and could serve from
  // 1512, but the second keeps its frames up to 2975.
  const std::vector<Case> cases = {
      {0, {}},
      {1, {{0, -6}}},
      {1451, {{0, -6}}},
      {1488, {{0, -6}}},
      {1489, {{0, -6}, {1488, -5}}},
      {3000, {{0, -6}, {1488, 1482}, {2976, 1506}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.frames);
    const auto activations = beat_activations(*model, counting_spectrogram(c.frames));
    ASSERT_TRUE(activations.has_value()) << core_error_message(activations.error());
    ASSERT_EQ(activations->beat.size(), c.frames);
    ASSERT_EQ(activations->downbeat.size(), c.frames);
    for (std::size_t f = 0; f < c.frames; ++f) {
      std::int64_t start = 0;
      for (const auto& [first, window_start] : c.windows) {
        // The list rises by first frame, so the last entry that f has reached gives its window.
        if (f >= first) start = window_start;
      }
      const auto frame = static_cast<float>(f);
      // Frame 1488 of 1489 must give 1488 + (1488 + 5) = 2981; the first window would have given
      // 2982. These whole numbers are small enough for a float to hold exactly, so exact
      // comparison works.
      ASSERT_EQ(activations->beat[f], frame + static_cast<float>(static_cast<std::int64_t>(f) - start)) << f;
      ASSERT_EQ(activations->downbeat[f], -frame) << f;
    }
  }
}

TEST(BeatActivations, FollowsTheOutputOrderTheModelDeclares) {
  const auto model = load_standin("swapped");
  ASSERT_TRUE(model);
  const auto activations = beat_activations(*model, counting_spectrogram(20));
  ASSERT_TRUE(activations.has_value()) << core_error_message(activations.error());
  // The roles are exchanged against the "position" model: the negated value is now the beat. Frame
  // 10 sits at place 16 of a window that starts at -6, hence 10 + 16.
  EXPECT_EQ(activations->beat[10], -10.0f);
  EXPECT_EQ(activations->downbeat[10], 10.0f + 16.0f);
}

// These models load without complaint, and their fault shows when they are run. The call must then
// return an error with a message, not a partial result.
TEST(BeatActivations, AModelThatCannotServeFailsTheCall) {
  for (const std::string name : {"one_output", "short_output", "narrow_input"}) {
    SCOPED_TRACE(name);
    const auto model = load_standin(name);
    ASSERT_TRUE(model);
    const auto activations = beat_activations(*model, counting_spectrogram(100));
    ASSERT_FALSE(activations.has_value());
    EXPECT_FALSE(core_error_message(activations.error()).empty());
  }
}

TEST(RunBeatWindow, TakesExactlyOneWindowOfValues) {
  const auto model = load_standin("position");
  ASSERT_TRUE(model);
  // One value short of 1500 frames of 128 bands is refused, not padded.
  EXPECT_FALSE(run_beat_window(*model, std::vector<float>(1500 * 128 - 1, 0.0f)).has_value());
  const auto run = run_beat_window(*model, std::vector<float>(1500 * 128, 1.0f));
  ASSERT_TRUE(run.has_value()) << core_error_message(run.error());
  ASSERT_EQ(run->first.size(), 1500u);
  // Place 7 with input 1 gives 1 + 7 as the beat and -1 as the downbeat.
  EXPECT_EQ(run->first[7], 8.0f);
  EXPECT_EQ(run->second[7], -1.0f);
}

TEST(BeatActivations, RunsOnSeveralThreadsAtOnce) {
  const auto model = load_standin("position");
  ASSERT_TRUE(model);
  const std::vector<float> spectrogram = counting_spectrogram(3000);
  const auto expected = beat_activations(*model, spectrogram);
  ASSERT_TRUE(expected.has_value());
  // The slots exist before a thread starts, so the vector does not move while the threads write,
  // and each thread has a slot of its own.
  std::vector<std::optional<Result<BeatActivations>>> results(4);
  {
    // The threads join when this scope closes; the results must not be read before that.
    std::vector<std::jthread> threads;
    for (auto& result : results) {
      threads.emplace_back([&] { result = beat_activations(*model, spectrogram); });
    }
  }
  for (const auto& result : results) {
    // The arrow goes through the optional to the Result, so this asks whether the call succeeded,
    // not whether the slot was filled.
    ASSERT_TRUE(result->has_value());
    EXPECT_EQ((*result)->beat, expected->beat);
    EXPECT_EQ((*result)->downbeat, expected->downbeat);
  }
}

// An absent path, a file of text, an empty file and a directory must come back as errors to the
// caller.
TEST(LoadBeatModel, RefusesWhatIsNotAModel) {
  const test::TempDir dir;
  EXPECT_FALSE(load_beat_model(dir / "absent.onnx").has_value());
  EXPECT_FALSE(load_beat_model(dir.write("garbage.onnx", "this is not a network")).has_value());
  EXPECT_FALSE(load_beat_model(dir.write("empty.onnx", "")).has_value());
  EXPECT_FALSE(load_beat_model(dir.path()).has_value());
}

// The process-wide model is loaded once, so each case runs in a fresh child process.
TEST(BeatModelCell, LoadsOnceFromTheSettingElseTheEnvironment) {
  // This style starts the test program anew for the child instead of carrying on from a bare fork,
  // so threads and a model left by earlier tests don't reach it.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const std::filesystem::path model = standin_beat_model("position");
  const test::TempDir dir;
  const std::filesystem::path garbage = dir.write("garbage.onnx", "not a network");
  const std::filesystem::path missing = dir / "missing.onnx";

  struct Case {
    std::string name;
    std::optional<std::filesystem::path> setting;
    std::optional<std::filesystem::path> variable;
    bool loaded;
    std::string_view status_before;
    std::string_view status_after;
  };
  // The early status looks for a file without opening it as a model: the garbage file is "ready"
  // until the load fails. A set path that is missing stays "missing" even though the variable
  // names a good model.
  const std::vector<Case> cases = {
      {"the setting", model, std::nullopt, true, "ready", "loaded"},
      {"the setting wins over the variable", model, garbage, true, "ready", "loaded"},
      {"the variable when nothing is set", std::nullopt, model, true, "ready", "loaded"},
      {"a set path that is missing does not fall back", missing, model, false, "missing", "missing"},
      {"a broken file", garbage, std::nullopt, false, "ready", "couldn't load"},
      {"nothing anywhere", std::nullopt, std::nullopt, false, "missing", "missing"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each check that fails sets its own bit, so the exit code names the faults: 18 is 16 + 2, a
    // wrong early status and a wrong load result. The seven bits add up to 127 at most, which an
    // exit code can hold.
    EXPECT_EXIT(
        {
          if (c.variable) {
            ::setenv("VORN_BEATS_MODEL", c.variable->c_str(), 1);
          } else {
            ::unsetenv("VORN_BEATS_MODEL");
          }
          if (c.setting) set_beats_model_path(*c.setting);
          int fault = beat_model_state() == BeatModelState::NotAskedYet ? 0 : 1;
          if (beats_model_status() != c.status_before) fault |= 16;
          if (beat_model_state() != BeatModelState::NotAskedYet) fault |= 32;  // the status loaded nothing
          const auto first = beat_model();
          if ((first != nullptr) != c.loaded) fault |= 2;
          if (beat_model_state() != (c.loaded ? BeatModelState::Loaded : BeatModelState::Unavailable)) fault |= 4;
          if (beats_model_status() != c.status_after) fault |= 64;
          // Repairing the settings later changes nothing for this process.
          set_beats_model_path(model);
          ::setenv("VORN_BEATS_MODEL", model.c_str(), 1);
          if (beat_model() != first) fault |= 8;
          std::_Exit(fault);
        },
        testing::ExitedWithCode(0), "");
  }
}

}  // namespace
}  // namespace vorn::analysis
