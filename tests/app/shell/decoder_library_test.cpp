// FFmpeg as a library of its own: the program starts without it, a scan decodes compressed files through the
// decoder library beside the program, and a library that is missing or isn't the program's own makes those files
// unreadable with a sentence saying why, while everything else goes on.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tests/support/elf_libraries.hpp"
#include "tests/support/invoke_program.hpp"
#include "tests/support/temp_dir.hpp"

namespace vorn::app {
namespace {

namespace fs = std::filesystem;
using json = nlohmann::json;

constexpr std::string_view kUnloadable = "the audio decoder could not be loaded (";

std::string file_bytes(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A copy of the program alone in `home`/bin, with `library` (when given) where its decoder library would be.
fs::path program_copy(const test::TempDir& home, std::optional<std::string_view> library) {
  const fs::path program = home / "bin" / "vorn-audio";
  fs::create_directories(program.parent_path());
  fs::copy_file(VORN_PROGRAM, program);
  if (library) home.write("bin/vorn-audio-decoder.so", *library);
  return program;
}

// A folder with one file the decoder reads (MP3) and one the program reads itself (WAV).
fs::path mixed_folder(const test::TempDir& home) {
  const fs::path folder = home / "music";
  fs::create_directories(folder);
  for (const char* name : {"mp3_lame.mp3", "wav_s16.wav"})
    fs::copy_file(fs::path(VORN_FIXTURE_DIR) / name, folder / name);
  return folder;
}

struct ScannedFolder {
  int code = -1;
  std::optional<int> reused;
  std::map<std::string, json> assets;  // by file name
};

ScannedFolder scan(const fs::path& program, const test::TempDir& home, const fs::path& folder) {
  const auto run = test::invoke_program(
      program, home.path(), {"scan_folder", json{{"root", folder.string()}, {"onEvent", "channel"}}.dump()});
  ScannedFolder scanned;
  scanned.code = run.code;
  if (!run.results.empty()) scanned.reused = run.results.front().value("reused", -1);
  for (const auto& m : run.messages) {
    if (m["message"].value("type", "") == "asset") {
      const json& asset = m["message"]["asset"];
      scanned.assets[asset["fileName"].get<std::string>()] = asset;
    }
  }
  return scanned;
}

TEST(DecoderLibrary, OnlyTheDecoderLibraryNeedsFFmpeg) {
  const auto program = test::needed_libraries(VORN_PROGRAM);
  // The C library is there, so the list was read at all.
  ASSERT_TRUE(test::names_any(program, "libc.so")) << testing::PrintToString(program);
  for (const char* part : {"libavformat", "libavcodec", "libavutil", "libswresample"}) {
    EXPECT_FALSE(test::names_any(program, part)) << part;
  }
  const auto decoder = test::needed_libraries(VORN_DECODER_LIBRARY);
  for (const char* part : {"libavformat", "libavcodec", "libavutil"}) {
    EXPECT_TRUE(test::names_any(decoder, part)) << part << " " << testing::PrintToString(decoder);
  }
}

TEST(DecoderLibrary, AScanDecodesCompressedFilesThroughTheLibraryBesideTheProgram) {
  const test::TempDir home;
  const auto program = program_copy(home, file_bytes(VORN_DECODER_LIBRARY));
  const auto folder = mixed_folder(home);
  const auto scanned = scan(program, home, folder);
  ASSERT_EQ(scanned.code, 0);
  ASSERT_EQ(scanned.assets.count("mp3_lame.mp3"), 1u);
  const json& mp3 = scanned.assets.at("mp3_lame.mp3");
  EXPECT_EQ(mp3["audio"]["codec"], "MP3") << mp3.dump();
  EXPECT_TRUE(mp3["loudness"].is_object()) << mp3.dump();
  EXPECT_TRUE(mp3["issues"].empty()) << mp3["issues"].dump();
}

TEST(DecoderLibrary, WithoutAUsableDecoderLibraryCompressedFilesAreUnreadableAndSaySo) {
  const std::string real = file_bytes(VORN_DECODER_LIBRARY);
  const std::string revision = VORN_SOURCE_REVISION;
  // The real library with another build's revision in place of its own.
  std::string other_build = real;
  const std::string stranger(revision.size(), revision.starts_with('0') ? '1' : '0');
  for (auto at = other_build.find(revision); !revision.empty() && at != std::string::npos;
       at = other_build.find(revision, at)) {
    other_build.replace(at, revision.size(), stranger);
  }
  struct Case {
    const char* what;
    std::optional<std::string> library;
    std::string reason;  // part of the loader's own reason
  };
  const std::vector<Case> cases = {
      {"missing", std::nullopt, "No such file or directory"},
      {"not a library", "not a shared object, only text", "vorn-audio-decoder.so"},
      {"another library", file_bytes(VORN_WINDOW_LIBRARY), "is not Vorn Audio's decoder library"},
      {"another build", other_build,
       "was built from " + stranger.substr(0, 7) + ", the program from " + revision.substr(0, 7)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Outside a git checkout every build has the same empty revision, and no library comes from another one.
    if (revision.empty() && c.library == other_build) continue;
    const test::TempDir home;
    const auto program = program_copy(home, c.library);
    const auto folder = mixed_folder(home);
    const auto scanned = scan(program, home, folder);
    ASSERT_EQ(scanned.code, 0);
    ASSERT_EQ(scanned.assets.size(), 2u);
    const json& mp3 = scanned.assets.at("mp3_lame.mp3");
    ASSERT_EQ(mp3["issues"].size(), 1u) << mp3.dump();
    EXPECT_EQ(mp3["issues"][0]["code"], "unreadable");
    const std::string message = mp3["issues"][0]["message"];
    EXPECT_TRUE(message.starts_with(kUnloadable)) << message;
    EXPECT_NE(message.find(c.reason), std::string::npos) << message;
    const json& wav = scanned.assets.at("wav_s16.wav");
    EXPECT_TRUE(wav["issues"].empty()) << wav.dump();
    EXPECT_TRUE(wav["loudness"].is_object()) << wav.dump();

    // Those records are not kept: with the library in place, the next scan decodes the file.
    home.write("bin/vorn-audio-decoder.so", real);
    const auto repaired = scan(program, home, folder);
    ASSERT_EQ(repaired.code, 0);
    EXPECT_EQ(repaired.reused, 0);
    EXPECT_EQ(repaired.assets.at("mp3_lame.mp3")["audio"]["codec"], "MP3");
  }
}

}  // namespace
}  // namespace vorn::app
