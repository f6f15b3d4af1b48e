/*
 * Runs structure_map_for with fake stages over real files to check when an analysis is reused,
 * repeated or refused. A first call loads the stems, analyses them, finds roles and stores a
 * record under a name made from the stems' key; a later call reads the record and loads the stems
 * again with the set-aside list it holds. FakeStages counts loads and analyses, which tells the
 * two roads apart. The fixture supplies the track, the cache folder and the cancel flag, and tests
 * change files, records or stages between calls.
 */
#include "core/structure/structure_cache.hpp"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <limits>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/core/structure/sample_structure_map.hpp"

namespace vorn::structure {
namespace {

namespace fs = std::filesystem;
using testing::sample_structure_map;

// Three bars mean four bar lines. The literal record texts edited further down, such as the four
// bar times and the section end of 3, depend on this value.
constexpr std::size_t kBars = 3;

struct FakeStem {
  fs::path path;
  std::string name;
};
struct FakeTrack {
  std::string title;
  std::vector<FakeStem> stems;
};
// What a load yields: the stems kept, the paths set aside as mixes, and whether the data needed by
// the analysis is still held.
struct FakeStemSet {
  std::vector<FakeStem> stems;
  std::vector<fs::path> found;
  bool signals = true;
};

// Returns an empty string for a file that can't be opened, so a missing file and an empty one look
// the same here.
std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

void write_file(const fs::path& path, const std::string& bytes) { std::ofstream(path, std::ios::binary) << bytes; }

// Fixing the time makes the cache key repeatable, since the key depends on it.
void set_time(const fs::path& path, std::int64_t seconds) {
  fs::last_write_time(path, std::chrono::file_clock::from_sys(std::chrono::sys_seconds(std::chrono::seconds(seconds))));
}

// Stages that count their calls. The loader sets a stem named "Mix" aside as a mix of the others, as the per-stem
// pass does; given a list, it sets aside the listed stems unless that would leave none.
class FakeStages {
 public:
  int loads = 0;
  int analyses = 0;
  // The list passed to each load, in call order: nullopt for a fresh load, the recorded paths when
  // a cached record is being restored.
  std::vector<std::optional<std::vector<fs::path>>> lists;
  // Fails just those loads that are given a list, so the first, fresh load still succeeds.
  bool fail_restoring_load = false;
  // Alters the map before analyse returns it, so the changed values go through the same writing
  // and reading as real ones.
  std::function<void(StructureMap&)> change_map;

  // The lambdas hold a pointer to this object, so it has to outlive the returned stages. The
  // counters keep adding up while one FakeStages serves several calls.
  AnalysisStages<FakeTrack, FakeStemSet> stages() {
    AnalysisStages<FakeTrack, FakeStemSet> s;
    s.load_stems = [this](const FakeTrack& track,
                          const std::optional<std::vector<fs::path>>& found) -> Result<FakeStemSet> {
      ++loads;
      lists.push_back(found);
      if (found && fail_restoring_load) return std::unexpected(invalid_audio("no sample rate"));
      FakeStemSet set;
      const auto listed = [&](const FakeStem& stem) {
        if (!found) return stem.name == "Mix";
        return std::find(found->begin(), found->end(), stem.path) != found->end();
      };
      // Counted before sorting because the decision needs the total. For a track of three stems, a
      // list naming one sets that one aside, while a list naming all three gives 3 < 3, which is
      // false, and all three are kept.
      std::size_t set_aside = 0;
      for (const auto& stem : track.stems) set_aside += listed(stem) ? 1 : 0;
      for (const auto& stem : track.stems) {
        if (set_aside < track.stems.size() && listed(stem)) {
          set.found.push_back(stem.path);
        } else {
          set.stems.push_back(stem);
        }
      }
      // A load with a list belongs to the cache road, where no analysis follows, so it yields no
      // signals. Were analyse or find_roles called on such a set, their expectations would fail.
      set.signals = !found;
      return set;
    };
    s.analyse = [this](const FakeStemSet& set) -> Result<StructureMap> {
      ++analyses;
      EXPECT_TRUE(set.signals) << "the analysis needs the analysis signals";
      std::vector<std::string> names;
      for (const auto& stem : set.stems) names.push_back(stem.name);
      auto map = sample_structure_map(kBars, names);
      // A similarity that a 32-bit float can't hold exactly.
      map.similarity[0][1] = map.similarity[1][0] = 0.1 + 1e-12;
      if (change_map) change_map(map);
      return map;
    };
    // Has to run before release_signals, which clears the flag checked here. With Kick and Snare
    // kept, the vocal-like index is 2 - 1 = 1, the last valid stem.
    s.find_roles = [](const StructureMap& map, const FakeStemSet& set) {
      EXPECT_TRUE(set.signals);
      Roles roles;
      roles.lead_bars.push_back({0, std::vector<bool>(bar_count(map), true)});
      roles.vocal_like.push_back(set.stems.size() - 1);
      roles.why.push_back({map.stems[0].name,
                           "plays a lead line in 3 bars (while the vocal rests): out of the "
                           "Underscore there"});
      return roles;
    };
    // Only clears the flag, which is enough for the other stages to notice a call that comes too
    // late.
    s.release_signals = [](FakeStemSet& set) { set.signals = false; };
    return s;
  }
};

class StructureCacheTest : public ::testing::Test {
 protected:
  // Some tests call this again for each row of a table, so it rebuilds the folder and empties the
  // stem list instead of adding to it. The cache folder is left uncreated; the code under test has
  // to make it.
  void SetUp() override {
    root_ = fs::temp_directory_path() / ("vorn-structure-cache-" + std::to_string(::getpid()) + "-" +
                                         ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(root_);
    fs::create_directories(root_ / "Song");
    cache_ = root_ / "cache" / "cutdowns";
    track_.title = "Song";
    track_.stems.clear();
    // "Mix" comes last, so tests find the stem that is set aside at index 2 and the two kept ones
    // before it.
    for (const std::string name : {"Kick", "Snare", "Mix"}) {
      const auto path = root_ / "Song" / (name + ".wav");
      write_file(path, "audio of " + name);
      set_time(path, 1'000'000'000);
      track_.stems.push_back({path, name});
    }
  }
  void TearDown() override { fs::remove_all(root_); }

  // A folder of nullopt means a call without any cache.
  Result<AnalysedTrack<FakeTrack, FakeStemSet>> analyse(FakeStages& fake, std::optional<fs::path> folder) {
    return structure_map_for(track_, folder, cancel_, fake.stages());
  }
  // Works out the key from the files as they are now, so the name changes once a stem's size or
  // time does. The 4 must match the kind the cache uses, or the tests would look for the wrong
  // file.
  fs::path cache_file() const { return cache_file_path(cache_, stems_key(track_.stems, 4)); }
  std::vector<fs::path> cache_entries() const {
    std::vector<fs::path> out;
    // Iterating over a missing folder would throw, so a cache that was never created counts as
    // empty.
    if (fs::is_directory(cache_)) {
      for (const auto& entry : fs::directory_iterator(cache_)) out.push_back(entry.path().filename());
    }
    return out;
  }

  fs::path root_;
  fs::path cache_;
  FakeTrack track_;
  std::atomic<bool> cancel_{false};
};

TEST_F(StructureCacheTest, ASecondCallAnswersFromTheCacheWhenAMixWasSetAside) {
  FakeStages fake;
  auto first = analyse(fake, cache_);
  ASSERT_TRUE(first.has_value()) << core_error_message(first.error());
  EXPECT_EQ(first->stems.found, (std::vector<fs::path>{track_.stems[2].path}));
  ASSERT_TRUE(fs::exists(cache_file()));

  auto second = analyse(fake, cache_);
  ASSERT_TRUE(second.has_value()) << core_error_message(second.error());
  EXPECT_EQ(fake.analyses, 1) << "the second call must answer from the cache";
  // The cache road still loads the stems; it saves the analysis, not the load.
  ASSERT_EQ(fake.lists.size(), 2u);
  EXPECT_EQ(fake.lists[1], (std::vector<fs::path>{track_.stems[2].path})) << "the set-aside mix is handed back";
  EXPECT_EQ(second->stems.stems.size(), 2u);
  // This also needs the first call to return values as they read back: similarity[0][1] starts as
  // 0.1 + 1e-12, which the record doesn't keep exactly.
  EXPECT_EQ(second->map, first->map);
  EXPECT_EQ(second->roles, first->roles);
  EXPECT_EQ(second->track.stems.size(), 3u);
}

TEST_F(StructureCacheTest, AFreshMapWithValuesNotMeasuredIsKeptAndReused) {
  FakeStages fake;
  // These four fields may hold NaN for a value not measured, and the record must carry that
  // through. A NaN in the similarity is refused instead, as the last test shows.
  fake.change_map = [](StructureMap& map) {
    map.lead_bar[2] = std::numeric_limits<double>::quiet_NaN();
    map.chroma[1].assign(12, std::numeric_limits<double>::quiet_NaN());
    map.arc[0] = std::numeric_limits<double>::quiet_NaN();
    map.sections[0].db = std::numeric_limits<double>::quiet_NaN();
  };
  auto first = analyse(fake, cache_);
  ASSERT_TRUE(first.has_value()) << core_error_message(first.error());
  EXPECT_TRUE(std::isnan(first->map.lead_bar[2]));
  auto second = analyse(fake, cache_);
  ASSERT_TRUE(second.has_value()) << core_error_message(second.error());
  EXPECT_EQ(fake.analyses, 1);
  // NaN doesn't equal itself, so the two maps can't be compared as a whole; single values are
  // checked with isnan.
  EXPECT_TRUE(std::isnan(second->map.chroma[1][0]));
  EXPECT_TRUE(std::isnan(second->map.arc[0]));
}

TEST_F(StructureCacheTest, WithOrWithoutACacheTheSimilarityIsThirtyTwoBitPrecise) {
  FakeStages fake;
  auto cached = analyse(fake, cache_);
  auto plain = analyse(fake, std::nullopt);
  ASSERT_TRUE(cached.has_value() && plain.has_value());
  EXPECT_EQ(cached->map, plain->map);
  EXPECT_EQ(cached->roles, plain->roles);
  ASSERT_EQ(plain->map.similarity.size(), kBars);
  // Near 0.1, neighbouring 32-bit floats lie about 7.5e-9 apart, so the added 1e-12 is lost in the
  // conversion. The call without a cache must round too, or results would depend on whether a
  // folder was given.
  EXPECT_EQ(plain->map.similarity[0][1], static_cast<double>(static_cast<float>(0.1 + 1e-12)));
  EXPECT_EQ(plain->map.similarity[2][2], 1.0);
  EXPECT_EQ(cache_entries().size(), 1u) << "the call without a folder writes nothing";
}

TEST_F(StructureCacheTest, AChangedStemIsAnalysedAgainBesideTheOldFile) {
  struct Case {
    std::string what;
    std::function<void(const fs::path&)> change;
  };
  // Each row isolates one cause. "size" puts the old time back after writing. "content" keeps the
  // length at 13 bytes and leaves the new write time in place, and that time is what changes the
  // key.
  const std::vector<Case> cases = {
      {"size",
       [](const fs::path& p) {
         write_file(p, "longer audio of Kick");
         set_time(p, 1'000'000'000);
       }},
      {"time", [](const fs::path& p) { set_time(p, 1'000'000'007); }},
      {"content", [](const fs::path& p) { write_file(p, "AUDIO OF Kick"); }},
  };
  for (const auto& c : cases) {
    // Starts each row with an empty cache, so the count of two entries below holds for every row.
    SetUp();
    FakeStages fake;
    ASSERT_TRUE(analyse(fake, cache_).has_value());
    // The second call must hit the cache; otherwise the later analysis couldn't be put down to the
    // change.
    ASSERT_TRUE(analyse(fake, cache_).has_value());
    ASSERT_EQ(fake.analyses, 1) << c.what;
    c.change(track_.stems[0].path);
    ASSERT_TRUE(analyse(fake, cache_).has_value());
    EXPECT_EQ(fake.analyses, 2) << c.what;
    // The changed stem gives a new key and so a new file name, and the old record stays.
    EXPECT_EQ(cache_entries().size(), 2u) << c.what;
    TearDown();
  }
}

TEST_F(StructureCacheTest, ADamagedOrStaleCacheFileIsAnalysedAgainAndReplaced) {
  FakeStages probe;
  ASSERT_TRUE(analyse(probe, cache_).has_value());
  const std::string good = read_file(cache_file());
  // Replaces the first match in the good record. A missing match fails the test, since the
  // unchanged text would otherwise pass as a damaged one.
  const auto edited = [&](const std::string& from, const std::string& to) {
    std::string text = good;
    const auto at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    if (at != std::string::npos) text.replace(at, from.size(), to);
    return text;
  };
  const std::string build = "\"build\":\"" + std::string(build_text()) + "\",";
  // The 7 is the length of the searched text, so this points at the first number; the next line
  // cuts that number out up to its comma.
  const auto sim_at = good.find("\"sim\":[") + 7;
  const std::string first_sim = good.substr(sim_at, good.find(',', sim_at) - sim_at);
  struct Case {
    std::string what;
    std::string text;
    bool used;
  };
  // Well-formed JSON isn't enough: counts and indices must fit as well. Two stems are kept, so
  // lead index 2 is one too far, and with three bars a section can't end at 4. The last two rows
  // are harmless differences that must still be accepted.
  const std::vector<Case> cases = {
      {"truncated", good.substr(0, good.size() / 2), false},
      {"empty", "", false},
      {"not JSON", "cutdown", false},
      {"a key given twice", edited("{\"format\":4,", "{\"format\":4,\"format\":4,"), false},
      {"a null in sim", edited("\"sim\":[" + first_sim, "\"sim\":[null"), false},
      {"format 3", edited("{\"format\":4,", "{\"format\":3,"), false},
      {"format 5", edited("{\"format\":4,", "{\"format\":5,"), false},
      {"another build", edited(build, "\"build\":\"0.0.9+" + std::string(40, 'a') + "\","), false},
      {"no build", edited(build, ""), false},
      {"a bar level short", edited("\"bar_db\":[-12.5,", "\"bar_db\":["), false},
      {"fewer than two bar lines", edited("\"bars\":[0.25,2.25,4.25,6.25]", "\"bars\":[0.25]"), false},
      {"a section past the last bar", edited("{\"start\":0,\"end\":3,", "{\"start\":0,\"end\":4,"), false},
      {"a lead stem past the stems", edited("\"lead_bars\":[[0,", "\"lead_bars\":[[2,"), false},
      {"something after the record", good + "{}", false},
      {"an unknown key", edited("{\"format\":4,", "{\"format\":4,\"later\":{\"x\":[null]},"), true},
      {"white space around it", " \n" + good + "\n ", true},
  };
  for (const auto& c : cases) {
    // The stems stay untouched, so the key and the file name are the same for every row and each
    // text takes the previous one's place.
    write_file(cache_file(), c.text);
    FakeStages fake;
    auto result = analyse(fake, cache_);
    ASSERT_TRUE(result.has_value()) << c.what << ": " << core_error_message(result.error());
    EXPECT_EQ(fake.analyses, c.used ? 0 : 1) << c.what;
    // A refused record is replaced by one equal to the first byte for byte, so writing must be
    // repeatable. An accepted record is left as it was, odd spacing included.
    EXPECT_EQ(read_file(cache_file()), c.used ? c.text : good) << c.what;
    EXPECT_EQ(result->map.bars.size(), kBars + 1) << c.what;
  }
}

TEST_F(StructureCacheTest, AFolderThatCantBeWrittenStillAnswers) {
  struct Case {
    std::string what;
    std::function<void()> block;
  };
  // The rows block two different steps: creating the cache folder, and writing the ".part" file
  // next to the final name. A failure in either may cost the record but not the answer.
  const std::vector<Case> cases = {
      {"the cache folder is a file",
       [&] {
         fs::create_directories(cache_.parent_path());
         write_file(cache_, "not a folder");
       }},
      {"a folder stands where the staged file goes",
       [&] { fs::create_directories(fs::path(cache_file()).replace_extension(".part")); }},
  };
  for (const auto& c : cases) {
    SetUp();
    // Has to follow SetUp, which would remove the obstacle, and needs the stem files in place
    // because cache_file reads their size and time.
    c.block();
    FakeStages fake;
    auto result = analyse(fake, cache_);
    ASSERT_TRUE(result.has_value()) << c.what << ": " << core_error_message(result.error());
    EXPECT_EQ(result->map.stems.size(), 2u) << c.what;
    EXPECT_FALSE(fs::is_regular_file(cache_file())) << c.what;
    TearDown();
  }
}

TEST_F(StructureCacheTest, ALoadFailureOnTheCacheRoadEndsTheCall) {
  FakeStages fake;
  ASSERT_TRUE(analyse(fake, cache_).has_value());
  // The record itself is still good here; only loading the stems for it fails. That error is
  // returned as it is, without falling back to a fresh analysis.
  fake.fail_restoring_load = true;
  auto result = analyse(fake, cache_);
  ASSERT_FALSE(result.has_value());
  EXPECT_TRUE(result.error().is<error::InvalidAudio>());
  EXPECT_EQ(fake.analyses, 1) << "no fresh analysis after a failed load";
}

TEST_F(StructureCacheTest, ACancelledCallStopsOnceTheStemsAreLoaded) {
  cancel_ = true;
  FakeStages fresh;
  auto result = analyse(fresh, cache_);
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(core_error_message(result.error()), "Stopped before finishing. Nothing was changed.");
  // The flag was set before the call, yet one load ran: cancelling is noticed after the load and
  // before the analysis, so nothing is written.
  EXPECT_EQ(fresh.loads, 1);
  EXPECT_EQ(fresh.analyses, 0);
  EXPECT_TRUE(cache_entries().empty());

  cancel_ = false;
  // Stores a record with the flag cleared, so that the next cancelled call takes the cache road.
  ASSERT_TRUE(analyse(fresh, cache_).has_value());
  cancel_ = true;
  FakeStages cached;
  result = analyse(cached, cache_);
  ASSERT_FALSE(result.has_value());
  EXPECT_TRUE(result.error().is<error::Cancelled>());
  EXPECT_EQ(cached.loads, 1);

  cached.fail_restoring_load = true;
  result = analyse(cached, cache_);
  ASSERT_FALSE(result.has_value());
  EXPECT_TRUE(result.error().is<error::InvalidAudio>()) << "a load failure comes before the cancel";
}

TEST_F(StructureCacheTest, AFreshAnalysisThatDoesntReadBackIsAnInternalError) {
  struct Case {
    std::string what;
    std::function<void(StructureMap&)> change;
    std::string message;
  };
  // A fresh map is read back from its written form before it is returned. In the first row NaN is
  // written as null, which the similarity doesn't accept; in the second the map names three stems
  // while two were loaded.
  const std::vector<Case> cases = {
      {"a similarity not measured",
       [](StructureMap& map) { map.similarity[1][2] = std::numeric_limits<double>::quiet_NaN(); },
       "Internal error: invalid type: null, expected f32"},
      {"a stem more than were loaded",
       [](StructureMap& map) {
         map.stems.push_back({"Extra", "drums", "x.wav"});
       },
       "Internal error: a fresh reading didn't fit its own track"},
  };
  for (const auto& c : cases) {
    FakeStages fake;
    fake.change_map = c.change;
    auto result = analyse(fake, cache_);
    ASSERT_FALSE(result.has_value()) << c.what;
    EXPECT_TRUE(result.error().is<error::Internal>()) << c.what;
    // Searching backwards from position 0 finds the text only at the very start, so this tests a
    // prefix and leaves the rest of the message open.
    EXPECT_EQ(core_error_message(result.error()).rfind(c.message, 0), 0u)
        << c.what << ": " << core_error_message(result.error());
  }
}

}  // namespace
}  // namespace vorn::structure
