/*
 * Checks the texts used when building tracks: names cleaned for Pro Tools, file counts in words,
 * and the sentence for a failed step.
 */
#include "core/ptsl/tracks.hpp"

#include <gtest/gtest.h>

namespace vorn::ptsl {
namespace {

TEST(PtCleanName, GivesANameProToolsTakes) {
  // The limit of 60 counts characters, not bytes: 59 letters plus one é are kept whole at 61
  // bytes. Control characters, U+0085 among them, become dashes, while Unicode spaces at the ends
  // are trimmed and nothing left gives "Track".
  const std::pair<std::string, std::string> cases[] = {
      {"Kick/Snare: Room", "Kick-Snare- Room"},
      {"   ", "Track"},
      {"", "Track"},
      {std::string(70, 'a'), std::string(60, 'a')},
      {"Lead\tVox", "Lead-Vox"},
      {"back\\slash\x7f", "back-slash-"},
      {"\u00a0 Pad \u2003", "Pad"},
      {std::string(59, 'a') + "\u00e9\u00e9", std::string(59, 'a') + "\u00e9"},
      {"C1 \u0085 end", "C1 - end"},
  };
  for (const auto& [text, name] : cases) EXPECT_EQ(pt_clean_name(text), name) << text;
}

TEST(FileCountText, CountsOneFileAndManyFiles) {
  EXPECT_EQ(file_count_text(0), "0 files");
  EXPECT_EQ(file_count_text(1), "1 file");
  EXPECT_EQ(file_count_text(3), "3 files");
}

TEST(PtStepError, WordsTheStepOfTheRequest) {
  EXPECT_EQ(core_error_message(pt_step_error(command::kSaveSession, "x")), "Pro Tools couldn't save the session: x");
  EXPECT_EQ(core_error_message(pt_step_error(command::kSpotClips, "y")), "Pro Tools couldn't place a clip: y");
  EXPECT_EQ(core_error_message(pt_step_error(command::kReady, "z")), "Pro Tools couldn't check it's ready: z");
}

}  // namespace
}  // namespace vorn::ptsl
