/*
 * Asks session_mix for the mix kept in a session folder and checks how it is joined with the
 * folder's stored scan. The mix comes from a file in the temporary folder and the scan from the
 * app's state, so a test sets up whichever it needs before the call. A file is listed when both
 * sides know its path; the mix supplies its name and lines.
 */
#include "app/commands/review_mix.hpp"

#include <gtest/gtest.h>

#include <chrono>

#include <nlohmann/json.hpp>

#include "app/context.hpp"
#include "core/review/mix.hpp"
#include "tests/support/calls.hpp"
#include "tests/support/channel_mix.hpp"
#include "tests/support/lonely_pipe.hpp"
#include "tests/support/temp_dir.hpp"

namespace vorn::app {
namespace {

namespace fs = std::filesystem;
using test::call_and_wait;
using test::sentence;

class MixCommands : public ::testing::Test {
 protected:
  void SetUp() override { register_mix_commands(dispatcher_); }

  std::string root_args() const { return nlohmann::json{{"root", dir_.path().string()}}.dump(); }

  Answer session_mix(AppContext& app) { return call_and_wait(dispatcher_, app, "session_mix", root_args()); }

  // A mix as a DAWproject import keeps it: paths spelled the session's way, a bus the kick feeds.
  static review::Mix imported_mix() {
    review::Mix mix;
    mix.source = "Bitwig Studio 5.1";
    mix.buses.push_back({"b1", "Drums", std::nullopt, "submix", review::ChannelMix{}});
    // These values sit at the edges of the wording: -120 dB is told as "Fader −∞", a pan of 0.005
    // as "Pan centre", and the output id b1 by its bus name, Drums.
    const review::ChannelMix kick = test::channel_with([](review::ChannelMix& c) {
      c.volume_db = -120.0f;
      c.pan = 0.005f;
      c.output = "b1";
    });
    const review::ChannelMix snare = test::channel_with([](review::ChannelMix& c) { c.mute = true; });
    mix.tracks.push_back({"t1", "Kick In", std::nullopt, kick, {"./Audio/Kick.wav"}});
    // The backslash spelling has to match the scan's "Audio/Snare.wav", just as the kick's leading
    // "./" has to drop away.
    mix.tracks.push_back({"t2", "Snare", std::nullopt, snare, {"Audio\\Snare.wav"}});
    mix.tracks.push_back({"t3", "Gone", std::nullopt, review::ChannelMix{}, {"Audio/Gone.wav"}});
    return mix;
  }

  // Puts a scan in the state without making any audio files. The map key and rel_path are the same
  // text, and root has to be the folder that root_args sends.
  static void store_files(AppContext& app, const fs::path& root, const std::vector<std::string>& rel_paths) {
    StoredScan scan;
    for (const auto& rel : rel_paths) {
      scan::Asset asset;
      asset.id = "id-" + rel;
      asset.rel_path = rel;
      scan.emplace(rel, asset);
    }
    store_scan(app.state, root, std::move(scan));
  }

  test::TempDir dir_;
  Dispatcher dispatcher_;
};

TEST_F(MixCommands, TiesEveryScannedFileToTheTrackThatPlaysIt) {
  AppContext app;
  ASSERT_TRUE(review::write_session_mix(dir_.path(), imported_mix()));
  // Hat.wav has no track and the mix's Gone.wav isn't in this scan, so both stay out of the
  // answer.
  store_files(app, dir_.path(), {"Audio/Kick.wav", "Audio/Snare.wav", "Audio/Hat.wav"});

  const Answer answer = session_mix(app);
  ASSERT_TRUE(answer.ok) << answer.json;
  EXPECT_EQ(nlohmann::json::parse(answer.json), nlohmann::json::parse(R"({
    "source": "Bitwig Studio 5.1",
    "files": {
      "Audio/Kick.wav": {"name": "Kick In", "lines": ["Fader −∞ · Pan centre", "Output → Drums"]},
      "Audio/Snare.wav": {"name": "Snare", "lines": ["Muted"]}
    }})"));
}

TEST_F(MixCommands, AFolderNotScannedYetHasTheMixWithoutFiles) {
  AppContext app;
  ASSERT_TRUE(review::write_session_mix(dir_.path(), imported_mix()));
  const Answer answer = session_mix(app);
  ASSERT_TRUE(answer.ok) << answer.json;
  // Compared as text, so source has to come before files, which a parsed comparison wouldn't
  // notice.
  EXPECT_EQ(answer.json, R"({"source":"Bitwig Studio 5.1","files":{}})");
}

TEST_F(MixCommands, NoOrDamagedMixFileAnswersNull) {
  AppContext app;
  store_files(app, dir_.path(), {"Audio/Kick.wav"});
  EXPECT_EQ(session_mix(app).json, "null");
  // This is well-formed JSON, yet it isn't taken as a mix, and the call still succeeds with null.
  dir_.write(".vorn-mix.json", R"({"source":"x","tracks":[]})");
  const Answer damaged = session_mix(app);
  EXPECT_TRUE(damaged.ok);
  EXPECT_EQ(damaged.json, "null");
}

// A pipe where the mix belongs is refused at once with its sentence.
TEST_F(MixCommands, APipeWhereTheMixBelongsIsRefusedAtOnce) {
  AppContext app;
  const test::LonelyPipe pipe(dir_.path() / ".vorn-mix.json");
  // Opening a pipe for reading can wait until a writer comes, so the send and the wait for its
  // answer both run inside the time limit.
  const Answer answer = test::ends_within(std::chrono::seconds(10), {&pipe}, [&] {
    auto sent = test::send_call(dispatcher_, app, "session_mix", root_args());
    return sent.get();
  });
  EXPECT_EQ(sentence(answer), pipe.path().string() + " isn't a regular file, so Vorn doesn't read it.");
}

TEST_F(MixCommands, RefusesARootThatIsNotAFullExistingPath) {
  AppContext app;
  // The first root is relative, the second is full but absent, and the third call has no root key;
  // each gets its own sentence.
  EXPECT_EQ(sentence(call_and_wait(dispatcher_, app, "session_mix", R"({"root":"Song"})")),
            "That location isn't a full path Vorn can open.");
  EXPECT_EQ(sentence(call_and_wait(dispatcher_, app, "session_mix", R"({"root":"/no/such/folder"})")),
            "That folder or file can't be found. It may have been moved or the drive disconnected.");
  EXPECT_EQ(sentence(call_and_wait(dispatcher_, app, "session_mix", "{}")),
            "invalid args `root` for command `session_mix`: command session_mix missing required key root");
}

}  // namespace
}  // namespace vorn::app
