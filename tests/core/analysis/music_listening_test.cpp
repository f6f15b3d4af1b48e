// The music model: its front end against values computed independently, the loader's refusals, and what the
// program makes of what a tiny network of known outputs hears.

#include "core/analysis/music_listening.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <numbers>
#include <string>
#include <vector>

#include "core/analysis/music_model.hpp"
#include "core/analysis/own_tags_store.hpp"
#include "core/analysis/tag_learning.hpp"
#include "core/base/error.hpp"
#include "core/scan/folder.hpp"
#include "core/scan/tag_suggestions.hpp"
#include "tests/support/temp_dir.hpp"
#include "tests/support/wav_files.hpp"

namespace vorn::analysis {
namespace {

namespace fs = std::filesystem;
using test::TempDir;

// --- the front end ----------------------------------------------------------------------------------------------

// Expected values made once with numpy (float64), outside the program:
//   n = arange(2048); x = 0.5 sin(2π·440n/16000) + 0.25 sin(2π·3000n/16000 + 0.3)·n/2048, rounded to float32,
//   zero-padded to 160000; w[b, k] = max(0, 1 − |k − 4b − 2| / 3) rounded to float32;
//   frame t = x[256t : 256t + 512] · (0.5 − 0.5 cos(2π i / 512)); p = |rfft(frame)|²; value = ln(w @ p + 1e-6).
struct MelValue {
  std::size_t band;
  std::size_t frame;
  float value;
};
// The last two values are ln 1e-6, the floor under an empty frame: frame 8 starts at 256 × 8 =
// 2048, the first sample after the tone.
constexpr MelValue kNumpyMel[] = {
    {0, 0, -10.94903f}, {0, 5, -9.75150f},  {0, 7, 0.98707f},    {3, 0, 8.60329f},
    {3, 7, 7.62637f},   {4, 1, -1.00306f},  {4, 7, 5.15015f},    {12, 7, 1.02055f},
    {24, 0, 2.15814f},  {24, 1, 3.48600f},  {24, 5, 5.66523f},   {24, 7, 5.40949f},
    {40, 7, -1.79713f}, {63, 7, -2.19588f}, {30, 8, -13.81551f}, {30, 623, -13.81551f},
};

// Band b peaks at bin 4b + 2 and falls by a third per bin, reaching zero three bins away. Bands 0
// and 1 peak at bins 2 and 6 and share only bin 4, with a weight of 1/3 each. Rows are bands, each
// kMusicBins long, the layout music_mel takes.
std::vector<float> triangle_filterbank() {
  std::vector<float> w(kMusicBands * kMusicBins);
  for (std::size_t b = 0; b < kMusicBands; ++b) {
    for (std::size_t k = 0; k < kMusicBins; ++k) {
      const double d = std::abs(static_cast<double>(k) - 4.0 * static_cast<double>(b) - 2.0);
      w[b * kMusicBins + k] = static_cast<float>(std::max(0.0, 1.0 - d / 3.0));
    }
  }
  return w;
}

TEST(MusicFrontEnd, MelMatchesValuesComputedIndependently) {
  std::vector<float> x(2048);
  for (std::size_t n = 0; n < x.size(); ++n) {
    const double t = static_cast<double>(n);
    x[n] = static_cast<float>(0.5 * std::sin(2 * std::numbers::pi * 440 * t / 16000) +
                              0.25 * std::sin(2 * std::numbers::pi * 3000 * t / 16000 + 0.3) * t / 2048);
  }
  const auto windows = music_windows(x);
  ASSERT_EQ(windows.size(), 1u);
  ASSERT_EQ(windows[0].size(), kMusicWindowSamples);
  const auto mel = music_mel(windows[0], triangle_filterbank());
  ASSERT_EQ(mel.size(), kMusicBands * kMusicFrames);
  for (const auto& v : kNumpyMel) {
    EXPECT_NEAR(mel[v.band * kMusicFrames + v.frame], v.value, 2e-3) << "band " << v.band << " frame " << v.frame;
  }
  // A filterbank of the wrong size gives an empty result rather than a read past its end.
  EXPECT_TRUE(music_mel(windows[0], std::vector<float>(100)).empty());
}

TEST(MusicFrontEnd, WindowsFollowTheLengthAndLevelRules) {
  constexpr std::size_t kSecond = kMusicSampleRate;
  struct Case {
    const char* name;
    std::size_t seconds;
    std::vector<std::size_t> quiet;  // seconds (window starts) made silent
    std::vector<std::size_t> kept;   // starts, in seconds, of the windows kept
  };
  const Case cases[] = {
      {"nothing", 0, {}, {}},
      {"a short only window is padded", 3, {}, {0}},
      {"a last window under 5 s goes", 14, {}, {0}},
      {"a last window of 5 s stays", 15, {}, {0, 10}},
      {"only the first 60 s are heard", 75, {}, {0, 10, 20, 30, 40, 50}},
      {"a quiet window is left out", 25, {10}, {0, 20}},
      {"every window quiet: all are kept", 20, {0, 10}, {0, 10}},
  };
  for (const auto& c : cases) {
    // Each sample carries the second it lies in, so a window shows where it came from.
    std::vector<float> audio(c.seconds * kSecond);
    // A window that starts at 20 s therefore opens with 0.01 × 21 = 0.21.
    for (std::size_t i = 0; i < audio.size(); ++i) audio[i] = 0.01f * static_cast<float>(1 + i / kSecond);
    for (const auto start : c.quiet) {
      // Silences the whole ten seconds of the window, clipped to the audio, so its level is
      // exactly zero.
      const auto end = std::min(audio.size(), (start + 10) * kSecond);
      for (std::size_t i = start * kSecond; i < end; ++i) audio[i] = 0.0f;
    }
    const auto windows = music_windows(audio);
    // The loop below indexes c.kept by window, so a wrong count has to stop the test here.
    ASSERT_EQ(windows.size(), c.kept.size()) << c.name;
    for (std::size_t w = 0; w < windows.size(); ++w) {
      EXPECT_EQ(windows[w].size(), kMusicWindowSamples) << c.name;
      const float first = c.quiet.empty() ? 0.01f * static_cast<float>(1 + c.kept[w]) : windows[w][0];
      EXPECT_FLOAT_EQ(windows[w][0], first) << c.name << " window " << w;
    }
  }
  // Padding: the 3-s window ends in zeros.
  const auto padded = music_windows(std::vector<float>(3 * kSecond, 0.5f));
  // The last sample of the third second is still the signal and the very next one is padding,
  // which pins the boundary to the sample.
  EXPECT_EQ(padded[0][3 * kSecond - 1], 0.5f);
  EXPECT_EQ(padded[0][3 * kSecond], 0.0f);
}

double rms(std::span<const float> x) {
  double sum = 0;
  for (const float v : x) sum += static_cast<double>(v) * v;
  // An empty span gives zero instead of dividing by zero.
  return x.empty() ? 0.0 : std::sqrt(sum / static_cast<double>(x.size()));
}

TEST(MusicFrontEnd, AudioIsTheChannelMeanAt16kHzCutAt60Seconds) {
  const TempDir dir;
  // 70 s of stereo at 44.1 kHz: a 1 kHz tone at 0.5 on the left and 0.3 on the right, in phase.
  const std::uint32_t rate = 44100;
  // Samples are interleaved, left then right, so the vector holds two values per frame.
  std::vector<float> stereo(static_cast<std::size_t>(rate) * 70 * 2);
  for (std::size_t i = 0; i < stereo.size() / 2; ++i) {
    const auto s = static_cast<float>(std::sin(2 * std::numbers::pi * 1000.0 * static_cast<double>(i) / rate));
    stereo[2 * i] = 0.5f * s;
    stereo[2 * i + 1] = 0.3f * s;
  }
  const auto file = test::write_wav(dir / "long.wav", rate, 2, audio::SampleFormat::F32, stereo);
  const auto audio = music_audio(file);
  ASSERT_TRUE(audio) << core_error_message(audio.error());
  // The file lasts 70 s, so this size shows the cut at 60 s.
  EXPECT_EQ(audio->size(), kMusicHeardSamples);
  // The mean of the channels is a tone of 0.4, whose RMS is 0.4 / √2.
  EXPECT_NEAR(rms(std::span(*audio).subspan(16000, 800000)), 0.4 / std::numbers::sqrt2, 2e-3);

  // At 16 kHz nothing is resampled: the samples are the file's own.
  const auto exact = test::exact_signal(32000, 1, 3);
  const auto direct = music_audio(test::write_wav(dir / "direct.wav", 16000, 1, audio::SampleFormat::F32, exact));
  ASSERT_TRUE(direct);
  // Exact equality is fair here because the file is mono 32-bit float at the target rate: no
  // averaging, resampling or rounding of sample values is needed.
  EXPECT_EQ(*direct, exact);

  // An unreadable file comes back as an error value, not as an exception.
  EXPECT_FALSE(music_audio(dir / "missing.wav"));
}

// --- a model folder made by the test ------------------------------------------------------------------------

fs::path tiny_network() { return fs::path(VORN_SOURCE_DIR) / "tests" / "fixtures" / "music" / "tiny_music.onnx"; }

// The tiny network hears band means; this filterbank gives each of its bands one FFT bin (31.25 Hz apart):
// genres hip-hop 500 Hz, drum and bass 1 kHz, r&b 1.5 kHz; moods calm 2 kHz, energetic 2.5 kHz; the embedding's
// first two values 1 kHz and 2.5 kHz, its last two nothing.
std::vector<float> picking_filterbank() {
  std::vector<float> w(kMusicBands * kMusicBins, 0.0f);
  const std::size_t bins[] = {16, 32, 48, 64, 80, 32, 80};
  // Bin 16 is 16 × 31.25 = 500 Hz, the hip-hop band. Bins 32 and 80 come twice, because the
  // embedding listens to two tones that a genre and a mood also use. Bands from 7 up keep zero
  // weights, so they sit on the log floor whatever is played.
  for (std::size_t b = 0; b < std::size(bins); ++b) w[b * kMusicBins + bins[b]] = 1.0f;
  return w;
}

// The contents of a model folder that loads as it stands. The parts depend on each other: the
// label counts must match the network's outputs, the bank's dimension the embedding, and the
// vectors the bank's entries. A test that wants a refusal changes one part and leaves the rest.
struct ModelFiles {
  std::string labels =
      R"({"format": 1, "sample_rate": 16000, "fft": 512, "hop": 256, "bands": 64, "frames": 624, "embedding": 4,
          "genres": ["hip-hop", "drum and bass", "r&b"], "moods": ["calm", "energetic"]})";
  std::vector<float> filterbank = picking_filterbank();
  std::string bank = R"({"format": 1, "dimension": 4, "entries": [
      {"text": "hip hop", "task": "genre", "label": "hip-hop"}, {"text": "rap", "task": "genre", "label": "hip-hop"},
      {"text": "dnb", "task": "genre", "label": "drum and bass"}, {"text": "chill", "task": "mood", "label": "calm"}]})";
  // One row of four for each bank entry, in the bank's order. Each word has an axis to itself, so
  // its closeness to an embedding is simply one of the embedding's values.
  std::vector<float> vectors = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
};

void write_floats(const fs::path& path, const std::vector<float>& values) {
  std::ofstream out(path, std::ios::binary);
  // Raw 32-bit floats in the machine's own byte order with no header, so the file's size alone
  // tells how many values it holds.
  out.write(reinterpret_cast<const char*>(values.data()), static_cast<std::streamsize>(values.size() * sizeof(float)));
}

void write_model(const fs::path& folder, const ModelFiles& files) {
  fs::create_directories(folder);
  fs::copy_file(tiny_network(), folder / "music.onnx", fs::copy_options::overwrite_existing);
  // The stream is a temporary that closes at the end of the statement, so the file is complete
  // before anything loads it.
  std::ofstream(folder / "music_labels.json") << files.labels;
  write_floats(folder / "music_melfb.f32", files.filterbank);
  std::ofstream(folder / "music_text_bank.json") << files.bank;
  write_floats(folder / "music_text_bank.f32", files.vectors);
}

// Replaces the first occurrence only. `from` has to be in the text: if the default JSON changes
// and a case no longer matches, the expectation fails by name instead of the case quietly testing
// an unchanged file.
std::string replaced(std::string text, std::string_view from, std::string_view to) {
  const auto at = text.find(from);
  EXPECT_NE(at, std::string::npos) << from;
  // std::string::replace throws when given npos as its position, hence the condition.
  if (at != std::string::npos) text.replace(at, from.size(), to);
  return text;
}

TEST(MusicModelLoading, RefusesEachFaultWithASentenceNamingItsFile) {
  // `change` damages a good set of files, `file` is the one the error must name and `says` a piece
  // of its sentence. The changes capture nothing, which lets lambdas serve as plain function
  // pointers.
  struct Case {
    const char* name;
    void (*change)(ModelFiles&);
    const char* file;
    const char* says;
  };
  // The file named is the one at odds with the rest, not always the one edited: a fourth genre is
  // a valid label, so it is the network, with its three outputs, that gets named. 64 × 256 = 16384
  // weights are one bin short in each band.
  const Case cases[] = {
      {"format", [](ModelFiles& f) { f.labels = replaced(f.labels, R"("format": 1)", R"("format": 2)"); },
       "music_labels.json", "`format` as 2"},
      {"fft", [](ModelFiles& f) { f.labels = replaced(f.labels, R"("fft": 512)", R"("fft": 1024)"); },
       "music_labels.json", "`fft` as 1024, and this program's front end needs 512"},
      {"sample rate", [](ModelFiles& f) { f.labels = replaced(f.labels, "16000", "22050"); }, "music_labels.json",
       "`sample_rate` as 22050"},
      {"frames", [](ModelFiles& f) { f.labels = replaced(f.labels, "624", "625"); }, "music_labels.json",
       "`frames` as 625"},
      {"no embedding", [](ModelFiles& f) { f.labels = replaced(f.labels, R"("embedding": 4)", R"("embedding": 0)"); },
       "music_labels.json", "`embedding` as 0"},
      {"unknown key", [](ModelFiles& f) { f.labels = replaced(f.labels, R"("hop": 256,)", R"("hop": 256, "x": 1,)"); },
       "music_labels.json", "unknown field `x`"},
      {"missing key", [](ModelFiles& f) { f.labels = replaced(f.labels, R"(, "moods": ["calm", "energetic"])", ""); },
       "music_labels.json", "missing field `moods`"},
      {"repeated label", [](ModelFiles& f) { f.labels = replaced(f.labels, R"("r&b"])", R"("hip-hop"])"); },
       "music_labels.json", "\"hip-hop\" twice among its genres"},
      {"capital letters", [](ModelFiles& f) { f.labels = replaced(f.labels, R"("calm")", R"("Calm")"); },
       "music_labels.json", "\"Calm\" among its moods"},
      {"no moods", [](ModelFiles& f) { f.labels = replaced(f.labels, R"(["calm", "energetic"])", "[]"); },
       "music_labels.json", "lists no moods"},
      {"more genres than the network gives",
       [](ModelFiles& f) { f.labels = replaced(f.labels, R"("r&b"])", R"("r&b", "jazz"])"); }, "music.onnx",
       "gives 3 values as its genre output"},
      {"filterbank size", [](ModelFiles& f) { f.filterbank.resize(64 * 256); }, "music_melfb.f32",
       "holds 16384 values"},
      {"negative weight", [](ModelFiles& f) { f.filterbank[5] = -1.0f; }, "music_melfb.f32", "negative"},
      {"bank dimension", [](ModelFiles& f) { f.bank = replaced(f.bank, R"("dimension": 4)", R"("dimension": 8)"); },
       "music_text_bank.json", "vectors of 8 values, and the model's embedding has 4"},
      {"bank label unknown",
       [](ModelFiles& f) { f.bank = replaced(f.bank, R"("label": "calm")", R"("label": "sad")"); },
       "music_text_bank.json", "the mood \"sad\", which the model doesn't know"},
      {"bank task", [](ModelFiles& f) { f.bank = replaced(f.bank, R"("task": "mood")", R"("task": "tempo")"); },
       "music_text_bank.json", "the task \"tempo\""},
      {"bank format", [](ModelFiles& f) { f.bank = replaced(f.bank, R"("format": 1)", R"("format": 3)"); },
       "music_text_bank.json", "format 3"},
      {"bank vectors short", [](ModelFiles& f) { f.vectors.resize(12); }, "music_text_bank.f32",
       "holds 12 values, and 4 words of 4 need 16"},
      {"bank vector not unit", [](ModelFiles& f) { f.vectors[0] = 0.5f; }, "music_text_bank.f32",
       "\"hip hop\" that isn't of unit length"},
  };
  {
    const TempDir dir;
    write_model(dir.path(), ModelFiles{});
    const auto good = load_music_model(dir.path());
    // The unchanged set has to load first; otherwise the refusals below could come from something
    // other than the change each case makes.
    ASSERT_TRUE(good) << core_error_message(good.error());
    EXPECT_EQ((*good)->labels().genres.size(), 3u);
    EXPECT_EQ((*good)->words().size(), 4u);
    // Its identity follows the network and the filterbank, not the folder.
    const TempDir same;
    write_model(same.path(), ModelFiles{});
    EXPECT_EQ((*load_music_model(same.path()))->identity(), (*good)->identity());
    EXPECT_EQ((*good)->identity().size(), 64u);
    ModelFiles other;
    // A single weight is enough to change the identity, even in band 7, which the tiny network's
    // outputs don't listen to.
    other.filterbank[7 * kMusicBins + 3] = 0.5f;
    const TempDir changed;
    write_model(changed.path(), other);
    EXPECT_NE((*load_music_model(changed.path()))->identity(), (*good)->identity());
  }
  for (const auto& c : cases) {
    // Each case gets a fresh folder, so no file from an earlier case can hide or cause a fault.
    const TempDir dir;
    ModelFiles files;
    c.change(files);
    write_model(dir.path(), files);
    const auto loaded = load_music_model(dir.path());
    ASSERT_FALSE(loaded) << c.name;
    const auto sentence = core_error_message(loaded.error());
    // The sentence must hold the full path, folder included, not just the file's name.
    EXPECT_NE(sentence.find((dir / c.file).string()), std::string::npos) << c.name << ": " << sentence;
    EXPECT_NE(sentence.find(c.says), std::string::npos) << c.name << ": " << sentence;
  }
  // A file that isn't there is named too.
  const TempDir dir;
  write_model(dir.path(), ModelFiles{});
  fs::remove(dir / "music_text_bank.f32");
  const auto loaded = load_music_model(dir.path());
  ASSERT_FALSE(loaded);
  EXPECT_NE(core_error_message(loaded.error()).find("music_text_bank.f32"), std::string::npos);
}

// --- hearing ------------------------------------------------------------------------------------------------

// A 1 kHz tone at 0.5 and a 2.5 kHz tone at 0.25, both on FFT bins: a periodic-Hann frame gives them the powers
// (0.5 × 512 / 4)² and (0.25 × 512 / 4)².
fs::path two_tones(const fs::path& path, double seconds, double low = 0.5, double high = 0.25) {
  const std::uint32_t rate = 44100;
  std::vector<float> x(static_cast<std::size_t>(rate * seconds));
  for (std::size_t i = 0; i < x.size(); ++i) {
    const double t = static_cast<double>(i) / rate;
    x[i] = static_cast<float>(low * std::sin(2 * std::numbers::pi * 1000 * t) +
                              high * std::sin(2 * std::numbers::pi * 2500 * t));
  }
  // Written at 44.1 kHz, so hearing this file also goes through the resampling to 16 kHz.
  return test::write_wav(path, rate, 1, audio::SampleFormat::F32, x);
}

TEST(MusicModelHearing, GivesTheNetworksOutputsByNameAndAUnitEmbedding) {
  const TempDir dir;
  write_model(dir / "model", ModelFiles{});
  const auto model = load_music_model(dir / "model");
  ASSERT_TRUE(model) << core_error_message(model.error());
  // Twelve seconds give one full window: the 2 s left over are under the 5 s a last window needs.
  // No padding thus pulls the band means down, and the worked values below hold.
  const auto hearing = (*model)->hear_file(two_tones(dir / "tones.wav", 12));
  ASSERT_TRUE(hearing) << core_error_message(hearing.error());

  ASSERT_EQ(hearing->genres.size(), 3u);
  ASSERT_EQ(hearing->moods.size(), 2u);
  EXPECT_GT(hearing->genres[1], 0.999f);  // drum and bass: the 1 kHz band
  EXPECT_GT(hearing->moods[1], 0.999f);   // energetic: the 2.5 kHz band

  const double floor = std::log(1e-6);
  const double low = std::log(4096.0);  // (0.5 × 128)²
  const double high = std::log(1024.0);
  // The raw embedding is (ln 4096, ln 1024, floor, floor), about (8.32, 6.93, −13.82, −13.82), of
  // length 22.34. Scaled to unit length it is roughly (0.372, 0.310, −0.618, −0.618).
  const double length = std::sqrt(low * low + high * high + 2 * floor * floor);
  const double expected[] = {low / length, high / length, floor / length, floor / length};
  ASSERT_EQ(hearing->embedding.size(), 4u);
  // The tolerance leaves room for what resampling does to the tones' levels.
  for (std::size_t i = 0; i < 4; ++i) EXPECT_NEAR(hearing->embedding[i], expected[i], 0.01) << i;

  const auto style = style_of((*model)->labels(), *hearing, {});
  ASSERT_FALSE(style.genres.empty());
  EXPECT_EQ(style.genres[0].label, "drum and bass");
  EXPECT_EQ(style.genres[0].confidence, lexicon::Confidence::High);
  EXPECT_EQ(style.genres.size(), 1u);  // the others are far below a tenth
  EXPECT_EQ(style.moods[0].label, "energetic");

  // No samples give no hearing, rather than one made from padding.
  EXPECT_FALSE((*model)->hear({}));
}

TEST(MusicModelHearing, StyleKeepsTheStrongestGuessesAndTakesInTheMoodCues) {
  MusicLabels labels;
  labels.genres = {"hip-hop", "drum and bass", "r&b"};
  labels.moods = {"calm", "energetic"};
  struct Case {
    std::vector<float> genres;
    std::vector<float> moods;
    // Seven scores are expected, one for each cue; an empty list means that no cues were measured.
    std::vector<float> cues;
    std::vector<StyleGuess> want_genres;
    std::vector<StyleGuess> want_moods;
  };
  using lexicon::Confidence;
  // Guesses of 0.05 and 0.08766 go while 0.1 stays, and 0.91234 is reported as 0.912. In these
  // rows 0.7 and above is High, 0.33 to 0.56 Medium, and 0.25 and below Low. Equal scores keep the
  // order of the labels. The tender cue gives calm 0.8 × 0.45 + 0.2 × 1 = 0.56 and leaves
  // energetic 0.8 × 0.55 = 0.44.
  const Case cases[] = {
      {{0.05f, 0.7f, 0.25f},
       {0.45f, 0.55f},
       {},
       {{"drum and bass", 0.7f, Confidence::High}, {"r&b", 0.25f, Confidence::Low}},
       {{"energetic", 0.55f, Confidence::Medium}, {"calm", 0.45f, Confidence::Medium}}},
      {{0.34f, 0.33f, 0.33f},
       {0.91234f, 0.08766f},
       {},
       {{"hip-hop", 0.34f, Confidence::Medium},
        {"drum and bass", 0.33f, Confidence::Medium},
        {"r&b", 0.33f, Confidence::Medium}},
       {{"calm", 0.912f, Confidence::High}}},
      // Tender music speaks for calm: at one part in five it turns the order round.
      {{0.1f, 0.1f, 0.8f},
       {0.45f, 0.55f},
       {0, 0, 0, 1, 0, 0, 0},
       {{"r&b", 0.8f, Confidence::High}, {"hip-hop", 0.1f, Confidence::Low}, {"drum and bass", 0.1f, Confidence::Low}},
       {{"calm", 0.56f, Confidence::Medium}, {"energetic", 0.44f, Confidence::Medium}}},
      // Cues for moods the model doesn't have, or of the wrong count, change nothing.
      {{0.1f, 0.1f, 0.8f},
       {0.45f, 0.55f},
       {0, 0, 1, 0, 0, 0, 0},
       {{"r&b", 0.8f, Confidence::High}, {"hip-hop", 0.1f, Confidence::Low}, {"drum and bass", 0.1f, Confidence::Low}},
       {{"energetic", 0.55f, Confidence::Medium}, {"calm", 0.45f, Confidence::Medium}}},
      {{0.1f, 0.1f, 0.8f},
       {0.45f, 0.55f},
       {0, 0, 0, 1},
       {{"r&b", 0.8f, Confidence::High}, {"hip-hop", 0.1f, Confidence::Low}, {"drum and bass", 0.1f, Confidence::Low}},
       {{"energetic", 0.55f, Confidence::Medium}, {"calm", 0.45f, Confidence::Medium}}},
  };
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const auto& c = cases[i];
    // The hearing is filled in by hand, so this needs neither a network nor a file; style_of gets
    // no embedding here.
    const auto style = style_of(labels, MusicHearing{c.genres, c.moods, {}}, c.cues);
    // The counts are settled first because the loops below index the style by the wanted guesses.
    ASSERT_EQ(style.genres.size(), c.want_genres.size()) << i;
    ASSERT_EQ(style.moods.size(), c.want_moods.size()) << i;
    for (std::size_t g = 0; g < c.want_genres.size(); ++g) {
      EXPECT_EQ(style.genres[g].label, c.want_genres[g].label) << i;
      EXPECT_NEAR(style.genres[g].score, c.want_genres[g].score, 1e-6) << i;
      EXPECT_EQ(style.genres[g].confidence, c.want_genres[g].confidence) << i << " " << c.want_genres[g].label;
    }
    for (std::size_t m = 0; m < c.want_moods.size(); ++m) {
      EXPECT_EQ(style.moods[m].label, c.want_moods[m].label) << i;
      EXPECT_NEAR(style.moods[m].score, c.want_moods[m].score, 1e-6) << i;
      EXPECT_EQ(style.moods[m].confidence, c.want_moods[m].confidence) << i << " " << c.want_moods[m].label;
    }
  }
}

TEST(MusicModelWords, RelateACataloguesSpellingToTheLabels) {
  const TempDir dir;
  write_model(dir.path(), ModelFiles{});
  const auto model = load_music_model(dir.path());
  ASSERT_TRUE(model);
  struct Case {
    const char* task;
    const char* word;
    std::optional<std::string> label;
  };
  // A word can reach a label in two ways: by its own spelling, ignoring case and hyphens and
  // reading "&" as "and", as "Drum & Bass" does, or through a bank entry, as "DnB" does. Bank
  // entries count for their own task only, so "Chill" is no genre. A word with no letters matches
  // nothing.
  const Case cases[] = {
      {"genre", "Hip Hop", "hip-hop"},
      {"genre", "HIP-HOP", "hip-hop"},
      {"genre", "Rap", "hip-hop"},
      {"genre", "DnB", "drum and bass"},
      {"genre", "Drum & Bass", "drum and bass"},
      {"genre", "R&B", "r&b"},
      {"genre", "r and b", "r&b"},
      {"mood", "Chill", "calm"},
      {"genre", "Chill", std::nullopt},
      {"genre", "polka", std::nullopt},
      {"genre", " - ", std::nullopt},
      {"tempo", "rap", std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(music_label_for(**model, c.task, c.word), c.label) << c.task << " " << c.word;
  }
  // The bank's vectors: "dnb" is the third axis, "rap" the second.
  const std::vector<float> heard = {0.0f, 0.6f, 0.8f, 0.0f};
  // The closeness is the dot product of two unit vectors, so it lies between −1 and 1. A missing
  // answer becomes −9, which can't pass for a real one.
  EXPECT_NEAR(music_word_closeness(**model, "genre", "DNB", heard).value_or(-9), 0.8f, 1e-6);
  EXPECT_NEAR(music_word_closeness(**model, "genre", "rap", heard).value_or(-9), 0.6f, 1e-6);
  // "Drum & Bass" has a label but no entry in the bank, so there is no vector to compare: having a
  // label doesn't imply having a closeness.
  EXPECT_FALSE(music_word_closeness(**model, "genre", "Drum & Bass", heard));
}

TEST(MusicModelWords, ModelSuggestionsTakeTheCataloguesWord) {
  const TempDir dir;
  write_model(dir.path(), ModelFiles{});
  const auto model = load_music_model(dir.path());
  ASSERT_TRUE(model);
  OwnTags tags;
  const auto layer = [](metadata::TagField field, std::string value) {
    TagLayer l;
    l.field = field;
    l.value = std::move(value);
    return l;
  };
  // "Rap" and "Hip Hop" both stand for the model's hip-hop, so what was heard must choose between
  // them. "Jungle" is neither a label nor in the bank, so it can't stand for any of the model's
  // genres.
  tags.tags = {layer(metadata::TagField::Genre, "Rap"), layer(metadata::TagField::Genre, "Hip Hop"),
               layer(metadata::TagField::Mood, "Chill"), layer(metadata::TagField::Genre, "Jungle")};
  const std::string reason = "Heard by Vorn's music model.";
  using lexicon::Confidence;
  using metadata::TagField;
  std::vector<scan::TagSuggestion> suggestions = {
      {TagField::Genre, "hip-hop", Confidence::High, reason},
      {TagField::Mood, "calm", Confidence::Medium, reason},
      {TagField::Mood, "Chill", Confidence::High, "Sounds like the files of your catalogue tagged \"Chill\"."},
      {TagField::Bpm, "120", Confidence::High, "Measured from the rhythm."},
  };
  // Heard close to "rap" (second axis), away from "hip hop" (first).
  scan::use_catalogue_words(suggestions, tags, **model, std::vector<float>{0.1f, 0.9f, 0.0f, 0.0f});
  // Four suggestions went in. Turning "calm" into "Chill" would have made two of the same field
  // and value, so one had to go.
  ASSERT_EQ(suggestions.size(), 3u);
  EXPECT_EQ(suggestions[0].value, "Rap");
  EXPECT_EQ(suggestions[0].reason, reason);
  // The model's "calm" became the catalogue's "Chill", which the learnt layer already suggests.
  EXPECT_EQ(suggestions[1].value, "Chill");
  // The one left must be the learnt suggestion, with the reason that cites the user's own files.
  EXPECT_NE(suggestions[1].reason, reason);
  EXPECT_EQ(suggestions[2].field, TagField::Bpm);

  std::vector<scan::TagSuggestion> other = {{TagField::Genre, "hip-hop", Confidence::High, reason}};
  // With the first two values swapped, the same suggestion takes the other spelling, so the choice
  // follows the sound and not the order of the tags.
  scan::use_catalogue_words(other, tags, **model, std::vector<float>{0.9f, 0.1f, 0.0f, 0.0f});
  EXPECT_EQ(other[0].value, "Hip Hop");
}

// --- the process's model --------------------------------------------------------------------------------------

// Exits with a bit set for each thing that is wrong. The process's model is loaded once, so each run is a child of
// its own.
[[noreturn]] void use_process_model(const fs::path& folder, const fs::path& song, bool good) {
  ::setenv("VORN_MUSIC_DIR", folder.c_str(), 1);
  int fault = 0;
  // This has to come before the first guess: the status is "ready" while a model folder is set but
  // not yet loaded, and guessing is what loads it.
  if (music_model_status() != "ready") fault |= 1;
  const auto style = guess_genre_mood(song, {});
  if (good != style.has_value()) fault |= 2;
  if (good && (style->genres.empty() || style->genres[0].label != "drum and bass")) fault |= 4;
  // A failed load is remembered and reported, and the song simply gets no style.
  if (music_model_status() != (good ? "loaded" : "couldn't load")) fault |= 8;
  // The listener exists only with a loaded model, so callers can tell beforehand whether there is
  // anything to learn from.
  const auto listener = music_model_listener();
  if (good != listener.has_value()) fault |= 16;
  if (listener) {
    const auto heard = (*listener)(song);
    double length = 0;
    for (std::size_t i = 0; heard && i < heard->size(); ++i) length += (*heard)[i] * (*heard)[i];
    // The tiny model's embedding has four values, and the listener pads it to kHeardValues. Index
    // 4 is thus the first padded one and must be zero, and padding must leave the length at one.
    if (!heard || heard->size() != kHeardValues || std::abs(length - 1.0) > 1e-4 || (*heard)[4] != 0.0f) fault |= 32;
  }
  // The scan asks for the style of a mix, never of a stem.
  const auto scanned = [](const fs::path& file) {
    return scan::scan_file(scan::WalkedFile{file, file.filename().string(), fs::file_size(file), 0, {}}, {}, false);
  };
  // Both files are copies of the same song, so only their names can make the scan treat one as a
  // mix and the other as a stem.
  const auto mix = scanned(song.parent_path() / "Song Full Mix.wav");
  const auto stem = scanned(song.parent_path() / "Bass.wav");
  // With a broken model the scan must still give the mix its other features, just no style.
  if (!mix.features || good != mix.features->style.has_value()) fault |= 64;
  if (good && mix.features && mix.features->style && mix.features->style->genres[0].label != "drum and bass") {
    fault |= 128;
  }
  if (!stem.features || stem.features->style) fault |= 256;
  // Ends the child at once, without running static destructors or exit handlers.
  std::_Exit(fault);
}

TEST(MusicProcessModelDeathTest, LoadsOnceAndListensWhenTheFolderHoldsAGoodModel) {
  // In this style the child starts the test program afresh and runs this test again up to its own
  // EXPECT_EXIT, rather than carrying on from a fork. It therefore begins with no model loaded,
  // and the set-up below runs in each child too.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const TempDir dir;
  write_model(dir / "good", ModelFiles{});
  ModelFiles broken;
  // A hop other than 256 is refused when the labels are read, so this folder has all its files and
  // still can't load.
  broken.labels = replaced(broken.labels, R"("hop": 256)", R"("hop": 160)");
  write_model(dir / "broken", broken);
  const auto song = two_tones(dir / "song.wav", 6);
  fs::copy_file(song, dir / "Song Full Mix.wav");
  fs::copy_file(song, dir / "Bass.wav");
  EXPECT_EXIT(use_process_model(dir / "good", song, true), testing::ExitedWithCode(0), "");
  EXPECT_EXIT(use_process_model(dir / "broken", song, false), testing::ExitedWithCode(0), "");
}

// --- learning on what the model hears -----------------------------------------------------------------------

TEST(MusicModelLearning, LearnsACataloguesTagsFromTheEmbedding) {
  const TempDir dir;
  write_model(dir / "model", ModelFiles{});
  const std::shared_ptr<const MusicModel> model = *load_music_model(dir / "model");
  // The listener holds its own share of the model, so the model lives as long as any copy of the
  // listener that the learning keeps.
  const Listener listener = [model](const fs::path& file) -> Result<std::vector<float>> {
    auto hearing = VORN_TRY(model->hear_file(file));
    // Learning expects kHeardValues numbers for each file. Padding with zeros adds nothing to
    // lengths or dot products, so the four real values keep their meaning.
    hearing.embedding.resize(kHeardValues, 0.0f);
    return hearing.embedding;
  };
  // Twenty files: louder low tones tagged "Jungle", louder high tones "Garage", at levels that vary.
  LearnRequest request;
  request.folder = (dir / "catalogue").string();
  request.data_dir = dir / "data";
  request.listener = listener;
  for (int i = 0; i < 20; ++i) {
    const bool jungle = i % 2 == 0;
    // Levels run from 0.2 to 0.77 across both tags, so loudness alone can't tell them apart; what
    // does is which tone is twenty times the stronger. Even the loudest file peaks below 1.
    const double level = 0.2 + 0.03 * i;
    const auto file = two_tones(dir / "catalogue" / ("song " + std::to_string(i) + ".wav"), 5.5,
                                jungle ? level : level / 20, jungle ? level / 20 : level);
    metadata::Tags tags;
    tags[metadata::TagField::Genre] = jungle ? "Jungle" : "Garage";
    request.files.push_back({file, tags});
  }
  std::vector<LearnEvent> events;
  // The callback writes to `events` by reference, so the vector has to outlive the learning.
  request.on_event = [&](const LearnEvent& e) { events.push_back(e); };
  const std::atomic<bool> cancel{false};
  const auto learnt = learn_own_tags(request, cancel);
  ASSERT_TRUE(learnt) << core_error_message(learnt.error());
  ASSERT_EQ(learnt->tags.size(), 2u);
  for (const auto& layer : learnt->tags) {
    EXPECT_TRUE(layer.used) << layer.value << " " << layer.why_not.value_or("");
    // Each tag must be judged rightly on all the files held out from its own training.
    EXPECT_EQ(layer.held_out_right, 1.0f) << layer.value;
  }
  ASSERT_FALSE(events.empty());
  // The first event comes before any file has been heard, with the total already known.
  EXPECT_EQ(events.front(), (LearnEvent{"listening", 0, 20}));

  // These files lie outside the learnt catalogue and differ from it in length, but keep the 20 to
  // 1 ratio of the tones that the tags were learnt from.
  const auto low = listener(two_tones(dir / "new low.wav", 7, 0.4, 0.02));
  const auto high = listener(two_tones(dir / "new high.wav", 7, 0.02, 0.4));
  ASSERT_TRUE(low && high);
  const auto low_says = scan::suggestions_from_learnt(*learnt, *low);
  const auto high_says = scan::suggestions_from_learnt(*learnt, *high);
  // Exactly one suggestion: the matching tag has to be offered and the other one held back.
  ASSERT_EQ(low_says.size(), 1u);
  EXPECT_EQ(low_says[0].value, "Jungle");
  ASSERT_EQ(high_says.size(), 1u);
  EXPECT_EQ(high_says[0].value, "Garage");
}

}  // namespace
}  // namespace vorn::analysis
