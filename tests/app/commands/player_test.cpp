/*
 * Sends the player, layer, device and waveform commands through a Dispatcher by name, with JSON
 * arguments, and checks the JSON or the sentence that comes back. Most tests build a Fixture,
 * which puts a recording device in place of sound hardware and grants one of two sibling folders.
 * Commands share the AppContext, so what one request loads or selects is what a later
 * player_status reports. The two tests that take their devices from VORN_TEST_OUTPUT leave
 * app.player unset and must reach the player for the first time while the variable is set.
 */
#include "app/commands/player.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "app/context.hpp"
#include "core/playback/player.hpp"
#include "core/playback/recording_device.hpp"
#include "tests/support/calls.hpp"
#include "tests/support/temp_dir.hpp"
#include "tests/support/wav_files.hpp"

namespace vorn::app {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::sentence;

// The refusal of commands that take a single path, player_play and audio_waveform. player_layers
// puts the file's name in its sentence instead, since one of several may be at fault.
constexpr std::string_view kNotOpened = "That file isn't in a folder Vorn has opened.";

// Member order matters: dir comes first because opened and other are built from it, and recording
// comes before app so that app, which holds a player made from recording.host(), is destroyed
// first.
struct Fixture {
  test::TempDir dir;
  fs::path opened = dir / "opened";
  fs::path other = dir / "other";
  playback::Recording recording{{{"Studio Out", 48000, 2}}};
  AppContext app;
  Dispatcher dispatcher;

  Fixture() {
    fs::create_directories(opened);
    fs::create_directories(other);
    // canonical fails on a path that doesn't exist, so the folders are made first. Tests compare
    // paths under opened with the path the status reports, which would differ if the temporary
    // directory were reached through a link.
    opened = fs::canonical(opened);
    other = fs::canonical(other);
    // Set before any command runs, so the commands use this player and a test can read the
    // recording, the volume and the layer cache directly.
    app.player = std::make_shared<playback::Player>(recording.host(), playback::PlayerOptions{1000ms, 5ms});
    app.grants.allow_folder(opened);
    register_player_commands(dispatcher);
  }

  // Two channels interleaved, hence two floats a frame. The default 4800 frames at 48000 Hz last
  // 0.1 seconds, the duration the layer test expects.
  fs::path wav(const fs::path& folder, std::string_view name, std::size_t frames = 4800) const {
    return test::write_wav(folder / name, 48000, 2, audio::SampleFormat::F32, std::vector<float>(frames * 2, 0.1F));
  }
  Answer call(const std::string& name, const nlohmann::json& args) {
    return test::call_and_wait(dispatcher, app, name, args.dump());
  }
  // For requests that should succeed; refusals go through call. ASSERT_TRUE can't be used in a
  // function that returns a value, so a failed answer is reported and becomes a JSON null rather
  // than being parsed as if it were a result.
  nlohmann::json ok(const std::string& name, const nlohmann::json& args) {
    const auto answer = call(name, args);
    EXPECT_TRUE(answer.ok) << name << ": " << answer.json;
    return nlohmann::json::parse(answer.ok ? answer.json : "null");
  }
};

TEST(PlayerCommands, StatusWithNothingLoadedAnswersEveryKeyInOrder) {
  Fixture f;
  const auto answer = f.call("player_status", nlohmann::json::object());
  ASSERT_TRUE(answer.ok);
  // Compared as text because parsing would lose the order: nlohmann::json sorts an object's keys.
  EXPECT_EQ(answer.json,
            R"({"device":null,"sampleRate":null,"playing":false,"positionSecs":0.0,"durationSecs":null,"path":null,)"
            R"("error":null,"layersOn":null})");
}

TEST(PlayerCommands, PlaysOnlyFilesInsideTheOpenedFolders) {
  Fixture f;
  const fs::path inside = f.wav(f.opened / "Drums", "kick.wav");
  const fs::path outside = f.wav(f.other, "kick.wav");
  const fs::path around = f.opened / ".." / "other" / "kick.wav";  // resolved before it is checked

  // The second path begins with the opened folder's own text, so a plain prefix comparison would
  // let it through.
  for (const fs::path& refused : {outside, around}) {
    EXPECT_EQ(sentence(f.call("player_play", {{"path", refused.string()}})), kNotOpened) << refused;
  }
  // A start before the beginning is held to it: -5 gives position 0 below. A null trimDb is
  // accepted.
  const auto status = f.ok("player_play", {{"path", inside.string()}, {"startSecs", -5}, {"trimDb", nullptr}});
  EXPECT_EQ(status["path"], inside.string());
  EXPECT_EQ(status["device"], "Studio Out");
  EXPECT_EQ(status["sampleRate"], 48000);
  EXPECT_EQ(status["playing"], true);
  EXPECT_EQ(status["positionSecs"], 0);

  // A refusal leaves what plays playing.
  EXPECT_EQ(sentence(f.call("player_play", {{"path", outside.string()}})), kNotOpened);
  EXPECT_EQ(f.ok("player_status", nlohmann::json::object())["path"], inside.string());
}

// A link may lead to a file whose name isn't valid text; the status, which names what plays, could then never be
// answered while it played.
TEST(PlayerCommands, AFileWhoseNameIsntValidTextIsRefusedBeforeItPlays) {
  Fixture f;
  // A lone 0xE9 byte before a dot is not valid UTF-8, and dump() throws on such a string. The
  // request therefore names the link, whose own name is plain ASCII, and the bad name appears only
  // once the link is resolved.
  const fs::path odd = f.wav(f.opened, std::string("caf\xe9.wav"));
  fs::create_symlink(odd, f.opened / "link.wav");
  const std::string link = (f.opened / "link.wav").string();
  EXPECT_EQ(sentence(f.call("player_play", {{"path", link}})),
            "This file's name isn't valid text, so Vorn can't play it. Rename the file, then try again.");
  EXPECT_FALSE(sentence(f.call("player_layers",
                               {{"layers", {{{"path", link}, {"on", true}, {"trimDb", nullptr}}}}, {"align", false}}))
                   .empty());
  // Uses call so that a status that can't be written as JSON fails here with its own message
  // before anything is parsed.
  const auto status = f.call("player_status", nlohmann::json::object());
  ASSERT_TRUE(status.ok) << status.json;
  EXPECT_EQ(nlohmann::json::parse(status.json)["playing"], false);
}

TEST(PlayerCommands, BadArgumentsAreRefusedBeforeAnythingPlays) {
  Fixture f;
  struct Case {
    std::string command;
    nlohmann::json args;
  };
  // In turn: no path, a path of the wrong type, a gain that is text, a negative index, no align,
  // and a layer without a path. The empty layer list in the fifth isn't what is refused as
  // invalid: with align present it gets a sentence of its own, as the next test shows.
  const Case cases[] = {
      {"player_play", nlohmann::json::object()},
      {"player_play", {{"path", 3}}},
      {"player_volume", {{"gain", "loud"}}},
      {"player_layer_on", {{"index", -1}, {"on", true}}},
      {"player_layers", {{"layers", nlohmann::json::array()}, {"repeat", false}}},
      {"player_layers", {{"layers", {{{"on", true}}}}, {"align", true}, {"repeat", false}}},
  };
  for (const Case& c : cases) {
    EXPECT_TRUE(sentence(f.call(c.command, c.args)).starts_with("invalid args")) << c.command << " " << c.args;
  }
  // Counts openings of the device, so a command that opened it before checking its arguments would
  // show up even though it answered correctly.
  EXPECT_EQ(f.recording.opens(), 0);
}

TEST(PlayerCommands, LayersAnswerTheirSentencesAndPlayWithTheirOnFlags) {
  Fixture f;
  const fs::path kick = f.wav(f.opened, "kick.wav");
  const fs::path snare = f.wav(f.opened, "snare.wav");
  const fs::path stray = f.wav(f.other, "stray.wav");
  EXPECT_EQ(
      sentence(f.call("player_layers", {{"layers", nlohmann::json::array()}, {"align", true}, {"repeat", false}})),
      "Choose at least one sound to play.");
  // One file outside the granted folder refuses the whole request, even with a playable layer
  // before it.
  EXPECT_EQ(
      sentence(f.call("player_layers",
                      {{"layers", {{{"path", kick.string()}, {"on", true}}, {{"path", stray.string()}, {"on", true}}}},
                       {"align", true},
                       {"repeat", false}})),
      "stray.wav isn't in a folder Vorn has opened.");

  // The kick appears twice on purpose: layers are told apart by position, so each keeps its own on
  // flag. A trimDb may be absent, a number or null, and repeat may be null.
  const auto started = f.ok("player_layers", {{"layers",
                                               {{{"path", kick.string()}, {"on", true}},
                                                {{"path", snare.string()}, {"on", false}, {"trimDb", -3}},
                                                {{"path", kick.string()}, {"on", true}, {"trimDb", nullptr}}}},
                                              {"align", true},
                                              {"repeat", nullptr}});
  EXPECT_EQ(started["layersOn"], nlohmann::json::parse("[true,false,true]"));
  // The single path field stays null while layers play.
  EXPECT_EQ(started["path"], nullptr);
  EXPECT_NEAR(started["durationSecs"].get<double>(), 0.1, 1e-9);

  // Indexes count from zero, so 1 is the snare, the one layer that started off.
  const auto switched = f.ok("player_layer_on", {{"index", 1}, {"on", true}});
  EXPECT_EQ(switched["layersOn"], nlohmann::json::parse("[true,true,true]"));
  const auto sought = f.ok("player_layers_seek", {{"secs", 0.05}});
  EXPECT_NEAR(sought["positionSecs"].get<double>(), 0.05, 1e-9);
}

TEST(PlayerCommands, ALayerThatCantBePlayedIsNamedAndWhatPlaysGoesOn) {
  Fixture f;
  const fs::path kick = f.wav(f.opened, "kick.wav", 48000);
  const fs::path snare = f.wav(f.opened, "snare.wav");
  // The temporary stream is destroyed at the end of the statement, which closes the file before a
  // command reads it.
  std::ofstream(f.opened / "clap.wav") << "a note saved under a sound's name";
  std::ofstream(f.opened / "ride.flac").flush();  // an export that failed and left its name
  std::ofstream(f.opened / "pad.flac") << "a note saved under a sound's name";
  // A WAV whose header says it has no channels.
  {
    std::ofstream hat(f.opened / "hat.wav", std::ios::binary);
    const unsigned char header[] = {'R', 'I', 'F', 'F', 36, 0, 0,   0,   'W', 'A',  'V',  'E', 'f', 'm', 't',
                                    ' ', 16,  0,   0,   0,  1, 0,   0,   0,   0x80, 0xBB, 0,   0,   0,   0,
                                    0,   0,   4,   0,   16, 0, 'd', 'a', 't', 'a',  0,    0,   0,   0};
    hat.write(reinterpret_cast<const char*>(header), sizeof header);
  }
  // Two playable layers come before the third, so each refusal below is owed to the third alone.
  const auto layers = [&](const fs::path& third) {
    return nlohmann::json{{"layers",
                           {{{"path", kick.string()}, {"on", true}},
                            {{"path", snare.string()}, {"on", true}},
                            {{"path", third.string()}, {"on", true}}}},
                          {"align", true},
                          {"repeat", false}};
  };
  // Repeat keeps this one-second kick playing however long the cases take. It has one layer, so a
  // layersOn of [true] later proves that no three-layer request replaced it.
  f.ok("player_layers", {{"layers", {{{"path", kick.string()}, {"on", true}}}}, {"align", true}, {"repeat", true}});
  struct Case {
    const char* name;
    std::string sentence;
  };
  // The same note gets the same answer under .wav and .flac, so the contents decide and not the
  // extension. gone.wav is never written, which gives the case of a missing file.
  const Case cases[] = {
      {"clap.wav", "clap.wav: This audio format isn't supported yet: an unrecognised kind of file"},
      {"hat.wav", "hat.wav: This file doesn't look like valid audio: the file says it has no channels"},
      {"pad.flac", "pad.flac: This audio format isn't supported yet: an unrecognised kind of file"},
      {"ride.flac",
       "ride.flac: This file doesn't look like valid audio: the file is empty (0 bytes), so it may be a failed export "
       "or download"},
      {"gone.wav", "gone.wav: That folder or file can't be found. It may have been moved or the drive disconnected."},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(sentence(f.call("player_layers", layers(f.opened / c.name))), c.sentence);
    const auto status = f.ok("player_status", nlohmann::json::object());
    EXPECT_EQ(status["playing"], true) << c.name;  // the kick that played before still loops
    EXPECT_EQ(status["layersOn"], nlohmann::json::parse("[true]")) << c.name;
  }
}

TEST(PlayerCommands, VolumeIsHeldToItsRangeAndAnswersNull) {
  Fixture f;
  struct Case {
    double gain;
    double stored;
  };
  // The range is 0 to 2: -1 is stored as 0 and 3 as 2, while 0.5 and 0 pass unchanged. The command
  // answers null, so the stored value is read from the player, and these values are exact in
  // binary, so plain equality holds.
  for (const Case c : {Case{-1, 0}, Case{3, 2}, Case{0.5, 0.5}, Case{0, 0}}) {
    const auto answer = f.call("player_volume", {{"gain", c.gain}});
    ASSERT_TRUE(answer.ok);
    EXPECT_EQ(answer.json, "null");
    EXPECT_EQ(f.app.player->volume(), c.stored) << c.gain;
  }
}

TEST(PlayerCommands, DevicesAndSelectAnswerTheDeviceLayersWords) {
  Fixture f;
  EXPECT_EQ(f.ok("player_devices", nlohmann::json::object()),
            nlohmann::json::parse(R"([{"name":"Studio Out","isDefault":true}])"));
  EXPECT_EQ(sentence(f.call("player_select", {{"device", "Headphones"}})),
            "The output device \"Headphones\" isn't connected.");
  // The failed choice stays visible: a later status still succeeds, carrying the same sentence and
  // no device. Selecting null then returns to the default.
  const auto failed = f.ok("player_status", nlohmann::json::object());
  EXPECT_EQ(failed["error"], "The output device \"Headphones\" isn't connected.");
  EXPECT_EQ(failed["device"], nullptr);
  EXPECT_EQ(f.ok("player_select", {{"device", nullptr}})["device"], "Studio Out");
}

// Serve mode under test has no sound hardware to count on: the devices named in VORN_TEST_OUTPUT stand in, the
// first being the default, and one of them can be chosen and played into.
TEST(PlayerCommands, TheTestOutputDevicesStandInForTheSoundHardware) {
  ::setenv("VORN_TEST_OUTPUT", " Desk Speakers ,, Test Headphones", 1);
  // No Fixture here, as it would install its own player. player_of is called while the variable is
  // set, and the devices must still be there after it is unset.
  AppContext app;
  Dispatcher dispatcher;
  register_player_commands(dispatcher);
  (void)player_of(app);
  ::unsetenv("VORN_TEST_OUTPUT");
  const auto ok = [&](const std::string& name, const nlohmann::json& args) {
    const auto answer = test::call_and_wait(dispatcher, app, name, args.dump());
    EXPECT_TRUE(answer.ok) << name << ": " << answer.json;
    return nlohmann::json::parse(answer.ok ? answer.json : "null");
  };
  // Spaces around the names are trimmed and the blank entry between the two commas is dropped,
  // leaving two devices.
  EXPECT_EQ(ok("player_devices", nlohmann::json::object()),
            nlohmann::json::parse(
                R"([{"name":"Desk Speakers","isDefault":true},{"name":"Test Headphones","isDefault":false}])"));
  const auto chosen = ok("player_select", {{"device", "Test Headphones"}});
  EXPECT_EQ(chosen["device"], "Test Headphones");
  EXPECT_EQ(chosen["sampleRate"], 48000);
}

TEST(PlayerCommands, PreloadKeepsOnlyOpenedFilesAndAnswersAtOnce) {
  Fixture f;
  const fs::path kick = f.wav(f.opened, "kick.wav");
  const fs::path stray = f.wav(f.other, "stray.wav");
  // The stray file and the text that is no path are passed over without failing the request.
  const auto answer = f.call("player_preload", {{"paths", {kick.string(), stray.string(), "not a path"}}});
  ASSERT_TRUE(answer.ok);
  EXPECT_EQ(answer.json, "null");
  // Decoding goes on after the answer, so this polls for the first cache entry, up to 2000 waits
  // of a millisecond. The further 20 ms gives a wrongly accepted second file time to show in the
  // count of decodes.
  for (int i = 0; i < 2000 && f.app.player->layer_cache().entries() < 1; ++i) std::this_thread::sleep_for(1ms);
  std::this_thread::sleep_for(20ms);
  EXPECT_EQ(f.app.player->layer_cache().decodes(), 1u);
}

TEST(AudioWaveform, OutlinesOnlyOpenedFilesInTheirHeldNumberOfPoints) {
  Fixture f;
  // 12,000 outline blocks of 256 frames, which each count divides evenly.
  const fs::path tone =
      test::write_wav(f.opened / "long.wav", 8000, 1, audio::SampleFormat::I16, std::vector<float>(12000 * 256, 0.25F));
  const fs::path stray = f.wav(f.other, "stray.wav");
  EXPECT_EQ(sentence(f.call("audio_waveform", {{"path", stray.string()}})), kNotOpened);
  struct Case {
    nlohmann::json points;
    std::size_t expected;
  };
  // No count gives 600 points, and a given one is held between 16 and 4000, so 5 becomes 16 and
  // 100000 becomes 4000. The 12,000 blocks then fall 20, 750 and 3 to a point. The duration is
  // 12000 × 256 = 3,072,000 frames at 8000 Hz, or 384 seconds.
  for (const Case& c : {Case{nullptr, 600}, Case{5, 16}, Case{100000, 4000}}) {
    const auto answer = f.ok("audio_waveform", {{"path", tone.string()}, {"points", c.points}});
    EXPECT_EQ(answer["waveform"]["mins"].size(), c.expected) << c.points;
    EXPECT_NEAR(answer["durationSecs"].get<double>(), 384.0, 1e-9);
  }
}

// A program started for the page's browser tests plays through a made-up device at a device's pace: what it plays
// moves on and ends by itself, as it would on a sound card.
TEST(PlayerCommands, TheTestOutputDeviceIsTheDefaultAndPlaysAtItsPace) {
  test::TempDir dir;
  const fs::path folder = fs::canonical(dir.path());
  const fs::path file =
      test::write_wav(folder / "tone.wav", 48000, 2, audio::SampleFormat::F32, std::vector<float>(4800 * 2, 0.1F));
  ::setenv("VORN_TEST_OUTPUT", "Test Out", 1);
  AppContext app;
  app.grants.allow_folder(folder);
  Dispatcher dispatcher;
  register_player_commands(dispatcher);
  const auto call = [&](const std::string& name, const nlohmann::json& args) {
    const auto answer = test::call_and_wait(dispatcher, app, name, args.dump());
    EXPECT_TRUE(answer.ok) << name << ": " << answer.json;
    return nlohmann::json::parse(answer.ok ? answer.json : "null");
  };
  // The first command to need the player, so it has to run before the variable is unset.
  const auto devices = call("player_devices", nlohmann::json::object());
  ::unsetenv("VORN_TEST_OUTPUT");
  ASSERT_EQ(devices.size(), 1U);
  EXPECT_EQ(devices[0]["name"], "Test Out");
  EXPECT_EQ(devices[0]["isDefault"], true);
  // Nothing was selected beforehand, so this shows playback opening the default device.
  EXPECT_EQ(call("player_play", {{"path", file.string()}})["device"], "Test Out");
  // A tenth of a second of sound: it has moved on and ended well within two seconds.
  bool ended = false;
  // At most 200 waits of 10 ms, leaving as soon as the status says playback has stopped. Nothing
  // here tells it to stop, so the end must come from the device's own progress.
  for (int i = 0; i < 200 && !ended; ++i) {
    std::this_thread::sleep_for(10ms);
    ended = !call("player_status", nlohmann::json::object())["playing"].get<bool>();
  }
  EXPECT_TRUE(ended);
}

}  // namespace
}  // namespace vorn::app
