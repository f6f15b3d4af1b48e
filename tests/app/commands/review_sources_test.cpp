/*
 * Drives prepare_source and prepare_files, which turn a folder, an archive or a set of picked
 * files into one root folder to work in. A folder is used in place, while archives and picks are
 * unpacked or copied below `Imports` in the data folder. Each test then looks at three things: the
 * answer, the files on disk, and the grants in app_ that say which paths may be opened. Archive
 * tests also compare the tree outside `Imports` before and after the call. The fixture keeps
 * sources under music_, apart from the data folder, so the two can be told apart.
 */
#include "app/commands/review_sources.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/context.hpp"
#include "core/review/mix.hpp"
#include "tests/support/app_folders.hpp"
#include "tests/support/bytes.hpp"
#include "tests/support/calls.hpp"
#include "tests/support/file_tree.hpp"
#include "tests/support/lonely_pipe.hpp"
#include "tests/support/zips.hpp"

namespace vorn::app {
namespace {

namespace fs = std::filesystem;
using test::tree_of;
using Json = nlohmann::json;
using test::call_and_wait;
using test::sentence;

// The smallest WAV these tests need: a format chunk and an empty data chunk, so no samples. The
// RIFF size counts what follows the size field, which is "WAVE" and both chunks but not the first
// eight bytes.
std::string tiny_wav() {
  const std::string body =
      "WAVE" + test::riff_chunk("fmt ", test::fmt_body(1, 1, 44100, 2, 16)) + test::riff_chunk("data", "");
  return "RIFF" + test::le32(static_cast<std::uint32_t>(body.size())) + body;
}

// One muted track plays two files, one by a path inside the project and one by a full path outside
// it. The master channel is there to show that it doesn't become a track of the mix.
constexpr std::string_view kDawProject = R"(<?xml version="1.0" encoding="UTF-8"?>
<Project version="1.0">
  <Structure>
    <Track id="t1" contentType="audio" name="Kick">
      <Channel id="c1" role="regular"><Mute value="true"/><Volume unit="linear" value="1.0"/></Channel>
    </Track>
    <Track id="tm" contentType="audio" name="Master"><Channel id="cm" role="master"/></Track>
  </Structure>
  <Arrangement>
    <Lanes track="t1"><Clips><Clip><Audio><File path="audio/kick.wav"/></Audio></Clip>
      <Clip><Audio><File path="/home/sender/other.wav"/></Audio></Clip></Clips></Lanes>
  </Arrangement>
</Project>
)";

class SourceCommands : public ::testing::Test {
 protected:
  SourceCommands() {
    register_source_commands(dispatcher_);
    // canonical needs a path that exists, so it is applied to the test folder before "music" is
    // added. With links resolved, paths built from music_ can be compared with those in the
    // answers.
    music_ = fs::canonical(folders_.dir().path()) / "music";
    fs::create_directories(music_);
    // The data folder is the program's to make on any call; only what goes beside `Imports` matters here.
    fs::create_directories(folders_.local_folder());
  }

  Answer prepare_source(const fs::path& path) {
    return call_and_wait(dispatcher_, app_, "prepare_source", Json{{"path", path.string()}}.dump());
  }
  Answer prepare_files(const std::vector<std::string>& paths) {
    return call_and_wait(dispatcher_, app_, "prepare_files", Json{{"paths", paths}}.dump());
  }

  fs::path imports() const { return folders_.local_folder() / "Imports"; }
  fs::path write(const std::string& rel, std::string_view bytes) {
    // The parent folders are made first, so a test can name a nested file such as "Song/kick.wav"
    // in one step.
    fs::create_directories((music_ / rel).parent_path());
    return folders_.dir().write("music/" + rel, bytes);
  }
  // Everything the test's folders hold apart from `Imports`: what a source command must never add to.
  std::set<std::string> outside_imports() const {
    std::set<std::string> out;
    // tree_of ends folder names with a slash, so this prefix drops the `Imports` folder itself as
    // well as its contents, while a neighbour such as "Imports2/" would still be seen.
    // fs::relative also works before `Imports` exists.
    const std::string prefix = fs::relative(imports(), folders_.dir().path()).generic_string() + "/";
    for (const auto& p : tree_of(folders_.dir().path())) {
      if (!p.starts_with(prefix)) out.insert(p);
    }
    return out;
  }

  static Json parsed(const Answer& answer) {
    EXPECT_TRUE(answer.ok) << answer.json;
    return answer.ok ? Json::parse(answer.json) : Json();
  }

  test::AppFolders folders_;
  AppContext app_;
  Dispatcher dispatcher_;
  fs::path music_;
};

TEST_F(SourceCommands, UsesAFolderWhereItIs) {
  write("Song/kick.wav", tiny_wav());
  const Answer answer = prepare_source(music_ / "Song");
  ASSERT_TRUE(answer.ok) << answer.json;
  // The whole text is compared, so the order of the keys and the nulls for a plain folder are part
  // of the check.
  EXPECT_EQ(answer.json, R"({"root":)" + Json((music_ / "Song").string()).dump() +
                             R"(,"fromZip":null,"skipped":[],"mixSource":null})");
  EXPECT_FALSE(fs::exists(imports()));
  // The grant is given for the folder but asked about a file in it, so it has to reach down the
  // tree.
  EXPECT_TRUE(app_.grants.allowed(music_ / "Song" / "kick.wav"));
}

TEST_F(SourceCommands, NamesTheMixAFolderKeeps) {
  review::Mix mix;
  mix.source = "Earlier.dawproject";
  fs::create_directories(music_ / "Song");
  ASSERT_TRUE(review::write_session_mix(music_ / "Song", mix).has_value());
  EXPECT_EQ(parsed(prepare_source(music_ / "Song"))["mixSource"], "Earlier.dawproject");
}

TEST_F(SourceCommands, UnpacksAZipIntoImports) {
  const fs::path zip = music_ / "Stems.zip";
  // The last two entries are system leftovers. They are neither unpacked nor told as skipped,
  // which is why the skipped list is expected to be empty.
  test::write_zip(zip,
                  {{"Stems/kick.wav", tiny_wav()}, {"__MACOSX/Stems/._kick.wav", "junk"}, {"Stems/.DS_Store", "x"}});
  // Taken after the zip is written, so the zip itself is in both listings and a difference can
  // come only from the command.
  const auto before = outside_imports();
  const Json answer = parsed(prepare_source(zip));
  const fs::path root = answer["root"].get<std::string>();
  EXPECT_EQ(root, imports() / "Stems");
  EXPECT_EQ(answer["fromZip"], "Stems.zip");
  EXPECT_EQ(answer["skipped"], Json::array());
  EXPECT_TRUE(answer["mixSource"].is_null());
  // The archive's own top folder is kept below the one named after the zip, so the file ends up at
  // Imports/Stems/Stems/kick.wav.
  EXPECT_EQ(tree_of(root), (std::set<std::string>{"Stems/", "Stems/kick.wav"}));
  EXPECT_TRUE(app_.grants.allowed(root / "Stems" / "kick.wav"));
  EXPECT_EQ(outside_imports(), before);
}

TEST_F(SourceCommands, ImportsTheMixOfADawprojectFile) {
  const fs::path project = music_ / "Song.dawproject";
  test::write_zip(project, {{"project.xml", std::string(kDawProject)}, {"audio/kick.wav", tiny_wav()}});
  const Json answer = parsed(prepare_source(project));
  const fs::path root = answer["root"].get<std::string>();
  EXPECT_EQ(root, imports() / "Song");
  EXPECT_EQ(answer["fromZip"], "Song.dawproject");
  EXPECT_EQ(answer["mixSource"], "Song.dawproject");
  EXPECT_EQ(answer["skipped"],
            Json::parse(R"([["/home/sender/other.wav","it lies outside the project, so Vorn didn't copy it"]])"));
  EXPECT_TRUE(fs::exists(root / "audio" / "kick.wav"));
  // Reading can fail or find no mix; value_or turns a failure into an empty optional too, so the
  // one check below covers both.
  const auto mix = review::read_session_mix(root).value_or(std::nullopt);
  ASSERT_TRUE(mix.has_value());
  ASSERT_EQ(mix->tracks.size(), 1u);
  EXPECT_TRUE(mix->tracks[0].channel.mute);
  // The project gives the volume as a linear 1.0, and 20·log10(1.0) is 0 dB.
  EXPECT_EQ(mix->tracks[0].channel.volume_db, 0.0f);
  EXPECT_EQ(mix->tracks[0].files, (std::vector<std::string>{"audio/kick.wav"}));
}

TEST_F(SourceCommands, KeepsTheUnpackedFolderWhenTheProjectIsntADawproject) {
  const fs::path zip = music_ / "Odd.zip";
  test::write_zip(zip, {{"project.xml", "<Session/>"}, {"kick.wav", tiny_wav()}});
  // The name ends in .zip, so it is the project.xml inside that has the archive read as a project.
  // That happens after unpacking, and the failure leaves the unpacked files in place.
  EXPECT_EQ(sentence(prepare_source(zip)), "This isn't a DAWproject file.");
  EXPECT_TRUE(fs::exists(imports() / "Odd" / "kick.wav"));
}

TEST_F(SourceCommands, RefusesWhatIsNeitherAFolderNorAZip) {
  const std::string drop = "Drop a folder, a zip file or some audio files.";
  EXPECT_EQ(sentence(prepare_source(write("kick.wav", tiny_wav()))), drop);
  // The ending alone isn't enough: this file has a project's name but plain text inside, so it is
  // refused like the WAV.
  EXPECT_EQ(sentence(prepare_source(write("Fake.dawproject", "<Project/>"))), drop);
  EXPECT_EQ(sentence(prepare_source(fs::path("relative/Stems.zip"))), "That location isn't a full path Vorn can open.");
  EXPECT_EQ(sentence(prepare_source(music_ / "gone.zip")),
            "That folder or file can't be found. It may have been moved or the drive disconnected.");
  EXPECT_TRUE(sentence(call_and_wait(dispatcher_, app_, "prepare_source", "{}")).starts_with("invalid args `path`"));
  // Each refusal above has to come before the import folder is made.
  EXPECT_FALSE(fs::exists(imports()));
}

TEST_F(SourceCommands, AFolderWhoseKeptMixCantBeReadIsGrantedNothing) {
  write("Song/kick.wav", tiny_wav());
  // The pipe takes the place of the kept mix while the folder itself is fine. A failed call must
  // leave no grant behind, neither for the folder nor for a file in it.
  const test::LonelyPipe pipe(music_ / "Song" / ".vorn-mix.json");
  const Answer answer =
      test::ends_within(std::chrono::seconds(30), {&pipe}, [&] { return prepare_source(music_ / "Song"); });
  EXPECT_EQ(sentence(answer), pipe.path().string() + " isn't a regular file, so Vorn doesn't read it.");
  EXPECT_FALSE(app_.grants.allowed(music_ / "Song" / "kick.wav"));
  EXPECT_FALSE(app_.grants.allowed(music_ / "Song"));
}

// More pipes than the task pool has workers: each call is refused at once, so none holds a worker and the next
// ordinary call is answered as usual.
TEST_F(SourceCommands, RefusesPipesAtOnceWithoutHoldingUpTheWorkers) {
  // stuck_on keeps plain pointers to the pipes. Holding each pipe by unique_ptr keeps its address
  // the same when the vector grows.
  std::vector<std::unique_ptr<test::LonelyPipe>> pipes;
  std::vector<const test::LonelyPipe*> stuck_on;
  for (int i = 0; i < 40; ++i) {
    pipes.push_back(std::make_unique<test::LonelyPipe>(music_ / ("Stems " + std::to_string(i) + ".zip")));
    stuck_on.push_back(pipes.back().get());
  }
  const auto answers = test::ends_within(std::chrono::seconds(30), stuck_on, [&] {
    // All the calls are sent before the first answer is awaited, so they are under way together;
    // waiting after each send would tie up one worker at most.
    std::vector<std::future<Answer>> sent;
    for (const auto& pipe : pipes) {
      sent.push_back(
          test::send_call(dispatcher_, app_, "prepare_source", Json{{"path", pipe->path().string()}}.dump()));
    }
    std::vector<Answer> answered;
    // Answers are collected in the order of sending, so answers[i] belongs to pipes[i] in the
    // checks below.
    for (auto& answer : sent) answered.push_back(answer.get());
    return answered;
  });
  ASSERT_EQ(answers.size(), pipes.size());
  for (std::size_t i = 0; i < pipes.size(); ++i) {
    EXPECT_EQ(sentence(answers[i]), pipes[i]->path().string() + " isn't a regular file, so Vorn doesn't read it.");
  }
  write("Song/kick.wav", tiny_wav());
  EXPECT_TRUE(prepare_source(music_ / "Song").ok);
  EXPECT_FALSE(fs::exists(imports()));
}

// Hostile archives through the command: refused or trimmed with their sentence, and never a byte outside Imports.
TEST_F(SourceCommands, NeverWritesOutsideImportsForAHostileArchive) {
  // The full path that the "absolute" case asks for, looked for again after every case.
  const std::string escape = (music_ / "escaped.wav").string();
  struct Case {
    std::string what;
    std::vector<test::RawZipEntry> entries;
    std::string failure;  // empty when the archive unpacks with items left out
  };
  // Sizes given after the contents are the ones the archive claims. The bomb claims 300 << 20 =
  // 314572800 bytes for 1024 stored, a ratio of 307200; the liar holds 4096 bytes but claims 16.
  // In the link case the second entry would be written through the first if that were made as a
  // real link.
  const std::vector<Case> cases = {
      {"traversal", {{"../../../music/escaped.wav", "x"}, {"ok.wav", "ok"}}, ""},
      {"absolute", {{escape, "x"}, {"ok.wav", "ok"}}, ""},
      {"drive letter", {{"C:\\escaped.wav", "x"}, {"ok.wav", "ok"}}, ""},
      {"symbolic link", {{"link", "../../../music", {}, {}, 3, 0120777}, {"link/escaped.wav", "x"}}, ""},
      {"duplicates", {{"ok.wav", "ok"}, {"ok.wav", "again"}}, ""},
      {"ratio bomb",
       {{"bomb.wav", std::string(1024, '\0'), 300u << 20}},
       "This archive can't be opened safely: bomb.wav expands 307200x, which looks like a zip bomb"},
      {"lying size",
       {{"liar.wav", std::string(4096, 'x'), 16}},
       "This archive can't be opened safely: liar.wav couldn't be extracted (it holds more than the archive says it "
       "does)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const fs::path zip = test::write_raw_zip(music_ / "hostile.zip", c.entries);
    // Taken anew in each round, once the archive is in place, so earlier rounds don't count as a
    // change.
    const auto before = outside_imports();
    const Answer answer = call_and_wait(dispatcher_, app_, "prepare_source", Json{{"path", zip.string()}}.dump());
    if (c.failure.empty()) {
      EXPECT_TRUE(answer.ok) << answer.json;
      // Success alone isn't enough here: the entry left out has to be told to the user.
      EXPECT_FALSE(Json::parse(answer.json)["skipped"].empty());
    } else {
      EXPECT_EQ(sentence(answer), c.failure);
    }
    EXPECT_EQ(outside_imports(), before);
    EXPECT_FALSE(fs::exists(escape));
  }
}

TEST_F(SourceCommands, SaysWhenItHasNoWorkingFolder) {
  const fs::path zip = music_ / "Stems.zip";
  test::write_zip(zip, {{"kick.wav", tiny_wav()}});
  const auto kick = write("Drums/kick.wav", tiny_wav());
  // The data folder can't be made under a plain file.
  const fs::path blocker = write("blocker", "a file");
  // Set after the sources are written, and tried with both commands, since each needs `Imports`
  // for what it unpacks or copies.
  folders_.set("XDG_DATA_HOME", blocker / "share");
  EXPECT_EQ(sentence(prepare_source(zip)), "Vorn couldn't find its working folder.");
  EXPECT_EQ(sentence(prepare_files({kick.string()})), "Vorn couldn't find its working folder.");
}

TEST_F(SourceCommands, GathersPickedFiles) {
  const auto kick = write("Drums/kick.wav", tiny_wav());
  const auto notes = write("Drums/notes.txt", "a text file");
  const Answer answer = prepare_files({kick.string(), notes.string()});
  ASSERT_TRUE(answer.ok) << answer.json;
  // The folder is named after the one the picks came from and counts the files taken, not those
  // picked: two picks, one of them text, give "(1 files)".
  const fs::path root = imports() / "Drums (1 files)";
  EXPECT_EQ(answer.json,
            R"({"root":)" + Json(root.string()).dump() +
                R"(,"fromZip":null,"skipped":[["notes.txt","it isn't an audio or MIDI file"]],"mixSource":null})");
  EXPECT_TRUE(fs::exists(root / "kick.wav"));
  EXPECT_TRUE(app_.grants.allowed(root / "kick.wav"));
  // The same picks again find the same folder.
  EXPECT_EQ(prepare_files({kick.string(), notes.string()}), answer);
}

TEST_F(SourceCommands, RefusesPicksItCantTake) {
  const auto kick = write("Drums/kick.wav", tiny_wav());
  const auto notes = write("Drums/notes.txt", "a text file");
  EXPECT_EQ(sentence(prepare_files({})), "Choose at least one audio file.");
  // The bad path comes second here and first in the next call. Either way nothing is copied, so
  // all paths have to be checked before the first copy.
  EXPECT_EQ(sentence(prepare_files({kick.string(), "Drums/snare.wav"})),
            "That location isn't a full path Vorn can open.");
  EXPECT_EQ(sentence(prepare_files({"snare.wav", kick.string()})), "That location isn't a full path Vorn can open.");
  EXPECT_FALSE(fs::exists(imports()));
  // This pick has a good path and fails by its kind, so it gets further than the calls above;
  // still, no empty folder may stay behind in `Imports`.
  EXPECT_EQ(sentence(prepare_files({notes.string()})), "none of those is an audio file Vorn can read");
  EXPECT_TRUE(tree_of(imports()).empty());
  // A single text where a list is expected is refused while the arguments are read.
  EXPECT_TRUE(sentence(call_and_wait(dispatcher_, app_, "prepare_files", R"({"paths":"x"})"))
                  .starts_with("invalid args `paths`"));
}

}  // namespace
}  // namespace vorn::app
