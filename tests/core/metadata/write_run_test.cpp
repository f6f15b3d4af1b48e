/*
 * Runs real tag writes on small audio trees and checks both the returned result and what is left
 * on disk. Tests build a source folder, send a request through the fixture to `run_tag_writes`,
 * then compare tags, bytes and directory listings with what stood there before. An in-place run
 * puts backups and a journal in a set below the source folder, while a copies run builds a folder
 * in a separate destination, so the two differ in what a stop or a refusal leaves behind. Several
 * tests also call `plan_tag_writes`, whose refusals have to match the ones the run reports. A
 * second group checks the free-space arithmetic and its wording without writing a file.
 */
#include "core/metadata/write_run.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "core/base/error.hpp"
#include "core/metadata/undo.hpp"
#include "core/metadata/write_records.hpp"
#include "core/os/digest.hpp"
#include "core/os/whole_file.hpp"
#include "tests/support/bytes.hpp"
#include "tests/support/file_size_limit.hpp"
#include "tests/support/file_tree.hpp"
#include "tests/support/tagged_audio.hpp"
#include "tests/support/temp_dir.hpp"
#include "tests/support/unprivileged.hpp"

namespace vorn::metadata {
namespace {

namespace fs = std::filesystem;
using test::TempDir;

// The messages a run sends, parsed; `on_message` may act as each arrives (from the run's own thread).
struct Heard {
  // Messages pile up in arrival order over every run made through the same fixture, so a test that
  // runs twice can't take the vector's size for one run's count.
  std::vector<nlohmann::json> messages;
  // Left empty by default. It is called after the message is stored, so a callback that sets a
  // cancel flag or changes the disk acts before the run gets control back from the channel.
  std::function<void(const nlohmann::json&)> on_message;

  // The returned function captures `this`, so the Heard object has to stay in place and outlive
  // any job that holds the channel.
  progress::ProgressChannel channel() {
    return [this](std::string_view text) {
      messages.push_back(nlohmann::json::parse(text));
      if (on_message) on_message(messages.back());
      return true;
    };
  }
};

// Builds the message a run is expected to send: files finished, files to write, and the file now
// starting. The closing message has an empty name, so a run of one file sends 0 of 1 with the
// file's name and then 1 of 1 with "".
nlohmann::json progress_of(std::uint64_t done, std::uint64_t total, const std::string& name) {
  return {{"done", done}, {"total", total}, {"name", name}};
}

// A failed read becomes the text "<unreadable>" instead of ending the test, so a missing file
// shows up as a mismatch against the bytes that were expected.
std::string slurp(const fs::path& path) { return os::read_whole_file(path, 1 << 26).value_or("<unreadable>"); }

// A journal that can't be parsed records a failure and comes back empty. The check isn't fatal
// here, so callers assert the number of entries before they index into them.
Journal journal_in(const fs::path& set) {
  auto journal = read_journal(slurp(set / kJournalName));
  EXPECT_TRUE(journal);
  return journal.value_or(Journal{});
}

// GoogleTest makes a new fixture for each test, so every test starts with its own temporary folder
// and an empty message list.
class TagWriteRun : public ::testing::Test {
 protected:
  // The folder's name matters: a copies run names its result after it, "Album" giving "Album
  // (tagged)". SetUp doesn't create this folder; it appears with the files a test puts in it.
  fs::path root() const { return dir_.path() / "Album"; }
  fs::path destination() const { return dir_.path() / "Out"; }
  // What the plan says of a file named in the request that isn't in the folder.
  std::string gone_reason() const {
    // Carries no closing full stop, because the sentences that quote it differ: a skipped entry
    // adds "." while a list of several reasons puts "; " between them.
    return "Couldn't access " + (root() / "gone.wav").string() +
           ": it isn't there any more (moved, renamed, or its drive was disconnected)";
  }

  void SetUp() override { fs::create_directories(destination()); }

  // The cancel flag is passed by pointer so that a test can flip it while the run is under way.
  // The members of the job not named here keep their defaults.
  Result<TagWriteResult> run(const WriteRequest& request, const std::atomic<bool>* cancel = nullptr) {
    return run_tag_writes(TagWriteJob{root(), heard_.channel(), cancel}, request);
  }

  // Source and destination both lie below this folder, so one digest of it covers everything a run
  // could have touched on either side.
  TempDir dir_;
  Heard heard_;
};

const Tags kOld{{TagField::Title, "Old"}, {TagField::Artist, "Jane"}};
// Against kOld this changes the title, keeps the artist and adds a tempo. "New" is as long as
// "Old", so the added tag is what makes a rewritten file larger, which the file size limit tests
// rely on.
const Tags kNew{{TagField::Title, "New"}, {TagField::Artist, "Jane"}, {TagField::Bpm, "120"}};

TEST_F(TagWriteRun, InPlaceBacksUpJournalsAndReplacesOnlyTheFilesThatChange) {
  test::tagged_wav(root(), "sub/a.wav", kOld, 1);
  test::tagged_wav(root(), "b.wav", kNew, 2);
  const auto a_before = slurp(root() / "sub/a.wav");
  const auto b_before = slurp(root() / "b.wav");

  // One request with the three outcomes side by side: a file that changes, one whose tags are
  // already right, and one that isn't there. Only the last counts as skipped; the unchanged one is
  // neither written nor reported.
  const auto result = run({{{"sub/a.wav", kNew}, {"b.wav", kNew}, {"gone.wav", kNew}}, write_target::InPlace{}});
  ASSERT_TRUE(result) << core_error_message(result.error());

  EXPECT_EQ(result->written, 1u);
  EXPECT_EQ(result->folder.parent_path(), root() / ".vorn-metadata-backup");
  ASSERT_EQ(result->skipped.size(), 1u);
  EXPECT_EQ(result->skipped[0].first, "gone.wav");
  EXPECT_EQ(test::tags_of(root() / "sub/a.wav"), kNew);
  EXPECT_EQ(slurp(root() / "b.wav"), b_before);
  // The backup keeps the file's path relative to the root, subfolder included, which is how an
  // entry in the journal leads back to it.
  EXPECT_EQ(slurp(result->folder / "sub/a.wav"), a_before);

  const auto journal = journal_in(result->folder);
  ASSERT_EQ(journal.entries.size(), 1u);
  EXPECT_EQ(journal.entries[0].rel_path, "sub/a.wav");
  // The original bytes now exist only in the backup, so the journal's first hash is checked
  // against that copy and the second against the file in place.
  EXPECT_EQ(journal.entries[0].original_hash, os::short_file_hash(result->folder / "sub/a.wav"));
  EXPECT_EQ(journal.entries[0].new_hash, os::short_file_hash(root() / "sub/a.wav"));
  EXPECT_FALSE(journal.undone);
  // The total counts files to be written, not files requested: three were named, one is unchanged
  // and one is missing, which leaves 0 of 1 and then 1 of 1.
  EXPECT_EQ(heard_.messages, (std::vector{progress_of(0, 1, "sub/a.wav"), progress_of(1, 1, "")}));
  EXPECT_TRUE(test::partials_below(root()).empty());
}

TEST_F(TagWriteRun, CopiesGoIntoTheNamedFolderWithARecordAndTheOriginalsStayAsTheyWere) {
  test::tagged_wav(root(), "sub/a.wav", kOld, 1);
  test::tagged_wav(root(), "b.wav", kNew, 2);
  const auto before = test::tree_digest(root());

  // The third name climbs out of the folder. It is refused by itself and doesn't stop the two
  // valid files from being copied.
  const auto result =
      run({{{"sub/a.wav", kNew}, {"b.wav", kNew}, {"../escape.wav", kNew}}, write_target::Copies{destination()}});
  ASSERT_TRUE(result) << core_error_message(result.error());

  const auto out_dir = destination() / "Album (tagged)";
  EXPECT_EQ(result->folder, out_dir);
  EXPECT_EQ(result->written, 2u);  // the unchanged file is copied too
  ASSERT_EQ(result->skipped.size(), 1u);
  EXPECT_EQ(result->skipped[0], (std::pair<std::string, std::string>{
                                    "../escape.wav", "\"../escape.wav\" isn't a file inside the folder."}));
  // The digest covers the whole source folder, so this also shows that a copies run makes no
  // backup folder there.
  EXPECT_EQ(test::tree_digest(root()), before);
  EXPECT_EQ(test::tags_of(out_dir / "sub/a.wav"), kNew);
  EXPECT_EQ(test::tags_of(out_dir / "b.wav"), kNew);

  auto manifest = read_copies_manifest(slurp(out_dir / ".vorn" / "Vorn Audio metadata.json"));
  ASSERT_TRUE(manifest);
  EXPECT_EQ(manifest->source, root());
  // The recorded hashes are those of the finished copies, so they are worked out again from the
  // output and not from the sources. The unchanged b.wav has an entry too.
  EXPECT_EQ(manifest->files,
            (std::map<std::string, std::string>{{"b.wav", os::short_file_hash(out_dir / "b.wav").value()},
                                                {"sub/a.wav", os::short_file_hash(out_dir / "sub/a.wav").value()}}));
  // Only the finished folder stands in the destination.
  EXPECT_EQ(test::tree_of(destination()).count(".Album (tagged).vorn-partial"), 0u);
  // Directory iteration returns names that start with a dot as well, so a leftover hidden staging
  // folder under any name would fail here.
  for (const auto& entry : fs::directory_iterator(destination())) EXPECT_EQ(entry.path(), out_dir);
  EXPECT_EQ(heard_.messages.back(), progress_of(2, 2, ""));
}

// The cases run one after another on the same tree. That works because each has to leave the tree
// as it found it, which is the very thing the digest checks.
TEST_F(TagWriteRun, ARunWithNothingToWriteEndsWithItsSentenceAndLeavesNoFolder) {
  test::tagged_wav(root(), "a.wav", kNew);
  struct Case {
    std::string name;
    WriteRequest request;
    std::string sentence;
  };
  // Reasons are joined with "; " and the sentence ends in a single full stop, even where the last
  // reason brought its own. In-place sentences add that nothing was changed; the copies sentence
  // doesn't.
  const std::vector<Case> cases = {
      {"in place, nothing changes",
       {{{"a.wav", kNew}}, write_target::InPlace{}},
       "Nothing changes, so nothing was written."},
      {"in place, every file refused",
       {{{"gone.wav", kOld}, {"../a.wav", kOld}}, write_target::InPlace{}},
       "None of the files could be written: gone.wav: " + gone_reason() +
           "; ../a.wav: \"../a.wav\" isn't a file inside the folder. Nothing was changed."},
      {"copies, every file refused",
       {{{"gone.wav", kOld}}, write_target::Copies{destination()}},
       "None of the files could be written: gone.wav: " + gone_reason() + "."},
      {"copies into something that isn't a folder",
       {{{"a.wav", kOld}}, write_target::Copies{root() / "a.wav"}},
       (root() / "a.wav").string() + " isn't a folder Vorn can open"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Taken over the whole temporary folder, so a stray backup folder in the source and a stray
    // staging folder in the destination would both show.
    const auto before = test::tree_digest(dir_.path());
    const auto result = run(c.request);
    ASSERT_FALSE(result);
    EXPECT_EQ(core_error_message(result.error()), c.sentence);
    EXPECT_EQ(test::tree_digest(dir_.path()), before);
  }
}

// An M4A whose item list is whole but whose audio box claims more than the file holds, as a copy stopped early
// leaves it.
std::string m4a_cut_short() {
  // An MP4 box starts with a big-endian size that counts its own eight-byte header, then a
  // four-character type. A body of 10 bytes therefore gets a size of 18.
  const auto atom = [](std::string_view type, const std::string& body) {
    return test::be32(static_cast<std::uint32_t>(8 + body.size())) + std::string(type) + body;
  };
  // The "mdir" handler is what marks the surrounding meta box as holding an iTunes-style item
  // list, so the tags in this file can be found.
  const std::string hdlr = atom("hdlr", test::zeros(8) + "mdirappl" + test::zeros(9));
  // The hex escape stops at "n", which is no hex digit, so the type is the four bytes A9 6E 61 6D.
  // In the data box the first number, 1, marks the value as UTF-8 text and the second is the
  // locale.
  const std::string title = atom("\xA9nam", atom("data", test::be32(1) + test::be32(0) + "Old"));
  // The four zero bytes are the version and flags that come before the child boxes of meta.
  // Without them the children would be read from the wrong offset.
  const std::string meta = atom("meta", test::zeros(4) + hdlr + atom("ilst", title));
  // The last box is written out by hand because `atom` would give it its true size. It claims 4000
  // bytes, but only 22 follow: 8 of header and 14 of text. Every box before it is complete, so the
  // tags are readable while the file as a whole isn't.
  return atom("ftyp", "M4A " + test::be32(0) + "M4A isom") + atom("moov", atom("udta", meta)) + test::be32(4000) +
         "mdat" + "only the start";
}

TEST_F(TagWriteRun, ARunThatWritesNothingGivesEachFilesReason) {
  const std::string cut_short =
      "This M4A file is cut short: its last box runs past the end of the file, so its tags can't be written";
  struct Case {
    std::string name;
    WriteRequest request;
    std::string sentence;
  };
  // The last case mixes a missing file with one that is present but can't be written. The reasons
  // come in the order of the request, whatever stage of the run each was found at.
  const std::vector<Case> cases = {
      {"copies of one file its writer refuses",
       {{{"Song.m4a", kNew}}, write_target::Copies{destination()}},
       "None of the files could be written: Song.m4a: " + cut_short + "."},
      {"in place",
       {{{"Song.m4a", kNew}}, write_target::InPlace{}},
       "None of the files could be written: Song.m4a: " + cut_short + ". Nothing was changed."},
      {"a refusal of the plan and one on the way, in request order",
       {{{"gone.wav", kNew}, {"Song.m4a", kNew}}, write_target::Copies{destination()}},
       "None of the files could be written: gone.wav: " + gone_reason() + "; Song.m4a: " + cut_short + "."},
  };
  test::write_file(root() / "Song.m4a", m4a_cut_short());
  // An in-place run leaves the backup folder, emptied, behind; it is there from the start so that nothing else is.
  fs::create_directories(root() / ".vorn-metadata-backup");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto before = test::tree_digest(dir_.path());
    const auto result = run(c.request);
    ASSERT_FALSE(result);
    EXPECT_EQ(core_error_message(result.error()), c.sentence);
    EXPECT_EQ(test::tree_digest(dir_.path()), before);
  }
}

// Both codes are typed in lower case and with separators of their own. The same request is planned
// again after the write, and the typed form has to count as equal to what the file now holds, or
// the file would be offered for rewriting every time.
TEST_F(TagWriteRun, ACodeTypedInAnotherFormIsNoChangeOnceWritten) {
  test::tagged_wav(root(), "a.wav", kOld);
  Tags wanted = kOld;
  wanted[TagField::Isrc] = "gb-abc-26-00012";
  wanted[TagField::Iswc] = "t 034 524 680 1";
  const WriteRequest request{{{"a.wav", wanted}}, write_target::InPlace{}};
  ASSERT_TRUE(run(request));
  const auto plan = plan_tag_writes(root(), request);
  ASSERT_TRUE(plan);
  EXPECT_EQ(plan->unchanged, 1u);
  EXPECT_TRUE(plan->items[0].changes.empty());
}

// Files already replaced when the stop comes stay replaced, and the journal lists exactly those,
// so they can still be undone. The run then counts as a success with skipped files, not as an
// error.
TEST_F(TagWriteRun, AStoppedInPlaceRunKeepsWhatItWroteAndSaysWhatItDidnt) {
  std::vector<WriteItem> items;
  for (int i = 0; i < 5; ++i) {
    const auto name = "t" + std::to_string(i) + ".wav";
    test::tagged_wav(root(), name, kOld, static_cast<std::size_t>(i));
    items.push_back({name, kNew});
  }
  const auto before = test::tree_digest(root());
  std::atomic<bool> cancel{false};
  // Pressed while the second file is being written: it is finished, the third is never started.
  heard_.on_message = [&](const nlohmann::json& m) {
    // With five files the message naming t1.wav carries done = 1, so the flag goes up as the
    // second file starts. That file is finished, t2.wav is not begun, and two files end up
    // written. The test on the name keeps a closing message from matching.
    if (m["done"] == 1 && m["name"] != "") cancel = true;
  };
  const auto result = run({items, write_target::InPlace{}}, &cancel);
  ASSERT_TRUE(result) << core_error_message(result.error());

  EXPECT_EQ(result->written, 2u);
  EXPECT_EQ(journal_in(result->folder).entries.size(), 2u);
  EXPECT_EQ(result->skipped,
            (std::vector<std::pair<std::string, std::string>>{{"t2.wav", "Stopped before this file was written."},
                                                              {"t3.wav", "Stopped before this file was written."},
                                                              {"t4.wav", "Stopped before this file was written."}}));
  for (int i = 0; i < 5; ++i) {
    const auto name = "t" + std::to_string(i) + ".wav";
    EXPECT_EQ(test::tags_of(root() / name), i < 2 ? kNew : kOld) << name;
  }
  // Compares the digest and not just the tags, so a rewrite of t3.wav that gave it the same tags
  // in different bytes would be noticed.
  EXPECT_EQ(test::tree_digest(root()).at("t3.wav"), before.at("t3.wav"));
  // The closing message gives the true count, 2 of 5. It is recognised by its empty name, not by
  // done reaching the total.
  EXPECT_EQ(heard_.messages.back(), progress_of(2, 5, ""));
}

TEST_F(TagWriteRun, AStopBeforeAnyFileIsReplacedLeavesNothingBehind) {
  test::tagged_wav(root(), "a.wav", kOld, 1);
  test::tagged_wav(root(), "b.wav", kOld, 2);
  // Set before the run starts, so no file is begun and the sentence has no reasons to list for the
  // single files.
  std::atomic<bool> cancel{true};
  const auto in_place = run({{{"a.wav", kNew}, {"b.wav", kNew}}, write_target::InPlace{}}, &cancel);
  ASSERT_FALSE(in_place);
  EXPECT_EQ(core_error_message(in_place.error()), "None of the files could be written. Nothing was changed.");
  // The backup folder itself stays, but the set made for this run has to be gone, since it would
  // describe a write that never happened.
  EXPECT_TRUE(fs::is_empty(root() / ".vorn-metadata-backup"));

  // A copies run stopped after its first file takes the copies it made away with it.
  cancel = false;
  // Any message sets the flag, so it is up from the run's first report onwards.
  heard_.on_message = [&](const nlohmann::json&) { cancel = true; };
  // A stopped copies run is an error, unlike a stopped in-place run that has replaced something: a
  // folder with part of the files isn't published, and the originals were never touched.
  const auto copies = run({{{"a.wav", kNew}, {"b.wav", kNew}}, write_target::Copies{destination()}}, &cancel);
  ASSERT_FALSE(copies);
  EXPECT_EQ(core_error_message(copies.error()), "Stopped before finishing. Nothing was changed.");
  EXPECT_TRUE(fs::is_empty(destination()));
  EXPECT_EQ(test::tags_of(root() / "a.wav"), kOld);
}

// The output folder doesn't exist when the run starts and is there by the time the copies are
// ready. The run has to fail and leave the other folder's content alone instead of merging into
// it.
TEST_F(TagWriteRun, ACopiesFolderThatAppearsDuringTheRunIsNeverWrittenInto) {
  test::tagged_wav(root(), "a.wav", kOld);
  // This may run for several messages, so both steps can be repeated: creating a folder that
  // exists is no error, and the file gets the same text again.
  heard_.on_message = [&](const nlohmann::json&) {
    fs::create_directories(destination() / "Album (tagged)");
    test::write_file(destination() / "Album (tagged)" / "mine.txt", "the user's");
  };
  const auto result = run({{{"a.wav", kNew}}, write_target::Copies{destination()}});
  ASSERT_FALSE(result);
  // The exact listing shows two things at once: no tagged copy was added to the folder that
  // appeared, and the run's own staging folder was removed.
  EXPECT_EQ(test::tree_of(destination()), (std::set<std::string>{"Album (tagged)/", "Album (tagged)/mine.txt"}));
}

// What a caller adds to a folder of copies goes in while the folder is still hidden, so the folder takes its name
// with it or not at all.
TEST_F(TagWriteRun, CopiesTakeWhatIsAddedBeforeTheirFolderIsNamedAndAFailedAdditionPublishesNothing) {
  test::tagged_wav(root(), "a.wav", kOld);
  const WriteRequest request{{{"a.wav", kNew}, {"gone.wav", kNew}}, write_target::Copies{destination()}};
  const auto out_dir = destination() / "Album (tagged)";
  struct Case {
    std::string what;
    // What the callback hands back to the run. An empty initializer is success for `Result<void>`,
    // and the other case holds an error whose message must come out of the run unchanged.
    Result<void> added;
  };
  const Case cases[] = {
      {"an addition that is written", {}},
      {"an addition that fails", std::unexpected(message_error("The sheet couldn't be written."))},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    int calls = 0;
    // Receives the hidden folder being filled, the name it is going to have, and the files left
    // out with their reasons. At this point the final name must not exist yet.
    const auto add = [&](const fs::path& staging, const fs::path& named,
                         const std::vector<std::pair<std::string, std::string>>& skipped) -> Result<void> {
      ++calls;
      EXPECT_EQ(staging.parent_path(), destination());
      EXPECT_TRUE(staging.filename().string().starts_with("."));
      EXPECT_EQ(named, out_dir);
      EXPECT_FALSE(fs::exists(out_dir));
      // The tagged copies and their record are already in place when the callback runs, so an
      // addition can rely on reading them.
      EXPECT_EQ(test::tree_of(staging), (std::set<std::string>{".vorn/", ".vorn/Vorn Audio metadata.json", "a.wav"}));
      EXPECT_EQ(skipped, (std::vector<std::pair<std::string, std::string>>{{"gone.wav", gone_reason() + "."}}));
      // Written in the failing case too. The folder then holds a new file when the error comes
      // back, and the empty destination checked below shows that it goes away with the rest.
      test::write_file(staging / "Metadata.csv", "sheet");
      return c.added;
    };
    // The fixture's `run` passes no callback, so the job is built here with the addition as its
    // fourth member and no cancel flag.
    const auto result = run_tag_writes(TagWriteJob{root(), heard_.channel(), nullptr, add}, request);
    EXPECT_EQ(calls, 1);
    if (c.added) {
      ASSERT_TRUE(result) << core_error_message(result.error());
      EXPECT_EQ(test::tree_of(destination()),
                (std::set<std::string>{"Album (tagged)/", "Album (tagged)/.vorn/",
                                       "Album (tagged)/.vorn/Vorn Audio metadata.json", "Album (tagged)/Metadata.csv",
                                       "Album (tagged)/a.wav"}));
    } else {
      ASSERT_FALSE(result);
      EXPECT_EQ(core_error_message(result.error()), "The sheet couldn't be written.");
      EXPECT_TRUE(test::tree_of(destination()).empty());
    }
    // Clears the published folder so that the second case starts from an empty destination; the
    // callback checks that the final name is free. Where nothing was published, removing it is no
    // error.
    fs::remove_all(out_dir);
  }
}

// A short tagged "a.wav" and a ten-second tagged "long.wav" in the root; the long file's bytes.
std::string short_and_long_files(const fs::path& root, const fs::path& scratch) {
  test::tagged_wav(root, "a.wav", kOld, 1);
  const fs::path plain = scratch / "plain.wav";
  // 480,000 mono frames at 48,000 per second last ten seconds and take 960,000 bytes as 16-bit
  // samples. The untagged file is made outside the root so that the root holds just the two tagged
  // ones.
  test::write_wav(plain, 48000, 1, audio::SampleFormat::I16, test::exact_signal(480000, 1, 2));
  EXPECT_TRUE(write_tags(plain, root / "long.wav", kOld));
  return slurp(root / "long.wav");
}

TEST_F(TagWriteRun, ABackupCutShortIsNotLeftInTheSetUnderTheFilesName) {
  // Ten seconds: the long file's backup is cut off where the first one's fits whole.
  const auto long_before = short_and_long_files(root(), dir_.path());

  // The process may write no file past 64 KB, as a nearly full drive allows no more.
  const auto result = [&] {
    // The limit lives inside the lambda and so ends before the checks below. It is 65,536 bytes,
    // far less than the long file's 960,000 bytes of audio, so that backup breaks off partway
    // while the short file still goes through.
    const test::FileSizeLimit limit(64 * 1024);
    return run({{{"a.wav", kNew}, {"long.wav", kNew}}, write_target::InPlace{}});
  }();

  ASSERT_TRUE(result) << core_error_message(result.error());
  EXPECT_EQ(result->written, 1u);
  ASSERT_EQ(result->skipped.size(), 1u);
  EXPECT_EQ(result->skipped[0].first, "long.wav");
  EXPECT_EQ(slurp(root() / "long.wav"), long_before);
  // A cut-off backup under the file's own name would look like a good one to an undo, so a failed
  // backup has to be taken away and its file reported as skipped.
  EXPECT_FALSE(fs::exists(result->folder / "long.wav")) << "the cut-off copy stays in the set";
  EXPECT_TRUE(fs::exists(result->folder / "a.wav"));
  EXPECT_TRUE(test::partials_below(root()).empty());
}

// A file whose backup was made whole but whose tagged copy couldn't be written stays as it was, and keeps no
// backup in the set: a full copy of its audio there would hold space no undo ever frees.
TEST_F(TagWriteRun, AFileLeftAloneKeepsNoBackupInTheSet) {
  const auto long_before = short_and_long_files(root(), dir_.path());

  // No file may grow past the long file's own size: its backup fits exactly, its tagged copy, with one tag more,
  // doesn't.
  const auto result = [&] {
    // The limit is taken from the file itself, so the failure lands on the step after the backup:
    // the backup needs exactly this many bytes, and the copy with the added tempo needs more.
    const test::FileSizeLimit limit(long_before.size());
    return run({{{"a.wav", kNew}, {"long.wav", kNew}}, write_target::InPlace{}});
  }();

  ASSERT_TRUE(result) << core_error_message(result.error());
  EXPECT_EQ(result->written, 1u);
  ASSERT_EQ(result->skipped.size(), 1u);
  EXPECT_EQ(result->skipped[0].first, "long.wav");
  EXPECT_EQ(slurp(root() / "long.wav"), long_before);
  std::vector<std::string> in_set;
  for (const auto& entry : fs::recursive_directory_iterator(result->folder)) {
    if (entry.is_regular_file()) in_set.push_back(entry.path().filename().string());
  }
  // Directory iteration gives no fixed order, so the names are sorted before they are compared.
  std::ranges::sort(in_set);
  EXPECT_EQ(in_set, (std::vector<std::string>{"a.wav", "journal.json"})) << "only the changed file's backup";
  EXPECT_TRUE(test::partials_below(root()).empty());
}

// A file in a folder of its own whose tagged copy can't be written leaves its folder in the set no more than its
// backup: an empty folder there would stand for a file the run never changed.
TEST_F(TagWriteRun, AFileLeftAloneInASubfolderLeavesNoFolderInTheSet) {
  const auto long_before = short_and_long_files(root(), dir_.path());
  fs::create_directories(root() / "Takes" / "Late");
  // Moved after its bytes were read, so the same content now sits two folders deep and its backup
  // needs both folders made in the set.
  fs::rename(root() / "long.wav", root() / "Takes" / "Late" / "long.wav");

  const auto result = [&] {
    const test::FileSizeLimit limit(long_before.size());
    return run({{{"a.wav", kNew}, {"Takes/Late/long.wav", kNew}}, write_target::InPlace{}});
  }();

  ASSERT_TRUE(result) << core_error_message(result.error());
  EXPECT_EQ(result->written, 1u);
  ASSERT_EQ(result->skipped.size(), 1u);
  EXPECT_EQ(result->skipped[0].first, "Takes/Late/long.wav");
  EXPECT_EQ(slurp(root() / "Takes" / "Late" / "long.wav"), long_before);
  // Folders appear in this listing with a trailing slash, so an empty "Takes/" left in the set
  // would fail the comparison, which a list of regular files wouldn't show.
  EXPECT_EQ(test::tree_of(result->folder), (std::set<std::string>{"a.wav", "journal.json"}));
}

// A file in a folder Vorn may not write to can't be replaced there: the tagged file is made beside it. The plan
// refuses it, naming the file and the folder, and the run leaves it and the backup set as they were. Its tags
// already right, it is no trouble; copies of it are written as of any other.
TEST_F(TagWriteRun, AFileInAFolderVornMayNotWriteToIsRefusedInPlace) {
  test::tagged_wav(root(), "Locked/l.wav", kOld, 1);
  test::tagged_wav(root(), "Locked/same.wav", kNew, 2);
  test::tagged_wav(root(), "open.wav", kOld, 3);
  // The run below happens without the superuser's rights, possibly as a user who owns none of
  // this. These folders are opened up so that Locked is the one place where writing is denied.
  for (const fs::path& folder : {dir_.path(), root(), destination()}) fs::permissions(folder, fs::perms::all);
  // Files the user may write, as their own are.
  for (const fs::path& file : {root() / "open.wav", root() / "Locked" / "l.wav"}) {
    fs::permissions(file, fs::perms::others_write | fs::perms::group_write, fs::perm_options::add);
  }
  // Done after the files are in place, since nothing can be added once the write bits are gone.
  // Read and execute stay, so the files inside can still be found and read.
  fs::permissions(root() / "Locked", fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                                         fs::perms::group_exec | fs::perms::others_read | fs::perms::others_exec);
  const auto locked_before = slurp(root() / "Locked" / "l.wav");
  const std::string refusal =
      "\"Locked/l.wav\" can't be written in place: Vorn isn't allowed to write in its folder, " +
      (root() / "Locked").string() + ". Check that folder's permissions, or write tagged copies instead.";
  const WriteRequest in_place{{{"Locked/l.wav", kNew}, {"Locked/same.wav", kNew}, {"open.wav", kNew}},
                              write_target::InPlace{}};

  // The superuser passes permission checks whatever the mode bits say, so the plan and both runs
  // are made without those rights. Everything they report is gathered into one string and compared
  // afterwards in a single step.
  const auto told = test::answer_without_privileges([&] {
    std::string out;
    const auto plan = plan_tag_writes(root(), in_place);
    if (!plan) return "plan failed: " + core_error_message(plan.error());
    for (const auto& item : plan->items) out += fmt::format("plan {}: {}\n", item.rel_path, item.error.value_or("-"));
    out += fmt::format("counts {} {} {}\n", plan->writes, plan->unchanged, plan->errors);
    const auto written = run(in_place);
    if (!written) return out + "run failed: " + core_error_message(written.error());
    out += fmt::format("written {} into {}\n", written->written, written->folder.filename().string());
    for (const auto& [file, reason] : written->skipped) out += fmt::format("skipped {}: {}\n", file, reason);
    // Copying only reads from the locked folder and writes elsewhere, so the file refused in place
    // is accepted here.
    const auto copies = run({{{"Locked/l.wav", kNew}}, write_target::Copies{destination()}});
    out +=
        copies ? fmt::format("copies {}\n", copies->written) : "copies failed: " + core_error_message(copies.error());
    return out;
  });
  // Restored before the first assertion that could leave the test early, because the temporary
  // folder can't be emptied while Locked refuses deletions.
  fs::permissions(root() / "Locked", fs::perms::owner_all, fs::perm_options::add);
  ASSERT_TRUE(told) << "the run couldn't be made without the superuser's rights";

  const auto sets = test::tree_of(root() / kBackupFolderName);
  ASSERT_FALSE(sets.empty()) << *told;
  // In the sorted listing the set's folder comes before its own contents, being a prefix of their
  // paths. Its name ends in "/", which is cut off to match the bare file name in the run's report.
  const std::string set = sets.begin()->substr(0, sets.begin()->size() - 1);
  // The counts are writes, unchanged and errors: open.wav, same.wav and l.wav, one each. The
  // refusal has to read the same in the plan and in the run's skipped list.
  EXPECT_EQ(*told, "plan Locked/l.wav: " + refusal + "\nplan Locked/same.wav: -\nplan open.wav: -\ncounts 1 1 1\n" +
                       "written 1 into " + set + "\nskipped Locked/l.wav: " + refusal + "\ncopies 1\n");
  EXPECT_EQ(test::tree_of(root() / kBackupFolderName / set), (std::set<std::string>{"journal.json", "open.wav"}));
  EXPECT_EQ(slurp(root() / "Locked" / "l.wav"), locked_before);
  EXPECT_TRUE(test::partials_below(root()).empty());
  EXPECT_EQ(test::tags_of(root() / "open.wav"), kNew);
  EXPECT_EQ(test::tags_of(destination() / "Album (tagged)" / "Locked" / "l.wav"), kNew);
}

TEST_F(TagWriteRun, AFileThatCantBeTaggedIsSkippedAndTheOthersAreWritten) {
  test::tagged_wav(root(), "a.wav", kOld);
  // Has the RIFF and WAVE marks at offsets 0 and 8 where a real file has them, but no valid chunks
  // after them. It is therefore a file that exists and looks right by its first bytes, and still
  // can't be tagged.
  test::write_file(root() / "b.wav", "RIFF....WAVEnot really");
  const auto result = run({{{"a.wav", kNew}, {"b.wav", kNew}}, write_target::Copies{destination()}});
  ASSERT_TRUE(result) << core_error_message(result.error());
  EXPECT_EQ(result->written, 1u);
  ASSERT_EQ(result->skipped.size(), 1u);
  EXPECT_EQ(result->skipped[0].first, "b.wav");
}

TEST(TagWriteSpace, TheNeedIsTheFilesTwoPercentAndSixtyFourMebibytes) {
  struct Case {
    std::uint64_t files;
    std::uint64_t needed;
    std::string text;
  };
  // The need is the size plus 2 percent plus 67,108,864 bytes. For 1,000 bytes that is 1,000 + 20
  // + 67,108,864 = 67,109,884. The text uses decimal units, so 64 MiB reads as 67 MB.
  const std::vector<Case> cases = {
      {0, 67'108'864, "67 MB"},
      {1'000, 67'109'884, "67 MB"},
      {1'000'000'000, 1'087'108'864, "1.1 GB"},
      {2'000'000'000, 2'107'108'864, "2.1 GB"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(space_needed(c.files), c.needed) << c.files;
    EXPECT_EQ(space_text(c.needed), c.text) << c.files;
  }
}

TEST(TagWriteSpace, SizesReadInWholeMegabytesBelowAGigabyteAndAtLeastOne) {
  // The unit is chosen from the byte count before rounding, so 999,999,999 stays in megabytes and
  // reads "1000 MB", while one byte more gives "1.0 GB". Megabytes round to the nearest whole, 1.4
  // to 1 and 1.6 to 2, with 1 as the least shown.
  const std::vector<std::pair<std::uint64_t, std::string>> cases = {
      {0, "1 MB"},
      {1, "1 MB"},
      {1'400'000, "1 MB"},
      {1'600'000, "2 MB"},
      {999'999'999, "1000 MB"},
      {1'000'000'000, "1.0 GB"},
      {1'500'000'000, "1.5 GB"},
  };
  for (const auto& [bytes, text] : cases) EXPECT_EQ(space_text(bytes), text) << bytes;
}

TEST(TagWriteSpace, OnlyAKnownShortfallRefusesTheRun) {
  const auto needed = space_needed(0);
  // An unknown amount of free space lets the run go on, since some drives can't be asked.
  EXPECT_TRUE(check_free_space(needed, std::nullopt));
  // Exactly enough is enough; the refusal starts at one byte less.
  EXPECT_TRUE(check_free_space(needed, needed));
  const auto refused = check_free_space(needed, 50'000'000);
  ASSERT_FALSE(refused);
  EXPECT_EQ(core_error_message(refused.error()),
            "Not enough space: tagging these files needs about 67 MB, and the drive has 50 MB free. Nothing was "
            "written.");
}

// A file replaced in place has its backup and its tagged copy on the drive at once, until the copy takes the
// original's name: a drive with room for the backups alone fills up in the middle of the run.
TEST_F(TagWriteRun, InPlaceAsksForRoomForTheBackupsAndTheTaggedCopyBesideTheOriginal) {
  test::tagged_wav(root(), "a.wav", kOld, 1);
  Tags longer = kOld;
  // The long description makes b.wav the larger file. The assertion on the sizes below guards
  // this, because the cases mean nothing unless the two differ.
  longer[TagField::Description] = std::string(4000, 'x');
  test::tagged_wav(root(), "b.wav", longer, 3);
  const std::uint64_t a = fs::file_size(root() / "a.wav");
  const std::uint64_t b = fs::file_size(root() / "b.wav");
  ASSERT_LT(a, b);
  struct Case {
    std::string name;
    std::uint64_t free;
    bool written;
  };
  // Files are replaced one at a time, so at the worst moment the drive holds both backups and one
  // tagged copy. The need is therefore this sum plus the larger file: free space of backups + a is
  // refused and backups + b is accepted.
  const std::uint64_t backups = space_needed(a + b);
  // The order matters: the two refused cases leave the files as they were, so the sizes measured
  // above still hold when the last case writes.
  const std::vector<Case> cases = {
      {"room for the backups only", backups, false},
      {"room for the backups and the smaller file's copy", backups + a, false},
      {"room for the backups and the larger file's copy", backups + b, true},
  };
  for (const auto& c : cases) {
    const auto before = test::tree_digest(root());
    std::vector<fs::path> asked;
    // Supplies its own answer for free space, so the outcome doesn't depend on the machine's real
    // drive. The members not named keep their defaults.
    const TagWriteJob job{.root = root(),
                          .progress = heard_.channel(),
                          .free_space = [&](const fs::path& path) -> std::optional<std::uint64_t> {
                            asked.push_back(path);
                            return c.free;
                          }};
    const auto result = run_tag_writes(job, {{{"a.wav", kNew}, {"b.wav", kNew}}, write_target::InPlace{}});
    // The drive is asked once, and about the source folder, since that is where the backups and
    // tagged copies of an in-place run go.
    EXPECT_EQ(asked, std::vector{root()}) << c.name;
    if (!c.written) {
      ASSERT_FALSE(result) << c.name;
      EXPECT_EQ(core_error_message(result.error()),
                fmt::format("Not enough space: tagging these files needs about {}, and the drive has {} free. "
                            "Nothing was written.",
                            space_text(backups + b), space_text(c.free)))
          << c.name;
      EXPECT_EQ(test::tree_digest(root()), before) << c.name;
      // The refusal has to come before the backup folder is created, not just before the first
      // file is replaced.
      EXPECT_FALSE(fs::exists(root() / ".vorn-metadata-backup")) << c.name;
      continue;
    }
    ASSERT_TRUE(result) << c.name << ": " << core_error_message(result.error());
    EXPECT_EQ(result->written, 2u) << c.name;
    EXPECT_EQ(test::tags_of(root() / "b.wav"), kNew) << c.name;
  }
}

TEST_F(TagWriteRun, ABackupFolderThatIsALinkIsRefusedBeforeAnythingIsWritten) {
  test::tagged_wav(root(), "a.wav", kOld, 1);
  const auto before = slurp(root() / "a.wav");
  const fs::path elsewhere = dir_.path() / "elsewhere";
  fs::create_directories(elsewhere);
  // The link leads to a real, writable folder, so backups could be written through it. The refusal
  // must come from the check for a link and not from a failed write.
  fs::create_directory_symlink(elsewhere, root() / ".vorn-metadata-backup");

  const auto result = run({{{"a.wav", kNew}}, write_target::InPlace{}});
  ASSERT_FALSE(result);
  EXPECT_EQ(core_error_message(result.error()),
            "The backup folder \".vorn-metadata-backup\" is a link to somewhere else, so nothing was written.");
  EXPECT_EQ(slurp(root() / "a.wav"), before);
  EXPECT_TRUE(fs::is_empty(elsewhere));
}

TEST_F(TagWriteRun, ABackupOfAnEarlierWriteIsNeverRetaggedInPlace) {
  test::tagged_wav(root(), "a.wav", kOld, 1);
  const auto first = run({{{"a.wav", kNew}}, write_target::InPlace{}});
  ASSERT_TRUE(first) << core_error_message(first.error());
  // Requests name files relative to the root with forward slashes, so the backup's path is turned
  // into that form before it is used as a request of its own.
  const auto backup = fs::relative(first->folder / "a.wav", root()).generic_string();
  const auto backup_before = slurp(first->folder / "a.wav");

  const auto plan = plan_tag_writes(root(), {{{backup, kNew}}, write_target::InPlace{}});
  ASSERT_TRUE(plan);
  ASSERT_EQ(plan->items.size(), 1u);
  EXPECT_EQ(plan->items[0].error, "\"" + backup +
                                      "\" is a backup of an earlier write, so it can't be written in place; undo "
                                      "that write instead.");
  // The plan carries the refusal on the item and still succeeds as a whole, while the run fails
  // because no other file is left to write.
  EXPECT_FALSE(run({{{backup, kNew}}, write_target::InPlace{}}));
  EXPECT_EQ(slurp(first->folder / "a.wav"), backup_before);
}

// The tagged file takes the original's name through a rename, and the undo puts the original back the same way:
// neither may leave the file, nor its backup, with this process's default permissions.
TEST_F(TagWriteRun, AFileWrittenInPlaceItsBackupAndItsUndoKeepThePermissionsTheFileHad) {
  // The modes are 600, 664 and 640. None is the 644 that new files commonly get, so a file that
  // merely took the process's defaults would stand out.
  for (const auto mode : {fs::perms::owner_read | fs::perms::owner_write,
                          fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                              fs::perms::group_write | fs::perms::others_read,
                          fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read}) {
    const auto octal = fmt::format("{:o}", static_cast<unsigned>(mode));
    SCOPED_TRACE(octal);
    // A folder for each mode gives each its own backup set, so the undo below finds the write just
    // made and not one from an earlier round.
    const fs::path folder = dir_.path() / octal;
    test::tagged_wav(folder, "a.wav", kOld, 1);
    const fs::path file = folder / "a.wav";
    fs::permissions(file, mode);
    const auto original = slurp(file);

    // Runs with neither a progress channel nor a cancel flag, so both have to be optional.
    const auto written =
        run_tag_writes(TagWriteJob{folder, nullptr, nullptr}, {{{"a.wav", kNew}}, write_target::InPlace{}});
    ASSERT_TRUE(written) << core_error_message(written.error());
    // Fatal, because the permission checks would pass on an untouched file as well; the new tags
    // prove that the file was really replaced.
    ASSERT_EQ(test::tags_of(file), kNew);
    EXPECT_EQ(fs::status(file).permissions(), mode) << "the tagged file";
    EXPECT_EQ(fs::status(written->folder / "a.wav").permissions(), mode) << "the backup";

    const auto undone = restore_from_backup(folder);
    ASSERT_TRUE(undone) << core_error_message(undone.error());
    ASSERT_EQ(undone->restored, 1u);
    EXPECT_EQ(slurp(file), original);
    EXPECT_EQ(fs::status(file).permissions(), mode) << "the original put back";
  }
}

// A file made read-only is one someone meant to keep as it is. The write in place renames a new file over it,
// which only its folder's permissions govern, so the plan has to be the one that refuses it: then the run leaves
// it, and the backup folder, as they were. A read-only file the write wouldn't change is no trouble, and copies of
// one are written as from any other.
TEST_F(TagWriteRun, AReadOnlyFileIsRefusedInPlaceAndLeftAsItWas) {
  const auto read_only = fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read;
  test::tagged_wav(root(), "locked.wav", kOld, 1);
  test::tagged_wav(root(), "open.wav", kOld, 2);
  test::tagged_wav(root(), "same.wav", kNew, 3);
  // Both files are made read-only, but one needs a change and the other already has the wanted
  // tags. The pair shows that the refusal depends on the write that is due, not on the mode alone.
  fs::permissions(root() / "locked.wav", read_only);
  fs::permissions(root() / "same.wav", read_only);
  const auto locked_before = slurp(root() / "locked.wav");
  const std::string refusal =
      "\"locked.wav\" is read-only, so it can't be written in place; make it writable first, or write tagged copies "
      "instead.";
  const WriteRequest in_place{{{"locked.wav", kNew}, {"open.wav", kNew}, {"same.wav", kNew}}, write_target::InPlace{}};

  const auto plan = plan_tag_writes(root(), in_place);
  ASSERT_TRUE(plan) << core_error_message(plan.error());
  ASSERT_EQ(plan->items.size(), 3u);
  EXPECT_EQ(plan->items[0].error, refusal);
  // A refused item carries neither a format nor a list of changes, so nothing about it can be
  // mistaken for work to be done.
  EXPECT_FALSE(plan->items[0].format);
  EXPECT_TRUE(plan->items[0].changes.empty());
  EXPECT_EQ(plan->items[1].error, std::nullopt);
  EXPECT_EQ(plan->items[2].error, std::nullopt) << "nothing of it changes";
  // The counts split the three files into one to write, one unchanged and one refused. The
  // read-only file with the right tags falls under unchanged.
  EXPECT_EQ(plan->writes, 1u);
  EXPECT_EQ(plan->unchanged, 1u);
  EXPECT_EQ(plan->errors, 1u);

  const auto written = run(in_place);
  ASSERT_TRUE(written) << core_error_message(written.error());
  EXPECT_EQ(written->written, 1u);
  EXPECT_EQ(written->skipped, (std::vector<std::pair<std::string, std::string>>{{"locked.wav", refusal}}));
  EXPECT_EQ(slurp(root() / "locked.wav"), locked_before);
  EXPECT_EQ(fs::status(root() / "locked.wav").permissions(), read_only);
  EXPECT_FALSE(fs::exists(written->folder / "locked.wav")) << "no backup of a file left alone";
  EXPECT_EQ(test::tags_of(root() / "open.wav"), kNew);

  // Alone in a request, the read-only file leaves nothing behind.
  const auto alone = run({{{"locked.wav", kNew}}, write_target::InPlace{}});
  ASSERT_FALSE(alone);
  // The refusal's own full stop is dropped because the sentence goes on after it. In the skipped
  // list above it is kept.
  EXPECT_EQ(core_error_message(alone.error()), "None of the files could be written: locked.wav: " +
                                                   refusal.substr(0, refusal.size() - 1) + ". Nothing was changed.");
  EXPECT_EQ(slurp(root() / "locked.wav"), locked_before);

  // A copy is a new file in another folder, so the source being read-only doesn't stand in the
  // way, and the new tags can be written into it.
  const auto copies = run({{{"locked.wav", kNew}}, write_target::Copies{destination()}});
  ASSERT_TRUE(copies) << core_error_message(copies.error());
  EXPECT_EQ(copies->written, 1u);
  EXPECT_EQ(test::tags_of(copies->folder / "locked.wav"), kNew);
}

}  // namespace
}  // namespace vorn::metadata
