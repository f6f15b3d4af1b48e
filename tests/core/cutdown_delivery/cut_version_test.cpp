#include "core/cutdown_delivery/cut_version.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "core/analysis/beats.hpp"
#include "core/base/error.hpp"
#include "core/check/check.hpp"
#include "core/fix/planner.hpp"
#include "core/fix/run.hpp"
#include "tests/support/cutdown_analysis.hpp"
#include "tests/support/file_tree.hpp"
#include "tests/support/killed_run.hpp"
#include "tests/support/structure_songs.hpp"
#include "tests/support/temp_dir.hpp"
#include "tests/support/wav_files.hpp"

namespace vorn::cutdown_delivery {
namespace {

namespace fs = std::filesystem;
using delivery::VersionKind;

delivery::TrackVersions track_with(std::vector<std::string> stems, std::optional<std::string> full_mix = {}) {
  delivery::TrackVersions track{.track = "Song", .track_key = "song", .stems = std::move(stems)};
  if (full_mix) track.found.push_back({.kind = VersionKind::FullMix, .files = {*full_mix}});
  return track;
}

CutVersionJob job_in(const fs::path& dir, const std::atomic<bool>* cancel = nullptr) {
  return CutVersionJob{.root = dir / "Delivery",
                       .work_folder = dir / "work",
                       .cache_folder = dir / "cache",
                       .naming_pattern = std::nullopt,
                       .preferences = {},
                       .cancel = cancel,
                       .failures = std::make_shared<CutVersionFailures>()};
}

TEST(CutVersionFolder, IsTheFullMixsFolderElseTheOneAboveTheStemsFolders) {
  struct Case {
    const char* name;
    delivery::TrackVersions track;
    std::string folder;
  };
  const std::vector<Case> cases = {
      {"stems in a stems folder", track_with({"Song/Stems/Drums.wav", "Song/Stems/Bass.wav"}), "Song"},
      {"a full mix elsewhere", track_with({"Song/Stems/Drums.wav"}, "Masters/Song Full.wav"), "Masters"},
      {"a full mix at the top", track_with({"Song/Stems/Drums.wav"}, "Song Full.wav"), ""},
      {"a kit inside a stems folder", track_with({"Song/Drum Stems/Kit/kick.wav"}), "Song"},
      {"the outermost stems folder", track_with({"Album/Song STEMS/Drum stems/kick.wav"}), "Album"},
      {"a stem at the top", track_with({"kick.wav"}), ""},
      {"no stems and no mix", track_with({}), ""},
  };
  for (const auto& c : cases) EXPECT_EQ(cut_version_folder(c.track), c.folder) << c.name;
}

TEST(MakeCutVersion, MakesOnlyTheCutVersionsAndKeepsWhyItMadeNone) {
  const test::TempDir dir;
  const auto job = job_in(dir.path());
  // Not a cut version: nothing made, nothing to say.
  EXPECT_FALSE(make_cut_version(job, track_with({"Song/Stems/A.wav", "Song/Stems/B.wav"}), VersionKind::Instrumental));
  EXPECT_FALSE(cut_version_failure(job, track_with({}), VersionKind::Instrumental));

  const auto one_stem = track_with({"Song/Stems/Drums.wav"});
  EXPECT_FALSE(make_cut_version(job, one_stem, VersionKind::Cut60));
  EXPECT_EQ(cut_version_failure(job, one_stem, VersionKind::Cut60), "there are no stems for it to be edited from");
  EXPECT_FALSE(cut_version_failure(job, one_stem, VersionKind::Cut30)) << "kept by length";

  // The reason asked for is the latest of the track and length.
  const auto missing = track_with({"Song/Stems/Drums.wav", "Song/Stems/Bass.wav"});
  EXPECT_FALSE(make_cut_version(job, missing, VersionKind::Cut60));
  const auto reason = cut_version_failure(job, missing, VersionKind::Cut60);
  ASSERT_TRUE(reason);
  EXPECT_TRUE(reason->starts_with("its stems couldn't be read (")) << *reason;
  EXPECT_NE(reason->find("Drums.wav"), std::string::npos) << *reason;
  EXPECT_FALSE(fs::exists(cut_version_work_path(job, missing, 60)));
}

// Every plan renders into one work folder: a track of one name in two deliveries, or a key long enough to fill a
// file name, must still give each delivery, track and length a file of its own.
TEST(CutVersionWorkPath, EachDeliveryTrackAndLengthHasItsOwnFile) {
  const test::TempDir dir;
  const auto first = job_in(dir.path());
  auto second = job_in(dir.path());
  second.root = dir / "Another delivery";
  delivery::TrackVersions intro = track_with({});
  delivery::TrackVersions long_title = track_with({});
  long_title.track_key =
      "symphony no 9 in d minor op 125 choral iv presto allegro assai andante maestoso allegro ma "
      "non tanto";
  std::set<fs::path> paths;
  for (const CutVersionJob* job : {&first, static_cast<const CutVersionJob*>(&second)}) {
    for (const delivery::TrackVersions* track : {&intro, &long_title}) {
      for (const int seconds : {60, 30, 15}) {
        const fs::path path = cut_version_work_path(*job, *track, seconds);
        EXPECT_EQ(path.parent_path(), job->work_folder);
        const std::string name = path.filename().string();
        EXPECT_TRUE(name.ends_with(".wav")) << name;
        EXPECT_NE(name.find(fmt::format("-{}-", seconds)), std::string::npos) << name;
        EXPECT_LE(name.size(), 104u) << name;
        EXPECT_EQ(cut_version_work_path(*job, *track, seconds), path) << "the same job asks for the same file";
        paths.insert(path);
      }
    }
  }
  // Both jobs share the work folder but not a delivery: twelve files, none written twice.
  EXPECT_EQ(paths.size(), 12u);
}

// A short song of known structure as a delivery: its stems in "Song/Stems", their sum as "Song/Song.wav".
struct SongDelivery {
  test::TempDir dir;
  fs::path root = dir / "Delivery";
  std::optional<test::Song> song;

  SongDelivery() {
    song = test::make_song(
        dir.path(),
        test::SongPlan{
            .bpm = 120,
            .sections = {{"intro", 4}, {"verse", 8}, {"chorus", 8}, {"verse", 8}, {"chorus", 8}, {"outro", 4}},
            .ending = test::SongEnding::RingingHit,
            .seed = 23,
            .title = "Song"});
    if (!song) return;
    std::vector<float> mix;
    for (const auto& stem : song->stems) {
      const fs::path to = root / "Song" / "Stems" / stem.path.filename();
      fs::create_directories(to.parent_path());
      // Delivered stems add up to the delivered mix, as a library's do: each is written at the mix's share, so no
      // edit of them passes full scale where the mix doesn't.
      auto decoded = test::decode_wav(stem.path);
      for (float& sample : decoded.samples) sample *= 0.25f;
      test::write_wav(to, song->rate, 2, audio::SampleFormat::I24, decoded.samples);
      if (mix.size() < decoded.samples.size()) mix.resize(decoded.samples.size());
      for (std::size_t i = 0; i < decoded.samples.size(); ++i) mix[i] += decoded.samples[i];
    }
    test::write_wav(root / "Song" / "Song.wav", song->rate, 2, audio::SampleFormat::I24, mix);
    vorn::test::use_shipped_beat_model();
  }

  // A spec that asks for the full mix and its 30 and 15 second versions.
  static delivery::DeliverySpec spec() {
    return delivery::DeliverySpec{.name = "Library cuts",
                                  .revision = 1,
                                  .versions = {VersionKind::FullMix, VersionKind::Cut30, VersionKind::Cut15}};
  }
};

fix::CutdownMaker maker_of(const std::shared_ptr<const CutVersionJob>& job) {
  return fix::CutdownMaker{
      .make_cutdown = [job](const delivery::TrackVersions& track,
                            VersionKind kind) { return make_cut_version(*job, track, kind); },
      .cutdown_refusal = [job](const delivery::TrackVersions& track,
                               VersionKind kind) { return cut_version_failure(*job, track, kind); }};
}

TEST(MakeCutVersion, MakeItPassCutsTheMissingVersionsFromTheStemsAndTheCopyPasses) {
  const SongDelivery d;
  ASSERT_TRUE(d.song);
  const std::atomic<bool> go_on{false};
  const auto spec = SongDelivery::spec();
  const auto report = delivery::run_delivery_check(d.root, spec, {}, go_on);
  ASSERT_TRUE(report) << core_error_message(report.error());
  ASSERT_FALSE(report->passed);
  ASSERT_EQ(report->tracks.size(), 1u);
  EXPECT_EQ(report->tracks[0].missing, (std::vector<VersionKind>{VersionKind::Cut30, VersionKind::Cut15}));

  const auto job = std::make_shared<const CutVersionJob>(job_in(d.dir.path()));
  const auto cutdowns = maker_of(job);
  const fix::FixOptions options;
  const auto plan = fix::plan_fixes(*report, options, cutdowns);
  ASSERT_TRUE(plan) << core_error_message(plan.error());
  EXPECT_TRUE(plan->coming.empty()) << plan->coming.front().what;
  for (const int seconds : {30, 15}) {
    const fs::path made = cut_version_work_path(*job, report->tracks[0], seconds);
    ASSERT_TRUE(fs::is_regular_file(made)) << made;
    const auto decoded = test::decode_wav(made);
    EXPECT_EQ(decoded.samples.size() / 2, static_cast<std::size_t>(seconds) * decoded.info.sample_rate.value_or(0))
        << seconds;
  }

  const auto delivered = test::tree_digest(d.root);
  const fix::FixRunRequest request{.report = *report,
                                   .options = options,
                                   .cutdowns = cutdowns,
                                   .page_plan = *plan,
                                   .rendered_folder = d.dir / "work",
                                   .version_text = "9.9.9",
                                   .checked_text = "2026-12-19 12:00"};
  const auto result = fix::run_make_it_pass(request, {}, go_on);
  ASSERT_TRUE(result) << core_error_message(result.error());
  // The copy passes a check of its own, not only the run's word for it.
  const auto again = delivery::run_delivery_check(result->out_dir, spec, {}, go_on);
  ASSERT_TRUE(again) << core_error_message(again.error());
  EXPECT_TRUE(again->passed) << again->plain.headline;
  ASSERT_EQ(again->tracks.size(), 1u);
  EXPECT_TRUE(again->tracks[0].missing.empty());
  EXPECT_EQ(test::tree_digest(d.root), delivered) << "the delivery is only read";
}

TEST(MakeCutVersion, AStopWhileAVersionIsMadeLeavesNothingUnderAFinalName) {
  const SongDelivery d;
  ASSERT_TRUE(d.song);
  std::vector<std::string> stems;
  for (const auto& stem : d.song->stems) stems.push_back("Song/Stems/" + stem.path.filename().string());
  const auto track = track_with(stems, "Song/Song.wav");
  // Raised before the work starts and while the stems are first analysed: the outcome is the same.
  for (const int after_ms : {0, 50}) {
    SCOPED_TRACE(after_ms);
    std::atomic<bool> stop{after_ms == 0};
    const auto job = job_in(d.dir.path(), &stop);
    std::jthread stopper([&stop, after_ms] {
      std::this_thread::sleep_for(std::chrono::milliseconds(after_ms));
      stop.store(true);
    });
    EXPECT_FALSE(make_cut_version(job, track, VersionKind::Cut30));
    EXPECT_EQ(cut_version_failure(job, track, VersionKind::Cut30), core_error_message(cancelled()));
    EXPECT_FALSE(fs::exists(cut_version_work_path(job, track, 30)));
  }

  // A stop while Make it pass plans again: the run answers the stop and shows no copy.
  const std::atomic<bool> go_on{false};
  const auto report = delivery::run_delivery_check(d.root, SongDelivery::spec(), {}, go_on);
  ASSERT_TRUE(report) << core_error_message(report.error());
  std::atomic<bool> stop{false};
  const auto job = std::make_shared<const CutVersionJob>(job_in(d.dir.path(), &stop));
  const auto real = maker_of(job);
  const fix::CutdownMaker stopping{.make_cutdown =
                                       [&](const delivery::TrackVersions& t, VersionKind kind) {
                                         stop.store(true);
                                         return real.make_cutdown(t, kind);
                                       },
                                   .cutdown_refusal = real.cutdown_refusal};
  const fix::FixOptions options;
  fix::FixPlan page;
  page.steps.push_back(fix::FixStep{fix::FixStepKind::Make, delivery::RuleId::Versions, "Song/Song 30.wav", "made"});
  const auto before = test::visible_entries(d.dir.path());
  const auto result = fix::run_make_it_pass(fix::FixRunRequest{.report = *report,
                                                               .options = options,
                                                               .cutdowns = stopping,
                                                               .page_plan = page,
                                                               .rendered_folder = d.dir / "work",
                                                               .version_text = "9.9.9",
                                                               .checked_text = "2026-12-19 12:00"},
                                            {}, stop);
  ASSERT_FALSE(result);
  EXPECT_EQ(core_error_message(result.error()), core_error_message(cancelled()));
  EXPECT_EQ(test::visible_entries(d.dir.path()), before);
  EXPECT_TRUE(!fs::exists(d.dir / "work") || fs::is_empty(d.dir / "work"));
}

}  // namespace
}  // namespace vorn::cutdown_delivery
