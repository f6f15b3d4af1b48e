/*
 * Checks audition_file_path, which names the next audition file by its mix and the time in
 * milliseconds, and on the way deletes old auditions so that the eight newest remain. Age is taken
 * from each file's last write time. Neither the new file nor a missing folder is created, so that
 * is left to the caller.
 */
#include "app/store/cutdown_files.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <set>
#include <string>

#include "tests/support/app_folders.hpp"
#include "tests/support/temp_dir.hpp"

namespace vorn::app {
namespace {

namespace fs = std::filesystem;

std::set<std::string> names_in(const fs::path& folder) {
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.insert(entry.path().filename().string());
  return names;
}

TEST(AuditionFiles, ANewAuditionKeepsTheEightNewestBesideItAndNamesItByMixAndTime) {
  const test::TempDir dir;
  const fs::path folder = dir / "audition";
  fs::create_directories(folder);
  const auto start = fs::file_time_type::clock::now() - std::chrono::hours(1);
  // Written out of name order, so that age and not the name decides; two share the oldest time.
  for (int i = 0; i < 10; ++i) {
    // For i from 0 to 9 this gives 0, 7, 4, 1, 8, 5, 2, 9, 6, 3, each number once.
    const std::string name = "old-" + std::to_string((i * 7) % 10) + ".wav";
    dir.write("audition/" + name, "RIFF");
    // i = 0 and i = 1 both get start plus one second, so old-0 and old-7 share the oldest time.
    // Going from ten files to eight removes just these two, whichever of them sorts first.
    fs::last_write_time(folder / name, start + std::chrono::seconds(i == 0 ? 1 : i));
  }
  const std::set<std::string> written_first = {"old-0.wav", "old-7.wav"};

  const auto before =
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
          .count();
  const fs::path path = audition_file_path(folder, "underscore");
  const auto after =
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
          .count();

  EXPECT_EQ(path.parent_path(), folder);
  const std::string name = path.filename().string();
  ASSERT_EQ(name.rfind("audition-underscore-", 0), 0u) << name;
  ASSERT_EQ(path.extension(), ".wav");
  // "audition-underscore-" is 20 characters long and ".wav" 4; what lies between them is the time.
  const long long millis = std::stoll(name.substr(20, name.size() - 20 - 4));
  EXPECT_GE(millis, before);
  EXPECT_LE(millis, after);
  EXPECT_FALSE(fs::exists(path)) << "the path is only named";

  const std::set<std::string> left = names_in(folder);
  EXPECT_EQ(left.size(), kKeptAuditions);
  for (const auto& gone : written_first) EXPECT_FALSE(left.contains(gone)) << gone;
}

TEST(AuditionFiles, AFewAuditionsOrAMissingFolderAreLeftAsTheyAre) {
  const test::TempDir dir;
  fs::create_directories(dir / "audition");
  // Eight files are exactly the number kept, so none may go.
  for (int i = 0; i < 8; ++i) dir.write("audition/a" + std::to_string(i) + ".wav", "RIFF");
  (void)audition_file_path(dir / "audition", "full");
  EXPECT_EQ(names_in(dir / "audition").size(), 8u);
  EXPECT_EQ(audition_file_path(dir / "none", "full").parent_path(), dir / "none");
  EXPECT_FALSE(fs::exists(dir / "none"));
}

}  // namespace
}  // namespace vorn::app
