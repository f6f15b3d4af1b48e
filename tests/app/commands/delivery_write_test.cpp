/*
 * Runs the two commands that write results of a delivery check, the QC sheet and the WAV copies
 * with loudness in bext, against a small delivery in a temporary folder. The report goes in as
 * JSON beside a chosen folder, and the tests then look at the answer, the files, the grants and
 * the audit entries. The rule behind most of them is that the delivery itself is never written to.
 * For the copies, the report's figures must also still fit the file on disk, so a test has to
 * write the song before it builds a measured report.
 */
#include "app/commands/delivery_write.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/commands/register.hpp"
#include "app/context.hpp"
#include "app/store/audit.hpp"
#include "core/audio/bext_copy.hpp"
#include "core/check/facts.hpp"
#include "core/documents/bext_copies.hpp"
#include "core/json/json.hpp"
#include "core/verdict/report_json.hpp"
#include "tests/support/app_folders.hpp"
#include "tests/support/audit_entries.hpp"
#include "tests/support/calls.hpp"
#include "tests/support/delivery_reports.hpp"
#include "tests/support/file_tree.hpp"
#include "tests/support/temp_dir.hpp"
#include "tests/support/wav_files.hpp"

namespace vorn::app {
namespace {

namespace fs = std::filesystem;

// The delivery and the output folder are siblings under one temporary folder, so a snapshot of
// that folder catches a stray write in either.
class DeliveryWriteCommands : public ::testing::Test {
 protected:
  void SetUp() override {
    register_commands(dispatcher_);
    fs::create_directories(delivery() / "Mixes");
    fs::create_directories(outside());
    // Five bytes of text, not audio. Tests that need a copy to succeed must first write a real WAV
    // over it.
    std::ofstream(delivery() / "Mixes" / "Song A.wav") << "audio";
  }

  fs::path delivery() const { return dir_.path() / "Album"; }
  fs::path outside() const { return dir_.path() / "Out"; }

  // The mixed report, its song's facts measured from the file on disk when `measured` (as a check would have
  // measured them), else the report's own invented figures.
  std::string report_json(bool measured = false) const {
    auto r = test::mixed_report();
    // The shared report's root is replaced by the real folder, since the commands look for the
    // files and judge "inside the delivery" from it.
    r.root = delivery();
    if (measured) {
      for (auto& file : r.files) {
        // The other entries in the report keep their made-up figures; this song is the one SetUp
        // puts on disk.
        if (file.rel_path != "Mixes/Song A.wav") continue;
        delivery::MeasurePlan plan = delivery::measure_plan(r.spec);
        // Measuring is forced on whatever the plan derived from the spec says, because the
        // loudness is needed for the copied figures below.
        plan.measure = true;
        const auto now = delivery::check_file({file.rel_path, delivery() / file.rel_path}, plan);
        EXPECT_TRUE(now && now->lufs) << "the song is measured";
        if (!now) continue;
        file.frames = now->frames;
        file.sample_rate = now->sample_rate;
        file.channels = now->channels;
        file.lufs = now->lufs;
        file.true_peak_dbtp = now->true_peak_dbtp;
        file.quality = now->quality;
      }
    }
    return json::write_compact(r).value_or("null");
  }

  Answer write(const std::string& command, const fs::path& folder, bool measured = false) {
    // The report text is parsed so that it is nested as an object; passed as it is, it would
    // become one long JSON string.
    nlohmann::json args = {{"report", nlohmann::json::parse(report_json(measured))}, {"folder", folder.string()}};
    return test::call_and_wait(dispatcher_, app_, command, args.dump());
  }
  Answer write_qc(const fs::path& folder) { return write("delivery_write_qc", folder); }

  test::AppFolders folders_;
  test::TempDir dir_;
  Dispatcher dispatcher_;
  AppContext app_;
};

TEST_F(DeliveryWriteCommands, TheQcSheetGoesIntoANewFolderOutsideAndIsAudited) {
  const Answer answer = write_qc(outside());
  ASSERT_TRUE(answer.ok) << answer.json;
  const auto paths = nlohmann::json::parse(answer.json).get<std::vector<std::string>>();
  ASSERT_FALSE(paths.empty());
  // The answer holds resolved paths, so the expected one is made canonical too. The two would
  // differ where the temporary folder is reached through a symlink.
  EXPECT_EQ(paths.front(), (fs::canonical(outside()) / "Album QC sheet" / "QC sheet.csv").string());
  for (const auto& path : paths) EXPECT_TRUE(fs::is_regular_file(path)) << path;
  // The page opens what was written, and only that.
  for (const auto& path : paths) EXPECT_TRUE(app_.grants.allowed(path)) << path;
  EXPECT_FALSE(app_.grants.allowed(outside()));

  const auto entries = test::audit_entries();
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].summary, "Saved the QC sheet and DAW markers (" + std::to_string(paths.size()) + " files)");
  EXPECT_EQ(entries[0].files, paths.size());
}

TEST_F(DeliveryWriteCommands, AFolderInsideTheDeliveryIsRefusedHoweverItIsSpelled) {
  // A link that sits outside but leads inside. Comparing the path text alone would let it through,
  // so the check has to follow links.
  fs::create_directory_symlink(delivery() / "Mixes", outside() / "link to mixes");
  const std::vector<fs::path> inside = {
      delivery(),
      delivery() / "Mixes",
      outside() / ".." / "Album" / "Mixes",
      outside() / "link to mixes",
  };
  // Taken after the link is made, so the link belongs to the expected state.
  const auto before = test::tree_of(dir_.path());
  for (const auto& folder : inside) {
    EXPECT_EQ(test::sentence(write_qc(folder)), "Choose a folder outside the delivery: Vorn never writes into it.")
        << folder;
  }
  EXPECT_EQ(test::tree_of(dir_.path()), before);
  EXPECT_TRUE(test::audit_entries().empty());
}

TEST_F(DeliveryWriteCommands, AFolderThatIsntThereIsRefusedWithThePathSentence) {
  EXPECT_EQ(test::sentence(write_qc(outside() / "gone")),
            "That folder or file can't be found. It may have been moved or the drive disconnected.");
  EXPECT_EQ(test::sentence(write_qc("relative/folder")), "That location isn't a full path Vorn can open.");
}

TEST_F(DeliveryWriteCommands, AFileChosenAsTheFolderIsRefusedAsNoFolder) {
  std::ofstream(outside() / "notes.txt") << "not a folder";
  const auto before = test::tree_of(dir_.path());
  // Both commands must turn the file down in the same words, before anything is written.
  for (const std::string command : {"delivery_write_qc", "delivery_write_bext"}) {
    EXPECT_EQ(test::sentence(write(command, outside() / "notes.txt")),
              (fs::canonical(outside()) / "notes.txt").string() + " isn't a folder Vorn can open")
        << command;
  }
  EXPECT_EQ(test::tree_of(dir_.path()), before);
  EXPECT_TRUE(test::audit_entries().empty());
}

TEST_F(DeliveryWriteCommands, BextCopiesAreAnsweredAndAuditedAndTheDeliveryIsUntouched) {
  const auto song = delivery() / "Mixes" / "Song A.wav";
  // Replaces the placeholder with a real 24-bit WAV. It must come before the measured report is
  // built in the call below.
  test::write_wav(song, 48000, 2, audio::SampleFormat::I24, test::exact_signal(48000, 2, 7));
  const auto before = test::slurp(song);

  const Answer answer = write("delivery_write_bext", outside(), true);
  ASSERT_TRUE(answer.ok) << answer.json;
  const auto folder = fs::canonical(outside()) / "Album with loudness";
  const nlohmann::json expected = {
      {"folder", folder.string()},
      {"written", nlohmann::json::array({"Mixes/Song A.wav"})},
      {"skipped",
       nlohmann::json::array({nlohmann::json::array({"Extras/Loop.caf", "not a WAV (bext is a WAV chunk)"})})},
  };
  EXPECT_EQ(nlohmann::json::parse(answer.json), expected);
  EXPECT_EQ(test::slurp(song), before);
  // The copy differs from the song by its added metadata, so whole files can't be compared. Equal
  // audio digests show that the samples came through unchanged.
  EXPECT_EQ(audio::exact_audio_digest(folder / "Mixes" / "Song A.wav").value(),
            audio::exact_audio_digest(song).value());
  EXPECT_TRUE(app_.grants.allowed(folder / "Mixes" / "Song A.wav")) << "the page opens the copies";
  // The grant covers the copy and doesn't extend to its source in the delivery.
  EXPECT_FALSE(app_.grants.allowed(song));

  const auto entries = test::audit_entries();
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].action, AuditAction::MetadataWrite);
  EXPECT_EQ(entries[0].summary, "Wrote measured loudness into bext on 1 copies");
  EXPECT_EQ(entries[0].output, folder.string());

  EXPECT_EQ(test::sentence(write("delivery_write_bext", delivery() / "Mixes")),
            "Choose a folder outside the delivery: Vorn never writes into it.");
}

TEST_F(DeliveryWriteCommands, AFileBouncedAgainSinceTheCheckIsNotStampedWithTheCheckedFigures) {
  const auto song = delivery() / "Mixes" / "Song A.wav";
  test::write_wav(song, 48000, 2, audio::SampleFormat::I24, test::exact_signal(48000, 2, 7));
  // Built before the song is overwritten, so it holds the figures of the quieter version.
  const auto checked = report_json(true);
  // The same length, louder: only measuring it again tells it from the file the report measured.
  std::vector<float> louder = test::exact_signal(48000, 2, 7);
  // Four times louder, held within full scale: 0.1 becomes 0.4, while 0.5 would become 2.0 and is
  // cut to 1.0. Length, rate and channels stay equal, so those facts can't reveal the change.
  for (float& sample : louder) sample = std::clamp(sample * 4.0f, -1.0f, 1.0f);
  test::write_wav(song, 48000, 2, audio::SampleFormat::I24, louder);

  nlohmann::json args = {{"report", nlohmann::json::parse(checked)}, {"folder", outside().string()}};
  const Answer answer = test::call_and_wait(dispatcher_, app_, "delivery_write_bext", args.dump());
  ASSERT_TRUE(answer.ok) << answer.json;
  const auto parsed = nlohmann::json::parse(answer.json);
  EXPECT_TRUE(parsed["written"].empty()) << answer.json;
  const auto skipped = nlohmann::json::array({
      nlohmann::json::array({"Extras/Loop.caf", "not a WAV (bext is a WAV chunk)"}),
      nlohmann::json::array({"Mixes/Song A.wav", std::string(delivery::kChangedSinceCheck)}),
  });
  EXPECT_EQ(parsed["skipped"], skipped);
  // With nothing written, the folder for the copies must not be left behind empty.
  EXPECT_TRUE(fs::is_empty(outside()));
}

TEST_F(DeliveryWriteCommands, BextCopiesThatAreAllSkippedGrantAndNameNoFolder) {
  // The report's one WAV is there but its file isn't a WAV any more, so its copy fails; the other isn't a WAV.
  const Answer answer = write("delivery_write_bext", outside());
  ASSERT_TRUE(answer.ok) << answer.json;
  const auto parsed = nlohmann::json::parse(answer.json);
  EXPECT_TRUE(parsed["written"].empty());
  // The CAF file and the song; both come back as skipped entries, and the answer as a whole is
  // still ok.
  EXPECT_EQ(parsed["skipped"].size(), 2u);
  const auto folder = fs::canonical(outside()) / "Album with loudness";
  EXPECT_FALSE(fs::exists(folder));
  EXPECT_FALSE(app_.grants.allowed(folder));
  EXPECT_FALSE(app_.grants.allowed(folder / "Mixes" / "Song A.wav"));
  EXPECT_TRUE(fs::is_empty(outside()));

  const auto entries = test::audit_entries();
  ASSERT_EQ(entries.size(), 1u);
  // The run is recorded even with no copy made, but without an output folder, since there is none
  // to point to.
  EXPECT_EQ(entries[0].summary, "Wrote measured loudness into bext on 0 copies");
  EXPECT_EQ(entries[0].output, std::nullopt);
}

}  // namespace
}  // namespace vorn::app
