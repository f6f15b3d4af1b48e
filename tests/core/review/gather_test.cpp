/*
 * Checks gather_files, which copies picked files into a new folder under Imports and writes a JSON
 * record of where each copy came from. The tests build small real files in a temporary folder,
 * gather them, and then look at the result, the folder's contents and the record. They cover which
 * picks are taken or left out, how clashing names are numbered, and what happens when nothing can
 * be copied. A second group gathers more than once, because an earlier folder is used again when
 * its record matches the picks and its copies are still there.
 */
#include "core/review/gather.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <set>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/os/file.hpp"
#include "core/review/gather_json.hpp"
#include "tests/support/bytes.hpp"
#include "tests/support/temp_dir.hpp"

namespace vorn::review {
namespace {

namespace fs = std::filesystem;
using test::slurp;
using test::TempDir;

// The smallest WAV a sniffer recognises: a header and no frames. `tag` makes files differ.
std::string tiny_wav(std::string_view tag = "") {
  // The tag sits in a chunk of its own, so two files with different tags differ in their bytes
  // while both hold an empty data chunk.
  const std::string body = "WAVE" + test::riff_chunk("fmt ", test::fmt_body(1, 1, 44100, 2, 16)) +
                           test::riff_chunk("data", "") + test::riff_chunk("note", tag);
  // The RIFF size field counts what follows it, starting with "WAVE", so the body has to be
  // complete before its size can be written.
  return "RIFF" + test::le32(static_cast<std::uint32_t>(body.size())) + body;
}

// A MIDI header on its own: six bytes of data holding format 0, one track and 96 ticks per quarter
// note, all big-endian. No track chunk follows, so the file is recognised by its header.
std::string tiny_midi() { return "MThd" + test::be32(6) + test::be16(0) + test::be16(1) + test::be16(96); }

// Looks at one level of the folder and includes names that start with a dot, so the record file
// shows up in the results. A set makes the comparison independent of the order in which the file
// system lists entries.
std::set<std::string> names_in(const fs::path& folder) {
  std::set<std::string> out;
  for (const auto& entry : fs::directory_iterator(folder)) out.insert(entry.path().filename().string());
  return out;
}

// GoogleTest makes a new fixture object for every test, so each one starts with its own temporary
// folder and no earlier gatherings to reuse.
class Gather : public ::testing::Test {
 protected:
  fs::path wav(const std::string& rel, std::string_view tag = "") {
    return dir_.write(make_parent(rel), tiny_wav(tag));
  }
  fs::path file(const std::string& rel, std::string_view bytes) { return dir_.write(make_parent(rel), bytes); }
  // Just a path: the fixture doesn't create this folder, which leaves making it to gather_files.
  fs::path imports() const { return dir_ / "data" / "Imports"; }

  // Creates the folders above a file and hands the relative path back unchanged, so it can be
  // nested in the call that writes the file. Folders that already exist are left as they are.
  std::string make_parent(const std::string& rel) {
    fs::create_directories((dir_ / rel).parent_path());
    return rel;
  }

  TempDir dir_;
};

// The .DS_Store pick is dropped without a word: it is neither copied nor listed as skipped, and it
// isn't counted in the "(2 files)" of the folder name. The byte total covers the two copies and
// not the record.
TEST_F(Gather, CopiesPicksIntoAFolderNamedAfterTheFirstOnesParent) {
  const auto kick = wav("Drums/kick.wav", "k");
  const auto snare = wav("Drums/snare.wav", "s");
  const auto junk = file("Drums/.DS_Store", "junk");
  auto result = gather_files({kick, snare, junk}, imports());
  ASSERT_TRUE(result.has_value()) << core_error_message(result.error());
  EXPECT_EQ(result->folder, imports() / "Drums (2 files)");
  EXPECT_TRUE(result->skipped.empty());
  EXPECT_EQ(result->files, 2u);
  EXPECT_EQ(result->bytes, fs::file_size(kick) + fs::file_size(snare));
  EXPECT_EQ(names_in(result->folder), (std::set<std::string>{".vorn-gathered.json", "kick.wav", "snare.wav"}));
  EXPECT_EQ(slurp(result->folder / "kick.wav"), slurp(kick));

  const std::string record = slurp(result->folder / ".vorn-gathered.json");
  const std::string expected =
      nlohmann::json::array({nlohmann::ordered_json{{"from", kick.string()},
                                                    {"name", "kick.wav"},
                                                    {"bytes", fs::file_size(kick)},
                                                    {"modified", *os::file_modified_unix(kick)}},
                             nlohmann::ordered_json{{"from", snare.string()},
                                                    {"name", "snare.wav"},
                                                    {"bytes", fs::file_size(snare)},
                                                    {"modified", *os::file_modified_unix(snare)}}})
          .dump();
  // Parsing into nlohmann::json sorts the keys, and the expected array holds plain json values
  // too, so this comparison covers the values and the order of entries but not key order or white
  // space.
  EXPECT_EQ(nlohmann::json::parse(record).dump(), expected);
  // The raw text is what shows the key order and the indent: "from" comes first here, whereas
  // sorted keys would start with "bytes".
  EXPECT_TRUE(record.starts_with("[\n  {\n    \"from\": ")) << record;
  EXPECT_FALSE(record.ends_with("\n"));
}

TEST_F(Gather, CopiesKeepThePickedFilesLastWriteTimes) {
  // Which version of a stem is newest is read from these times, so a copy dated by the gathering would name the
  // wrong one.
  const auto older = wav("Bass/Bass final.wav", "a");
  const auto newer = wav("Bass/Bass edit.wav", "b");
  const auto now = fs::last_write_time(older);
  // The two times are 60 and 30 days back and differ from each other, so neither the time of
  // copying nor a mix-up of the two files could pass.
  fs::last_write_time(older, now - std::chrono::hours(24 * 60));
  fs::last_write_time(newer, now - std::chrono::hours(24 * 30));
  auto result = gather_files({older, newer}, imports());
  ASSERT_TRUE(result.has_value()) << core_error_message(result.error());
  EXPECT_EQ(fs::last_write_time(result->folder / "Bass final.wav"), fs::last_write_time(older));
  EXPECT_EQ(fs::last_write_time(result->folder / "Bass edit.wav"), fs::last_write_time(newer));
}

// The second mention of a path is dropped before counting, so the folder says "(1 files)"; the
// word isn't made singular. No "kick (2).wav" may appear.
TEST_F(Gather, CopiesAFilePickedTwiceOnce) {
  const auto kick = wav("Drums/kick.wav");
  auto result = gather_files({kick, kick}, imports());
  ASSERT_TRUE(result.has_value()) << core_error_message(result.error());
  EXPECT_EQ(result->folder.filename(), "Drums (1 files)");
  EXPECT_EQ(result->files, 1u);
  EXPECT_EQ(names_in(result->folder), (std::set<std::string>{".vorn-gathered.json", "kick.wav"}));
}

// The number goes before the extension, as in "a (2).wav". A name such as .hidden has no extension
// by the rules of std::filesystem, so there the number goes at the end. These files hold WAV
// bytes, so a leading dot alone doesn't keep a pick out.
TEST_F(Gather, NumbersNamesThatClash) {
  const auto a1 = wav("Loops/a.wav", "1");
  const auto a2 = wav("Other/a.wav", "2");
  const auto a3 = wav("Third/a.wav", "3");
  const auto h1 = wav("Loops/.hidden", "h1");
  const auto h2 = wav("Other/.hidden", "h2");
  // A picked file that happens to carry the record's own name can't take its place.
  const auto record_named = wav("Other/.vorn-gathered.json", "r");
  auto result = gather_files({a1, a2, a3, h1, h2, record_named}, imports());
  ASSERT_TRUE(result.has_value()) << core_error_message(result.error());
  EXPECT_EQ(result->folder.filename(), "Loops (6 files)");
  EXPECT_EQ(names_in(result->folder),
            (std::set<std::string>{"a.wav", "a (2).wav", "a (3).wav", ".hidden", ".hidden (2)",
                                   ".vorn-gathered (2).json", ".vorn-gathered.json"}));
  // Picks keep their order when numbered: the second a.wav picked becomes "a (2).wav".
  EXPECT_EQ(slurp(result->folder / "a (2).wav"), slurp(a2));
  auto record = json::read_text<std::vector<Gathered>>(slurp(result->folder / ".vorn-gathered.json"));
  ASSERT_TRUE(record.has_value());
  std::vector<std::string> names;
  // The record must hold the names given to the copies, not the names picked, because that is how
  // a later gathering can find them.
  for (const auto& g : *record) names.push_back(g.name);
  EXPECT_EQ(names, (std::vector<std::string>{"a.wav", "a (2).wav", "a (3).wav", ".hidden", ".hidden (2)",
                                             ".vorn-gathered (2).json"}));
}

// Reasons are listed in the order of the picks. A folder, a missing path and a symbolic link share
// one sentence, and the link is refused although its target is a real WAV. The new folder is named
// after Docs, the parent of the one usable pick, and not after the parent of the first pick in the
// list.
TEST_F(Gather, LeavesOutWhatItCantUseWithAReason) {
  fs::create_directories(dir_ / "Folder");
  const auto pdf = file("Docs/notes.pdf", "%PDF-1.4 not audio");
  const auto zip = file("Docs/stems.zip", std::string("PK\x03\x04", 4) + std::string(40, '\0'));
  const auto midi = file("Docs/song.mid", tiny_midi());
  const auto target = wav("Docs/real.wav");
  fs::create_symlink(target, dir_ / "Docs" / "link.wav");
  auto result =
      gather_files({dir_ / "Folder", dir_ / "missing.wav", pdf, zip, dir_ / "Docs" / "link.wav", midi}, imports());
  ASSERT_TRUE(result.has_value()) << core_error_message(result.error());
  EXPECT_EQ(result->skipped, (std::vector<SkippedItem>{{"Folder", "it isn't a file Vorn can find"},
                                                       {"missing.wav", "it isn't a file Vorn can find"},
                                                       {"notes.pdf", "it isn't an audio or MIDI file"},
                                                       {"stems.zip", "it isn't an audio or MIDI file"},
                                                       {"link.wav", "it isn't a file Vorn can find"}}));
  EXPECT_EQ(result->folder.filename(), "Docs (1 files)");
  EXPECT_EQ(names_in(result->folder), (std::set<std::string>{".vorn-gathered.json", "song.mid"}));
}

// Imports must not exist afterwards, so a gathering with nothing to copy leaves no empty folder
// behind.
TEST_F(Gather, FailsWithTheUsersSentenceWhenNothingIsUsable) {
  const auto pdf = file("Docs/notes.pdf", "%PDF-1.4");
  auto result = gather_files({pdf, dir_ / "missing.wav"}, imports());
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(core_error_message(result.error()), "none of those is an audio file Vorn can read");
  EXPECT_FALSE(fs::exists(imports()));
}

// Reuse needs the same picks in the same order with the same recorded facts. When a folder name is
// taken, the new one gets a number starting at 1, unlike clashing files, which start at 2. So the
// reordered picks land in "(1)", and the re-saved ones find that taken and land in "(2)".
TEST_F(Gather, ReusesTheEarlierFolderForTheSameUnchangedPicks) {
  const auto kick = wav("Drums/kick.wav", "k");
  const auto snare = wav("Drums/snare.wav", "s");
  auto first = gather_files({kick, snare}, imports());
  ASSERT_TRUE(first.has_value());
  // A damaged record elsewhere in Imports is passed over, not reported.
  fs::create_directories(imports() / "Broken");
  dir_.write("data/Imports/Broken/.vorn-gathered.json", "[{\"from\": ");

  auto again = gather_files({kick, snare}, imports());
  ASSERT_TRUE(again.has_value()) << core_error_message(again.error());
  EXPECT_EQ(again->folder, first->folder);
  EXPECT_EQ(again->files, first->files);
  EXPECT_EQ(again->bytes, first->bytes);
  // The listing proves that the second call added no folder, not even one that it then left
  // unused.
  EXPECT_EQ(names_in(imports()), (std::set<std::string>{"Broken", "Drums (2 files)"}));

  // Another order is another set of picks.
  auto reordered = gather_files({snare, kick}, imports());
  ASSERT_TRUE(reordered.has_value());
  EXPECT_EQ(reordered->folder.filename(), "Drums (2 files) (1)");

  // A re-saved pick makes a new folder.
  fs::last_write_time(kick, fs::last_write_time(kick) + std::chrono::seconds(5));
  auto resaved = gather_files({kick, snare}, imports());
  ASSERT_TRUE(resaved.has_value());
  EXPECT_EQ(resaved->folder.filename(), "Drums (2 files) (2)");
}

TEST_F(Gather, DoesNotReuseAFolderWhoseCopyIsGone) {
  const auto kick = wav("Drums/kick.wav");
  auto first = gather_files({kick}, imports());
  ASSERT_TRUE(first.has_value());
  // Removes the copy but leaves the record, so a matching record isn't enough for reuse.
  fs::remove(first->folder / "kick.wav");
  auto again = gather_files({kick}, imports());
  ASSERT_TRUE(again.has_value());
  EXPECT_NE(again->folder, first->folder);
  EXPECT_TRUE(fs::exists(again->folder / "kick.wav"));
}

TEST_F(Gather, NeverTrustsARecordNamingAFileElsewhere) {
  const auto kick = wav("Drums/kick.wav");
  // A record that claims the pick but points its copy outside its own folder, at the pick itself.
  fs::create_directories(imports() / "Forged");
  // The path, size and time all match the pick, and from Forged the three steps up lead through
  // Imports and data to the test folder, where Drums/kick.wav does exist. So the name pointing
  // outside the folder is the one thing left to refuse the record by.
  const std::string forged =
      nlohmann::json::array({nlohmann::ordered_json{{"from", kick.string()},
                                                    {"name", "../../../Drums/kick.wav"},
                                                    {"bytes", fs::file_size(kick)},
                                                    {"modified", *os::file_modified_unix(kick)}}})
          .dump();
  dir_.write("data/Imports/Forged/.vorn-gathered.json", forged);
  auto result = gather_files({kick}, imports());
  ASSERT_TRUE(result.has_value());
  EXPECT_EQ(result->folder.filename(), "Drums (1 files)");
}

// The picks are usable, so the failure has to come from making the folder. It is reported as an Io
// error, and the plain file in the way must survive.
TEST_F(Gather, FailsWhenImportsCantBeMade) {
  const auto kick = wav("Drums/kick.wav");
  const auto snare = wav("Drums/snare.wav");
  // Imports can't be made where a plain file stands.
  file("data/Imports", "in the way");
  auto result = gather_files({kick, snare}, imports());
  ASSERT_FALSE(result.has_value());
  EXPECT_TRUE(result.error().is<error::Io>());
  EXPECT_TRUE(fs::is_regular_file(imports()));
}

}  // namespace
}  // namespace vorn::review
