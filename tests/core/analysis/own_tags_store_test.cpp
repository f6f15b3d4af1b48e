/*
 * Exercises the learnt model's life on disk and in memory: own-tags.json in a data folder, the
 * folder offered to the process, and the copies adapted for the page or for the loaded model.
 * Calls that take a folder work on that folder's file, while read_own_tags goes through the one
 * offered folder and the copy kept in memory. That state outlives a single call, so each test that
 * offers a folder relies on none having been offered before it. Corrections from the user live
 * beside the store in style-feedback.jsonl, one JSON object to a line.
 */
#include "core/analysis/own_tags_store.hpp"

#include <cmath>
#include <filesystem>
#include <fstream>
#include <limits>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "core/analysis/own_tags_json.hpp"
#include "tests/support/temp_dir.hpp"

namespace vorn::analysis {
namespace {

namespace fs = std::filesystem;

// A learnt model of the shape a store must hold: 512 means and scales and one layer that reads the first value.
OwnTags model_with(std::uint32_t format, std::size_t values) {
  OwnTags tags;
  tags.format = format;
  tags.folder = "/music/catalogue";
  tags.files = 12;
  // Zero means and unit scales make normalising a no-op: (x - 0) / 1 = x. A test that cares about
  // normalising sets its own values.
  tags.mean.assign(values, 0.0f);
  tags.scale.assign(values, 1.0f);
  TagLayer layer;
  layer.value = "Rock";
  layer.examples = 6;
  layer.others = 6;
  layer.used = true;
  layer.w.assign(values, 0.0f);
  // The guard keeps a model of zero values from indexing an empty vector.
  if (values > 0) layer.w[0] = 1.0f;
  tags.tags.push_back(layer);
  return tags;
}

// Writes the text as given instead of going through keep_own_tags, so broken stores can be set up
// too. The stream is a temporary, closed at the end of its statement, so the text is on file
// before the test reads it.
void write_store(const fs::path& folder, std::string_view text) {
  fs::create_directories(folder);
  std::ofstream(folder / "own-tags.json", std::ios::binary) << text;
}

TEST(OwnTagsStore, AcceptsOnlyAWholeStoreOfThisFormat) {
  struct Case {
    const char* what;
    std::string text;
    bool accepted;
  };
  // The short model has its means, scales and weights all one value short, so they agree with each
  // other and only the comparison with kHeardValues can refuse it. The cut at 300 characters falls
  // inside the list of means, which leaves JSON that can't be parsed.
  const Case cases[] = {
      {"a whole model", *json::write_compact(model_with(1, kHeardValues)), true},
      {"another format", *json::write_compact(model_with(2, kHeardValues)), false},
      {"a short mean", *json::write_compact(model_with(1, kHeardValues - 1)), false},
      {"cut off", json::write_compact(model_with(1, kHeardValues))->substr(0, 300), false},
      {"empty", "", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    test::TempDir dir;
    write_store(dir.path(), c.text);
    EXPECT_EQ(read_own_tags_store(dir.path()).has_value(), c.accepted);
  }
  test::TempDir empty;
  EXPECT_FALSE(read_own_tags_store(empty.path()).has_value());
}

TEST(OwnTagsStore, TheFirstFolderOfferedIsTheOneUsed) {
  test::TempDir first;
  test::TempDir second;
  // The second folder gets a valid store, so the last read can come back empty only because that
  // folder was refused.
  write_store(second.path(), *json::write_compact(model_with(1, kHeardValues)));
  EXPECT_FALSE(read_own_tags().has_value());  // no folder yet

  EXPECT_TRUE(offer_own_tags_folder(first.path()));
  EXPECT_FALSE(offer_own_tags_folder(second.path()));
  EXPECT_EQ(own_tags_folder(), first.path());
  EXPECT_FALSE(read_own_tags().has_value());  // the second folder's store is never read
}

TEST(OwnTagsStore, ForgettingDropsTheKeptCopyAndTheFile) {
  test::TempDir data;
  ASSERT_TRUE(offer_own_tags_folder(data.path()));
  write_store(data.path(), *json::write_compact(model_with(1, kHeardValues)));
  // This read loads the model before it is forgotten; without it the test would show only that the
  // file goes, not that the copy in memory does.
  ASSERT_TRUE(read_own_tags().has_value());

  ASSERT_TRUE(forget_own_tags(data.path()));
  EXPECT_FALSE(fs::exists(data / "own-tags.json"));
  EXPECT_FALSE(read_own_tags().has_value());
  EXPECT_TRUE(forget_own_tags(data.path()));  // nothing left to forget is no failure
}

TEST(OwnTagsStore, KeepingReplacesTheCopyInMemory) {
  test::TempDir data;
  ASSERT_TRUE(offer_own_tags_folder(data.path()));
  write_store(data.path(), *json::write_compact(model_with(1, kHeardValues)));
  // Loads the model of 12 files first, so a later answer of 40 shows that keep_own_tags replaced
  // it. The file is then read on its own, since memory and disk must agree.
  ASSERT_EQ(read_own_tags()->files, 12u);

  auto newer = model_with(1, kHeardValues);
  newer.files = 40;
  ASSERT_TRUE(keep_own_tags(data.path(), newer));
  EXPECT_EQ(read_own_tags()->files, 40u);
  EXPECT_EQ(read_own_tags_store(data.path())->files, 40u);
}

TEST(OwnTagsStore, AStoreThatCannotBeDeletedIsAnErrorNamingIt) {
  test::TempDir data;
  // A directory that isn't empty stands where the file should be. A plain remove fails on it
  // whatever the user's permissions, so the error path is reached on any platform.
  fs::create_directories(data / "own-tags.json" / "inside");
  auto forgot = forget_own_tags(data.path());
  ASSERT_FALSE(forgot);
  EXPECT_NE(core_error_message(forgot.error()).find((data / "own-tags.json").string()), std::string::npos);
}

TEST(OwnTagsStore, ReadsTheCorrectionsTheUserGaveSkippingBrokenLines) {
  test::TempDir data;
  EXPECT_TRUE(read_style_feedback(data.path()).empty());

  StyleFeedback genre{"genre", "corrected", "Dream pop", {}, "/music/a.wav", std::nullopt, 0};
  StyleFeedback mood{"mood", "cleared", std::nullopt, {}, std::nullopt, "/music", 0};
  ASSERT_TRUE(append_style_feedback(data.path(), genre));
  // The object lacks its closing brace but the line is ended, so the next append starts on a line
  // of its own. The reader has to skip this one and carry on to the mood entry after it.
  std::ofstream(data / "style-feedback.jsonl", std::ios::app) << "{\"task\":\"genre\"\n";
  ASSERT_TRUE(append_style_feedback(data.path(), mood));

  const auto read = read_style_feedback(data.path());
  ASSERT_EQ(read.size(), 2u);
  EXPECT_EQ(read[0].value, "Dream pop");
  EXPECT_EQ(read[0].file, "/music/a.wav");
  EXPECT_EQ(read[1].task, "mood");
  EXPECT_EQ(read[1].action, "cleared");
  EXPECT_FALSE(read[1].value.has_value());
}

TEST(OwnTagsStore, ThePageCopyLeavesOutOnlyTheNumbersTheModelListensWith) {
  const auto full = model_with(1, kHeardValues);
  const auto page = own_tags_for_page(full);
  EXPECT_TRUE(page.mean.empty());
  EXPECT_TRUE(page.scale.empty());
  ASSERT_EQ(page.tags.size(), 1u);
  EXPECT_TRUE(page.tags[0].w.empty());
  EXPECT_EQ(page.tags[0].value, "Rock");
  EXPECT_EQ(page.files, full.files);
  EXPECT_EQ(page.folder, full.folder);
}

TEST(OwnTagsStore, LayersLearntOverAnotherModelsEmbeddingAreOutOfUse) {
  struct Case {
    const char* what;
    std::string learnt_by;
    std::string loaded;
    bool used;
  };
  // Layers go out of use when a model is loaded and its name differs from the one recorded. An
  // empty record differs from "model-b", so it counts as another model; with nothing loaded there
  // is nothing to compare, and the layers stay as they were.
  const Case cases[] = {
      {"the model that learnt them", "model-a", "model-a", true},
      {"another model", "model-a", "model-b", false},
      {"a store from before models were recorded", "", "model-b", false},
      {"no model loaded", "model-a", "", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto tags = model_with(1, kHeardValues);
    tags.ear = c.learnt_by;
    // The second layer is already out of use for a reason of its own. That reason must survive
    // when the models match and give way to kLearntByAnotherEar when they don't.
    tags.tags.push_back(tags.tags[0]);
    tags.tags[1].used = false;
    tags.tags[1].why_not = "Fewer than 3 of the files carry it.";
    const auto seen = own_tags_for_ear(tags, c.loaded);
    EXPECT_EQ(seen.tags[0].used, c.used);
    EXPECT_EQ(seen.tags[0].why_not,
              c.used ? std::nullopt : std::optional<std::string>(std::string(kLearntByAnotherEar)));
    EXPECT_FALSE(seen.tags[1].used);
    EXPECT_EQ(seen.tags[1].why_not, c.used ? tags.tags[1].why_not : std::string(kLearntByAnotherEar));
    EXPECT_EQ(seen.tags[0].w, tags.tags[0].w);  // the weights stay for the model that can read them
  }
}

TEST(OwnTagsStore, TheModelThatLearntIsKeptInTheStoreButNotSentToThePage) {
  test::TempDir data;
  auto tags = model_with(1, kHeardValues);
  tags.ear = "model-a";
  ASSERT_TRUE(keep_own_tags(data.path(), tags));
  // The name has to survive on disk, because own_tags_for_ear compares it with the loaded model.
  EXPECT_EQ(read_own_tags_store(data.path())->ear, "model-a");
  EXPECT_TRUE(own_tags_for_page(tags).ear.empty());
}

TEST(OwnTagsStore, ScoresAHeardFileThroughTheNormalisedLayer) {
  auto tags = model_with(1, kHeardValues);
  tags.mean[0] = 1.0f;
  tags.scale[0] = 2.0f;
  tags.tags[0].b = -1.0f;
  std::vector<float> heard(kHeardValues, 0.0f);
  heard[0] = 7.0f;  // (7 - 1) / 2 = 3, minus the bias of 1
  // Only the first weight is non-zero, so the sum is 1 × 3 - 1 = 2, and the logistic function
  // turns that into about 0.881.
  const auto scores = layer_scores(tags, heard);
  ASSERT_EQ(scores.size(), 1u);
  EXPECT_NEAR(scores[0], 1.0 / (1.0 + std::exp(-2.0)), 1e-6);
  // A heard vector of the wrong length gives no scores at all, not scores from the part that is
  // there.
  EXPECT_TRUE(layer_scores(tags, std::vector<float>(10, 0.0f)).empty());
}

}  // namespace
}  // namespace vorn::analysis
