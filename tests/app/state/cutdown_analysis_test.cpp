#include "app/state/cutdown_analysis.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "app/state/app_state.hpp"
#include "core/base/error.hpp"
#include "core/edits/planner.hpp"
#include "core/structure/stems_key.hpp"
#include "tests/support/temp_dir.hpp"
#include "tests/support/tones.hpp"
#include "tests/support/wav_files.hpp"

namespace vorn::app {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Writes a short stereo stem; a longer one gives the folder another stems key.
void write_stem(const fs::path& path, double seconds = 0.1) {
  // At 48,000 frames a second the default 0.1 s is 4,800 frames, and the 0.2 s used for a changed
  // stem is 9,600.
  test::write_wav(path, 48'000, 2, audio::SampleFormat::I16, test::sine(48'000, 2, seconds, {}));
}

// Writes the first `stems` names of the list, so at most three; 0 writes no stem at all.
fs::path track_folder(const test::TempDir& dir, const std::string& name, int stems = 2) {
  const std::vector<std::string> names = {"Drums.wav", "Bass.wav", "Keys.wav"};
  for (int i = 0; i < stems; ++i) write_stem(dir / name / names[static_cast<std::size_t>(i)]);
  return dir / name;
}

// An analysis that answers at once with the track it was given, counting its calls and how many ran at once;
// while `hold` is set it waits inside, so a test can look at what other callers do meanwhile.
class CountingAnalysis {
 public:
  // The returned function points back at this object, which therefore has to outlive every call
  // made through it.
  CutdownAnalyse analyse() {
    return [this](const structure::TrackStems& track, const std::optional<fs::path>& cache_folder,
                  const std::atomic<bool>&) -> Result<cutdown::AnalysedTrack> {
      std::unique_lock lock(mutex_);
      // Counted before the wait, so wait_entered() sees a call that is still held inside.
      ++calls_;
      ++inside_;
      most_inside_ = std::max(most_inside_, inside_);
      folders_.push_back(cache_folder);
      entered_.notify_all();
      // Waiting gives up the mutex, so a second analysis could enter meanwhile and raise
      // most_inside_ to 2; that is how an overlap would show.
      released_.wait(lock, [&] { return !hold_; });
      // The pause also runs unlocked, for otherwise this mutex would keep calls apart and hide a
      // missing lock in the cache.
      if (pause_ > 0us) {
        lock.unlock();
        std::this_thread::sleep_for(pause_);
        lock.lock();
      }
      --inside_;
      if (fail_next_) {
        // Cleared at once, so a single call fails and the next one succeeds.
        fail_next_ = false;
        return std::unexpected(cancelled());
      }
      return cutdown::AnalysedTrack{track, {}, {}, {}};
    };
  }
  void hold() {
    std::lock_guard lock(mutex_);
    hold_ = true;
  }
  void release() {
    std::lock_guard lock(mutex_);
    hold_ = false;
    released_.notify_all();
  }
  // True as soon as `calls` analyses have entered since the start, those already over included;
  // false after 30 seconds, so a call that never comes fails the test instead of hanging it.
  bool wait_entered(int calls) {
    std::unique_lock lock(mutex_);
    return entered_.wait_for(lock, 30s, [&] { return calls_ >= calls; });
  }
  // Set without the mutex, as fail_next() is, so both belong before the first analysis starts.
  void pause_inside(std::chrono::microseconds pause) { pause_ = pause; }
  void fail_next() { fail_next_ = true; }
  int calls() const {
    std::lock_guard lock(mutex_);
    return calls_;
  }
  int most_inside() const {
    std::lock_guard lock(mutex_);
    return most_inside_;
  }
  std::vector<std::optional<fs::path>> cache_folders() const {
    std::lock_guard lock(mutex_);
    return folders_;
  }

 private:
  mutable std::mutex mutex_;
  std::condition_variable entered_;
  std::condition_variable released_;
  bool hold_ = false;
  bool fail_next_ = false;
  std::chrono::microseconds pause_{0};
  int calls_ = 0;
  int inside_ = 0;
  int most_inside_ = 0;
  std::vector<std::optional<fs::path>> folders_;
};

class CutdownAnalysisCache : public ::testing::Test {
 protected:
  // Every call gets a new function from analyse(), but all of them count in the one counting_.
  Result<SharedAnalysedTrack> get(const fs::path& folder, CutdownAnalysisAsk ask = {.may_analyse = true}) {
    return cutdown_analysis(analyses_, folder, ask, never_, dir_ / "cutdowns", counting_.analyse());
  }
  static std::string message(const Result<SharedAnalysedTrack>& got) {
    // A success becomes a text no refusal uses, so a test expecting a refusal fails with a
    // readable difference.
    return got ? std::string("(a track)") : core_error_message(got.error());
  }

  test::TempDir dir_;
  // Tests read `kept` directly, without a lock, and do so only while no other call is running.
  CutdownAnalyses analyses_;
  CountingAnalysis counting_;
  const std::atomic<bool> never_{false};
};

TEST_F(CutdownAnalysisCache, TwoCallsOnOneFolderRunOneAtATimeAndTheSecondGetsTheFirstTrack) {
  const fs::path song = track_folder(dir_, "Song");
  counting_.hold();
  auto first = std::async(std::launch::async, [&] { return get(song); });
  // The second call starts only once the first is inside its analysis, so which of them analyses
  // isn't left to chance.
  ASSERT_TRUE(counting_.wait_entered(1));
  auto second = std::async(std::launch::async, [&] { return get(song, {.may_analyse = false}); });
  EXPECT_EQ(second.wait_for(200ms), std::future_status::timeout) << "the second call waits for the first analysis";
  counting_.release();

  const auto a = first.get();
  const auto b = second.get();
  ASSERT_TRUE(a && b) << message(a) << " / " << message(b);
  EXPECT_EQ(a->get(), b->get()) << "one shared track, not a copy";
  EXPECT_EQ(counting_.calls(), 1);
  EXPECT_EQ(counting_.most_inside(), 1);
  EXPECT_EQ((*a)->track().title, "Song");
  EXPECT_EQ(counting_.cache_folders(), std::vector<std::optional<fs::path>>{dir_ / "cutdowns"});
}

TEST_F(CutdownAnalysisCache, AStaleStemsKeyIsRefusedWithoutWaitingForARunningAnalysis) {
  const fs::path song = track_folder(dir_, "Song");
  const fs::path other = track_folder(dir_, "Other");
  counting_.hold();
  auto running = std::async(std::launch::async, [&] { return get(other); });
  ASSERT_TRUE(counting_.wait_entered(1));

  auto stale = std::async(std::launch::async, [&] { return get(song, {.stems_key = std::string(32, '0')}); });
  // The other analysis is released only further down, so a call that needed its turn would still
  // be waiting when the 10 seconds end.
  ASSERT_EQ(stale.wait_for(10s), std::future_status::ready) << "answered while another analysis holds the lock";
  EXPECT_EQ(message(stale.get()),
            "The stems in this folder have changed since these edits were found: press Find edits again.");
  counting_.release();
  EXPECT_TRUE(running.get());

  // The key the folder has now is taken.
  const std::string key = structure::stems_key(structure::collect_track_stems(song).stems, 4);
  EXPECT_TRUE(get(song, {.may_analyse = false, .stems_key = key}));
  // One analysis for the other folder and one for the accepted key; the refused call added none.
  EXPECT_EQ(counting_.calls(), 2);
}

TEST_F(CutdownAnalysisCache, AnotherFolderReplacesTheKeptTrackAndTheSameFolderAnySpellingFindsIt) {
  const fs::path a = track_folder(dir_, "A");
  const fs::path b = track_folder(dir_, "B");
  // A weak pointer, so that the test itself doesn't keep the track alive; the block below drops
  // the strong one for the same reason.
  std::weak_ptr<const edits::CutdownPlanner> kept_a;
  {
    const auto first = get(a);
    ASSERT_TRUE(first);
    kept_a = *first;
  }
  for (const fs::path& spelling : {fs::path(a.string() + "/"), fs::path(a.string() + "//"), a / "." / ""}) {
    const auto again = get(spelling, {.may_analyse = false});
    ASSERT_TRUE(again) << spelling << ": " << message(again);
    EXPECT_EQ(again->get(), kept_a.lock().get()) << spelling;
  }
  EXPECT_EQ(counting_.calls(), 1);

  ASSERT_TRUE(get(b));
  EXPECT_TRUE(kept_a.expired()) << "one track is kept, no more";
  // Not being allowed to analyse matters only for a kept track whose stems have changed. Here B is
  // the one kept, so A is analysed again: A, B, A makes three calls.
  const auto back = get(a, {.may_analyse = false});
  ASSERT_TRUE(back) << message(back);
  EXPECT_EQ((*back)->track().title, "A");
  EXPECT_EQ(counting_.calls(), 3);
}

TEST_F(CutdownAnalysisCache, ChangedStemsAreAnalysedAgainOnlyWhenTheCallerMay) {
  const fs::path song = track_folder(dir_, "Song");
  const auto first = get(song);
  ASSERT_TRUE(first);
  const std::string old_key = analyses_.kept->stems_key;
  // Twice the length under the same name changes the folder's stems key while the kept track still
  // has the old one.
  write_stem(song / "Bass.wav", 0.2);

  // A caller that may not analyse keeps the kept track where it is, whatever key it brings.
  const std::string new_key = structure::stems_key(structure::collect_track_stems(song).stems, 4);
  for (const CutdownAnalysisAsk& ask : {CutdownAnalysisAsk{}, CutdownAnalysisAsk{.stems_key = new_key}}) {
    EXPECT_EQ(message(get(song, ask)), "The stems in this folder have changed: press Find edits again.");
    ASSERT_TRUE(analyses_.kept);
    EXPECT_EQ(analyses_.kept->stems_key, old_key);
    EXPECT_EQ(analyses_.kept->track.get(), first->get());
  }
  EXPECT_EQ(counting_.calls(), 1);

  const auto again = get(song);
  ASSERT_TRUE(again) << message(again);
  // `first` still holds the old track, so its address can't have been reused and a different
  // pointer means a new track.
  EXPECT_NE(again->get(), first->get());
  EXPECT_EQ(analyses_.kept->stems_key, new_key);
  EXPECT_EQ(counting_.calls(), 2);
}

TEST_F(CutdownAnalysisCache, FewerThanTwoStemsAreRefusedAndDropAnOutdatedTrack) {
  const fs::path song = track_folder(dir_, "Song");
  ASSERT_TRUE(get(song));
  fs::remove(song / "Bass.wav");
  EXPECT_EQ(message(get(song)), "Cutdowns are made from a track's stems: this folder has fewer than two.");
  // The call was refused, yet it dropped the kept track, which no longer matched the folder.
  EXPECT_FALSE(analyses_.kept);
  EXPECT_EQ(message(get(track_folder(dir_, "Empty", 0))),
            "Cutdowns are made from a track's stems: this folder has fewer than two.");
  // Only the first call analysed; both refusals came before any analysis.
  EXPECT_EQ(counting_.calls(), 1);
}

TEST_F(CutdownAnalysisCache, AFailedAnalysisKeepsNothingAndTheNextCallAnalysesAgain) {
  const fs::path song = track_folder(dir_, "Song");
  counting_.fail_next();
  EXPECT_EQ(message(get(song)), "Stopped before finishing. Nothing was changed.");
  EXPECT_FALSE(analyses_.kept);
  // With nothing kept after the failure, even a caller that may not analyse gets a new analysis.
  EXPECT_TRUE(get(song, {.may_analyse = false}));
  EXPECT_EQ(counting_.calls(), 2);
}

TEST_F(CutdownAnalysisCache, ManyCallersOnSeveralFoldersNeverDeadlockNorRunTwoAnalysesAtOnce) {
  const std::vector<fs::path> folders = {track_folder(dir_, "A"), track_folder(dir_, "B"), track_folder(dir_, "C")};
  // Makes each analysis last long enough for another thread to run into it.
  counting_.pause_inside(200us);
  constexpr int kThreads = 8;
  constexpr int kCalls = 40;
  std::vector<std::future<std::vector<std::string>>> callers;
  for (int t = 0; t < kThreads; ++t) {
    callers.push_back(std::async(std::launch::async, [&, t] {
      std::vector<std::string> faults;
      for (int i = 0; i < kCalls; ++i) {
        // The threads walk the folders differently: thread 0 takes A, B, C in turn, thread 1 takes
        // B, A, C, and thread 2 stays on C because 2 + 3i always leaves 2. The kept track is thus
        // both shared and replaced.
        const fs::path& folder = folders[static_cast<std::size_t>((t + i * (t + 1)) % 3)];
        const auto got = get(folder, {.may_analyse = (i % 2) == 0});
        // Faults are collected as text and returned, so the main thread does the checking and a
        // failure lists what went wrong.
        if (!got) {
          faults.push_back(message(got));
        } else if ((*got)->track().title != folder.filename().string()) {
          faults.push_back("the track of " + (*got)->track().title + " for " + folder.filename().string());
        }
      }
      return faults;
    }));
  }
  for (auto& caller : callers) {
    ASSERT_EQ(caller.wait_for(60s), std::future_status::ready) << "a caller never came back";
    EXPECT_EQ(caller.get(), std::vector<std::string>{});
  }
  EXPECT_EQ(counting_.most_inside(), 1);
  EXPECT_GT(counting_.calls(), 1);
  // The limit is 8 × 40 = 320, which would mean an analysis for every call.
  EXPECT_LT(counting_.calls(), kThreads * kCalls) << "some calls found the kept track";
}

}  // namespace
}  // namespace vorn::app
