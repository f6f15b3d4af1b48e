/*
 * Checks how the library index is built from three folders of JSON files: analysis caches, the
 * users' project decisions and sample library caches. Each test writes such files into a temporary
 * folder, then reads a single cache text or builds the whole index and compares entries in order.
 * Analysed files come first and take the user's choices by root and id; samples follow, without
 * those choices. A sound found at one absolute path in several caches is listed once, which is why
 * the age of a cache file matters in many tests.
 */
#include "app/store/library_index.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "app/store/analysis_cache.hpp"
#include "tests/support/file_tree.hpp"
#include "tests/support/temp_dir.hpp"

namespace vorn::app {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// The folder must stay declared before the paths: members are initialised in declaration order,
// and the paths are built from it. None of the three store folders is created here; writing a file
// into one brings it about.
struct Stores {
  test::TempDir dir;
  LibraryStores paths{dir / "Analysis", dir / "Projects", dir / "Samples"};
};

// The smallest asset that becomes an entry. The id is always "id-" and the relative path, and the
// decisions in later tests refer to assets by that id.
json audio_asset(const std::string& rel_path, const fs::path& abs_path) {
  return {{"kind", "audio"},
          {"id", "id-" + rel_path},
          {"relPath", rel_path},
          {"absPath", abs_path.string()},
          {"fileName", fs::path(rel_path).filename().string()},
          {"sizeBytes", 10}};
}

// The key chooses the kind of cache: "assets" for analysed projects, "items" for sample libraries.
void write_cache(const fs::path& file, const std::string& root, const std::string& key, const json& values,
                 std::chrono::seconds age = {}) {
  json cache = {{"version", 1}, {"root", root}, {key, values}};
  test::write_file(file, cache.dump());
  // Sets the file's modification time back, which is how a test makes one cache older than
  // another. Without an age the file keeps the time of its writing.
  if (age.count() != 0) fs::last_write_time(file, fs::file_time_type::clock::now() - age);
}

// The name the project store gives the file of `root`.
std::string project_file_name(const std::string& root) { return root_file_stem(root) + ".json"; }

// Keeps the order of the entries, so comparing with a list also checks sorting and that nothing is
// listed twice.
std::vector<std::string> paths_of(const std::vector<LibraryEntry>& entries) {
  std::vector<std::string> out;
  for (const auto& entry : entries) out.push_back(entry.rel_path);
  return out;
}

TEST(LibraryIndex, MissingStoresGiveAnEmptyIndex) {
  Stores stores;
  EXPECT_TRUE(build_library_index(stores.paths).empty());
}

TEST(LibraryIndex, ReadsOnlyCacheFilesWithTheExactExtension) {
  Stores stores;
  const json assets = {{"a", audio_asset("a.wav", "/x/a.wav")}};
  // Each file has its own root, so the root of the one entry tells which file was read.
  write_cache(stores.paths.analysis / "one.json", "/x", "assets", assets);
  write_cache(stores.paths.analysis / "two.JSON", "/y", "assets", assets);
  write_cache(stores.paths.analysis / "three.json.tmp", "/z", "assets", assets);
  // A name that is only a leading dot and letters has no extension for std::filesystem, so this
  // one is passed over like the upper-case and the .tmp names.
  write_cache(stores.paths.analysis / ".json", "/w", "assets", assets);
  const auto entries = index_analysis_caches(stores.paths.analysis, 100);
  ASSERT_EQ(entries.size(), 1U);
  EXPECT_EQ(entries[0].root, "/x");
}

TEST(LibraryIndex, AnalysedAssetsBecomeEntriesWithTheirLabelsTempoAndKey) {
  test::TempDir files;
  test::write_file(files / "here.wav", "x");
  json here = audio_asset("here.wav", files / "here.wav");
  here["label"] = {{"group", "backingVocals"}, {"instrument", "Choir"}, {"confidence", "high"}};
  // Given both here and under "features" with another value, as is the key below: the asset's own
  // value must win. A whole number is accepted for the tempo.
  here["tempoBpm"] = 120;
  here["features"] = {{"tempo", {{"bpm", 90.5}}}, {"key", {{"key", {{"tonic", "C"}, {"mode", "major"}}}}}};
  here["key"] = {{"tonic", "F#"}, {"mode", "major"}};
  here["audio"] = {{"durationSecs", 2.5}, {"sampleRate", 48000}, {"channels", 2}};
  here["features"]["profile"] = {{"low", 0.7},       {"voice", 0.2},  {"high", 0.1},   {"centroidHz", 180.0},
                                 {"noisiness", 0.1}, {"punchDb", 12}, {"active", 0.4}, {"tonal", 0.5}};
  here["modifiedUnix"] = -5;
  json gone = audio_asset("gone.wav", files / "gone.wav");
  // Has only the features, so tempo and key are taken from there.
  gone["features"] = {{"tempo", {{"bpm", 90.5}}}, {"key", {{"key", {{"tonic", "C"}, {"mode", "major"}}}}}};
  // Values of the wrong kind count as absent: a sample rate written as a fraction, negative
  // channels and a fractional time. A negative size becomes 0, since the size isn't optional. A
  // negative time, as in the other asset, is kept.
  gone["audio"] = {{"sampleRate", 48000.0}, {"channels", -1}};
  gone["sizeBytes"] = -1;
  gone["modifiedUnix"] = 1.5;
  json video = audio_asset("film.mp4", files / "film.mp4");
  video["kind"] = "video";
  json pathless = audio_asset("nowhere.wav", "");
  pathless.erase("absPath");
  const auto entries = read_analysis_cache_entries(
      json{{"root", files.path().string()},
           {"assets", {{"1", here}, {"2", gone}, {"3", video}, {"4", pathless}, {"5", "not an object"}}}}
          .dump());
  // The video, the asset without a path and the one that isn't an object are left out without
  // spoiling the rest. The order follows the paths, not the keys "1" and "2".
  ASSERT_EQ(paths_of(entries), (std::vector<std::string>{"gone.wav", "here.wav"}));

  const LibraryEntry& g = entries[0];
  EXPECT_EQ(g.group, "unknown");
  EXPECT_EQ(g.confidence, "low");
  EXPECT_FALSE(g.instrument);
  EXPECT_EQ(g.tempo_bpm, 90.5);
  EXPECT_EQ(g.key, "C major");
  EXPECT_FALSE(g.sample_rate);
  EXPECT_FALSE(g.channels);
  EXPECT_EQ(g.size_bytes, 0U);
  EXPECT_FALSE(g.modified_unix);
  EXPECT_FALSE(g.exists);
  EXPECT_TRUE(g.look.empty()) << "no profile, no look";

  const LibraryEntry& h = entries[1];
  EXPECT_EQ(h.root, files.path().string());
  // Labels are mapped to the index's wider groups, so backingVocals is listed as vocals.
  EXPECT_EQ(h.group, "vocals");
  EXPECT_EQ(h.instrument, "Choir");
  EXPECT_EQ(h.confidence, "high");
  EXPECT_EQ(h.tempo_bpm, 120.0);
  EXPECT_EQ(h.key, "F# major");
  EXPECT_EQ(h.duration_secs, 2.5);
  EXPECT_EQ(h.sample_rate, 48000U);
  EXPECT_EQ(h.channels, 2U);
  EXPECT_EQ(h.modified_unix, -5);
  EXPECT_TRUE(h.exists);
  EXPECT_EQ(h.look.size(), 18U) << "the look of its sound profile, nine bytes in hex";
}

// The tonic decides whether there is a key at all: without a mode the text is the tonic alone,
// with no trailing space. Empty texts give an empty string, not an absent key; a tonic that isn't
// text, or a value that isn't an object, gives none.
TEST(LibraryIndex, KeyText) {
  EXPECT_EQ(key_text(json{{"tonic", "A"}, {"mode", "minor"}}), "A minor");
  EXPECT_EQ(key_text(json{{"tonic", "A"}}), "A");
  EXPECT_EQ(key_text(json{{"tonic", ""}, {"mode", ""}}), "");
  EXPECT_EQ(key_text(json{{"tonic", 5}}), std::nullopt);
  EXPECT_EQ(key_text(json("A minor")), std::nullopt);
}

TEST(LibraryIndex, SampleItemsTakeTheirGroupAndInstrumentFromTheirClass) {
  struct Case {
    json item;
    std::string group;
    std::optional<std::string> instrument;
  };
  const std::vector<Case> cases = {
      {{{"class", "kick"}}, "drums", "Kick"},
      {{{"class", "hat"}}, "drums", "Hi-hat"},
      {{{"class", "perc"}}, "drums", "Percussion"},
      {{{"class", "bass808"}}, "bass", "808"},
      {{{"class", "vocalChop"}}, "vocals", "Vocal chop"},
      {{{"class", "fx"}}, "fx", "FX"},
      {{{"class", "loop"}, {"loopPart", "Strings"}}, "stringsBrass", "Loop"},
      {{{"class", "loop"}, {"loopPart", "Pad"}}, "synths", "Loop"},
      {{{"class", "loop"}, {"loopPart", "choir"}}, "unknown", "Loop"},
      {{{"class", "loop"}}, "unknown", "Loop"},
      {{{"class", "Kick"}}, "unknown", std::nullopt},
      {{{"class", "other"}}, "unknown", std::nullopt},
  };
  // Class names are matched by exact case, so "Kick" is as unknown as "other". A loop always gets
  // the instrument "Loop", and its group depends on its part, staying unknown when the part is
  // missing or not recognised.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.item.dump());
    json item = c.item;
    item["absPath"] = "/nowhere/x.wav";
    const auto entries = sample_item_entries("/lib", json{{"x", item}});
    ASSERT_EQ(entries.size(), 1U);
    EXPECT_EQ(entries[0].group, c.group);
    EXPECT_EQ(entries[0].instrument, c.instrument);
  }
}

TEST(LibraryIndex, SampleItemsWithAProblemOrNoPathAreLeftOutAndGapsTakeDefaults) {
  const json items = {
      {"bare", {{"absPath", "/nowhere/a.wav"}, {"class", "kick"}, {"problem", nullptr}}},
      {"broken", {{"absPath", "/nowhere/b.wav"}, {"problem", "Couldn't be read"}}},
      {"pathless", {{"relPath", "c.wav"}}},
      {"typed",
       {{"absPath", "/nowhere/d.wav"},
        {"relPath", "d.wav"},
        {"bpm", 120},
        {"key", "A minor"},
        {"sizeBytes", 12},
        {"look", "00ff"},
        {"confidence", "medium"}}},
      {"texts", {{"absPath", "/nowhere/e.wav"}, {"relPath", "e.wav"}, {"bpm", "120"}}},
      {"empty", json::object()},
  };
  // Three of the six items remain. A null problem counts as no problem, while one with text leaves
  // the item out, as does a missing absolute path. A missing relative path is no reason to drop an
  // item; it just reads as empty.
  const auto entries = read_sample_cache_entries(json{{"root", "/lib"}, {"items", items}}.dump());
  ASSERT_EQ(paths_of(entries), (std::vector<std::string>{"", "d.wav", "e.wav"}));
  const LibraryEntry& bare = entries[0];
  EXPECT_EQ(bare.group, "drums");
  EXPECT_EQ(bare.confidence, "low");
  EXPECT_EQ(bare.size_bytes, 0U);
  EXPECT_TRUE(bare.id.empty());
  EXPECT_TRUE(bare.look.empty());
  EXPECT_FALSE(bare.tempo_bpm || bare.key || bare.duration_secs || bare.modified_unix || bare.audio_hash);
  EXPECT_FALSE(bare.exists);
  EXPECT_EQ(entries[1].tempo_bpm, 120.0);
  // The cache gives the key as plain text, but only an object with a tonic is taken.
  EXPECT_FALSE(entries[1].key);
  EXPECT_EQ(entries[1].look, "00ff");
  EXPECT_EQ(entries[1].confidence, "medium");
  // The tempo is the text "120", and texts aren't converted to numbers.
  EXPECT_FALSE(entries[2].tempo_bpm);
}

TEST(LibraryIndex, TheUsersArrangementIsLaidOverAnalysedEntriesOnly) {
  Stores stores;
  json assets;
  for (const char* name : {"Lead.wav", "Gtr.wav", "Keys.wav", "Bass.wav"}) {
    json asset = audio_asset(name, std::string("/song/") + name);
    asset["label"] = {{"group", "keys"}, {"instrument", "Piano"}};
    assets[name] = asset;
  }
  write_cache(stores.paths.analysis / "song.json", "/song", "assets", assets);
  // Every asset starts as keys and Piano. Moving Gtr.wav to another group drops its instrument,
  // because Piano would no longer fit, while Keys.wav stays in its group and loses the instrument
  // through the empty text.
  const json decisions = {
      {"id-Lead.wav", {{"group", "leadVocal"}, {"name", "Lead"}}},             // the file's own name: no track name
      {"id-Gtr.wav", {{"group", "guitars"}, {"name", "Rhythm Guitar"}}},       // another group: no instrument
      {"id-Keys.wav", {{"group", "keys"}, {"name", ""}, {"instrument", ""}}},  // an empty one clears it
      {"id-Bass.wav", {{"group", 7}, {"name", "Bass"}}},                       // unreadable: skipped
  };
  test::write_file(stores.paths.projects / project_file_name("/song"),
                   json{{"root", "/song"}, {"decisions", decisions}}.dump());
  // Differs from the real root by case only. If roots were compared without case, Bass.wav would
  // come out in the bass group.
  test::write_file(
      stores.paths.projects / project_file_name("/SONG"),
      json{{"root", "/SONG"}, {"decisions", {{"id-Bass.wav", {{"group", "bass"}, {"name", "B"}}}}}}.dump());
  // Shares root and id with the analysed Keys.wav but has another absolute path, so it isn't
  // merged with it and would take its choices if samples were arranged too.
  json sample = {
      {"absPath", "/song/Kit/Keys.wav"}, {"id", "id-Keys.wav"}, {"relPath", "Kit/Keys.wav"}, {"class", "kick"}};
  write_cache(stores.paths.samples / "lib.json", "/song", "items", json{{"k", sample}});

  const auto entries = build_library_index(stores.paths);
  ASSERT_EQ(paths_of(entries),
            (std::vector<std::string>{"Bass.wav", "Gtr.wav", "Keys.wav", "Lead.wav", "Kit/Keys.wav"}));
  EXPECT_EQ(entries[0].group, "keys");
  EXPECT_EQ(entries[0].instrument, "Piano");
  EXPECT_EQ(entries[1].group, "guitars");
  EXPECT_FALSE(entries[1].instrument);
  EXPECT_EQ(entries[1].track_name, "Rhythm Guitar");
  EXPECT_EQ(entries[2].group, "keys");
  EXPECT_FALSE(entries[2].instrument);
  EXPECT_FALSE(entries[2].track_name);
  EXPECT_EQ(entries[3].group, "vocals");
  EXPECT_FALSE(entries[3].track_name);
  // The sample of the same root and id is not arranged.
  EXPECT_EQ(entries[4].group, "drums");
  EXPECT_EQ(entries[4].instrument, "Kick");
}

// The root inside each file is right and only the file name is wrong. Decisions therefore count by
// the name derived from the root, or old copies could bring back choices the user has since
// changed.
TEST(LibraryIndex, OnlyTheProjectStoresOwnFileOfARootGivesItsChoices) {
  const std::string stem = root_file_stem("/song");
  // Copies set aside as damaged, a write's temporary twin, and a file of another root's name.
  for (const std::string& name : {stem + ".damaged.json", stem + ".damaged 2.json", stem + ".4242-1.tmp",
                                  root_file_stem("/other") + ".json", std::string("song.json")}) {
    SCOPED_TRACE(name);
    Stores stores;
    json assets;
    assets["Gtr.wav"] = audio_asset("Gtr.wav", "/song/Gtr.wav");
    write_cache(stores.paths.analysis / "song.json", "/song", "assets", assets);
    const json decisions = {{"id-Gtr.wav", {{"group", "guitars"}, {"name", "Rhythm Guitar"}}}};
    test::write_file(stores.paths.projects / name, json{{"root", "/song"}, {"decisions", decisions}}.dump());

    const auto entries = build_library_index(stores.paths);
    ASSERT_EQ(entries.size(), 1U);
    EXPECT_EQ(entries[0].group, "unknown");
    EXPECT_FALSE(entries[0].track_name);
    EXPECT_TRUE(read_project_decisions(stores.paths.projects).empty());
  }
}

TEST(LibraryIndex, ASoundInBothAProjectAndASampleLibraryIsListedOnceAsTheAnalysedFile) {
  Stores stores;
  json assets;
  assets["Kick.wav"] = audio_asset("Kick.wav", "/song/Kick.wav");
  write_cache(stores.paths.analysis / "song.json", "/song", "assets", assets);
  // Same absolute path as the analysed file, with a class that would make it drums. The group
  // below stays unknown, so the sample's facts aren't mixed into the analysed entry. The snare is
  // only in the sample cache and must survive.
  const json kick = {{"absPath", "/song/Kick.wav"}, {"id", "id-Kick.wav"}, {"relPath", "Kick.wav"}, {"class", "kick"}};
  const json snare = {
      {"absPath", "/song/Snare.wav"}, {"id", "id-Snare.wav"}, {"relPath", "Snare.wav"}, {"class", "snare"}};
  write_cache(stores.paths.samples / "song.json", "/song", "items", json{{"Kick.wav", kick}, {"Snare.wav", snare}});

  const auto entries = build_library_index(stores.paths);
  ASSERT_EQ(paths_of(entries), (std::vector<std::string>{"Kick.wav", "Snare.wav"}));
  EXPECT_EQ(entries[0].group, "unknown") << "the analysed file's own label";
  EXPECT_EQ(entries[1].instrument, "Snare");
}

TEST(LibraryIndex, ASoundInTwoNestedLibrariesIsListedOnceAsTheNewestCacheHasIt) {
  struct Case {
    std::string_view name;
    bool analysed;
  };
  for (const Case& c : {Case{"sample libraries", false}, Case{"projects", true}}) {
    SCOPED_TRACE(c.name);
    Stores stores;
    const fs::path& folder = c.analysed ? stores.paths.analysis : stores.paths.samples;
    const std::string key = c.analysed ? "assets" : "items";
    // One shape serves both rounds: the asset's keys for a project cache, plus the class for a
    // sample cache.
    const auto sound = [&](const std::string& rel_path, const std::string& abs_path) {
      json value = audio_asset(rel_path, abs_path);
      value["class"] = "kick";
      return value;
    };
    // The kit folder was scanned on its own after the whole library that holds it.
    write_cache(folder / "kit.json", "/lib/Kit", key, json{{"Kick.wav", sound("Kick.wav", "/lib/Kit/Kick.wav")}});
    write_cache(folder / "lib.json", "/lib", key,
                json{{"Kit/Kick.wav", sound("Kit/Kick.wav", "/lib/Kit/Kick.wav")},
                     {"Pad.wav", sound("Pad.wav", "/lib/Pad.wav")}},
                std::chrono::seconds(100));

    const auto entries = build_library_index(stores.paths);
    // The kit's cache is 100 seconds newer, so the kick is listed under /lib/Kit with the path
    // relative to it. Pad.wav is only in the older cache and still comes through from there.
    ASSERT_EQ(paths_of(entries), (std::vector<std::string>{"Kick.wav", "Pad.wav"}));
    EXPECT_EQ(entries[0].root, "/lib/Kit");
    EXPECT_EQ(entries[1].root, "/lib");
  }
}

// When two project caches hold the same file, the entry the user arranged gives the root, path,
// name and group, while the measured facts come from the newest scan.
TEST(LibraryIndex, ASoundInTwoNestedProjectsKeepsTheNameTheUserGaveItInEither) {
  struct Case {
    std::string_view name;
    std::string arranged_root;  // the project the user named the kick in
    bool arranged_newest;       // whether that project's cache is the newer one
  };
  for (const Case& c : {Case{"the kit arranged, the whole library scanned after", "/lib/Kit", false},
                        Case{"the whole library arranged, the kit scanned after", "/lib", false},
                        Case{"the kit arranged and scanned last", "/lib/Kit", true}}) {
    SCOPED_TRACE(c.name);
    Stores stores;
    const std::string kit_kick = "/lib/Kit/Kick.wav";
    const bool kit_arranged = c.arranged_root == "/lib/Kit";
    // The kit is the newer cache when it is arranged and that project is newest, or when neither
    // holds. In the first case the kit is arranged but not newest, so it gets 100 seconds and the
    // library 0.
    const auto kit_age = std::chrono::seconds(kit_arranged == c.arranged_newest ? 0 : 100);
    const auto lib_age = std::chrono::seconds(kit_arranged == c.arranged_newest ? 100 : 0);
    // The newer scan heard the file after it was bounced again, longer.
    json kit_asset = audio_asset("Kick.wav", kit_kick);
    json lib_asset = audio_asset("Kit/Kick.wav", kit_kick);
    // The newer cache always says 2.0 and the older 1.0, so the duration shows which scan was
    // used.
    kit_asset["audio"] = {{"durationSecs", kit_age.count() == 0 ? 2.0 : 1.0}};
    lib_asset["audio"] = {{"durationSecs", lib_age.count() == 0 ? 2.0 : 1.0}};
    write_cache(stores.paths.analysis / "kit.json", "/lib/Kit", "assets", json{{"Kick.wav", kit_asset}}, kit_age);
    write_cache(stores.paths.analysis / "lib.json", "/lib", "assets", json{{"Kit/Kick.wav", lib_asset}}, lib_age);
    // The same file has a different id in each project, because ids follow the path relative to
    // the root; the decision must use the one of its own project.
    const std::string id = kit_arranged ? "id-Kick.wav" : "id-Kit/Kick.wav";
    test::write_file(
        stores.paths.projects / project_file_name(c.arranged_root),
        json{{"root", c.arranged_root}, {"decisions", {{id, {{"group", "keys"}, {"name", "Zanzibar Theme"}}}}}}.dump());

    const auto entries = build_library_index(stores.paths);
    ASSERT_EQ(entries.size(), 1U);
    EXPECT_EQ(entries[0].root, c.arranged_root);
    EXPECT_EQ(entries[0].rel_path, kit_arranged ? "Kick.wav" : "Kit/Kick.wav");
    EXPECT_EQ(entries[0].duration_secs, 2.0) << "the newest scan's facts";
    EXPECT_EQ(entries[0].track_name, "Zanzibar Theme");
    EXPECT_EQ(entries[0].group, "keys");
  }
}

TEST(LibraryIndex, TheNewestCachesFillTheLimitAndSamplesTakeWhatIsLeft) {
  Stores stores;
  for (int c = 0; c < 3; ++c) {
    json assets;
    for (int i = 0; i < 4; ++i) {
      // The name starts with the number of its cache, so the expected list shows which cache each
      // entry came from.
      const std::string name = fmt::format("{}-{}.wav", c, i);
      assets[name] = audio_asset(name, "/x/" + name);
    }
    // Cache 0 is the newest.
    write_cache(stores.paths.analysis / fmt::format("c{}.json", c), "/x", "assets", assets,
                std::chrono::seconds(100 * (c + 1)));
  }
  // Newest first, cache 0 gives all four of its entries and cache 1 the two that still fit; cache
  // 2 isn't reached. The limit counts entries, not files, and may cut a cache in the middle.
  const auto entries = index_analysis_caches(stores.paths.analysis, 6);
  EXPECT_EQ(paths_of(entries),
            (std::vector<std::string>{"0-0.wav", "0-1.wav", "0-2.wav", "0-3.wav", "1-0.wav", "1-1.wav"}));
  EXPECT_TRUE(index_analysis_caches(stores.paths.analysis, 0).empty());
}

}  // namespace
}  // namespace vorn::app
