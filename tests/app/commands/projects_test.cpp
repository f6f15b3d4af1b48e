#include "app/commands/projects.hpp"

#include <chrono>
#include <filesystem>
#include <future>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "app/clock.hpp"
#include "app/context.hpp"
#include "app/store/projects.hpp"
#include "core/os/file_lock.hpp"
#include "core/os/whole_file.hpp"
#include "tests/support/app_folders.hpp"
#include "tests/support/file_tree.hpp"
#include "tests/support/temp_dir.hpp"

namespace vorn::app {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;

constexpr std::string_view kNotFullToOpen = "That location isn't a full path Vorn can open.";
constexpr std::string_view kNotFound =
    "That folder or file can't be found. It may have been moved or the drive disconnected.";

Answer null_answer() { return success_answer("null"); }
Answer failure(std::string_view sentence) { return failure_answer(sentence); }

// A failure's sentence as the page shows it.
std::string sentence_in(const Answer& answer) {
  const auto text = Json::parse(answer.json);
  return text.is_string() ? text.get<std::string>() : answer.json;
}

// The project commands behind a dispatcher, with the data folders in a temporary folder and one folder of music.
class ProjectCommands : public ::testing::Test {
 protected:
  ProjectCommands() {
    register_project_commands(dispatcher_);
    song_ = fs::canonical(music_.path()) / "Song";
    fs::create_directories(song_);
  }

  // Sends one call and waits for its answer, however the command runs.
  Answer send(std::string name, Json args) {
    auto promise = std::make_shared<std::promise<Answer>>();
    auto answered = promise->get_future();
    Call call;
    call.name = std::move(name);
    call.args = std::move(args);
    call.app = &app_;
    call.resolve = Resolver([promise](Answer answer) { promise->set_value(std::move(answer)); });
    dispatcher_.handle(std::move(call));
    if (answered.wait_for(std::chrono::minutes(1)) != std::future_status::ready) return failure("no answer");
    return answered.get();
  }

  Answer touch(const std::string& root, std::uint32_t files, std::uint32_t tracks) {
    return send("touch_project", {{"root", root}, {"files", files}, {"tracks", tracks}});
  }

  std::optional<ProjectFile> stored(const fs::path& root) { return read_project(*projects_path(root)); }

  // The two commands that write the song's stored file, each with arguments it takes.
  struct StoreWriter {
    std::string name;
    Json args;
  };
  std::vector<StoreWriter> store_writers() const {
    const Json project = {{"version", 1}, {"root", song_.string()}, {"decisions", Json::object()}};
    return {{"touch_project", {{"root", song_.string()}, {"files", 1}, {"tracks", 1}}},
            {"save_project", {{"project", project}}}};
  }

  test::AppFolders folders_;
  test::TempDir music_;
  fs::path song_;
  AppContext app_;
  Dispatcher dispatcher_;
};

TEST_F(ProjectCommands, SaveStoresTheChoicesUnderTheCanonicalRootWithUnknownMeta) {
  const Json project = {
      {"version", 1},
      {"root", song_.string() + "/../Song/."},
      {"decisions", {{"a1", {{"group", "leadVocal"}, {"name", "Vox"}, {"colour", "red"}}}}},
      {"clean", {{"dismiss:abc:clip", {{"keep", "dismiss"}}}}},
      {"meta", {{"lastOpened", 5}, {"files", 1}, {"tracks", 1}}},
  };
  ASSERT_EQ(send("save_project", {{"project", project}}), null_answer());

  const auto record = stored(song_);
  ASSERT_TRUE(record);
  EXPECT_EQ(record->root, song_);
  EXPECT_EQ(record->meta, ProjectMeta{});
  EXPECT_EQ(record->decisions.at("a1"),
            (ArrangeDecision{lexicon::TrackGroup::Vocals, "Vox", std::nullopt, std::nullopt}));
  EXPECT_EQ(record->clean.at("dismiss:abc:clip"), (Json{{"keep", "dismiss"}}));

  // Any spelling of the folder finds the same file.
  const Answer loaded = send("load_project", {{"root", song_.string() + "//"}});
  EXPECT_EQ(loaded, success_answer(*json::write_compact(*record)));
}

TEST_F(ProjectCommands, TouchMarksTheFolderOpenedAndSaveNeverChangesThat) {
  const auto before = now_unix_secs();
  ASSERT_EQ(touch(song_.string(), 3, 2), null_answer());
  const auto after = now_unix_secs();
  const auto first = stored(song_);
  ASSERT_TRUE(first);
  ASSERT_TRUE(first->meta.last_opened);
  EXPECT_GE(*first->meta.last_opened, before);
  EXPECT_LE(*first->meta.last_opened, after);
  EXPECT_EQ(first->meta.files, 3u);
  EXPECT_EQ(first->meta.tracks, 2u);

  const Json project = {{"version", 1},
                        {"root", song_.string()},
                        {"decisions", {{"a1", {{"group", "bass"}, {"name", "Bass"}, {"order", 2}}}}},
                        {"meta", {{"lastOpened", 1}, {"files", 99}, {"tracks", 99}}}};
  ASSERT_EQ(send("save_project", {{"project", project}}), null_answer());
  const auto saved = stored(song_);
  ASSERT_TRUE(saved);
  EXPECT_EQ(saved->meta, first->meta);
  EXPECT_EQ(saved->decisions.size(), 1u);

  ASSERT_EQ(touch(song_.string(), 5, 4), null_answer());
  const auto second = stored(song_);
  ASSERT_TRUE(second);
  EXPECT_EQ(second->decisions, saved->decisions);
  EXPECT_EQ(second->root, saved->root);
  EXPECT_EQ(second->meta.files, 5u);
  EXPECT_EQ(second->meta.tracks, 4u);
}

TEST_F(ProjectCommands, AStoredRecordOfAnotherFolderIsNeverHandedOutAndTouchStartsAfresh) {
  ProjectFile other;
  other.root = "/somewhere/else";
  other.decisions["a1"] = ArrangeDecision{lexicon::TrackGroup::Drums, "Kick", 1, std::nullopt};
  other.meta.last_opened = 10;
  ASSERT_TRUE(write_project(*projects_path(song_), other));

  EXPECT_EQ(send("load_project", {{"root", song_.string()}}), null_answer());
  ASSERT_EQ(touch(song_.string(), 1, 1), null_answer());
  const auto fresh = stored(song_);
  ASSERT_TRUE(fresh);
  EXPECT_EQ(fresh->root, song_);
  EXPECT_TRUE(fresh->decisions.empty());
  EXPECT_EQ(fresh->version, 1u);
}

TEST_F(ProjectCommands, LoadOfAFolderNeverStoredIsNull) {
  EXPECT_EQ(send("load_project", {{"root", song_.string()}}), null_answer());
}

TEST_F(ProjectCommands, PathsThatCantBeUsedAnswerThePathSentences) {
  const std::string missing = (music_ / "Missing").string();
  const Json relative_project = {{"version", 1}, {"root", "Music/Song"}};
  const Json missing_project = {{"version", 1}, {"root", missing}};
  const struct {
    std::string name;
    Json args;
    std::string_view sentence;
  } cases[] = {
      {"save_project", {{"project", relative_project}}, kNotFullToOpen},
      {"save_project", {{"project", missing_project}}, kNotFound},
      {"touch_project", {{"root", ""}, {"files", 1}, {"tracks", 1}}, kNotFullToOpen},
      {"touch_project", {{"root", missing}, {"files", 1}, {"tracks", 1}}, kNotFound},
      {"load_project", {{"root", "Song"}}, kNotFullToOpen},
      {"load_project", {{"root", missing}}, kNotFound},
      {"forget_project", {{"root", "Music/Song"}}, "That location isn't a full path."},
  };
  for (const auto& c : cases) EXPECT_EQ(send(c.name, c.args), failure(c.sentence)) << c.name << ' ' << c.args;
  EXPECT_FALSE(fs::exists(folders_.roaming_folder() / "Projects"));
}

// A newer Vorn's file of a folder's choices may hold what this one doesn't know of: neither writer replaces it,
// whether its fields read here or not, and each says why, naming the file; it still opens.
TEST_F(ProjectCommands, AFileSavedByANewerVersionIsNeverWrittenOver) {
  const fs::path file = *projects_path(song_);
  fs::create_directories(file.parent_path());
  const std::string readable =
      Json{{"version", 2}, {"root", song_.string()}, {"decisions", Json::object()}, {"stacks", {{"s1", {"a", "b"}}}}}
          .dump(2);
  const std::string other_shape = R"({"version": 3, "root": 7, "decisions": []})";
  for (const std::string& text : {readable, other_shape}) {
    for (const auto& writer : store_writers()) {
      test::write_file(file, text);
      EXPECT_EQ(sentence_in(send(writer.name, writer.args)),
                "The choices saved for this folder were saved by a newer version of Vorn (" + file.string() +
                    "). Update Vorn to change them.")
          << writer.name;
      EXPECT_EQ(test::slurp(file), text) << writer.name;
    }
  }
  EXPECT_FALSE(fs::exists(file.parent_path() / (file.stem().string() + ".damaged.json")));
  test::write_file(file, readable);
  EXPECT_TRUE(stored(song_)) << "it still opens";
}

TEST_F(ProjectCommands, ArgumentsOfTheWrongShapeEndTheCallBeforeTheBody) {
  const struct {
    std::string name;
    Json args;
    std::string_view sentence;
  } cases[] = {
      {"save_project", Json::object(),
       "invalid args `project` for command `save_project`: command save_project missing required key project"},
      {"save_project",
       {{"project", {{"root", "/m"}}}},
       "invalid args `project` for command `save_project`: missing field `version`"},
      {"save_project",
       {{"project", {{"version", 1}, {"root", "/m"}, {"meta", {{"files", -1}}}}}},
       "invalid args `project` for command `save_project`: invalid value: integer `-1`, expected u32"},
      {"touch_project",
       {{"root", "/m"}, {"files", -1}, {"tracks", 1}},
       "invalid args `files` for command `touch_project`: invalid value: integer `-1`, expected u32"},
      {"touch_project",
       {{"root", "/m"}, {"files", 1.5}, {"tracks", 1}},
       "invalid args `files` for command `touch_project`: invalid type: floating point `1.5`, expected u32"},
      {"touch_project",
       {{"Root", "/m"}, {"files", 1}, {"tracks", 1}},
       "invalid args `root` for command `touch_project`: command touch_project missing required key root"},
  };
  for (const auto& c : cases) EXPECT_EQ(send(c.name, c.args), failure(c.sentence)) << c.args;
}

TEST_F(ProjectCommands, ForgetDeletesTheFileNamedByTheRootTextAsSent) {
  const std::string gone = "/music/Long gone/";
  ProjectFile record;
  record.root = gone;
  record.meta.last_opened = 10;
  const auto file = *projects_path(gone);
  ASSERT_TRUE(write_project(file, record));
  const auto other = *projects_path("/music/Long gone");
  ASSERT_TRUE(write_project(other, record));

  EXPECT_EQ(send("forget_project", {{"root", gone}}), null_answer());
  EXPECT_FALSE(fs::exists(file));
  EXPECT_TRUE(fs::exists(other));
  EXPECT_EQ(send("forget_project", {{"root", gone}}), null_answer());

  // A folder where the file should be is not deleted.
  fs::create_directories(file / "inside");
  const Answer refused = send("forget_project", {{"root", gone}});
  EXPECT_FALSE(refused.ok);
  EXPECT_TRUE(sentence_in(refused).starts_with("Couldn't remove it from the list: ")) << refused.json;
  EXPECT_TRUE(fs::is_directory(file / "inside"));
}

TEST_F(ProjectCommands, AFailedSaveAnswersTheWritersSentence) {
  fs::create_directories(folders_.roaming_folder());
  folders_.dir().write("config/audio.vorn.desktop/Projects", "a file where the folder should be");
  const Answer answer = send("save_project", {{"project", {{"version", 1}, {"root", song_.string()}}}});
  EXPECT_FALSE(answer.ok);
  EXPECT_TRUE(sentence_in(answer).starts_with("Couldn't create Vorn's data folder: ")) << answer.json;
}

TEST_F(ProjectCommands, ListAnswersTheRecentRowsAndAnEmptyListBeforeAnything) {
  EXPECT_EQ(send("list_projects", Json::object()), success_answer("[]"));
  EXPECT_EQ(send("list_projects", Json::object()), success_answer("[]"));

  ASSERT_EQ(touch(song_.string(), 3, 2), null_answer());
  ASSERT_EQ(send("save_project", {{"project", {{"version", 1}, {"root", music_.path().string()}}}}), null_answer());
  const auto opened = stored(song_)->meta.last_opened;
  ASSERT_TRUE(opened);
  const Json expected = Json::array({{{"root", song_.string()},
                                      {"name", "Song"},
                                      {"lastOpened", *opened},
                                      {"files", 3},
                                      {"tracks", 2},
                                      {"exists", true}}});
  const Answer listed = send("list_projects", Json::object());
  ASSERT_TRUE(listed.ok) << listed.json;
  EXPECT_EQ(Json::parse(listed.json), expected);
}

TEST_F(ProjectCommands, ListTakesTheNewestTwentyOfTwentyFive) {
  for (int i = 0; i < 25; ++i) {
    ProjectFile record;
    record.root = "/music/Song " + std::to_string(i);
    // Written oldest-last, so the listing order is not the answer's order.
    record.meta.last_opened = 2'000 - 10 * i;
    ASSERT_TRUE(write_project(*projects_path(record.root), record));
  }
  const Answer listed = send("list_projects", Json::object());
  ASSERT_TRUE(listed.ok) << listed.json;
  const auto rows = Json::parse(listed.json);
  ASSERT_EQ(rows.size(), 20u);
  for (std::size_t k = 0; k < rows.size(); ++k) {
    EXPECT_EQ(rows[k]["root"], "/music/Song " + std::to_string(k));
    EXPECT_EQ(rows[k]["files"], nullptr);
  }
}

TEST_F(ProjectCommands, WithoutADataFolderTheStoreCommandsSaySo) {
  for (const char* name : {"HOME", "XDG_CONFIG_HOME"}) folders_.set(name, {});
  const Answer no_folder = failure("Vorn couldn't find its data folder.");
  EXPECT_EQ(send("list_projects", Json::object()), no_folder);
  EXPECT_EQ(touch(song_.string(), 1, 1), no_folder);
  EXPECT_EQ(send("forget_project", {{"root", song_.string()}}), no_folder);
}

TEST_F(ProjectCommands, AStoredFileThatDoesntReadIsMovedAsideNotWrittenOver) {
  const auto cases = store_writers();
  const fs::path file = *projects_path(song_);
  ProjectFile kept;
  kept.root = song_;
  kept.decisions["a1"] = ArrangeDecision{lexicon::TrackGroup::Drums, "Kick", 1, std::nullopt};
  kept.meta.last_opened = 10;
  ASSERT_TRUE(write_project(file, kept));
  // Cut short as a full disk or a crash of another program might leave it.
  std::string text = test::slurp(file);
  text.resize(text.size() / 2);
  std::vector<std::string> asides = {"damaged.json", "damaged 2.json"};
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const auto& c = cases[i];
    ASSERT_TRUE(os::write_whole_file(file, text));
    ASSERT_EQ(send(c.name, c.args), null_answer()) << c.name;
    fs::path aside = file;
    aside.replace_extension(asides[i]);
    EXPECT_EQ(test::slurp(aside), text) << c.name << ": what the file held is kept beside it";
    const auto now = stored(song_);
    ASSERT_TRUE(now) << c.name;
    EXPECT_EQ(now->root, song_) << c.name;
  }
  // The copies set aside stay out of the Recent list.
  ASSERT_EQ(touch(song_.string(), 2, 2), null_answer());
  const Answer listed = send("list_projects", Json::object());
  ASSERT_TRUE(listed.ok) << listed.json;
  EXPECT_EQ(Json::parse(listed.json).size(), 1u) << listed.json;
}

TEST_F(ProjectCommands, TouchAndSaveWaitForTheStoresLockHeldByAnotherProgram) {
  const auto cases = store_writers();
  const fs::path file = *projects_path(song_);
  fs::create_directories(file.parent_path());
  for (const auto& c : cases) {
    auto lock = os::FileLock::take(file.parent_path() / ".projects.lock");
    ASSERT_TRUE(lock) << c.name;
    std::optional<os::FileLock> held(std::move(*lock));
    auto promise = std::make_shared<std::promise<Answer>>();
    auto answered = promise->get_future();
    Call call;
    call.name = c.name;
    call.args = c.args;
    call.app = &app_;
    call.resolve = Resolver([promise](Answer answer) { promise->set_value(std::move(answer)); });
    dispatcher_.handle(std::move(call));
    EXPECT_EQ(answered.wait_for(std::chrono::milliseconds(300)), std::future_status::timeout)
        << c.name << " changed the store while another program held its lock";
    held.reset();
    ASSERT_EQ(answered.wait_for(std::chrono::minutes(1)), std::future_status::ready) << c.name;
    EXPECT_EQ(answered.get(), null_answer()) << c.name;
  }
}

}  // namespace
}  // namespace vorn::app
