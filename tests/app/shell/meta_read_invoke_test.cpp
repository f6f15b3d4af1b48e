// A folder's tags read and learnt from as a script reaches them: `vorn-audio invoke meta_read_folder …`.

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "core/tags/tag_io.hpp"
#include "tests/support/invoke_program.hpp"
#include "tests/support/temp_dir.hpp"
#include "tests/support/wav_files.hpp"

namespace vorn {
namespace {

namespace fs = std::filesystem;
using metadata::TagField;

// A catalogue of two WAVs, one tagged by the program's own writer, and a text file beside them.
fs::path catalogue_with_one_tagged_file(const fs::path& root) {
  fs::create_directories(root / "Cues");
  test::write_wav(root / "Cues" / "Plain.wav", 8000, 1, audio::SampleFormat::I16, test::exact_signal(800, 1, 1));
  test::write_wav(root / ".source.wav", 8000, 2, audio::SampleFormat::I16, test::exact_signal(800, 2, 2));
  EXPECT_TRUE(metadata::write_tags(root / ".source.wav", root / "Theme.wav",
                                   {{TagField::Title, "Main Theme"}, {TagField::Genre, "Cinematic"}}));
  fs::remove(root / ".source.wav");
  std::ofstream(root / "read me.txt") << "notes";
  return root;
}

TEST(MetaReadFolderProgram, PrintsEachAudioFileWithItsTags) {
  test::TempDir home;
  test::TempDir work;
  const fs::path root = catalogue_with_one_tagged_file(fs::canonical(work.path()) / "Catalogue");

  const auto run = test::invoke_program(VORN_PROGRAM, home.path(),
                                        {"meta_read_folder", nlohmann::json{{"root", root.string()}}.dump()});
  ASSERT_EQ(run.code, 0) << run.errors;
  ASSERT_EQ(run.results.size(), 1u);
  const auto& files = run.results[0];
  ASSERT_EQ(files.size(), 2u);
  EXPECT_EQ(files[0]["relPath"], "Cues/Plain.wav");
  EXPECT_EQ(files[0]["meta"], nlohmann::json::object());
  EXPECT_EQ(files[1]["relPath"], "Theme.wav");
  EXPECT_EQ(files[1]["fileName"], "Theme.wav");
  EXPECT_EQ(files[1]["meta"], (nlohmann::json{{"title", "Main Theme"}, {"genre", "Cinematic"}}));
  EXPECT_TRUE(run.messages.empty()) << "reading a folder sends no progress";

  const auto learn =
      test::invoke_program(VORN_PROGRAM, home.path(),
                           {"meta_learn_tags", nlohmann::json{{"root", root.string()}, {"onEvent", "channel"}}.dump()});
  if (fs::exists(fs::path(VORN_PROGRAM).parent_path() / "resources" / "models" / "music.onnx")) {
    // With the music model beside the program the one tagged file is heard and its genre learnt (too few files
    // carry it to suggest it).
    ASSERT_EQ(learn.code, 0) << learn.errors;
    ASSERT_EQ(learn.results.size(), 1u);
    EXPECT_EQ(learn.results[0]["files"], 1);
    ASSERT_EQ(learn.results[0]["tags"].size(), 1u);
    EXPECT_EQ(learn.results[0]["tags"][0]["value"], "Cinematic");
    EXPECT_EQ(learn.results[0]["tags"][0]["used"], false);
    return;
  }
  EXPECT_NE(learn.code, 0);
  EXPECT_TRUE(learn.results.empty());
  EXPECT_NE(learn.errors.find("Vorn's music model isn't installed, so it can't listen."), std::string::npos)
      << learn.errors;
}

}  // namespace
}  // namespace vorn
