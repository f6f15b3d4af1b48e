/*
 * Sends the null-test command JSON text through a dispatcher and waits for its answer, which is
 * either a result to parse or one sentence of refusal. The fixture writes three one-second files
 * whose relations are known in advance: the mix is twice the drums and the loud mix three times
 * the drums. Giving the drums twice as stems therefore cancels the mix completely but leaves a
 * remainder in the loud one. SetUp registers the command first, since every test calls it by name.
 */
#include "app/commands/delivery_null_test.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "tests/support/app_folders.hpp"
#include "tests/support/calls.hpp"
#include "tests/support/delivery_folder.hpp"
#include "tests/support/temp_dir.hpp"

namespace vorn::app {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using test::call_and_wait;
using test::sentence;

constexpr std::uint32_t kRate = 48000;

class DeliveryNullTestCommand : public ::testing::Test {
 protected:
  void SetUp() override {
    register_delivery_null_test_command(dispatcher_);
    const auto drums = test::sine(1.0, kRate, 2, 110, 0.25);
    auto mix = drums;
    for (auto& x : mix) x *= 2;  // twice the one stem: exact in floats
    mix_ = write("Mix.wav", mix);
    drums_ = write("Drums.wav", drums);
    auto louder = mix;
    // A factor of 1.5 is 20·log10(1.5) ≈ 3.52 dB, which is where the "3.5 dB quieter" in the
    // expected note comes from.
    for (auto& x : louder) x *= 1.5f;
    loud_mix_ = write("Loud Mix.wav", louder);
  }

  fs::path write(const char* name, const std::vector<float>& samples) const {
    // Float samples carry the exact doubling into the file; rounding to integers could leave a
    // small residue and spoil the complete null.
    return test::write_wav(dir_.path() / name, kRate, 2, audio::SampleFormat::F32, samples);
  }

  Answer call(const json& args) { return call_and_wait(dispatcher_, app_, "delivery_null_test", args.dump()); }

  // Members are built in this order, so the folders are in place before the dispatcher and the
  // context exist, and outlive both.
  test::AppFolders folders_;
  Dispatcher dispatcher_;
  AppContext app_;
  test::TempDir dir_;
  fs::path mix_;
  fs::path drums_;
  fs::path loud_mix_;
};

TEST_F(DeliveryNullTestCommand, AnswersTheResultJudgedAgainstTheLimitWhenGiven) {
  struct Case {
    const char* name;
    json limit;  // null for no limit
    bool louder_mix;
    // Null when no limit was sent: the answer still states a limit of -50 dB, but gives no verdict
    // against it.
    json passed;
    double limit_db;
  };
  const Case cases[] = {
      {"exact, limit -60", -60, false, true, -60.0},
      {"exact, no limit", nullptr, false, nullptr, -50.0},
      {"a louder mix, a fractional limit", -20.5, true, false, -20.5},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    json args{{"mix", (c.louder_mix ? loud_mix_ : mix_).string()}, {"stems", {drums_.string(), drums_.string()}}};
    // Without a limit the key is left out altogether rather than sent as null.
    if (!c.limit.is_null()) args["maxResidualDb"] = c.limit;
    const Answer answer = call(args);
    ASSERT_TRUE(answer.ok) << answer.json;
    const json result = json::parse(answer.json);
    EXPECT_EQ(result["mix"], c.louder_mix ? "Loud Mix.wav" : "Mix.wav");
    EXPECT_EQ(result["stems"], json::array({"Drums.wav", "Drums.wav"}));
    EXPECT_EQ(result["sampleRate"], kRate);
    EXPECT_EQ(result["passed"], c.passed);
    EXPECT_EQ(result["limitDb"].get<double>(), c.limit_db);
    EXPECT_EQ(result["timeline"].size(), 20u);  // one point a 50 ms block of the 1 s mix
    if (c.louder_mix) {
      // The first 31 characters are exactly this phrase, so the rest of the note can be reworded
      // freely.
      EXPECT_EQ(result["notes"][0].get<std::string>().substr(0, 31), "The stems add up 3.5 dB quieter");
    } else {
      // Complete silence has no finite level in decibels and JSON has no infinity, so an exact
      // null is answered as -240.
      EXPECT_EQ(result["residualDb"], -240.0);
      EXPECT_EQ(result["notes"], json::array());
    }
  }
}

TEST_F(DeliveryNullTestCommand, AStaleCancelDoesNotStopANewTest) {
  // A Stop pressed when nothing was running, or for a check that has ended since.
  app_.state.delivery_cancel.cancel();
  // A cancel left over from before the call must not count, so the command has to start from a
  // fresh state.
  const Answer answer = call({{"mix", mix_.string()}, {"stems", {drums_.string()}}});
  ASSERT_TRUE(answer.ok) << answer.json;
}

TEST_F(DeliveryNullTestCommand, RefusesWhatItCannotUse) {
  const std::string gone = (dir_.path() / "Gone.wav").string();
  // The same file as the mix under another name.
  const fs::path linked = dir_.path() / "Mix (linked).wav";
  // A hard link has a different path but is the same file on disk, so comparing path text alone
  // would let the mix in among its own stems.
  fs::create_hard_link(mix_, linked);
  struct Case {
    const char* name;
    json args;
    std::string sentence;
  };
  const std::vector<Case> cases = {
      {"no stems", {{"mix", mix_.string()}, {"stems", json::array()}}, "Choose the stems to add up."},
      {"a limit in words",
       {{"mix", mix_.string()}, {"stems", {drums_.string()}}, {"maxResidualDb", "low"}},
       "invalid args `maxResidualDb` for command `delivery_null_test`: "},
      {"stems as one text",
       {{"mix", mix_.string()}, {"stems", drums_.string()}},
       "invalid args `stems` for command `delivery_null_test`: "},
      {"no mix", {{"stems", {drums_.string()}}}, "invalid args `mix` for command `delivery_null_test`: "},
      {"a relative stem",
       {{"mix", mix_.string()}, {"stems", {drums_.string(), "Drums.wav"}}},
       "Drums.wav: That location isn't a full path Vorn can open."},
      {"the mix among its stems",
       {{"mix", mix_.string()}, {"stems", {drums_.string(), mix_.string()}}},
       "Mix.wav is the main mix itself: leave it out of the stems and test again."},
      {"the mix among its stems under another name",
       {{"mix", mix_.string()}, {"stems", {linked.string(), drums_.string()}}},
       "Mix.wav is the main mix itself: leave it out of the stems and test again."},
      {"a mix that isn't there",
       {{"mix", gone}, {"stems", {drums_.string()}}},
       "Gone.wav: That folder or file can't be found. It may have been moved or the drive disconnected."},
      {"one of the stems isn't there",
       {{"mix", mix_.string()}, {"stems", {drums_.string(), gone, drums_.string()}}},
       "Gone.wav: That folder or file can't be found. It may have been moved or the drive disconnected."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Answer answer = call(c.args);
    ASSERT_FALSE(answer.ok) << answer.json;
    // Only the start is compared: the "invalid args" cases stop at the colon and leave the
    // parser's own wording open.
    EXPECT_TRUE(sentence(answer).starts_with(c.sentence)) << sentence(answer);
  }
}

}  // namespace
}  // namespace vorn::app
