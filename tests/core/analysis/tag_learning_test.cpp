#include "core/analysis/tag_learning.hpp"

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/analysis/own_tags_json.hpp"
#include "core/scan/tag_suggestions.hpp"
#include "tests/support/temp_dir.hpp"

namespace vorn::analysis {
namespace {

namespace fs = std::filesystem;
using metadata::TagField;

constexpr std::string_view kNothingToLearn = "No genre, mood or instrumentation tags were found to learn from.";
constexpr std::string_view kNoModel = "Vorn's music model isn't installed, so it can't listen.";

// What a file "sounds like" to the stand-in ear below: a rock file leans one way on its first 64 numbers, a jazz
// file the other way, and every file carries some noise of its own.
enum class Sound { Rock, Jazz, Neutral };
constexpr std::size_t kLeaning = 64;

std::vector<float> heard_as(Sound sound, std::size_t seed) {
  std::vector<float> values(kHeardValues);
  std::uint32_t state = static_cast<std::uint32_t>(seed * 2654435761u + 12345u);
  for (auto& v : values) {
    state = state * 1664525u + 1013904223u;
    v = static_cast<float>(state >> 8) / static_cast<float>(1u << 24) - 0.5f;
  }
  const float lean = sound == Sound::Rock ? 2.0f : sound == Sound::Jazz ? -2.0f : 0.0f;
  for (std::size_t i = 0; i < kLeaning; ++i) values[i] += lean;
  return values;
}

// A catalogue of small files on disk, each with its tags and the sound the stand-in ear hears in it.
class Catalogue {
 public:
  fs::path add(const std::string& name, metadata::Tags tags, Sound sound) {
    const auto path = dir_.write(name, "bytes of " + name);
    files_.push_back({path, std::move(tags)});
    const std::lock_guard lock(mutex_);
    sounds_[path.string()] = heard_as(sound, files_.size());
    return path;
  }

  // An ear that counts what it hears and may raise `stop` when it first hears anything.
  Listener ear(std::atomic<bool>* stop = nullptr) {
    return [this, stop](const fs::path& path) -> Result<std::vector<float>> {
      const std::lock_guard lock(mutex_);
      ++heard_;
      if (stop) stop->store(true);
      const auto found = sounds_.find(path.string());
      if (found == sounds_.end()) return std::unexpected(message_error("not a file of the catalogue"));
      return found->second;
    };
  }

  LearnRequest request(std::optional<Listener> listener) {
    LearnRequest r;
    r.folder = dir_.path().string();
    r.files = files_;
    r.data_dir = data_.path();
    r.listener = std::move(listener);
    r.ear = "ear-of-rock-and-jazz";
    r.on_event = [this](const LearnEvent& e) {
      const std::lock_guard lock(mutex_);
      events_.push_back(e);
    };
    return r;
  }

  std::size_t heard() const {
    const std::lock_guard lock(mutex_);
    return heard_;
  }
  std::vector<LearnEvent> events() const {
    const std::lock_guard lock(mutex_);
    return events_;
  }
  fs::path store() const { return data_.path() / "own-tags.json"; }
  const test::TempDir& dir() const { return dir_; }

 private:
  test::TempDir dir_;
  test::TempDir data_;
  std::vector<LearnFile> files_;
  mutable std::mutex mutex_;
  std::map<std::string, std::vector<float>> sounds_;
  std::size_t heard_ = 0;
  std::vector<LearnEvent> events_;
};

// Twenty files: ten tagged Rock (one of them spelt "rock"), ten Jazz, and a mood on two of them only.
void fill_rock_and_jazz(Catalogue& catalogue) {
  for (int i = 0; i < 10; ++i) {
    metadata::Tags rock{{TagField::Genre, i == 3 ? "rock" : "Rock"}};
    if (i < 2) rock[TagField::Mood] = "Calm";
    catalogue.add("rock " + std::to_string(i) + ".wav", rock, Sound::Rock);
    catalogue.add("jazz " + std::to_string(i) + ".wav", {{TagField::Genre, "Jazz"}}, Sound::Jazz);
  }
}

const TagLayer* layer_of(const OwnTags& tags, TagField field, std::string_view value) {
  const auto found =
      std::ranges::find_if(tags.tags, [&](const TagLayer& l) { return l.field == field && l.value == value; });
  return found == tags.tags.end() ? nullptr : &*found;
}

TEST(TagLearning, RefusesWithTheSentenceTheUserCanActOnFirst) {
  struct Case {
    const char* what;
    bool tagged;
    std::optional<StyleFeedback> correction;
    bool with_ear;
    std::string_view sentence;
  };
  Catalogue probe;
  const auto outside = probe.dir().write("corrected elsewhere.wav", "x");
  const StyleFeedback confirmed{"genre", "confirmed", "Rock", {}, outside.string(), std::nullopt, 0};
  const StyleFeedback cleared{"genre", "cleared", std::nullopt, {}, outside.string(), std::nullopt, 0};
  const StyleFeedback of_missing_file{"mood", "corrected", "Calm", {}, "/no/such/file.wav", std::nullopt, 0};
  const Case cases[] = {
      {"untagged files, no model", false, std::nullopt, false, kNothingToLearn},
      {"untagged files, a model", false, std::nullopt, true, kNothingToLearn},
      {"tagged files, no model", true, std::nullopt, false, kNoModel},
      {"a confirmed genre of a file on disk, no model", false, confirmed, false, kNoModel},
      {"a cleared guess teaches nothing", false, cleared, false, kNothingToLearn},
      {"a correction of a file that isn't there", false, of_missing_file, false, kNothingToLearn},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Catalogue catalogue;
    catalogue.add(
        "a.wav",
        c.tagged ? metadata::Tags{{TagField::Instrumentation, "Piano"}} : metadata::Tags{{TagField::Title, "A"}},
        Sound::Neutral);
    auto request = catalogue.request(c.with_ear ? std::optional<Listener>(catalogue.ear()) : std::nullopt);
    if (c.correction) request.corrections.push_back(*c.correction);
    const std::atomic<bool> cancel{false};
    auto learnt = learn_own_tags(request, cancel);
    ASSERT_FALSE(learnt);
    EXPECT_EQ(core_error_message(learnt.error()), c.sentence);
    EXPECT_TRUE(catalogue.events().empty());
    EXPECT_EQ(catalogue.heard(), 0u);
    EXPECT_FALSE(fs::exists(catalogue.store()));
  }
}

TEST(TagLearning, LearnsTheValuesTheSoundTellsApartAndKeepsThem) {
  Catalogue catalogue;
  fill_rock_and_jazz(catalogue);
  const std::atomic<bool> cancel{false};
  auto learnt = learn_own_tags(catalogue.request(catalogue.ear()), cancel);
  ASSERT_TRUE(learnt) << core_error_message(learnt.error());

  EXPECT_EQ(learnt->files, 20u);
  EXPECT_EQ(learnt->folder, catalogue.dir().path().string());
  EXPECT_GT(learnt->learnt_at_unix, 0u);
  EXPECT_EQ(learnt->ear, "ear-of-rock-and-jazz");  // the store knows which model's embedding it was learnt on
  ASSERT_EQ(learnt->tags.size(), 3u);              // "rock" and "Rock" are one value
  EXPECT_EQ(learnt->tags[0].field, TagField::Genre);
  EXPECT_EQ(learnt->tags[0].value, "Rock");
  EXPECT_EQ(learnt->tags[1].value, "Jazz");
  EXPECT_EQ(learnt->tags[2].field, TagField::Mood);

  const auto* rock = layer_of(*learnt, TagField::Genre, "Rock");
  ASSERT_NE(rock, nullptr);
  EXPECT_EQ(rock->examples, 10u);
  EXPECT_EQ(rock->others, 10u);
  EXPECT_TRUE(rock->used);
  EXPECT_FLOAT_EQ(rock->held_out_right, 1.0f);
  EXPECT_FLOAT_EQ(rock->held_out_found, 1.0f);
  EXPECT_TRUE(rock->sure.has_value());
  EXPECT_EQ(rock->w.size(), kHeardValues);

  const auto* calm = layer_of(*learnt, TagField::Mood, "Calm");
  ASSERT_NE(calm, nullptr);
  EXPECT_FALSE(calm->used);
  EXPECT_EQ(calm->why_not, "Fewer than 3 of the files carry it.");
  EXPECT_TRUE(calm->w.empty()) << "a value that can't be used is not fitted";

  // Kept in the store, which reads back as what was learnt.
  const auto stored = read_own_tags_store(catalogue.store().parent_path());
  ASSERT_TRUE(stored.has_value());
  // Compared as text: a score that couldn't be measured is not-a-number, which equals nothing.
  EXPECT_EQ(json::write_compact(*stored).value(), json::write_compact(*learnt).value());

  // A new file that sounds like rock is suggested Rock, and nothing else.
  const auto suggested = scan::suggestions_from_learnt(*learnt, heard_as(Sound::Rock, 999));
  ASSERT_EQ(suggested.size(), 1u);
  EXPECT_EQ(suggested[0].field, TagField::Genre);
  EXPECT_EQ(suggested[0].value, "Rock");
  EXPECT_EQ(suggested[0].confidence, lexicon::Confidence::High);
}

// A catalogue tagged by hand spells one value in more than one letter case, in any script: each value is learnt once,
// from every file that carries it in any case, and is suggested as first met.
TEST(TagLearning, AValueInAnotherLetterCaseIsTheSameValueInAnyScript) {
  const struct {
    const char* first;
    const char* other;
  } cases[] = {{"Rock", "ROCK"},
               {"\u042d\u043c\u0431\u0438\u0435\u043d\u0442", "\u044d\u043c\u0431\u0438\u0435\u043d\u0442"},
               {"\u00c9lectro", "\u00e9lectro"},
               {"\u0394\u03b9\u03c3\u03ba\u03bf", "\u0394\u0399\u03a3\u039a\u039f"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.first);
    Catalogue catalogue;
    for (int i = 0; i < 10; ++i) {
      catalogue.add("a " + std::to_string(i) + ".wav", {{TagField::Genre, i % 2 ? c.other : c.first}}, Sound::Rock);
      catalogue.add("b " + std::to_string(i) + ".wav", {{TagField::Genre, "Jazz"}}, Sound::Jazz);
    }
    const std::atomic<bool> cancel{false};
    auto learnt = learn_own_tags(catalogue.request(catalogue.ear()), cancel);
    ASSERT_TRUE(learnt) << core_error_message(learnt.error());
    ASSERT_EQ(learnt->tags.size(), 2u);
    const auto* layer = layer_of(*learnt, TagField::Genre, c.first);
    ASSERT_NE(layer, nullptr);
    EXPECT_EQ(layer->examples, 10u);
    EXPECT_TRUE(layer->used) << layer->why_not.value_or("");
  }
}

// A genre answered in Track details teaches what stands of it: a later answer for the same file and task replaces an
// earlier one (a cleared one withdraws it), and an answer of several values, joined as the page writes them, teaches
// each value on its own.
TEST(TagLearning, TeachesEachFilesStandingAnswerValueByValue) {
  Catalogue catalogue;
  fill_rock_and_jazz(catalogue);
  const std::string folder = catalogue.dir().path().string();
  const auto answer = [](std::string file, std::string action, std::optional<std::string> value) {
    return StyleFeedback{"genre", std::move(action), std::move(value), {}, std::move(file), std::nullopt, 0};
  };
  auto request = catalogue.request(catalogue.ear());
  request.corrections = {
      answer(folder + "/rock 0.wav", "confirmed", "Jazz"),  // changed later: it is rock after all
      answer(folder + "/jazz 0.wav", "corrected", "Jazz, Blues"),
      answer(folder + "/rock 0.wav", "corrected", "Rock"),
      answer(folder + "/jazz 1.wav", "corrected", "Blues"),
      answer(folder + "/jazz 1.wav", "cleared", std::nullopt),
  };
  const std::atomic<bool> cancel{false};
  auto learnt = learn_own_tags(request, cancel);
  ASSERT_TRUE(learnt) << core_error_message(learnt.error());
  EXPECT_EQ(learnt->corrections, 2u);
  const auto* jazz = layer_of(*learnt, TagField::Genre, "Jazz");
  ASSERT_NE(jazz, nullptr);
  EXPECT_EQ(jazz->examples, 10u);
  const auto* blues = layer_of(*learnt, TagField::Genre, "Blues");
  ASSERT_NE(blues, nullptr);
  EXPECT_EQ(blues->examples, 1u);
  EXPECT_EQ(layer_of(*learnt, TagField::Genre, "Jazz, Blues"), nullptr);
}

// Only a tag right at least 80% of the time on the files held out is suggested. "Loud" follows the sound on every
// file it is learnt from; of the held-out files (every fifth) three sound loud and two of them carry it: right
// two times in three, which isn't enough.
TEST(TagLearning, UsesOnlyLayersRightFourTimesInFiveOnTheFilesHeldOut) {
  for (const bool third_carries_it : {false, true}) {
    SCOPED_TRACE(third_carries_it ? "right three times in three" : "right two times in three");
    Catalogue catalogue;
    for (int i = 0; i < 20; ++i) {
      const bool loud_sound = i % 2 == 0 || i == 9;
      const bool tagged = i == 14 ? third_carries_it : loud_sound;
      metadata::Tags tags{{TagField::Genre, "Any"}};
      if (tagged) tags[TagField::Mood] = "Loud";
      catalogue.add("f" + std::to_string(i) + ".wav", tags, loud_sound ? Sound::Rock : Sound::Jazz);
    }
    const std::atomic<bool> cancel{false};
    auto learnt = learn_own_tags(catalogue.request(catalogue.ear()), cancel);
    ASSERT_TRUE(learnt) << core_error_message(learnt.error());
    const auto* loud = layer_of(*learnt, TagField::Mood, "Loud");
    ASSERT_NE(loud, nullptr);
    if (third_carries_it) {
      EXPECT_FLOAT_EQ(loud->held_out_right, 1.0f);
      EXPECT_TRUE(loud->used);
    } else {
      EXPECT_NEAR(loud->held_out_right, 2.0f / 3.0f, 1e-6);
      EXPECT_FALSE(loud->used);
      EXPECT_EQ(loud->why_not, "It was right less than 80% of the time on the files held out.");
      EXPECT_TRUE(scan::suggestions_from_learnt(*learnt, heard_as(Sound::Rock, 999)).empty());
    }
  }
}

TEST(TagLearning, ReportsEveryFifthFileHeardAndEveryLayerLearnt) {
  Catalogue catalogue;
  for (int i = 0; i < 7; ++i) {
    catalogue.add("f" + std::to_string(i) + ".wav", {{TagField::Genre, i % 2 ? "Rock" : "Jazz"}},
                  i % 2 ? Sound::Rock : Sound::Jazz);
  }
  const std::atomic<bool> cancel{false};
  ASSERT_TRUE(learn_own_tags(catalogue.request(catalogue.ear()), cancel));

  const auto events = catalogue.events();
  ASSERT_EQ(events.size(), 6u);
  EXPECT_EQ(events[0], (LearnEvent{"listening", 0, 7}));
  // Files are heard on several threads, so the two listening messages after the first may come in either order.
  std::vector<std::uint64_t> heard{events[1].done, events[2].done};
  std::ranges::sort(heard);
  EXPECT_EQ(heard, (std::vector<std::uint64_t>{5, 7}));
  EXPECT_EQ(events[1].kind, "listening");
  EXPECT_EQ(events[3], (LearnEvent{"learning", 0, 2}));
  EXPECT_EQ(events[4], (LearnEvent{"learning", 1, 2}));
  EXPECT_EQ(events[5], (LearnEvent{"learning", 2, 2}));
}

TEST(TagLearning, HearsAFileAgainOnlyWhenItChanged) {
  Catalogue catalogue;
  fill_rock_and_jazz(catalogue);
  const std::atomic<bool> cancel{false};
  ASSERT_TRUE(learn_own_tags(catalogue.request(catalogue.ear()), cancel));
  EXPECT_EQ(catalogue.heard(), 20u);

  ASSERT_TRUE(learn_own_tags(catalogue.request(catalogue.ear()), cancel));
  EXPECT_EQ(catalogue.heard(), 20u);

  std::ofstream(catalogue.dir() / "jazz 4.wav", std::ios::app) << " and more";
  ASSERT_TRUE(learn_own_tags(catalogue.request(catalogue.ear()), cancel));
  EXPECT_EQ(catalogue.heard(), 21u);
}

// What one model heard means nothing to another: a new ear hears every file again, and then keeps what it heard.
TEST(TagLearning, HearsEveryFileAgainWithAnotherEar) {
  Catalogue catalogue;
  fill_rock_and_jazz(catalogue);
  const std::atomic<bool> cancel{false};
  auto request = catalogue.request(catalogue.ear());
  request.ear = "first model";
  ASSERT_TRUE(learn_own_tags(request, cancel));
  ASSERT_TRUE(learn_own_tags(request, cancel));
  EXPECT_EQ(catalogue.heard(), 20u);
  request.ear = "second model";
  ASSERT_TRUE(learn_own_tags(request, cancel));
  EXPECT_EQ(catalogue.heard(), 40u);
  ASSERT_TRUE(learn_own_tags(request, cancel));
  EXPECT_EQ(catalogue.heard(), 40u);
}

TEST(TagLearning, AStoppedRunLeavesTheEarlierModelAsItWas) {
  Catalogue catalogue;
  fill_rock_and_jazz(catalogue);
  const std::atomic<bool> no_stop{false};
  ASSERT_TRUE(learn_own_tags(catalogue.request(catalogue.ear()), no_stop));
  const auto before = test::slurp(catalogue.store());

  // The second run must hear again: the files changed since.
  for (const auto& entry : fs::directory_iterator(catalogue.dir().path())) {
    std::ofstream(entry.path(), std::ios::app) << "!";
  }
  const auto earlier = catalogue.events().size();
  std::atomic<bool> stop{false};
  auto learnt = learn_own_tags(catalogue.request(catalogue.ear(&stop)), stop);
  ASSERT_FALSE(learnt);
  EXPECT_EQ(core_error_message(learnt.error()), "Stopped before finishing. Nothing was changed.");
  EXPECT_EQ(test::slurp(catalogue.store()), before);
  const auto events = catalogue.events();
  for (std::size_t i = earlier; i < events.size(); ++i) EXPECT_NE(events[i].kind, "learning");
}

}  // namespace
}  // namespace vorn::analysis
