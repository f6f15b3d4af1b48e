/*
 * Runs the commands for presets, spreadsheets and delivery packages through a dispatcher, with the
 * copying of audio and its undo replaced by plain file work. Each test sends JSON arguments and
 * checks the answer, the files in the destination folder and the audit trail. A package request
 * goes from the command into the replaced writer, which makes the copies, hands control back
 * through `before_publish`, and returns what was written and skipped. The undo command later takes
 * the same folder back. The commands under test write the spreadsheet and the audit entries
 * themselves; the replacement does neither.
 */
#include "app/commands/meta_packages.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/store/audit.hpp"
#include "core/metadata/write_records.hpp"
#include "core/os/digest.hpp"
#include "tests/support/app_folders.hpp"
#include "tests/support/audit_entries.hpp"
#include "tests/support/calls.hpp"
#include "tests/support/file_tree.hpp"
#include "tests/support/temp_dir.hpp"
#include "tests/support/wav_files.hpp"

namespace vorn::app {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using test::call_and_wait;
using test::sentence;

// Stand-ins for the tag write run's copies road and its undo: plain copies under "Package" in the destination
// with the copies' hashes kept, and an undo that removes the copies still as written.
struct CopiesStandIn {
  // Relative paths the copies run should report as unreadable. A test fills this before it sends
  // the package.
  std::vector<std::string> skip;
  // The stop flag as the latest run found it at its start. It is also false when no run took
  // place, so a test must check that the command succeeded as well.
  bool stop_seen = false;
  std::vector<std::string> progress_names;

  // The copying function keeps a pointer to this object, so the object has to stay where it is
  // while the commands can run. The undo function keeps nothing.
  PackageWriters writers() {
    return PackageWriters{
        .write_copies = [this](const fs::path& root, const metadata::WriteRequest& request, const Channel& progress,
                               const std::atomic<bool>& stop,
                               const delivery::BeforePublish& before_publish) -> Result<delivery::CopiesWritten> {
          // The flag is read once, before any folder is made, so a run that finds it set ends as
          // cancelled and leaves nothing on disk.
          stop_seen = stop.load();
          if (stop_seen) return std::unexpected(cancelled());
          // std::get throws when the request holds another kind of target, so a package that asked
          // for anything but copies would fail its test.
          const auto& copies = std::get<metadata::write_target::Copies>(request.target);
          delivery::CopiesWritten run{.folder = copies.destination / "Package", .written = 0, .skipped = {}};
          for (const auto& item : request.items) {
            // Sent before the skip check, so a file that ends up skipped is announced too.
            progress.send_json(json{{"name", item.rel_path}}.dump());
            if (std::find(skip.begin(), skip.end(), item.rel_path) != skip.end()) {
              run.skipped.push_back({item.rel_path, "This file couldn't be read."});
              continue;
            }
            test::write_file(run.folder / item.rel_path, test::slurp(root / item.rel_path));
            ++run.written;
          }
          // The record the real run leaves, which the package's undo looks for before it takes anything back.
          fs::create_directories(run.folder / ".vorn");
          EXPECT_TRUE(metadata::write_copies_manifest(run.folder / ".vorn" / "Vorn Audio metadata.json", {}));
          // Runs after the copies and their record are in place and before the result is returned,
          // with the skipped files at hand. This is where the command can add Metadata.csv for the
          // files that made it. The run writes straight into the folder it reports, so it passes
          // that folder for both paths.
          VORN_TRY(before_publish(run.folder, run.folder, run.skipped));
          return run;
        },
        .undo_copies = [](const fs::path& folder) -> Result<session::RemovedResult> {
          session::RemovedResult removed;
          // These are the two files SetUp creates. Removing one that isn't there returns false, so
          // a copy that was skipped doesn't add to the count.
          for (const auto* name : {"Night Drive.wav", "Night Drive Instrumental.wav"}) {
            if (fs::remove(folder / name)) ++removed.removed;
          }
          std::error_code ignored;
          // A folder can only be removed once it is empty, so the order is the record, then
          // `.vorn`, then the package folder.
          fs::remove(folder / ".vorn" / "Vorn Audio metadata.json", ignored);
          fs::remove(folder / ".vorn", ignored);
          // The removal fails if anything is left inside, and the folder then counts as kept.
          // Metadata.csv isn't removed here, so a result of false means the command had already
          // taken it away.
          removed.folder_kept = !fs::remove(folder, ignored);
          return removed;
        }};
  }
};

class MetaPackageCommands : public ::testing::Test {
 protected:
  void SetUp() override {
    register_meta_package_commands(dispatcher_);
    register_meta_package_writing_commands(dispatcher_, copies_.writers());
    // The sources hold plain words instead of audio, which is enough because the replaced writer
    // only copies bytes.
    test::write_file(root() / "Night Drive.wav", "mix");
    test::write_file(root() / "Night Drive Instrumental.wav", "instrumental");
    // The destination exists from the start, so an empty listing of it later means that nothing
    // was written there.
    fs::create_directories(out());
  }

  fs::path root() const { return folders_.dir() / "Album"; }
  fs::path out() const { return folders_.dir() / "Out"; }

  // A default argument is evaluated anew for each call, so calls that pass no channels each get a
  // recorder of their own.
  Answer call(const std::string& name, const json& args,
              std::shared_ptr<ChannelOut> channels = std::make_shared<test::RecordingChannels>()) {
    return call_and_wait(dispatcher_, app_, name, args.dump(), std::move(channels));
  }

  // Builds a complete, valid request with a preset that fills nothing and two columns, file name
  // and title. Tests that need a refusal change a single value in it, so the refusal can only come
  // from that value.
  json package_args(json items) const {
    return {{"root", root().string()},
            {"onEvent", "__CHANNEL__:4"},
            {"request",
             {{"items", std::move(items)},
              {"destination", out().string()},
              {"preset", json::parse(R"({"name":"Plain","notes":"","fills":[],"verified":false})")},
              {"columns", json::parse(R"([{"header":"File name","target":{"kind":"fileName"}},
                                          {"header":"Title","target":{"kind":"field","field":"title"}}])")}}}};
  }

  test::AppFolders folders_;
  Dispatcher dispatcher_;
  AppContext app_;
  CopiesStandIn copies_;
};

TEST_F(MetaPackageCommands, TheSmallCommandsAnswerThePresetsTheLayoutAndTheRightsLine) {
  const auto presets = call("meta_presets", json::object());
  ASSERT_TRUE(presets.ok) << presets.json;
  EXPECT_EQ(json::parse(presets.json)[1]["name"], "Rights and contact in Comments");

  const auto mapping = call("meta_vorn_mapping", json::object());
  ASSERT_TRUE(mapping.ok) << mapping.json;
  EXPECT_EQ(json::parse(mapping.json)["columns"].size(), 26u);

  const auto rights = call("meta_rights_text", json::parse(R"({"meta":{"isrc":"GB1"},"rights":{"owner":"Vorn"}})"));
  ASSERT_TRUE(rights.ok) << rights.json;
  // The code from `meta` comes first, then the owner after the sound recording sign. No year was
  // given, so none appears.
  EXPECT_EQ(json::parse(rights.json), "ISRC GB1. \u2117 Vorn.");

  // The year must be text: a JSON number is refused, not converted.
  const auto bad = call("meta_rights_text", json::parse(R"({"meta":{},"rights":{"year":2024}})"));
  EXPECT_EQ(sentence(bad),
            "invalid args `rights` for command `meta_rights_text`: invalid type: integer `2024`, expected a string");
}

TEST_F(MetaPackageCommands, AnExportKeepsALinkARowBringsAndGuessesTheOthers) {
  // The first row brings a full link and the second an explicit null, so one export shows both a
  // link that is kept and one that is guessed.
  const json files = json::parse(R"([
      {"relPath":"Night Drive.wav","meta":{},"link":{"relation":"Cue","parentTitle":"T","parentFile":"P","version":"V"}},
      {"relPath":"Night Drive Instrumental.wav","meta":{},"link":null}])");
  const json columns = json::parse(R"([{"header":"File name","target":{"kind":"fileName"}},
      {"header":"Relation","target":{"kind":"relation"}},{"header":"Parent file","target":{"kind":"parentFile"}}])");
  const auto without = call("meta_export_csv", {{"files", files}, {"columns", columns}});
  const auto with_null = call("meta_export_csv", {{"files", files}, {"columns", columns}, {"template", nullptr}});
  ASSERT_TRUE(without.ok) << without.json;
  // Leaving `template` out and sending it as null must give the same answer.
  EXPECT_EQ(with_null, without);
  // The byte-order mark is a literal of its own because a hex escape takes in every hex digit
  // after it, and the F of "File" would be one. In the rows, Cue and P come from the link as sent,
  // while "Night Drive Instrumental.wav" is matched by name to "Night Drive.wav" as its alternate.
  EXPECT_EQ(json::parse(without.json).get<std::string>(),
            "\xEF\xBB\xBF"
            "File name,Relation,Parent file\r\n"
            "Night Drive.wav,Cue,P\r\n"
            "Night Drive Instrumental.wav,Alternate,Night Drive.wav\r\n");
}

TEST_F(MetaPackageCommands, APreviewShowsThePresetsTagsAndWritesNothing) {
  auto args =
      package_args(json::parse(R"([{"relPath":"a.wav","meta":{}},{"relPath":"b.wav","meta":{"title":" B "}}])"));
  // The fill adds the rights line to the description, so both files gain the same text although
  // neither had a description.
  args["request"]["preset"] = json::parse(R"({"name":"P","notes":"","verified":false,
      "fills":[{"field":"description","template":"{rights}","mode":"addTo"}]})");
  args["request"]["rights"] = {{"owner", "Vorn"}};
  // Only the request is sent, without a root, and neither a.wav nor b.wav exists on disk. The
  // answer therefore comes from the values given, with " B " trimmed to "B".
  const auto preview = call("meta_package_preview", {{"request", args["request"]}});
  ASSERT_TRUE(preview.ok) << preview.json;
  EXPECT_EQ(json::parse(preview.json), json::parse(R"([{"relPath":"a.wav","meta":{"description":"\u2117 Vorn."}},
      {"relPath":"b.wav","meta":{"title":"B","description":"\u2117 Vorn."}}])"));
  EXPECT_TRUE(test::tree_of(out()).empty());
}

TEST_F(MetaPackageCommands, ASheetIsImportedFromUtf8Utf16OrASingleByteWesternEncoding) {
  const json files = json::parse(R"([{"relPath":"Café.wav","meta":{}}])");
  // All four byte strings spell the same sheet, so one set of expectations serves every encoding.
  struct Case {
    std::string what;
    std::string bytes;
  };
  using namespace std::string_literals;
  // A spreadsheet's "Unicode Text": UTF-16 after its byte-order mark, tab-separated.
  const std::string utf16le = "\xFF\xFE"s + "F\0i\0l\0e\0 \0n\0a\0m\0e\0\t\0T\0i\0t\0l\0e\0\r\0\n\0"s +
                              "C\0a\0f\0\xE9\0.\0w\0a\0v\0\t\0C\0a\0f\0\xE9\0 \0N\0o\0i\0r\0\r\0\n\0"s;
  // Starts from the big-endian mark and swaps each pair after the first two bytes, so F goes from
  // 46 00 to 00 46. The source string has an even length, which keeps `i + 1` in range.
  std::string utf16be = "\xFE\xFF";
  for (std::size_t i = 2; i < utf16le.size(); i += 2) utf16be += {utf16le[i + 1], utf16le[i]};
  const Case cases[] = {{"UTF-8", "File name,Title\nCaf\xC3\xA9.wav,Caf\xC3\xA9 Noir\n"},
                        {"ISO-8859-1", "File name,Title\nCaf\xE9.wav,Caf\xE9 Noir\n"},
                        {"UTF-16LE", utf16le},
                        {"UTF-16BE", utf16be}};
  for (const auto& c : cases) {
    const auto sheet = folders_.dir() / "sheet.csv";
    test::write_file(sheet, c.bytes);
    // With `columns` null the command has to match the sheet's own headings to fields.
    const auto imported = call("meta_import_csv", {{"path", sheet.string()}, {"files", files}, {"columns", nullptr}});
    ASSERT_TRUE(imported.ok) << c.what << ": " << imported.json;
    const auto rows = json::parse(imported.json)["rows"];
    ASSERT_EQ(rows.size(), 1u) << c.what;
    // The accented name must match the listed file after decoding; a wrong guess at the encoding
    // would break this match as well as the title.
    EXPECT_EQ(rows[0]["relPath"], "Café.wav") << c.what;
    EXPECT_EQ(rows[0]["values"]["title"], "Café Noir") << c.what;
  }
}

TEST_F(MetaPackageCommands, AnImportRefusesWhatIsNoSheet) {
  const auto big = folders_.dir() / "big.csv";
  {
    // The block closes the stream, so the whole file is on disk before the command looks at it.
    std::ofstream file(big, std::ios::binary);
    file << "Title\n";
    // Writing at offset 33,554,432 makes the file 33,554,433 bytes long without filling the space
    // between. The proper heading before it leaves size as the reason to refuse.
    file.seekp(32 * 1024 * 1024);
    file << "x";  // one byte past the ceiling
  }
  const auto empty = folders_.dir() / "empty.csv";
  test::write_file(empty, "");
  // Audio picked by mistake would otherwise come in as columns of junk.
  const auto audio =
      test::write_wav(folders_.dir() / "Song.wav", 48000, 2, audio::SampleFormat::I16, test::exact_signal(480, 2, 3));
  struct Case {
    json path;
    std::string sentence;
  };
  const Case cases[] = {
      {big.string(), "That file is too big to be a metadata spreadsheet."},
      {empty.string(), "This CSV is empty."},
      {audio.string(), "That file isn't a CSV spreadsheet."},
      {"relative.csv", "That location isn't a full path Vorn can open."},
  };
  for (const auto& c : cases) {
    const auto answer = call("meta_import_csv", {{"path", c.path}, {"files", json::array()}});
    EXPECT_EQ(sentence(answer), c.sentence) << c.path;
  }
}

TEST_F(MetaPackageCommands, APackageAndItsUndoLeaveAnAuditEntryEach) {
  // One of the two files is skipped, so the answer, the spreadsheet and the audit entry must all
  // speak of a single file.
  copies_.skip = {"Night Drive Instrumental.wav"};
  const auto made = call("meta_package", package_args(json::parse(R"([
      {"relPath":"Night Drive.wav","meta":{"title":"Night Drive"}},
      {"relPath":"Night Drive Instrumental.wav","meta":{"title":"Night Drive"}}])")));
  ASSERT_TRUE(made.ok) << made.json;
  const auto answer = json::parse(made.json);
  const auto folder = out() / "Package";
  // The whole answer is compared, including the skipped file with its reason, so an added or
  // renamed key would fail too.
  EXPECT_EQ(
      answer,
      (json{{"folder", folder.string()},
            {"csv", (folder / "Metadata.csv").string()},
            {"written", 1},
            {"skipped", json::array({json::array({"Night Drive Instrumental.wav", "This file couldn't be read."})})}}));
  // The skipped file has no row: the spreadsheet lists only what was delivered.
  EXPECT_EQ(test::slurp(folder / "Metadata.csv"),
            "\xEF\xBB\xBF"
            "File name,Title\r\n"
            "Night Drive.wav,Night Drive\r\n");
  EXPECT_FALSE(copies_.stop_seen);

  const auto undone = call("meta_package_undo", {{"folder", folder.string()}});
  ASSERT_TRUE(undone.ok) << undone.json;
  // Only the audio copy is counted; the spreadsheet goes as well but doesn't add to the number.
  EXPECT_EQ(json::parse(undone.json), json::parse(R"({"removed":1,"folderKept":false})"));
  EXPECT_FALSE(fs::exists(folder));

  // Entries come oldest first, the package before its undo, and each command leaves exactly one.
  const auto entries = test::audit_entries();
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0].action, AuditAction::MetadataWrite);
  EXPECT_EQ(entries[0].summary, "Delivery folder with 1 tagged files and Metadata.csv");
  EXPECT_EQ(entries[0].output, folder.string());
  EXPECT_EQ(entries[1].action, AuditAction::MetadataUndo);
  EXPECT_EQ(entries[1].summary, "Delivery folder taken back (1 files removed)");
}

TEST_F(MetaPackageCommands, APackageWithoutItemsOrRootWritesAndRecordsNothing) {
  EXPECT_EQ(sentence(call("meta_package", package_args(json::array()))), "Choose at least one file to deliver.");
  auto relative = package_args(json::parse(R"([{"relPath":"Night Drive.wav","meta":{}}])"));
  relative["root"] = "Album";
  EXPECT_EQ(sentence(call("meta_package", relative)), "That location isn't a full path Vorn can open.");
  // A relative destination would land in the folder the program started in.
  auto elsewhere = package_args(json::parse(R"([{"relPath":"Night Drive.wav","meta":{}}])"));
  elsewhere["request"]["destination"] = ".";
  EXPECT_EQ(sentence(call("meta_package", elsewhere)), "That location isn't a full path Vorn can open.");
  // Checked once after all three refusals, so none of them may have made a folder or an audit
  // entry.
  EXPECT_TRUE(test::tree_of(out()).empty());
  EXPECT_TRUE(test::audit_entries().empty());
}

TEST_F(MetaPackageCommands, AStopSentBeforeAPackageStartsDoesntStopIt) {
  // Cancels the metadata work while none is running. The package must start with the flag cleared,
  // or a stop pressed too early would end the next run.
  app_.state.build_cancel.cancel("meta");
  const auto made = call("meta_package", package_args(json::parse(R"([{"relPath":"Night Drive.wav","meta":{}}])")));
  // Success matters as much as the flag here: the replaced writer fails when it sees a stop, and
  // `stop_seen` alone would also be false if it had never been called.
  ASSERT_TRUE(made.ok) << made.json;
  EXPECT_FALSE(copies_.stop_seen);
}

}  // namespace
}  // namespace vorn::app
