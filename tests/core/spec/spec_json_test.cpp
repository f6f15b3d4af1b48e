/*
 * Checks how a delivery spec turns into JSON and back. Reading has two routes, straight from text
 * and through a parsed tree, and most cases run through both, since the two must agree on the
 * resulting spec and on the reason for a refusal. They differ in the order they visit keys and in
 * whether the error carries a line and column. Small builders supply the input: one fills a whole
 * record for the round trip, the other wraps a few members in the smallest valid spec. Lists of
 * specs and the revision gap record are covered at the end.
 */
#include "core/spec/spec_json.hpp"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "core/json/json.hpp"
#include "tests/core/json/support.hpp"

namespace vorn::delivery {
namespace {

using json_examples::compact;
using json_examples::text_failure;
using json_examples::tree_failure;

// The rule names as a refusal of an unknown severity key lists them, backquotes included. The
// message is compared whole, so a rule that is added, renamed or moved has to change here in the
// same position.
constexpr std::string_view kRuleNames =
    "`readable`, `format`, `sampleRate`, `bitDepth`, `channels`, `naming`, `loudness`, `truePeak`, `versions`, "
    "`stems`, `lengthVariance`, `nullTest`, `clipping`, `dcOffset`, `silence`, `headroom`, `limiting`, `dualMono`, "
    "`phase`, `shortTermLoudness`, `loudnessRange`, `stemsTogether`, `rms`, `peakLevel`, `noiseFloor`, "
    "`digitalSilence`, `roomTone`, `pauses`, `bitRate`, `fileLength`, `fileSize`, `consistency`, `credits`, "
    "`retailSample`, `chapterNumbering`, `bookNaming`, `metadataRequired`, `metadataCodes`, `metadataConsistent`";

// The same kind of list for the tags accepted under `metadata`, used where "Title" is refused
// because names are case-sensitive.
constexpr std::string_view kTagNames =
    "`title`, `artist`, `album`, `composers`, `publishers`, `isrc`, `iswc`, `pro`, `catalogueNumber`, "
    "`description`, `bpm`, `key`, `genre`, `mood`, `instrumentation`, `versionType`, `explicit`, `vocals`, "
    "`tempoFeel`, `keywords`";

// A spec that sets a value in every record and every kind of field.
DeliverySpec spec_with_every_rule() {
  // The values only have to survive writing and reading, and needn't make sense together. Fields
  // are given distinct values where possible, so that two swapped fields show up as a difference:
  // the loudness rule's -23.0, 0.5, -18.0, 20.0 and 4.0 can't trade places unnoticed.
  DeliverySpec spec;
  spec.vornspec = 5;
  // The quotes here and the line break and two-byte UTF-8 letter in the notes make the writer's
  // escaping part of the round trip.
  spec.name = "Library \"Main\"";
  spec.revision = 7;
  spec.author = "Ann";
  spec.notes = "Line one\nline two, caf\xc3\xa9";
  // Repeated entries are deliberate, here 24 and further down `Cut30` and `Isrc`: these lists keep
  // order and duplicates, so a reader that treated them as sets would fail the comparison.
  spec.audio = {{44100, 48000}, {24, 24}, {DeliveryFormat::Wav, DeliveryFormat::Ogg}, {2}};
  spec.naming = NamingRule{"{title}_{version}", true};
  spec.versions = {VersionKind::FullMix, VersionKind::Cut30, VersionKind::Cut30};
  spec.require_stems = true;
  spec.loudness = LoudnessRule{"ebu-r128", -23.0, 0.5, AppliesTo::All, true, -18.0, 20.0, 4.0};
  spec.true_peak = TruePeakRule{-1.0, 0.25, AppliesTo::Mixes};
  spec.max_length_variance_secs = 0.1;
  spec.max_length_variance_frames = 4800;
  spec.null_test = NullRule{-60.0};
  spec.quality = QualityRules{true, 0.5, true, 3.0, true, true, -0.2, QualityScope::Stems};
  spec.stems_start_together = StemsTogetherRule{12};
  // Severities are held in a map by rule, so the order given here doesn't matter for equality.
  spec.severity = {{RuleId::TruePeak, RuleSeverity::WarningOnly}, {RuleId::Loudness, RuleSeverity::MustPass}};
  spec.origin = Origin{OriginKind::Customer, "mail", "2026-01-02", true, "2026-02-03", 6};
  AudiobookRules book;
  book.rms_min_db = -23.0;
  book.rms_max_db = -18.0;
  book.head_room_tone = SecsRange{0.5, 1.0};
  // A range with neither end is still a set range, distinct from no range at all. It is written as
  // `{}` and must not come back as unset. The retail sample below has only its upper end.
  book.tail_room_tone = SecsRange{};
  book.retail_sample = SecsRange{std::nullopt, 300.0};
  book.mp3_min_kbps = 192;
  book.max_book_mb = 2000.0;
  book.no_digital_silence = true;
  book.naming = BookNaming::IsbnNumbered;
  spec.audiobook = book;
  spec.metadata = MetadataRules{{metadata::TagField::Title, metadata::TagField::Isrc, metadata::TagField::Isrc},
                                true,
                                true,
                                {metadata::TagField::Keywords}};
  spec.id = "spec-1";
  // The second entry has no date and no changes, so an empty log entry has to survive as well.
  spec.changelog = {SpecChange{6, "2026-02-03", {"Loudness target: -24.0 to -23.0 LUFS"}}, SpecChange{7, "", {}}};
  return spec;
}

// `{"vornspec":1,"name":"x",` + members + `}`.
std::string spec_text(std::string_view members) {
  // With no members the comma is left out, which keeps the text valid JSON. The fixed start is 24
  // characters long and the comma is the 25th, so the first member begins at column 26. The column
  // numbers expected further down count on that, and a longer name or format number here would
  // shift them.
  return std::string(R"({"vornspec":1,"name":"x")") + (members.empty() ? "" : ",") + std::string(members) + "}";
}

// One written text feeds both routes, and each result is compared with the original record rather
// than with the other result. A field lost by the writer therefore fails even if both readers
// agree.
TEST(SpecJson, EveryFieldSurvivesBothReadingRoutes) {
  const auto spec = spec_with_every_rule();
  const auto pretty = json::write_indented(spec);
  ASSERT_TRUE(pretty);
  const auto from_text = json::read_text<DeliverySpec>(*pretty);
  ASSERT_TRUE(from_text) << from_text.error().text();
  EXPECT_EQ(*from_text, spec);
  const auto tree = json::parse_tree(*pretty);
  ASSERT_TRUE(tree);
  const auto from_tree = json::read_tree<DeliverySpec>(*tree);
  ASSERT_TRUE(from_tree) << from_tree.error().text();
  EXPECT_EQ(*from_tree, spec);
  // Writing the spec again must give the same text. This also catches what comparing records can't
  // see, such as keys changing place between two writings.
  EXPECT_EQ(*json::write_indented(*from_tree), *pretty);
}

// Of the 22 fields a spec can hold, thirteen are written even when nothing was set: five of them
// as null (`naming`, `loudness`, `truePeak`, `maxLengthVarianceSecs` and `nullTest`), the others
// with their default value. The remaining nine are left out until they hold something, so the
// whole text is compared to show that none of them slips in.
TEST(SpecJson, ASpecOfOnlyTheRequiredKeysTakesEveryDefaultAndWritesThirteenKeys) {
  const auto read = json::read_text<DeliverySpec>(R"({"vornspec":1,"name":"x"})");
  ASSERT_TRUE(read);
  // Only the name is set, so equality also requires that a new record starts with format number 1,
  // the value in the text.
  DeliverySpec expected;
  expected.name = "x";
  EXPECT_EQ(*read, expected);
  EXPECT_EQ(compact(*read), R"({"vornspec":1,"name":"x","revision":1,"author":"","notes":"","audio":{"sampleRates":[],)"
                            R"("bitDepths":[],"formats":[],"channels":[]},"naming":null,"versions":[],)"
                            R"("requireStems":false,"loudness":null,"truePeak":null,"maxLengthVarianceSecs":null,)"
                            R"("nullTest":null})");
  // The array form of the same two values reads alike.
  const auto by_position = json::read_text<DeliverySpec>(R"([1,"x"])");
  ASSERT_TRUE(by_position);
  EXPECT_EQ(*by_position, expected);
}

// Each written value as the writer gives it, after reading `members` into an otherwise empty spec.
TEST(SpecJson, EachKeyIsWrittenAlwaysAsNullOrNotAtAllAsItsRuleSays) {
  // `members` goes in through `spec_text`, and `written` is a piece of the compact output that
  // must appear exactly as given, including the order of its keys.
  struct Case {
    std::string_view members;
    std::string_view written;  // the members after the thirteen always written ones, or a member among them
  };
  // An f64 keeps its decimal point, so 2 is written as 2.0. A frame allowance or `basedOnRevision`
  // of 0 is written, since only an unset one is left out. A true-peak tolerance of zero is
  // dropped, -0.0 included, while 0.00001 stays and is spelled without an exponent.
  // `dialogueGated` and `changedByYou` are dropped when false, but the booleans of `quality` and
  // `audiobook` are written even then. A choice may come as a string or as an object with a null
  // value, such as `{"iswc":null}`, and is written as a string.
  const Case cases[] = {
      {R"("maxLengthVarianceSecs":2)", R"("maxLengthVarianceSecs":2.0,"nullTest":null})"},
      {R"("maxLengthVarianceFrames":0)", R"("maxLengthVarianceFrames":0,"nullTest":null})"},
      {R"("naming":{"pattern":""})", R"("naming":{"pattern":"","includeStems":false})"},
      {R"("stemsStartTogether":{})", R"("nullTest":null,"stemsStartTogether":{"toleranceFrames":0}})"},
      {R"("stemsStartTogether":null,"quality":null,"origin":null,"audiobook":null,"metadata":null,"id":"",)"
       R"("severity":{},"changelog":[])",
       R"("nullTest":null})"},
      {R"("loudness":{"targetLufs":-23,"toleranceLu":0.5,"dialogueGated":false})",
       R"("loudness":{"preset":null,"targetLufs":-23.0,"toleranceLu":0.5,"appliesTo":"mixes"},)"},
      {R"("loudness":{"preset":"","targetLufs":-24,"toleranceLu":2,"dialogueGated":true,"minRangeLu":3})",
       R"("loudness":{"preset":"","targetLufs":-24.0,"toleranceLu":2.0,"appliesTo":"mixes","dialogueGated":true,)"
       R"("minRangeLu":3.0},)"},
      {R"("truePeak":{"maxDbtp":-1})", R"("truePeak":{"maxDbtp":-1.0,"appliesTo":"mixes"},)"},
      {R"("truePeak":{"maxDbtp":-1,"toleranceDb":-0.0,"appliesTo":"all"})",
       R"("truePeak":{"maxDbtp":-1.0,"appliesTo":"all"},)"},
      {R"("truePeak":{"maxDbtp":-1,"toleranceDb":0.00001})",
       R"("truePeak":{"maxDbtp":-1.0,"toleranceDb":0.00001,"appliesTo":"mixes"},)"},
      {R"("nullTest":[-60])", R"("nullTest":{"maxResidualDb":-60.0}})"},
      {R"("quality":{})", R"("nullTest":null,"quality":{"noClipping":false,"noSilentFiles":false,"noLimiting":false,)"
                          R"("noDualMono":false,"appliesTo":"all"}})"},
      {R"("audiobook":{})",
       R"("nullTest":null,"audiobook":{"noDigitalSilence":false,"mp3ConstantBitRate":false,"consistent":false,)"
       R"("openingCredits":false,"closingCredits":false,"noRetailSample":false,"chapterNumbering":false}})"},
      {R"("audiobook":{"headRoomTone":{},"tailRoomTone":null,"retailSample":{"min":1},"mp3MinKbps":192})",
       R"("audiobook":{"noDigitalSilence":false,"headRoomTone":{},"mp3ConstantBitRate":false,"mp3MinKbps":192,)"},
      {R"("metadata":{})", R"("nullTest":null,"metadata":{"required":[],"requiredOnStems":false,"validCodes":false,)"
                           R"("sameAcrossVersions":[]}})"},
      {R"("metadata":{"required":["isrc",{"iswc":null},"isrc"]})", R"("required":["isrc","iswc","isrc"])"},
      {R"("origin":{"kind":"official"})", R"("nullTest":null,"origin":{"kind":"official","source":"","checked":""}})"},
      {R"("origin":["customer"])", R"("origin":{"kind":"customer","source":"","checked":""}})"},
      {R"("origin":{"kind":"vornExample","changedByYou":false,"changedOn":"2026-01-01","basedOnRevision":0})",
       R"("origin":{"kind":"vornExample","source":"","checked":"","changedOn":"2026-01-01","basedOnRevision":0}})"},
      {R"("origin":{"kind":"official","changedByYou":true,"basedOnRevision":null})",
       R"("origin":{"kind":"official","source":"","checked":"","changedByYou":true}})"},
      {R"("changelog":[{"revision":2},{"revision":2,"date":"d"}])",
       R"("changelog":[{"revision":2,"date":"","changes":[]},{"revision":2,"date":"d","changes":[]}]})"},
      {R"("severity":{"truePeak":"warningOnly","loudness":{"warningOnly":null}})",
       R"("severity":{"loudness":"warningOnly","truePeak":"warningOnly"}})"},
      {R"("id":"abc","colour":"red","Name":"y")", R"("nullTest":null,"id":"abc"})"},
      {R"("versions":["cut30","cut30"],"audio":{"sampleRate":[1],"formats":["wav",{"flac":null}]})",
       R"("audio":{"sampleRates":[],"bitDepths":[],"formats":["wav","flac"],"channels":[]},"naming":null,)"
       R"("versions":["cut30","cut30"])"},
  };
  for (const auto& c : cases) {
    // Both routes must lead to the same written form, so a default or rule form that only one of
    // them handles is caught here.
    for (const bool from_text : {true, false}) {
      const auto text = spec_text(c.members);
      // The type is spelled out so that both branches of the conditional give the same `expected`,
      // whichever route is taken.
      std::expected<DeliverySpec, json::Error> read =
          from_text ? json::read_text<DeliverySpec>(text) : json::read_tree<DeliverySpec>(*json::parse_tree(text));
      ASSERT_TRUE(read) << c.members << ": " << read.error().text();
      // Unknown keys are gone at this point: `colour`, `Name` and the singular `sampleRate` are
      // ignored by the reader and have no field to be written from. `save_spec` works on the raw
      // JSON and does keep them.
      const auto written = compact(*read);
      // The piece may occur anywhere in the text. Pieces that end with the spec's own closing
      // brace prove more: `"nullTest":null}` shows that no later key was written, which is how the
      // null and empty optional rules are shown to be left out.
      EXPECT_NE(written.find(c.written), std::string::npos) << c.members << "\nwritten: " << written;
      // What was written reads back as the same spec.
      const auto again = json::read_text<DeliverySpec>(written);
      ASSERT_TRUE(again) << written;
      EXPECT_EQ(*again, *read) << c.members;
    }
  }
}

TEST(SpecJson, EachRefusalNamesWhatWasWrongOnBothRoutes) {
  // `reason` is the bare message, without a position, because only the text route can add one.
  struct Case {
    std::string text;
    std::string reason;
  };
  // Three or more choices are listed after "one of", while two are joined with "or", as in
  // "`mixes` or `all`". Both spellings are part of the compared messages.
  const std::string all_formats = "one of `wav`, `aiff`, `flac`, `mp3`, `m4a`, `ogg`";
  // Numbers aren't converted between kinds: 2.0 is no u32, and 4.8e4 is refused as `48000.0`. The
  // limits are tried one past the end: 4294967296 for u32, 65536 for u16, and negative numbers for
  // unsigned fields. Null is accepted only where a field can be unset, so `author`, `audio` and
  // `versions` refuse it. An object that lacks a required key names that key, while an array that
  // is too short gives its length instead: `[null,-24]` holds preset and target but no tolerance,
  // hence "invalid length 2".
  const Case cases[] = {
      {R"({"name":"x"})", "missing field `vornspec`"},
      {R"({})", "missing field `vornspec`"},
      {R"({"vornspec":1})", "missing field `name`"},
      {R"({"vornspec":1,"Name":"x"})", "missing field `name`"},
      {R"({"vornspec":1,"revision":"two"})", "invalid type: string \"two\", expected u32"},
      {R"("x")", "invalid type: string \"x\", expected struct DeliverySpec"},
      {R"([])", "invalid length 0, expected struct DeliverySpec with 22 elements"},
      {R"([1])", "invalid length 1, expected struct DeliverySpec with 22 elements"},
      {spec_text(R"("revision":2.0)"), "invalid type: floating point `2.0`, expected u32"},
      {spec_text(R"("revision":"2")"), "invalid type: string \"2\", expected u32"},
      {spec_text(R"("revision":-1)"), "invalid value: integer `-1`, expected u32"},
      {spec_text(R"("revision":4294967296)"), "invalid value: integer `4294967296`, expected u32"},
      {spec_text(R"("author":null)"), "invalid type: null, expected a string"},
      {spec_text(R"("requireStems":"yes")"), "invalid type: string \"yes\", expected a boolean"},
      {spec_text(R"("audio":null)"), "invalid type: null, expected struct AudioRules"},
      {spec_text(R"("versions":null)"), "invalid type: null, expected a sequence"},
      {spec_text(R"("severity":null)"), "invalid type: null, expected a map"},
      {spec_text(R"("changelog":null)"), "invalid type: null, expected a sequence"},
      {spec_text(R"("changelog":{})"), "invalid type: map, expected a sequence"},
      {spec_text(R"("maxLengthVarianceSecs":"1")"), "invalid type: string \"1\", expected f64"},
      {spec_text(R"("maxLengthVarianceFrames":480.5)"), "invalid type: floating point `480.5`, expected u64"},
      {spec_text(R"("maxLengthVarianceFrames":-1)"), "invalid value: integer `-1`, expected u64"},
      {spec_text(R"("audio":{"sampleRates":[48000.0]})"), "invalid type: floating point `48000.0`, expected u32"},
      {spec_text(R"("audio":{"sampleRates":[4.8e4]})"), "invalid type: floating point `48000.0`, expected u32"},
      {spec_text(R"("audio":{"bitDepths":[65536]})"), "invalid value: integer `65536`, expected u16"},
      {spec_text(R"("audio":{"channels":[-2]})"), "invalid value: integer `-2`, expected u16"},
      {spec_text(R"("audio":{"channels":null})"), "invalid type: null, expected a sequence"},
      {spec_text(R"("audio":{"formats":["WAV"]})"), "unknown variant `WAV`, expected " + all_formats},
      {spec_text(R"("audio":{"formats":["aif"]})"), "unknown variant `aif`, expected " + all_formats},
      {spec_text(R"("naming":{})"), "missing field `pattern`"},
      {spec_text(R"("naming":[])"), "invalid length 0, expected struct NamingRule with 2 elements"},
      {spec_text(R"("naming":"p")"), "invalid type: string \"p\", expected struct NamingRule"},
      {spec_text(R"("naming":{"pattern":1})"), "invalid type: integer `1`, expected a string"},
      {spec_text(R"("naming":{"pattern":"p","includeStems":null})"), "invalid type: null, expected a boolean"},
      {spec_text(R"("versions":["full_mix"])"),
       "unknown variant `full_mix`, expected one of `fullMix`, `instrumental`, `underscore`, `clean`, `explicit`, "
       "`aCappella`, `cut60`, `cut30`, `cut15`, `alternate`"},
      {spec_text(R"("loudness":{})"), "missing field `targetLufs`"},
      {spec_text(R"("loudness":{"toleranceLu":1})"), "missing field `targetLufs`"},
      {spec_text(R"("loudness":{"targetLufs":-23})"), "missing field `toleranceLu`"},
      {spec_text(R"("loudness":[null,-24])"), "invalid length 2, expected struct LoudnessRule with 8 elements"},
      {spec_text(R"("loudness":{"targetLufs":-23,"toleranceLu":1,"appliesTo":"stems"})"),
       "unknown variant `stems`, expected `mixes` or `all`"},
      {spec_text(R"("loudness":{"targetLufs":-23,"toleranceLu":1,"appliesTo":"Mixes"})"),
       "unknown variant `Mixes`, expected `mixes` or `all`"},
      {spec_text(R"("loudness":{"targetLufs":-23,"toleranceLu":1,"dialogueGated":null})"),
       "invalid type: null, expected a boolean"},
      {spec_text(R"("loudness":{"targetLufs":-23,"toleranceLu":1,"preset":3})"),
       "invalid type: integer `3`, expected a string"},
      {spec_text(R"("loudness":{"targetLufs":"-23","toleranceLu":1})"), "invalid type: string \"-23\", expected f64"},
      {spec_text(R"("truePeak":{})"), "missing field `maxDbtp`"},
      {spec_text(R"("truePeak":{"maxDbtp":-1,"toleranceDb":null})"), "invalid type: null, expected f64"},
      {spec_text(R"("truePeak":{"maxDbtp":-1,"appliesTo":"stems"})"),
       "unknown variant `stems`, expected `mixes` or `all`"},
      {spec_text(R"("quality":{"appliesTo":"none"})"),
       "unknown variant `none`, expected one of `all`, `mixes`, `stems`"},
      {spec_text(R"("quality":{"appliesTo":"Stems"})"),
       "unknown variant `Stems`, expected one of `all`, `mixes`, `stems`"},
      {spec_text(R"("quality":"all")"), "invalid type: string \"all\", expected struct QualityRules"},
      {spec_text(R"("nullTest":{})"), "missing field `maxResidualDb`"},
      {spec_text(R"("nullTest":[])"), "invalid length 0, expected struct NullRule with 1 element"},
      {spec_text(R"("nullTest":{"maxResidualDb":null})"), "invalid type: null, expected f64"},
      {spec_text(R"("stemsStartTogether":{"toleranceFrames":2.0})"),
       "invalid type: floating point `2.0`, expected u64"},
      {spec_text(R"("stemsStartTogether":{"toleranceFrames":-1})"), "invalid value: integer `-1`, expected u64"},
      {spec_text(R"("audiobook":5)"), "invalid type: integer `5`, expected struct AudiobookRules"},
      {spec_text(R"("audiobook":{"mp3MinKbps":192.0})"), "invalid type: floating point `192.0`, expected u32"},
      {spec_text(R"("audiobook":{"mp3MinKbps":-1})"), "invalid value: integer `-1`, expected u32"},
      {spec_text(R"("audiobook":{"chapterNumbering":1})"), "invalid type: integer `1`, expected a boolean"},
      {spec_text(R"("audiobook":{"chapterNumbering":null})"), "invalid type: null, expected a boolean"},
      {spec_text(R"("audiobook":{"rmsMinDb":"low"})"), "invalid type: string \"low\", expected f64"},
      {spec_text(R"("audiobook":{"naming":"isbnnumbered"})"),
       "unknown variant `isbnnumbered`, expected `isbnPartOfTotal` or `isbnNumbered`"},
      {spec_text(R"("audiobook":{"headRoomTone":"x"})"), "invalid type: string \"x\", expected struct SecsRange"},
      {spec_text(R"("metadata":{"required":["title","Title"]})"),
       "unknown variant `Title`, expected one of " + std::string(kTagNames)},
      {spec_text(R"("metadata":{"required":null})"), "invalid type: null, expected a sequence"},
      {spec_text(R"("metadata":{"required":"isrc"})"), "invalid type: string \"isrc\", expected a sequence"},
      {spec_text(R"("metadata":{"validCodes":["isrc"]})"), "invalid type: sequence, expected a boolean"},
      {spec_text(R"("metadata":{"requiredOnStems":"true"})"), "invalid type: string \"true\", expected a boolean"},
      {spec_text(R"("origin":{})"), "missing field `kind`"},
      {spec_text(R"("origin":[])"), "invalid length 0, expected struct Origin with 6 elements"},
      {spec_text(R"("origin":{"kind":"Official"})"),
       "unknown variant `Official`, expected one of `official`, `customer`, `vornExample`"},
      {spec_text(R"("origin":{"kind":"official","source":null})"), "invalid type: null, expected a string"},
      {spec_text(R"("origin":{"kind":"official","basedOnRevision":2.5})"),
       "invalid type: floating point `2.5`, expected u32"},
      {spec_text(R"("origin":{"kind":"official","basedOnRevision":4294967296})"),
       "invalid value: integer `4294967296`, expected u32"},
      {spec_text(R"("changelog":[{}])"), "missing field `revision`"},
      {spec_text(R"("changelog":[[]])"), "invalid length 0, expected struct SpecChange with 3 elements"},
      {spec_text(R"("changelog":[{"revision":1,"changes":[1]}])"), "invalid type: integer `1`, expected a string"},
      {spec_text(R"("severity":{"Loudness":"warningOnly"})"),
       "unknown variant `Loudness`, expected one of " + std::string(kRuleNames)},
      {spec_text(R"("severity":{"loudness":"MustPass"})"),
       "unknown variant `MustPass`, expected `mustPass` or `warningOnly`"},
  };
  for (const auto& c : cases) {
    // The tree keeps no positions, so its message has to equal the reason exactly, with nothing
    // after it.
    EXPECT_EQ(tree_failure<DeliverySpec>(c.text), c.reason) << c.text;
    // Straight from text the same reason comes with the place where the reader stopped.
    const auto from_text = text_failure<DeliverySpec>(c.text);
    // " at line " is nine characters long, which explains the 9. Comparing up to there shows that
    // the position follows the reason directly, without fixing line and column for every case.
    // `substr` cuts at the end of a shorter message, so that fails as a plain mismatch.
    EXPECT_EQ(from_text.substr(0, c.reason.size() + 9), c.reason + " at line ") << c.text << "\n" << from_text;
  }
}

TEST(SpecJson, AParsedTreeTakesKeysInByteOrderAndTextInItsOwnOrder) {
  // Two faults in one spec show which key is visited first. The tree has its keys sorted, so
  // `audio` comes before `revision` and its null is reported. The text is read as it stands, so
  // `revision` is met first. When several fields are wrong, the routes can therefore give
  // different reasons.
  const std::string text = spec_text(R"("revision":"two","audio":null)");
  EXPECT_EQ(tree_failure<DeliverySpec>(text), "invalid type: null, expected struct AudioRules");
  // Column 41 is the closing quote of "two": the member starts at column 26, its key and colon
  // fill 26 to 36, and the value fills 37 to 41.
  EXPECT_EQ(text_failure<DeliverySpec>(text), "invalid type: string \"two\", expected u32 at line 1 column 41");
  // A wrong type is reported before a missing key.
  EXPECT_EQ(tree_failure<DeliverySpec>(R"({"vornspec":1,"revision":true})"),
            "invalid type: boolean `true`, expected u32");
}

TEST(SpecJson, AKeyGivenTwiceIsRefusedAsATreeAndAsText) {
  const std::string text = "{\n  \"vornspec\": 1,\n  \"name\": \"a\",\n  \"name\": \"b\"\n}";
  // The duplicate is refused while the tree is being built, before any spec is read from it, so
  // there is a position to report even on this route. Column 8 is the closing quote of the second
  // `"name"`, after two spaces of indentation.
  const auto tree = json::parse_tree(text);
  ASSERT_FALSE(tree);
  EXPECT_EQ(tree.error().text(), "duplicate field `name` at line 4 column 8");
  EXPECT_EQ(text_failure<DeliverySpec>(text), "duplicate field `name` at line 4 column 8");
  // Inside a rule record and inside the origin alike.
  EXPECT_EQ(text_failure<DeliverySpec>(spec_text(R"("audiobook":{"consistent":true,"consistent":false})")),
            "duplicate field `consistent` at line 1 column 68");
  // The position again points at the end of the repeated key, not at its value: the second
  // `"kind"` fills columns 54 to 59. In the audiobook case above, the second `"consistent"` fills
  // 57 to 68.
  EXPECT_EQ(text_failure<DeliverySpec>(spec_text(R"("origin":{"kind":"official","kind":"customer"})")),
            "duplicate field `kind` at line 1 column 59");
  // Read from text, a rule named twice in the severity map keeps its later severity.
  const std::string twice = spec_text(R"("severity":{"phase":"warningOnly","phase":"mustPass"})");
  // Severity keys are map entries and not fields of a record, so the duplicate check for fields
  // doesn't apply. Only the text route is tried here.
  const auto from_text = json::read_text<DeliverySpec>(twice);
  ASSERT_TRUE(from_text);
  EXPECT_EQ(from_text->severity, (SeverityMap{{RuleId::Phase, RuleSeverity::MustPass}}));
}

TEST(SpecJson, AListOfSpecsIsAnArrayAndItsFirstBadElementEndsTheReading) {
  // Each element may take either form on its own: the first is an object, the second an array with
  // the format number and the name by position.
  const auto two = deserialize_spec_list(nlohmann::json::parse(R"([{"vornspec":1,"name":"a"},[2,"b"]])"));
  ASSERT_TRUE(two);
  ASSERT_EQ(two->size(), 2u);
  EXPECT_EQ((*two)[1].name, "b");
  // An empty array is a valid list with no specs in it, not a failure. The object below is
  // refused, even though it is empty too.
  EXPECT_TRUE(deserialize_spec_list(nlohmann::json::array())->empty());
  EXPECT_EQ(deserialize_spec_list(nlohmann::json::object()).error().text(), "invalid type: map, expected a sequence");
  // One bad element fails the whole list, and the good spec before it isn't returned. The message
  // is the element's own and doesn't say which element it was.
  EXPECT_EQ(
      deserialize_spec_list(nlohmann::json::parse(R"([{"vornspec":1,"name":"a"},{"vornspec":1}])")).error().text(),
      "missing field `name`");
}

TEST(SpecJson, ARevisionGapWritesEveryKeyAndItsLogEvenWhenEmpty) {
  // The values by position are name, id, the revision the gap starts from, the one it leads to,
  // the changes and the log. Unlike a spec, which leaves out an empty `id` and `changelog`, this
  // record writes both empty values, so whoever reads it finds all six keys.
  const RevisionGap gap{"Library", "", 2, 4, {"Loudness target: -24.0 to -23.0 LUFS"}, {}};
  EXPECT_EQ(
      compact(gap),
      R"({"name":"Library","id":"","from":2,"to":4,"changes":["Loudness target: -24.0 to -23.0 LUFS"],"log":[]})");
  // Comparing the `expected` directly with the record also covers a failed reading, because an
  // `expected` that holds an error is never equal to a value.
  EXPECT_EQ(json::read_text<RevisionGap>(compact(gap)), gap);
}

}  // namespace
}  // namespace vorn::delivery
