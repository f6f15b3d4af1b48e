// FFmpeg and OpenCV as libraries of the program's own: the program starts without them, a scan decodes compressed
// files through the decoder library and runs the listening models through the networks library beside the
// program, and a library that is missing or isn't the program's own is refused with a sentence saying why while
// everything else the scan measures goes on.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/analysis/network/entry.hpp"
#include "core/os/shared_library.hpp"
#include "tests/support/drum_grooves.hpp"
#include "tests/support/elf_libraries.hpp"
#include "tests/support/invoke_program.hpp"
#include "tests/support/temp_dir.hpp"
#include "tests/support/wav_files.hpp"

namespace vorn::app {
namespace {

namespace fs = std::filesystem;
using json = nlohmann::json;

constexpr std::string_view kDecoderUnloadable = "the audio decoder could not be loaded (";
constexpr const char* kDecoderName = "vorn-audio-decoder.so";
constexpr const char* kNetworksName = "vorn-audio-networks.so";

std::string file_bytes(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// `library` with another build's revision in place of this one's; nothing when this build has no revision (outside
// a git checkout every build has the same empty one, and no library comes from another).
std::optional<std::string> from_another_build(std::string library) {
  const std::string revision = VORN_SOURCE_REVISION;
  if (revision.empty()) return std::nullopt;
  const std::string stranger(revision.size(), revision.starts_with('0') ? '1' : '0');
  for (auto at = library.find(revision); at != std::string::npos; at = library.find(revision, at)) {
    library.replace(at, revision.size(), stranger);
  }
  return library;
}

// The reason a library from_another_build gives.
std::string another_build_reason() {
  const std::string revision = VORN_SOURCE_REVISION;
  const std::string stranger(revision.size(), revision.starts_with('0') ? '1' : '0');
  return "was built from " + stranger.substr(0, 7) + ", the program from " + revision.substr(0, 7);
}

// A copy of the program alone in `home`/bin with `libraries` (file name to bytes) beside it, and the listening
// models the build ships when `with_models`.
fs::path program_copy(const test::TempDir& home, const std::map<std::string, std::string>& libraries,
                      bool with_models) {
  const fs::path program = home / "bin" / "vorn-audio";
  fs::create_directories(program.parent_path());
  fs::copy_file(VORN_PROGRAM, program);
  for (const auto& [name, bytes] : libraries) home.write("bin/" + name, bytes);
  if (with_models) {
    fs::create_directories(home / "bin" / "resources");
    fs::copy(fs::path(VORN_PROGRAM).parent_path() / "resources" / "models", home / "bin" / "resources" / "models");
  }
  return program;
}

// A folder with one file the decoder reads (MP3) and one the program reads itself (WAV), named so that the scan
// asks the beat model and the sound tagger of it.
fs::path mixed_folder(const test::TempDir& home) {
  const fs::path folder = home / "music";
  fs::create_directories(folder);
  fs::copy_file(fs::path(VORN_FIXTURE_DIR) / "mp3_lame.mp3", folder / "mp3_lame.mp3");
  test::write_wav(folder / "Drums.wav", 44100, 1, audio::SampleFormat::I16,
                  test::drum_groove({.bpm = 120.0, .seconds = 8.0}, 44100));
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

bool tagger_heard_something(const json& asset) {
  const json& heard = asset["features"]["heard"];
  return heard.is_array() && !heard.empty();
}

TEST(OwnLibraries, OnlyTheDecoderAndNetworksLibrariesNeedFFmpegAndOpenCV) {
  const auto program = test::needed_libraries(VORN_PROGRAM);
  // The C library is there, so the list was read at all.
  ASSERT_TRUE(test::names_any(program, "libc.so")) << testing::PrintToString(program);
  for (const char* part : {"libavformat", "libavcodec", "libavutil", "libswresample", "libopencv"}) {
    EXPECT_FALSE(test::names_any(program, part)) << part;
  }
  const auto decoder = test::needed_libraries(VORN_DECODER_LIBRARY);
  for (const char* part : {"libavformat", "libavcodec", "libavutil"}) {
    EXPECT_TRUE(test::names_any(decoder, part)) << part << " " << testing::PrintToString(decoder);
  }
  EXPECT_FALSE(test::names_any(decoder, "libopencv")) << testing::PrintToString(decoder);
  const auto networks = test::needed_libraries(VORN_NETWORKS_LIBRARY);
  EXPECT_TRUE(test::names_any(networks, "libopencv_dnn")) << testing::PrintToString(networks);
  EXPECT_FALSE(test::names_any(networks, "libavcodec")) << testing::PrintToString(networks);
}

TEST(OwnLibraries, AScanDecodesAndListensThroughTheLibrariesBesideTheProgram) {
  const test::TempDir home;
  const auto program = program_copy(
      home, {{kDecoderName, file_bytes(VORN_DECODER_LIBRARY)}, {kNetworksName, file_bytes(VORN_NETWORKS_LIBRARY)}},
      true);
  const auto scanned = scan(program, home, mixed_folder(home));
  ASSERT_EQ(scanned.code, 0);
  ASSERT_EQ(scanned.assets.size(), 2u);
  const json& mp3 = scanned.assets.at("mp3_lame.mp3");
  EXPECT_EQ(mp3["audio"]["codec"], "MP3") << mp3.dump();
  EXPECT_TRUE(mp3["loudness"].is_object()) << mp3.dump();
  EXPECT_TRUE(mp3["issues"].empty()) << mp3["issues"].dump();
  EXPECT_TRUE(tagger_heard_something(scanned.assets.at("Drums.wav"))) << scanned.assets.at("Drums.wav").dump();
}

TEST(OwnLibraries, WithoutAUsableDecoderLibraryCompressedFilesAreUnreadableAndSaySo) {
  const std::string real = file_bytes(VORN_DECODER_LIBRARY);
  struct Case {
    const char* what;
    std::optional<std::string> library;
    std::string reason;  // part of the loader's own reason
  };
  std::vector<Case> cases = {
      {"missing", std::nullopt, "No such file or directory"},
      {"not a library", "not a shared object, only text", kDecoderName},
      {"another library", file_bytes(VORN_WINDOW_LIBRARY), "is not Vorn Audio's decoder library"},
  };
  if (auto other = from_another_build(real)) cases.push_back({"another build", *other, another_build_reason()});
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const test::TempDir home;
    std::map<std::string, std::string> libraries;
    if (c.library) libraries[kDecoderName] = *c.library;
    const auto program = program_copy(home, libraries, false);
    const auto folder = mixed_folder(home);
    const auto scanned = scan(program, home, folder);
    ASSERT_EQ(scanned.code, 0);
    ASSERT_EQ(scanned.assets.size(), 2u);
    const json& mp3 = scanned.assets.at("mp3_lame.mp3");
    ASSERT_EQ(mp3["issues"].size(), 1u) << mp3.dump();
    EXPECT_EQ(mp3["issues"][0]["code"], "unreadable");
    const std::string message = mp3["issues"][0]["message"];
    EXPECT_TRUE(message.starts_with(kDecoderUnloadable)) << message;
    EXPECT_NE(message.find(c.reason), std::string::npos) << message;
    const json& wav = scanned.assets.at("Drums.wav");
    EXPECT_TRUE(wav["issues"].empty()) << wav.dump();
    EXPECT_TRUE(wav["loudness"].is_object()) << wav.dump();

    // Those records are not kept: with the library in place, the next scan decodes the file.
    home.write(std::string("bin/") + kDecoderName, real);
    const auto repaired = scan(program, home, folder);
    ASSERT_EQ(repaired.code, 0);
    EXPECT_EQ(repaired.reused, 0);
    EXPECT_EQ(repaired.assets.at("mp3_lame.mp3")["audio"]["codec"], "MP3");
  }
}

TEST(OwnLibraries, WithoutTheNetworksLibraryAScanMeasuresAllButWhatTheModelsHear) {
  for (const std::optional<std::string>& networks :
       {std::optional<std::string>(), std::optional<std::string>("text")}) {
    SCOPED_TRACE(networks ? "not a library" : "missing");
    const test::TempDir home;
    std::map<std::string, std::string> libraries{{kDecoderName, file_bytes(VORN_DECODER_LIBRARY)}};
    if (networks) libraries[kNetworksName] = *networks;
    const auto program = program_copy(home, libraries, true);
    const fs::path music = mixed_folder(home);
    const auto scanned = scan(program, home, music);
    ASSERT_EQ(scanned.code, 0);
    ASSERT_EQ(scanned.assets.size(), 2u);
    const json& drums = scanned.assets.at("Drums.wav");
    EXPECT_TRUE(drums["loudness"].is_object()) << drums.dump();
    EXPECT_TRUE(drums["features"].is_object()) << drums.dump();
    EXPECT_FALSE(tagger_heard_something(drums)) << drums.dump();
    EXPECT_EQ(scanned.assets.at("mp3_lame.mp3")["audio"]["codec"], "MP3");

    // What the models didn't hear is no fact about the file: with the library in place the next scan hears it.
    home.write("bin/" + std::string(kNetworksName), file_bytes(VORN_NETWORKS_LIBRARY));
    const auto repaired = scan(program, home, music);
    ASSERT_EQ(repaired.code, 0);
    EXPECT_EQ(repaired.reused, 0);
    EXPECT_TRUE(tagger_heard_something(repaired.assets.at("Drums.wav"))) << repaired.assets.at("Drums.wav").dump();
  }
}

// The sentence a networks library that isn't the program's own gets, which the models' load errors carry.
TEST(OwnLibraries, ANetworksLibraryThatIsNotTheProgramsOwnIsRefusedWithASentence) {
  static constexpr const char* kEntries[] = {analysis::kNetworksReadSymbol, analysis::kNetworksReadFileSymbol};
  const os::OwnLibrary networks{.role = "the listening models' engine",
                                .kind = "networks library",
                                .revision_symbol = analysis::kNetworksRevisionSymbol,
                                .entries = kEntries};
  const std::string real = file_bytes(VORN_NETWORKS_LIBRARY);
  struct Case {
    const char* what;
    std::string library;
    std::optional<std::string> reason;  // none: it loads
  };
  std::vector<Case> cases = {
      {"its own", real, std::nullopt},
      {"another library", file_bytes(VORN_DECODER_LIBRARY), "is not Vorn Audio's networks library"},
  };
  if (auto other = from_another_build(real)) cases.push_back({"another build", *other, another_build_reason()});
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const test::TempDir folder;
    // Each case under a name of its own: a loaded library stays loaded, and the loader would reuse it by name.
    const fs::path library = folder.write(std::string(c.what) + ".so", c.library);
    const auto loaded = os::load_own_library(library, networks, VORN_SOURCE_REVISION);
    if (!c.reason) {
      ASSERT_TRUE(loaded.has_value()) << core_error_message(loaded.error());
      ASSERT_EQ(loaded->size(), 2u);
      EXPECT_NE((*loaded)[0], nullptr);
      EXPECT_NE((*loaded)[1], nullptr);
      continue;
    }
    ASSERT_FALSE(loaded.has_value());
    const std::string message = core_error_message(loaded.error());
    EXPECT_TRUE(message.starts_with("the listening models' engine could not be loaded (")) << message;
    EXPECT_NE(message.find(*c.reason), std::string::npos) << message;
  }
}

}  // namespace
}  // namespace vorn::app
