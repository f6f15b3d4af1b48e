// Writes a generated song of twelve stems into a folder, for the page's browser tests: a short full-band song in
// 4/4 at 120 BPM with a chorus that comes back and a ringing final hit.
//
//   vorn_make_song WORK_FOLDER [TITLE]
//
// The stems land in WORK_FOLDER/TITLE (default "Song"); the program prints that folder's path. A song that can't be
// made (a missing sound font or tool) fails with the reason on standard error.

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "tests/support/structure_songs.hpp"

int main(int argc, char** argv) {
  if (argc < 2 || argc > 3) {
    std::fprintf(stderr, "usage: vorn_make_song WORK_FOLDER [TITLE]\n");
    return 2;
  }
  // make_song reports its failures through GoogleTest's assertions, which need a test run around them.
  ::testing::InitGoogleTest();
  namespace fs = std::filesystem;
  using namespace vorn::test;
  const fs::path work = argv[1];
  std::error_code made;
  fs::create_directories(work, made);
  if (made) {
    std::fprintf(stderr, "couldn't make %s: %s\n", work.string().c_str(), made.message().c_str());
    return 1;
  }
  SongPlan plan;
  plan.bpm = 120;
  plan.band = SongBand::Full;
  plan.sections = {{"intro", 4},  {"verse", 8},  {"chorus", 8}, {"verse", 8},
                   {"chorus", 8}, {"bridge", 4}, {"chorus", 8}, {"outro", 4}};
  plan.seed = 5;
  if (argc == 3) plan.title = argv[2];
  const auto song = make_song(work, plan);
  if (!song) return 1;
  std::printf("%s\n", song->folder.string().c_str());
  return 0;
}
