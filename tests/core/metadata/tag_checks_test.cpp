/*
 * Checks the sentences shown for tag values that look wrong and for values a file format can't
 * hold. Two kinds of judgement are kept apart: check_tags and check_ipi look at the shape and sums
 * of values whatever the file, while unstorable_tags also depends on the container. Tables pair
 * each input with its full sentence, or with nothing when the value is fine. The constants at the
 * top hold the wording that several cases share, and the last test checks the JSON form of the
 * problems found.
 */
#include "core/metadata/tag_checks.hpp"

#include <gtest/gtest.h>

#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "core/metadata/tag_checks_json.hpp"

namespace vorn::metadata {
namespace {

using F = TagField;
using namespace std::string_literals;

// The tails begin with the closing quote, so a case writes an opening quote and the value and then
// adds the tail. They are std::string objects because two string literals can't be joined with +.
const std::string kIsrcTail =
    "\" isn't an ISRC (two letters, three letters or digits, then seven digits, e.g. "
    "GB-ABC-26-00012).";
const std::string kIswcTail = "\" isn't an ISWC (T, nine digits and a check digit, e.g. T-034.524.680-1).";
const std::string kTempoTail = "\" isn't a tempo (a number of beats per minute, e.g. 120).";
const std::string kNameNumberTail = "\" isn't an IPI name number (up to 11 digits, e.g. 00123456789).";
const std::string kBaseNumberTail =
    "\" isn't an IPI base number (I, nine digits and a check digit, e.g. I-000000229-7).";

// One set of tags and the problems it must give, in order; an empty list means the tags pass.
struct Case {
  Tags tags;
  std::vector<TagProblem> problems;
};

// The ISWC cases can be worked by hand: multiply the nine digits by 1 to 9, add 1, and take what
// is missing to the next multiple of ten. 034524680 gives 178, plus 1 is 179, so the check digit
// is 1. 000000001 gives 9, plus 1 is 10, so it is 0. A wrong shape, such as slashes or a missing
// digit, gets the general sentence instead of the check digit one.
TEST(TagChecks, EachValueGetsItsExactSentenceOrNone) {
  // Tempo is accepted at 20 and at 999 but not at 19.99 or 1000, with a comma or a point. List
  // values are counted without repeats in another letter case, so "Rock, rock, Pop, POP" is two.
  // Shares are added before any rounding: 33.333, 33.333 and 33.334 make 100, though rounded one
  // by one they would make 99.99, which is reported. A total of 100.008 still passes. When some
  // parties lack a share, that is reported in place of a total.
  const std::vector<Case> cases{
      {{}, {}},
      // Codes are judged on their letters and digits, upper-cased.
      {{{F::Isrc, "gb-abc-26-00012"}}, {}},
      {{{F::Isrc, "GB-ABC-26-0001"}}, {{"\"GB-ABC-26-0001" + kIsrcTail, F::Isrc}}},
      {{{F::Isrc, "1B-ABC-26-00012"}}, {{"\"1B-ABC-26-00012" + kIsrcTail, F::Isrc}}},
      {{{F::Isrc, "GB-ABC-26-0001X"}}, {{"\"GB-ABC-26-0001X" + kIsrcTail, F::Isrc}}},
      {{{F::Iswc, "T-034.524.680-1"}}, {}},
      {{{F::Iswc, "t0345246801"}}, {}},
      {{{F::Iswc, "T 034 524 680 1"}}, {}},
      {{{F::Iswc, "T-034.524.680-2"}},
       {{"The ISWC \"T-034.524.680-2\" has the wrong check digit (the last digit should be 1). Check it for a typo.",
         F::Iswc}}},
      // A check digit that comes out as 10 is written 0.
      {{{F::Iswc, "T-000.000.001-5"}},
       {{"The ISWC \"T-000.000.001-5\" has the wrong check digit (the last digit should be 0). Check it for a typo.",
         F::Iswc}}},
      {{{F::Iswc, "T/034/524/680/1"}}, {{"\"T/034/524/680/1" + kIswcTail, F::Iswc}}},
      {{{F::Iswc, "T-034.524.680"}}, {{"\"T-034.524.680" + kIswcTail, F::Iswc}}},
      {{{F::Bpm, "120,5"}}, {}},
      {{{F::Bpm, " 20 "}}, {}},
      {{{F::Bpm, "999"}}, {}},
      {{{F::Bpm, "+96"}}, {}},
      {{{F::Bpm, "19.99"}}, {{"\"19.99" + kTempoTail, F::Bpm}}},
      {{{F::Bpm, "1000"}}, {{"\"1000" + kTempoTail, F::Bpm}}},
      {{{F::Bpm, "fast"}}, {{"\"fast" + kTempoTail, F::Bpm}}},
      {{{F::Bpm, "120 bpm"}}, {{"\"120 bpm" + kTempoTail, F::Bpm}}},
      {{{F::Bpm, "nan"}}, {{"\"nan" + kTempoTail, F::Bpm}}},
      {{{F::Bpm, "+-96"}}, {{"\"+-96" + kTempoTail, F::Bpm}}},
      {{{F::Explicit, "1"}}, {}},
      {{{F::Explicit, "y"}}, {}},
      {{{F::Explicit, "clean"}}, {}},
      {{{F::Explicit, "Not Explicit"}}, {}},
      // Advisory codes are read from files, not typed.
      {{{F::Explicit, "4"}}, {{"Explicit should be Yes or No, not \"4\".", F::Explicit}}},
      {{{F::Vocals, "With vocals"}}, {}},
      {{{F::Vocals, "sometimes"}}, {{"Vocals should be Instrumental or With vocals, not \"sometimes\".", F::Vocals}}},
      {{{F::TempoFeel, "up-tempo"}}, {}},
      {{{F::TempoFeel, "downtempo"}},
       {{"Tempo feel should be Slow, Medium or Fast, not \"downtempo\".", F::TempoFeel}}},
      {{{F::Genre, "Rock, Pop, Jazz, Funk"}}, {{"4 values in Genre: most libraries read only the first 3.", F::Genre}}},
      {{{F::Genre, "Rock, rock, Pop, POP"}}, {}},
      {{{F::Mood, "a; b; c; d"}}, {{"4 values in Mood: most libraries read only the first 3.", F::Mood}}},
      {{{F::Instrumentation, "1,2,3,4,5,6,7,8"}}, {}},
      {{{F::Instrumentation, "1,2,3,4,5,6,7,8,9"}},
       {{"9 values in Instrumentation: most libraries read only the first 8.", F::Instrumentation}}},
      {{{F::Keywords, "1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17,18,19,20,21"}},
       {{"21 values in Keywords: most libraries read only the first 20.", F::Keywords}}},
      // Credits: every bad IPI after its party's name, then the shares.
      {{{F::Composers, "A (IPI 123) 50%; B 50%"}}, {{"A: \"123" + kNameNumberTail, F::Composers}}},
      {{{F::Composers, "A (IPI 00123456789) 50%; B (ASCAP, IPI 123.456.789) 50%"}}, {}},
      {{{F::Composers, "A (IPI I-000000229-7)"}}, {}},
      {{{F::Composers, "A (IPI i.000000229.7)"}}, {{"A: \"I.000000229.7" + kBaseNumberTail, F::Composers}}},
      {{{F::Composers, "A 60%; B 30%"}}, {{"The composers splits add up to 90%, not 100%.", F::Composers}}},
      {{{F::Composers, "A 33.33%; B 33.33%; C 33.33%"}},
       {{"The composers splits add up to 99.99%, not 100%.", F::Composers}}},
      {{{F::Composers, "A 33.333%; B 33.333%; C 33.334%"}}, {}},
      {{{F::Composers, "A 50,5%; B 49,5%"}}, {}},
      {{{F::Composers, "A 50.125%; B 50.125%"}}, {{"The composers splits add up to 100.25%, not 100%.", F::Composers}}},
      {{{F::Composers, "A 49.5%; B 50%"}}, {{"The composers splits add up to 99.5%, not 100%.", F::Composers}}},
      {{{F::Composers, "A 50.004%; B 50.004%"}}, {}},
      {{{F::Publishers, "A 50%; B"}}, {{"Some publishers have a share and some don't.", F::Publishers}}},
      {{{F::Publishers, "A; B"}}, {}},
      {{{F::Publishers, "A (IPI 12) 50%; B (IPI I-1) 10%"}},
       {{"A: \"12" + kNameNumberTail, F::Publishers},
        {"B: \"I-1" + kBaseNumberTail, F::Publishers},
        {"The publishers splits add up to 60%, not 100%.", F::Publishers}}},
      // Several fields: the checks' own order, whatever the fields' order.
      {{{F::Composers, "A 10%"}, {F::Isrc, "x"}, {F::Bpm, "5"}, {F::Iswc, "T"}, {F::Genre, "a,b,c,d"}},
       {{"\"x" + kIsrcTail, F::Isrc},
        {"\"T" + kIswcTail, F::Iswc},
        {"\"5" + kTempoTail, F::Bpm},
        {"4 values in Genre: most libraries read only the first 3.", F::Genre},
        {"The composers splits add up to 10%, not 100%.", F::Composers}}},
      // Fields with no shape to check.
      {{{F::Title, "???"}, {F::Key, "H minor"}, {F::Pro, ""}}, {}},
  };
  for (const auto& c : cases) {
    std::string what;
    // Lists the fields and values of the case, so a failure can be found in the long table.
    for (const auto& [field, value] : c.tags) what += std::string(tag_field_name(field)) + "=" + value + " ";
    SCOPED_TRACE(what);
    const auto problems = check_tags(c.tags);
    // Guards the indexing below. A mismatch ends the whole test, so the cases after it don't run.
    ASSERT_EQ(problems.size(), c.problems.size());
    for (std::size_t i = 0; i < problems.size(); ++i) {
      // Compared by position, so the order of the problems is checked along with their content.
      EXPECT_EQ(problems[i].field, c.problems[i].field) << i;
      EXPECT_EQ(problems[i].message, c.problems[i].message) << i;
    }
  }
}

// A value is refused either for a character that tags can't keep, which holds for each format
// listed, or for its size, where the limit depends on the container.
TEST(TagStorage, AValueTheContainerCantKeepOrReadBackGetsItsSentence) {
  constexpr TagFormat kEvery[] = {TagFormat::Wav,  TagFormat::Aiff,      TagFormat::Mp3,
                                  TagFormat::Flac, TagFormat::OggVorbis, TagFormat::Mp4};
  constexpr std::size_t kMiB = 1024 * 1024;
  // The container is passed with its article ("a WAV", "an AIFF"), and the numbers as text with
  // their thousands separators.
  const auto too_large = [](std::string_view container, std::string_view bytes, std::string_view most) {
    return "The tags are too large for " + std::string(container) + " file (" + std::string(bytes) +
           " bytes; at most " + std::string(most) + ").";
  };
  struct Case {
    Tags tags;
    std::vector<TagFormat> formats;
    // Empty when the tags can be stored in each of the listed formats.
    std::optional<std::string> sentence;
  };
  // The s suffix on the first title matters: a plain literal would end at the NUL and leave just
  // "Night". The WAV, AIFF and Ogg limit is 15 MiB, 15,728,640 bytes, and a title of exactly that
  // size still fits WAV and Ogg; FLAC's is one byte less. The MP3 limit is 63 MiB. Sizes are
  // totals: two values of 8 MiB make 16,777,216 bytes. Escaping counts too: 4 MiB of "&" grows
  // fivefold to 20,971,520 bytes in a WAV but still fits AIFF and FLAC.
  const std::vector<Case> cases = {
      {{{F::Title, "Night\0Drive"s}},
       {std::begin(kEvery), std::end(kEvery)},
       "Title holds a NUL character, which tags can't keep. Take it out and write again."},
      {{{F::Description, "Bell\x07"}},
       {std::begin(kEvery), std::end(kEvery)},
       "Description holds the control character U+0007, which tags can't keep. Take it out and write again."},
      {{{F::Artist, "Ann\rBob"}},
       {std::begin(kEvery), std::end(kEvery)},
       "Artist holds a carriage return, which tags can't keep. Take it out and write again."},
      {{{F::Album, "Esc\x1b[31m"}, {F::Title, "Fine"}},
       {std::begin(kEvery), std::end(kEvery)},
       "Album holds the control character U+001B, which tags can't keep. Take it out and write again."},
      {{{F::Title, "Del\x7F"}},
       {std::begin(kEvery), std::end(kEvery)},
       "Title holds the control character U+007F, which tags can't keep. Take it out and write again."},
      // a Windows quote taken for Latin-1 is a C1 control, which no reader shows
      {{{F::Title, "It\u0092s"}},
       {std::begin(kEvery), std::end(kEvery)},
       "Title holds the control character U+0092, which tags can't keep. Take it out and write again."},
      {{{F::Title, "Fine"}, {F::Description, "Line\u009fend"}},
       {std::begin(kEvery), std::end(kEvery)},
       "Description holds the control character U+009F, which tags can't keep. Take it out and write again."},
      {{{F::Album, "Side\uFFFE"}},
       {std::begin(kEvery), std::end(kEvery)},
       "Album holds the noncharacter U+FFFE, which tags can't keep. Take it out and write again."},
      // tabs and line feeds, and text beyond ASCII, are kept by every container
      {{{F::Description, "Verse one\nVerse two\tlate"}, {F::Title, "Caf\u00e9 \u266b"}},
       {std::begin(kEvery), std::end(kEvery)},
       std::nullopt},
      // a 17 MB title: more than a WAV, AIFF, FLAC or Ogg reader takes, well within an ID3 tag or a moov box
      {{{F::Title, std::string(17'000'000, 'x')}}, {TagFormat::Wav}, too_large("a WAV", "17,000,000", "15,728,640")},
      {{{F::Title, std::string(17'000'000, 'x')}}, {TagFormat::Aiff}, too_large("an AIFF", "17,000,000", "15,728,640")},
      {{{F::Title, std::string(17'000'000, 'x')}}, {TagFormat::Flac}, too_large("a FLAC", "17,000,000", "15,728,639")},
      {{{F::Title, std::string(17'000'000, 'x')}},
       {TagFormat::OggVorbis},
       too_large("an Ogg Vorbis", "17,000,000", "15,728,640")},
      {{{F::Title, std::string(17'000'000, 'x')}}, {TagFormat::Mp3, TagFormat::Mp4}, std::nullopt},
      // an MP3's tag is read only up to 64 MiB, far short of what its size field could say
      {{{F::Description, std::string(64 * kMiB, 'x')}},
       {TagFormat::Mp3},
       too_large("an MP3", "67,108,864", "66,060,288")},
      {{{F::Description, std::string(64 * kMiB, 'x')}}, {TagFormat::Mp4}, std::nullopt},
      // the whole set goes into one block
      {{{F::Title, std::string(8 * kMiB, 'x')}, {F::Description, std::string(8 * kMiB, 'y')}},
       {TagFormat::Flac},
       too_large("a FLAC", "16,777,216", "15,728,639")},
      {{{F::Title, std::string(15 * kMiB, 'x')}}, {TagFormat::Wav, TagFormat::OggVorbis}, std::nullopt},
      // a WAV's iXML chunk writes "&" as "&amp;"
      {{{F::Title, std::string(4 * kMiB, '&')}}, {TagFormat::Wav}, too_large("a WAV", "20,971,520", "15,728,640")},
      {{{F::Title, std::string(4 * kMiB, '&')}}, {TagFormat::Aiff, TagFormat::Flac}, std::nullopt},
  };
  for (const auto& c : cases) {
    for (const TagFormat format : c.formats) {
      // The label shows the start of the first value, cut to 20 bytes because some values are many
      // megabytes long. It needs at least one tag in each case.
      EXPECT_EQ(unstorable_tags(c.tags, format), c.sentence)
          << static_cast<int>(format) << " " << c.tags.begin()->second.substr(0, 20);
    }
  }
}

// Calls the number check directly, without a credit line around it, so the sentences have no party
// name in front.
TEST(TagChecks, AnIpiNumberIsJudgedOnItsShapeAfterTrimming) {
  struct IpiCase {
    std::string ipi;
    std::optional<std::string> message;
  };
  // A leading I, in either case, selects the base number sentence; anything else gets the name
  // number one. Nine, ten and eleven digits pass, eight and twelve don't, and dashes between them
  // aren't counted. An empty number is refused too, with nothing between the quotes. The
  // lower-case i stays as typed here, whereas the same number inside a composer credit is quoted
  // with a capital I.
  const std::vector<IpiCase> cases{
      {"00123456789", std::nullopt},
      {"123456789", std::nullopt},
      {"123-456-789-0", std::nullopt},
      {" I-000000229-7 ", std::nullopt},
      {"i 000000229 7", std::nullopt},
      {"12345678", "\"12345678" + kNameNumberTail},
      {"001234567890", "\"001234567890" + kNameNumberTail},
      {"12345678x", "\"12345678x" + kNameNumberTail},
      // A base number's separators are dashes and spaces only; the quoted value is the trimmed text as given.
      {"  i.000000229.7", "\"i.000000229.7" + kBaseNumberTail},
      {"I-00000229-7", "\"I-00000229-7" + kBaseNumberTail},
      {"", "\"" + kNameNumberTail},
  };
  for (const auto& c : cases) EXPECT_EQ(check_ipi(c.ipi), c.message) << c.ipi;
}

TEST(TagChecks, AProblemWritesItsFieldNameThenItsMessage) {
  // The second value contains quotes of its own, so its message has two in a row on each side, and
  // each must be escaped in the JSON.
  const auto problems = check_tags({{F::Iswc, "T-034.524.680-2"}, {F::TempoFeel, "\"quick\""}});
  EXPECT_EQ(json::write_compact(problems),
            R"([{"field":"iswc","message":"The ISWC \"T-034.524.680-2\" has the wrong check digit (the last digit )"
            R"(should be 1). Check it for a typo."},{"field":"tempoFeel","message":"Tempo feel should be Slow, )"
            R"(Medium or Fast, not \"\"quick\"\"."}])");
  EXPECT_EQ(json::write_compact(std::vector<TagProblem>{}), "[]");
}

}  // namespace
}  // namespace vorn::metadata
