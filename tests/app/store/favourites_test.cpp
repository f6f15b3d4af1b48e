/*
 * Exercises the favourites and collections stores against real JSON files in temporary folders,
 * after first pinning the JSON form of one entry and the rule for when two sounds count as the
 * same. The helpers build entries and sounds whose names follow from a path, so tests mostly
 * differ in path, hash and time. Store tests usually check a change twice: in the list the call
 * returns and in what a fresh read, or the raw text, shows afterwards. Refusals matter as much as
 * successes here: a refused change has to leave the file's bytes alone. One test also holds the
 * store's lock file to show that a change waits for its turn.
 */
#include "app/store/favourites.hpp"

#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/os/file_lock.hpp"
#include "tests/support/temp_dir.hpp"

namespace vorn::app {
namespace {

namespace fs = std::filesystem;

// Opens in binary so that no newline is translated and texts can be compared byte for byte. A file
// that can't be opened gives an empty string, so comparing with a non-empty text also fails when
// the file is gone.
std::string text_of(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

std::string sentence_of(const CoreError& error) { return core_error_message(error); }

// Fills in what the stored form requires and leaves the optional facts unset except for the hash.
// The root is fixed whatever the path, and the relative path is just the file name, so a test that
// depends on either must set it itself.
LibraryEntry entry_at(std::string abs_path, std::optional<std::string> audio_hash = std::nullopt) {
  LibraryEntry entry;
  entry.id = "id-" + abs_path;
  entry.root = "/music/Song";
  entry.rel_path = fs::path(abs_path).filename().string();
  // The id and the relative path are built from the path before this move; moved any earlier, they
  // would be made from a moved-from string.
  entry.abs_path = std::move(abs_path);
  entry.file_name = entry.rel_path;
  entry.group = "drums";
  entry.confidence = "high";
  entry.size_bytes = 100;
  entry.audio_hash = std::move(audio_hash);
  entry.exists = true;
  return entry;
}

std::vector<std::string> paths_of(const std::vector<Favourite>& favourites) {
  std::vector<std::string> paths;
  for (const auto& favourite : favourites) paths.push_back(favourite.abs_path);
  return paths;
}

// The file name is taken before the path is moved into the sound. Tests of merging and remapping
// rely on the default part and on there being no hash unless one is given.
CollectionSound sound_at(std::string abs_path, std::optional<std::string> audio_hash = std::nullopt,
                         SoundPart part = SoundPart::Added) {
  CollectionSound sound;
  sound.file_name = fs::path(abs_path).filename().string();
  sound.abs_path = std::move(abs_path);
  sound.audio_hash = std::move(audio_hash);
  sound.part = part;
  return sound;
}

// Compares whole texts, so a renamed, reordered or dropped key fails here, not only a wrong value.
TEST(FavouriteForm, WritesEveryKeyInOrderAndLeavesAnEmptyLookOut) {
  Favourite full{entry_at("/music/Song/Kick.wav", "h1"), 1700000000};
  full.track_name = "Kick In";
  full.instrument = "Kick";
  full.tempo_bpm = 120.5;
  full.key = "A minor";
  full.duration_secs = 2.5;
  full.sample_rate = 48000;
  full.channels = 2;
  full.modified_unix = 1600000000;
  full.look = "00ff";
  EXPECT_EQ(*json::write_compact(full),
            R"({"id":"id-/music/Song/Kick.wav","root":"/music/Song","trackName":"Kick In","relPath":"Kick.wav",)"
            R"("absPath":"/music/Song/Kick.wav","fileName":"Kick.wav","group":"drums","instrument":"Kick",)"
            R"("confidence":"high","tempoBpm":120.5,"key":"A minor","durationSecs":2.5,"sampleRate":48000,)"
            R"("channels":2,"sizeBytes":100,"modifiedUnix":1600000000,"audioHash":"h1","exists":true,)"
            R"("look":"00ff","addedUnix":1700000000})");

  // Unset optionals are written as null, so their keys stay in the text. The look is the
  // exception: it is a plain string, and when empty its key is missing altogether.
  const Favourite bare{entry_at("/a.wav"), 5};
  EXPECT_EQ(*json::write_compact(bare),
            R"({"id":"id-/a.wav","root":"/music/Song","trackName":null,"relPath":"a.wav","absPath":"/a.wav",)"
            R"("fileName":"a.wav","group":"drums","instrument":null,"confidence":"high","tempoBpm":null,)"
            R"("key":null,"durationSecs":null,"sampleRate":null,"channels":null,"sizeBytes":100,)"
            R"("modifiedUnix":null,"audioHash":null,"exists":true,"addedUnix":5})");
}

// Eight keys must be there, and everything else may be absent. An absent "exists" reads as false
// and an absent look as the empty string.
TEST(LibraryEntryForm, RequiresTheIdentifyingKeysAndTakesNullForTheRest) {
  const auto read = [](std::string_view text) { return json::read_tree<LibraryEntry>(nlohmann::json::parse(text)); };
  const std::string required =
      R"("id":"a","root":"/r","relPath":"x.wav","absPath":"/r/x.wav","fileName":"x.wav","group":"bass",)"
      R"("confidence":"low","sizeBytes":7)";

  const auto minimal = read("{" + required + "}");
  ASSERT_TRUE(minimal) << minimal.error().text();
  EXPECT_EQ(minimal->size_bytes, 7u);
  EXPECT_FALSE(minimal->exists);
  EXPECT_EQ(minimal->look, "");

  // Null has to mean the same as absent, even for "exists" and "look", which aren't optionals in
  // the entry. Comparing with the minimal entry covers all of its fields at once.
  const auto nulls = read("{" + required +
                          R"(,"trackName":null,"instrument":null,"tempoBpm":null,"key":null,"durationSecs":null,)"
                          R"("sampleRate":null,"channels":null,"modifiedUnix":null,"audioHash":null,"exists":null,)"
                          R"("look":null})");
  ASSERT_TRUE(nulls) << nulls.error().text();
  EXPECT_EQ(*nulls, *minimal);

  // Each turn parses a full object again and erases one key, so exactly one is missing and the
  // error can only be about that one. The message names the JSON key, such as relPath, not the C++
  // member.
  for (const std::string key : {"id", "root", "relPath", "absPath", "fileName", "group", "confidence", "sizeBytes"}) {
    nlohmann::json value = nlohmann::json::parse("{" + required + "}");
    value.erase(key);
    const auto missing = json::read_tree<LibraryEntry>(value);
    ASSERT_FALSE(missing) << key;
    EXPECT_EQ(missing.error().text(), "missing field `" + key + "`");
  }
}

// Equal paths decide alone, even with different hashes. Otherwise both hashes must be present and
// equal; one missing hash is never a match, and neither are two missing ones. Paths compare by
// exact case.
TEST(SameSound, MatchesByPathOrByTwoEqualHashes) {
  const std::optional<std::string> none;
  const struct {
    std::string path_a;
    std::optional<std::string> hash_a;
    std::string path_b;
    std::optional<std::string> hash_b;
    bool same;
  } cases[] = {
      {"/a.wav", none, "/a.wav", none, true},
      {"/a.wav", "h1", "/a.wav", "h2", true},  // the path alone is enough
      {"/a.wav", "h1", "/b.wav", "h1", true},
      {"/a.wav", "h1", "/b.wav", "h2", false},
      {"/a.wav", "h1", "/b.wav", none, false},
      {"/a.wav", none, "/b.wav", "h1", false},
      {"/a.wav", none, "/b.wav", none, false},
      {"/a.wav", "", "/b.wav", "", true},  // two present hashes, even empty ones
      {"/A.wav", none, "/a.wav", none, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(same_sound(c.path_a, c.hash_a, c.path_b, c.hash_b), c.same) << c.path_a << " " << c.path_b;
    // Swapping the two sounds must give the same answer, which matters most for the rows where
    // only one side has a hash.
    EXPECT_EQ(same_sound(c.path_b, c.hash_b, c.path_a, c.hash_a), c.same) << c.path_b << " " << c.path_a;
  }
}

// The "roaming" folder isn't created here, so the write has to make it. 93.25 has an exact binary
// value, which keeps the comparison after a trip through text free of rounding.
TEST(FavouritesStore, RoundTripsThroughAnIndentedStoreAndLeavesNoTwinBehind) {
  test::TempDir dir;
  const fs::path file = dir / "roaming" / "favourites.json";
  Favourite first{entry_at("/music/b.wav", "hb"), 20};
  first.look = "0a0b";
  first.tempo_bpm = 93.25;
  const std::vector<Favourite> favourites{first, Favourite{entry_at("/music/a.wav"), 10}};

  ASSERT_TRUE(write_favourites(file, favourites));
  EXPECT_EQ(read_favourites(file), favourites);
  EXPECT_TRUE(text_of(file).starts_with("{\n  \"version\": 1,\n  \"items\": [\n    {\n      \"id\": "));
  std::vector<std::string> names;
  // Lists the folder itself, because a temporary or lock file left behind would not show up in a
  // read of the store.
  for (const auto& entry : fs::directory_iterator(dir / "roaming")) names.push_back(entry.path().filename().string());
  EXPECT_EQ(names, std::vector<std::string>{"favourites.json"});
}

// Reading never reports an error: no file, broken JSON, a wrong top-level type, a missing or
// unknown version and a folder at that path all give an empty list. One item without its required
// keys empties the whole list; the good items are not picked out. A caller therefore can't tell
// damage from an empty store by this call alone.
TEST(FavouritesStore, AMissingOrDamagedStoreReadsAsEmpty) {
  test::TempDir dir;
  EXPECT_TRUE(read_favourites(dir / "none.json").empty());
  const std::string damaged[] = {
      "not json", "", "[]", R"({"items":[]})", R"({"version":2,"items":[]})", R"({"version":1,"items":[{"id":"x"}]})",
  };
  for (const auto& text : damaged) EXPECT_TRUE(read_favourites(dir.write("favourites.json", text)).empty()) << text;
  fs::create_directory(dir / "folder.json");
  EXPECT_TRUE(read_favourites(dir / "folder.json").empty());
}

// After stars at 10 and 20, starring /a.wav again at 30 must not make a second item: the list
// becomes /a.wav (30), /b.wav (20). The repeat is stored as passed in, not merged with the old
// copy.
TEST(SetFavourite, PutsTheNewestFirstAndMovesARepeatToTheFrontWithItsNewTime) {
  test::TempDir dir;
  const fs::path file = dir / "favourites.json";
  ASSERT_TRUE(set_favourite(file, entry_at("/a.wav"), true, 10));
  ASSERT_TRUE(set_favourite(file, entry_at("/b.wav"), true, 20));
  auto again = entry_at("/a.wav");
  again.exists = false;  // the page's copy is what gets stored
  const auto list = set_favourite(file, again, true, 30);
  ASSERT_TRUE(list);
  EXPECT_EQ(paths_of(*list), (std::vector<std::string>{"/a.wav", "/b.wav"}));
  EXPECT_EQ((*list)[0].added_unix, 30);
  EXPECT_FALSE((*list)[0].exists);
  EXPECT_EQ((*list)[1].added_unix, 20);
  EXPECT_EQ(read_favourites(file), *list);
}

// Turning a star off uses the same matching as the same_sound cases, so one call can take out
// several favourites. The time passed in plays no part in what is left.
TEST(SetFavourite, OffTakesOutEverySameSoundAndAnUnknownOneStillRewritesTheStore) {
  test::TempDir dir;
  const fs::path file = dir / "favourites.json";
  ASSERT_TRUE(write_favourites(file, std::vector<Favourite>{{entry_at("/x/kick.wav", "h1"), 3},
                                                            {entry_at("/y/snare.wav", "h2"), 2},
                                                            {entry_at("/z/kick copy.wav", "h1"), 1}}));
  // Another path with the hash of two stored favourites: both go.
  auto off = set_favourite(file, entry_at("/elsewhere/kick.wav", "h1"), false, 9);
  ASSERT_TRUE(off);
  EXPECT_EQ(paths_of(*off), (std::vector<std::string>{"/y/snare.wav"}));

  // No hash: matched by path only, so the hashed snare stays.
  const auto unknown = set_favourite(file, entry_at("/elsewhere/snare.wav"), false, 9);
  ASSERT_TRUE(unknown);
  // The call succeeds with the list unchanged; taking off a star that isn't there is not an error.
  EXPECT_EQ(*unknown, *off);

  // A missing store is written too, even when the answer is empty.
  const fs::path fresh = dir / "new" / "favourites.json";
  const auto empty = set_favourite(fresh, entry_at("/a.wav"), false, 1);
  ASSERT_TRUE(empty);
  EXPECT_TRUE(empty->empty());
  EXPECT_TRUE(fs::exists(fresh));
}

// The text stops in the middle of a string, as a half-written file would. The reader gives an
// empty list for it, so a change built on that list would replace everything with one item; the
// store has to notice the difference and refuse.
TEST(SetFavourite, RefusesToReplaceAStoreThatDoesntReadAndLeavesItAsItWas) {
  test::TempDir dir;
  const std::string kept = R"({"version":1,"items":[{"id":"half)";
  const fs::path file = dir.write("favourites.json", kept);
  const auto refused = set_favourite(file, entry_at("/a.wav"), true, 1);
  ASSERT_FALSE(refused);
  EXPECT_EQ(sentence_of(refused.error()),
            "the favourites file " + file.string() +
                " can't be read, so Vorn left it as it is rather than replace it. Move it elsewhere to start a new "
                "list, or put back a copy that reads.");
  EXPECT_EQ(text_of(file), kept);
}

TEST(SetFavourite, WritesOverAnEmptyStoreFile) {
  // What a crash leaves when the system went down before the last save reached the disk: nothing to lose.
  test::TempDir dir;
  // Zero bytes don't parse as JSON either, but they are taken as an empty list instead of being
  // refused like the cut-off text in the test before.
  const fs::path file = dir.write("favourites.json", "");
  const auto set = set_favourite(file, entry_at("/a.wav"), true, 1);
  ASSERT_TRUE(set) << sentence_of(set.error());
  EXPECT_EQ(paths_of(read_favourites(file)), std::vector<std::string>{"/a.wav"});
}

// Shows that the whole read, change and write happens under the lock file, which sits beside the
// store with ".lock" added to its name.
TEST(SetFavourite, WaitsWhileAnotherProgramHoldsTheStoreAndKeepsWhatItWrote) {
  test::TempDir dir;
  const fs::path file = dir / "favourites.json";
  // Another program (the window beside serve mode) in the middle of its own change of the store.
  auto other = os::FileLock::take(dir / "favourites.json.lock");
  ASSERT_TRUE(other);
  // The async policy forces a thread of its own. With a deferred call, nothing would run until
  // get(), and wait_for would report deferred instead of a timeout.
  auto star = std::async(std::launch::async, [&] { return set_favourite(file, entry_at("/b.wav"), true, 2); });
  EXPECT_EQ(star.wait_for(std::chrono::milliseconds(300)), std::future_status::timeout);
  // Writes while this test holds the lock and still succeeds: write_favourites doesn't wait for
  // the lock, so a caller that reads, changes and writes has to hold it around all three.
  ASSERT_TRUE(write_favourites(file, std::vector<Favourite>{{entry_at("/a.wav"), 1}}));
  { [[maybe_unused]] auto released = std::move(*other); }
  // The lock was moved into a scope of its own just above, and the end of that scope released it.
  // /a.wav in the result proves that the store is read after the lock is taken; a read made before
  // waiting would have found no file and given /b.wav alone.
  const auto list = star.get();
  ASSERT_TRUE(list);
  EXPECT_EQ(paths_of(*list), (std::vector<std::string>{"/b.wav", "/a.wav"}));
}

// Only the first stored path is a regular file. The entry is stored as existing in all four, so
// false for the missing file and for the folder must come from looking at the disk.
TEST(ListFavourites, SaysWhetherEachFileIsThereAndTakesFresherIndexEntries) {
  test::TempDir dir;
  const fs::path here = dir.write("here.wav", "x");
  fs::create_directory(dir / "folder.wav");
  const std::vector<Favourite> stored{{entry_at(here.string()), 4},
                                      {entry_at((dir / "gone.wav").string()), 3},
                                      {entry_at((dir / "folder.wav").string()), 2},
                                      {entry_at("/old/place.wav", "h9"), 1}};
  // Shares only the hash h9 with the last favourite, not its path, so it is matched as a sound
  // that moved.
  auto fresher = entry_at("/new/place.wav", "h9");
  fresher.exists = false;
  fresher.track_name = "Renamed";

  const auto listed = list_favourites(stored, std::vector{fresher});
  ASSERT_EQ(listed.size(), 4u);
  EXPECT_TRUE(listed[0].exists);
  EXPECT_FALSE(listed[1].exists);
  EXPECT_FALSE(listed[2].exists);
  // The cast compares just the entry part: every field comes from the index, path and track name
  // included. The time of starring isn't in the index and stays the stored one.
  EXPECT_EQ(static_cast<const LibraryEntry&>(listed[3]), fresher);
  EXPECT_EQ(listed[3].added_unix, 1);
}

// Moves are given relative to a root, while favourites hold absolute paths, so the two are joined
// and compared in a tidied form.
TEST(RemapFavourites, FollowsMovedFilesByPathAndLeavesTheRestAndAnUntouchedStoreAlone) {
  test::TempDir dir;
  const fs::path file = dir / "favourites.json";
  // The doubled slash and the "/./" are deliberate: the path names the same file as
  // /music/Song/Old/kick.wav and has to match the move though the texts differ.
  auto moved = entry_at("/music/Song//Old/./kick.wav");
  moved.track_name = "Kick";
  const std::vector<Favourite> stored{{moved, 2}, {entry_at("/music/Song/bass.wav"), 1}};
  ASSERT_TRUE(write_favourites(file, stored));

  // Two moves share a source, and the first one wins: the favourite ends at Drums/Kick In.wav, not
  // Later.wav.
  const std::vector<RelativeMove> moves{{"Old/kick.wav", "Drums/Kick In.wav"}, {"Old/kick.wav", "Later.wav"}};
  ASSERT_TRUE(remap_favourites(file, "/music/Song", moves));
  const auto after = read_favourites(file);
  ASSERT_EQ(after.size(), 2u);
  EXPECT_EQ(after[0].abs_path, "/music/Song/Drums/Kick In.wav");
  EXPECT_EQ(after[0].rel_path, "Drums/Kick In.wav");
  EXPECT_EQ(after[0].file_name, "Kick In.wav");
  EXPECT_EQ(after[0].track_name, "Kick");
  // The id stays the one made from the old path; only the absolute path, relative path and file
  // name follow the move.
  EXPECT_EQ(after[0].id, moved.id);
  EXPECT_EQ(after[1], stored[1]);

  // Nothing matches: the store isn't rewritten (the hand-written text stays byte for byte).
  const std::string by_hand = text_of(file) + "\n\n";
  // The two extra newlines are still valid JSON, but a rewrite would drop them, so they show
  // whether the store was written at all.
  dir.write("favourites.json", by_hand);
  ASSERT_TRUE(remap_favourites(file, "/music/Other", moves));
  EXPECT_EQ(text_of(file), by_hand);
}

// The second collection holds the same relative path under two roots, and only the one under
// /music/Song may change.
TEST(RemapCollections, FollowsMovedFilesByPathAndLeavesTheRestAndAStoreThatDoesntReadAlone) {
  test::TempDir dir;
  const fs::path file = dir / "collections.json";
  const std::vector<Collection> stored{
      {"aaa",
       "A",
       {sound_at("/music/Song//Old/./kick.wav", "h1", SoundPart::Reference), sound_at("/music/Song/bass.wav")},
       1,
       2},
      {"bbb", "B", {sound_at("/music/Other/Old/kick.wav"), sound_at("/music/Song/Old/kick.wav")}, 1, 1}};
  ASSERT_TRUE(write_collections(file, stored));

  const std::vector<RelativeMove> moves{{"Old/kick.wav", "Drums/Kick In.wav"}, {"Old/kick.wav", "Later.wav"}};
  ASSERT_TRUE(remap_collections(file, "/music/Song", moves));
  // Starts from a copy of what was stored and changes two fields of two sounds, so the comparison
  // also proves that hashes, parts, order and the collections' update times stay put.
  auto expected = stored;
  for (CollectionSound* sound : {&expected[0].sounds[0], &expected[1].sounds[1]}) {
    sound->abs_path = "/music/Song/Drums/Kick In.wav";
    sound->file_name = "Kick In.wav";
  }
  EXPECT_EQ(read_collections(file), expected);

  // A damaged store stays byte for byte, for the next save to set it aside.
  const std::string damaged = R"({"version":1,"items":[{"id":"half)";
  dir.write("collections.json", damaged);
  // Succeeds although nothing could be remapped: an unreadable store is not an error here, unlike
  // for set_favourite.
  ASSERT_TRUE(remap_collections(file, "/music/Song", std::vector<RelativeMove>{{"bass.wav", "Bass.wav"}}));
  EXPECT_EQ(text_of(file), damaged);
}

TEST(SaveCollection, RefusesASaveItsReaderCouldntReadBackAndKeepsTheStore) {
  // Sixteen sounds under 1.5 MB paths make a collection of 24 MB; the third would take the store past 64 MB.
  test::TempDir dir;
  const fs::path file = dir / "collections.json";
  const auto sounds_under = [](char letter) {
    std::vector<CollectionSound> sounds;
    for (int i = 0; i < 16; ++i) {
      // The number at the end keeps the sixteen paths distinct; equal paths would be folded into
      // one sound and the store would stay small.
      sounds.push_back(sound_at("/" + std::string(1'500'000, letter) + "/" + std::to_string(i) + ".wav"));
    }
    return sounds;
  };
  ASSERT_TRUE(save_collection(file, std::nullopt, "One", sounds_under('a'), 1));
  ASSERT_TRUE(save_collection(file, std::nullopt, "Two", sounds_under('b'), 2));
  const std::string kept = text_of(file);
  // Two collections take about 48 MB, and a third would make 72 MB. The size has to be checked
  // before the file is touched, since the old bytes are compared below.
  const auto third = save_collection(file, std::nullopt, "Three", sounds_under('c'), 3);
  ASSERT_FALSE(third);
  EXPECT_NE(sentence_of(third.error()).find("more than Vorn reads back"), std::string::npos)
      << sentence_of(third.error());
  EXPECT_EQ(text_of(file), kept);
  EXPECT_EQ(read_collections(file).size(), 2u);
}

TEST(SaveCollection, MakesANewCollectionFromTheDistinctSoundsWithATidyName) {
  test::TempDir dir;
  const fs::path file = dir / "collections.json";
  std::vector<CollectionSound> sounds{sound_at("/a.wav", "h1", SoundPart::Reference), sound_at("/b.wav", "h1"),
                                      sound_at("/a.wav"), sound_at("/c.wav")};
  // The list now has 24 sounds. /b.wav goes because it shares h1 with the first, and the second
  // /a.wav because of its path, which leaves /a.wav, /c.wav and the 20 added here.
  for (int i = 0; i < 20; ++i) sounds.push_back(sound_at("/more/" + std::to_string(i) + ".wav"));

  const auto saved = save_collection(file, std::nullopt, "  Drums \t", sounds, 100);
  ASSERT_TRUE(saved);
  ASSERT_EQ(saved->size(), 1u);
  const Collection& made = (*saved)[0];
  EXPECT_EQ(made.name, "Drums");
  EXPECT_EQ(made.created_unix, 100);
  EXPECT_EQ(made.updated_unix, 100);
  ASSERT_EQ(made.id.size(), 12u);
  EXPECT_EQ(made.id.find_first_not_of("0123456789abcdef"), std::string::npos);
  // A collection keeps at most 16 sounds. Positions 0 and 1 are /a.wav and /c.wav, so positions 2
  // to 15 hold /more/0 to /more/13. Of two equal sounds the first one stays, with its own part:
  // Reference here, not Added.
  ASSERT_EQ(made.sounds.size(), 16u);
  EXPECT_EQ(made.sounds[0], sounds[0]);
  EXPECT_EQ(made.sounds[1].abs_path, "/c.wav");
  EXPECT_EQ(made.sounds[15].abs_path, "/more/13.wav");
  EXPECT_EQ(read_collections(file), *saved);
}

// A blank name, spaces included, becomes "Collection" and the number stored so far plus one. The
// third save finds two collections and gets 3, even though the second has a name of its own. The
// newest is first, so index 2 is the oldest.
TEST(SaveCollection, NamesBlankCollectionsByCountAndCutsLongNames) {
  test::TempDir dir;
  const fs::path file = dir / "collections.json";
  const std::vector one{sound_at("/a.wav")};
  ASSERT_TRUE(save_collection(file, std::nullopt, "", one, 1));
  ASSERT_TRUE(save_collection(file, std::nullopt, "x", one, 2));
  const auto third = save_collection(file, std::nullopt, "   ", one, 3);
  ASSERT_TRUE(third);
  EXPECT_EQ((*third)[0].name, "Collection 3");
  EXPECT_EQ((*third)[2].name, "Collection 1");

  std::string long_name;
  // Two bytes in UTF-8, so the name has 100 characters in 200 bytes. A limit counted in bytes
  // would cut it shorter than expected, or split a character if the limit were odd.
  for (int i = 0; i < 100; ++i) long_name += "é";
  const auto cut = save_collection(file, std::nullopt, long_name, one, 4);
  ASSERT_TRUE(cut);
  EXPECT_EQ((*cut)[0].name, long_name.substr(0, 160));  // 80 two-byte characters
}

TEST(SaveCollection, UpdatingKeepsIdAndCreationAndMovesItFirstWhileAnUnknownIdMakesANewOne) {
  test::TempDir dir;
  const fs::path file = dir / "collections.json";
  const std::vector one{sound_at("/a.wav")};
  const auto older = save_collection(file, std::nullopt, "Old", one, 10);
  ASSERT_TRUE(older);
  const std::string old_id = (*older)[0].id;
  ASSERT_TRUE(save_collection(file, std::nullopt, "Newer", one, 20));

  // The sounds are replaced, not added to: /a.wav is gone afterwards. The creation time stays 10
  // and only the update time becomes 30, which puts this one ahead of "Newer" at 20.
  const auto updated = save_collection(file, old_id, "Old, changed", std::vector{sound_at("/b.wav")}, 30);
  ASSERT_TRUE(updated);
  ASSERT_EQ(updated->size(), 2u);
  EXPECT_EQ((*updated)[0].id, old_id);
  EXPECT_EQ((*updated)[0].name, "Old, changed");
  EXPECT_EQ((*updated)[0].created_unix, 10);
  EXPECT_EQ((*updated)[0].updated_unix, 30);
  EXPECT_EQ((*updated)[0].sounds, std::vector{sound_at("/b.wav")});
  EXPECT_EQ((*updated)[1].name, "Newer");

  // An id that isn't in the store is not adopted and not refused: the collection is saved as a new
  // one.
  const auto unknown = save_collection(file, std::string("000000000000"), "Fresh", one, 5);
  ASSERT_TRUE(unknown);
  ASSERT_EQ(unknown->size(), 3u);
  // Sorted by update time: the fresh one (time 5) goes last, with an id of its own.
  EXPECT_EQ(unknown->back().name, "Fresh");
  EXPECT_NE(unknown->back().id, "000000000000");
  EXPECT_EQ(unknown->back().id.size(), 12u);
}

TEST(SaveCollection, RefusesAnEmptyCollectionAndWritesNothing) {
  test::TempDir dir;
  const fs::path file = dir / "collections.json";
  // The check comes before any write, so not even an empty store file appears.
  const auto refused = save_collection(file, std::nullopt, "Empty", {}, 1);
  ASSERT_FALSE(refused);
  EXPECT_EQ(sentence_of(refused.error()), "A collection needs at least one sound.");
  EXPECT_FALSE(fs::exists(file));
}

TEST(Collections, ADamagedStoreIsSetAsideBeforeASaveOrARemoveWritesAFreshOne) {
  test::TempDir dir;
  const fs::path file = dir / "collections.json";
  // The order of the two rounds matters: the first leaves a good store and one set-aside copy, and
  // the second damages the store again while that copy is still there.
  for (const bool saving : {true, false}) {
    dir.write("collections.json", saving ? "{ broken" : "{ broken again");
    EXPECT_TRUE(read_collections(file).empty());
    const auto result = saving ? save_collection(file, std::nullopt, "New", std::vector{sound_at("/a.wav")}, 1)
                               : remove_collection(file, "abc");
    ASSERT_TRUE(result);
    EXPECT_EQ(result->size(), saving ? 1u : 0u);
    // The second damaged store goes beside the first set-aside copy, never over it.
    EXPECT_EQ(text_of(dir / "collections.damaged.json"), "{ broken");
    // Only the second round makes a numbered copy, as the plain name was free in the first.
    if (!saving) {
      EXPECT_EQ(text_of(dir / "collections.damaged 2.json"), "{ broken again");
    }
    EXPECT_EQ(read_collections(file), *result);
  }
}

// A store of a later format is a newer Vorn's, whole for it: this one never sets it aside or writes over it, and
// says so, naming the file; a version this one knows that doesn't read is damage as before.
TEST(NewerStores, AreNeitherReplacedNorSetAsideAndSaySo) {
  test::TempDir dir;
  // The item lacks the keys this version requires and there is an extra top-level key, so the
  // version number alone must decide before the items are looked at.
  const std::string newer = R"({"version":2,"items":[{"id":"abc","shape":"of a later format"}],"more":true})";
  const fs::path favourites = dir.write("favourites.json", newer);
  const fs::path collections = dir.write("collections.json", newer);
  const auto said = [&](const fs::path& file, std::string_view what) {
    return "Your " + std::string(what) + " were saved by a newer version of Vorn (" + file.string() +
           "). Update Vorn to change them.";
  };
  EXPECT_EQ(newer_favourites(favourites), said(favourites, "favourites"));
  EXPECT_EQ(newer_collections(collections), said(collections, "collections"));

  const auto starred = set_favourite(favourites, entry_at("/a.wav"), true, 1);
  ASSERT_FALSE(starred);
  EXPECT_EQ(sentence_of(starred.error()), said(favourites, "favourites"));
  const auto saved = save_collection(collections, std::nullopt, "New", std::vector{sound_at("/a.wav")}, 1);
  ASSERT_FALSE(saved);
  EXPECT_EQ(sentence_of(saved.error()), said(collections, "collections"));
  // Removing is refused as well, although a merely damaged store would be set aside and replaced
  // by an empty one.
  EXPECT_FALSE(remove_collection(collections, "abc"));
  EXPECT_EQ(text_of(favourites), newer);
  EXPECT_EQ(text_of(collections), newer);
  EXPECT_FALSE(fs::exists(dir / "collections.damaged.json"));

  // Not newer: this version's number, a lower one, none, or text that isn't JSON.
  for (const std::string text : {R"({"version":1,"items":[{"id":"half"}]})", R"({"version":0,"items":[]})",
                                 R"({"items":[]})", "{ broken", R"({"version":"2","items":[]})"}) {
    // Writes to the path held in `favourites`. In the last text the version is the string "2",
    // which doesn't count as a later number.
    dir.write("favourites.json", text);
    EXPECT_FALSE(newer_favourites(favourites)) << text;
  }
}

// Two stored collections share the id "aaa", and both must go with one call. They are written
// directly because save_collection makes ids of its own.
TEST(RemoveCollection, TakesOutEveryCollectionWithThatIdOnly) {
  test::TempDir dir;
  const fs::path file = dir / "collections.json";
  const std::vector one{sound_at("/a.wav")};
  ASSERT_TRUE(write_collections(
      file, std::vector<Collection>{{"aaa", "A", one, 1, 3}, {"bbb", "B", one, 1, 2}, {"aaa", "A again", one, 1, 1}}));
  const auto removed = remove_collection(file, "aaa");
  ASSERT_TRUE(removed);
  ASSERT_EQ(removed->size(), 1u);
  EXPECT_EQ((*removed)[0].id, "bbb");
  EXPECT_EQ(read_collections(file), *removed);
}

}  // namespace
}  // namespace vorn::app
