/*
 * Writes a sample library's cache to a temporary data folder and reads it back. A cache is used
 * only when its version, build and root all fit and every item reads; otherwise the reader answers
 * with an empty map, the same as for no cache at all. Writes can carry a turn from
 * sample_cache_turn, and the turn, not the moment of writing, decides which of them the file ends
 * up holding.
 */
#include "app/store/sample_cache.hpp"

#include <ranges>
#include <string>

#include <gtest/gtest.h>

#include "app/store/analysis_cache.hpp"
#include "tests/support/temp_dir.hpp"

namespace vorn::app {
namespace {

namespace fs = std::filesystem;
using test::TempDir;

// The map's key is the item's rel_path, and the tests look items up by it, so the two have to
// agree.
samples::SampleItems one_kick(const fs::path& root) {
  samples::SampleItem item;
  item.id = "0123456789abcdef";
  item.rel_path = "Kicks/kick 01.wav";
  item.abs_path = root / item.rel_path;
  item.file_name = "kick 01.wav";
  item.size_bytes = 1234;
  item.sample_class = samples::SampleClass::Kick;
  item.reason = "Named \u201ckick\u201d";
  item.suggested_name = "Kick - 01";
  // The length matters: a later test cuts this value out of the JSON text by counting 100
  // characters.
  item.ear = std::string(100, 'a');
  item.pitch = "0102030405fe07";
  item.ring = "a1fe";
  return {{item.rel_path, item}};
}

TEST(SampleCache, WhatIsWrittenIsReadBackForTheSameBuildAndRootAsPaths) {
  const TempDir data;
  const fs::path root = "/music/Samples";
  const std::string build = analysis_cache_build("0011223344556677");
  const auto items = one_kick(root);
  write_sample_cache(data.path(), root, build, items);
  EXPECT_EQ(sample_cache_file(data.path(), root).parent_path(), data.path() / "Samples");
  const auto read = read_sample_cache(data.path(), root, build);
  ASSERT_EQ(read.size(), 1u);
  EXPECT_EQ(read.at("Kicks/kick 01.wav").ear, items.at("Kicks/kick 01.wav").ear);
  EXPECT_EQ(read.at("Kicks/kick 01.wav").pitch, "0102030405fe07");
  EXPECT_EQ(read.at("Kicks/kick 01.wav").ring, "a1fe");
  // The same root under another build reads as empty, so results of a different build are never
  // mixed in.
  EXPECT_TRUE(read_sample_cache(data.path(), root, analysis_cache_build("ffffffffffffffff")).empty());
  EXPECT_TRUE(read_sample_cache(data.path(), "/music/Other", build).empty());
  // Another spelling of the root names another file.
  EXPECT_TRUE(read_sample_cache(data.path(), "/music/samples", build).empty());
}

TEST(SampleCache, AnythingButAWholeCacheOfThisVersionReadsAsNone) {
  const TempDir data;
  const fs::path root = "/music/Samples";
  const std::string build = analysis_cache_build("0011223344556677");
  const auto item = json::write_compact(one_kick(root)).value();
  std::string null_ear = item;
  // Cuts the 6 characters of "ear": with its colon, then the 100 letters and their 2 quotes, and
  // puts a null there. A change to the ear's length in one_kick has to be made here too.
  null_ear.replace(null_ear.find(R"("ear":")"), 6 + 100 + 2, R"("ear":null)");
  // This head fits in version, build and root, so a case built on it fails only for what comes
  // after it.
  const std::string head = R"({"version":10,"build":")" + build + R"(","root":"/music/Samples/",)";
  // The cases with older versions carry the right build, root and items, which leaves the version
  // number as the only ground for refusing them. A later unknown key is skipped, but text after
  // the object, an item without its fields or an empty file gives no items.
  const struct {
    std::string text;
    bool used;
  } cases[] = {
      {head + R"("items":)" + item + "}", true},  // a trailing separator on the root still names it
      {head + R"("items":)" + item + R"(,"later":[1,2]})", true},
      {R"({"version":7,"build":")" + build + R"(","root":"/music/Samples","items":)" + item + "}", false},
      // The version before kept no pitch: its items would reach a model that hears one without it.
      {R"({"version":8,"build":")" + build + R"(","root":"/music/Samples","items":)" + item + "}", false},
      // The version before kept no ring: its items would reach a model that hears one without it.
      {R"({"version":9,"build":")" + build + R"(","root":"/music/Samples","items":)" + item + "}", false},
      {head + R"("items":)" + item + "} x", false},
      {head + R"("items":{"a.wav":{"id":"x"}}})", false},
      {head + R"("items":)" + null_ear + "}", false},  // a null descriptor fails the item, and the whole cache
      {"", false},
  };
  const fs::path file = sample_cache_file(data.path(), root);
  fs::create_directories(file.parent_path());
  for (const auto& c : cases) {
    // TempDir::write is given a path relative to its folder, while sample_cache_file answers with
    // one that starts at the data folder.
    data.write(file.lexically_relative(data.path()).string(), c.text);
    EXPECT_EQ(read_sample_cache(data.path(), root, build).size(), c.used ? 1u : 0u) << c.text;
  }
}

TEST(SampleCache, AWriteMakesTheFolderAndAnEmptyLibraryIsAWholeFile) {
  const TempDir data;
  const fs::path root = "/music/Empty";
  const std::string build = analysis_cache_build("0011223344556677");
  write_sample_cache(data.path() / "fresh", root, build, {});
  const fs::path file = sample_cache_file(data.path() / "fresh", root);
  ASSERT_TRUE(fs::exists(file));
  // Reading gives an empty map for a missing cache too, so the text is checked to show that an
  // empty library was really written.
  EXPECT_NE(test::slurp(file).find(R"("items":{})"), std::string::npos);
  EXPECT_TRUE(read_sample_cache(data.path() / "fresh", root, build).empty());
}

// A scan's write taken in its turn may run after the write of a move made since; the cache keeps the move's.
TEST(SampleCache, AWriteOlderThanTheCachesNewestIsSkipped) {
  const fs::path root = "/music/Samples";
  const std::string build = analysis_cache_build("0011223344556677");
  const auto before = one_kick(root);
  samples::SampleItems moved;
  // Each item is taken by value, as its path is changed before it goes in under the new key;
  // `before` has to stay as it was for the cases below.
  for (auto item : before | std::views::values) {
    item.rel_path = "Drums/" + item.rel_path;
    item.abs_path = root / item.rel_path;
    moved.emplace(item.rel_path, item);
  }
  struct Write {
    const samples::SampleItems* items;
    bool later;  // takes its turn after the other
  };
  // The third case gives the older items the later turn, and they are kept: neither the content
  // nor the order of the writes counts, only the turn.
  const struct {
    const char* name;
    Write first;
    Write second;
    const samples::SampleItems* kept;
  } cases[] = {
      {"the later turn written first", {&moved, true}, {&before, false}, &moved},
      {"the later turn written last", {&before, false}, {&moved, true}, &moved},
      {"the later turn, the items before the move, written first", {&before, true}, {&moved, false}, &before},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const TempDir data;
    // Both turns are taken before either write, as when two jobs overlap. A later call gives a
    // higher turn, so the order of these two lines matters.
    const std::uint64_t earlier = sample_cache_turn();
    const std::uint64_t later = sample_cache_turn();
    write_sample_cache(data.path(), root, build, *c.first.items, c.first.later ? later : earlier);
    write_sample_cache(data.path(), root, build, *c.second.items, c.second.later ? later : earlier);
    const auto read = read_sample_cache(data.path(), root, build);
    ASSERT_EQ(read.size(), 1u);
    // The two item sets differ in their key, "Kicks/kick 01.wav" against "Drums/Kicks/kick
    // 01.wav", so the key tells whose write was kept.
    EXPECT_EQ(read.begin()->first, c.kept->begin()->first);
  }
  // A write that takes its turn as it writes comes after both.
  const TempDir data;
  write_sample_cache(data.path(), root, build, moved, sample_cache_turn());
  write_sample_cache(data.path(), root, build, before);
  EXPECT_TRUE(read_sample_cache(data.path(), root, build).contains("Kicks/kick 01.wav"));
}

}  // namespace
}  // namespace vorn::app
