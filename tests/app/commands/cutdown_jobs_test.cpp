/*
 * Checks how stopping works for the cutdown job family. Jobs join by holding a registration, the
 * cancel command raises the flags of those registered at that moment, and a registration that goes
 * out of scope takes its flag out of the count. The second case carries such a raised flag into
 * the analysis and looks for what must not be kept.
 */
#include "app/commands/cutdown_jobs.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "app/commands/meta_run.hpp"
#include "app/commands/register.hpp"
#include "app/context.hpp"
#include "app/paths.hpp"
#include "app/state/cutdown_analysis.hpp"
#include "core/base/error.hpp"
#include "tests/support/app_folders.hpp"
#include "tests/support/calls.hpp"
#include "tests/support/temp_dir.hpp"
#include "tests/support/tones.hpp"
#include "tests/support/wav_files.hpp"

namespace vorn::app {
namespace {

namespace fs = std::filesystem;
using test::call_and_wait;

class CutdownJobs : public ::testing::Test {
 protected:
  void SetUp() override { register_commands(dispatcher_); }
  Answer cancel() { return call_and_wait(dispatcher_, app_, "cutdown_cancel", "{}"); }

  test::AppFolders folders_;
  Dispatcher dispatcher_;
  AppContext app_;
};

TEST_F(CutdownJobs, OneStopReachesEveryRunningCutdownJobAndNoOtherFamilyNorALaterJob) {
  {
    // The inner block sets the jobs' lifetime: the four registrations end at its closing brace,
    // which is what brings the count to 0 afterwards.
    const CancelRegistration preview = register_cutdown_job(app_.state);
    const CancelRegistration run = register_cutdown_job(app_.state);
    const CancelRegistration meta(app_.state.build_cancel, kMetaJobKind);
    const CancelRegistration scan(app_.state.scan_cancel, "scan");
    EXPECT_FALSE(preview.flag()->load());

    const Answer stopped = cancel();
    EXPECT_TRUE(stopped.ok);
    EXPECT_EQ(stopped.json, "null");
    EXPECT_TRUE(preview.flag()->load());
    EXPECT_TRUE(run.flag()->load());
    EXPECT_FALSE(meta.flag()->load()) << "a metadata job is no cutdown job";
    EXPECT_FALSE(scan.flag()->load());
    // A raised flag doesn't unregister its job, so both cutdown jobs still count while they are in
    // scope.
    EXPECT_EQ(app_.state.cutdown_cancel.running(), 2u);
  }
  EXPECT_EQ(app_.state.cutdown_cancel.running(), 0u) << "an ended job's flag leaves the family";

  // A Stop while nothing runs answers all the same and doesn't reach the next job.
  EXPECT_EQ(cancel().json, "null");
  const CancelRegistration next = register_cutdown_job(app_.state);
  EXPECT_FALSE(next.flag()->load());
}

TEST_F(CutdownJobs, AStoppedJobsAnalysisEndsWithTheStopSentenceAndKeepsNothing) {
  test::TempDir dir;
  for (const char* name : {"Drums.wav", "Bass.wav"}) {
    test::write_wav(dir / "Song" / name, 48'000, 2, audio::SampleFormat::I16,
                    test::sine(48'000, 2, 2.0, {.hz = 220.0}));
  }
  // The flag is raised before the analysis starts, so the outcome doesn't hang on timing.
  const CancelRegistration job = register_cutdown_job(app_.state);
  ASSERT_TRUE(cancel().ok);

  const auto got = cutdown_analysis(app_, fs::canonical(dir / "Song"), {.may_analyse = true}, *job.flag());
  ASSERT_FALSE(got);
  EXPECT_EQ(core_error_message(got.error()), "Stopped before finishing. Nothing was changed.");
  EXPECT_FALSE(app_.state.cutdown_analyses.kept);
  const auto cutdowns = cutdowns_dir();
  ASSERT_TRUE(cutdowns);
  // A stopped analysis may never have made the folder, and is_empty throws on a missing one, so
  // existence is tested first.
  EXPECT_TRUE(!fs::exists(*cutdowns) || fs::is_empty(*cutdowns)) << "no structure map was kept";
}

}  // namespace
}  // namespace vorn::app
