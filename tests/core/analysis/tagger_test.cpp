#include "core/analysis/tagger.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <numbers>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "core/analysis/music_model.hpp"
#include "tests/support/stand_in_models.hpp"
#include "tests/support/temp_dir.hpp"
#include "tests/support/tools.hpp"

namespace vorn::analysis {
namespace {

using test::TempDir;

// The shared folder is filled once for the suite and only read by the tests. A test that has to
// change or remove a model file works on its own copy, or later tests would find the file gone.
class StandInTaggers : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    folder_ = new TempDir();
    for (const auto& entry : std::filesystem::directory_iterator(test::standin_tagger_folder())) {
      std::filesystem::copy_file(entry.path(), folder_->path() / entry.path().filename());
    }
    // This file exists but can't be parsed, which is a different failure from a missing file.
    folder_->write("garbage.onnx", "this is not a protobuf message at all \xff\xff\xff\xff");
  }
  static void TearDownTestSuite() {
    delete folder_;
    folder_ = nullptr;
  }

  // Dereferences folder_, so it may only be called between suite set-up and tear-down.
  static std::filesystem::path model_file(std::string_view name) { return *folder_ / name; }

  // Returns null after recording a failure, because ASSERT macros can't be used in a function that
  // returns a value. Callers therefore check the pointer before they use it.
  static std::shared_ptr<const TaggerModel> load(std::string_view name) {
    auto model = load_tagger_model(model_file(name));
    EXPECT_TRUE(model.has_value()) << (model ? "" : core_error_message(model.error()));
    return model ? *model : nullptr;
  }

  static TempDir* folder_;
};

TempDir* StandInTaggers::folder_ = nullptr;

// A deterministic, broadband test signal.
std::vector<float> noise(std::size_t n, std::uint32_t seed) {
  std::vector<float> out(n);
  for (auto& v : out) {
    // Unsigned arithmetic wraps modulo 2^32, so a seed gives the same sequence on every platform.
    seed = seed * 1664525u + 1013904223u;
    // Keeps the upper 24 bits, which a float holds exactly, and scales them to the range from -0.5
    // up to but not including 0.5.
    v = static_cast<float>(seed >> 8) / static_cast<float>(1u << 24) - 0.5f;
  }
  return out;
}

std::vector<float> sine(std::size_t n, double hz, double rate) {
  std::vector<float> out(n);
  for (std::size_t i = 0; i < n; ++i) {
    out[i] = static_cast<float>(0.5 * std::sin(2.0 * std::numbers::pi * hz * static_cast<double>(i) / rate));
  }
  return out;
}

// What the stand-in tagger answers for one 32 kHz clip: per class, the time mean of its band.
std::vector<double> stand_in_scores(const TaggerFrontEnd& front, std::vector<float> clip, std::size_t clip_samples) {
  // Cuts or zero-pads the clip as the scoring code is expected to do. The clip is taken by value,
  // so the caller's signal keeps its length.
  clip.resize(clip_samples, 0.0f);
  const auto mel = tagger_mel_spectrogram(front, clip);
  const std::size_t frames = mel.size() / kTaggerMelBands;
  std::vector<double> scores(527);
  for (std::size_t i = 0; i < scores.size(); ++i) {
    // There are more classes than bands, so the bands repeat: class kTaggerMelBands reads band 0
    // again, the next one band 1.
    const std::size_t band = i % kTaggerMelBands;
    double sum = 0;
    for (std::size_t t = 0; t < frames; ++t) {
      // The spectrogram is stored band by band, with all frames of one band side by side. Swapping
      // the two indices would mix bands and times and still stay inside the array.
      sum += mel[band * frames + t];
    }
    scores[i] = sum / static_cast<double>(frames);
  }
  return scores;
}

// A failed ASSERT here leaves only this helper, and the calling test carries on. A score that is
// not a number fails the comparison too.
void expect_scores_near(const std::vector<float>& actual, const std::vector<double>& expected) {
  ASSERT_EQ(actual.size(), expected.size());
  for (std::size_t i = 0; i < actual.size(); ++i) {
    ASSERT_NEAR(actual[i], expected[i], 1e-4) << "class " << i;
  }
}

TEST_F(StandInTaggers, ClipLengthFollowsTheDeclaredInput) {
  struct Case {
    const char* file;
    std::uint64_t clip_samples;
  };
  // At 32 kHz these lengths are one second and ten seconds.
  for (const auto& c : {Case{"one_second.onnx", 32000}, Case{"open_length.onnx", 320000}}) {
    const auto model = load(c.file);
    ASSERT_NE(model, nullptr) << c.file;
    EXPECT_EQ(model->clip_samples(), c.clip_samples) << c.file;
  }
}

TEST_F(StandInTaggers, UnusableFilesDoNotLoad) {
  for (const char* file : {"no_such_model.onnx", "garbage.onnx", "64_bands.onnx"}) {
    // Calls the loader directly, since load() would record a failure when nothing loads.
    EXPECT_FALSE(load_tagger_model(model_file(file)).has_value()) << file;
  }
}

TEST_F(StandInTaggers, ScoresComeInClassOrderFromTheBandMajorSpectrogram) {
  const auto model = load("one_second.onnx");
  ASSERT_NE(model, nullptr);
  const auto clip = noise(32000, 7);
  const std::vector<LoudPassage> passages = {{0.3f, clip}};
  const auto scores = sound_tagger_scores(*model, passages, 32000);
  ASSERT_TRUE(scores.has_value());
  expect_scores_near(*scores, stand_in_scores(model->front_end(), clip, 32000));
}

TEST_F(StandInTaggers, PassagesAreCutOrPaddedToTheClipAndAveraged) {
  const auto model = load("one_second.onnx");
  ASSERT_NE(model, nullptr);
  const auto longer = noise(45000, 11);              // cut to 32,000
  const auto shorter = sine(12000, 440.0, 32000.0);  // padded with silence
  const std::vector<LoudPassage> passages = {{0.3f, longer}, {0.2f, shorter}};
  const auto scores = sound_tagger_scores(*model, passages, 32000);
  ASSERT_TRUE(scores.has_value());
  const auto a = stand_in_scores(model->front_end(), longer, 32000);
  const auto b = stand_in_scores(model->front_end(), shorter, 32000);
  std::vector<double> mean(a.size());
  for (std::size_t i = 0; i < a.size(); ++i) {
    // A plain mean: the passages carry different first values, 0.3 and 0.2, and these must not
    // weight the result.
    mean[i] = (a[i] + b[i]) / 2;
  }
  expect_scores_near(*scores, mean);
}

TEST_F(StandInTaggers, PassagesAtOtherRatesAreHeardAt32kHz) {
  const auto model = load("one_second.onnx");
  ASSERT_NE(model, nullptr);
  // Looks only at the first kTaggerMelBands classes, because the later ones repeat the same bands.
  const auto loudest_band = [](const std::vector<float>& scores) {
    return std::max_element(scores.begin(), scores.begin() + kTaggerMelBands) - scores.begin();
  };
  const auto reference = sine(32000, 1000.0, 32000.0);
  const std::vector<LoudPassage> at_32k = {{0.3f, reference}};
  const auto expected = sound_tagger_scores(*model, at_32k, 32000);
  ASSERT_TRUE(expected.has_value());

  for (const std::uint32_t rate : {16000u, 44100u, 48000u}) {
    // One second of the same tone at its own rate. If the rate were ignored, the 48 kHz tone would
    // be heard at about 667 Hz and the 16 kHz one at 2000 Hz, so the loudest band would move. Only
    // the band is compared, as resampling may change the scores slightly.
    const auto tone = sine(rate, 1000.0, rate);
    const std::vector<LoudPassage> passages = {{0.3f, tone}};
    const auto scores = sound_tagger_scores(*model, passages, rate);
    ASSERT_TRUE(scores.has_value()) << rate;
    EXPECT_EQ(loudest_band(*scores), loudest_band(*expected)) << rate;
  }
}

TEST_F(StandInTaggers, NothingWhenNoPassageCanBeScored) {
  const auto working = load("one_second.onnx");
  const auto breaking = load("breaks_when_run.onnx");
  ASSERT_NE(working, nullptr);
  ASSERT_NE(breaking, nullptr);
  const auto clip = noise(32000, 3);
  const std::vector<LoudPassage> one = {{0.3f, clip}};

  EXPECT_FALSE(sound_tagger_scores(*working, {}, 32000).has_value()) << "no passages";
  EXPECT_FALSE(sound_tagger_scores(*working, one, 0).has_value()) << "no sample rate";
  EXPECT_FALSE(sound_tagger_scores(*breaking, one, 32000).has_value()) << "a model that fails to run";
  // A failed run leaves the model usable for the next call, which fails the same way rather than crashing.
  EXPECT_FALSE(sound_tagger_scores(*breaking, one, 32000).has_value());
}

// A float file can hold samples far past full scale; their spectrogram overflows and the model's scores for that
// passage are not numbers. Such a passage is one the tagger failed on, not one averaged into the others.
TEST_F(StandInTaggers, APassageWhoseScoresAreNotNumbersIsLeftOut) {
  const auto model = load("one_second.onnx");
  ASSERT_NE(model, nullptr);
  const auto clean = noise(32000, 13);
  auto overflowing = noise(32000, 17);
  // 1e30 is still a finite float, but its square, 1e60, is far beyond the largest float of about
  // 3.4e38.
  std::fill_n(overflowing.begin() + 1000, 10, 1e30f);
  const std::vector<LoudPassage> only_bad = {{0.3f, overflowing}};
  EXPECT_FALSE(sound_tagger_scores(*model, only_bad, 32000).has_value());

  const std::vector<LoudPassage> mixed = {{0.3f, clean}, {0.3f, overflowing}};
  const auto scores = sound_tagger_scores(*model, mixed, 32000);
  ASSERT_TRUE(scores.has_value());
  // The expected scores are those of the clean passage alone, so the mean must divide by the
  // passages kept. Dividing by both would halve every score.
  expect_scores_near(*scores, stand_in_scores(model->front_end(), clean, 32000));
}

TEST_F(StandInTaggers, ConcurrentCallersShareOneModel) {
  const auto model = load("one_second.onnx");
  ASSERT_NE(model, nullptr);
  const std::vector<LoudPassage> passages = {{0.3f, noise(32000, 5)}};
  const auto expected = sound_tagger_scores(*model, passages, 32000);
  ASSERT_TRUE(expected.has_value());

  // Sized before the threads start, so each worker writes to its own element and no element moves.
  std::vector<std::optional<std::vector<float>>> results(4);
  {
    // The jthreads join when this vector goes out of scope, so the inner block must end before the
    // results are read.
    std::vector<std::jthread> workers;
    for (auto& result : results) {
      workers.emplace_back([&] {
        for (int round = 0; round < 3; ++round) {
          result = sound_tagger_scores(*model, passages, 32000);
        }
      });
    }
  }
  for (const auto& result : results) {
    // Compares exactly, without a tolerance: sharing the model must not change a single bit of the
    // scores.
    EXPECT_EQ(result, expected);
  }
}

TEST_F(StandInTaggers, StatusFollowsTheModelFileWithoutLoadingIt) {
  if (const char* env = std::getenv("KELM_TAGGER_MODEL"); env != nullptr && *env != '\0') {
    GTEST_SKIP() << "KELM_TAGGER_MODEL is set in this environment";
  }
  // The test deletes its model file, so it uses a private copy.
  TempDir own;
  const auto file = own / "tagger.onnx";
  std::filesystem::copy_file(model_file("one_second.onnx"), file);
  set_tagger_model_path(file);
  EXPECT_EQ(tagger_model_status(), "ready");
  std::filesystem::remove(file);
  // The setting now names a file that is gone, as it does before start-up sets it: nothing is there to load.
  EXPECT_EQ(tagger_model_status(), "missing");
}

TEST(MusicModel, StatusIsReadyOnlyWithTheModelFileInItsFolder) {
  if (const char* env = std::getenv("VORN_MUSIC_DIR"); env != nullptr && *env != '\0') {
    GTEST_SKIP() << "VORN_MUSIC_DIR is set in this environment";
  }
  TempDir folder;
  set_music_model_dir(folder.path());
  EXPECT_EQ(music_model_dir(), folder.path());
  EXPECT_EQ(music_model_status(), "missing");
  // Any content will do for the status, which looks for the file without checking that it is a
  // model. Asking for a guess afterwards must give nothing rather than crash.
  folder.write("music.onnx", "stand-in");
  EXPECT_EQ(music_model_status(), "ready");
  EXPECT_FALSE(guess_genre_mood(folder / "song.wav", {}).has_value());
}

// A journal that doesn't exist gives an empty list, as the first read fails at once.
std::vector<std::string> journal_lines(const std::filesystem::path& folder) {
  std::ifstream in(folder / "style-feedback.jsonl");
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) {
    lines.push_back(line);
  }
  return lines;
}

std::int64_t unix_now() {
  return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
}

TEST(StyleFeedbackJournal, AppendsOneCompactLineWithTheTimeOfWriting) {
  TempDir root;
  const auto data = root / "nested" / "data";  // created with its parents
  StyleFeedback feedback;
  feedback.task = "genre";
  feedback.action = "corrected";
  feedback.value = "  Deep \t house ";
  // JSON has no way to write NAN, so this score is expected as null.
  feedback.guesses = {{"House", 0.8f, lexicon::Confidence::High}, {"Techno", NAN, lexicon::Confidence::Low}};
  feedback.folder = "/music/set";
  // A deliberately wrong time: the journal must replace it with the moment of writing, which the
  // clock readings before and after the call enclose.
  feedback.at_unix = 12;

  const auto before = unix_now();
  ASSERT_TRUE(append_style_feedback(data, feedback).has_value());
  const auto after = unix_now();
  feedback.task = "mood";
  feedback.action = "cleared";
  feedback.value.reset();
  feedback.guesses.clear();
  ASSERT_TRUE(append_style_feedback(data, feedback).has_value());

  const auto lines = journal_lines(data);
  ASSERT_EQ(lines.size(), 2u);
  const std::string head =
      R"({"task":"genre","action":"corrected","value":"Deep house","guesses":[{"label":"House","score":0.8,)"
      R"("confidence":"high"},{"label":"Techno","score":null,"confidence":"low"}],"file":null,)"
      R"("folder":"/music/set","atUnix":)";
  ASSERT_EQ(lines[0].substr(0, head.size()), head);
  // The head ends just before the number, and stoll stops at the first character that isn't a
  // digit.
  const auto at = std::stoll(lines[0].substr(head.size()));
  EXPECT_GE(at, before);
  EXPECT_LE(at, after);
  EXPECT_TRUE(lines[1].starts_with(
      R"({"task":"mood","action":"cleared","value":null,"guesses":[],"file":null,"folder":"/music/set","atUnix":)"));
}

TEST(StyleFeedbackJournal, ValuesAreCleanedBeforeTheyAreKept) {
  struct Case {
    std::string given;
    std::string kept;  // as JSON
  };
  // Two bytes in UTF-8, so 130 of them are 260 bytes and the 120 kept are 240. A limit counted in
  // bytes would keep only 60.
  const std::string e_acute = "\xC3\xA9";
  std::string many_e;
  std::string kept_e;
  for (int i = 0; i < 130; ++i) {
    many_e += e_acute;
    if (i < 120) {
      kept_e += e_acute;
    }
  }
  // The last case fixes the order of the steps. Its two spaces first become one, which gives 121
  // characters, and the cut to 120 then drops the y and leaves the space at the end, as nothing is
  // trimmed after the cut.
  const std::vector<Case> cases = {
      {"   ", "null"},
      {"", "null"},
      {"a \t\n  b", R"("a b")"},
      {"\xC2\xA0"
       "lo\xE3\x80\x80"
       "fi\xE2\x80\x83",
       R"("lo fi")"},  // no-break, ideographic and em spaces
      {std::string(130, 'x'), "\"" + std::string(120, 'x') + "\""},
      {many_e, "\"" + kept_e + "\""},  // characters, not bytes
      {std::string(119, 'x') + "  y", "\"" + std::string(119, 'x') + " \""},
  };
  for (const auto& c : cases) {
    TempDir data;
    StyleFeedback feedback{"mood", "confirmed", c.given, {}, {}, {}, 0};
    ASSERT_TRUE(append_style_feedback(data.path(), feedback).has_value());
    const auto lines = journal_lines(data.path());
    ASSERT_EQ(lines.size(), 1u);
    // The comma after the kept value shows that the value ends there.
    EXPECT_TRUE(lines[0].starts_with(R"({"task":"mood","action":"confirmed","value":)" + c.kept + ",")) << lines[0];
  }
}

TEST(StyleFeedbackJournal, RefusesWhatIsNotAGenreOrMoodAnswer) {
  struct Case {
    const char* task;
    const char* action;
  };
  // Task and action are checked separately, and the match is case-sensitive, so "Genre" is
  // refused.
  for (const auto& c :
       {Case{"tempo", "confirmed"}, Case{"Genre", "confirmed"}, Case{"mood", "ignored"}, Case{"", ""}}) {
    TempDir data;
    const auto result = append_style_feedback(data.path(), StyleFeedback{c.task, c.action, "Jazz", {}, {}, {}, 0});
    ASSERT_FALSE(result.has_value()) << c.task << " " << c.action;
    EXPECT_EQ(core_error_message(result.error()), "not a genre or mood confirmation");
    EXPECT_FALSE(std::filesystem::exists(data / "style-feedback.jsonl"));
  }
}

TEST(StyleFeedbackJournal, AJournalThatCannotBeOpenedIsAnIoError) {
  TempDir data;
  // A directory with the journal's name makes opening fail whatever the user's permissions are.
  std::filesystem::create_directory(data / "style-feedback.jsonl");
  const auto result = append_style_feedback(data.path(), StyleFeedback{"genre", "confirmed", {}, {}, {}, {}, 0});
  ASSERT_FALSE(result.has_value());
  EXPECT_TRUE(result.error().is<error::Io>());
}

}  // namespace
}  // namespace vorn::analysis
