/*
 * Checks how a list of bar runs chosen by the user becomes a Candidate, or is refused with a
 * sentence for the user. The song is a synthetic map of even bars, and the search's opinion of
 * joins, clear cuts and shifts comes from a table that each test fills before calling
 * candidate_from_bars. Bars are counted from 0 and a run's end is exclusive, so a join goes from
 * one run's end to the next run's start.
 */
#include "core/cutdown/bar_edit.hpp"

#include <map>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

namespace vorn::cutdown {
namespace {

// A song of n bars needs n + 1 boundaries: 32 bars give 0 s to 64 s, with the final hit in bar 31.
// bars must be at least 1, or hit_bar wraps around.
structure::StructureMap map_of(std::size_t bars, bool grid, std::string ending_kind) {
  structure::StructureMap map;
  for (std::size_t i = 0; i <= bars; ++i) map.bars.push_back(2.0 * static_cast<double>(i));
  map.grid = grid;
  map.ending.kind = std::move(ending_kind);
  map.ending.hit_bar = bars - 1;
  return map;
}

// A search context that answers from tables, recording the ending flag of each join it was asked about.
struct TableJudge {
  // Keyed by the end of one run and the start of the next. A number is the join's quality, a
  // string the problem that rules it out.
  std::map<std::pair<std::uint64_t, std::uint64_t>, std::variant<double, std::string>> joins;
  std::map<std::pair<std::uint64_t, std::uint64_t>, JoinValues> values;
  std::map<std::uint64_t, double> clear_cuts;
  std::vector<bool> ending_flags;

  // The three functions hold a pointer to this table, so it has to outlive the judge. A join
  // missing from the table gets 0.9, which lets tests list just the joins they care about; a
  // missing clear cut or shift comes back as no value.
  BarEditJudge judge() {
    return {[this](std::uint64_t from, std::uint64_t to, bool ending) -> std::variant<double, std::string> {
              ending_flags.push_back(ending);
              const auto found = joins.find({from, to});
              return found == joins.end() ? std::variant<double, std::string>(0.9) : found->second;
            },
            [this](std::uint64_t boundary) -> std::optional<double> {
              const auto found = clear_cuts.find(boundary);
              if (found == clear_cuts.end()) return std::nullopt;
              return found->second;
            },
            [this](std::uint64_t from, std::uint64_t to) -> std::optional<JoinValues> {
              const auto found = values.find({from, to});
              if (found == values.end()) return std::nullopt;
              return found->second;
            }};
  }
};

std::string refusal(const Result<Candidate>& result) {
  return result ? std::string("(accepted)") : core_error_message(result.error());
}

TEST(CutdownBarEdit, BarsOutOfOrderOrOutsideTheTrackAreRefused) {
  const structure::StructureMap map = map_of(32, true, "real ending");
  TableJudge table;
  const std::string out_of_order = "That edit's bars don't run in order: press Find edits again.";
  struct Case {
    std::vector<BarSegment> segments;
    bool accepted;
  };
  const Case cases[] = {
      {{{0, 8}, {8, 16}}, true},    // touching runs
      {{{0, 8}, {12, 32}}, true},   // up to the last boundary
      {{{0, 8}, {6, 16}}, false},   // overlapping
      {{{8, 8}}, false},            // empty run
      {{}, false},                  // nothing at all
      {{{0, 33}}, false},           // past the last boundary
      {{{16, 24}, {0, 8}}, false},  // backwards
  };
  for (const Case& c : cases) {
    const auto result = candidate_from_bars(map, table.judge(), c.segments);
    EXPECT_EQ(result.has_value(), c.accepted) << refusal(result);
    if (!c.accepted) EXPECT_EQ(refusal(result), out_of_order);
  }
}

TEST(CutdownBarEdit, AJoinWithAProblemIsRefusedNamingItsBarsAsTheUserCountsThem) {
  const structure::StructureMap map = map_of(48, true, "fades out");
  const std::pair<const char*, const char*> words[] = {
      {"edge", "is at the very start or end"},
      {"energy drops", "drops in energy"},
      {"tempo changes", "changes tempo"},
      {"key doesn't match", "changes key"},
      {"chords don't match", "doesn't match in chords"},
      {"parts would drop out", "would make parts drop out"},
      {"cuts a lead/vocal phrase", "would cut a vocal or lead phrase"},
      {"level jumps", "jumps in level in a way the music never does"},
  };
  for (const auto& [word, sentence] : words) {
    TableJudge table;
    table.joins[{16, 32}] = std::string(word);
    // The jump is from boundary 16 to boundary 32. The message counts bars from 1, hence 17 and
    // 33; the touching runs at 8 draw no complaint.
    const std::vector<BarSegment> segments = {{0, 8}, {8, 16}, {32, 40}};
    EXPECT_EQ(refusal(candidate_from_bars(map, table.judge(), segments)),
              std::string("The join at bar 17 → bar 33 ") + sentence + ": Vorn won't make it.");
  }
}

TEST(CutdownBarEdit, APassingEditCarriesTheSearchsValuesPerJoin) {
  structure::StructureMap map = map_of(32, true, "real ending");
  map.intro_bar = 0;
  TableJudge table;
  table.joins[{8, 16}] = 0.95;
  table.joins[{20, 24}] = 0.8;
  // The join from 8 to 16 is left out of values on purpose: its shifts must come out as 0.0 and
  // its carry flags as all false, keeping the lists level with join_q.
  table.values[{20, 24}] = JoinValues{0.02, -0.004, CarryFlags{true, false, true}};
  const std::vector<BarSegment> segments = {{0, 8}, {16, 20}, {24, 32}};
  const auto result = candidate_from_bars(map, table.judge(), segments);
  ASSERT_TRUE(result) << refusal(result);
  const Candidate& c = *result;
  EXPECT_EQ(c.segments, segments);
  EXPECT_EQ(c.join_q, (std::vector<double>{0.95, 0.8}));
  EXPECT_EQ(c.lead_shift, (std::vector<double>{0.0, 0.02}));
  EXPECT_EQ(c.drum_shift, (std::vector<double>{0.0, -0.004}));
  EXPECT_EQ(c.carry, (std::vector<CarryFlags>{{}, {true, false, true}}));
  EXPECT_EQ(c.kind, "your edit");
  EXPECT_EQ(c.end_kind, "real");
  EXPECT_EQ(c.confidence, "Likely");
  EXPECT_FALSE(c.head_wait);
  EXPECT_FALSE(c.head_through);
  // Only the last join leads into the song's ending, and it starts within 8 bars of the final hit (bar 31).
  EXPECT_EQ(table.ending_flags, (std::vector<bool>{false, true}));
}

TEST(CutdownBarEdit, ConfidenceFollowsTheWeakestJoinAndTheGrid) {
  struct Case {
    std::vector<double> qualities;
    bool grid;
    const char* confidence;
  };
  // 0.7 is the lowest quality that still counts as Likely, and the weakest join decides: 0.95
  // can't make up for 0.69. Without a grid the answer is Unsure whatever the joins say, and with
  // no joins the grid alone decides.
  const Case cases[] = {
      {{0.69, 0.95}, true, "Unsure"}, {{0.7, 0.95}, true, "Likely"}, {{0.7, 0.95}, false, "Unsure"},
      {{}, true, "Likely"},           {{}, false, "Unsure"},
  };
  for (const Case& c : cases) {
    const structure::StructureMap map = map_of(64, c.grid, "real ending");
    TableJudge table;
    std::vector<BarSegment> segments = {{0, 8}};
    for (std::size_t k = 0; k < c.qualities.size(); ++k) {
      const std::uint64_t start = 16 * (k + 1);
      // This entry has to be written before the new run is added, because it reads the previous
      // run's end. Two qualities give the runs 0-8, 16-24 and 32-40, with joins 8 to 16 and 24 to
      // 32.
      table.joins[{segments.back().second, start}] = c.qualities[k];
      segments.emplace_back(start, start + 8);
    }
    const auto result = candidate_from_bars(map, table.judge(), segments);
    ASSERT_TRUE(result) << refusal(result);
    EXPECT_EQ(result->confidence, c.confidence);
    // Not ending at the last boundary: a button.
    EXPECT_EQ(result->end_kind, "button");
  }
}

TEST(CutdownBarEdit, AHeadAfterTheIntroWaitsForItsClearCutOrRunsThrough) {
  structure::StructureMap map = map_of(32, true, "fades out");
  map.intro_bar = 4;
  TableJudge table;
  // With the intro at bar 4, four starts cover the cases. Bar 8 waits 0.25 for its clear cut; bar
  // 12 has its cut at 0.0, so there is nothing to wait for; bar 16 has no cut and runs through.
  // Bar 4 has no cut either, but starts at the intro itself and gets neither.
  table.clear_cuts[8] = 0.25;
  table.clear_cuts[12] = 0.0;
  const std::vector<BarSegment> at_cut = {{8, 16}};
  const std::vector<BarSegment> at_zero = {{12, 16}};
  const std::vector<BarSegment> none = {{16, 20}};
  const std::vector<BarSegment> intro = {{4, 12}};
  const auto a = candidate_from_bars(map, table.judge(), at_cut);
  const auto b = candidate_from_bars(map, table.judge(), at_zero);
  const auto c = candidate_from_bars(map, table.judge(), none);
  const auto d = candidate_from_bars(map, table.judge(), intro);
  ASSERT_TRUE(a && b && c && d);
  EXPECT_EQ(a->head_wait, 0.25);
  EXPECT_FALSE(a->head_through);
  EXPECT_FALSE(b->head_wait);
  EXPECT_FALSE(b->head_through);
  EXPECT_FALSE(c->head_wait);
  EXPECT_TRUE(c->head_through);
  EXPECT_FALSE(d->head_wait);
  EXPECT_FALSE(d->head_through);
}

}  // namespace
}  // namespace vorn::cutdown
