// The JSON forms of the review answers and of found versions.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/lexicon/tempo_key.hpp"
#include "core/review/project_archive_json.hpp"
#include "core/review/stem_set_json.hpp"
#include "core/verdict/found_version_json.hpp"

namespace vorn {
namespace {

// Pins the exact JSON text of review, archive and found-version records, and the sentences that
// reading a bad found version fails with. Writing tests build a record by hand, pass it through
// compact and compare the whole text, so a renamed, reordered or dropped key fails. compact
// records a test failure when a write fails and goes on with empty text, which then fails the
// comparison as well. Reading tests go the other way, through read_tree for a parsed tree or
// read_text for raw text.
template <class T>
std::string compact(const T& value) {
  auto text = json::write_compact(value);
  EXPECT_TRUE(text.has_value());
  return text.value_or("");
}

TEST(ReviewJson, ASessionReviewWritesEveryKeyInOrderWithAbsentFactsAsNull) {
  review::SessionReview review;
  review.groups.push_back(review::ReviewGroup{
      "exact-0123456789ab", review::GroupKind::SameAudio, {"a", "b"}, "a", "Same.", lexicon::Confidence::High});
  review.findings.push_back(review::Finding{.asset_id = "b",
                                            .code = "fake-stereo",
                                            .area = review::FindingArea::Clean,
                                            .severity = scan::Severity::Info,
                                            .measured = true,
                                            .message = "Fake stereo: …"});
  // Of the session facts only the sample rate is set, so the expected text shows how the rest are
  // written: unset tempo and key as null, and the untouched warnings as an empty list.
  review.session.sample_rate = 48000;
  review.pairs.push_back(
      review::MonoPair{"l", "r", "Keys", lexicon::Confidence::Medium, "Named as a left/right pair."});
  EXPECT_EQ(compact(review),
            R"({"groups":[{"id":"exact-0123456789ab","kind":"sameAudio","members":["a","b"],"keeper":"a",)"
            R"("reason":"Same.","confidence":"high"}],)"
            R"("findings":[{"assetId":"b","code":"fake-stereo","area":"clean","severity":"info","measured":true,)"
            R"("message":"Fake stereo: …"}],)"
            R"("session":{"tempo":null,"key":null,"sampleRate":48000,"warnings":[]},)"
            R"("pairs":[{"left":"l","right":"r","name":"Keys","confidence":"medium",)"
            R"("reason":"Named as a left/right pair."}]})");
}

TEST(ReviewJson, SessionTempoAndKeyWriteTheirVotes) {
  review::SessionFacts facts;
  // The initialisers are positional and agree (1) and voters (2) sit side by side with different
  // values, so swapping those two members would show up in the text. 127.5 has an exact binary
  // form, so its text has no rounding digits.
  facts.tempo = review::SessionTempo{127.5f, lexicon::Confidence::Low, "from the file names", 1, 2, {"90 BPM"}};
  facts.key = review::SessionKey{
      lexicon::MusicalKey{"F#", lexicon::KeyMode::Minor}, lexicon::Confidence::High, "from the tonal stems", 3, 4, {}};
  facts.warnings = {"The files disagree on the tempo."};
  EXPECT_EQ(compact(facts),
            R"({"tempo":{"value":127.5,"confidence":"low","source":"from the file names","agree":1,"voters":2,)"
            R"("others":["90 BPM"]},"key":{"value":{"tonic":"F#","mode":"minor"},"confidence":"high",)"
            R"("source":"from the tonal stems","agree":3,"voters":4,"others":[]},"sampleRate":null,)"
            R"("warnings":["The files disagree on the tempo."]})");
}

TEST(ReviewJson, GroupKindsAndAreasReadBackAsWritten) {
  for (const auto kind : {review::GroupKind::Exact, review::GroupKind::SameAudio, review::GroupKind::Versions,
                          review::GroupKind::Similar}) {
    // The read result is compared directly with the kind, so a failed read counts as a mismatch.
    // This proves only that writer and reader agree with each other.
    EXPECT_EQ(json::read_text<review::GroupKind>(compact(kind)), kind);
  }
  // A spelling changed in both directions would still pass the loop above, so the literal text is
  // pinned here.
  EXPECT_EQ(compact(review::GroupKind::Similar), R"("similar")");
  EXPECT_EQ(compact(review::FindingArea::Check), R"("check")");
}

TEST(ArchiveJson, AProjectWithoutABounceWritesNullAndEmptyLists) {
  review::ArchiveReview review;
  // The folder is an empty string and the final bounce is nullopt. They must stay distinct in the
  // text: "" for the first, null for the second.
  review.projects.push_back(review::ArchiveProject{"Song", "", 3, std::nullopt, {}});
  // suggestedBytes and notes are not set above, so 0 and [] are what a fresh ArchiveReview writes.
  EXPECT_EQ(compact(review), R"({"projects":[{"name":"Song","folder":"","files":3,"finalBounce":null,"items":[]}],)"
                             R"("suggestedBytes":0,"notes":[]})");
}

TEST(ArchiveJson, ItemsAndTheFinalBounceWriteEveryKeyInOrder) {
  review::ArchiveProject project{
      "Song",
      "Song",
      2,
      review::FinalBounce{"id1", "Song/Mix.wav", "The only bounce of the song.", lexicon::Confidence::High},
      {review::ArchiveItem{"id2", "Song/Mix copy.wav", review::ArchiveItemKind::DuplicateBounce, "Song/Mix.wav",
                           "Byte-for-byte the same as Song/Mix.wav.", lexicon::Confidence::High, true, 5242880}}};
  // The project is written by itself, without an ArchiveReview around it. Its nested bounce and
  // item become objects in place, and the item's size appears as a plain integer.
  EXPECT_EQ(compact(project),
            R"({"name":"Song","folder":"Song","files":2,"finalBounce":{"assetId":"id1","relPath":"Song/Mix.wav",)"
            R"("reason":"The only bounce of the song.","confidence":"high"},"items":[{"assetId":"id2",)"
            R"("relPath":"Song/Mix copy.wav","kind":"duplicateBounce","keeper":"Song/Mix.wav",)"
            R"("reason":"Byte-for-byte the same as Song/Mix.wav.","confidence":"high","suggested":true,)"
            R"("bytes":5242880}]})");
  // An enum is written as a JSON string, so each expected text includes its quotation marks.
  const std::pair<review::ArchiveItemKind, const char*> kinds[] = {
      {review::ArchiveItemKind::OldBounce, R"("oldBounce")"},
      {review::ArchiveItemKind::DuplicateBounce, R"("duplicateBounce")"},
      {review::ArchiveItemKind::OldVersion, R"("oldVersion")"},
      {review::ArchiveItemKind::Duplicate, R"("duplicate")"},
      {review::ArchiveItemKind::Similar, R"("similar")"}};
  // compact returns a std::string, so comparing it with the const char* compares characters, not
  // addresses.
  for (const auto& [kind, text] : kinds) EXPECT_EQ(compact(kind), text);
}

// --- found versions -------------------------------------------------------------------------------------------------

std::string reading_failure(std::string_view text) {
  // The text must be valid JSON, because nlohmann's parse throws on a syntax fault. That parser
  // also keeps one value for a repeated key, so a duplicate can't be noticed on this route.
  auto read = json::read_tree<std::vector<delivery::FoundVersion>>(nlohmann::json::parse(text));
  EXPECT_FALSE(read.has_value()) << text;
  // A read that unexpectedly succeeds gives an empty string, which starts with none of the
  // expected sentences, so the caller's check fails too.
  return read ? std::string() : read.error().text();
}

TEST(FoundVersionJson, WritesAllThreeKeysInOrder) {
  const delivery::FoundVersion found{
      delivery::VersionKind::Cut30, {"Song 30.wav", "Song 30 alt.wav"}, lexicon::Confidence::Medium};
  EXPECT_EQ(compact(found), R"({"kind":"cut30","files":["Song 30.wav","Song 30 alt.wav"],"confidence":"medium"})");
  EXPECT_EQ(compact(delivery::FoundVersion{delivery::VersionKind::ACappella, {}, lexicon::Confidence::Low}),
            R"({"kind":"aCappella","files":[],"confidence":"low"})");
}

TEST(FoundVersionJson, ReadsObjectsAndArraysSkippingUnknownKeys) {
  // The first element gives its keys in reverse order and adds an unknown "note"; neither matters,
  // as keys are matched by name. The second is an array, where position decides: kind, files,
  // confidence.
  const auto read = json::read_tree<std::vector<delivery::FoundVersion>>(nlohmann::json::parse(
      R"([{"confidence":"high","files":["a.wav"],"kind":"fullMix","note":1},["underscore",[],"low"]])"));
  ASSERT_TRUE(read.has_value()) << read.error().text();
  EXPECT_EQ(*read,
            (std::vector<delivery::FoundVersion>{{delivery::VersionKind::FullMix, {"a.wav"}, lexicon::Confidence::High},
                                                 {delivery::VersionKind::Underscore, {}, lexicon::Confidence::Low}}));
  // An empty array is a valid answer and reads as an empty list, not as a failure.
  EXPECT_EQ(json::read_tree<std::vector<delivery::FoundVersion>>(nlohmann::json::array()),
            std::vector<delivery::FoundVersion>{});
  const delivery::VersionKind kinds[] = {delivery::VersionKind::FullMix,    delivery::VersionKind::Instrumental,
                                         delivery::VersionKind::Underscore, delivery::VersionKind::Clean,
                                         delivery::VersionKind::Explicit,   delivery::VersionKind::ACappella,
                                         delivery::VersionKind::Cut60,      delivery::VersionKind::Cut30,
                                         delivery::VersionKind::Cut15,      delivery::VersionKind::Alternate};
  // The round trip shows that reading and writing agree. The spellings the reader accepts are
  // pinned by the "unknown variant" sentence in the refusal test below, which lists the kinds in
  // this same order.
  for (const auto kind : kinds) EXPECT_EQ(json::read_text<delivery::VersionKind>(compact(kind)), kind);
}

TEST(FoundVersionJson, RefusesWhatIsntAFoundVersion) {
  // Each row breaks one rule and gives the start of the expected sentence. Spelling is
  // case-sensitive, so "Instrumental" is refused where "instrumental" would read. An array form
  // with four values is too long for three fields.
  const std::pair<const char*, const char*> cases[] = {
      {R"({"kind":"fullMix"})", "invalid type: map, expected a sequence"},
      {R"([{"files":[],"confidence":"low"}])", "missing field `kind`"},
      {R"([{"kind":"fullMix","confidence":"low"}])", "missing field `files`"},
      {R"([{"kind":"fullMix","files":[]}])", "missing field `confidence`"},
      {R"([{"kind":"Instrumental","files":[],"confidence":"low"}])",
       "unknown variant `Instrumental`, expected one of `fullMix`, `instrumental`, `underscore`, `clean`, `explicit`, "
       "`aCappella`, `cut60`, `cut30`, `cut15`, `alternate`"},
      {R"([{"kind":"clean","files":[],"confidence":"certain"}])",
       "unknown variant `certain`, expected one of `low`, `medium`, `high`"},
      {R"([{"kind":"clean","files":"a.wav","confidence":"low"}])",
       "invalid type: string \"a.wav\", expected a sequence"},
      {R"([{"kind":"clean","files":[null],"confidence":"low"}])", "invalid type: null, expected a string"},
      {R"([["clean",[],"low","extra"]])", "invalid length 4, expected"},
      {R"([3])", "invalid type: integer `3`, expected struct FoundVersion"},
  };
  for (const auto& [text, sentence] : cases) {
    // rfind with position 0 finds the sentence only at the very start, so a result of 0 means
    // "begins with". The second call to reading_failure runs only when the check fails, to build
    // the message.
    EXPECT_EQ(reading_failure(text).rfind(sentence, 0), 0u) << text << " gave: " << reading_failure(text);
  }
  // A key given twice is refused where the text still shows it.
  const auto twice = json::read_text<std::vector<delivery::FoundVersion>>(
      R"([{"kind":"clean","kind":"clean","files":[],"confidence":"low"}])");
  ASSERT_FALSE(twice.has_value());
  EXPECT_EQ(twice.error().message, "duplicate field `kind`");
}

}  // namespace
}  // namespace vorn
