#include "core/samples/class_model.hpp"

#include <algorithm>
#include <filesystem>
#include <numeric>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/shell/startup.hpp"
#include "core/json/json.hpp"
#include "core/os/whole_file.hpp"

namespace vorn::samples {
namespace {

// A model of six classes whose weights read only the first 40 ear bytes.
SoundClassModel six_class_model() {
  SoundClassModel m;
  m.classes = {"Kick", "Snare", "Hat", "Clap", "Perc", "Other"};
  m.mean.assign(50, 0.0f);
  m.scale.assign(50, 0.02f);
  for (std::size_t i = 0; i < 40; ++i) {
    m.mean[i] = 0.1f + 0.01f * static_cast<float>(i);
    m.scale[i] = 0.2f;
  }
  for (std::size_t k = 0; k < 6; ++k) {
    std::vector<float> row(50, 0.0f);
    for (std::size_t i = 0; i < 40; ++i) row[i] = 0.05f * static_cast<float>((i * (k + 3)) % 11) - 0.25f;
    m.w.push_back(row);
  }
  m.b = {-0.6f, 1.0f, 1.4f, -1.7f, 2.3f, -2.4f};
  m.use_from = 0.71f;
  m.sure_from = 1.01f;
  return m;
}

std::string model_text(const SoundClassModel& m) { return json::write_compact(m).value(); }

TEST(ClassifySound, GivesEveryClassHighestFirstSummingToOne) {
  const SoundClassModel m = six_class_model();
  for (const std::uint8_t fill : {std::uint8_t{0}, std::uint8_t{255}}) {
    const auto result = classify_sound(m, std::vector<std::uint8_t>(50, fill));
    ASSERT_EQ(result.size(), 6u);
    float sum = 0;
    for (std::size_t i = 0; i < result.size(); ++i) {
      sum += result[i].probability;
      if (i > 0) {
        EXPECT_GE(result[i - 1].probability, result[i].probability);
      }
    }
    EXPECT_NEAR(sum, 1.0f, 1e-5f);
  }
}

TEST(ClassifySound, RefusesEarsOfAnotherLength) {
  const SoundClassModel m = six_class_model();
  for (const std::size_t n : {0u, 49u, 51u}) EXPECT_TRUE(classify_sound(m, std::vector<std::uint8_t>(n, 9)).empty());
}

TEST(ClassifySound, InputsWithoutWeightDoNotMoveIt) {
  const SoundClassModel m = six_class_model();
  std::vector<std::uint8_t> ear(50, 100);
  const auto before = classify_sound(m, ear);
  for (std::size_t i = 40; i < 50; ++i) ear[i] = 255;
  EXPECT_EQ(classify_sound(m, ear), before);
}

TEST(ClassifySound, EqualProbabilitiesKeepTheModelsClassOrder) {
  SoundClassModel m = six_class_model();
  for (auto& row : m.w) row.assign(50, 0.0f);
  m.b.assign(6, 0.0f);
  const auto result = classify_sound(m, std::vector<std::uint8_t>(50, 3));
  ASSERT_EQ(result.size(), 6u);
  const SampleClass order[] = {SampleClass::Kick, SampleClass::Snare, SampleClass::Hat,
                               SampleClass::Clap, SampleClass::Perc,  SampleClass::Other};
  for (std::size_t i = 0; i < 6; ++i) EXPECT_EQ(result[i].sample_class, order[i]);
}

TEST(AcceptSoundClassModel, TakesAWholeModelAndRefusesAnyBrokenPart) {
  const SoundClassModel good = six_class_model();
  const auto accepted = accept_sound_class_model(model_text(good));
  ASSERT_TRUE(accepted);
  EXPECT_EQ(*accepted, good);

  struct Broken {
    const char* what;
    void (*spoil)(SoundClassModel&);
  };
  const Broken broken[] = {
      {"a class that is no display name", [](SoundClassModel& m) { m.classes[2] = "hat"; }},
      {"a weight row of 49", [](SoundClassModel& m) { m.w[1].pop_back(); }},
      {"51 means", [](SoundClassModel& m) { m.mean.push_back(0); }},
      {"format 2", [](SoundClassModel& m) { m.format = 2; }},
      {"a bias short", [](SoundClassModel& m) { m.b.pop_back(); }},
      {"no classes",
       [](SoundClassModel& m) {
         m.classes.clear();
         m.w.clear();
         m.b.clear();
       }},
  };
  for (const Broken& b : broken) {
    SoundClassModel m = good;
    b.spoil(m);
    EXPECT_FALSE(accept_sound_class_model(model_text(m))) << b.what;
  }
  std::string doubled = model_text(good);
  doubled.insert(1, R"("format":1,)");
  EXPECT_FALSE(accept_sound_class_model(doubled));
  EXPECT_FALSE(accept_sound_class_model(model_text(good) + "x"));
}

// The committed model as the program finds it: installed by the build beside the program and taken by the same
// check the program's loader makes, which refuses a model quietly (the scan then runs without one).
TEST(CommittedSoundClassModel, IsInstalledBesideTheProgramAndTaken) {
  const auto found = app::find_model_locations(std::filesystem::path(VORN_PROGRAM).parent_path() / "resources");
  ASSERT_TRUE(found.sample_classes) << "the build put no models/sample_classes.json in the program's resource folder";
  const auto text = os::read_whole_file(*found.sample_classes, 1 << 20);
  ASSERT_TRUE(text) << core_error_message(text.error());
  const auto model = accept_sound_class_model(*text);
  ASSERT_TRUE(model) << "the program refuses the committed model";
  // Every class a short sound can be heard as, each once: the one-shot classes, a loop too short to be found
  // repeating, and a pitched note.
  std::vector<SampleClass> classes;
  for (const auto& name : model->classes) classes.push_back(class_from_display_name(name).value());
  std::ranges::sort(classes);
  std::vector<SampleClass> all(std::begin(kSampleClasses), std::end(kSampleClasses));
  std::ranges::sort(all);
  EXPECT_EQ(classes, all);
  EXPECT_GT(model->use_from, 0.1f);  // above a ten-class model's least top probability
  EXPECT_LT(model->use_from, model->sure_from);
  EXPECT_LE(model->sure_from, 1.0f);
}

}  // namespace
}  // namespace vorn::samples
