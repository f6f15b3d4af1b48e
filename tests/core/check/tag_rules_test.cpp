// The tag rules judged from tags already read: what each per-file rule and each track's comparison says, with the
// exact words the report shows. The run's own reading of tags is tested with real files in
// check_tag_rules_test.cpp.

#include "core/check/tag_rules.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace vorn::delivery {
namespace {

using metadata::TagField;
using metadata::Tags;
using F = TagField;

// Expected text of each codes result, whatever its outcome: a pass, a failure and a check that
// couldn't be made differ only in `found` and `evidence`.
const std::string kCodesExpected = "ISRC, ISWC and IPI well formed";
const std::string kCodesPass =
    "Every code is the right shape (and ISWC check digits add up). Vorn can't tell whether a well-formed code was "
    "registered for this work.";
// Goes with NotChecked and not with Pass: a file without codes has shown nothing about codes being
// right.
const std::string kNoCodes = "This file has no ISRC, ISWC or IPI to check.";
// The quoted value has only six digits after GB and ABC (26 and 0001), one short of the seven the
// message asks for. The message quotes the value as it was typed, hyphens included.
const std::string kIsrcProblem =
    "\"GB-ABC-26-0001\" isn't an ISRC (two letters, three letters or digits, then seven "
    "digits, e.g. GB-ABC-26-00012).";
// The check digit follows from the nine digits 034524680: each times its position (1 to 9) gives
// 178, plus 1 is 179, and 1 more reaches the next multiple of ten. So -1 is right and the -2
// quoted here is not.
const std::string kIswcProblem =
    "The ISWC \"T-034.524.680-2\" has the wrong check digit (the last digit should be 1). Check it for a typo.";

// Holds the parts of a RuleResult that differ from case to case, so that a whole list of results
// compares in one EXPECT_EQ. Subject, track and `measured` are left out because the first test
// checks them on the full results.
struct Seen {
  RuleId rule;
  Outcome outcome;
  std::string expected;
  std::string found;
  std::string evidence;

  // Compares member by member, so a field added to Seen counts at once. seen_of and the helpers
  // below must then fill it too.
  bool operator==(const Seen&) const = default;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in Seen's namespace;
// without it a mismatch would print as raw bytes. The outcome prints as its number.
std::ostream& operator<<(std::ostream& out, const Seen& seen) {
  return out << display_name(seen.rule) << " | " << static_cast<int>(seen.outcome) << " | " << seen.expected << " | "
             << seen.found << " | " << seen.evidence;
}

// Keeps the recorder's order and drops nothing, so comparing the two lists also checks how many
// results there are and which comes first.
std::vector<Seen> seen_of(const std::vector<RuleResult>& results) {
  std::vector<Seen> seen;
  for (const auto& r : results) seen.push_back({r.rule, r.outcome, r.expected, r.found, r.evidence});
  return seen;
}

Seen required(Outcome outcome, std::string expected, std::string found, std::string evidence) {
  return {RuleId::MetadataRequired, outcome, std::move(expected), std::move(found), std::move(evidence)};
}
Seen codes(Outcome outcome, std::string found, std::string evidence) {
  return {RuleId::MetadataCodes, outcome, kCodesExpected, std::move(found), std::move(evidence)};
}
// A check that couldn't be made still states what was asked for in `expected`; only `found` falls
// back to the fixed words.
Seen unread_required(std::string expected, std::string evidence) {
  return required(Outcome::NotChecked, std::move(expected), "couldn't measure", std::move(evidence));
}
Seen unread_codes(std::string evidence) { return codes(Outcome::NotChecked, "couldn't measure", std::move(evidence)); }

// `list` is the same comma-separated text that follows "missing " in `found`, so a case has to
// give both in the same order.
std::string missing_evidence(const std::string& list) {
  return "No value for " + list +
         " in this file's tags. Vorn doesn't fill it in: add it in Metadata and write a "
         "tagged copy.";
}

// Sets only the path and the stem flag and leaves every other fact at its default. The path
// matters most: it is the key into the tag reads and the name a track lists the file by.
FileFacts delivered(std::string rel_path, bool is_stem = false) {
  FileFacts facts;
  facts.rel_path = std::move(rel_path);
  facts.is_stem = is_stem;
  return facts;
}

struct FileCase {
  const char* what;
  MetadataRules rules;
  bool is_stem = false;
  // Three states matter here: no entry, an entry holding an error, and an entry holding tags. An
  // empty `Tags{}` is the third: the read worked and found nothing, so a required field fails
  // instead of going unchecked.
  std::optional<TagReadOutcome> read;  // none: the file has no entry
  std::vector<Seen> results;
};

// Runs check_file_tags on one file at a time. A rule that isn't asked for leaves no result, and
// when both are asked the required result comes before the codes result.
TEST(DeliveryTagRules, EachFileGetsItsRequiredThenItsCodesResult) {
  const MetadataRules title_isrc{.required = {F::Title, F::Isrc}};
  const MetadataRules codes_only{.valid_codes = true};
  // With an empty `required` list, as in `codes_only`, no required result is expected at all;
  // `both` is the set that shows the order of the two.
  const MetadataRules both{.required = {F::Title}, .valid_codes = true};
  // The reader's own error follows a fixed opening, and the same sentence is the evidence for both
  // rules.
  const std::string cant_read = "Vorn couldn't read this file's tags: CAF files can't be tagged yet.";
  // "Title, ISRC" follows the order of the `required` list, and only the fields without a value
  // reach `found`: spaces for Title plus a filled ISRC give "missing Title". Being present is
  // enough for the required rule, so an ISRC of "x" passes it. The codes rule looks at ISRC, ISWC
  // and the IPIs inside credits only: shares of 60% and 30%, or a BPM of "fast", change nothing.
  // Two bad codes give "2 not right", with their messages joined by a space, ISRC first.
  const std::vector<FileCase> cases{
      {"both required fields missing, in the spec's order",
       title_isrc,
       false,
       Tags{{F::Artist, "Someone"}},
       {required(Outcome::Fail, "has Title, ISRC", "missing Title, ISRC", missing_evidence("Title, ISRC"))}},
      {"a value of spaces is no value",
       title_isrc,
       false,
       Tags{{F::Title, "   "}, {F::Isrc, "GBABC2600012"}},
       {required(Outcome::Fail, "has Title, ISRC", "missing Title", missing_evidence("Title"))}},
      {"a field listed twice is asked twice",
       MetadataRules{.required = {F::Genre, F::Genre}},
       false,
       Tags{},
       {required(Outcome::Fail, "has Genre, Genre", "missing Genre, Genre", missing_evidence("Genre, Genre"))}},
      {"everything there",
       title_isrc,
       false,
       Tags{{F::Title, "Song"}, {F::Isrc, "x"}},
       {required(Outcome::Pass, "has Title, ISRC", "all there", "Every required field has a value.")}},
      {"a stem isn't held to the required fields unless the delivery spec says so",
       both,
       true,
       Tags{},
       {codes(Outcome::NotChecked, "couldn't measure", kNoCodes)}},
      {"a stem held to them",
       MetadataRules{.required = {F::Title}, .required_on_stems = true},
       true,
       Tags{},
       {required(Outcome::Fail, "has Title", "missing Title", missing_evidence("Title"))}},
      {"no entry for the file",
       both,
       false,
       std::nullopt,
       {unread_required("has Title", "This file wasn't read."), unread_codes("This file wasn't read.")}},
      {"tags that couldn't be read",
       both,
       false,
       TagReadOutcome(std::unexpected("CAF files can't be tagged yet.")),
       {unread_required("has Title", cant_read), unread_codes(cant_read)}},
      {"a well-formed ISRC alone",
       codes_only,
       false,
       Tags{{F::Isrc, "GB-ABC-26-00012"}},
       {codes(Outcome::Pass, "well formed", kCodesPass)}},
      {"a well-formed code passes whatever else is wrong",
       codes_only,
       false,
       Tags{{F::Iswc, "T-034.524.680-1"}, {F::Bpm, "fast"}, {F::Composers, "A 60%; B 30%"}, {F::Genre, "a,b,c,d"}},
       {codes(Outcome::Pass, "well formed", kCodesPass)}},
      {"credits without IPI carry no code",
       codes_only,
       false,
       Tags{{F::Composers, "A (ASCAP) 50%; B 50%"}, {F::Title, "x"}},
       {codes(Outcome::NotChecked, "couldn't measure", kNoCodes)}},
      {"a composer's IPI is the only code, and it is wrong",
       codes_only,
       false,
       Tags{{F::Composers, "A (IPI 123) 60%; B 30%"}},
       {codes(Outcome::Fail, "1 not right",
              "A: \"123\" isn't an IPI name number (up to 11 digits, e.g. 00123456789).")}},
      {"a publisher's well-formed IPI",
       codes_only,
       false,
       Tags{{F::Publishers, "Big Music (IPI I-000000229-7)"}},
       {codes(Outcome::Pass, "well formed", kCodesPass)}},
      {"two bad codes, in the checks' order",
       both,
       false,
       Tags{{F::Isrc, "GB-ABC-26-0001"}, {F::Iswc, "T-034.524.680-2"}, {F::Bpm, "5"}},
       {required(Outcome::Fail, "has Title", "missing Title", missing_evidence("Title")),
        codes(Outcome::Fail, "2 not right", kIsrcProblem + " " + kIswcProblem)}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const FileFacts file = delivered("Mixes/Song.wav", c.is_stem);
    TagReadResults reads;
    // Leaving the entry out is how a case says the file was never read; storing an empty outcome
    // would be a different case.
    if (c.read) reads.emplace(file.rel_path, *c.read);
    // The track lists the file as a version even in the stem cases, so the flag in the file's
    // facts alone decides whether the required fields apply.
    const TrackVersions track{.track = "Song", .found = {FoundVersion{.files = {file.rel_path}}}};
    ResultRecorder recorder({});
    // The spans look at the single `file` and `track` objects without copying them, so both have
    // to outlive the call.
    check_file_tags(c.rules, std::span(&file, 1), std::span(&track, 1), reads, recorder);
    EXPECT_EQ(seen_of(recorder.results()), c.results);
    // These hold for every case, the unchecked ones included: `measured` stays true even when the
    // tags couldn't be read.
    for (const auto& result : recorder.results()) {
      EXPECT_EQ(result.subject, file.rel_path);
      EXPECT_EQ(result.track, "Song");
      EXPECT_TRUE(result.measured);
    }
  }
}

// Checks the order of results over several files and tracks, and which track's name a file's
// result carries.
TEST(DeliveryTagRules, FilesAreJudgedInListOrderThenTracksAndNameTheFirstTrackListingThem) {
  // This order is not byte order, which would put "Stems/a bass.wav" first because upper case
  // sorts before lower. A sort inside the rule would therefore show up here.
  const std::vector<FileFacts> files{delivered("b.wav"), delivered("Stems/a bass.wav", true), delivered("loose.wav")};
  // "Stems/a bass.wav" is listed by both tracks: the first track in the list names it.
  const std::vector<TrackVersions> tracks{
      {.track = "A", .found = {FoundVersion{.files = {"a.wav"}}}, .stems = {"Stems/a bass.wav"}},
      {.track = "B", .found = {FoundVersion{.files = {"b.wav", "Stems/a bass.wav"}}}},
  };
  TagReadResults reads;
  // A title but no code: each codes result is NotChecked, yet still recorded, which is what the
  // order below relies on.
  for (const auto& file : files) reads.emplace(file.rel_path, Tags{{F::Title, "x"}});
  ResultRecorder recorder({});
  // No field is required, so MetadataRequired never appears. Track A also lists "a.wav", which is
  // neither among the files nor read, and still gets its consistency result.
  check_file_tags(MetadataRules{.valid_codes = true, .same_across_versions = {F::Title}}, files, tracks, reads,
                  recorder);
  std::vector<std::tuple<RuleId, std::string, std::optional<std::string>>> order;
  for (const auto& r : recorder.results()) order.emplace_back(r.rule, r.subject, r.track);
  // All file results come first, then one result per track. The file no track lists has no track
  // name, while a track's result uses the name as both subject and track.
  const std::vector<std::tuple<RuleId, std::string, std::optional<std::string>>> want{
      {RuleId::MetadataCodes, "b.wav", "B"},
      {RuleId::MetadataCodes, "Stems/a bass.wav", "A"},
      {RuleId::MetadataCodes, "loose.wav", std::nullopt},
      {RuleId::MetadataConsistent, "A", "A"},
      {RuleId::MetadataConsistent, "B", "B"},
  };
  EXPECT_EQ(order, want);
}

struct TrackCase {
  const char* what;
  std::vector<TagField> fields;
  // A list of pairs and not a map, so that a case can give files out of path order or name the
  // same path twice.
  std::vector<std::pair<std::string, std::optional<TagReadOutcome>>> files;  // none: no entry
  Outcome outcome;
  std::string found;
  std::string evidence;
};

// Both helpers return a TagReadOutcome, so a case can mix files that were read with files that
// failed in one list.
TagReadOutcome with(TagField field, std::string value) { return Tags{{field, std::move(value)}}; }
// The comparison's evidence only counts such files; this error text doesn't appear in it.
TagReadOutcome failed() { return std::unexpected(std::string("Not an audio file Vorn can tag.")); }

// Runs check_tag_consistency on one track called Song. Values are compared in a normalised form
// but quoted as the files hold them.
TEST(DeliveryTagRules, ATracksFilesAreComparedOnTheNamedFields) {
  // Ends each failing evidence once, however many differences come before it. The note about
  // unread files, if there is one, comes after it. The leading space joins it to the sentence
  // before.
  const std::string differ_tail = " Vorn doesn't choose which is right: correct them in Metadata.";
  // A field can count twice: Artist and Title, each with two values and each absent on c.wav, make
  // 4 differences. Five files without Mood are named as two plus "3 more". In credits, "50,00%"
  // equals "50%" and IPI 123-456-789 equals 00123456789, but 60% against 50% is a real difference.
  // Unread files leave the comparison, and at least two read files must remain: one of three gives
  // NotChecked, three of four are compared.
  const std::vector<TrackCase> cases{
      {"three files agree",
       {F::Title},
       {{"a.wav", with(F::Title, "My Song")},
        {"b.wav", with(F::Title, "My Song")},
        {"c.wav", with(F::Title, "My Song")}},
       Outcome::Pass,
       "same on 3 files",
       "Every file of Song carries the same values."},
      {"letter case counts for text; the keys' byte order puts upper case first",
       {F::Title},
       {{"c.wav", with(F::Title, "my song")},
        {"a.wav", with(F::Title, "My Song")},
        {"b.wav", with(F::Title, "My Song")}},
       Outcome::Fail,
       "1 difference(s)",
       "Title differs: \"My Song\" on a.wav, b.wav; \"my song\" on c.wav." + differ_tail},
      {"white space round a text doesn't count",
       {F::Title},
       {{"a.wav", with(F::Title, "My Song")}, {"b.wav", with(F::Title, "My Song\t")}},
       Outcome::Pass,
       "same on 2 files",
       "Every file of Song carries the same values."},
      {"codes compare on their letters and digits",
       {F::Isrc, F::Iswc},
       {{"a.wav", Tags{{F::Isrc, "GB-ABC-26-00012"}, {F::Iswc, "T-034.524.680-1"}}},
        {"b.wav", Tags{{F::Isrc, "gbabc2600012"}, {F::Iswc, "t0345246801"}}}},
       Outcome::Pass,
       "same on 2 files",
       "Every file of Song carries the same values."},
      {"credits compare by party, whatever the order, case, share spelling, society case or IPI zeros",
       {F::Composers, F::Publishers},
       {{"a.wav",
         Tags{{F::Composers, "A. Writer; B. Writer"}, {F::Publishers, "X (ascap, IPI 00123456789) 50%; Y 50%"}}},
        {"b.wav",
         Tags{{F::Composers, "b. writer; a. writer"}, {F::Publishers, "y 50,00%; x (ASCAP, IPI 123-456-789) 50.0%"}}}},
       Outcome::Pass,
       "same on 2 files",
       "Every file of Song carries the same values."},
      {"a different share is a different credit",
       {F::Composers},
       {{"a.wav", with(F::Composers, "A 50%; B 50%")}, {"b.wav", with(F::Composers, "A 60%; B 40%")}},
       Outcome::Fail,
       "1 difference(s)",
       "Composers differs: \"A 50%; B 50%\" on a.wav; \"A 60%; B 40%\" on b.wav." + differ_tail},
      {"a field some files lack, named by file in path order",
       {F::Mood},
       {{"f.wav", with(F::Mood, "Dark")},
        {"e.wav", Tags{}},
        {"d.wav", Tags{}},
        {"c.wav", Tags{}},
        {"b.wav", Tags{}},
        {"a.wav", Tags{}}},
       Outcome::Fail,
       "1 difference(s)",
       "Mood is missing on a.wav, b.wav and 3 more (the other files have it)." + differ_tail},
      {"a field no file carries is no difference",
       {F::Mood, F::Title},
       {{"a.wav", with(F::Title, "x")}, {"b.wav", with(F::Title, "x")}},
       Outcome::Pass,
       "same on 2 files",
       "Every file of Song carries the same values."},
      {"a field's difference comes before its gap, fields in the spec's order",
       {F::Artist, F::Title},
       {{"a.wav", Tags{{F::Title, "x"}, {F::Artist, "P"}}},
        {"b.wav", Tags{{F::Title, "y"}, {F::Artist, "Q"}}},
        {"c.wav", Tags{}}},
       Outcome::Fail,
       "4 difference(s)",
       "Artist differs: \"P\" on a.wav; \"Q\" on b.wav. Artist is missing on c.wav (the other files have it). Title "
       "differs: \"x\" on a.wav; \"y\" on b.wav. Title is missing on c.wav (the other files have it)." +
           differ_tail},
      {"one file",
       {F::Title},
       {{"a.wav", with(F::Title, "x")}},
       Outcome::NotChecked,
       "couldn't measure",
       "Song has only one file, so there's nothing to compare."},
      {"a file listed as a version and as a stem counts once",
       {F::Title},
       {{"a.wav", with(F::Title, "x")}, {"a.wav", with(F::Title, "x")}},
       Outcome::NotChecked,
       "couldn't measure",
       "Song has only one file, so there's nothing to compare."},
      {"two of three unreadable",
       {F::Title},
       {{"a.wav", with(F::Title, "x")}, {"b.wav", failed()}, {"c.wav", std::nullopt}},
       Outcome::NotChecked,
       "couldn't measure",
       "Only 1 of 3 files' tags could be read, so they can't be compared."},
      {"one of four unreadable, the others agree",
       {F::Title},
       {{"a.wav", with(F::Title, "x")},
        {"b.wav", failed()},
        {"c.wav", with(F::Title, "x")},
        {"d.wav", with(F::Title, "x")}},
       Outcome::Pass,
       "same on 3 files",
       "Every file of Song carries the same values. 1 file(s) couldn't be read and weren't compared."},
      {"one of three unreadable, the others differ",
       {F::Title},
       {{"a.wav", with(F::Title, "x")}, {"b.wav", failed()}, {"c.wav", with(F::Title, "y")}},
       Outcome::Fail,
       "1 difference(s)",
       "Title differs: \"x\" on a.wav; \"y\" on c.wav." + differ_tail +
           " 1 file(s) couldn't be read and weren't compared."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The first file is the track's version, the others its stems; the comparison sorts them by path.
    TrackVersions track{.track = "Song"};
    TagReadResults reads;
    for (std::size_t i = 0; i < c.files.size(); ++i) {
      const auto& [rel_path, read] = c.files[i];
      // Splitting the files between `found` and `stems` makes each case show that the two lists
      // are compared as one set.
      if (i == 0) {
        track.found.push_back(FoundVersion{.files = {rel_path}});
      } else {
        track.stems.push_back(rel_path);
      }
      // A path given twice keeps its last read. The map then holds one entry while the track still
      // lists the path twice, which is what the "counts once" case needs.
      if (read) reads.insert_or_assign(rel_path, *read);
    }
    ResultRecorder recorder({});
    check_tag_consistency(c.fields, track, reads, recorder);
    // Has to stop the test here, since front() on an empty list is undefined. Cases after a
    // failing one are then not run.
    ASSERT_EQ(recorder.results().size(), 1u);
    const RuleResult& result = recorder.results().front();
    EXPECT_EQ(result.rule, RuleId::MetadataConsistent);
    EXPECT_EQ(result.subject, "Song");
    EXPECT_EQ(result.track, "Song");
    // The field names come from field_list_text itself, so this line checks the sentence round
    // them and not their spelling.
    EXPECT_EQ(result.expected, "the same " + field_list_text(c.fields) + " on every version and stem");
    EXPECT_EQ(result.outcome, c.outcome);
    EXPECT_EQ(result.found, c.found);
    EXPECT_EQ(result.evidence, c.evidence);
  }
}

// Pins how file_list_text shortens a list, which the evidence about differing and missing tags
// relies on.
TEST(DeliveryTagRules, FileListsNameAtMostThreeFiles) {
  // Only the part after the last slash is shown. Three files are named in full; from four on, two
  // are named and the rest counted, so four give "and 2 more". No files give an empty text.
  const std::vector<std::pair<std::vector<std::string>, std::string>> cases{
      {{}, ""},
      {{"a.wav"}, "a.wav"},
      {{"Stems/Song Bass.wav", "b/c/d.wav", "e.wav"}, "Song Bass.wav, d.wav, e.wav"},
      {{"a.wav", "b.wav", "c.wav", "d.wav"}, "a.wav, b.wav and 2 more"},
  };
  for (const auto& [paths, text] : cases) EXPECT_EQ(file_list_text(paths), text);
}

}  // namespace
}  // namespace vorn::delivery
