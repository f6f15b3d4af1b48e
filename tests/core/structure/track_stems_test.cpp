/*
 * Writes small folders of one-frame WAV files into temporary directories, runs collect_track_stems
 * over them and checks how each file was sorted: as a stem, as another file with a kind, or as the
 * main mix. Most tests are tables of file names. track_folder puts a case's names on disk,
 * listing_of flattens the resulting TrackStems into plain strings, and the expected Listing is
 * compared with that in one step. The folder's own name is an input too, since it gives the title
 * and decides which files count as cuts or as the song's reference mix. Each table case that
 * writes files has its own TempDir, so nothing carries over from one to the next.
 */
#include "core/structure/track_stems.hpp"

#include <algorithm>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/base/own_records.hpp"
#include "tests/support/file_tree.hpp"
#include "tests/support/temp_dir.hpp"
#include "tests/support/wav_files.hpp"

namespace vorn::structure {
namespace {

namespace fs = std::filesystem;

// A track folder of one-frame WAV files under the given names (the listing reads names only, whatever the
// extension says).
fs::path track_folder(const test::TempDir& dir, std::string_view folder, const std::vector<std::string>& files) {
  const fs::path root = dir / folder;
  fs::create_directories(root);
  // A name may hold a subfolder, as in "Busses/Drum Mix.wav"; only the root is created here. With
  // an empty list the loop does nothing and the caller gets an existing, empty folder.
  for (const auto& file : files) test::write_wav(root / file, 48000, 1, audio::SampleFormat::I16, {0.25f});
  return root;
}

// Forward slashes on every platform, so the tables can spell places as plain literals.
std::string place_in(const fs::path& path, const fs::path& root) { return fs::relative(path, root).generic_string(); }

// A stem as its place in the folder; another file as "place|kind", with "|seconds" for a cutdown and "|note" for
// the set-aside reference mix.
struct Listing {
  // Both lists keep the order the collector gave, and equality compares them element by element,
  // so every expected list also pins the order. That order goes by bytes: "10 Bass.wav", "9
  // Drums.wav", "C.wav", "b.wav".
  std::vector<std::string> stems;
  std::vector<std::string> others;
  std::string main_mix;  // empty when absent

  bool operator==(const Listing&) const = default;
};

Listing listing_of(const TrackStems& track, const fs::path& root) {
  Listing out;
  for (const auto& stem : track.stems) out.stems.push_back(place_in(stem.path, root));
  for (const auto& other : track.others) {
    std::string line = place_in(other.path, root) + "|" + other.kind;
    // A file of kind "cutdown" with a length of 30 becomes "Song 30 secs.wav|cutdown|30".
    if (other.cut_secs) line += "|" + std::to_string(*other.cut_secs);
    // Only the presence of a note is compared, so its wording can change without touching the
    // tables.
    if (other.note) line += "|note";
    out.others.push_back(line);
  }
  // The main mix is named here as well as in the others list, where it stands with the kind
  // "main"; a case that expects one has to give both.
  if (track.main_mix) out.main_mix = place_in(*track.main_mix, root);
  return out;
}

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the same namespace as
// Listing. Without it a failed comparison would print the object's raw bytes instead of the names.
void PrintTo(const Listing& l, std::ostream* os) {
  *os << "stems:";
  for (const auto& s : l.stems) *os << " [" << s << "]";
  *os << " others:";
  for (const auto& s : l.others) *os << " [" << s << "]";
  *os << " main: " << l.main_mix;
}

TEST(TrackStems, FolderLayoutsSortIntoStemsAndOtherFiles) {
  struct Case {
    const char* what;
    std::vector<std::string> files;
    Listing want;
  };
  // Several cases differ by one file to show where a rule turns. "Drum Mix.wav" is a stem beside
  // Bass and Keys, but a main version once "Kick.wav" is there too. "My_Song-Stems.mp3" is the
  // reference mix beside three stems, while "My Song.mp3" beside a single stem, or beside a second
  // lossy file, stays a stem. Where several main versions exist, the first in byte order becomes
  // the main mix, so "Lead Vocal Mix.wav" comes before "Song Master.wav".
  const std::vector<Case> cases = {
      {"stems beside a cutdown and an instrumental",
       {"Drums.wav", "Bass.wav", "Vocals.wav", "Song 60s.wav", "Song Instrumental.wav"},
       {{"Bass.wav", "Drums.wav", "Vocals.wav"},
        {"Song 60s.wav|cutdown|60", "Song Instrumental.wav|instrumental"},
        ""}},
      {"cut lengths",
       {"Song cut 31.wav", "Song 400s.wav", "Song 29s.wav", "Song edit 15.wav", "Song 5s.wav", "Song 30 secs.wav"},
       {{"Song 400s.wav", "Song 5s.wav", "Song cut 31.wav"},
        {"Song 29s.wav|cutdown|29", "Song 30 secs.wav|cutdown|30", "Song edit 15.wav|cutdown|15"},
        ""}},
      {"a cutdown before every other rule",
       {"Bass.wav", "Drums.wav", "Song Instrumental 30s.wav"},
       {{"Bass.wav", "Drums.wav"}, {"Song Instrumental 30s.wav|cutdown|30"}, ""}},
      {"the first main version is the main mix",
       {"Drums.wav", "Main Vocal.wav", "Song Master.wav", "Lead Vocal Mix.wav"},
       {{"Drums.wav"},
        {"Lead Vocal Mix.wav|main", "Main Vocal.wav|main", "Song Master.wav|main"},
        "Lead Vocal Mix.wav"}},
      {"a drum bus among stems that have no drums",
       {"Drum Mix.wav", "Bass.wav", "Keys.wav"},
       {{"Bass.wav", "Drum Mix.wav", "Keys.wav"}, {}, ""}},
      {"a drum bus beside a kick",
       {"Drum Mix.wav", "Bass.wav", "Keys.wav", "Kick.wav"},
       {{"Bass.wav", "Keys.wav", "Kick.wav"}, {"Drum Mix.wav|main"}, "Drum Mix.wav"}},
      {"a drum bus alone in a subfolder",
       {"Bass.wav", "Keys.wav", "Busses/Drum Mix.wav"},
       {{"Bass.wav", "Keys.wav"}, {"Busses/Drum Mix.wav|main"}, "Busses/Drum Mix.wav"}},
      {"kinds of version",
       {"Bass.wav", "Song TV Mix.wav", "Song Underscore Instrumental.wav", "Song Acapella.wav", "Song No Vox.wav"},
       {{"Bass.wav"},
        {"Song Acapella.wav|a cappella", "Song No Vox.wav|instrumental", "Song TV Mix.wav|instrumental",
         "Song Underscore Instrumental.wav|underscore"},
        ""}},
      {"names joined by underscores that end as a mix or a version of one",
       {"Song_Drums.wav", "Song_Bass.wav", "Song_Keys.wav", "Song_MIX.wav", "Song_Full_Mix.wav", "Song_Inst.wav",
        "Song_TV_Mix.wav", "Song_no_vox.wav", "Song_Bounce.wav", "1M03_Chase_MIX_v2.wav"},
       {{"Song_Bass.wav", "Song_Drums.wav", "Song_Keys.wav"},
        {"1M03_Chase_MIX_v2.wav|main", "Song_Bounce.wav|main", "Song_Full_Mix.wav|main", "Song_Inst.wav|instrumental",
         "Song_MIX.wav|main", "Song_TV_Mix.wav|instrumental", "Song_no_vox.wav|instrumental"},
        "1M03_Chase_MIX_v2.wav"}},
      {"a part's own mix named with underscores stays a stem beside the song's mix",
       {"1M03_Drums_Mix.wav", "1M03_Bass_Mix.wav", "1M03_Strings_Mix.wav", "1M03_FX_Mix.wav", "1M03_BV_Mix.wav",
        "1M03_Drums_Bounce.wav", "1M03_Full_Mix.wav", "1M03_Chase_Mix.wav"},
       {{"1M03_BV_Mix.wav", "1M03_Bass_Mix.wav", "1M03_Drums_Bounce.wav", "1M03_Drums_Mix.wav", "1M03_FX_Mix.wav",
         "1M03_Strings_Mix.wav"},
        {"1M03_Chase_Mix.wav|main", "1M03_Full_Mix.wav|main"},
        "1M03_Chase_Mix.wav"}},
      {"stems whose underscored names hold a version word but don't end as a version",
       {"Drums.wav", "Bass.wav", "Gtr_Main_L.wav", "BV_Mix_Bus.wav", "Kick_In.wav", "Lead_Vox_Dbl.wav"},
       {{"BV_Mix_Bus.wav", "Bass.wav", "Drums.wav", "Gtr_Main_L.wav", "Kick_In.wav", "Lead_Vox_Dbl.wav"}, {}, ""}},
      {"files that are not listed",
       {"Bass.wav", "._Drums.wav", "__MACOSX/Keys.wav", "Drums.aac", "Keys.opus", "Notes.txt"},
       {{"Bass.wav"}, {}, ""}},
      {"names that go on past the extension with a line break",
       {"Bass.wav", "Drums.wav\n", "Gtr.flac\r\n", "Keys.wav\xE2\x80\xA8", "Song.mp3\n"},
       {{"Bass.wav"}, {}, ""}},
      {"extensions in any case",
       {"Bass.WAV", "Keys.aiff", "Drums.FLAC", "Gtr.M4A"},
       {{"Bass.WAV", "Drums.FLAC", "Gtr.M4A", "Keys.aiff"}, {}, ""}},
      {"byte order",
       {"b.wav", "C.wav", "9 Drums.wav", "10 Bass.wav"},
       {{"10 Bass.wav", "9 Drums.wav", "C.wav", "b.wav"}, {}, ""}},
      {"nested folders keep both copies of a name",
       {"Stems/Drums.wav", "Stems/Bass.wav", "Old/Drums.wav", "Old/Deeper/Keys.wav"},
       {{"Old/Deeper/Keys.wav", "Old/Drums.wav", "Stems/Bass.wav", "Stems/Drums.wav"}, {}, ""}},
      {"a lossy file named like the song is its reference mix",
       {"Drums.wav", "Bass.wav", "Keys.wav", "My_Song-Stems.mp3"},
       {{"Bass.wav", "Drums.wav", "Keys.wav"}, {"My_Song-Stems.mp3|main|note"}, "My_Song-Stems.mp3"}},
      {"two lossy files are both stems",
       {"Drums.wav", "Bass.wav", "Keys.wav", "My Song.mp3", "Demo.m4a"},
       {{"Bass.wav", "Demo.m4a", "Drums.wav", "Keys.wav", "My Song.mp3"}, {}, ""}},
      {"a reference among two stems stays a stem",
       {"Drums.wav", "My Song.mp3"},
       {{"Drums.wav", "My Song.mp3"}, {}, ""}},
      {"a reference after an earlier main version",
       {"Drums.wav", "Bass.wav", "Keys.wav", "Full Mix.wav", "my song.ogg"},
       {{"Bass.wav", "Drums.wav", "Keys.wav"}, {"Full Mix.wav|main", "my song.ogg|main|note"}, "Full Mix.wav"}},
  };
  for (const auto& c : cases) {
    const test::TempDir dir;
    // The folder is called "My Song" for every case, so names that begin with "Song" are judged by
    // their own words and not as cuts named after the track.
    const fs::path root = track_folder(dir, "My Song", c.files);
    const TrackStems track = collect_track_stems(root);
    EXPECT_EQ(listing_of(track, root), c.want) << c.what;
    EXPECT_EQ(track.title, "My Song") << c.what;
  }
}

// What a cutdown run saved under `at` inside a track folder: the marker, each cut's stems and its mixes.
std::vector<std::string> earlier_cutdown_folder(const test::TempDir& dir, const fs::path& at) {
  // "Tune" has to match the folder name the callers pass to track_folder, or the marker would end
  // up outside the track. The marker is the only file written here; the audio paths are just
  // returned, relative to the track folder, for the caller to create.
  test::write_file(dir / "Tune" / at / std::string(kOwnCutdownsRecord), "{}");
  std::vector<std::string> files;
  for (const std::string cut : {"Tune 30", "Tune 15"}) {
    for (const std::string stem : {"Drums", "Bass", "Keys", "Vocals"}) {
      files.push_back((at / "Stems" / cut / (stem + ".wav")).generic_string());
    }
    files.push_back((at / (cut + ".wav")).generic_string());
  }
  // Names like this one and the next are sorted as a cutdown and a main version when they lie in
  // the track folder itself, so a walk into this folder would show up in the others list and not
  // only among the stems.
  files.push_back((at / "Tune Instrumental 30.wav").generic_string());
  files.push_back((at / "Tune Full Mix.wav").generic_string());
  return files;
}

TEST(TrackStems, ACutdownFolderSavedInsideTheTrackIsNotWalked) {
  struct Case {
    const char* what;
    std::string stems_in;  // the track's own stems' folder, "" for the track folder
    std::vector<fs::path> cutdowns_at;
  };
  const std::vector<Case> cases = {
      {"beside the stems", "", {"Tune Cutdowns"}},
      {"beside a Stems folder", "Stems", {"Tune Cutdowns"}},
      {"inside the Stems folder, and a second run's beside it",
       "Stems",
       {"Stems/Tune Cutdowns", "Stems/Tune Cutdowns 2"}},
      {"a level down", "", {"Deliveries/Tune Cutdowns"}},
  };
  for (const auto& c : cases) {
    const test::TempDir dir;
    std::vector<std::string> files;
    std::vector<std::string> want;
    // The names are already in byte order, so want needs no sorting before it is compared.
    for (const std::string stem : {"Bass", "Drums", "Keys", "Vocals"}) {
      // An empty stems_in adds nothing to the path, which leaves the stems directly in the track
      // folder.
      files.push_back((fs::path(c.stems_in) / (stem + ".wav")).generic_string());
      want.push_back(files.back());
    }
    for (const auto& at : c.cutdowns_at) {
      // Called once for each place, so every cutdown folder of a case has its own marker,
      // including two side by side.
      const auto cut = earlier_cutdown_folder(dir, at);
      files.insert(files.end(), cut.begin(), cut.end());
    }
    const fs::path root = track_folder(dir, "Tune", files);
    EXPECT_EQ(listing_of(collect_track_stems(root), root), (Listing{want, {}, ""})) << c.what;
  }

  // Chosen itself, a cutdown folder is the track it is asked for.
  const test::TempDir dir;
  const fs::path root = track_folder(dir, "Tune", earlier_cutdown_folder(dir, "Tune Cutdowns"));
  const TrackStems chosen = collect_track_stems(root / "Tune Cutdowns");
  // The marker now lies in the folder the walk starts from, and the stems below it must still be
  // found. One file stands for them all; the rest of the listing isn't checked.
  EXPECT_NE(
      std::ranges::find(chosen.stems, root / "Tune Cutdowns" / "Stems" / "Tune 30" / "Drums.wav", &StemFile::path),
      chosen.stems.end());
}

TEST(TrackStems, FilesNamedAsACutdownRunNamesItsCutsOfTheTrackAreCutdowns) {
  struct Case {
    const char* folder;
    const char* file;
    const char* want;  // as the listing gives it: "stem", or "kind" and "|seconds"
  };
  // A number without a unit counts only after the folder's own name and only for some lengths:
  // "Tune 30.wav" is a cut, "Tune 45.wav" and "Audio 30.wav" are stems. With an "s" the range is
  // wider: 7 and 31 are cuts, 4 and 301 are not. In the folder "Song 15", "Song 15 30.wav" is 30
  // seconds long because the title's own number is no length, and the last number of "Tune 30
  // 2.wav" isn't one either. A length of 12.5 is listed as 13.
  const std::vector<Case> cases = {
      {"Tune", "Tune 30.wav", "cutdown|30"},
      {"Tune", "Tune 15.wav", "cutdown|15"},
      {"Tune", "Tune Instrumental 60.wav", "cutdown|60"},
      {"Tune", "Tune Underscore 15.wav", "cutdown|15"},
      {"Tune", "Tune 30 2.wav", "cutdown|30"},
      {"Tune", "Tune 7s.wav", "cutdown|7"},
      {"Tune", "Tune 31s.wav", "cutdown|31"},
      {"Tune", "Tune Instrumental 12.5s.wav", "cutdown|13"},
      {"Tune", "TUNE 30.WAV", "cutdown|30"},
      {"Tune Stems", "Tune Stems 30.wav", "cutdown|30"},
      {"My_Tune", "My_Tune 30.wav", "cutdown|30"},
      {"Song 15", "Song 15 30.wav", "cutdown|30"},
      // Lengths a run doesn't name so, and names of something else.
      {"Tune", "Tune 45.wav", "stem"},
      {"Tune", "Tune 4s.wav", "stem"},
      {"Tune", "Tune 301s.wav", "stem"},
      {"Tune", "Tune 30 Drums.wav", "stem"},
      {"Tune", "Audio 30.wav", "stem"},
      {"Tune", "Other Song 30.wav", "stem"},
      {"Stems", "Stems 30.wav", "stem"},
      // Versions and the cut-length names stay as they were.
      {"Tune", "Tune Instrumental.wav", "instrumental"},
      {"Tune", "Tune Full Mix.wav", "main"},
      {"Tune", "Tune 45s.wav", "cutdown|45"},
  };
  for (const auto& c : cases) {
    const test::TempDir dir;
    const fs::path root = track_folder(dir, c.folder, {"Bass.wav", "Drums.wav", c.file});
    // Copied into a string so that the comparisons below compare text and not pointers.
    const std::string want = c.want;
    Listing expected{{"Bass.wav", "Drums.wav"}, {}, ""};
    if (want == "stem") {
      expected.stems.push_back(c.file);
      // The added file can sort before the two fixed ones, as "Audio 30.wav" does before
      // "Bass.wav".
      std::ranges::sort(expected.stems);
    } else {
      expected.others.push_back(std::string(c.file) + "|" + want);
      // Cutdowns and instrumentals leave the main mix empty; only the kind "main" fills it.
      if (want == "main") expected.main_mix = c.file;
    }
    EXPECT_EQ(listing_of(collect_track_stems(root), root), expected) << c.folder << ": " << c.file;
  }

  // An earlier cut is no plain file: a drum bus beside it, in a folder of no stems, is a version.
  const test::TempDir dir;
  const fs::path root = track_folder(dir, "Tune", {"Stems/Bass.wav", "Stems/Keys.wav", "Tune 30.wav", "Drum Mix.wav"});
  EXPECT_EQ(
      listing_of(collect_track_stems(root), root),
      (Listing{{"Stems/Bass.wav", "Stems/Keys.wav"}, {"Drum Mix.wav|main", "Tune 30.wav|cutdown|30"}, "Drum Mix.wav"}));
}

TEST(TrackStems, StemsCarryTheirPathAndTheirNameWithoutTheLastExtension) {
  const test::TempDir dir;
  const fs::path root = track_folder(dir, "Song", {"Kick.In.wav", ".hidden.wav", "Bass.wav"});
  const TrackStems track = collect_track_stems(root);
  // An assertion that stops the test, since the lines below index into the list.
  ASSERT_EQ(track.stems.size(), 3u);
  // A leading dot alone doesn't hide a file, unlike the "._" prefix in the layout table. The dot
  // sorts before letters, so this stem comes first.
  EXPECT_EQ(track.stems[0].path, root / ".hidden.wav");
  EXPECT_EQ(track.stems[0].name, ".hidden");
  EXPECT_EQ(track.stems[2].name, "Kick.In");
  // A second run over the unchanged folder must give an equal result, order included.
  EXPECT_EQ(collect_track_stems(root), track);
}

TEST(TrackStems, LinksAreNeitherFollowedNorListed) {
  const test::TempDir dir;
  const fs::path root = track_folder(dir, "Song", {"Bass.wav"});
  // The target lies outside the track but exists and holds a real WAV file, so following either
  // link would add a stem and break the count below.
  const fs::path elsewhere = track_folder(dir, "Elsewhere", {"Drums.wav"});
  fs::create_symlink(elsewhere / "Drums.wav", root / "Drums.wav");
  fs::create_directory_symlink(elsewhere, root / "More");
  const TrackStems track = collect_track_stems(root);
  ASSERT_EQ(track.stems.size(), 1u);
  EXPECT_EQ(track.stems[0].path, root / "Bass.wav");
}

TEST(TrackStems, AnEmptyOrMissingFolderGivesEmptyListsAndItsTitle) {
  const test::TempDir dir;
  // The second folder is never created: a missing folder must give the same empty result as an
  // empty one, with its title still taken from the path.
  for (const fs::path& folder : {track_folder(dir, "Empty", {}), dir / "Missing"}) {
    const TrackStems track = collect_track_stems(folder);
    EXPECT_TRUE(track.stems.empty());
    EXPECT_TRUE(track.others.empty());
    EXPECT_FALSE(track.main_mix);
    EXPECT_EQ(track.title, folder.filename().string());
  }
  // A path with a trailing separator has an empty filename(), so the title has to come from the
  // last real component. A path ending in ".." has no name to give and yields an empty title.
  EXPECT_EQ(collect_track_stems(dir / "Empty" / "").title, "Empty");
  EXPECT_EQ(collect_track_stems(dir / "Empty" / "..").title, "");
}

TEST(TrackStems, SongNamesAreKeyedWithoutFillerWordsOrPunctuation) {
  struct Case {
    const char* text;
    const char* key;
  };
  // Filler is dropped only as whole words, so "Stemsong" keeps its start while "Stems" leaves an
  // empty key. Letters are lowercased, and an accented letter is dropped rather than turned into
  // its plain form: "Café 2" becomes "caf2".
  const std::vector<Case> cases = {
      {"My_Song-Stems 24_48", "mysong"},
      {"my song", "mysong"},
      {"Stems", ""},
      {"Mains + Mixes", ""},
      {"Song.Backing.Track", "songtrack"},
      {"Café 2", "caf2"},
      {"Stemsong", "stemsong"},
  };
  for (const auto& c : cases) EXPECT_EQ(normalise_song_name(c.text), c.key) << c.text;
}

}  // namespace
}  // namespace vorn::structure
