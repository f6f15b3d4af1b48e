#include "core/check/cutdown_folder.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace vorn::delivery {
namespace {

TEST(CutdownFolderName, AFolderWhoseLastWordIsANumberOfSecondsNamesACutdown) {
  struct Case {
    const char* path;
    std::optional<std::string> folder;
  };
  const std::vector<Case> cases{
      {"Song 30s/Bass.wav", "Song 30s"},
      {"Song 30sec/Bass.wav", "Song 30sec"},
      {"Song 30/Bass.wav", "Song 30"},
      {"Song 30SEC/Bass.wav", "Song 30SEC"},  // the ending is read in any case, the name kept as it is
      {"Song 30secsec/Bass.wav", "Song 30secsec"},
      {"Song 30ss/Bass.wav", "Song 30ss"},
      {"Mix 2024/Bass.wav", "Mix 2024"},
      {"Stems/Song 15s/Bass.wav", "Song 15s"},  // only the folder that holds the file counts
      {"Song 15s/Stems/Bass.wav", std::nullopt},
      {"Song\\Song 60s\\Bass.wav", "Song 60s"},     // either separator
      {"Song 30s \t/Bass.wav", "Song 30s \t"},      // trailing white space: the last word is still 30s
      {"Song\u00a030s/Bass.wav", "Song\u00a030s"},  // a no-break space separates words too
      {"Take 7secs/Bass.wav", std::nullopt},        // "sec" is taken off only at the very end
      // The version guess reads these as cutdowns, though their last word is no bare number.
      {"Song 30secs/Bass.wav", "Song 30secs"},
      {"Song 60 seconds/Bass.wav", "Song 60 seconds"},
      {"30/Bass.wav", "30"},
      {"Song 30x/Bass.wav", std::nullopt},
      {"Song s/Bass.wav", std::nullopt},  // nothing is left once the "s" is gone
      {"Stems/Bass.wav", std::nullopt},
      {"2024/Bass.wav", std::nullopt},  // a number alone is one word
      {"Bass.wav", std::nullopt},
      {"/Bass.wav", std::nullopt},  // an empty folder name has no word
      {"   /Bass.wav", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(cutdown_folder_name(c.path), c.folder) << c.path;
}

TEST(CutdownFolderName, BytesThatAreNotTextBecomeTheReplacementCharacter) {
  EXPECT_EQ(cutdown_folder_name("Song\xff 30s/Bass.wav"), "Song\xef\xbf\xbd 30s");
}

TEST(GroupStemsByCutdownFolder, StemsOutsideCutdownFoldersFirstThenFoldersInByteOrder) {
  const std::vector<std::string> stems{"Song 30s/Drums.wav", "Stems/Bass.wav",     "Song 15s/Keys.wav",
                                       "Song 30s/Bass.wav",  "Stems/Drums.wav",    "Song 15s/Bass.wav",
                                       "song 15s/Pad.wav",   "Song Stems Bass.wav"};
  const std::vector<StemGroup> groups = group_stems_by_cutdown_folder(stems);
  ASSERT_EQ(groups.size(), 4u);
  EXPECT_EQ(groups[0].folder, "");
  EXPECT_EQ(groups[0].stems, (std::vector<std::string>{"Stems/Bass.wav", "Stems/Drums.wav", "Song Stems Bass.wav"}));
  EXPECT_EQ(groups[1].folder, "Song 15s");
  EXPECT_EQ(groups[1].stems, (std::vector<std::string>{"Song 15s/Keys.wav", "Song 15s/Bass.wav"}));
  EXPECT_EQ(groups[2].folder, "Song 30s");
  EXPECT_EQ(groups[2].stems, (std::vector<std::string>{"Song 30s/Drums.wav", "Song 30s/Bass.wav"}));
  EXPECT_EQ(groups[3].folder, "song 15s");  // letter case keeps folders apart; lower case sorts after upper
  EXPECT_TRUE(group_stems_by_cutdown_folder({}).empty());
}

}  // namespace
}  // namespace vorn::delivery
