/*
 * Checks how an import folder is named, staged, finished and refused for lack of space. The name
 * and clutter rules are run from tables of inputs and expected answers, while the staging tests
 * work on real folders: begin makes a staged folder, the test writes into it, and finish turns it
 * into the final path. Each disk test has its own TempDir, so no test depends on what another left
 * behind.
 */
#include "core/review/imports.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/temp_dir.hpp"

namespace vorn::review {
namespace {

namespace fs = std::filesystem;
using test::TempDir;

TEST(ImportFolderName, KeepsLettersNumbersAndAFewMarks) {
  // Each refused character becomes its own "_", so "#", "[" and "]" in "Song #1 [take 2]" give
  // three. A name with nothing left after trimming falls back to "Import".
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"Stems", "Stems"},
      {"Song #1 [take 2]", "Song _1 _take 2_"},
      {"Mix (final) - v2_b.1", "Mix (final) - v2_b.1"},
      {"Grüße 名前 ٣", "Grüße 名前 ٣"},
      {"a/b\\c:d", "a_b_c_d"},
      {"tab\there", "tab_here"},
      {"\xF0\x9F\x8E\xB5 beat", "_ beat"},  // one "_" for a four-byte character
      {"  padded  ", "padded"},
      {"...", "Import"},
      {"", "Import"},
      {". a", " a"},  // spaces are trimmed before dots, so the space after a leading dot stays
      {" .hidden. ", "hidden"},
  };
  for (const auto& [wished, name] : cases) EXPECT_EQ(import_folder_name(wished), name) << wished;
}

TEST(ClutterPath, IsTheSystemsOwnLitter) {
  // Whole folder names count, with exact case, so "x__MACOSX" passes. The "._" prefix counts only
  // on the last part: "._/kick.wav" is kept, "Drums/._kick.wav" is not.
  const std::vector<std::pair<std::string, bool>> cases = {
      {"__MACOSX/._kick.wav", true}, {"Stems/__MACOSX/x.wav", true}, {"drums/.DS_Store", true},
      {"Thumbs.db", true},           {"a\\Thumbs.db", true},         {"._", true},
      {"Drums/._kick.wav", true},    {"thumbs.db", false},           {"__macosx/x.wav", false},
      {"kick.wav", false},           {"x__MACOSX/a.wav", false},     {"._/kick.wav", false},
      {".DS_Store.wav", false},
  };
  for (const auto& [path, clutter] : cases) EXPECT_EQ(is_clutter_path(path), clutter) << path;
}

TEST(StagedImport, ClaimsTheFirstFreeName) {
  TempDir dir;
  const fs::path imports = dir / "Imports";
  std::vector<fs::path> finished;
  for (int i = 0; i < 3; ++i) {
    auto staged = StagedImport::begin(imports);
    ASSERT_TRUE(staged.has_value()) << core_error_message(staged.error());
    // The note goes in before finish, so finding it later shows that the contents reach the final
    // folder.
    dir.write("Imports/" + staged->path().filename().string() + "/note.txt", "x");
    auto folder = std::move(*staged).finish("Stems #1");
    ASSERT_TRUE(folder.has_value()) << core_error_message(folder.error());
    finished.push_back(*folder);
  }
  EXPECT_EQ(finished,
            (std::vector<fs::path>{imports / "Stems _1", imports / "Stems _1 (1)", imports / "Stems _1 (2)"}));
  for (const auto& folder : finished) EXPECT_TRUE(fs::exists(folder / "note.txt"));
  // A plain file holding a name counts as taken too.
  dir.write("Imports/Kick", "not a folder");
  auto staged = StagedImport::begin(imports);
  ASSERT_TRUE(staged.has_value());
  auto folder = std::move(*staged).finish("Kick");
  ASSERT_TRUE(folder.has_value());
  EXPECT_EQ(*folder, imports / "Kick (1)");
}

TEST(StagedImport, LeavesNothingWhenNotFinished) {
  TempDir dir;
  const fs::path imports = dir / "deep" / "Imports";
  {
    // The inner block ends the staged import's life before the folder is looked at, so its cleanup
    // has already run.
    auto staged = StagedImport::begin(imports);
    ASSERT_TRUE(staged.has_value());
    EXPECT_TRUE(staged->path().filename().string().starts_with("."));
    dir.write("deep/Imports/" + staged->path().filename().string() + "/half.wav", "x");
  }
  EXPECT_TRUE(fs::is_directory(imports));
  EXPECT_TRUE(fs::is_empty(imports));
}

TEST(StagedImport, FailsWhenImportsCantBeMade) {
  TempDir dir;
  dir.write("blocked", "a file where the folder should go");
  // A plain file stands where a parent folder is needed, so making the folder fails whatever the
  // permissions are.
  auto staged = StagedImport::begin(dir / "blocked" / "Imports");
  ASSERT_FALSE(staged.has_value());
  ASSERT_TRUE(staged.error().is<error::Io>());
  EXPECT_EQ(staged.error().as<error::Io>()->path, dir / "blocked" / "Imports");
}

TEST(ImportSpace, PassesWhatFitsAndRefusesWhatDoesnt) {
  TempDir dir;
  EXPECT_TRUE(check_import_space(dir / "Imports", 1024, "unpack this archive").has_value());
  // 2^55 bytes is 32 PiB, far beyond an ordinary disk. The 64-bit type is needed because a plain
  // int can't be shifted that far.
  auto refused = check_import_space(dir / "Imports", std::uint64_t{1} << 55, "gather these files");
  ASSERT_FALSE(refused.has_value());
  const std::string sentence = core_error_message(refused.error());
  // Only the two ends are compared, since the free space named between them differs by machine.
  EXPECT_TRUE(sentence.starts_with("Not enough space to gather these files: it needs about ")) << sentence;
  EXPECT_TRUE(sentence.ends_with(" free. Nothing was written.")) << sentence;
}

}  // namespace
}  // namespace vorn::review
