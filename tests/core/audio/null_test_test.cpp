#include "core/audio/null_test.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <fstream>
#include <limits>
#include <numbers>
#include <random>

#include "core/audio/null_test_json.hpp"
#include "tests/support/bytes.hpp"
#include "tests/support/signals.hpp"
#include "tests/support/temp_dir.hpp"
#include "tests/support/tools.hpp"

namespace vorn::audio {
namespace {

namespace fs = std::filesystem;
using namespace vorn::test;

constexpr std::uint32_t kRate = 48000;

// A 32-bit float WAV, so that sums of the samples written are the sums read back.
fs::path write_wav(const TempDir& dir, std::string_view name, std::uint32_t rate, std::uint16_t channels,
                   const std::vector<float>& samples) {
  std::string data;
  data.reserve(4 * samples.size());
  for (float x : samples) data += le32(std::bit_cast<std::uint32_t>(x));
  constexpr std::uint16_t kFloatTag = 3;
  return dir.write(name, pcm_wav(kFloatTag, channels, rate, 4, data));
}

// A sine of `seconds` at `rate`, sounding only from `from` to `to` seconds (the whole length by default).
std::vector<float> tone(double seconds, double freq, double amp, std::uint32_t rate = kRate, double from = 0,
                        double to = 1e9) {
  const auto frames = static_cast<std::size_t>(std::llround(seconds * rate));
  std::vector<float> s(frames, 0.0f);
  for (std::size_t i = 0; i < frames; ++i) {
    const double t = static_cast<double>(i) / rate;
    if (t >= from && t < to) s[i] = static_cast<float>(amp * std::sin(2 * std::numbers::pi * freq * t));
  }
  return s;
}

std::vector<float> noise(double seconds, double amp, unsigned seed) {
  std::mt19937 gen(seed);
  std::uniform_real_distribution<float> d(-1.0f, 1.0f);
  std::vector<float> s(static_cast<std::size_t>(seconds * kRate));
  for (auto& x : s) x = static_cast<float>(amp) * d(gen);
  return s;
}

std::vector<float> plus(std::vector<float> a, const std::vector<float>& b) {
  if (a.size() < b.size()) a.resize(b.size(), 0.0f);
  for (std::size_t i = 0; i < b.size(); ++i) a[i] += b[i];
  return a;
}

std::vector<float> scaled(std::vector<float> a, float gain) {
  for (auto& x : a) x *= gain;
  return a;
}

// A 10 ms fade at both ends, so that a converted copy has no edge to ring on.
std::vector<float> faded(std::vector<float> a, std::uint32_t rate) {
  const std::size_t n = std::min<std::size_t>(rate / 100, a.size() / 2);
  for (std::size_t i = 0; i < n; ++i) {
    const auto g = static_cast<float>(0.5 - 0.5 * std::cos(std::numbers::pi * static_cast<double>(i) / n));
    a[i] *= g;
    a[a.size() - 1 - i] *= g;
  }
  return a;
}

struct Fixture {
  TempDir dir;
  std::atomic<bool> cancel{false};

  fs::path mono(std::string_view name, const std::vector<float>& s, std::uint32_t rate = kRate) {
    return write_wav(dir, name, rate, 1, s);
  }
  Result<NullResult> run(const fs::path& mix, const std::vector<fs::path>& stems, std::optional<double> limit = -50.0,
                         std::uint32_t points = kNullTimelinePoints) {
    return run_null_test(mix, stems, limit, points, cancel);
  }
};

std::string message_of(const CoreError& e) { return core_error_message(e); }

TEST(RunNullTest, StemsThatAddUpToTheMixPass) {
  Fixture f;
  const auto drums = noise(2.0, 0.3, 1);
  const auto bass = tone(2.0, 55, 0.4);
  const auto mix = f.mono("Mix.wav", plus(drums, bass));
  auto r = f.run(mix, {f.mono("Drums.wav", drums), f.mono("Bass.wav", bass)});
  ASSERT_TRUE(r) << message_of(r.error());
  EXPECT_EQ(r->mix, "Mix.wav");
  EXPECT_EQ(r->stems, (std::vector<std::string>{"Drums.wav", "Bass.wav"}));
  EXPECT_EQ(r->sample_rate, kRate);
  EXPECT_DOUBLE_EQ(r->length_secs, 2.0);
  ASSERT_TRUE(r->residual_db);
  EXPECT_LT(*r->residual_db, -90.0);  // only the rounding of the mix's float sum is left
  EXPECT_EQ(r->passed, true);
  EXPECT_TRUE(r->differences.empty());
  EXPECT_TRUE(r->notes.empty());
  // 40 blocks of 50 ms: one point each, the mix drawn at its level and the residual far below it.
  ASSERT_EQ(r->timeline.size(), 40u);
  ASSERT_EQ(r->mix_timeline.size(), 40u);
  EXPECT_GT(r->mix_timeline[10], -20.0f);
  EXPECT_LT(r->timeline[10], -100.0f);
}

TEST(RunNullTest, VerdictFollowsTheLimitAndIsAbsentWithoutOne) {
  struct Case {
    std::optional<double> limit;
    std::optional<bool> passed;
    double limit_db;
  };
  // An identical copy leaves nothing: every figure sits on the -240 floor, which meets a limit of -240 itself.
  const Case cases[] = {
      {-50.0, true, -50.0}, {-240.0, true, -240.0}, {-300.0, false, -300.0}, {std::nullopt, std::nullopt, -50.0}};
  Fixture f;
  const auto s = noise(1.0, 0.5, 2);
  const auto mix = f.mono("Mix.wav", s);
  const auto stem = f.mono("Stem.wav", s);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.limit.value_or(0));
    auto r = f.run(mix, {stem}, c.limit);
    ASSERT_TRUE(r) << message_of(r.error());
    EXPECT_EQ(r->residual_db, -240.0);
    EXPECT_EQ(r->residual_rms_dbfs, -240.0);
    EXPECT_EQ(r->residual_peak_dbfs, -240.0);
    EXPECT_EQ(r->passed, c.passed);
    EXPECT_EQ(r->limit_db, c.limit_db);
    EXPECT_TRUE(r->differences.empty());
    EXPECT_TRUE(r->notes.empty());
  }
}

TEST(RunNullTest, AMissingStemFailsWhereItPlays) {
  Fixture f;
  const auto drums = noise(3.0, 0.3, 3);
  const auto bass = tone(3.0, 60, 0.4);
  const auto vocal = tone(3.0, 440, 0.08, kRate, 1.0, 1.5);
  const auto mix = f.mono("Mix.wav", plus(plus(drums, bass), vocal));
  auto r = f.run(mix, {f.mono("Drums.wav", drums), f.mono("Bass.wav", bass)});
  ASSERT_TRUE(r) << message_of(r.error());
  ASSERT_TRUE(r->residual_db);
  EXPECT_GT(*r->residual_db, -50.0);
  EXPECT_EQ(r->passed, false);
  ASSERT_EQ(r->differences.size(), 1u);
  EXPECT_DOUBLE_EQ(r->differences[0].start_secs, 1.0);
  EXPECT_DOUBLE_EQ(r->differences[0].end_secs, 1.5);
  EXPECT_GT(r->differences[0].worst_db, -20.0);
  EXPECT_LT(r->differences[0].worst_db, 0.0);
  // Nothing else is wrong: no level, polarity, timing or length guess.
  EXPECT_TRUE(r->notes.empty()) << r->notes.front();
  EXPECT_GT(r->timeline[25], -40.0f);  // 1.25 s
  EXPECT_LT(r->timeline[5], -100.0f);
}

TEST(RunNullTest, ASilentMixHasNothingToCompareAgainst) {
  Fixture f;
  const auto mix = f.mono("Mix.wav", std::vector<float>(kRate, 0.0f));
  const auto stem = f.mono("Stem.wav", tone(1.0, 440, 0.5, kRate, 0.5, 0.75));
  auto r = f.run(mix, {stem}, -50.0);
  ASSERT_TRUE(r) << message_of(r.error());
  EXPECT_FALSE(r->residual_db);
  EXPECT_FALSE(r->passed);
  EXPECT_EQ(r->notes, (std::vector<std::string>{"The mix is silent, so there's nothing to compare against."}));
  // The stem still shows where it sounds, at 0 dB against a mix that has nothing there.
  ASSERT_EQ(r->differences.size(), 1u);
  EXPECT_EQ(r->differences[0], (DiffSpan{0.5, 0.75, 0.0}));
  EXPECT_LT(r->residual_peak_dbfs, -5.9);
  EXPECT_GT(r->residual_peak_dbfs, -6.1);
}

TEST(RunNullTest, AStemAtAnotherRateIsConvertedToTheMixRate) {
  Fixture f;
  const auto mix = f.mono("Mix.wav", faded(tone(2.0, 1000, 0.5), kRate));
  const auto stem = f.mono("Piano.wav", faded(tone(2.0, 1000, 0.5, 44100), 44100), 44100);
  auto r = f.run(mix, {stem});
  ASSERT_TRUE(r) << message_of(r.error());
  EXPECT_EQ(r->sample_rate, kRate);
  EXPECT_DOUBLE_EQ(r->length_secs, 2.0);
  ASSERT_TRUE(r->residual_db);
  EXPECT_LT(*r->residual_db, -80.0);
  EXPECT_EQ(r->passed, true);
  EXPECT_EQ(r->notes, (std::vector<std::string>{
                          "Converted to the mix's 48.0 kHz before adding up: Piano.wav (44.1 kHz). Conversion leaves a "
                          "tiny residual of its own (about -120 dB)."}));
}

TEST(RunNullTest, MapsChannelsBetweenMonoAndStereo) {
  struct Case {
    const char* name;
    std::uint16_t mix_channels;
    std::uint16_t stem_channels;
  };
  const Case cases[] = {{"stereo stem into a mono mix", 1, 2}, {"mono stem into a stereo mix", 2, 1}};
  const auto x = noise(1.0, 0.4, 4);
  const auto side = noise(1.0, 0.2, 5);
  std::vector<float> left = x;
  std::vector<float> right = x;
  for (std::size_t i = 0; i < x.size(); ++i) {
    left[i] += side[i];
    right[i] -= side[i];
  }
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Fixture f;
    // The stereo file is x ± side when it is the stem (averaging to x), plain x on both sides when it is the mix.
    const auto stereo = c.stem_channels == 2 ? interleave(left, right) : interleave(x, x);
    const auto mix = c.mix_channels == 2 ? write_wav(f.dir, "Mix.wav", kRate, 2, stereo) : f.mono("Mix.wav", x);
    const auto stem = c.stem_channels == 2 ? write_wav(f.dir, "Stem.wav", kRate, 2, stereo) : f.mono("Stem.wav", x);
    auto r = f.run(mix, {stem});
    ASSERT_TRUE(r) << message_of(r.error());
    ASSERT_TRUE(r->residual_db);
    EXPECT_LT(*r->residual_db, -100.0);
  }
}

TEST(RunNullTest, NotesGuessTheCause) {
  struct Case {
    const char* name;
    std::vector<std::string> notes;
    double residual_db;  // to within 0.2 dB
  };
  const auto x = noise(2.0, 0.3, 6);
  const float quieter = static_cast<float>(std::pow(10.0, -3.0 / 20));
  std::vector<float> late(x.size() + 960, 0.0f);  // 20 ms later, cut to the same length
  std::copy(x.begin(), x.end(), late.begin() + 960);
  late.resize(x.size());
  const std::vector<std::pair<Case, std::vector<float>>> cases = {
      {{"3 dB quiet", {}, -10.7}, scaled(x, quieter)},
      {{"upside down",
        {"The stems add up upside down against the mix: the polarity of the stems (or the mix) is flipped."},
        6.0},
       scaled(x, -1.0f)},
      {{"20 ms late", {"The stems seem to be about 20 ms later than the mix. Line them up and test again."}, 3.0},
       late},
  };
  for (const auto& [c, stem_samples] : cases) {
    SCOPED_TRACE(c.name);
    Fixture f;
    auto r = f.run(f.mono("Mix.wav", x), {f.mono("Stem.wav", stem_samples)});
    ASSERT_TRUE(r) << message_of(r.error());
    ASSERT_TRUE(r->residual_db);
    EXPECT_NEAR(*r->residual_db, c.residual_db, 0.2);
    EXPECT_EQ(r->passed, false);
    if (c.notes.empty()) {
      // Matched in level only the float rounding of the quieter copy is left: well over 100 dB down.
      ASSERT_EQ(r->notes.size(), 1u);
      EXPECT_TRUE(
          r->notes[0].starts_with("The stems add up 3.0 dB quieter than the mix. A level change on the mix "
                                  "bus (or a limiter) is the likely difference; matched in level they'd "
                                  "leave -1"))
          << r->notes[0];
      EXPECT_TRUE(r->notes[0].ends_with(" dB.")) << r->notes[0];
    } else {
      EXPECT_EQ(r->notes, c.notes);
    }
    // Loud all through: one stretch over the whole file.
    ASSERT_EQ(r->differences.size(), 1u);
    EXPECT_EQ(r->differences[0].start_secs, 0.0);
    EXPECT_EQ(r->differences[0].end_secs, 2.0);
  }
}

// Noise falling at about 3 dB an octave, as in a mix (a sum of three one-pole filters of white noise).
std::vector<float> pink_noise(double seconds, double amp, unsigned seed) {
  const auto white = noise(seconds, 1.0, seed);
  std::vector<float> s(white.size());
  double b0 = 0;
  double b1 = 0;
  double b2 = 0;
  for (std::size_t i = 0; i < white.size(); ++i) {
    b0 = 0.99765 * b0 + white[i] * 0.0990460;
    b1 = 0.96300 * b1 + white[i] * 0.2965164;
    b2 = 0.57000 * b2 + white[i] * 1.0526913;
    s[i] = static_cast<float>(amp * 0.25 * (b0 + b1 + b2 + white[i] * 0.1848));
  }
  return s;
}

// Stems late by about half a period of a strong 55 Hz bass add up against the mix at lag 0 without any flip, and a
// real flip correlates perfectly there, only the wrong way: neither is to be taken for the other.
TEST(RunNullTest, NotesTellAnOffsetFromAFlippedPolarity) {
  const auto mix = plus(tone(3.0, 55.0, 0.5), pink_noise(3.0, 0.6, 9));
  const auto late_by = [&](int ms) {
    const auto shift = static_cast<std::size_t>(ms) * kRate / 1000;
    std::vector<float> late(mix.size(), 0.0f);
    std::copy(mix.begin(), mix.end() - static_cast<std::ptrdiff_t>(shift),
              late.begin() + static_cast<std::ptrdiff_t>(shift));
    return late;
  };
  const auto later = [](int ms) {
    return fmt::format("The stems seem to be about {} ms later than the mix. Line them up and test again.", ms);
  };
  const std::vector<std::pair<std::string, std::vector<float>>> stems = {
      {later(9), late_by(9)},
      {later(12), late_by(12)},
      {later(30), late_by(30)},
      {"The stems add up upside down against the mix: the polarity of the stems (or the mix) is flipped.",
       scaled(mix, -1.0f)},
  };
  for (const auto& [note, stem] : stems) {
    SCOPED_TRACE(note);
    Fixture f;
    auto r = f.run(f.mono("Mix.wav", mix), {f.mono("Stem.wav", stem)});
    ASSERT_TRUE(r) << message_of(r.error());
    EXPECT_EQ(r->notes, std::vector<std::string>{note});
  }
}

TEST(RunNullTest, ALevelNoteNeverTellsOfLessThanTheFloor) {
  // Half the mix, exactly: matched in level nothing at all is left, which is told as the -240 dB floor rather
  // than as -240 dB less the mix's energy.
  Fixture f;
  auto r =
      f.run(f.mono("Mix.wav", std::vector<float>(kRate, 0.5f)), {f.mono("Stem.wav", std::vector<float>(kRate, 0.25f))});
  ASSERT_TRUE(r) << message_of(r.error());
  EXPECT_EQ(r->residual_db, -6.0);
  EXPECT_EQ(r->notes, (std::vector<std::string>{
                          "The stems add up 6.0 dB quieter than the mix. A level change on the mix bus (or a limiter) "
                          "is the likely difference; matched in level they'd leave -240 dB."}));
}

TEST(RunNullTest, BrokenSamplesCountAsSilence) {
  // A NaN in the mix and an infinity in a stem, each where the other file is silent: counted as silence, the
  // files match exactly, and no figure turns into a NaN.
  Fixture f;
  auto mix = noise(1.0, 0.3, 10);
  auto stem = mix;
  mix[100] = std::numeric_limits<float>::quiet_NaN();
  stem[100] = 0.0f;
  mix[200] = 0.0f;
  stem[200] = -std::numeric_limits<float>::infinity();
  // The same broken stem converted from another rate spreads nothing into its neighbours.
  auto other = faded(tone(1.0, 1000, 0.5, 44100), 44100);
  other[300] = std::numeric_limits<float>::quiet_NaN();
  auto r = f.run(f.mono("Mix.wav", mix), {f.mono("Stem.wav", stem)}, -50.0);
  ASSERT_TRUE(r) << message_of(r.error());
  EXPECT_EQ(r->residual_db, -240.0);
  EXPECT_EQ(r->residual_peak_dbfs, -240.0);
  EXPECT_EQ(r->passed, true);
  auto converted = f.run(f.mono("Tone.wav", faded(tone(1.0, 1000, 0.5), kRate)), {f.mono("Other.wav", other, 44100)});
  ASSERT_TRUE(converted) << message_of(converted.error());
  ASSERT_TRUE(converted->residual_db);
  EXPECT_TRUE(std::isfinite(*converted->residual_db));
  EXPECT_TRUE(std::isfinite(converted->residual_peak_dbfs));
  EXPECT_LT(converted->residual_peak_dbfs, -3.0);  // about the one lost sample, not a run of broken ones
  for (float point : converted->timeline) EXPECT_TRUE(std::isfinite(point));
}

TEST(RunNullTest, ALongerStemIsNotedAndCountsAgainstSilence) {
  Fixture f;
  const auto x = noise(1.0, 0.3, 7);
  std::vector<float> stem = x;
  stem.resize(3 * kRate);
  for (std::size_t i = x.size(); i < stem.size(); ++i) stem[i] = 0.1f * x[i % x.size()];
  auto r = f.run(f.mono("Mix.wav", x), {f.mono("Pad.wav", stem)});
  ASSERT_TRUE(r) << message_of(r.error());
  EXPECT_DOUBLE_EQ(r->length_secs, 3.0);
  EXPECT_EQ(r->notes, (std::vector<std::string>{"Pad.wav is 2.00 s longer than the mix."}));
  ASSERT_EQ(r->differences.size(), 1u);
  EXPECT_EQ(r->differences[0], (DiffSpan{1.0, 3.0, 0.0}));
  EXPECT_EQ(r->timeline.size(), 60u);
}

// The first `keep` of a file's bytes, written over it: a copy that stopped part-way.
void cut_file(const fs::path& path, std::uintmax_t keep) {
  const std::string bytes = slurp(path);
  ASSERT_LT(keep, bytes.size());
  std::ofstream(path, std::ios::binary | std::ios::trunc).write(bytes.data(), static_cast<std::streamsize>(keep));
}

TEST(RunNullTest, AFileCutShortIsNotedFirstWithWhereItRunsOut) {
  struct Case {
    const char* name;
    std::string cut;       // the file cut short: the mix, a stem, or none
    std::string sentence;  // how the first note starts, or empty for no such note
  };
  // A WAV's data chunk says more than the file holds; a FLAC's stream information states a length decoding falls
  // short of; a file that is whole but shorter than the mix is only noted as shorter.
  const std::vector<Case> cases = {
      {"a stem's WAV", "Keys.wav", "Keys.wav ends at 0:01.0, sooner than its header says"},
      {"the mix's WAV", "Mix.wav", "Mix.wav ends at 0:01.0, sooner than its header says"},
      {"a stem's FLAC", "Keys.flac", "Keys.flac ends at 0:0"},
      {"a whole shorter stem", "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Fixture f;
    const auto drums = noise(2.0, 0.3, 11);
    const auto keys = tone(2.0, 300, 0.3);
    const auto mix = f.mono("Mix.wav", plus(drums, keys));
    fs::path keys_file = f.mono("Keys.wav", c.cut.empty() ? tone(1.0, 300, 0.3) : keys);
    if (c.cut.ends_with(".flac")) {
      keys_file = f.dir / c.cut;
      sox_tone(keys_file, 1, 300, 2, 0.3);
      cut_file(keys_file, fs::file_size(keys_file) / 2);
    } else if (!c.cut.empty()) {
      cut_file(f.dir / c.cut, fs::file_size(f.dir / c.cut) - kRate * 4);  // the last second of float samples
    }
    auto r = f.run(mix, {f.mono("Drums.wav", drums), keys_file});
    ASSERT_TRUE(r) << message_of(r.error());
    ASSERT_FALSE(r->notes.empty());
    const std::string& first = r->notes.front();
    if (c.sentence.empty()) {
      EXPECT_EQ(first, "Keys.wav is 1.00 s shorter than the mix.");
      continue;
    }
    EXPECT_TRUE(first.starts_with(c.sentence)) << first;
    EXPECT_NE(first.find("incomplete download or copy"), std::string::npos) << first;
    // What the cut leaves is still measured and told: the length apart, and a test that fails.
    EXPECT_EQ(r->passed, false);
    EXPECT_TRUE(std::ranges::any_of(r->notes, [](const std::string& n) { return n.find("than the mix.") != n.npos; }));
  }
}

TEST(RunNullTest, StretchesBridgeOneQuietBlockAndStopAtAHundred) {
  // At 1 kHz a block is 50 frames; the stem is upside down (6 dB over the mix) in every `period`-th block of 360.
  constexpr std::uint32_t rate = 1000;
  struct Case {
    std::size_t period;
    std::size_t stretches;
    DiffSpan last;
  };
  const Case cases[] = {{2, 1, {0.0, 17.95, 6.0}}, {3, 100, {14.85, 14.9, 6.0}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.period);
    Fixture f;
    const std::size_t blocks = 360;
    std::vector<float> mix(blocks * 50, 0.25f);
    std::vector<float> stem = mix;
    for (std::size_t b = 0; b < blocks; b += c.period) {
      for (std::size_t i = 0; i < 50; ++i) stem[b * 50 + i] = -0.25f;
    }
    auto r = f.run(f.mono("Mix.wav", mix, rate), {f.mono("Stem.wav", stem, rate)});
    ASSERT_TRUE(r) << message_of(r.error());
    ASSERT_EQ(r->differences.size(), c.stretches);
    EXPECT_EQ(r->differences.back(), c.last);
  }
}

TEST(RunNullTest, TimelinePointsAreHeldBetween10And4000) {
  struct Case {
    std::size_t blocks;
    std::uint32_t asked;
    std::size_t points;
  };
  // At 1 kHz a block is 50 frames. 40 blocks asked for 5 points go 4 to a point (as for 10); 8001 blocks asked for
  // 10,000 go 3 to a point (as for 4,000); a short file gets one point a block.
  const Case cases[] = {{40, 5, 10}, {40, 20, 20}, {40, 600, 40}, {8001, 10000, 2667}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.asked);
    Fixture f;
    const auto path = f.mono("Mix.wav", std::vector<float>(c.blocks * 50, 0.5f), 1000);
    auto r = f.run(path, {path}, -50.0, c.asked);
    ASSERT_TRUE(r) << message_of(r.error());
    EXPECT_EQ(r->timeline.size(), c.points);
    EXPECT_EQ(r->mix_timeline.size(), c.points);
    EXPECT_NEAR(r->mix_timeline.front(), -6.02f, 0.01f);
    EXPECT_EQ(r->timeline.front(), -120.0f);
  }
}

TEST(RunNullTest, StopsWhenCancelled) {
  Fixture f;
  const auto path = f.mono("Mix.wav", noise(1.0, 0.3, 8));
  f.cancel = true;
  auto r = f.run(path, {path});
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().is<error::Cancelled>());
}

TEST(RunNullTest, RefusesWhatItCannotRead) {
  Fixture f;
  const auto good = f.mono("Mix.wav", noise(0.5, 0.3, 9));
  const auto text = f.dir.write("Notes.wav", "these are not samples, just words in a file");
  const auto missing = f.dir / "Gone.wav";
  // A WAV whose only chunk is its samples: no format says how to read them.
  const auto no_format = f.dir.write("Broken.wav", wav_file(riff_chunk("data", std::string(64, '\0'))));
  struct Case {
    const char* name;
    fs::path mix;
    std::vector<fs::path> stems;
    std::string message;
  };
  const std::vector<Case> cases = {
      {"no stems", good, {}, "Choose the stems to add up."},
      {"missing mix", missing, {good}, "Gone.wav"},
      {"missing stem", good, {good, missing}, "Gone.wav"},
      // The reader's own sentence, as every other place that opens audio gives it.
      {"not audio", good, {text}, "This audio format isn't supported yet"},
      // Among several files, the one that can't be read is named.
      {"not audio names the stem", good, {good, text}, "Notes.wav: "},
      {"no format names the stem", good, {good, no_format}, "Broken.wav: "},
      {"no format names the mix", no_format, {good}, "Broken.wav: "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto r = f.run(c.mix, c.stems);
    ASSERT_FALSE(r);
    EXPECT_NE(message_of(r.error()).find(c.message), std::string::npos) << message_of(r.error());
  }
}

TEST(BestLag, OfEqualCorrelationsTheLowestLagWins) {
  const std::vector<float> a(1000, 1.0f);
  const std::vector<float> silent(1000, 0.0f);
  EXPECT_EQ(best_lag(a, silent, 300), (std::pair<int, double>{-300, 0.0}));
  EXPECT_EQ(best_lag(a, a, 300), (std::pair<int, double>{-300, 1.0}));
  EXPECT_EQ(series_correlation(a, silent), 0.0);
}

TEST(NullResultJson, WritesTheKeysInOrder) {
  NullResult r;
  r.mix = "Mix.wav";
  r.stems = {"A.wav"};
  r.sample_rate = 48000;
  r.length_secs = 2.5;
  r.residual_rms_dbfs = -61.5;
  r.residual_peak_dbfs = -40.0;
  r.timeline = {-120.0f, -60.5f};
  r.mix_timeline = {-20.0f, -18.0f};
  r.differences = {DiffSpan{1.0, 1.25, -12.5}};
  r.notes = {"A note."};
  auto text = json::write_compact(r);
  ASSERT_TRUE(text);
  EXPECT_EQ(*text, R"({"mix":"Mix.wav","stems":["A.wav"],"sampleRate":48000,"lengthSecs":2.5,"residualDb":null,)"
                   R"("residualRmsDbfs":-61.5,"residualPeakDbfs":-40.0,"passed":null,"limitDb":-50.0,)"
                   R"("timeline":[-120.0,-60.5],"mixTimeline":[-20.0,-18.0],)"
                   R"("differences":[{"startSecs":1.0,"endSecs":1.25,"worstDb":-12.5}],"notes":["A note."]})");
  auto back = json::read_text<NullResult>(*text);
  ASSERT_TRUE(back);
  EXPECT_EQ(*back, r);
}

// A whole result as the page may send it back, with the first `from` in its text changed to `to`.
std::string result_text(std::string_view from = "", std::string_view to = "") {
  std::string text =
      R"({"mix":"Mix.wav","stems":["A.wav","B.wav"],"sampleRate":48000,"lengthSecs":180,"residualDb":-61.5,)"
      R"("residualRmsDbfs":-70.0,"residualPeakDbfs":-40.0,"passed":true,"limitDb":-60,"timeline":[-120,-60.5],)"
      R"("mixTimeline":[-20,-18],"differences":[{"startSecs":1,"endSecs":1.25,"worstDb":-12.5}],"notes":[]})";
  if (!from.empty()) {
    const auto at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    if (at != std::string::npos) text.replace(at, from.size(), to);
  }
  return text;
}

TEST(NullResultJson, ReadsWhatThePageSendsBack) {
  auto whole = json::read_text<NullResult>(result_text());
  ASSERT_TRUE(whole) << whole.error().message;
  EXPECT_EQ(whole->length_secs, 180.0);  // a whole number reads as seconds
  EXPECT_EQ(whole->residual_db, -61.5);
  EXPECT_EQ(whole->passed, true);
  EXPECT_EQ(whole->differences, (std::vector<DiffSpan>{{1.0, 1.25, -12.5}}));

  // Without the two optional keys both are absent, and written again they come back as null.
  auto lean = json::read_text<NullResult>(R"({"mix":"M","stems":[],"sampleRate":1,"lengthSecs":0,)"
                                          R"("residualRmsDbfs":0,"residualPeakDbfs":0,"limitDb":-50,"timeline":[],)"
                                          R"("mixTimeline":[],"differences":[],"notes":[]})");
  ASSERT_TRUE(lean) << lean.error().message;
  EXPECT_FALSE(lean->residual_db);
  EXPECT_FALSE(lean->passed);
  auto again = json::write_compact(*lean);
  ASSERT_TRUE(again);
  EXPECT_NE(again->find(R"("residualDb":null)"), std::string::npos) << *again;
  EXPECT_NE(again->find(R"("passed":null)"), std::string::npos) << *again;

  // The array form, every position present.
  auto positional = json::read_text<NullResult>(
      R"(["Mix.wav",["A.wav"],44100,2.5,null,-70,-40,null,-50,[-120],[-20],[[0.5,1,-3]],["A note."]])");
  ASSERT_TRUE(positional) << positional.error().message;
  EXPECT_EQ(positional->sample_rate, 44100u);
  EXPECT_FALSE(positional->residual_db);
  EXPECT_EQ(positional->differences, (std::vector<DiffSpan>{{0.5, 1.0, -3.0}}));
}

TEST(NullResultJson, RefusesWhatIsNotAResult) {
  struct Case {
    const char* name;
    std::string text;
    std::string message;  // the start of the reader's sentence
  };
  const Case cases[] = {
      {"a rate with a fraction", result_text("48000", "48000.0"), "invalid type"},
      {"a negative rate", result_text("48000", "-1"), "invalid value: integer `-1`, expected u32"},
      {"a rate beyond 32 bits", result_text("48000", "4294967296"),
       "invalid value: integer `4294967296`, expected u32"},
      {"a gap in the timeline", result_text("[-120,-60.5]", "[-120,null]"), "invalid type"},
      {"a verdict in words", result_text(R"("passed":true)", R"("passed":"yes")"), "invalid type"},
      {"no mix", result_text(R"("mix":"Mix.wav",)", ""), "missing field `mix`"},
      {"an empty stretch", result_text(R"({"startSecs":1,"endSecs":1.25,"worstDb":-12.5})", "{}"),
       "missing field `startSecs`"},
      {"a stretch as a number", result_text(R"({"startSecs":1,"endSecs":1.25,"worstDb":-12.5})", "7"), "invalid type"},
      {"twelve positions", R"(["Mix.wav",["A.wav"],44100,2.5,null,-70,-40,null,-50,[-120],[-20],[]])",
       "invalid length 12, expected struct NullResult with 13 elements"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto r = json::read_text<NullResult>(c.text);
    ASSERT_FALSE(r);
    EXPECT_TRUE(r.error().message.starts_with(c.message)) << r.error().message;
  }
}

TEST(NullResultJson, WritesANumberThatIsNotFiniteAsNull) {
  NullResult r;
  r.timeline = {-120.0f, std::numeric_limits<float>::infinity()};
  r.length_secs = std::numeric_limits<double>::quiet_NaN();
  auto text = json::write_compact(r);
  ASSERT_TRUE(text);
  EXPECT_NE(text->find(R"("lengthSecs":null)"), std::string::npos) << *text;
  EXPECT_NE(text->find(R"("timeline":[-120.0,null])"), std::string::npos) << *text;
  EXPECT_FALSE(json::read_text<NullResult>(*text));  // and such a timeline isn't taken back
}

}  // namespace
}  // namespace vorn::audio
