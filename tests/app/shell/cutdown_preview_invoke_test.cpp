// Finding a track's edits and hearing one of them as scripts reach them, through `vorn-audio invoke`: a folder
// prepared (and so granted), its track map, and an audition of the first 30 s candidate in the program's cache.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>

#include <nlohmann/json.hpp>

#include "core/structure/stems_key.hpp"
#include "core/structure/track_stems.hpp"
#include "tests/support/invoke_program.hpp"
#include "tests/support/structure_songs.hpp"
#include "tests/support/temp_dir.hpp"

namespace vorn {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// A command takes its arguments as one JSON text.
std::string args(const json& value) { return value.dump(); }

// All three commands run in one process, in order: the first grants the folder, the second offers
// the edits, and the third renders one of them. The audition names its edit by length and by
// position in the offered list.
TEST(CutdownPreviewProgram, FindsTheEditsOfATrackAndWritesAnAuditionInItsCache) {
  const test::TempDir home;
  const test::TempDir dir;
  const auto song = test::make_song(
      dir.path(), test::SongPlan{.bpm = 120,
                                 .sections = {{"intro", 2}, {"verse", 4}, {"chorus", 4}, {"verse", 4}, {"outro", 2}},
                                 .seed = 5,
                                 .title = "Invoked Song"});
  ASSERT_TRUE(song) << "the song could not be made";
  // Resolves symbolic links, so that the path handed to the commands is the real one.
  const fs::path folder = fs::canonical(song->folder);
  // Worked out here independently of the program, then checked against the map and handed to the
  // audition as the key of the stems its choice refers to.
  const std::string key =
      structure::stems_key(structure::collect_track_stems(folder).stems, structure::kCutdownStemsKeyKind);

  const auto run =
      test::invoke_program_within(std::chrono::seconds(300), VORN_PROGRAM, home.path(),
                                  {"prepare_source", args({{"path", folder.string()}}), "cutdown_preview",
                                   args({{"folder", folder.string()}, {"lengths", {30, 15}}}), "cutdown_audition",
                                   args({{"folder", folder.string()},
                                         {"choice", {{"length", 15}, {"candidate", 0}}},
                                         {"mixType", "full"},
                                         {"stemsKey", key}})});
  ASSERT_EQ(run.code, 0) << run.errors;
  ASSERT_EQ(run.results.size(), 3u);
  const json& map = run.results[1];
  EXPECT_EQ(map["stemsKey"], key);
  ASSERT_EQ(map["lengths"].size(), 2u);
  // The lengths come back in the order asked, so index 1 is the 15 second edit used below.
  EXPECT_EQ(map["lengths"][0]["length"], 30.0);
  EXPECT_EQ(map["lengths"][1]["length"], 15.0);
  // The audition takes candidate 0 of this list, so an empty list has to stop the test here.
  ASSERT_FALSE(map["lengths"][1]["candidates"].empty()) << map["lengths"][1];

  const json& heard = run.results[2];
  const fs::path path = heard["path"].get<std::string>();
  // The audition belongs in the program's cache, not beside the user's stems.
  EXPECT_EQ(path.parent_path(), home / "cache" / "audio.vorn.desktop" / "cutdowns" / "audition");
  EXPECT_TRUE(fs::is_regular_file(path));
  EXPECT_EQ(heard["made"]["length"], 15.0);
  // Shows that candidate 0 of the request is the first entry in the map, not merely some edit of
  // the same length.
  EXPECT_EQ(heard["made"]["candidate"]["segments"], map["lengths"][1]["candidates"][0]["segments"]);
}

}  // namespace
}  // namespace vorn
