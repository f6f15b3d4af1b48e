/*
 * Checks how specs that were sent are recognised, compared and kept on disk. Small builders make
 * `DeliverySpec` values that go straight into `is_same_spec`, `revision_gap` and
 * `given_spec_file_name`, or through `remember_given_spec` into a temporary folder. The folder
 * tests then read the file back with `open_spec` and list the directory, so both the returned news
 * and what is left on disk are checked. Order matters inside these tests: each call is compared
 * with what the one before it kept.
 */
#include "core/spec/given_specs.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "core/json/json.hpp"
#include "core/spec/given_specs_json.hpp"
#include "core/spec/spec_read.hpp"
#include "core/spec/spec_write.hpp"
#include "tests/support/temp_dir.hpp"

namespace vorn::delivery {
namespace {

namespace fs = std::filesystem;

// A spec someone sent at `revision`, identified by its id, with a true-peak ceiling of `ceiling` dBTP.
DeliverySpec sent_spec(std::string id, std::uint32_t revision, double ceiling = -1.0) {
  DeliverySpec spec;
  spec.name = "Trailer stems";
  spec.id = std::move(id);
  spec.revision = revision;
  // The ceiling is the one rule this helper varies, so two specs built with -1 and -2 differ in
  // exactly one line of `changes`.
  spec.true_peak = TruePeakRule{ceiling, 0.0, AppliesTo::Mixes};
  return spec;
}

// The id stays empty, so the spec's identity rests on its name until a test sets an id.
DeliverySpec named_spec(std::string name, std::uint32_t revision) {
  DeliverySpec spec;
  spec.name = std::move(name);
  spec.revision = revision;
  return spec;
}

// Directory iteration has no guaranteed order, so the names are sorted to make whole-list
// comparisons stable.
std::vector<std::string> files_in(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// A file that can't be opened records a failure but doesn't stop the test; the 0 returned then
// also misses the expected revision, as every caller expects 1 or more.
std::uint32_t kept_revision(const fs::path& file) {
  const auto kept = open_spec(file);
  EXPECT_TRUE(kept) << core_error_message(kept.error());
  return kept ? kept->revision : 0;
}

TEST(IsSameSpec, ComparesIdsExactlyAndOtherwiseTrimmedNamesIgnoringAsciiCase) {
  struct Case {
    std::string id_a, name_a, id_b, name_b;
    bool same;
  };
  // When both specs have an id, the ids alone decide and the names are ignored. If either id is
  // missing, the names decide: outer white space is trimmed, but a double space inside the name
  // still counts as a difference.
  const Case cases[] = {
      {"spec-1", "One", "spec-1", "Two", true},
      {"spec-1", "Same", "spec-2", "Same", false},
      {"Spec-1", "Same", "spec-1", "Same", false},
      {"", " My Spec\t", "", "my spec", true},
      {"spec-1", "My Spec", "", "MY SPEC", true},
      {"", "My Spec", "", "My  Spec", false},
      {"", "\xc3\x89mile", "", "\xc3\xa9mile", false},  // É and é: not ASCII, so not folded
      {"", "  ", "", "", true},
  };
  for (const Case& c : cases) {
    DeliverySpec a = named_spec(c.name_a, 1);
    a.id = c.id_a;
    DeliverySpec b = named_spec(c.name_b, 1);
    b.id = c.id_b;
    EXPECT_EQ(is_same_spec(a, b), c.same) << c.name_a << " / " << c.name_b;
  }
}

TEST(RevisionGap, HoldsTheChangesAndTheLogEntriesAfterTheOlderRevision) {
  const DeliverySpec older = sent_spec("spec-7", 2, -1.0);
  DeliverySpec newer = sent_spec("spec-7", 4, -2.0);
  newer.name = "Trailer stems v4";
  // Revisions 1 to 5 land at indexes 0 to 4. The gap from 2 to 4 leaves out its start and includes
  // its end, so it takes revisions 3 and 4, at indexes 2 and 3. Entry 5 lies past the newer spec's
  // own revision and is left out.
  for (std::uint32_t r = 1; r <= 5; ++r) newer.changelog.push_back(SpecChange{r, "2026-01-0" + std::to_string(r), {}});

  const auto gap = revision_gap(older, newer);
  ASSERT_TRUE(gap);
  EXPECT_EQ(gap->name, "Trailer stems v4");
  EXPECT_EQ(gap->id, "spec-7");
  EXPECT_EQ(gap->from, 2u);
  EXPECT_EQ(gap->to, 4u);
  EXPECT_EQ(gap->changes, std::vector<std::string>{"True peak, max dBTP: -1 \u2192 -2"});
  ASSERT_EQ(gap->log.size(), 2u);
  EXPECT_EQ(gap->log[0], newer.changelog[2]);
  EXPECT_EQ(gap->log[1], newer.changelog[3]);
}

TEST(RevisionGap, IsAbsentUnlessTheNewerIsALaterRevisionOfTheSameSpec) {
  const DeliverySpec r2 = sent_spec("spec-7", 2);
  const DeliverySpec r4 = sent_spec("spec-7", 4);
  // The three refusals are a reversed order, an equal revision and a different id. The last pair
  // shares its name, which doesn't make up for the id.
  EXPECT_FALSE(revision_gap(r4, r2));
  EXPECT_FALSE(revision_gap(r2, r2));
  EXPECT_FALSE(revision_gap(r2, sent_spec("spec-8", 4)));
}

TEST(RevisionGap, SaysSoWhenNoRuleChanged) {
  DeliverySpec newer = sent_spec("spec-7", 3);
  newer.notes = "Now with a contact address.";
  const auto gap = revision_gap(sent_spec("spec-7", 2), newer);
  ASSERT_TRUE(gap);
  EXPECT_EQ(gap->changes, std::vector<std::string>{std::string(kNoRuleChanged)});
  // The wording is pinned as a literal as well, since the comparison with the constant would still
  // pass if the constant's text changed.
  EXPECT_EQ(gap->changes[0], "No rule changed between them (only the name, notes or origin).");
}

TEST(GivenSpecFileName, IsTheIdOrAHashOfTheNameWithAnIdentityHashWhereTheStemCouldBeShared) {
  const std::string hash = "_[0-9a-f]{16}\\.vornspec";
  struct Case {
    std::string id;
    std::string name;
    std::string pattern;
  };
  // Letters, digits and hyphens of an id survive, while "_", "." and "/" are dropped: "abc_def.1"
  // becomes "abcdef1". An id that loses characters, or is cut at 64, gets the hash because another
  // id could reach the same stem. For names, "Café" needs only ASCII folding and keeps the plain
  // stem; "CAFÉ" reaches that stem by folding É too, so it gets the hash.
  const Case cases[] = {
      {"spec-0123456789abcdef", "x", "spec-0123456789abcdef\\.vornspec"},
      {"Spec-ABC-9", "x", "Spec-ABC-9\\.vornspec"},
      {"abc_def.1", "x", "abcdef1" + hash},
      {std::string(64, 'a'), "x", std::string(64, 'a') + "\\.vornspec"},
      {std::string(70, 'a'), "x", std::string(64, 'a') + hash},
      {"___", "x", hash},
      {"../../etc/passwd", "x", "etcpasswd" + hash},
      // An id that looks like the file of a name is kept apart from it.
      {"name-6e3a2bc29bd051a0", "x", "name-6e3a2bc29bd051a0" + hash},
      // Without an id: SHA-256 of the trimmed, lower-cased name ("my spec", "café").
      {"", "  My Spec\xc2\xa0", "name-6e3a2bc29bd051a0\\.vornspec"},
      {"", "Caf\xc3\xa9", "name-850f7dc43910ff89\\.vornspec"},
      {"", "CAF\xc3\x89", "name-850f7dc43910ff89" + hash},
  };
  for (const Case& c : cases) {
    DeliverySpec spec = named_spec(c.name, 1);
    spec.id = c.id;
    const std::string file = given_spec_file_name(spec);
    EXPECT_TRUE(std::regex_match(file, std::regex(c.pattern))) << c.id << " / " << c.name << " gave " << file;
  }

  // Ids that lose different characters to the same stem, and names that fold alike beyond ASCII, stay apart.
  DeliverySpec a = sent_spec("abc_def.1", 1);
  DeliverySpec b = sent_spec("abc.def_1", 1);
  EXPECT_NE(given_spec_file_name(a), given_spec_file_name(b));
  EXPECT_NE(given_spec_file_name(named_spec("\xc3\x89mile", 1)), given_spec_file_name(named_spec("\xc3\xa9mile", 1)));
  // These two differ only in ASCII case, so they are the same spec by name and must share one
  // file.
  EXPECT_EQ(given_spec_file_name(named_spec("CAF\xc3\x89", 1)), given_spec_file_name(named_spec("caf\xc3\x89", 1)));
}

TEST(RememberGivenSpec, TheSameSpecTwiceIsNoNewsAndStaysKept) {
  const test::TempDir dir;
  // The test creates neither level of this path, so the first call has to make both.
  const fs::path folder = dir / "Roaming" / "Seen specs";
  const DeliverySpec spec = sent_spec("spec-0123456789abcdef", 3);

  const auto first = remember_given_spec(folder, spec);
  ASSERT_TRUE(first) << core_error_message(first.error());
  // A first sight gives the same empty news as a repeat: there is no kept copy to compare with.
  EXPECT_EQ(*first, GivenSpecNews{});
  const auto second = remember_given_spec(folder, spec);
  ASSERT_TRUE(second) << core_error_message(second.error());
  EXPECT_EQ(*second, GivenSpecNews{});
  EXPECT_EQ(files_in(folder), std::vector<std::string>{"spec-0123456789abcdef.vornspec"});
}

TEST(RememberGivenSpec, ANewerRevisionTellsWhatChangedAndAnOlderOneLeavesTheNewerKept) {
  const test::TempDir dir;
  const fs::path folder = dir / "Seen specs";
  const fs::path kept = folder / "spec-7.vornspec";

  ASSERT_TRUE(remember_given_spec(folder, sent_spec("spec-7", 3, -1.0)));

  DeliverySpec r5 = sent_spec("spec-7", 5, -2.0);
  // The last entry says -1.5 while the kept copy has -1. The expected change starts at -1, which
  // shows that `changes` comes from comparing the two specs and not from the log text. Entry 3 is
  // the revision already kept, so the expected log starts at the second element.
  r5.changelog = {SpecChange{3, "2026-01-01", {"a"}}, SpecChange{4, "2026-01-02", {"b"}},
                  SpecChange{5, "2026-01-03", {"True peak, max dBTP: -1.5 \u2192 -2"}}};
  const auto newer = remember_given_spec(folder, r5);
  ASSERT_TRUE(newer) << core_error_message(newer.error());
  ASSERT_TRUE(newer->newer);
  EXPECT_FALSE(newer->older_than);
  EXPECT_EQ(newer->newer->from, 3u);
  EXPECT_EQ(newer->newer->to, 5u);
  EXPECT_EQ(newer->newer->id, "spec-7");
  EXPECT_EQ(newer->newer->changes, std::vector<std::string>{"True peak, max dBTP: -1 \u2192 -2"});
  EXPECT_EQ(newer->newer->log, std::vector<SpecChange>(r5.changelog.begin() + 1, r5.changelog.end()));
  EXPECT_EQ(kept_revision(kept), 5u);

  const auto older = remember_given_spec(folder, sent_spec("spec-7", 3, -1.0));
  ASSERT_TRUE(older) << core_error_message(older.error());
  EXPECT_EQ(*older, (GivenSpecNews{std::nullopt, 5u}));
  EXPECT_EQ(kept_revision(kept), 5u);

  // Had revision 3 replaced the kept copy, this gap would start at 3 and report a ceiling change
  // from -1 to -2. Starting at 5 with no rule changed shows that the comparison used revision 5.
  const auto after = remember_given_spec(folder, sent_spec("spec-7", 6, -2.0));
  ASSERT_TRUE(after) << core_error_message(after.error());
  ASSERT_TRUE(after->newer);
  EXPECT_EQ(after->newer->from, 5u);
  EXPECT_EQ(after->newer->to, 6u);
  EXPECT_EQ(after->newer->changes, std::vector<std::string>{std::string(kNoRuleChanged)});
  EXPECT_EQ(kept_revision(kept), 6u);
}

TEST(RememberGivenSpec, TwoSpecsWhoseNamesCleanUpAlikeAreBothKept) {
  const test::TempDir dir;
  const fs::path folder = dir.path();
  // In the second pair the other spec has revision 4, so a shared file would make the later
  // revision 2 look older. " ÉMILE" still counts as "Émile", because only the outer space and
  // ASCII case differ.
  const struct {
    DeliverySpec first, second, first_later;
  } pairs[] = {
      {sent_spec("abc_def.1", 1), sent_spec("abc.def_1", 1), sent_spec("abc_def.1", 2, -3.0)},
      {named_spec("\xc3\x89mile", 1), named_spec("\xc3\xa9mile", 4), named_spec(" \xc3\x89MILE", 2)},
  };
  for (const auto& pair : pairs) {
    SCOPED_TRACE(pair.first.name + pair.first.id);
    ASSERT_TRUE(remember_given_spec(folder, pair.first));
    const auto other = remember_given_spec(folder, pair.second);
    ASSERT_TRUE(other) << core_error_message(other.error());
    EXPECT_EQ(*other, GivenSpecNews{});

    // The first is still there to compare with: its next revision is news, not a first sight.
    const auto later = remember_given_spec(folder, pair.first_later);
    ASSERT_TRUE(later) << core_error_message(later.error());
    ASSERT_TRUE(later->newer);
    EXPECT_EQ(later->newer->from, 1u);
    EXPECT_EQ(kept_revision(folder / given_spec_file_name(pair.second)), pair.second.revision);
  }
  // Two pairs of two specs make four files; each later revision replaces its own spec's file and
  // adds none.
  EXPECT_EQ(files_in(folder).size(), 4u);
}

TEST(RememberGivenSpec, ADamagedOrForeignFileUnderTheNameIsReplacedWithoutNews) {
  const test::TempDir dir;
  const DeliverySpec spec = sent_spec("spec-9", 4);
  const fs::path kept = dir / given_spec_file_name(spec);
  const std::string contents[] = {"{\"vornspec\": 1, \"name\": ", "not json at all", ""};
  for (const std::string& content : contents) {
    SCOPED_TRACE(content);
    // This overwrites the good copy left by the previous round, so each round starts from
    // unreadable content.
    dir.write(kept.filename().string(), content);
    const auto news = remember_given_spec(dir.path(), spec);
    ASSERT_TRUE(news) << core_error_message(news.error());
    EXPECT_EQ(*news, GivenSpecNews{});
    EXPECT_EQ(kept_revision(kept), 4u);
  }

  // Another spec found under the name (put there by hand) is no kept copy of this one.
  ASSERT_TRUE(save_spec(kept, sent_spec("spec-other", 9)));
  // The planted file holds revision 9. Comparing revisions without checking identity would report
  // this spec, at 4, as older than 9.
  const auto news = remember_given_spec(dir.path(), spec);
  ASSERT_TRUE(news) << core_error_message(news.error());
  EXPECT_EQ(*news, GivenSpecNews{});
  const auto now_kept = open_spec(kept);
  ASSERT_TRUE(now_kept);
  EXPECT_EQ(now_kept->id, "spec-9");
}

TEST(RememberGivenSpec, AFolderThatCantBeMadeIsAnErrorNamingItAndWritesNothing) {
  const test::TempDir dir;
  // A plain file stands where a parent folder is needed, so "inner" can't be created. The error
  // must name the folder that was asked for, not the file in its way.
  const fs::path blocker = dir.write("Seen specs", "a file where the folder belongs");
  const auto news = remember_given_spec(blocker / "inner", sent_spec("spec-1", 1));
  ASSERT_FALSE(news);
  const auto* io = news.error().as<error::Io>();
  ASSERT_NE(io, nullptr) << core_error_message(news.error());
  EXPECT_EQ(io->path, blocker / "inner");
  EXPECT_EQ(files_in(dir.path()), std::vector<std::string>{"Seen specs"});
}

TEST(RememberGivenSpec, ASpecThatCantBeSavedIsAnErrorAndTheKeptCopyStaysWhole) {
  const test::TempDir dir;
  ASSERT_TRUE(remember_given_spec(dir.path(), sent_spec("spec-3", 1)));
  DeliverySpec broken = sent_spec("spec-3", 2);
  // This value is what makes the save fail; without it, revision 2 would be an ordinary update.
  // The kept file must still read as revision 1, with no partial file beside it.
  broken.audio.sample_rates = {12};
  const auto news = remember_given_spec(dir.path(), broken);
  ASSERT_FALSE(news);
  EXPECT_EQ(kept_revision(dir / "spec-3.vornspec"), 1u);
  EXPECT_EQ(files_in(dir.path()), std::vector<std::string>{"spec-3.vornspec"});
}

TEST(GivenSpecNewsJson, HoldsOnlyTheKeyThatIsSet) {
  EXPECT_EQ(*json::write_compact(GivenSpecNews{}), "{}");
  EXPECT_EQ(*json::write_compact(GivenSpecNews{std::nullopt, 5u}), "{\"olderThan\":5}");
  // The empty id and log are still written, as "" and []. Only the unset optional member of the
  // news is left out.
  const GivenSpecNews newer{RevisionGap{"N", "", 1, 2, {"c"}, {}}, std::nullopt};
  EXPECT_EQ(*json::write_compact(newer),
            "{\"newer\":{\"name\":\"N\",\"id\":\"\",\"from\":1,\"to\":2,\"changes\":[\"c\"],\"log\":[]}}");
}

}  // namespace
}  // namespace vorn::delivery
