// The sentences of a made cutdown, on a hand-made track whose intro and ending kind each case sets.

#include "core/edits/describe.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vorn::edits {
namespace {

// Lays 33 bar boundaries two seconds apart, which makes 32 bars: boundary i lies at 2 * i seconds.
// The sentences are drawn from intro_bar and the ending kind together with the made record, so
// each case sets the two here.
CutdownPlanner planner_of(std::uint64_t intro_bar, std::string ending_kind) {
  cutdown::AnalysedTrack track;
  for (int i = 0; i <= 32; ++i) track.map.bars.push_back(2.0 * i);
  track.map.intro_bar = intro_bar;
  track.map.ending.kind = std::move(ending_kind);
  return CutdownPlanner(std::move(track));
}

// The ending facts of an own ending.
cutdown::FinalHit own(std::optional<double> ring_kept, std::optional<double> fade_from = std::nullopt,
                      std::optional<double> ring_on = std::nullopt, bool intact = true) {
  cutdown::FinalHit hit;
  hit.ring_kept = ring_kept;
  hit.fade_from = fade_from;
  hit.ring_on = ring_on;
  hit.intact = intact;
  return hit;
}

// A 30 s edit starting at bar boundary `start`, hook heard at once, no ending facts.
MadeCutdown made_from(std::uint64_t start) {
  // Rank 1 keeps the "Not Vorn's first choice" sentence out, and with final_hit unset no ending
  // sentence is said. A start above 16 would make the first segment overlap the second, which
  // begins at 24.
  MadeCutdown made;
  made.length = 30.0;
  made.candidate_rank = 1;
  cutdown::Candidate c;
  c.segments = {{start, start + 8}, {24, 32}};
  c.kind = "intro → chorus";
  made.candidate = c;
  return made;
}

// The sentences describe a candidate, so a refused record gives an empty list, not its reason for
// refusal.
TEST(DescribeEnding, ARecordWithoutACandidateHasNoSentences) {
  const CutdownPlanner planner = planner_of(0, "real ending");
  MadeCutdown made;
  made.refused = "stopped";
  EXPECT_TRUE(describe_ending(planner, made).empty());
}

TEST(DescribeEnding, TheFirstSentenceSaysHowTheEditStarts) {
  struct Case {
    std::uint64_t intro_bar;
    std::uint64_t start;
    bool head_through;
    std::optional<double> head_wait;
    std::optional<double> pickup;
    std::string expected;
  };
  // The cases fix which fact wins. A start on the intro bar is the top of the song even with a
  // pickup of 0.5, and head_through wins over a head_wait of 1.25. Boundary 16 is spoken of as bar
  // 17, since bars are counted from 1 for the reader, and 0.46 is rounded to 0.5.
  const std::vector<Case> cases = {
      {0, 0, false, std::nullopt, std::nullopt, "Starts at the top of the song."},
      {4, 4, false, std::nullopt, 0.5, "Starts at the top of the song."},
      {4, 16, false, std::nullopt, std::nullopt, "Starts at bar 17."},
      {4, 16, false, std::nullopt, 0.46, "Starts 0.5 s before bar 17 (a pickup, so the ending lands on the length)."},
      {4, 0, false, 1.26, std::nullopt,
       "Starts while a line is in progress: the lead comes in 1.3 s later, on its next line."},
      {4, 16, true, 1.25, std::nullopt,
       "Starts through a sung or played line (no rest in that bar): listen to the first second."},
  };
  for (const Case& c : cases) {
    const CutdownPlanner planner = planner_of(c.intro_bar, "real ending");
    MadeCutdown made = made_from(c.start);
    made.candidate->head_through = c.head_through;
    made.candidate->head_wait = c.head_wait;
    made.candidate->pickup = c.pickup;
    const auto said = describe_ending(planner, made);
    // Calling front() on an empty vector is undefined, so this check has to stop the test first.
    ASSERT_FALSE(said.empty());
    EXPECT_EQ(said.front(), c.expected) << c.start;
  }
}

TEST(DescribeEnding, TheHookSentenceRoundsItsTimeAndIsLeftOutOfAHandLaidEdit) {
  const CutdownPlanner planner = planner_of(0, "real ending");
  struct Case {
    double hook_at;
    const char* kind;
    std::vector<std::string> expected;
  };
  // The change of wording lies between 0.04 and 0.05 s. From 0.05 on, the time is given in whole
  // seconds, which is why a hook can come in "at 0 s"; 12.6 becomes 13. The kind "your edit" drops
  // the sentence whatever the time.
  const std::vector<Case> cases = {
      {0.04, "intro → chorus", {"Starts at the top of the song.", "The hook is the first thing heard."}},
      {0.05, "intro → chorus", {"Starts at the top of the song.", "The hook comes in at 0 s."}},
      {12.6, "intro → chorus", {"Starts at the top of the song.", "The hook comes in at 13 s."}},
      {12.6, "your edit", {"Starts at the top of the song."}},
  };
  for (const Case& c : cases) {
    MadeCutdown made = made_from(0);
    made.candidate->hook_at = c.hook_at;
    made.candidate->kind = c.kind;
    EXPECT_EQ(describe_ending(planner, made), c.expected) << c.hook_at << " " << c.kind;
  }
}

TEST(DescribeEnding, TheSongsOwnEndingSaysWhereTheHitIsAndHowItsRingEnds) {
  const CutdownPlanner planner = planner_of(0, "real ending");
  struct Case {
    cutdown::FinalHit hit;
    std::optional<double> pad;
    std::vector<std::string> expected;  // the sentences after the start and the hook
  };
  const std::string start = "Ends on the song's own ending: the final hit is at ";
  // The hit time is the length less ring_kept: 30 - 2.5 = 27.5 s, and 30.0 s when ring_kept is
  // unset. A pad of 1.2 s puts the end of the ring at 30 - 1.2 = 28.8 s, but one of 0.05 s is too
  // short to mention. With ring_on set, the room sentence takes the place of the silence, even
  // with a pad of 2.0. A hit that isn't intact adds a sentence of its own.
  const std::vector<Case> cases = {
      {own(2.5), 1.2, {start + "27.5 s, its ring has died away by 28.8 s, then 1.2 s of silence."}},
      {own(2.5), 0.05, {start + "27.5 s, and its ring plays out."}},
      {own(std::nullopt), std::nullopt, {start + "30.0 s, and its ring plays out."}},
      {own(3.0, 28.0), std::nullopt, {start + "27.0 s, and its ring is faded out over the last part."}},
      {own(1.0, std::nullopt, 0.84),
       2.0,
       {start + "29.0 s, the song stops there, and the stop is carried on softly in a room for the last 0.8 s."}},
      {own(0.1, 29.0, std::nullopt, false),
       std::nullopt,
       {start + "29.9 s, and its ring is faded out over the last part.",
        "The final hit is faded: listen before sending."}},
  };
  for (const Case& c : cases) {
    MadeCutdown made = made_from(0);
    made.candidate->hook_at = 0.0;
    made.candidate->pad = c.pad;
    made.final_hit = c.hit;
    const auto said = describe_ending(planner, made);
    // The start and the hook come first, so at least two sentences must be there before begin() +
    // 2 may be used.
    ASSERT_GE(said.size(), 2u);
    EXPECT_EQ(std::vector<std::string>(said.begin() + 2, said.end()), c.expected) << c.expected.front();
  }
}

TEST(DescribeEnding, AMadeEndingGivesItsReasonFromTheSongsEndingAndWhatWasPassedOver) {
  struct Case {
    const char* ending;
    std::vector<std::string> passed_over;
    std::optional<AskedNote> asked;
    const char* reason;
  };
  const AskedNote another{.say = "Another ending, as you asked.", .made_ending = true};
  // A song that fades out or stops dead gives its reason ahead of everything else. For a real
  // ending, a passed-over edit without "(button ending)" in its text means that own-ending edits
  // were tried and failed, and this wins over the asked note. When only button endings were passed
  // over, the note decides; with neither, the ending is said not to fit the length.
  const std::vector<Case> cases = {
      {"fades out", {"intro → chorus: join 1 clicks"}, std::nullopt, "the song fades out"},
      {"real ending", {}, std::nullopt, "the song's own ending doesn't fit this length"},
      {"real ending", {"a (button ending): join 1 clicks"}, another, "another edit, as you asked"},
      {"real ending",
       {"a (button ending): join 1 clicks", "b: join 2 cuts a word"},
       another,
       "every edit onto the song's own ending failed a join check"},
      {"stops dead", {}, another, "the song is cut off at its end"},
  };
  for (const Case& c : cases) {
    const CutdownPlanner planner = planner_of(0, c.ending);
    MadeCutdown made = made_from(0);
    made.final_hit = cutdown::FinalHit{};
    // A made ending takes its time straight from at, not from ring_kept. The ring is the rest of
    // the 30 s: 30 - 28.2 = 1.8 s.
    made.final_hit->at = 28.2;
    made.final_hit->button = true;
    made.passed_over = c.passed_over;
    made.asked = c.asked;
    const auto said = describe_ending(planner, made);
    ASSERT_GE(said.size(), 3u);
    EXPECT_EQ(said[2],
              std::string("Ends on a made ending (") + c.reason + "): a downbeat at 28.2 s that rings on for 1.8 s.")
        << c.ending;
  }
}

TEST(DescribeEnding, LoudnessAndWhyThisEditCloseTheSentences) {
  const CutdownPlanner planner = planner_of(0, "real ending");
  const std::string loud =
      "The Full mix peaks 1.2 dB over full scale, as the stems' own sum does: it is written as 32-bit float unless "
      "you bring the stems down.";
  struct Case {
    std::optional<double> peak;
    std::uint64_t rank;
    std::vector<std::string> passed_over;
    std::optional<AskedNote> asked;
    std::vector<std::string> expected;  // after the start and the hook
  };
  // A peak of exactly 0.0 dB is not over full scale and says nothing, nor does an unset one. From
  // rank 2 on, the reason quotes the first passed-over edit alone, or uses general words when none
  // is listed. An asked note replaces that sentence even at rank 3, and it follows the loudness
  // sentence.
  const std::vector<Case> cases = {
      {0.0, 1, {}, std::nullopt, {}},
      {1.24, 1, {}, std::nullopt, {loud}},
      {-3.0,
       2,
       {"a: join 1 clicks", "b: join 2 clicks"},
       std::nullopt,
       {"Not Vorn's first choice (a: join 1 clicks)."}},
      {std::nullopt, 3, {}, std::nullopt, {"Not Vorn's first choice (a join was heard in the ones before)."}},
      {1.24,
       3,
       {"a"},
       AskedNote{.say = "Another start, as you asked.", .made_ending = false},
       {loud, "Another start, as you asked."}},
  };
  for (const Case& c : cases) {
    MadeCutdown made = made_from(0);
    made.peak_db = c.peak;
    made.candidate_rank = c.rank;
    made.passed_over = c.passed_over;
    made.asked = c.asked;
    const auto said = describe_ending(planner, made);
    ASSERT_GE(said.size(), 2u);
    EXPECT_EQ(std::vector<std::string>(said.begin() + 2, said.end()), c.expected) << c.rank;
  }
}

}  // namespace
}  // namespace vorn::edits
