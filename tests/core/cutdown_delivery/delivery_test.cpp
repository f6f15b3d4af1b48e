// Delivering the user's choice of each length on a generated song analysed as the program analyses a track folder:
// the made edit is as long as asked in every mix, the candidate taken is the one the user named, an edit laid out
// in bars is made alone, another edit is found again through the delivery, auditions land where they are asked to
// and nowhere else, and the choices of a run become records of the choice history.

#include "core/cutdown_delivery/delivery.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <filesystem>
#include <limits>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "core/analysis/beats.hpp"
#include "core/base/clock.hpp"
#include "core/cutdown/memory_budget.hpp"
#include "core/cutdown/render_profiles.hpp"
#include "core/cutdown_delivery/choice_records.hpp"
#include "core/edits/choice_history.hpp"
#include "core/edits/listening.hpp"
#include "core/json/json.hpp"
#include "core/structure/track_stems.hpp"
#include "tests/support/cutdown_analysis.hpp"
#include "tests/support/structure_songs.hpp"
#include "tests/support/temp_dir.hpp"
#include "tests/support/wav_files.hpp"

namespace vorn::cutdown_delivery {
namespace {

namespace fs = std::filesystem;

// One song for every case, 20 bars at 120 bpm ending on a ringing hit: it takes seconds to make and analyse.
const edits::CutdownPlanner* analysed_song() {
  static const edits::CutdownPlanner* const planner = test::planner_kept_to_exit(test::SongPlan{
      .bpm = 120,
      .sections = test::kTwentyBarForm,
      .ending = test::SongEnding::RingingHit,
      .seed = 23,
      .title = "Delivered Song",
  });
  return planner;
}

DeliveryTools tools() {
  return DeliveryTools{.listener = &test::join_checks_alone(), .cancel = nullptr, .memory_budget = {}};
}

const edits::ChoicePreferences kNoHistory{};

Result<edits::MadeCutdown> deliver(const Choice& choice) {
  const edits::CutdownPlanner& planner = *analysed_song();
  return deliver_cutdowns(planner, planner.prepared(cutdown::spectral_shape_measures()), choice, kNoHistory, tools());
}

std::vector<cutdown::Candidate> offered(double length) {
  return offered_candidates(*analysed_song(), length, kNoHistory).search.picks;
}

std::set<std::string> files_in(const fs::path& folder) {
  std::set<std::string> names;
  for (const auto& entry : fs::recursive_directory_iterator(folder))
    names.insert(entry.path().lexically_relative(folder));
  return names;
}

#define REQUIRE_SONG()                                        \
  ASSERT_TRUE(analysed_song()) << "the song wasn't analysed"; \
  const edits::CutdownPlanner& planner = *analysed_song()

// A choice of `length` with the values given, every other one left as an absent key leaves it.
Choice choice_of(double length, std::optional<std::uint64_t> candidate = std::nullopt,
                 decltype(Choice::segments) segments = std::nullopt, bool chose = false) {
  Choice choice;
  choice.length = length;
  choice.candidate = candidate;
  choice.segments = std::move(segments);
  choice.chose = chose;
  return choice;
}

TEST(CutdownChoice, IsReadFromAnObjectOrAnArrayThatMayStopAfterAnyValue) {
  struct Case {
    std::string_view text;
    std::optional<Choice> choice;  // none: refused
  };
  const Case cases[] = {
      {R"({"length":30})", choice_of(30)},
      {R"([30])", choice_of(30)},
      {R"([30,2])", choice_of(30, 2)},
      {R"([30,null,[[0,8],[16,24]]])", choice_of(30, std::nullopt, {{{0, 8}, {16, 24}}})},
      {R"([30,null,null,null,null,true])", choice_of(30, std::nullopt, std::nullopt, true)},
      {R"({"length":15,"candidate":null,"chose":false,"other":1})", choice_of(15)},
      {R"([30,null,null,null,null,true,7])", std::nullopt},
      {R"([])", std::nullopt},
      {R"({"candidate":1})", std::nullopt},
      {R"({"length":30,"chose":null})", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.text));
    const auto read = json::read_text<Choice>(c.text);
    ASSERT_EQ(read.has_value(), c.choice.has_value()) << (read ? "" : read.error().message);
    if (read) {
      EXPECT_EQ(*read, *c.choice);
    }
  }
}

TEST(CutdownDelivery, MakesEachChosenLengthAtThatLengthInEveryMix) {
  REQUIRE_SONG();
  for (const double length : {15.0, 30.0}) {
    SCOPED_TRACE(length);
    ASSERT_FALSE(offered(length).empty());
    const auto made = deliver(Choice{.length = length});
    ASSERT_TRUE(made) << core_error_message(made.error());
    ASSERT_TRUE(made->renders) << made->refused.value_or("");
    EXPECT_EQ(made->length, length);
    std::set<std::string> mixes;
    for (const edits::MadeRender& render : *made->renders) {
      mixes.insert(render.mix);
      EXPECT_NEAR(static_cast<double>(render.audio.size() / 2) / planner.stems().rate, length, 0.05) << render.mix;
    }
    EXPECT_EQ(mixes, (std::set<std::string>{"full", "instrumental", "underscore"}));
  }
}

TEST(CutdownDelivery, RefusesALengthOutsideFiveToThreeHundredSecondsAndAPlaceThatIsGone) {
  REQUIRE_SONG();
  const std::vector<cutdown::Candidate> thirty = offered(30);
  ASSERT_FALSE(thirty.empty());
  struct Case {
    const char* name;
    Choice choice;
    std::string_view sentence;
  };
  const std::vector<Case> cases = {
      {"just under 5 s", Choice{.length = 4.9}, kLengthOutOfRange},
      {"just over 300 s", Choice{.length = 300.5}, kLengthOutOfRange},
      {"not a number", Choice{.length = std::numeric_limits<double>::quiet_NaN()}, kLengthOutOfRange},
      {"endless", Choice{.length = std::numeric_limits<double>::infinity()}, kLengthOutOfRange},
      {"a place past the list", Choice{.length = 30, .candidate = thirty.size()}, kChoiceGone},
      {"an identity nothing offered has", Choice{.length = 30, .pick = edits::EditId{.segments = {{0, 1}}}},
       kChoiceGone},
      {"an identity with another ending",
       Choice{.length = 30, .pick = edits::EditId{.segments = thirty[0].segments, .end_kind = "no such ending"}},
       kChoiceGone},
  };
  for (const Case& c : cases) {
    const auto made = deliver(c.choice);
    ASSERT_FALSE(made) << c.name;
    EXPECT_EQ(core_error_message(made.error()), c.sentence) << c.name;
  }
  // The ends of the range are lengths like any other: the song is too short for 300 s, which is a refusal.
  for (const double length : {5.0, 300.0}) {
    const auto made = deliver(Choice{.length = length});
    ASSERT_TRUE(made) << length << ": " << core_error_message(made.error());
  }
  // A length a hair off whole milliseconds is searched as the whole one.
  const auto rounded = deliver(Choice{.length = 29.99951});
  ASSERT_TRUE(rounded) << core_error_message(rounded.error());
  EXPECT_EQ(rounded->length, 30.0);
}

TEST(CutdownDelivery, AStopBeforeTheFirstRenderIsTheStopNotARefusal) {
  REQUIRE_SONG();
  // A length no other case delivers: a made cutdown kept from an earlier delivery of the same search is rendered
  // again without looking for the stop.
  constexpr double kLength = 22.0;
  const std::atomic<bool> stop{true};
  DeliveryTools stopped = tools();
  stopped.cancel = &stop;
  const auto made = deliver_cutdowns(planner, planner.prepared(cutdown::spectral_shape_measures()),
                                     Choice{.length = kLength}, kNoHistory, stopped);
  ASSERT_FALSE(made);
  EXPECT_TRUE(made.error().is<error::Cancelled>()) << core_error_message(made.error());

  // So is another edit asked for with Stop already pressed.
  const test::TempDir auditions;
  const edits::EditId current = edits::edit_id_of(offered(kLength).at(0));
  const auto another =
      cutdown_another_job(planner, edits::Ask{.length = kLength, .current = current, .seen = {current}}, kNoHistory,
                          stop, "full", auditions.path() / "audition-full-1.wav", stopped);
  ASSERT_FALSE(another);
  EXPECT_TRUE(another.error().is<error::Cancelled>()) << core_error_message(another.error());
  EXPECT_TRUE(fs::is_empty(auditions.path()));
}

TEST(CutdownDelivery, MakesTheCandidateTheUserNamedByPlaceOrIdentity) {
  REQUIRE_SONG();
  // The named candidate is rendered first: made at rank 1 when it passes its checks, else passed over first. Which
  // of a length's offers pass depends on the song, so every length is tried, and some candidate after a length's
  // first must be made as named.
  std::size_t named_first = 0;
  for (const double length : {30.0, 15.0, 60.0}) {
    const std::vector<cutdown::Candidate> offers = offered(length);
    for (std::size_t k = 0; k < offers.size(); ++k) {
      SCOPED_TRACE(testing::Message() << length << " s, candidate " << k);
      const auto& named = offers[k];
      const std::vector<Choice> choices = {
          Choice{.length = length, .candidate = k},
          Choice{.length = length, .pick = edits::edit_id_of(named)},
          // An identity without an ending names the candidate by its bars alone, and wins over a place.
          Choice{.length = length, .candidate = k == 0 ? 1 : 0, .pick = edits::EditId{.segments = named.segments}},
      };
      std::optional<edits::MadeCutdown> first;
      for (const Choice& choice : choices) {
        const auto made = deliver(choice);
        ASSERT_TRUE(made) << core_error_message(made.error());
        ASSERT_TRUE(made->candidate) << made->refused.value_or("");
        if (made->candidate_rank == 1) EXPECT_EQ(made->candidate->segments, named.segments);
        if (made->candidate_rank > 1) EXPECT_FALSE(made->passed_over.empty());
        if (!first) {
          first = *made;
        } else {
          EXPECT_EQ(made->candidate->segments, first->candidate->segments)
              << "every way of naming it makes the same edit";
        }
      }
      // Rendered first: made at rank 1, or the first one passed over (its note begins with its kind).
      const bool rendered_first =
          first->candidate_rank == 1 ||
          (!first->passed_over.empty() && first->passed_over.front().starts_with(named.kind + ": "));
      EXPECT_TRUE(rendered_first) << "the named candidate is rendered before any other";
      if (k > 0 && rendered_first) ++named_first;
    }
  }
  EXPECT_GE(named_first, 1u) << "some candidate after a length's first must be rendered first when it is named";
}

TEST(CutdownDelivery, MakesAnEditLaidOutInBarsAloneOrSaysWhatIsWrongWithIt) {
  REQUIRE_SONG();
  const std::vector<cutdown::Candidate> thirty = offered(30);
  ASSERT_FALSE(thirty.empty());
  const auto laid = thirty[0].segments;
  // With an edit from another edit beside them, the bars laid out still decide.
  const edits::EditId elsewhere =
      thirty.size() > 1 ? edits::edit_id_of(thirty[1]) : edits::EditId{.segments = {{0, 1}}};
  for (const Choice& choice :
       {Choice{.length = 30, .segments = laid}, Choice{.length = 30, .segments = laid, .edit = elsewhere}}) {
    const auto made = deliver(choice);
    ASSERT_TRUE(made) << core_error_message(made.error());
    ASSERT_TRUE(made->candidate) << made->refused.value_or("");
    EXPECT_EQ(made->candidate->segments, laid);
    EXPECT_EQ(made->candidate->kind, "your edit");
  }
  // Runs out of order never reach the renderer.
  std::vector<BarSegment> backwards(laid.rbegin(), laid.rend());
  if (backwards.size() < 2) backwards = {{8, 12}, {0, 4}};
  const auto refused = deliver(Choice{.length = 30, .segments = backwards});
  ASSERT_FALSE(refused);
  EXPECT_FALSE(core_error_message(refused.error()).empty());
}

// Bars laid out to end on a button must leave the button room to ring out within the length, as the search's own
// buttons do; bars that fill the length or run past it are refused before anything is rendered, where they were
// made into a file that stops on a cut-off note. Bars far too short for the length are refused too, where the rest
// was delivered as silence and called a downbeat ringing on for all of it.
TEST(CutdownDelivery, AnEditLaidOutInBarsLeavesItsButtonRoomToRingOut) {
  REQUIRE_SONG();
  const std::vector<BarSegment> bars = {{6, 14}};  // 8 bars of 2 s, well before the song's end
  const double music = planner.map().bars.at(14) - planner.map().bars.at(6);
  struct Case {
    double length;
    const char* refusal;  // empty: made
  };
  const Case cases[] = {
      {15,
       "Those bars last 16.0 s, too long for a 15 s cutdown that ends on a downbeat: leave at least 1 s after "
       "them for it to ring out."},
      {16,
       "Those bars last 16.0 s, too long for a 16 s cutdown that ends on a downbeat: leave at least 1.25 s "
       "after them for it to ring out."},
      {16.5,
       "Those bars last 16.0 s, too long for a 16.5 s cutdown that ends on a downbeat: leave at least 1.25 s "
       "after them for it to ring out."},
      {19, ""},
      {20,
       "Those bars last 16.0 s, too short for a 20 s cutdown that ends on a downbeat: add bars until at most 3.75 s "
       "is left after them for it to ring out."},
      {30,
       "Those bars last 16.0 s, too short for a 30 s cutdown that ends on a downbeat: add bars until at most 3.75 s "
       "is left after them for it to ring out."},
  };
  for (const Case& c : cases) {
    const auto made = deliver(Choice{.length = c.length, .segments = bars});
    if (*c.refusal != '\0') {
      ASSERT_FALSE(made) << c.length << " s made a " << (made && made->candidate ? made->candidate->end_kind : "")
                         << " ending from " << music << " s of bars";
      EXPECT_EQ(core_error_message(made.error()), c.refusal);
      continue;
    }
    ASSERT_TRUE(made) << core_error_message(made.error());
    ASSERT_TRUE(made->candidate && made->renders) << made->refused.value_or("");
    EXPECT_EQ(made->candidate->end_kind, "button");
    ASSERT_TRUE(made->final_hit);
    EXPECT_NEAR(made->final_hit->at.value_or(0), music, 0.05);
    // The ring fades to silence by the end of the file.
    const std::size_t last_10ms = 2 * static_cast<std::size_t>(made->rate / 100);
    for (const edits::MadeRender& render : *made->renders) {
      ASSERT_GE(render.audio.size(), last_10ms);
      float loudest = 0;
      for (std::size_t i = render.audio.size() - last_10ms; i < render.audio.size(); ++i) {
        loudest = std::max(loudest, std::fabs(render.audio[i]));
      }
      EXPECT_LT(loudest, 1e-3F) << render.mix;
    }
  }
}

// Bars laid out to end on the song's own ending must come to the length with its tail as the search's own edits
// do: bars far too short were delivered padded with silence, bars too long were cut short before the final hit.
TEST(CutdownDelivery, AnEditLaidOutInBarsOnTheSongsEndingComesToItsLength) {
  REQUIRE_SONG();
  ASSERT_EQ(planner.map().ending.kind, "real ending");
  const std::uint64_t last = planner.map().bars.size() - 1;
  struct Case {
    double length;
    std::vector<BarSegment> bars;
    const char* refusal;  // the sentence's end; empty: made
  };
  std::vector<Case> cases = {
      {30, {{last - 4, last}}, "too short for a 30 s cutdown: add bars until they come to within 1.5 s of it."},
      {15, {{0, last}}, "too long for a 15 s cutdown: take bars out until they fit."},
  };
  // The search's own edits on the ending, laid out by hand, are made as they are.
  for (const double length : {15.0, 30.0}) {
    for (const cutdown::Candidate& offer : offered(length)) {
      if (offer.end_kind == "real") {
        cases.push_back({length, offer.segments, ""});
        break;
      }
    }
  }
  ASSERT_GT(cases.size(), 2u) << "the search offers no edit on the song's ending";
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.length << " s from bar " << c.bars.front().first + 1);
    const auto made = deliver(Choice{.length = c.length, .segments = c.bars});
    if (*c.refusal != '\0') {
      ASSERT_FALSE(made) << "made a " << (made && made->candidate ? made->candidate->end_kind : "") << " ending";
      const std::string sentence = core_error_message(made.error());
      EXPECT_TRUE(sentence.starts_with("Those bars and the song's ending last ")) << sentence;
      EXPECT_TRUE(sentence.ends_with(c.refusal)) << sentence;
      continue;
    }
    ASSERT_TRUE(made) << core_error_message(made.error());
    ASSERT_TRUE(made->candidate) << made->refused.value_or("");
    EXPECT_EQ(made->candidate->end_kind, "real");
  }
}

// Where the search finds no edit of its own, an edit the user laid out is still tried: its answer is about its own
// joins, never the sentence of why the search found nothing.
TEST(CutdownDelivery, AnEditLaidOutInBarsIsTriedWhereTheSearchFoundNone) {
  REQUIRE_SONG();
  std::optional<double> refused_length;
  std::string search_refusal;
  for (double length = 6; length < 60 && !refused_length; length += 1) {
    const auto search = offered_candidates(planner, length, kNoHistory).search;
    if (search.picks.empty() && search.refusal) {
      refused_length = length;
      search_refusal = *search.refusal;
    }
  }
  if (!refused_length) GTEST_SKIP() << "the test song gives every length from 6 to 59 s an edit";
  const std::vector<cutdown::Candidate> thirty = offered(30);
  ASSERT_FALSE(thirty.empty());
  const auto made = deliver(Choice{.length = *refused_length, .segments = thirty[0].segments});
  if (!made) {
    EXPECT_EQ(core_error_message(made.error()).find(search_refusal), std::string::npos) << *refused_length;
    return;
  }
  if (made->refused) {
    EXPECT_EQ(made->refused->find(search_refusal), std::string::npos) << *refused_length << ": " << *made->refused;
  }
  if (made->candidate) EXPECT_EQ(made->candidate->kind, "your edit");
}

TEST(CutdownDelivery, FindsAnotherEditAgainWhenItIsDelivered) {
  REQUIRE_SONG();
  const std::vector<cutdown::Candidate> thirty = offered(30);
  ASSERT_FALSE(thirty.empty());
  const test::TempDir auditions;
  const fs::path path = auditions.path() / "audition-full-1.wav";
  const edits::EditId current = edits::edit_id_of(thirty[0]);
  const std::atomic<bool> never{false};
  const auto tried = cutdown_another_job(planner, edits::Ask{.length = 30, .current = current, .seen = {current}},
                                         kNoHistory, never, "full", path, tools());
  ASSERT_TRUE(tried) << core_error_message(tried.error());
  ASSERT_TRUE(tried->edit && tried->made) << tried->none.value_or("");
  EXPECT_NE(tried->edit->segments, thirty[0].segments);
  ASSERT_TRUE(fs::is_regular_file(path));
  EXPECT_EQ(test::decode_wav(path).samples.size(), 2 * tried->made->samples);

  const auto made = deliver(Choice{.length = 30, .edit = edits::edit_id_of(*tried->edit)});
  ASSERT_TRUE(made) << core_error_message(made.error());
  ASSERT_TRUE(made->candidate && made->renders) << made->refused.value_or("");
  EXPECT_EQ(made->candidate->segments, tried->edit->segments);
  EXPECT_TRUE(made->asked);

  const auto gone = deliver(Choice{.length = 30, .edit = edits::EditId{.segments = {{0, 1}, {3, 4}}}});
  ASSERT_FALSE(gone);
  EXPECT_EQ(core_error_message(gone.error()), kChoiceGone);
}

TEST(CutdownAudition, WritesTheAskedMixIntoTheAuditionFolderAndNothingForAWordThatIsNoMix) {
  REQUIRE_SONG();
  const test::TempDir cache;
  const fs::path folder = cache.path() / "cutdowns" / "audition";
  const auto made = cutdown_audition_job(planner, Choice{.length = 15}, "instrumental",
                                         folder / "audition-instrumental-1.wav", kNoHistory, tools());
  ASSERT_TRUE(made) << core_error_message(made.error());
  EXPECT_EQ(files_in(cache.path()),
            (std::set<std::string>{"cutdowns", "cutdowns/audition", "cutdowns/audition/audition-instrumental-1.wav"}));
  const auto written = test::decode_wav(folder / "audition-instrumental-1.wav");
  EXPECT_EQ(written.channels, 2u);
  EXPECT_EQ(written.info.sample_rate, std::optional<std::uint32_t>(planner.stems().rate));
  const auto instrumental = std::find_if(made->renders->begin(), made->renders->end(),
                                         [](const edits::MadeRender& r) { return r.mix == "instrumental"; });
  ASSERT_NE(instrumental, made->renders->end());
  EXPECT_EQ(written.samples.size(), instrumental->audio.size());

  // A mix word from the page that would climb out of the folder once it is part of the file name.
  for (const std::string word : {"../../escaped", "full/../../escaped", ""}) {
    const auto refused = cutdown_audition_job(planner, Choice{.length = 15}, word,
                                              folder / ("audition-" + word + "-2.wav"), kNoHistory, tools());
    ASSERT_FALSE(refused) << word;
    EXPECT_EQ(core_error_message(refused.error()),
              "A cutdown mix is full, instrumental or underscore, not \"" + word + "\".");
    const std::atomic<bool> never{false};
    const auto another = cutdown_another_job(planner, edits::Ask{.length = 15}, kNoHistory, never, word,
                                             folder / ("audition-" + word + "-3.wav"), tools());
    ASSERT_FALSE(another) << word;
  }
  EXPECT_EQ(files_in(cache.path()),
            (std::set<std::string>{"cutdowns", "cutdowns/audition", "cutdowns/audition/audition-instrumental-1.wav"}));

  // A length no edit can be made at writes nothing and says why.
  const auto none =
      cutdown_audition_job(planner, Choice{.length = 300}, "full", folder / "audition-full-4.wav", kNoHistory, tools());
  ASSERT_FALSE(none);
  EXPECT_TRUE(core_error_message(none.error()).starts_with("No 300 s ")) << core_error_message(none.error());
  EXPECT_FALSE(fs::exists(folder / "audition-full-4.wav"));
}

TEST(CutdownAudition, FallsBackToTheFullMixAndKeepsWhatPassesFullScale) {
  REQUIRE_SONG();
  const test::TempDir dir;
  struct Case {
    const char* name;
    std::vector<edits::MadeRender> renders;
    const char* asked;
    std::optional<float> first_sample;  // none: refused
    std::string codec = "24-bit PCM";
  };
  const std::vector<float> quiet(64, 0.25f);
  std::vector<float> hot(64, 0.25f);
  hot[10] = 1.02f;
  std::vector<float> at_full_scale(64, 0.25f);
  at_full_scale[0] = 1.0f;
  const std::vector<Case> cases = {
      {"only the full mix", {{"full", quiet}}, "instrumental", 0.25f},
      {"the asked mix", {{"full", hot}, {"underscore", quiet}}, "underscore", 0.25f},
      {"over full scale", {{"full", hot}}, "full", 0.25f, "32-bit float PCM"},
      {"at full scale", {{"full", at_full_scale}}, "full", 1.0f},
      {"no full mix", {{"underscore", quiet}}, "instrumental", std::nullopt},
      {"no mix at all", {}, "full", std::nullopt},
  };
  int n = 0;
  for (const Case& c : cases) {
    const fs::path path = dir.path() / std::to_string(++n) / "audition.wav";
    const auto written = write_audition(planner, c.renders, c.asked, path);
    if (!c.first_sample) {
      ASSERT_FALSE(written) << c.name;
      EXPECT_EQ(core_error_message(written.error()), core_error_message(internal_error("no mix rendered"))) << c.name;
      EXPECT_FALSE(fs::exists(path)) << c.name;
      continue;
    }
    ASSERT_TRUE(written) << c.name << ": " << core_error_message(written.error());
    const auto decoded = test::decode_wav(path);
    ASSERT_EQ(decoded.samples.size(), 64u) << c.name;
    EXPECT_NEAR(decoded.samples[0], *c.first_sample, 1e-6) << c.name;
    EXPECT_EQ(decoded.info.codec, c.codec) << c.name;
  }
  // An audition already at the path is replaced.
  const fs::path again = dir.path() / "1" / "audition.wav";
  ASSERT_TRUE(write_audition(planner, std::vector<edits::MadeRender>{{"full", hot}}, "full", again));
  EXPECT_EQ(test::decode_wav(again).info.codec, "32-bit float PCM");
}

TEST(CutdownDelivery, SaysInOneSentenceWhyNoEditWasMade) {
  struct Case {
    double length;
    std::optional<std::string> reason;
    std::string sentence;
  };
  const std::vector<Case> cases = {
      {60, "every candidate failed its join checks",
       "No 60 s edit passed every join check (clicks, level, tone, chopped words), so none was made."},
      {7.5, "the song is too short", "No 7.5 s cutdown: the song is too short."},
      {15, std::nullopt, "No 15 s cutdown."},
      {12.345, "stopped", "No 12.345 s cutdown: stopped."},
  };
  for (const Case& c : cases) {
    edits::MadeCutdown made;
    made.length = c.length;
    made.refused = c.reason;
    EXPECT_EQ(refusal_sentence(made), c.sentence);
  }
}

TEST(CutdownChoiceRecords, RemembersWhatWasOfferedAndTakenForEveryLengthTheUserChoseAndTheRunMade) {
  REQUIRE_SONG();
  const std::vector<cutdown::Candidate> thirty = offered(30);
  const std::vector<cutdown::Candidate> fifteen = offered(15);
  ASSERT_GE(thirty.size(), 2u);
  ASSERT_FALSE(fifteen.empty());
  std::vector<std::string> texts;
  for (const auto& c : thirty) texts.push_back(edits::description_text(c.kind));

  const std::vector<Choice> choices = {
      Choice{.length = 30, .candidate = 1, .chose = true},
      Choice{.length = 15},                                  // never touched
      Choice{.length = 60, .candidate = 0, .chose = true},   // not made by the run
      Choice{.length = 30, .candidate = 9, .chose = true},   // a place past the list counts as the first
      Choice{.length = 30, .segments = thirty[0].segments},  // laid out by hand
      Choice{.length = 30, .segments = thirty[0].segments, .edit = edits::edit_id_of(thirty[1])},  // both: none
      Choice{.length = 30, .edit = edits::edit_id_of(thirty[1])},  // another edit of a kind not offered
  };
  const std::vector<RunEdit> made = {{.length = 30, .kind = "a kind no candidate has"}, {.length = 15, .kind = ""}};
  const auto records = choice_records_for_run(planner, choices, made, kNoHistory);
  ASSERT_EQ(records.size(), 4u);
  auto with_new = texts;
  with_new.push_back(edits::description_text("a kind no candidate has"));
  const std::vector<edits::ChoiceRecord> expected = {
      {.at_unix = records[0].at_unix, .length = 30, .offered = texts, .chosen = texts[1], .rank = 1, .nudged = false},
      {.at_unix = records[0].at_unix, .length = 30, .offered = texts, .chosen = texts[0], .rank = 0, .nudged = false},
      {.at_unix = records[0].at_unix, .length = 30, .offered = texts, .chosen = texts[0], .rank = 0, .nudged = true},
      {.at_unix = records[0].at_unix,
       .length = 30,
       .offered = with_new,
       .chosen = with_new.back(),
       .rank = texts.size(),
       .nudged = false},
  };
  EXPECT_EQ(records, expected);
  EXPECT_NEAR(static_cast<double>(records[0].at_unix), static_cast<double>(now_unix_secs()), 5.0);

  // The made edit's kind already among the offered ones is taken at its first place.
  const std::vector<RunEdit> offered_kind = {{.length = 30, .kind = thirty[1].kind}};
  const auto again = choice_records_for_run(planner, std::vector<Choice>{choices.back()}, offered_kind, kNoHistory);
  ASSERT_EQ(again.size(), 1u);
  EXPECT_EQ(again[0].offered, texts);
  EXPECT_EQ(again[0].chosen, texts[1]);

  // The records go into the choice history as they are.
  const test::TempDir data;
  const fs::path store = data.path() / std::string(edits::kChoiceHistoryFile);
  ASSERT_TRUE(edits::append_choice_records(store, records));
  EXPECT_EQ(edits::read_choice_history(store), records);
}

}  // namespace
}  // namespace vorn::cutdown_delivery
