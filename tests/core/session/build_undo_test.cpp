/*
 * Checks how build_undo takes back a build: what it deletes, what it keeps, and the sentences it
 * gives for things kept or refused. The tests lay out a folder on disk, describe it in a Manifest,
 * write that record into the folder and call build_undo, then look at its answer and at what is
 * left on disk. build_undo gets just the folder path, so a change to the in-memory record counts
 * only if it is made before the record is written.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/os/digest.hpp"
#include "core/session/record.hpp"
#include "tests/support/file_tree.hpp"
#include "tests/support/temp_dir.hpp"

namespace vorn::session {
namespace {

namespace fs = std::filesystem;
using test::TempDir;
using test::write_file;

// An output folder as a build leaves it: the listed files, each with its size and (unless `hashed` is false, as an
// entry of an older record may be) its digest, and the record at `record_place`.
struct BuiltFolder {
  fs::path folder;
  Manifest record;

  // The file is written before it is hashed, because file_blake3_hex reads it back from disk.
  void add(const std::string& relative, std::string_view bytes, bool hashed = true) {
    write_file(folder / relative, bytes);
    ManifestFile entry{relative, bytes.size(), std::nullopt};
    if (hashed) entry.hash = *os::file_blake3_hex(folder / relative);
    record.files.push_back(entry);
  }
  void save(std::string_view record_place = kBuildRecordPath) const {
    write_file(folder / std::string(record_place), *serialize_manifest_pretty(record));
  }
};

// Leaves the record unsaved, so that a test can still change it before calling save(). The report
// shares .vorn with the record, and that folder empties only when both are gone.
BuiltFolder built_folder(const TempDir& dir) {
  BuiltFolder built{dir / "Song (Vorn Audio)", {}};
  built.record.source = "/music/Song";
  built.add("Audio/01 Kick.wav", "kick bytes");
  built.add("Audio/02 Bass.wav", "bass bytes");
  built.add("MIDI/03 Keys.mid", "MThd");
  built.add(".vorn/Vorn Audio report.html", "<html>");
  return built;
}

// Lists what lies below `folder`, with a trailing slash on folders, so "Video" and "Video/"
// differ. Directory iteration has no fixed order, hence the sort. A missing folder gives an empty
// list, and file contents are not looked at.
std::vector<std::string> tree(const fs::path& folder) {
  std::vector<std::string> entries;
  if (!fs::exists(folder)) return entries;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    entries.push_back(fs::relative(entry.path(), folder).generic_string() + (entry.is_directory() ? "/" : ""));
  }
  std::sort(entries.begin(), entries.end());
  return entries;
}

TEST(BuildUndo, RemovesEverythingAnUntouchedBuildWrote) {
  TempDir dir;
  const auto built = built_folder(dir);
  built.save();
  const auto result = build_undo(built.folder);
  ASSERT_TRUE(result) << core_error_message(result.error());
  // The fields are files removed, folder kept and sentences about what was left. The record is
  // deleted too, or the folder couldn't be gone, but the count of 4 covers the listed files alone.
  EXPECT_EQ(*result, (RemovedResult{4, false, {}}));
  EXPECT_FALSE(fs::exists(built.folder));
}

TEST(BuildUndo, RefusesFoldersItDidntMakeAndChangesNothing) {
  struct Case {
    std::string name;
    std::string record_text;  // empty: no record at all
    std::string sentence;
  };
  const std::string not_made = "This folder wasn't made by Vorn, so it won't be changed.";
  const std::string damaged = "Vorn's record of this build is damaged, so nothing was removed.";
  TempDir scratch;
  auto other_maker = built_folder(scratch).record;
  // Differs from the accepted maker in case alone, so the name has to be compared
  // case-sensitively.
  other_maker.created_by = "vorn";
  const std::vector<Case> cases = {
      {"no record", "", not_made},
      {"another maker", *serialize_manifest_pretty(other_maker), not_made},
      {"not JSON", "{\"createdBy\": \"Vorn\",", damaged},
      {"no files",
       R"({"createdBy":"Vorn","version":1,"createdUnix":0,"source":"/s","daw":"reaper","sampleRate":1,"format":"i16"})",
       damaged},
  };
  for (const auto& c : cases) {
    TempDir dir;
    const auto built = built_folder(dir);
    // Raw text goes in directly instead of through save(), because two of the cases aren't
    // complete records.
    if (!c.record_text.empty()) write_file(built.folder / ".vorn/build.json", c.record_text);
    const auto before = tree(built.folder);
    const auto result = build_undo(built.folder);
    ASSERT_FALSE(result) << c.name;
    EXPECT_EQ(core_error_message(result.error()), c.sentence) << c.name;
    EXPECT_EQ(tree(built.folder), before) << c.name;
  }
  TempDir dir;
  const auto gone = build_undo(dir / "never made");
  ASSERT_FALSE(gone);
  EXPECT_EQ(core_error_message(gone.error()), not_made);
}

TEST(BuildUndo, KeepsWhatTheUserChangedOrAddedAndSaysWhy) {
  TempDir dir;
  auto built = built_folder(dir);
  built.record.version = 7;
  built.save();
  // Both texts are 10 bytes, so the size agrees and just the digest shows the change. The next
  // file grows from 4 to 13 bytes. The third was never listed: it stays and keeps the folder, but
  // gets no sentence.
  write_file(built.folder / "Audio/01 Kick.wav", "kick BYTES");  // same size, other content
  write_file(built.folder / "MIDI/03 Keys.mid", "MThd and more");
  write_file(built.folder / "Audio/Take 2.wav", "mine");
  const auto result = build_undo(built.folder);
  ASSERT_TRUE(result);
  EXPECT_EQ(*result, (RemovedResult{2,
                                    true,
                                    {"“Audio/01 Kick.wav” has changed since the build, so it was kept.",
                                     "“MIDI/03 Keys.mid” has changed since the build, so it was kept."}}));
  EXPECT_EQ(tree(built.folder),
            (std::vector<std::string>{"Audio/", "Audio/01 Kick.wav", "Audio/Take 2.wav", "MIDI/", "MIDI/03 Keys.mid"}));
}

TEST(BuildUndo, KeepsAFileItsRecordHoldsNoFingerprintFor) {
  TempDir dir;
  auto built = built_folder(dir);
  // The file is unchanged and its size matches, yet without a digest that can't be shown, so it
  // has to stay. The four hashed files still go, and MIDI and .vorn with them.
  built.add("Audio/03 Older.wav", "from an older record", false);
  built.save();
  const auto result = build_undo(built.folder);
  ASSERT_TRUE(result);
  EXPECT_EQ(*result, (RemovedResult{4,
                                    true,
                                    {"“Audio/03 Older.wav” has no fingerprint in the build's record, so Vorn can't "
                                     "tell it is unchanged and kept it."}}));
  EXPECT_EQ(tree(built.folder), (std::vector<std::string>{"Audio/", "Audio/03 Older.wav"}));
}

TEST(BuildUndo, TrustsOnlyPathsInsideTheFolder) {
  TempDir dir;
  BuiltFolder built{dir / "Out", {}};
  write_file(dir / "outside.txt", "keep");
  write_file(built.folder / "inside.txt", "gone");
  write_file(built.folder / "A/b.txt", "slash");
  // On a POSIX system "C:" is an ordinary folder name, so this file does lie inside the folder.
  // Its listed path is still refused, because it reads like a drive path.
  write_file(built.folder / "C:/x.txt", "drive");
  // The digest and size listed for the outside file are right, so the path check alone has to keep
  // it from being deleted.
  const std::string keep_hash = *os::file_blake3_hex(dir / "outside.txt");
  const std::string slash_hash = *os::file_blake3_hex(built.folder / "A/b.txt");
  const std::string abs = (dir / "outside.txt").string();
  built.record.files = {
      {"../outside.txt", 4, keep_hash},
      {abs, 4, keep_hash},
      {"./inside.txt", 4, std::nullopt},
      {"C:/x.txt", 5, std::nullopt},
      {"A\\b.txt", 5, slash_hash},              // a backslash names the same file as a slash
      {"A/b.txt", 5, slash_hash},               // listed twice: counted once
      {"inside.txt", 4, std::string(64, 'A')},  // capital hex never matches
      {"", 0, std::nullopt},
  };
  built.save();
  const auto result = build_undo(built.folder);
  ASSERT_TRUE(result);
  // The one removed file is A/b.txt, through its backslash spelling; the second spelling adds
  // neither to the count nor to the sentences. The six other entries get a sentence each, in the
  // order of the record.
  EXPECT_EQ(result->removed, 1u);
  EXPECT_TRUE(result->folder_kept);
  EXPECT_EQ(result->left, (std::vector<std::string>{
                              "“../outside.txt” isn't inside this folder, so it was left alone.",
                              "“" + abs + "” isn't inside this folder, so it was left alone.",
                              "“./inside.txt” isn't inside this folder, so it was left alone.",
                              "“C:/x.txt” isn't inside this folder, so it was left alone.",
                              "“inside.txt” has changed since the build, so it was kept.",
                              "“” isn't inside this folder, so it was left alone.",
                          }));
  EXPECT_TRUE(fs::exists(dir / "outside.txt"));
  // A stays although it is now empty, unlike Audio and MIDI in other tests: being emptied isn't
  // enough for a folder to be removed.
  EXPECT_EQ(tree(built.folder), (std::vector<std::string>{"A/", "C:/", "C:/x.txt", "inside.txt"}));
}

// A record is only a file in the folder: whoever could write it could also have put links in the folder. Each case
// lists (or arranges) one way out of the output folder to "Elsewhere", beside it, beside one file the build wrote.
TEST(BuildUndo, NeverReachesOutsideTheFolderAndSaysWhatItLeft) {
  struct Case {
    std::string name;
    std::string listed;  // empty: nothing more is listed
    std::string link;    // where a link is made inside the output folder, pointing at `target`
    std::string target;  // inside "Elsewhere"; empty for "Elsewhere" itself
    std::string left;    // the sentence the answer gives; empty for none
  };
  // "{elsewhere}" in a listed path or a sentence stands for the full path of "Elsewhere".
  const std::string through_link = "is reached through a link, so it was left alone.";
  const std::string not_inside = "isn't inside this folder, so it was left alone.";
  // In the first three cases the path looks like an inside one and a link on disk leads out; in
  // the next three the text of the path itself leaves. The last lists nothing: there, clearing
  // away empty build folders could follow Samples and delete Elsewhere/Imported.
  const std::vector<Case> cases = {
      {"a linked subfolder", "Audio/thesis.txt", "Audio", "", "“Audio/thesis.txt” " + through_link},
      {"a link as the file", "Audio/thesis.txt", "Audio/thesis.txt", "thesis.txt",
       "“Audio/thesis.txt” " + through_link},
      {"a linked subfolder higher up", "Samples/Deep/thesis.txt", "Samples", "",
       "“Samples/Deep/thesis.txt” " + through_link},
      {"a path that climbs out", "../Elsewhere/thesis.txt", "", "", "“../Elsewhere/thesis.txt” " + not_inside},
      {"a path that climbs out midway", "MIDI/../../Elsewhere/thesis.txt", "", "",
       "“MIDI/../../Elsewhere/thesis.txt” " + not_inside},
      {"an absolute path", "{elsewhere}/thesis.txt", "", "", "“{elsewhere}/thesis.txt” " + not_inside},
      {"a build's own folder linked elsewhere", "", "Samples", "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const fs::path elsewhere = dir / "Elsewhere";
    const auto placed = [&](std::string text) {
      if (const auto at = text.find("{elsewhere}"); at != std::string::npos) text.replace(at, 11, elsewhere.string());
      return text;
    };
    write_file(elsewhere / "thesis.txt", "my thesis");
    // Same bytes as the other thesis, so the size and digest listed below also fit the file that
    // the case with Deep leads to.
    write_file(elsewhere / "Deep/thesis.txt", "my thesis");
    fs::create_directories(elsewhere / "Imported");  // empty, and named like a folder a build makes in "Samples"
    const auto outside_before = test::tree_digest(elsewhere);

    BuiltFolder built{dir / "Out", {}};
    built.add("MIDI/03 Keys.mid", "MThd");
    if (!c.link.empty()) {
      // The link's parent has to exist first: Audio for a link at Audio/thesis.txt, the output
      // folder itself for one at Audio.
      fs::create_directories((built.folder / c.link).parent_path());
      fs::create_symlink(c.target.empty() ? elsewhere : elsewhere / c.target, built.folder / c.link);
    }
    if (!c.listed.empty()) {
      // Size and fingerprint of the file outside, as a forger would copy them.
      built.record.files.push_back({placed(c.listed), 9, *os::file_blake3_hex(elsewhere / "thesis.txt")});
    }
    built.save();

    const auto result = build_undo(built.folder);
    ASSERT_TRUE(result) << core_error_message(result.error());
    // The removed file is the MIDI one, so a refused entry doesn't stop the undo from handling the
    // rest.
    EXPECT_EQ(result->removed, 1u);
    EXPECT_EQ(result->left, c.left.empty() ? std::vector<std::string>{} : std::vector<std::string>{placed(c.left)});
    EXPECT_FALSE(fs::exists(built.folder / "MIDI"));
    EXPECT_EQ(test::tree_digest(elsewhere), outside_before);
  }
}

TEST(BuildUndo, ReadsNoRecordBehindALink) {
  TempDir dir;
  const fs::path elsewhere = dir / "Elsewhere";
  BuiltFolder built{dir / "Out", {}};
  built.add("Audio/01 Kick.wav", "kick bytes");
  write_file(elsewhere / "build.json", *serialize_manifest_pretty(built.record));
  // The record behind this link is complete and lists a file that matches, so the link is the one
  // reason to refuse. The answer is the same as for a folder with no record.
  fs::create_symlink(elsewhere, built.folder / ".vorn");
  const auto result = build_undo(built.folder);
  ASSERT_FALSE(result);
  EXPECT_EQ(core_error_message(result.error()), "This folder wasn't made by Vorn, so it won't be changed.");
  EXPECT_TRUE(fs::exists(elsewhere / "build.json"));
  EXPECT_TRUE(fs::exists(built.folder / "Audio/01 Kick.wav"));
}

TEST(BuildUndo, PrefersTheCurrentRecordPlaceAndFallsBackToTheLegacyOne) {
  {
    TempDir dir;
    const auto built = built_folder(dir);
    built.save();
    // Both places hold the same record, so the one missing afterwards tells which was used. The
    // legacy file stays without a sentence and keeps the folder.
    built.save(kLegacyBuildRecordPath);
    const auto result = build_undo(built.folder);
    ASSERT_TRUE(result);
    EXPECT_EQ(*result, (RemovedResult{4, true, {}}));
    EXPECT_EQ(tree(built.folder), std::vector<std::string>{"kelm-build.json"});
  }
  {
    TempDir dir;
    const auto built = built_folder(dir);
    // A folder in the current place isn't a record, so the legacy one is read and then removed.
    // This folder stays, and .vorn with it.
    fs::create_directories(built.folder / ".vorn/build.json");
    built.save(kLegacyBuildRecordPath);
    const auto result = build_undo(built.folder);
    ASSERT_TRUE(result);
    EXPECT_EQ(result->removed, 4u);
    EXPECT_EQ(tree(built.folder), (std::vector<std::string>{".vorn/", ".vorn/build.json/"}));
  }
}

TEST(BuildUndo, LeavesAFolderTheBuildDidntListEvenWhenEmpty) {
  TempDir dir;
  const auto built = built_folder(dir);
  built.save();
  // Audio loses its two listed files, but Extra isn't the build's, so both folders stay while MIDI
  // and .vorn go.
  fs::create_directories(built.folder / "Audio/Extra");
  const auto result = build_undo(built.folder);
  ASSERT_TRUE(result);
  EXPECT_TRUE(result->folder_kept);
  EXPECT_EQ(tree(built.folder), (std::vector<std::string>{"Audio/", "Audio/Extra/"}));
}

TEST(BuildUndo, NeverRemovesAFileNamedLikeABuildFolder) {
  TempDir dir;
  const auto built = built_folder(dir);
  built.save();
  // std::filesystem::remove deletes a file as readily as an empty folder, so clearing build
  // folders by name has to make sure that Video is a folder.
  write_file(built.folder / "Video", "a file the user put here");
  const auto result = build_undo(built.folder);
  ASSERT_TRUE(result);
  EXPECT_EQ(tree(built.folder), std::vector<std::string>{"Video"});
}

}  // namespace
}  // namespace vorn::session
