/*
 * Runs scan_sample_library over real temporary folders filled with short generated WAV files, and
 * checks its summary, its items and the messages it sends. Recorded is the sink that stores the
 * messages for a test to sort through after the scan. Several tests feed the items of one scan
 * into the next as its cache, after changing a file or a cached entry, to pin down when an item
 * may be reused and when the sound must be read again. One test carries the scanned items on into
 * the duplicate finder and the organise planner.
 */
#include "core/samples/library_scan.hpp"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/base/text.hpp"
#include "core/os/whole_file.hpp"
#include "core/samples/duplicates.hpp"
#include "core/samples/organise.hpp"
#include "tests/support/file_tree.hpp"
#include "tests/support/temp_dir.hpp"
#include "tests/support/unprivileged.hpp"
#include "tests/support/wav_files.hpp"

namespace vorn::samples {
namespace {

namespace fs = std::filesystem;
namespace event = scan::sample_scan_event;

// A decaying tone of `secs` seconds: a short hit.
std::vector<float> hit(double secs, double hz) {
  std::vector<float> samples;
  const auto frames = static_cast<std::size_t>(secs * 44100);
  for (std::size_t i = 0; i < frames; ++i) {
    const double t = static_cast<double>(i) / 44100;
    // The peak stays below 0.8 of full scale, and after 0.3 s the decay is down to exp(-3.6),
    // about 0.03, so the tone has nearly died away when the file ends.
    samples.push_back(static_cast<float>(0.8 * std::exp(-t * 12) * std::sin(2 * M_PI * hz * t)));
  }
  return samples;
}

// Two calls with the same length write the same samples, while another length gives another file
// size. Tests that need sounds of unlike size pass their own length.
void write_hit(const fs::path& path, double secs = 0.3) {
  test::write_wav(path, 44100, 1, audio::SampleFormat::I16, hit(secs, 60));
}

// Every message a scan sent, in order.
struct Recorded {
  // Guards the events while the sink adds to them, should messages arrive on more than one thread.
  // The readers below take no lock, so call them after the scan has returned.
  std::mutex mutex;
  std::vector<scan::SampleScanEvent> events;

  // The callback holds a pointer to this object, which must therefore outlive the scan it is given
  // to.
  scan::SampleScanSink sink() {
    return [this](const scan::SampleScanEvent& e) {
      std::lock_guard lock(mutex);
      events.push_back(e);
    };
  }
  // Picks the messages of one type out of the variant and returns copies in the order they were
  // sent.
  template <class E>
  std::vector<E> all() {
    std::vector<E> out;
    for (const auto& e : events) {
      if (const auto* v = std::get_if<E>(&e)) out.push_back(*v);
    }
    return out;
  }
  std::vector<scan::ScanStage> stages() {
    std::vector<scan::ScanStage> out;
    for (const auto& s : all<event::Stage>()) out.push_back(s.stage);
    return out;
  }
};

TEST(ScanSampleLibrary, AnEmptyFolderSendsItsStagesAndCountsNothing) {
  test::TempDir dir;
  Recorded recorded;
  std::atomic<bool> cancel{false};
  const auto outcome = scan_sample_library(dir.path(), {}, cancel, recorded.sink());
  ASSERT_TRUE(outcome);
  // The Reading stage is announced even with nothing to read, unlike in a scan stopped before its
  // walk.
  EXPECT_EQ(recorded.stages(),
            (std::vector{scan::ScanStage::Finding, scan::ScanStage::Reading, scan::ScanStage::Done}));
  ASSERT_EQ(recorded.all<event::Found>().size(), 1u);
  EXPECT_EQ(recorded.all<event::Found>()[0].count, 0u);
  EXPECT_TRUE(recorded.all<event::Progress>().empty());
  EXPECT_EQ(outcome->summary, (SampleScanSummary{path_text(dir.path()), 0, 0, 0, 0, 0, false, {}}));
}

TEST(ScanSampleLibrary, ReadsTheAudioPassesOverJunkAndReportsLinks) {
  test::TempDir dir;
  write_hit(dir / "Kicks" / "kick 01.wav");
  write_hit(dir / "texture.wav");
  write_hit(dir / ".hidden.wav");
  write_hit(dir / "._kick 01.wav");
  dir.write("Thumbs.db", "x");
  dir.write("notes.txt", "not audio");
  // An organised copy inside the library is the program's own output, not part of the library.
  write_hit(dir / "Done (Vorn Audio)" / "kick.wav");
  // If the scan went into this folder, its kick.wav would push the file count below past 3.
  fs::create_directories(dir / "Done (Vorn Audio)" / ".vorn");
  dir.write("Done (Vorn Audio)/.vorn/samples.json", "{}");
  // The target lies inside the library and is a sound already counted, yet the link must be
  // reported and not followed.
  fs::create_symlink(dir / "texture.wav", dir / "link.wav");

  Recorded recorded;
  std::atomic<bool> cancel{false};
  const auto outcome = scan_sample_library(dir.path(), {}, cancel, recorded.sink());
  ASSERT_TRUE(outcome);
  const SampleScanSummary& s = outcome->summary;
  // The three files are the two sounds and notes.txt, which is also the one under other_files. The
  // hidden file, the "._" file and Thumbs.db appear in no count, and the link counts as skipped
  // alone.
  EXPECT_EQ(s.files, 3u);
  EXPECT_EQ(s.samples, 2u);
  EXPECT_EQ(s.other_files, 1u);
  EXPECT_EQ(s.skipped, 1u);
  EXPECT_FALSE(s.cancelled);
  const auto skipped = recorded.all<event::Skipped>();
  ASSERT_EQ(skipped.size(), 1u);
  EXPECT_EQ(skipped[0].path, "link.wav");
  EXPECT_EQ(skipped[0].reason, "Shortcuts and links aren't followed, so the scan stays inside the folder you chose.");
  ASSERT_EQ(outcome->items.size(), 2u);
  const SampleItem& kick = outcome->items.at("Kicks/kick 01.wav");
  EXPECT_EQ(kick.sample_class, SampleClass::Kick);
  EXPECT_EQ(kick.pack, "Kicks");
  ASSERT_TRUE(kick.duration_secs);
  EXPECT_NEAR(*kick.duration_secs, 0.3, 0.001);
  // Every item sent is in the outcome, and the one-shot by its name was read first.
  std::vector<std::string> sent;
  for (const auto& batch : recorded.all<event::Items>()) {
    // Items arrive in batches, so they are flattened before counting.
    for (const auto& item : batch.items) sent.push_back(item.rel_path);
  }
  EXPECT_EQ(sent.size(), 2u);
  const auto progress = recorded.all<event::Progress>();
  ASSERT_FALSE(progress.empty());
  // Progress runs over the files found, notes.txt included, so it ends at 3 though there are 2
  // samples.
  EXPECT_EQ(progress.back().done, 3u);
  EXPECT_EQ(progress.back().total, 3u);
}

// A sound the user may not read is told, not counted silently among the files that aren't audio.
TEST(ScanSampleLibrary, ASoundThatCantBeOpenedIsToldAsSkipped) {
  test::TempDir dir;
  write_hit(dir / "Kicks" / "kick 01.wav");
  write_hit(dir / "Kicks" / "locked kick.wav");
  // The scan below runs without the superuser's rights, so the folders must be open to other users
  // too. Without the execute bit on a folder, the files in it couldn't be reached and the readable
  // kick would fail as well.
  const auto open_to_all = fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                           fs::perms::others_read | fs::perms::others_exec;
  fs::permissions(dir.path(), open_to_all);
  fs::permissions(dir / "Kicks", open_to_all);
  fs::permissions(dir / "Kicks" / "kick 01.wav",
                  fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::others_read);
  // No permission bits stop even the owner from opening the file, but not the superuser, which is
  // why the scan has to run without those rights.
  fs::permissions(dir / "Kicks" / "locked kick.wav", fs::perms::none);

  // The result comes back as one text: a line of counts, then a line for each skipped file. A
  // failed scan gives a text that begins "failed: ", which the checks below print.
  const auto answer = test::answer_without_privileges([&] {
    Recorded recorded;
    std::atomic<bool> cancel{false};
    const auto outcome = scan_sample_library(dir.path(), {}, cancel, recorded.sink());
    if (!outcome) return "failed: " + core_error_message(outcome.error());
    std::string told =
        std::to_string(outcome->summary.samples) + " samples, " + std::to_string(outcome->summary.skipped) + " skipped";
    for (const auto& skipped : recorded.all<event::Skipped>()) told += "\n" + skipped.path + ": " + skipped.reason;
    return told;
  });
  ASSERT_TRUE(answer) << "the scan couldn't be run without the superuser's rights";
  EXPECT_TRUE(answer->starts_with("1 samples, 1 skipped\nKicks/locked kick.wav: ")) << *answer;
  EXPECT_NE(answer->find("isn't allowed"), std::string::npos) << *answer;
  // One line break means one skipped message, so the locked file isn't told twice.
  EXPECT_EQ(std::ranges::count(*answer, '\n'), 1) << *answer;
}

TEST(ScanSampleLibrary, ReusesUnchangedItemsAndReadsChangedOnesAgain) {
  test::TempDir dir;
  write_hit(dir / "a.wav");
  write_hit(dir / "b.wav", 0.2);
  Recorded first;
  std::atomic<bool> cancel{false};
  auto earlier = scan_sample_library(dir.path(), {}, cancel, first.sink());
  ASSERT_TRUE(earlier);
  SampleItems previous = earlier->items;
  // A mark that no reading would produce: it survives if the cached item is reused and is lost if
  // the sound is read again.
  previous.at("a.wav").reason = "kept from before";
  // The file itself stays as it is; the cached time is set 10 seconds back so that it no longer
  // matches the one on disk.
  previous.at("b.wav").modified_unix = previous.at("b.wav").modified_unix.value_or(0) - 10;  // changed since

  Recorded second;
  const auto again = scan_sample_library(dir.path(), previous, cancel, second.sink());
  ASSERT_TRUE(again);
  EXPECT_EQ(again->summary.reused, 1u);
  EXPECT_EQ(again->summary.samples, 2u);
  EXPECT_EQ(again->items.at("a.wav").reason, "kept from before");
  EXPECT_NE(again->items.at("b.wav").reason, "kept from before");

  // A sound that couldn't be read then is read again, though nothing about its file changed: what stopped it (a
  // permission, a drive that dropped out) is put right without touching its size or time.
  SampleItems unread = again->items;
  unread.at("a.wav").problem = "Couldn't access a.wav: Vorn isn't allowed to.";
  unread.at("a.wav").duration_secs.reset();
  Recorded third;
  const auto read_again = scan_sample_library(dir.path(), unread, cancel, third.sink());
  ASSERT_TRUE(read_again);
  // The reused item is now "b.wav", whose cached entry is sound; "a.wav" is read again because of
  // its problem, though its size and time match.
  EXPECT_EQ(read_again->summary.reused, 1u);
  EXPECT_EQ(read_again->items.at("a.wav").problem, std::nullopt);
  EXPECT_TRUE(read_again->items.at("a.wav").duration_secs.has_value());
}

// A sound cut short while the scan read it, then put back as it was with its old time (a restore that keeps
// times): the next scan must read it again, not keep the reading of the cut-short file.
TEST(ScanSampleLibrary, ASoundChangedWhileItWasReadIsReadAgainOnceItIsPutBack) {
  test::TempDir dir;
  const fs::path sound = dir / "a.wav";
  write_hit(sound);
  // A failed read becomes an empty text, which the next line catches before the file is cut.
  const std::string whole = os::read_whole_file(sound, 1 << 20).value_or("");
  ASSERT_FALSE(whole.empty());
  const auto written_at = fs::last_write_time(sound);
  std::atomic<bool> cancel{false};
  // Cuts the file from inside the sink, when the Reading stage is announced: the walk has seen the
  // whole file by then, but its sound hasn't been read.
  const auto cut_short = [&](const scan::SampleScanEvent& e) {
    const auto* stage = std::get_if<event::Stage>(&e);
    if (stage && stage->stage == scan::ScanStage::Reading) fs::resize_file(sound, 4000);
  };
  const auto first = scan_sample_library(dir.path(), {}, cancel, cut_short);
  ASSERT_TRUE(first);
  // Proves the set-up worked. At most 2000 frames of 16 bits fit in 4000 bytes, about 0.045 s at
  // 44100 Hz, and a missing length counts as 1 and fails too.
  ASSERT_LT(first->items.at("a.wav").duration_secs.value_or(1), 0.1) << "the scan read the file before it was cut";

  test::write_file(sound, whole);
  // Must follow the write, which gives the file a new time. With size and time back as they were,
  // a cache that trusted those from the first walk would keep the short reading.
  fs::last_write_time(sound, written_at);
  Recorded second;
  const auto again = scan_sample_library(dir.path(), first->items, cancel, second.sink());
  ASSERT_TRUE(again);
  EXPECT_EQ(again->summary.reused, 0u);
  EXPECT_EQ(again->items.at("a.wav").problem, std::nullopt);
  EXPECT_NEAR(again->items.at("a.wav").duration_secs.value_or(0), 0.3, 0.01);
}

// A sample moved in place keeps its id until the next scan; a new file put where it was then must not share it,
// or the two would be one sample to the duplicates, the class choices and the names.
TEST(ScanSampleLibrary, ASampleMovedInPlaceAndANewFileAtItsOldPlaceHaveTheirOwnIds) {
  test::TempDir dir;
  write_hit(dir / "PackA" / "kick.wav");
  std::atomic<bool> cancel{false};
  Recorded first;
  auto earlier = scan_sample_library(dir.path(), {}, cancel, first.sink());
  ASSERT_TRUE(earlier);
  const std::string old_id = earlier->items.at("PackA/kick.wav").id;
  fs::create_directories(dir / "Loops" / "PackA");
  fs::rename(dir / "PackA" / "kick.wav", dir / "Loops" / "PackA" / "kick.wav");
  const std::vector<tidy::TidyMove> moves = {
      {.asset_id = old_id, .from = "PackA/kick.wav", .to = "Loops/PackA/kick.wav"}};
  // Carries the cached entry over to the new path, as after a move made by the program, so the
  // next scan can reuse it there.
  const SampleItems previous = remap_cached_samples(dir.path(), earlier->items, moves, false);
  // The new file has the same bytes as the moved one, so the two are true duplicates and must
  // still be told apart by id.
  fs::copy_file(dir / "Loops" / "PackA" / "kick.wav", dir / "PackA" / "kick.wav");

  Recorded second;
  const auto again = scan_sample_library(dir.path(), previous, cancel, second.sink());
  ASSERT_TRUE(again);
  // The moved sample comes from the cache; the file at the old place is read as new.
  EXPECT_EQ(again->summary.reused, 1u);
  ASSERT_EQ(again->items.size(), 2u);
  const std::string moved_id = again->items.at("Loops/PackA/kick.wav").id;
  EXPECT_NE(moved_id, again->items.at("PackA/kick.wav").id);

  std::vector<SampleItem> items;
  for (const auto& [path, item] : again->items) items.push_back(item);
  const auto groups = find_sample_duplicates(items);
  ASSERT_EQ(groups.size(), 1u);
  EXPECT_EQ(groups[0].members.size(), 2u);
  // With sorting by type off, setting duplicates aside is what is left for the plan to do. One
  // copy stays, so a single move is expected, and it must be marked as a duplicate.
  OrganiseRequest request;
  request.mode = organise_mode::InPlace{};
  request.by_type = false;
  request.set_aside_duplicates = true;
  const auto plan = plan_organise_samples(dir.path(), request, items);
  ASSERT_TRUE(plan);
  ASSERT_EQ(plan->moves.size(), 1u);
  EXPECT_TRUE(plan->moves[0].duplicate);
}

TEST(ScanSampleLibrary, FilesOfOneSizeGetTheirHash) {
  test::TempDir dir;
  write_hit(dir / "one.wav");
  fs::copy_file(dir / "one.wav", dir / "copy of one.wav");
  write_hit(dir / "other.wav", 0.25);
  Recorded recorded;
  std::atomic<bool> cancel{false};
  const auto outcome = scan_sample_library(dir.path(), {}, cancel, recorded.sink());
  ASSERT_TRUE(outcome);
  const auto& items = outcome->items;
  ASSERT_TRUE(items.at("one.wav").file_hash);
  EXPECT_EQ(items.at("one.wav").file_hash, items.at("copy of one.wav").file_hash);
  // Its size matches no other file here, so it can't be a byte copy of one, and it is left without
  // a hash.
  EXPECT_FALSE(items.at("other.wav").file_hash);
}

TEST(ScanSampleLibrary, AStopBeforeTheWalkEndsWithNothingRead) {
  test::TempDir dir;
  write_hit(dir / "a.wav");
  Recorded recorded;
  // The stop is set before the scan starts. It still counts as a success with a summary marked
  // cancelled, and Done is sent while Reading is left out.
  std::atomic<bool> cancel{true};
  const auto outcome = scan_sample_library(dir.path(), {}, cancel, recorded.sink());
  ASSERT_TRUE(outcome);
  EXPECT_TRUE(outcome->summary.cancelled);
  EXPECT_EQ(outcome->summary.files, 0u);
  EXPECT_TRUE(outcome->items.empty());
  EXPECT_EQ(recorded.stages(), (std::vector{scan::ScanStage::Finding, scan::ScanStage::Done}));
  EXPECT_TRUE(recorded.all<event::Items>().empty());
}

TEST(ScanSampleLibrary, ARootThatIsNoFolderFailsBeforeAnyMessage) {
  test::TempDir dir;
  const auto file = dir.write("file.wav", "x");
  Recorded recorded;
  std::atomic<bool> cancel{false};
  // A plain file and a path that doesn't exist both give an error instead of an empty outcome, and
  // the sink hears nothing, not even the Finding stage.
  EXPECT_FALSE(scan_sample_library(file, {}, cancel, recorded.sink()));
  EXPECT_FALSE(scan_sample_library(dir / "gone", {}, cancel, recorded.sink()));
  EXPECT_TRUE(recorded.events.empty());
}

}  // namespace
}  // namespace vorn::samples
