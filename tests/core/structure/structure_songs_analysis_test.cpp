// The whole structure analysis heard on generated songs whose truth is known from their plans: the track folder's
// stems collected, decoded by the per-stem pass and analysed with the beat model the build ships, and the map held
// to the tempo, the meter, the bar lines, the sections, the hook and the ending the plan put there.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "core/analysis/beats.hpp"
#include "core/base/parallel.hpp"
#include "core/structure/analyse.hpp"
#include "core/structure/stem_pass.hpp"
#include "core/structure/structure_cache.hpp"
#include "core/structure/structure_map_json.hpp"
#include "core/structure/track_stems.hpp"
#include "tests/support/cutdown_analysis.hpp"
#include "tests/support/file_tree.hpp"
#include "tests/support/structure_songs.hpp"
#include "tests/support/temp_dir.hpp"
#include "tests/support/wav_files.hpp"

namespace vorn::structure {
namespace {

namespace fs = std::filesystem;
using test::Song;
using test::SongDrums;
using test::SongEnding;
using test::SongLead;
using test::SongMeter;
using test::SongPlan;
using test::SongSection;

// Every test here uses the process's beat model; it is the shipped one unless an earlier test settled it.
void use_the_shipped_beat_model() { vorn::test::use_shipped_beat_model(); }

// The per-stem pass on a worker of a lease of the whole budget, as the cutdown jobs run it.
Result<StemAudioSet> load_stems(const TrackStems& track) {
  const ParallelLease lease = lease_threads(parallel_budget());
  Result<StemAudioSet> set = std::unexpected(internal_error("the stem pass didn't run"));
  VORN_TRY(lease.run_each(1, [&](std::size_t) { set = analyse_stems_parallel(track); }));
  return set;
}

// What the analysis gives for a meter: it counts three or four beats to a bar, and in 6/8 the beat model hears the
// dotted quarters as the beats, two to a bar, so two bars of 6/8 make one bar of four.
std::uint64_t heard_meter(SongMeter meter) { return meter == SongMeter::ThreeFour ? 3 : 4; }
std::size_t song_bars_per_heard_bar(SongMeter meter) { return meter == SongMeter::SixEight ? 2 : 1; }

std::string ending_kind(SongEnding ending) {
  switch (ending) {
    case SongEnding::Fade: return "fades out";
    case SongEnding::RingingHit: return "real ending";
    case SongEnding::HardStop: return "stops dead";
  }
  return "";
}

// A measure the method can't meet on one song, with what it gave and why.
struct KnownLimit {
  std::string measure;  // "tempo", "meter", "bar lines", "sections", "hook", "ending"
  std::string why;
};

struct SongCase {
  SongPlan plan;
  std::vector<KnownLimit> limits = {};
};

const std::vector<SongSection> kFullForm = {{"intro", 4},  {"verse", 8},  {"chorus", 8}, {"verse", 8},
                                            {"chorus", 8}, {"bridge", 4}, {"chorus", 8}, {"outro", 4}};

// The outro is long enough to play at full level for some bars before the fader comes down over its last ten
// seconds.
std::vector<SongSection> faded_form() {
  std::vector<SongSection> form = kFullForm;
  form.back().bars = 8;
  return form;
}

// Two bars of 6/8 are one heard bar of four dotted-quarter beats, and a 6/8 song phrases in those pairs: its
// sections run twice the bars of a 4/4 song's at the same pulse, an 8-bar intro, 16-bar verses and choruses.
std::vector<SongSection> six_eight_form() {
  std::vector<SongSection> form = kFullForm;
  for (SongSection& s : form) s.bars *= 2;
  return form;
}

std::vector<SongCase> song_cases() {
  return {
      {{.meter = SongMeter::FourFour,
        .bpm = 72,
        .sections = faded_form(),
        .lead = SongLead::Sung,
        .ending = SongEnding::Fade,
        .seed = 11,
        .title = "Slow Four"}},
      {{.meter = SongMeter::FourFour,
        .bpm = 176,
        .sections = kFullForm,
        .lead = SongLead::Synth,
        .ending = SongEnding::HardStop,
        .drums = SongDrums::HydrogenKit,
        .hydrogen_kit = "Millo-Drums_v.1",
        .seed = 12,
        .title = "Fast Four"}},
      {{.meter = SongMeter::FourFour,
        .bpm = 120,
        .pickup_beats = 2,
        .sections = kFullForm,
        .lead = SongLead::Sung,
        .ending = SongEnding::HardStop,
        .gm_kit = 16,
        .seed = 13,
        .title = "Pickup Four"}},
      {{.meter = SongMeter::ThreeFour,
        .bpm = 138,
        .pickup_beats = 1,
        .sections = kFullForm,
        .lead = SongLead::Synth,
        .ending = SongEnding::RingingHit,
        .drums = SongDrums::HydrogenKit,
        .hydrogen_kit = "Millo_MultiLayered3",
        .seed = 14,
        .title = "Waltz"}},
      {{.meter = SongMeter::ThreeFour,
        .bpm = 96,
        .sections = faded_form(),
        .lead = SongLead::Sung,
        .ending = SongEnding::Fade,
        .gm_kit = 8,
        .seed = 15,
        .title = "Slow Waltz"}},
      {{.meter = SongMeter::SixEight,
        .bpm = 84,
        .pickup_beats = 1,
        .sections = six_eight_form(),
        .lead = SongLead::Sung,
        .ending = SongEnding::RingingHit,
        .seed = 16,
        .title = "Six Eight"}},
  };
}

struct AnalysedSong {
  SongCase c;
  Song song;
  std::optional<StructureMap> map;
  std::string error;
  double seconds = 0;  // the stem pass and the analysis
};

const KnownLimit* limit_of(const SongCase& c, std::string_view measure) {
  for (const KnownLimit& l : c.limits)
    if (l.measure == measure) return &l;
  return nullptr;
}

// The songs of the table, made and analysed once for every test of the suite.
class StructureSongsAnalysis : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    use_the_shipped_beat_model();
    dir_ = new test::TempDir;
    songs_ = new std::vector<AnalysedSong>;
    for (SongCase& c : song_cases()) {
      auto song = test::make_song(dir_->path(), c.plan);
      if (!song) continue;
      AnalysedSong a{.c = std::move(c), .song = std::move(*song), .map = std::nullopt, .error = {}, .seconds = 0};
      const auto started = std::chrono::steady_clock::now();
      auto set = load_stems(collect_track_stems(a.song.folder));
      if (set) {
        auto map = analyse_structure(*set);
        if (map) {
          a.map = std::move(*map);
        } else {
          a.error = core_error_message(map.error());
        }
      } else {
        a.error = core_error_message(set.error());
      }
      a.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
      songs_->push_back(std::move(a));
    }
  }
  static void TearDownTestSuite() {
    print_table();
    delete songs_;
    delete dir_;
    songs_ = nullptr;
    dir_ = nullptr;
  }
  void SetUp() override {
    ASSERT_EQ(songs_->size(), song_cases().size()) << "a song wasn't made";
    for (const AnalysedSong& a : *songs_) ASSERT_TRUE(a.map) << a.c.plan.title << ": " << a.error;
  }

  // The worst distance of a true bar line to the analysed one that stands for it, in seconds; infinite when the
  // analysis has other bars than the song. After a final hit the song goes on ringing, and the analysis may keep
  // counting bars over the ring until the sound has died away; before the first bar only a pickup is heard.
  static double worst_bar_line_error(const AnalysedSong& a) {
    const std::size_t step = song_bars_per_heard_bar(a.c.plan.meter);
    const std::vector<double>& heard = a.map->bars;
    const std::vector<double>& truth = a.song.bar_lines;
    // In 6/8 the heard bars may start on either bar of a pair: take the phase nearest the first heard line.
    std::size_t phase = 0;
    if (step > 1 && !heard.empty() && truth.size() > 1 &&
        std::abs(truth[1] - heard.front()) < std::abs(truth[0] - heard.front()))
      phase = 1;
    std::vector<double> wanted;
    for (std::size_t b = phase; b < truth.size(); b += step) wanted.push_back(truth[b]);
    if (heard.size() < wanted.size()) return std::numeric_limits<double>::infinity();
    for (std::size_t i = wanted.size(); i < heard.size(); ++i) {
      const double bar = heard[i] - heard[i - 1];
      if (!a.song.last_hit || heard[i] - bar > a.song.sound_end) return std::numeric_limits<double>::infinity();
    }
    double worst = 0;
    for (std::size_t i = 0; i < wanted.size(); ++i) {
      // A fade's closing line is where the fade has reached silence: there is nothing to hear it by.
      if (a.song.ending == SongEnding::Fade && i + 1 == wanted.size()) continue;
      worst = std::max(worst, std::abs(wanted[i] - heard[i]));
    }
    return worst;
  }

  // The worst distance, in bars of the song, of a section boundary to the nearest one on the other side: every
  // true boundary to the analysed ones and every analysed boundary to the true ones.
  static double worst_section_error(const AnalysedSong& a) {
    const double bar = a.song.bar_lines[1] - a.song.bar_lines[0];
    std::vector<double> truth;
    for (std::size_t i = 1; i < a.song.sections.size(); ++i)
      truth.push_back(a.song.bar_lines[a.song.sections[i].first_bar]);
    std::vector<double> heard;
    for (std::size_t i = 1; i < a.map->sections.size(); ++i) heard.push_back(a.map->bars[a.map->sections[i].start]);
    const auto nearest = [](double t, const std::vector<double>& list) {
      double best = std::numeric_limits<double>::infinity();
      for (const double u : list) best = std::min(best, std::abs(u - t));
      return best;
    };
    double worst = 0;
    for (const double t : truth) worst = std::max(worst, nearest(t, heard));
    for (const double t : heard) worst = std::max(worst, nearest(t, truth));
    return worst / bar;
  }

  // The true sections the analysed section lies in for most of its length.
  static std::string true_label_of(const AnalysedSong& a, const Section& s) {
    const double from = a.map->bars[s.start];
    const double to = a.map->bars[std::min<std::size_t>(s.end, a.map->bars.size() - 1)];
    std::string best;
    double most = 0;
    for (const test::SongPart& part : a.song.sections) {
      const double overlap =
          std::min(to, a.song.bar_lines[part.end_bar]) - std::max(from, a.song.bar_lines[part.first_bar]);
      if (overlap > most) most = overlap, best = part.label;
    }
    return best;
  }

  static std::string hook_text(const AnalysedSong& a) {
    if (!a.map->hook) return "none";
    std::string text = a.map->hook->label + " (";
    for (const std::uint64_t i : a.map->hook->sections) {
      if (text.back() != '(') text += ", ";
      text += true_label_of(a, a.map->sections[i]);
    }
    return text + ")";
  }

  static void print_table() {
    std::cout << "song | tempo | meter | worst bar line | worst boundary | hook | ending | seconds\n";
    for (const AnalysedSong& a : *songs_) {
      if (!a.map) {
        std::cout << a.c.plan.title << ": " << a.error << "\n";
        continue;
      }
      std::cout << fmt::format("{} ({} at {} BPM) | {:.2f} | {} | {:.1f} ms | {:.2f} bars | {} | {} | {:.1f}\n",
                               a.c.plan.title, a.song.meter, a.c.plan.bpm, a.map->tempo.value_or(0),
                               a.map->meter.value_or(0), 1000 * worst_bar_line_error(a), worst_section_error(a),
                               hook_text(a), a.map->ending.kind, a.seconds);
      std::cout << fmt::format("  {} bars heard of {} ({} to {} s; truth {} to {} s), pickup {}, sections at",
                               bar_count(*a.map), a.song.bar_lines.size() - 1, a.map->bars.front(), a.map->bars.back(),
                               a.song.bar_lines.front(), a.song.bar_lines.back(), a.map->pickup);
      for (const Section& s : a.map->sections) std::cout << " " << s.start << "-" << s.end << ":" << s.label;
      std::cout << "\n";
    }
  }

  static test::TempDir* dir_;
  static std::vector<AnalysedSong>* songs_;
};

test::TempDir* StructureSongsAnalysis::dir_ = nullptr;
std::vector<AnalysedSong>* StructureSongsAnalysis::songs_ = nullptr;

TEST_F(StructureSongsAnalysis, HearsTheTempoWithinOnePercent) {
  for (const AnalysedSong& a : *songs_) {
    SCOPED_TRACE(a.c.plan.title);
    ASSERT_TRUE(a.map->tempo);
    if (limit_of(a.c, "tempo")) continue;
    EXPECT_NEAR(*a.map->tempo, a.c.plan.bpm, a.c.plan.bpm * 0.01);
  }
}

TEST_F(StructureSongsAnalysis, CountsTheBeatsOfABarAndHearsAPickup) {
  for (const AnalysedSong& a : *songs_) {
    SCOPED_TRACE(a.c.plan.title);
    EXPECT_TRUE(a.map->grid);
    if (!limit_of(a.c, "meter")) {
      EXPECT_EQ(a.map->meter, heard_meter(a.c.plan.meter));
    }
    // A pickup is a partial bar before the first full one; in 6/8 one beat before a pair of bars is still one.
    if (!limit_of(a.c, "bar lines")) {
      EXPECT_EQ(a.map->pickup, a.c.plan.pickup_beats > 0);
    }
  }
}

TEST_F(StructureSongsAnalysis, PutsEveryBarLineWithinThirtyMilliseconds) {
  for (const AnalysedSong& a : *songs_) {
    SCOPED_TRACE(a.c.plan.title);
    if (limit_of(a.c, "bar lines")) {
      EXPECT_GT(worst_bar_line_error(a), 0.030) << "met now: take its known-limit mark away";
      continue;
    }
    EXPECT_LE(worst_bar_line_error(a), 0.030);
  }
}

TEST_F(StructureSongsAnalysis, PutsEverySectionBoundaryWithinOneBar) {
  for (const AnalysedSong& a : *songs_) {
    SCOPED_TRACE(a.c.plan.title);
    if (limit_of(a.c, "sections")) {
      EXPECT_GT(worst_section_error(a), 1.0) << "met now: take its known-limit mark away";
      continue;
    }
    EXPECT_LE(worst_section_error(a), 1.0);
  }
}

TEST_F(StructureSongsAnalysis, TakesTheRepeatedChorusForTheHook) {
  for (const AnalysedSong& a : *songs_) {
    SCOPED_TRACE(a.c.plan.title);
    if (limit_of(a.c, "hook")) continue;
    ASSERT_TRUE(a.map->hook);
    const Hook& hook = *a.map->hook;
    EXPECT_GE(hook.repeats, 2u);
    // Every section the hook names is a chorus, and the occurrence edits are built around is one of them.
    for (const std::uint64_t i : hook.sections) {
      ASSERT_LT(i, a.map->sections.size());
      EXPECT_EQ(true_label_of(a, a.map->sections[i]), a.song.hook) << "section " << i;
    }
    EXPECT_NE(std::find(hook.sections.begin(), hook.sections.end(), hook.use), hook.sections.end());
  }
}

TEST_F(StructureSongsAnalysis, TellsHowTheSongEnds) {
  for (const AnalysedSong& a : *songs_) {
    SCOPED_TRACE(a.c.plan.title);
    if (limit_of(a.c, "ending")) {
      EXPECT_NE(a.map->ending.kind, ending_kind(a.song.ending)) << "met now: take its known-limit mark away";
      continue;
    }
    EXPECT_EQ(a.map->ending.kind, ending_kind(a.song.ending));
    if (a.song.last_hit && a.map->ending.hit) {
      EXPECT_NEAR(*a.map->ending.hit, *a.song.last_hit, 0.030);
    }
  }
}

TEST_F(StructureSongsAnalysis, TheMapsJsonFormReadsBackAndWritesTheSameBytes) {
  for (const AnalysedSong& a : *songs_) {
    SCOPED_TRACE(a.c.plan.title);
    const auto text = json::write_compact(*a.map);
    ASSERT_TRUE(text) << text.error().message;
    const auto read = json::read_text<StructureMap>(*text);
    ASSERT_TRUE(read) << read.error().message;
    const auto again = json::write_compact(*read);
    ASSERT_TRUE(again) << again.error().message;
    EXPECT_EQ(*again, *text);
  }
}

// The structure map service on a real analysis: a generated song whose folder also holds the full mix bounced
// from its stems, which the per-stem pass sets aside.
TEST(StructureSongsCache, AnswersFromTheCacheUntilAStemIsSavedAgainOrTheFileIsDamaged) {
  use_the_shipped_beat_model();
  const test::TempDir dir;
  const auto song = test::make_song(
      dir.path(), {.bpm = 120,
                   .sections = {{"intro", 2}, {"verse", 4}, {"chorus", 4}, {"verse", 4}, {"chorus", 4}, {"outro", 4}},
                   .seed = 21,
                   .title = "Cached Song"});
  ASSERT_TRUE(song);
  std::vector<float> bounce(song->frames * 2, 0.0f);
  for (const test::SongStem& stem : song->stems) {
    const test::DecodedWav wav = test::decode_wav(stem.path);
    ASSERT_EQ(wav.samples.size(), bounce.size());
    for (std::size_t i = 0; i < bounce.size(); ++i) bounce[i] += wav.samples[i];
  }
  const fs::path bounce_path =
      test::write_wav(song->folder / "Everything.wav", song->rate, 2, audio::SampleFormat::F32, bounce);
  const TrackStems track = collect_track_stems(song->folder);
  ASSERT_EQ(track.stems.size(), song->stems.size() + 1);

  int analyses = 0;
  int roles = 0;
  AnalysisStages<TrackStems, StemAudioSet> stages =
      structure_stages([&roles](const StructureMap&, const StemAudioSet&) {
        ++roles;
        return Roles{};
      });
  stages.analyse = [&analyses, analyse = stages.analyse](const StemAudioSet& set) {
    ++analyses;
    return analyse(set);
  };
  const fs::path cache = dir / "cache";
  const std::atomic<bool> cancel{false};
  const auto call = [&] { return structure_map_for(track, cache, cancel, stages); };

  const auto first = call();
  ASSERT_TRUE(first) << core_error_message(first.error());
  EXPECT_EQ(analyses, 1);
  EXPECT_EQ(first->stems.found, std::vector<fs::path>{bounce_path});
  EXPECT_EQ(first->stems.stems.size(), song->stems.size());
  const fs::path file = cache_file_path(cache, stems_key(track.stems, kCutdownStemsKeyKind));
  ASSERT_TRUE(fs::exists(file));

  const auto second = call();
  ASSERT_TRUE(second) << core_error_message(second.error());
  EXPECT_EQ(analyses, 1) << "the second call must answer from the cache";
  EXPECT_EQ(roles, 1);
  EXPECT_EQ(second->map, first->map);
  EXPECT_EQ(second->stems.found, first->stems.found);
  EXPECT_EQ(second->stems.stems.size(), first->stems.stems.size());
  for (std::size_t i = 0; i < second->stems.stems.size(); ++i)
    EXPECT_EQ(second->stems.stems[i].audio, first->stems.stems[i].audio) << second->stems.stems[i].name;

  // The bass saved again: a new key, a fresh analysis, the same map.
  const fs::path bass = song->stems[1].path;
  fs::last_write_time(bass, fs::last_write_time(bass) + std::chrono::seconds(5));
  const auto touched = call();
  ASSERT_TRUE(touched) << core_error_message(touched.error());
  EXPECT_EQ(analyses, 2);
  EXPECT_EQ(touched->map, first->map);
  const fs::path touched_file = cache_file_path(cache, stems_key(track.stems, kCutdownStemsKeyKind));
  EXPECT_NE(touched_file, file);

  // The cache file cut short is analysed again and written whole.
  const std::string whole = test::slurp(touched_file);
  test::write_file(touched_file, whole.substr(0, whole.size() / 2));
  const auto damaged = call();
  ASSERT_TRUE(damaged) << core_error_message(damaged.error());
  EXPECT_EQ(analyses, 3);
  EXPECT_EQ(damaged->map, first->map);
  EXPECT_TRUE(read_cache_file(touched_file));
  EXPECT_EQ(call().has_value(), true);
  EXPECT_EQ(analyses, 3);
}

// Writes the benchmark song into the folder VORN_BENCHMARK_SONG_FOLDER names, for bench_structure to read; without
// it there is nothing to do.
TEST(StructureBenchmarkSong, IsWrittenIntoTheFolderAsked) {
  const char* folder = std::getenv("VORN_BENCHMARK_SONG_FOLDER");
  if (folder == nullptr || *folder == 0) GTEST_SKIP() << "VORN_BENCHMARK_SONG_FOLDER names no folder";
  const auto song = test::make_song(folder, test::benchmark_song_plan());
  ASSERT_TRUE(song);
  std::cout << song->folder.string() << ": " << song->stems.size() << " stems of "
            << static_cast<double>(song->frames) / song->rate << " s\n";
}

}  // namespace
}  // namespace vorn::structure
