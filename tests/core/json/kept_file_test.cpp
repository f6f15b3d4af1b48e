/*
 * Checks that json::save_indented replaces a file as a whole or leaves nothing behind. The tests
 * save a small Manifest into a temporary folder of their own, then compare both the target's text
 * and the list of names in the folder, since a stray staged file would show up just in the latter.
 * Failures are provoked on both sides: a target that can't be replaced and a record that can't be
 * written.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "tests/core/json/example_records.hpp"
#include "tests/support/temp_dir.hpp"

#include "core/json/json.hpp"

namespace vorn::json_examples {
namespace {

namespace fs = std::filesystem;

// Leaves created_unix at 0 and genre and mood absent, so two manifests with the same source give
// the same text.
Manifest small_manifest(std::string source) {
  Manifest m;
  m.created_by = "Vorn";
  m.version = 2;
  m.source = std::move(source);
  m.files = {{"a.wav", 10, std::nullopt}};
  return m;
}

std::vector<std::string> names_in(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
  // A directory is listed in no particular order, so the names are sorted before they are
  // compared.
  std::sort(names.begin(), names.end());
  return names;
}

TEST(JsonKeptFile, HoldsExactlyTheIndentedTextAndNothingElseIsLeftBeside) {
  test::TempDir dir;
  const auto target = dir / "build.json";
  ASSERT_TRUE(json::save_indented(target, small_manifest("/one")));
  EXPECT_EQ(test::slurp(target), *json::write_indented(small_manifest("/one")));
  EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"build.json"});
}

TEST(JsonKeptFile, ReplacesTheEarlierFile) {
  test::TempDir dir;
  const auto target = dir / "build.json";
  // The first text is the longer one, so writing over it in place would leave a tail that breaks
  // the reading below.
  ASSERT_TRUE(json::save_indented(target, small_manifest("/a much longer first source path")));
  ASSERT_TRUE(json::save_indented(target, small_manifest("/two")));
  const auto back = json::read_text<Manifest>(test::slurp(target));
  ASSERT_TRUE(back) << back.error().text();
  EXPECT_EQ(back->source, "/two");
  EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"build.json"});
}

// Two running copies of the program (the window and serve mode) may save one record at once: each stages under a
// name of its own, so neither writes into, nor renames away, the file the other is still writing.
TEST(JsonKeptFile, NeverWritesIntoOrPublishesAnotherWritersStagedFile) {
  test::TempDir dir;
  const auto target = dir / "build.json";
  const auto others = dir / ".build.json.vorn-partial";
  // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
  // file before the save begins.
  std::ofstream(others) << "{\"half\": ";
  ASSERT_TRUE(json::save_indented(target, small_manifest("/one")));
  EXPECT_EQ(test::slurp(target), *json::write_indented(small_manifest("/one")));
  EXPECT_EQ(test::slurp(others), "{\"half\": ");
  EXPECT_EQ(names_in(dir.path()), (std::vector<std::string>{".build.json.vorn-partial", "build.json"}));
}

TEST(JsonKeptFile, FailsWithoutLeavingTheStagedFileWhenTheTargetCantBeReplaced) {
  test::TempDir dir;
  const auto target = dir / "build.json";
  // A folder that isn't empty can't be replaced by a file, so the save fails after the text has
  // been produced.
  fs::create_directories(target / "inside");
  const auto saved = json::save_indented(target, small_manifest("/x"));
  ASSERT_FALSE(saved);
  EXPECT_TRUE(saved.error().is<error::Io>());
  EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"build.json"});
}

TEST(JsonKeptFile, WritesNothingWhenTheRecordCantBeWritten) {
  test::TempDir dir;
  const auto target = dir / "build.json";
  // The byte 0xFE occurs nowhere in valid UTF-8, so the path can't become a JSON string.
  const auto saved = json::save_indented(target, small_manifest(std::string("/\xfe")));
  ASSERT_FALSE(saved);
  EXPECT_EQ(core_error_message(saved.error()), "path contains invalid UTF-8 characters");
  EXPECT_TRUE(names_in(dir.path()).empty());
}

}  // namespace
}  // namespace vorn::json_examples
