/*
 * Checks where the app keeps its data and how a path given by the user is resolved for opening or
 * saving. The folder tests build an AppFolders first, change HOME or the XDG variables through it,
 * and only then ask for a path, because the answers follow those variables. Failures are compared
 * by their full sentence where the wording is fixed, so a change to a message has to be made here
 * too. Several tests also look at the disk afterwards, to tell calls that make a folder from calls
 * that merely name one.
 */
#include "app/paths.hpp"

#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "tests/support/app_folders.hpp"

namespace vorn::app {
namespace {

namespace fs = std::filesystem;
using test::AppFolders;

// Folds success and failure into one text, so a single comparison covers both and a failing test
// prints the sentence. The "ok: " in front keeps a path from passing for an error.
std::string sentence_of(const Result<fs::path>& result) {
  return result ? "ok: " + result->string() : core_error_message(result.error());
}

constexpr std::string_view kNotFullToOpen = "That location isn't a full path Vorn can open.";
constexpr std::string_view kNotFound =
    "That folder or file can't be found. It may have been moved or the drive disconnected.";
constexpr std::string_view kNotFullToSave = "That location isn't a full path Vorn can save to.";
// Saving needs only the folder to exist, so this sentence leaves the file out, unlike the one for
// opening.
constexpr std::string_view kFolderNotFound =
    "That folder can't be found. It may have been moved or the drive disconnected.";

TEST(DataFolders, AreTheAppFolderInsideEachXdgFolderAndAreMadeWhenMissing) {
  AppFolders folders;
  // Without this, the is_directory checks at the end could pass on a folder that was there before
  // the calls.
  ASSERT_FALSE(fs::exists(folders.local_folder()));

  EXPECT_EQ(app_data_dir(), folders.local_folder());
  EXPECT_EQ(roaming_data_dir(), folders.roaming_folder());
  EXPECT_EQ(cache_dir(), folders.cache() / "audio.vorn.desktop");
  EXPECT_EQ(favourites_path(), folders.roaming_folder() / "favourites.json");
  EXPECT_EQ(collections_path(), folders.roaming_folder() / "collections.json");
  EXPECT_TRUE(fs::is_directory(folders.local_folder()));
  EXPECT_TRUE(fs::is_directory(folders.roaming_folder()));
  EXPECT_TRUE(fs::is_directory(folders.cache() / "audio.vorn.desktop"));
}

TEST(DataFolders, FallBackBelowHomeWhenAVariableIsUnsetEmptyOrRelative) {
  // Unset, empty and relative must all count as no value: with "relative/data" the data folder is
  // still .local/share/audio.vorn.desktop below home, not a folder below the working directory.
  for (const std::optional<fs::path>& value :
       {std::optional<fs::path>(), std::optional<fs::path>(""), std::optional<fs::path>("relative/data")}) {
    AppFolders folders;
    folders.set("XDG_DATA_HOME", value);
    folders.set("XDG_CONFIG_HOME", value);
    folders.set("XDG_CACHE_HOME", value);
    const auto shown = value ? value->string() : "unset";
    EXPECT_EQ(app_data_dir(), folders.home() / ".local/share/audio.vorn.desktop") << shown;
    EXPECT_EQ(roaming_data_dir(), folders.home() / ".config/audio.vorn.desktop") << shown;
    EXPECT_EQ(cache_dir(), folders.home() / ".cache/audio.vorn.desktop") << shown;
  }
}

TEST(DataFolders, WithoutAnyFolderToGoOnEachSaysSoInItsOwnWords) {
  AppFolders folders;
  // HOME has to go as well, or the fallback below it would still give an answer. The empty braces
  // unset a variable rather than set it to an empty text.
  for (const char* name : {"HOME", "XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME"}) folders.set(name, {});

  const auto local = sentence_of(app_data_dir());
  // The reason after the colon isn't fixed here; the size check only makes sure that one follows.
  EXPECT_TRUE(local.starts_with("Couldn't find the app's data folder: ")) << local;
  EXPECT_GT(local.size(), std::string_view("Couldn't find the app's data folder: ").size());
  EXPECT_EQ(sentence_of(roaming_data_dir()), "Vorn couldn't find its data folder.");
  // Both files lie in the roaming folder, so they pass on its failure unchanged.
  EXPECT_EQ(sentence_of(favourites_path()), "Vorn couldn't find its data folder.");
  EXPECT_EQ(sentence_of(collections_path()), "Vorn couldn't find its data folder.");
  EXPECT_EQ(sentence_of(cache_dir()), "Vorn's cache folder isn't available.");
}

TEST(DataFolders, TheCutdownsFolderLiesInTheCacheFolderAndIsNotMadeByAskingForIt) {
  AppFolders folders;
  EXPECT_EQ(cutdowns_dir(), folders.cache() / "audio.vorn.desktop/cutdowns");
  EXPECT_FALSE(fs::exists(folders.cache() / "audio.vorn.desktop/cutdowns"));

  // Unsetting XDG_CACHE_HOME alone would leave the fallback below home. The result is an empty
  // optional, with no sentence to show, unlike cache_dir.
  for (const char* name : {"HOME", "XDG_CACHE_HOME"}) folders.set(name, {});
  EXPECT_EQ(cutdowns_dir(), std::nullopt);
}

TEST(DataFolders, AFileWhereTheFolderBelongsIsAFailureNotAFolder) {
  AppFolders folders;
  // The parent is a real folder here, so the obstacle sits exactly where the app's own folder
  // belongs. The next test puts it one level higher.
  fs::create_directories(folders.data());
  folders.dir().write("data/audio.vorn.desktop", "not a folder");
  fs::create_directories(folders.config());
  folders.dir().write("config/audio.vorn.desktop", "not a folder");

  const auto local = sentence_of(app_data_dir());
  EXPECT_TRUE(local.starts_with("Couldn't find the app's data folder: ")) << local;
  // The folder is there to be found: what stops it is named, since the user never chose that place.
  const fs::path file = folders.config() / "audio.vorn.desktop";
  const std::string in_the_way = "There's a file at " + file.string() +
                                 " where Vorn keeps its own data. Move or rename that file, then try again.";
  EXPECT_EQ(sentence_of(roaming_data_dir()), in_the_way);
  EXPECT_EQ(sentence_of(favourites_path()), in_the_way);
}

TEST(DataFolders, AFileWhereAFolderAboveItBelongsIsNamed) {
  AppFolders folders;
  folders.dir().write("config", "not a folder");
  // The path named is the file that blocks the way, "config", and not the app folder that would
  // have gone below it.
  EXPECT_EQ(sentence_of(roaming_data_dir()), "There's a file at " + folders.config().string() +
                                                 " where Vorn keeps its own data. Move or rename that file, then "
                                                 "try again.");
}

TEST(ResolveUserPath, RefusesTextsThatAreNotFullPaths) {
  // Nothing is mended on the way in: "~" isn't expanded, the space before "/tmp" isn't trimmed,
  // and a backslash doesn't count as a separator.
  for (const std::string_view text : {"", "Music/Stems", "./Music", "~/Music", " /tmp", "Music\\Stems"}) {
    EXPECT_EQ(sentence_of(resolve_user_path(text)), kNotFullToOpen) << '"' << text << '"';
  }
}

TEST(ResolveUserPath, GivesTheCanonicalPathOfAnExistingFileOrFolder) {
  test::TempDir dir;
  // The temporary folder may itself be reached through a link, so the expected paths are built on
  // its canonical form.
  const fs::path base = fs::canonical(dir.path());
  fs::create_directories(base / "Sessions" / "Song");
  dir.write("Sessions/Song/mix.wav", "RIFF");
  fs::create_directory_symlink(base / "Sessions", base / "Shortcut");

  // The cases cover "..", doubled slashes (one at the very start), a trailing slash and a link in
  // the middle. Each must come out as the one real path, so "Shortcut/Song/mix.wav" becomes
  // "Sessions/Song/mix.wav".
  const struct {
    std::string text;
    fs::path expected;
  } cases[] = {
      {(base / "Sessions/Song/../Song").string(), base / "Sessions/Song"},
      {"/" + (base / "Sessions//./Song/").string(), base / "Sessions/Song"},
      {(base / "Shortcut/Song/mix.wav").string(), base / "Sessions/Song/mix.wav"},
      {"/", "/"},
  };
  for (const auto& c : cases) EXPECT_EQ(sentence_of(resolve_user_path(c.text)), "ok: " + c.expected.string()) << c.text;
}

TEST(ResolveUserPath, AFullPathToNothingCantBeFound) {
  test::TempDir dir;
  const auto file = dir.write("file.txt", "x");
  // The length of 3 is needed, as a plain literal would end at the NUL. The part before the NUL is
  // a folder that exists, so a text cut short there would wrongly be found.
  const std::string with_nul = dir.path().string() + std::string("\0/x", 3);
  for (const std::string& text : {(dir / "missing").string(), (file / "below").string(), with_nul}) {
    EXPECT_EQ(sentence_of(resolve_user_path(text)), kNotFound) << text;
  }
}

TEST(ResolveSavePath, JoinsTheNameAsGivenToTheCanonicalFolder) {
  test::TempDir dir;
  const fs::path base = fs::canonical(dir.path());
  fs::create_directories(base / "Sessions");
  dir.write("Sessions/old.csv", "kept");

  // Only the folder part is made canonical; the last name keeps its letter case and need not
  // exist. "name/" loses its slash, while "/" and "Sessions/.." leave no file name to save under
  // and are refused.
  const struct {
    std::string text;
    std::string expected;
  } cases[] = {
      {(base / "Sessions/../Sessions/Report.CSV").string(), "ok: " + (base / "Sessions/Report.CSV").string()},
      {(base / "Sessions/name/").string(), "ok: " + (base / "Sessions/name").string()},
      {(base / "Sessions/old.csv").string(), "ok: " + (base / "Sessions/old.csv").string()},
      {"/report.csv", "ok: /report.csv"},
      {"/", std::string(kNotFullToSave)},
      {"", std::string(kNotFullToSave)},
      {"report.csv", std::string(kNotFullToSave)},
      {(base / "Sessions/..").string(), std::string(kNotFullToSave)},
      {(base / "Missing/report.csv").string(), std::string(kFolderNotFound)},
  };
  for (const auto& c : cases) EXPECT_EQ(sentence_of(resolve_save_path(c.text)), c.expected) << c.text;
  // Resolving must neither create the target nor touch one already there.
  EXPECT_FALSE(fs::exists(base / "Sessions/Report.CSV"));
  EXPECT_FALSE(fs::exists(base / "Sessions/name"));
  EXPECT_EQ(test::slurp(base / "Sessions/old.csv"), "kept");
}

TEST(KnownFolders, DesktopComesFromUserDirsThenHomeDesktopAndMustExist) {
  AppFolders folders;
  EXPECT_EQ(known_folder_desktop(), std::nullopt);

  fs::create_directories(folders.home() / "Desktop");
  EXPECT_EQ(known_folder_desktop(), folders.home() / "Desktop");

  // "Desktop" from the step before still exists, so the next answer shows that user-dirs.dirs goes
  // first.
  fs::create_directories(folders.home() / "Schreibtisch");
  fs::create_directories(folders.config());
  folders.dir().write("config/user-dirs.dirs",
                      "# written by xdg-user-dirs-update\nXDG_DOWNLOAD_DIR=\"$HOME/Downloads\"\n"
                      "XDG_DESKTOP_DIR=\"$HOME/Schreibtisch\"\n");
  EXPECT_EQ(known_folder_desktop(), folders.home() / "Schreibtisch");

  const fs::path elsewhere = folders.dir() / "Elsewhere Desk";
  fs::create_directories(elsewhere);
  folders.dir().write("config/user-dirs.dirs", "XDG_DESKTOP_DIR=\"" + elsewhere.string() + "\"\n");
  EXPECT_EQ(known_folder_desktop(), elsewhere);

  // "$HOME/" means the home folder itself, given back without the trailing slash.
  folders.dir().write("config/user-dirs.dirs", "XDG_DESKTOP_DIR=\"$HOME/\"\n");
  EXPECT_EQ(known_folder_desktop(), folders.home());

  // An entry naming a missing folder gives nothing, although "Desktop" is there to fall back on.
  folders.dir().write("config/user-dirs.dirs", "XDG_DESKTOP_DIR=\"$HOME/Gone\"\n");
  EXPECT_EQ(known_folder_desktop(), std::nullopt);

  fs::remove(folders.config() / "user-dirs.dirs");
  // A folder in the file's place can't be read as text, so the answer falls back to "Desktop". The
  // file has to be removed first, since both use the same name.
  fs::create_directories(folders.config() / "user-dirs.dirs");
  EXPECT_EQ(known_folder_desktop(), folders.home() / "Desktop");
}

TEST(KnownFolders, HomeIsHomeWhenItIsAFullPath) {
  AppFolders folders;
  EXPECT_EQ(known_folder_home(), folders.home());
  // A relative HOME is treated like an unset one.
  folders.set("HOME", fs::path("relative"));
  EXPECT_EQ(known_folder_home(), std::nullopt);
  folders.set("HOME", std::nullopt);
  EXPECT_EQ(known_folder_home(), std::nullopt);
}

}  // namespace
}  // namespace vorn::app
