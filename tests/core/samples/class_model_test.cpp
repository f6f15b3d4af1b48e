#include "core/samples/class_model.hpp"

#include <algorithm>
#include <cmath>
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

// A model of two classes with a hidden layer of three units: unit 0 follows ear byte 0 above its mean, unit 1
// below it, unit 2 follows byte 1 past a bias. Kick weighs all three units, Snare unit 1 twice, so byte 0 far from
// its mean raises Kick either way, which no linear layer over the ear could do.
SoundClassModel two_layer_model() {
  SoundClassModel m;
  m.format = 2;
  m.classes = {"Kick", "Snare"};
  m.mean.assign(50, 0.0f);
  m.scale.assign(50, 1.0f);
  m.mean[0] = 0.5f;
  m.mean[1] = 0.5f;
  m.hidden_w.assign(3, std::vector<float>(50, 0.0f));
  m.hidden_w[0][0] = 4.0f;
  m.hidden_w[1][0] = -4.0f;
  m.hidden_w[2][1] = 2.0f;
  m.hidden_b = {0.0f, 0.0f, -0.5f};
  m.w = {{1.0f, 1.0f, 6.0f}, {0.0f, 2.0f, 0.0f}};
  m.b = {0.0f, 0.25f};
  m.use_from = 0.5f;
  m.sure_from = 0.9f;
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

// The probability of Kick as the two-layer model's arithmetic gives it, worked by hand.
float two_layer_kick(float byte0, float byte1) {
  const float z0 = byte0 / 255.0f - 0.5f;
  const float z1 = byte1 / 255.0f - 0.5f;
  const float u0 = std::max(4.0f * z0, 0.0f), u1 = std::max(-4.0f * z0, 0.0f), u2 = std::max(2.0f * z1 - 0.5f, 0.0f);
  const float kick = u0 + u1 + 6.0f * u2;
  const float snare = 2.0f * u1 + 0.25f;
  return 1.0f / (1.0f + std::exp(snare - kick));
}

TEST(ClassifySound, RunsTheHiddenLayerThroughItsRectifierBeforeTheClasses) {
  const SoundClassModel m = two_layer_model();
  struct Case {
    std::uint8_t byte0, byte1;
    SampleClass top;
  };
  // Byte 0 above its mean drives unit 0 (Kick), below it unit 1 (Snare more than Kick); byte 1 counts only past
  // the unit's bias, where it makes a Kick of anything.
  const Case cases[] = {{255, 128, SampleClass::Kick},
                        {0, 128, SampleClass::Snare},
                        {128, 128, SampleClass::Snare},
                        {0, 255, SampleClass::Kick},
                        {0, 160, SampleClass::Snare}};
  for (const Case& c : cases) {
    std::vector<std::uint8_t> ear(50, 7);
    ear[0] = c.byte0;
    ear[1] = c.byte1;
    const auto result = classify_sound(m, ear);
    ASSERT_EQ(result.size(), 2u);
    EXPECT_EQ(result[0].sample_class, c.top) << int(c.byte0) << " " << int(c.byte1);
    const float kick = result[0].sample_class == SampleClass::Kick ? result[0].probability : result[1].probability;
    EXPECT_NEAR(kick, two_layer_kick(c.byte0, c.byte1), 1e-5f) << int(c.byte0) << " " << int(c.byte1);
    EXPECT_NEAR(result[0].probability + result[1].probability, 1.0f, 1e-5f);
  }
  // Bytes no hidden unit weighs move nothing.
  std::vector<std::uint8_t> ear(50, 7);
  const auto before = classify_sound(m, ear);
  for (std::size_t i = 2; i < 50; ++i) ear[i] = 250;
  EXPECT_EQ(classify_sound(m, ear), before);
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
      {"format 2 without a hidden layer", [](SoundClassModel& m) { m.format = 2; }},
      {"format 3", [](SoundClassModel& m) { m.format = 3; }},
      {"format 1 with a hidden layer",
       [](SoundClassModel& m) {
         m.hidden_w.assign(6, std::vector<float>(50, 0.0f));
         m.hidden_b.assign(6, 0.0f);
       }},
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

TEST(AcceptSoundClassModel, TakesAHiddenLayerOnlyOfTheRightSizes) {
  const SoundClassModel good = two_layer_model();
  const auto accepted = accept_sound_class_model(model_text(good));
  ASSERT_TRUE(accepted);
  EXPECT_EQ(*accepted, good);
  EXPECT_EQ(classify_sound(*accepted, std::vector<std::uint8_t>(50, 200)),
            classify_sound(good, std::vector<std::uint8_t>(50, 200)));

  struct Broken {
    const char* what;
    void (*spoil)(SoundClassModel&);
  };
  const Broken broken[] = {
      {"format 1", [](SoundClassModel& m) { m.format = 1; }},
      {"a hidden row of 49", [](SoundClassModel& m) { m.hidden_w[2].pop_back(); }},
      {"a hidden row of 51", [](SoundClassModel& m) { m.hidden_w[0].push_back(0); }},
      {"a hidden bias short", [](SoundClassModel& m) { m.hidden_b.pop_back(); }},
      {"a hidden bias over", [](SoundClassModel& m) { m.hidden_b.push_back(0); }},
      {"a class row of 50 weights, as a linear model's", [](SoundClassModel& m) { m.w[0].assign(50, 0.0f); }},
      {"a class row a unit short", [](SoundClassModel& m) { m.w[1].pop_back(); }},
      {"no hidden biases", [](SoundClassModel& m) { m.hidden_b.clear(); }},
      {"321 hidden units",
       [](SoundClassModel& m) {
         m.hidden_w.assign(321, std::vector<float>(50, 0.0f));
         m.hidden_b.assign(321, 0.0f);
         for (auto& row : m.w) row.assign(321, 0.0f);
       }},
  };
  for (const Broken& b : broken) {
    SoundClassModel m = good;
    b.spoil(m);
    EXPECT_FALSE(accept_sound_class_model(model_text(m))) << b.what;
  }
  // The most units taken.
  SoundClassModel wide = good;
  wide.hidden_w.assign(320, std::vector<float>(50, 0.0f));
  wide.hidden_b.assign(320, 0.0f);
  for (auto& row : wide.w) row.assign(320, 0.0f);
  EXPECT_TRUE(accept_sound_class_model(model_text(wide)));
}

// A model of format 3 made of one of format 1 or 2: the same weights over the first 50 bytes, none over the
// shape's 20 but byte 60's, which raises the first class.
SoundClassModel shaped(SoundClassModel m) {
  m.format = 3;
  m.mean.resize(70, 0.0f);
  m.scale.resize(70, 1.0f);
  auto& rows = m.hidden_w.empty() ? m.w : m.hidden_w;
  for (auto& row : rows) row.resize(70, 0.0f);
  rows[0][60] = 40.0f;
  return m;
}

TEST(AcceptSoundClassModel, TakesTheEarWithItsShapeOnlyInFormat3) {
  for (const SoundClassModel& plain : {six_class_model(), two_layer_model()}) {
    const SoundClassModel good = shaped(plain);
    const auto accepted = accept_sound_class_model(model_text(good));
    ASSERT_TRUE(accepted) << plain.format;
    EXPECT_EQ(*accepted, good);
    EXPECT_EQ(heard_ear_bytes(*accepted), 70u);
    EXPECT_EQ(heard_ear_bytes(plain), 50u);

    struct Broken {
      const char* what;
      void (*spoil)(SoundClassModel&);
    };
    const Broken broken[] = {
        {"the format of the 50-byte ear", [](SoundClassModel& m) { m.format = m.hidden_w.empty() ? 1 : 2; }},
        {"69 means", [](SoundClassModel& m) { m.mean.pop_back(); }},
        {"71 scales", [](SoundClassModel& m) { m.scale.push_back(1); }},
        {"a row of 50 weights", [](SoundClassModel& m) { (m.hidden_w.empty() ? m.w : m.hidden_w)[1].resize(50); }},
        {"format 4", [](SoundClassModel& m) { m.format = 4; }},
    };
    for (const Broken& b : broken) {
      SoundClassModel m = good;
      b.spoil(m);
      EXPECT_FALSE(accept_sound_class_model(model_text(m))) << plain.format << ": " << b.what;
    }
  }
}

TEST(ClassifySound, AModelOfTheShapedEarHearsItsSeventyBytesAndNoOtherEar) {
  for (const SoundClassModel& plain : {six_class_model(), two_layer_model()}) {
    const SoundClassModel m = shaped(plain);
    EXPECT_TRUE(classify_sound(m, std::vector<std::uint8_t>(50, 7)).empty());
    EXPECT_TRUE(classify_sound(m, std::vector<std::uint8_t>(71, 7)).empty());
    EXPECT_TRUE(classify_sound(plain, std::vector<std::uint8_t>(70, 7)).empty());
    // Its first 50 bytes weigh as the plain model's do; byte 60, of the shape, moves the first class.
    std::vector<std::uint8_t> heard(70, 0);
    std::ranges::copy(std::vector<std::uint8_t>(50, 200), heard.begin());
    const auto quiet = classify_sound(m, heard);
    ASSERT_FALSE(quiet.empty());
    EXPECT_EQ(quiet, classify_sound(plain, std::vector<std::uint8_t>(50, 200))) << plain.format;
    heard[60] = 255;
    const auto loud = classify_sound(m, heard);
    ASSERT_FALSE(loud.empty());
    EXPECT_EQ(loud.front().sample_class, class_from_display_name(m.classes[0])) << plain.format;
    EXPECT_GT(loud.front().probability, 0.99f) << plain.format;
  }
}

// A model of format 4 made of one of format 1 or 2: the same weights over the first 50 bytes, none over the
// shape's 20 or the pitch's 7 but byte 75's, the pitch's steadiness, which raises the first class.
SoundClassModel pitched(SoundClassModel m) {
  m.format = 4;
  m.mean.resize(77, 0.0f);
  m.scale.resize(77, 1.0f);
  auto& rows = m.hidden_w.empty() ? m.w : m.hidden_w;
  for (auto& row : rows) row.resize(77, 0.0f);
  rows[0][75] = 40.0f;
  return m;
}

TEST(AcceptSoundClassModel, TakesTheEarWithItsShapeAndPitchOnlyInFormat4) {
  for (const SoundClassModel& plain : {six_class_model(), two_layer_model()}) {
    const SoundClassModel good = pitched(plain);
    const auto accepted = accept_sound_class_model(model_text(good));
    ASSERT_TRUE(accepted) << plain.format;
    EXPECT_EQ(*accepted, good);
    EXPECT_EQ(heard_ear_bytes(*accepted), 77u);

    struct Broken {
      const char* what;
      void (*spoil)(SoundClassModel&);
    };
    const Broken broken[] = {
        {"the format of the shaped ear", [](SoundClassModel& m) { m.format = 3; }},
        {"format 5", [](SoundClassModel& m) { m.format = 5; }},
        {"76 means", [](SoundClassModel& m) { m.mean.pop_back(); }},
        {"78 scales", [](SoundClassModel& m) { m.scale.push_back(1); }},
        {"a row of 70 weights", [](SoundClassModel& m) { (m.hidden_w.empty() ? m.w : m.hidden_w)[1].resize(70); }},
        {"every row of 70 weights",
         [](SoundClassModel& m) {
           m.mean.resize(70);
           m.scale.resize(70);
           for (auto& row : m.hidden_w.empty() ? m.w : m.hidden_w) row.resize(70);
         }},
    };
    for (const Broken& b : broken) {
      SoundClassModel m = good;
      b.spoil(m);
      EXPECT_FALSE(accept_sound_class_model(model_text(m))) << plain.format << ": " << b.what;
    }
  }
}

TEST(ClassifySound, AModelOfThePitchedEarHearsItsSeventySevenBytesAndNoOtherEar) {
  for (const SoundClassModel& plain : {six_class_model(), two_layer_model()}) {
    const SoundClassModel m = pitched(plain);
    EXPECT_TRUE(classify_sound(m, std::vector<std::uint8_t>(70, 7)).empty());
    EXPECT_TRUE(classify_sound(m, std::vector<std::uint8_t>(78, 7)).empty());
    EXPECT_TRUE(classify_sound(shaped(plain), std::vector<std::uint8_t>(77, 7)).empty());
    // Its first 50 bytes weigh as the plain model's do; byte 75, of the pitch, moves the first class.
    std::vector<std::uint8_t> heard(77, 0);
    std::ranges::copy(std::vector<std::uint8_t>(50, 200), heard.begin());
    const auto quiet = classify_sound(m, heard);
    ASSERT_FALSE(quiet.empty());
    EXPECT_EQ(quiet, classify_sound(plain, std::vector<std::uint8_t>(50, 200))) << plain.format;
    heard[75] = 255;
    const auto loud = classify_sound(m, heard);
    ASSERT_FALSE(loud.empty());
    EXPECT_EQ(loud.front().sample_class, class_from_display_name(m.classes[0])) << plain.format;
    EXPECT_GT(loud.front().probability, 0.99f) << plain.format;
  }
}

// A model of format 5 made of one of format 1 or 2: the same weights over the first 50 bytes, none over the
// shape's 20 or the ring's 2 but byte 70's, the share of the high band's strongest bins, which raises the first
// class.
SoundClassModel ringed(SoundClassModel m) {
  m.format = 5;
  m.mean.resize(72, 0.0f);
  m.scale.resize(72, 1.0f);
  auto& rows = m.hidden_w.empty() ? m.w : m.hidden_w;
  for (auto& row : rows) row.resize(72, 0.0f);
  rows[0][70] = 40.0f;
  return m;
}

TEST(AcceptSoundClassModel, TakesTheEarWithItsShapeAndRingOnlyInFormat5) {
  for (const SoundClassModel& plain : {six_class_model(), two_layer_model()}) {
    const SoundClassModel good = ringed(plain);
    const auto accepted = accept_sound_class_model(model_text(good));
    ASSERT_TRUE(accepted) << plain.format;
    EXPECT_EQ(*accepted, good);
    EXPECT_EQ(heard_ear_bytes(*accepted), 72u);

    struct Broken {
      const char* what;
      void (*spoil)(SoundClassModel&);
    };
    const Broken broken[] = {
        {"the format of the shaped ear", [](SoundClassModel& m) { m.format = 3; }},
        {"the format of the pitched ear", [](SoundClassModel& m) { m.format = 4; }},
        {"format 6", [](SoundClassModel& m) { m.format = 6; }},
        {"71 means", [](SoundClassModel& m) { m.mean.pop_back(); }},
        {"73 scales", [](SoundClassModel& m) { m.scale.push_back(1); }},
        {"a row of 77 weights", [](SoundClassModel& m) { (m.hidden_w.empty() ? m.w : m.hidden_w)[1].resize(77); }},
        {"every row of 77 weights",
         [](SoundClassModel& m) {
           m.mean.resize(77);
           m.scale.resize(77);
           for (auto& row : m.hidden_w.empty() ? m.w : m.hidden_w) row.resize(77);
         }},
    };
    for (const Broken& b : broken) {
      SoundClassModel m = good;
      b.spoil(m);
      EXPECT_FALSE(accept_sound_class_model(model_text(m))) << plain.format << ": " << b.what;
    }
  }
}

TEST(ClassifySound, AModelOfTheRingedEarHearsItsSeventyTwoBytesAndNoOtherEar) {
  for (const SoundClassModel& plain : {six_class_model(), two_layer_model()}) {
    const SoundClassModel m = ringed(plain);
    for (const std::size_t other : {50u, 70u, 71u, 73u, 77u}) {
      EXPECT_TRUE(classify_sound(m, std::vector<std::uint8_t>(other, 7)).empty()) << other;
    }
    EXPECT_TRUE(classify_sound(pitched(plain), std::vector<std::uint8_t>(72, 7)).empty());
    // Its first 50 bytes weigh as the plain model's do; byte 70, of the ring, moves the first class.
    std::vector<std::uint8_t> heard(72, 0);
    std::ranges::copy(std::vector<std::uint8_t>(50, 200), heard.begin());
    const auto quiet = classify_sound(m, heard);
    ASSERT_FALSE(quiet.empty());
    EXPECT_EQ(quiet, classify_sound(plain, std::vector<std::uint8_t>(50, 200))) << plain.format;
    heard[70] = 255;
    const auto loud = classify_sound(m, heard);
    ASSERT_FALSE(loud.empty());
    EXPECT_EQ(loud.front().sample_class, class_from_display_name(m.classes[0])) << plain.format;
    EXPECT_GT(loud.front().probability, 0.99f) << plain.format;
  }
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
