/*
 * Sends the metadata learning commands through a real dispatcher, by name and with JSON arguments,
 * and checks both the answer and what is left behind. The fixture gives each test its own data
 * folders and its own folder of music, so the saved tags, the feedback journal and the page's file
 * grants start empty. A test makes its files first, sends a command, then reads the JSON value or
 * the failure sentence. Where a command must change nothing, the test also looks at the disk, the
 * grants, the audit trail or the recorded channel messages.
 */
#include "app/commands/meta_learn.hpp"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/context.hpp"
#include "core/analysis/own_tags_json.hpp"
#include "core/analysis/own_tags_store.hpp"
#include "core/tags/tag_io.hpp"
#include "tests/support/app_folders.hpp"
#include "tests/support/audit_entries.hpp"
#include "tests/support/calls.hpp"
#include "tests/support/wav_files.hpp"

namespace vorn::app {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;
using metadata::TagField;

// Reading a folder and learning from it must both refuse with this same sentence, so the tests
// share one copy of it.
constexpr std::string_view kNoAudio = "There's no audio in this folder.";

// A short WAV at `path` carrying `tags`, written through the program's own tag writer.
void tagged_wav(const fs::path& path, const metadata::Tags& tags) {
  // The tag writer reads one file and writes another, so the untagged WAV goes under a dotted name
  // beside the target and is removed afterwards. Left there, it would be an extra file in the
  // folder under test. The signal takes the length of the path as its last argument.
  const auto plain = path.parent_path() / (".plain-" + path.filename().string());
  test::write_wav(plain, 8000, 1, audio::SampleFormat::I16, test::exact_signal(800, 1, path.string().size()));
  ASSERT_TRUE(metadata::write_tags(plain, path, tags));
  fs::remove(plain);
}

// The metadata learning commands behind a dispatcher, with the data folders in a temporary folder and a folder of
// music.
class MetaLearnCommands : public ::testing::Test {
 protected:
  MetaLearnCommands() {
    register_meta_learn_commands(dispatcher_);
    // Links in the temporary path are resolved once here, so paths built from root_ can be
    // compared as text with the paths the commands answer.
    root_ = fs::canonical(music_.path());
  }

  // Turns the arguments into JSON text, as the dispatcher takes them. The channels stay null
  // unless a test passes some, which the learning tests do because their `onEvent` argument names
  // a channel.
  Answer send(std::string name, const Json& args, std::shared_ptr<ChannelOut> channels = nullptr) {
    return test::call_and_wait(dispatcher_, app_, std::move(name), args.dump(), std::move(channels));
  }

  // Uses EXPECT because a function that returns a value can't use ASSERT. After a failed command
  // the test therefore goes on to parse the answer, with the failure's text already in the report.
  static Json answer_json(const Answer& answer) {
    EXPECT_TRUE(answer.ok) << answer.json;
    return Json::parse(answer.json);
  }

  // Only works out the path. The folder above it may not exist yet, so a test that writes the
  // store itself must create it first.
  fs::path store() const { return folders_.roaming_folder() / "own-tags.json"; }

  // Members are built in the order they are declared, so the data folders are in place before the
  // context and the dispatcher exist, and they are taken down after both.
  test::AppFolders folders_;
  test::TempDir music_;
  fs::path root_;
  AppContext app_;
  Dispatcher dispatcher_;
};

TEST_F(MetaLearnCommands, ReadFolderListsTheTagsOfEachAudioFileInPathOrder) {
  // The files are made out of order, b before A, so the sorted answer can't come from the order of
  // creation.
  tagged_wav(root_ / "b.wav", {{TagField::Title, "Bee"}, {TagField::Genre, "Rock"}});
  tagged_wav(root_ / "A.wav", {});
  tagged_wav(root_ / "c.wav", {{TagField::Bpm, "120"}});
  std::ofstream(root_ / "notes.txt") << "not audio";
  fs::create_directories(root_ / ".git");
  // This is real audio, but it lies in a dotted folder. Five files are made in all, and the count
  // of three below shows that this one and the text file are left out.
  tagged_wav(root_ / ".git" / "d.wav", {});

  const auto files = answer_json(send("meta_read_folder", {{"root", root_.string()}}));
  ASSERT_EQ(files.size(), 3u);
  EXPECT_EQ(files[0]["relPath"], "A.wav");
  EXPECT_EQ(files[1]["relPath"], "b.wav");
  EXPECT_EQ(files[2]["relPath"], "c.wav");
  EXPECT_EQ(files[1]["absPath"], (root_ / "b.wav").string());
  EXPECT_EQ(files[1]["format"], "wav");
  // The whole object is compared, so a tag the file doesn't carry must be absent rather than
  // present with an empty value.
  EXPECT_EQ(files[1]["meta"], (Json{{"title", "Bee"}, {"genre", "Rock"}}));
  EXPECT_TRUE(files[1]["error"].is_null());
  EXPECT_TRUE(app_.grants.allowed(root_ / "b.wav")) << "the page plays the files it lists";
}

TEST_F(MetaLearnCommands, ReadFolderAndLearnAnswerTheSentencesOfTheirFailures) {
  std::ofstream(root_ / "notes.txt") << "not audio";
  // Each case names its command, so the refusals of reading, learning and suggesting run through
  // one loop.
  struct Case {
    const char* command;
    Json args;
    std::string sentence;
  };
  const Case cases[] = {
      {"meta_read_folder", {{"root", root_.string()}}, std::string(kNoAudio)},
      {"meta_read_folder", {{"root", "music"}}, "That location isn't a full path Vorn can open."},
      {"meta_read_folder",
       {{"root", (root_ / "notes.txt").string()}},
       (root_ / "notes.txt").string() + " isn't a folder Vorn can open"},
      {"meta_read_folder", Json::object(),
       "invalid args `root` for command `meta_read_folder`: command meta_read_folder missing required key root"},
      {"meta_learn_tags", {{"root", root_.string()}, {"onEvent", "__CHANNEL__:4"}}, std::string(kNoAudio)},
      {"meta_suggest", {{"path", "a.wav"}}, "That location isn't a full path Vorn can open."},
  };
  // One recorder serves all the cases, so the single check after the loop proves that no refusal
  // sent a progress message first.
  auto channels = std::make_shared<test::RecordingChannels>();
  for (const auto& c : cases) {
    // The inner parentheses make a std::string first; without them this would add two character
    // pointers, which doesn't compile.
    SCOPED_TRACE(c.command + (" " + c.args.dump()));
    const auto answer = send(c.command, c.args, channels);
    EXPECT_FALSE(answer.ok);
    EXPECT_EQ(test::sentence(answer), c.sentence);
  }
  EXPECT_TRUE(channels->messages().empty());
}

TEST_F(MetaLearnCommands, ReadFolderGrantsThePageNothingOfAFolderItRefuses) {
  std::ofstream(root_ / "notes.txt") << "not audio";
  fs::create_directories(root_ / "Empty");
  fs::create_directories(root_ / "Papers");
  // A file with neither an audio extension nor audio content: a folder holding only this must be
  // refused, and the refusal must not open the file to the page.
  std::ofstream(root_ / "Papers" / "shadow") << "secret";
  struct Case {
    fs::path root;
    std::string sentence;
  };
  const Case cases[] = {
      {root_ / "Papers", std::string(kNoAudio)},
      {root_ / "Empty", std::string(kNoAudio)},
      {root_ / "notes.txt", (root_ / "notes.txt").string() + " isn't a folder Vorn can open"},
      {root_ / "Gone", "That folder or file can't be found. It may have been moved or the drive disconnected."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.root.string());
    EXPECT_EQ(test::sentence(send("meta_read_folder", {{"root", c.root.string()}})), c.sentence);
    EXPECT_FALSE(app_.grants.allowed(c.root));
    // Asked for every root, even where no such file exists, because a grant given to a whole
    // folder would show up here too.
    EXPECT_FALSE(app_.grants.allowed(c.root / "shadow"));
  }
  // Asked again once all four refusals are over, so that a grant left by a later case would be
  // caught as well.
  EXPECT_FALSE(app_.grants.allowed(root_ / "Papers" / "shadow"));
  EXPECT_FALSE(app_.grants.allowed(root_ / "notes.txt"));
}

TEST_F(MetaLearnCommands, WhyLearningCantListenIsToldBeforeItIsTriedAndIsTheSentenceATryAnswers) {
  // The reason arrives as a successful answer holding a string, whereas an attempt to learn fails
  // with the same words. That is why one side goes through answer_json and the other through
  // test::sentence.
  const auto unavailable = answer_json(send("meta_learn_unavailable", Json::object()));
  EXPECT_EQ(unavailable, Json("Vorn's music model isn't installed, so it can't listen."));

  // Learning looks for usable tags before it looks for the model, so without this genre the
  // attempt would stop at a different sentence.
  tagged_wav(root_ / "tagged.wav", {{TagField::Genre, "Ambient"}});
  const Json args{{"root", root_.string()}, {"onEvent", "__CHANNEL__:7"}};
  EXPECT_EQ(Json(test::sentence(send("meta_learn_tags", args, std::make_shared<test::RecordingChannels>()))),
            unavailable);
}

TEST_F(MetaLearnCommands, LearningSaysWhatIsMissingAndStoresNothing) {
  // A title is no tag to learn from, so this file is found as audio and still gives learning
  // nothing to use.
  tagged_wav(root_ / "untagged.wav", {{TagField::Title, "Plain"}});
  const Json args{{"root", root_.string()}, {"onEvent", "__CHANNEL__:7"}};
  auto channels = std::make_shared<test::RecordingChannels>();
  EXPECT_EQ(test::sentence(send("meta_learn_tags", args, channels)),
            "No genre, mood or instrumentation tags were found to learn from.");

  // With one genre and one mood in the folder the same call gets past the tag check and stops at
  // the model, which fixes the order of the two checks.
  tagged_wav(root_ / "tagged.wav", {{TagField::Genre, "Ambient"}, {TagField::Mood, "Calm"}});
  EXPECT_EQ(test::sentence(send("meta_learn_tags", args, channels)),
            "Vorn's music model isn't installed, so it can't listen.");
  EXPECT_TRUE(channels->messages().empty());
  EXPECT_FALSE(fs::exists(store()));
}

TEST_F(MetaLearnCommands, OwnTagsAnswerTheStoredModelWithoutItsNumbersUntilForgotten) {
  EXPECT_EQ(answer_json(send("meta_own_tags", Json::object())), Json(nullptr));

  analysis::OwnTags tags;
  tags.learnt_at_unix = 1700000000;
  tags.folder = "/music/catalogue";
  tags.files = 30;
  // The number lists are filled to their full length so that the empty arrays expected on the page
  // can't be mistaken for lists that were empty in the store.
  tags.mean.assign(analysis::kHeardValues, 0.25f);
  tags.scale.assign(analysis::kHeardValues, 2.0f);
  analysis::TagLayer layer;
  layer.value = "Ambient";
  layer.examples = 12;
  layer.used = true;
  layer.w.assign(analysis::kHeardValues, 0.5f);
  tags.tags.push_back(layer);
  // An output stream doesn't create folders, so the store's folder has to be there before the file
  // is written.
  fs::create_directories(store().parent_path());
  const auto stored = *json::write_compact(tags);
  // The unnamed stream closes at the end of this statement, so the command reads a complete file.
  // Binary mode keeps the bytes equal to `stored` for the later comparison.
  std::ofstream(store(), std::ios::binary) << stored;

  const auto page = answer_json(send("meta_own_tags", Json::object()));
  EXPECT_EQ(page["folder"], "/music/catalogue");
  EXPECT_EQ(page["files"], 30);
  // The number lists stay in the answer as empty arrays; the keys themselves are not dropped.
  EXPECT_EQ(page["mean"], Json::array());
  EXPECT_EQ(page["scale"], Json::array());
  ASSERT_EQ(page["tags"].size(), 1u);
  EXPECT_EQ(page["tags"][0]["value"], "Ambient");
  EXPECT_EQ(page["tags"][0]["w"], Json::array());
  EXPECT_EQ(test::slurp(store()), stored) << "the store keeps the numbers the page isn't sent";

  EXPECT_EQ(answer_json(send("meta_forget_tags", Json::object())), Json(nullptr));
  EXPECT_FALSE(fs::exists(store()));
  EXPECT_EQ(answer_json(send("meta_own_tags", Json::object())), Json(nullptr));
  // Forgetting a second time, with no store left to remove, still succeeds.
  EXPECT_EQ(answer_json(send("meta_forget_tags", Json::object())), Json(nullptr));
}

TEST_F(MetaLearnCommands, SuggestAnswersAListForAnAudioFile) {
  tagged_wav(root_ / "quiet.wav", {});
  const auto answer = answer_json(send("meta_suggest", {{"path", (root_ / "quiet.wav").string()}}));
  // The shape is fixed here, not the content: an empty list passes, and any suggestion given must
  // have exactly four keys, `reason` among them.
  ASSERT_TRUE(answer.is_array());
  for (const auto& suggestion : answer) {
    EXPECT_EQ(suggestion.size(), 4u);
    EXPECT_TRUE(suggestion.contains("reason"));
  }
}

TEST_F(MetaLearnCommands, ValidateListsTheProblemsOfTheValuesGiven) {
  // `fields` lists the expected problems in order. A hyphenated, too short ISRC gives one problem,
  // while the twelve-character one with a title and a tempo gives none.
  struct Case {
    Json meta;
    std::vector<std::string> fields;
  };
  const Case cases[] = {
      {{{"isrc", "GB-ABC-26"}}, {"isrc"}},
      {{{"isrc", "GBABC2600012"}, {"title", "Fine"}, {"bpm", "120"}}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.meta.dump());
    const auto problems = answer_json(send("meta_validate", {{"meta", c.meta}}));
    std::vector<std::string> fields;
    for (const auto& p : problems) {
      fields.push_back(p["field"]);
      EXPECT_FALSE(p["message"].get<std::string>().empty());
    }
    EXPECT_EQ(fields, c.fields);
  }
  // A key that is no tag field makes the command fail; it isn't listed as one more problem.
  EXPECT_FALSE(send("meta_validate", {{"meta", {{"loudness", "-14"}}}}).ok);
}

TEST_F(MetaLearnCommands, TrackDetailsAreRecordedInTheAuditTrail) {
  // The summary counts values, not fields: one mood and two genres make 3 accepted suggestions.
  // Details put accepted values before typed ones, with one line for each field, so both genres
  // share a line. A record without `how` reads as plainly confirmed.
  struct Case {
    Json record;
    std::string summary;
    std::vector<std::string> details;
  };
  const Case cases[] = {
      {{{"track", "/music/Song.wav"},
        {"how", "confirmed"},
        {"accepted", {{"mood", {"Calm"}}, {"genre", {"Pop", "Rock"}}}},
        {"typed", {{"bpm", {"120"}}}}},
       "Track details confirmed: 3 of Vorn's suggestions accepted, 1 value of your own",
       {"Genre: Pop, Rock (Vorn's suggestion, accepted)", "Mood: Calm (Vorn's suggestion, accepted)",
        "BPM: 120 (typed)"}},
      {{{"track", "/music/Song.wav"}},
       "Track details confirmed: 0 of Vorn's suggestions accepted, 0 values of your own",
       {}},
      {{{"track", "/nowhere/Gone.wav"}, {"how", "acceptSure"}, {"accepted", {{"key", {"A minor"}}}}},
       "Track details confirmed (Accept the sure ones): 1 of Vorn's suggestion accepted, 0 values of your own",
       {"Key: A minor (Vorn's suggestion, accepted)"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.summary);
    // The trail grows from case to case, so each case measures its length first and then expects
    // exactly one more entry, at the end.
    const auto before = test::audit_entries().size();
    EXPECT_EQ(answer_json(send("track_details_record", {{"record", c.record}})), Json(nullptr));
    const auto entries = test::audit_entries();
    ASSERT_EQ(entries.size(), before + 1);
    EXPECT_EQ(entries.back().action, AuditAction::TrackDetails);
    // The entry's folder field holds the path of the track itself, and its file count stays 0.
    EXPECT_EQ(entries.back().folder, c.record["track"].get<std::string>());
    EXPECT_EQ(entries.back().summary, c.summary);
    EXPECT_EQ(entries.back().details, c.details);
    EXPECT_EQ(entries.back().files, 0u);
  }

  const auto before = test::audit_entries().size();
  // This record has no `track` and a `loudness` key. It is refused, and the unchanged count shows
  // that nothing was recorded before the refusal.
  EXPECT_FALSE(send("track_details_record", {{"record", {{"accepted", {{"loudness", {"-14"}}}}}}}).ok);
  EXPECT_EQ(test::audit_entries().size(), before);
}

// The lines of the style-feedback journal, each parsed.
std::vector<Json> journal_lines(const fs::path& journal) {
  // A journal that doesn't exist yet gives an empty list, so the first case counts from 0. A line
  // that isn't whole JSON makes the parse throw, so this helper suits complete journals only.
  std::vector<Json> lines;
  std::ifstream in(journal);
  for (std::string line; std::getline(in, line);) lines.push_back(Json::parse(line));
  return lines;
}

TEST_F(MetaLearnCommands, StyleFeedbackIsKeptAsOneJournalLineWithTheTimeOfWriting) {
  const auto journal = folders_.roaming_folder() / "style-feedback.jsonl";
  const Json two_guesses = Json::array({{{"label", "Ambient"}, {"score", 0.75}, {"confidence", "high"}},
                                        {{"label", "Drone"}, {"score", 0.5}, {"confidence", "low"}}});
  // `stored_value` and `stored_file` are what the journal must hold after tidying, with null where
  // nothing was given. For example, runs of spaces shrink to one, a value of spaces only becomes
  // null, and 130 characters are cut to 120.
  struct Case {
    const char* what;
    Json feedback;
    Json stored_value;
    Json stored_file;
    std::size_t stored_guesses;
  };
  const Case cases[] = {
      {"a confirmed genre with two guesses and no file or folder",
       {{"task", "genre"}, {"action", "confirmed"}, {"value", "Ambient"}, {"guesses", two_guesses}},
       "Ambient",
       nullptr,
       2},
      {"a corrected mood from the page, its time and an unknown key ignored",
       {{"task", "mood"},
        {"action", "corrected"},
        {"value", "  Calm   and   warm "},
        {"file", "/music/a.wav"},
        {"folder", "/music"},
        {"atUnix", 12},
        {"shownAt", "later"}},
       "Calm and warm",
       "/music/a.wav",
       0},
      {"a cleared guess with a value of spaces only",
       {{"task", "genre"}, {"action", "cleared"}, {"value", "   "}},
       nullptr,
       nullptr,
       0},
      {"a value longer than 120 characters",
       {{"task", "genre"}, {"action", "confirmed"}, {"value", std::string(130, 'x')}},
       std::string(120, 'x'),
       nullptr,
       0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const auto before = journal_lines(journal).size();
    // Taken in whole seconds before the call, so the written time can't be smaller. The page's own
    // `atUnix` of 12 would fail the comparison below, which proves that the command uses its own
    // clock.
    const auto started = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
    EXPECT_EQ(answer_json(send("record_style_feedback", {{"feedback", c.feedback}})), Json(nullptr));
    const auto lines = journal_lines(journal);
    ASSERT_EQ(lines.size(), before + 1);
    const auto& line = lines.back();
    EXPECT_EQ(line["task"], c.feedback["task"]);
    EXPECT_EQ(line["action"], c.feedback["action"]);
    EXPECT_EQ(line["value"], c.stored_value);
    EXPECT_EQ(line["file"], c.stored_file);
    // A folder the page didn't send must still appear in the line, as null.
    EXPECT_EQ(line["folder"], c.feedback.value("folder", Json(nullptr)));
    EXPECT_EQ(line["guesses"].size(), c.stored_guesses);
    EXPECT_GE(line["atUnix"].get<std::int64_t>(), started);
  }
  // Read again after all the cases, so this also shows that later feedback was appended and left
  // the first line as it was.
  EXPECT_EQ(journal_lines(journal)[0]["guesses"], two_guesses);
}

TEST_F(MetaLearnCommands, StyleFeedbackAfterALineCutShortIsKeptOnALineOfItsOwn) {
  const Json first{{"task", "genre"}, {"action", "confirmed"}, {"value", "Rock"}};
  ASSERT_EQ(answer_json(send("record_style_feedback", {{"feedback", first}})), Json(nullptr));
  // An append cut short by a full disk or a kill leaves its line without its end.
  const auto journal = folders_.roaming_folder() / "style-feedback.jsonl";
  const auto size = fs::file_size(journal);
  // Taking off 20 bytes removes the line break and the end of the JSON. A plain append would then
  // join the second record to this remnant, and neither could be read.
  fs::resize_file(journal, size - 20);

  const Json second{{"task", "mood"}, {"action", "corrected"}, {"value", "Calm"}};
  ASSERT_EQ(answer_json(send("record_style_feedback", {{"feedback", second}})), Json(nullptr));
  // The program's own reader is used because it passes over the broken line, on which
  // journal_lines would throw.
  const auto kept = analysis::read_style_feedback(folders_.roaming_folder());
  ASSERT_EQ(kept.size(), 1u);
  EXPECT_EQ(kept[0].value, "Calm");
}

TEST_F(MetaLearnCommands, StyleFeedbackThatCantBeKeptSaysWhyAndLeavesTheJournalAlone) {
  const auto journal = folders_.roaming_folder() / "style-feedback.jsonl";
  // Failures over the arguments share this prefix. The two cases with a wrong task or action get
  // through the argument parsing and answer a bare sentence instead.
  const auto invalid = [](std::string_view reason) {
    return "invalid args `feedback` for command `record_style_feedback`: " + std::string(reason);
  };
  struct Case {
    Json args;
    std::string sentence;
  };
  const Case cases[] = {
      {{{"feedback", {{"task", "genre"}, {"value", "Rock"}}}}, invalid("missing field `action`")},
      {{{"feedback", {{"action", "confirmed"}}}}, invalid("missing field `task`")},
      {Json::object(), invalid("command record_style_feedback missing required key feedback")},
      {{{"feedback", {{"task", "tempo"}, {"action", "confirmed"}, {"value", "120"}}}},
       "not a genre or mood confirmation"},
      {{{"feedback", {{"task", "mood"}, {"action", "liked"}, {"value", "Calm"}}}}, "not a genre or mood confirmation"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args.dump());
    const auto answer = send("record_style_feedback", c.args);
    EXPECT_FALSE(answer.ok);
    EXPECT_EQ(test::sentence(answer), c.sentence);
  }
  // The page's time is otherwise ignored, but its type still counts: a fraction fails the command.
  const Json fraction{{"task", "genre"}, {"action", "confirmed"}, {"atUnix", 1.5}};
  EXPECT_FALSE(send("record_style_feedback", {{"feedback", fraction}}).ok);
  // Checked after every refusal above, so none of them even created the journal.
  EXPECT_FALSE(fs::exists(journal));
  const Json good{{"task", "genre"}, {"action", "confirmed"}, {"value", "Rock"}};

  // A folder where the journal should be: it can't be opened for appending.
  fs::create_directories(journal);
  const auto blocked = send("record_style_feedback", {{"feedback", good}});
  EXPECT_FALSE(blocked.ok);
  EXPECT_FALSE(test::sentence(blocked).empty());
  // The failed attempt must put nothing inside the folder. Removing it then frees the path for the
  // last check.
  EXPECT_TRUE(fs::is_empty(journal));
  fs::remove(journal);

  // With both variables unset there is nowhere to look for a data folder. `journal` was worked out
  // earlier, so the final check still looks at the usual place.
  folders_.set("XDG_CONFIG_HOME", std::nullopt);
  folders_.set("HOME", std::nullopt);
  EXPECT_EQ(test::sentence(send("record_style_feedback", {{"feedback", good}})), "Vorn couldn't find its data folder.");
  EXPECT_FALSE(fs::exists(journal));
}

}  // namespace
}  // namespace vorn::app
