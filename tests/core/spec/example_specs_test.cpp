/*
 * Pins the example specs that example_specs() and audiobook_example_specs() return: their order,
 * texts, rules and their way through JSON and back. Rules are mostly compared as the compact JSON
 * that compact() makes, so a mismatch prints readably and a renamed JSON field shows up as well as
 * a changed number. The tests lean on position: the general examples stand at 0 to 10 and the
 * audiobook ones at 11 to 16, and the case tables follow that order. Adding or moving an example
 * means changing the name list and the tables together.
 */
#include "core/spec/example_specs.hpp"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "core/json/json.hpp"
#include "core/spec/audiobook_examples.hpp"
#include "core/spec/spec_json.hpp"
#include "core/spec/spec_read.hpp"
#include "core/spec/spec_write.hpp"

namespace vorn::delivery {
namespace {

// Starts with a space because it is joined straight onto the description: "Stems, please." becomes
// "Stems, please. A Vorn example, ...". Tests below cut exactly this many characters off the notes
// to get the description back, so the text has to match the library's to the letter.
constexpr std::string_view kCaution =
    " A Vorn example, not the destination's official spec: check the source before you rely on it.";

// A value as the spec's JSON form writes it, compact.
template <class T>
std::string compact(const T& value) {
  // A value that can't be written becomes a text holding the error, so the comparison fails and
  // shows the reason instead of reading an empty result.
  auto text = json::write_compact(value);
  return text ? *text : "unwritable: " + text.error().message;
}

// An optional rule as compact JSON, or "absent".
template <class T>
std::string compact(const std::optional<T>& value) {
  // Overload resolution prefers this form for optionals, being the more specialised. It keeps an
  // unset rule apart from one that is set but empty or zero: an unset frame count gives "absent",
  // a count of 0 gives "0".
  return value ? compact(*value) : "absent";
}

TEST(ExampleSpecs, ANewExampleIsTheSkeleton) {
  // Three plain arguments fill the name, the origin's source and the start of the notes;
  // everything else in the expected text is what the function sets by itself.
  const DeliverySpec spec = new_example_spec("Library", "https://example.org/guide", "Stems, please.");
  // Some unset rules are written as null or an empty list and show up in this text. Others are
  // left out of it entirely, so they need the separate checks that follow.
  EXPECT_EQ(compact(spec),
            R"({"vornspec":5,"name":"Library","revision":1,"author":"Vorn Audio","notes":"Stems, please. A Vorn )"
            R"(example, not the destination's official spec: check the source before you rely on it.",)"
            R"("audio":{"sampleRates":[],"bitDepths":[],"formats":[],"channels":[]},"naming":null,"versions":[],)"
            R"("requireStems":false,"loudness":null,"truePeak":null,"maxLengthVarianceSecs":null,"nullTest":null,)"
            R"("origin":{"kind":"vornExample","source":"https://example.org/guide","checked":"2026-10-18"}})");
  // Nothing the written form leaves out is set either.
  EXPECT_FALSE(spec.max_length_variance_frames || spec.quality || spec.stems_start_together || spec.audiobook ||
               spec.metadata);
  EXPECT_TRUE(spec.severity.empty());
  EXPECT_TRUE(spec.id.empty());
  EXPECT_TRUE(spec.changelog.empty());
}

TEST(ExampleSpecs, PresetAudioRuleIs48kWavWithTheGivenListsAsTheyAre) {
  // The channel list is unsorted and repeats 2 on purpose: a rule that sorted or removed
  // duplicates would turn {2, 1, 2} into something else and fail.
  const std::array<std::uint16_t, 2> depths{16, 24};
  const std::array<std::uint16_t, 3> channels{2, 1, 2};
  EXPECT_EQ(
      preset_audio_rule(depths, channels),
      (AudioRules{
          .sample_rates = {48000}, .bit_depths = {16, 24}, .formats = {DeliveryFormat::Wav}, .channels = {2, 1, 2}}));
  // Empty inputs leave their lists empty, while the 48000 rate and the WAV format are still filled
  // in.
  EXPECT_EQ(preset_audio_rule({}, {}),
            (AudioRules{.sample_rates = {48000}, .bit_depths = {}, .formats = {DeliveryFormat::Wav}, .channels = {}}));
}

TEST(ExampleSpecs, WithLoudnessPresetReplacesLoudnessAndTruePeakWhole) {
  DeliverySpec spec = new_example_spec("Broadcast", "a source", "A description.");
  // Each field differs from what the preset gives, and the optional ones are filled, so a merge
  // that kept an old value would show. The result below has no dialogueGated, short-term or range
  // field, and appliesTo has gone from all to mixes.
  spec.loudness = LoudnessRule{.preset = "tidal",
                               .target_lufs = -14.0,
                               .tolerance_lu = 1.0,
                               .applies_to = AppliesTo::All,
                               .dialogue_gated = true,
                               .max_short_term_lufs = -10.0,
                               .max_range_lu = 20.0,
                               .min_range_lu = 3.0};
  // The same trap for true peak: the 0.5 tolerance has to be gone afterwards, not carried over
  // beside the new -2.0 limit.
  spec.true_peak = TruePeakRule{.max_dbtp = -3.0, .tolerance_db = 0.5, .applies_to = AppliesTo::All};
  // A value outside the two replaced rules, different from the skeleton's false, so that losing it
  // would be noticed.
  spec.require_stems = true;
  const DeliverySpec before = spec;

  const auto preset = loudness_preset_by_id("atsc-a85");
  ASSERT_TRUE(preset);
  const DeliverySpec after = with_loudness_preset(spec, *preset);
  EXPECT_EQ(compact(after.loudness),
            R"({"preset":"atsc-a85","targetLufs":-24.0,"toleranceLu":2.0,"appliesTo":"mixes"})");
  EXPECT_EQ(compact(after.true_peak), R"({"maxDbtp":-2.0,"appliesTo":"mixes"})");

  // Putting the two old rules back into the result must give the starting spec again. That covers
  // all the other compared fields at once, without naming them.
  DeliverySpec rest = after;
  rest.loudness = before.loudness;
  rest.true_peak = before.true_peak;
  EXPECT_EQ(rest, before);
}

TEST(ExampleSpecs, ElevenExamplesThenTheSixAudiobookOnes) {
  const auto examples = example_specs();
  std::vector<std::string> names;
  for (const auto& spec : examples) names.push_back(spec.name);
  EXPECT_EQ(names,
            (std::vector<std::string>{
                "Production music library, ALIBI-style", "Sync library package", "UK TV ad (Clearcast / XR UK)",
                "US TV ad (Extreme Reach, ATSC A/85)", "Netflix (stereo / 5.1 mix)", "Amazon Prime Video",
                "Paramount+ (US)", "Broadcast, EBU R128", "Broadcast, ATSC A/85", "Spotify master",
                "Apple Music hi-res (Apple Digital Masters)", "Audiobook: ACX / Audible",
                "Audiobook: Apple Books (direct)", "Audiobook: Google Play Books", "Audiobook: Kobo Writing Life",
                "Audiobook: Spotify for Authors (Findaway)", "Audiobook: Author's Republic"}));
  const auto audiobooks = audiobook_example_specs();
  ASSERT_EQ(audiobooks.size(), 6u);
  // From index 11 on, the full list holds the very same specs as the audiobook list, in the same
  // order: 11 + 6 = 17.
  EXPECT_TRUE(std::equal(audiobooks.begin(), audiobooks.end(), examples.begin() + 11));
  // A second call has to give equal specs, so the list can't depend on the call before.
  EXPECT_EQ(examples, example_specs());
}

TEST(ExampleSpecs, EveryExampleHasTheExampleSkeleton) {
  for (const DeliverySpec& spec : example_specs()) {
    // Adds the spec's name to each failure in this pass, as the line number alone wouldn't tell
    // which example broke.
    SCOPED_TRACE(spec.name);
    EXPECT_EQ(spec.vornspec, 5u);
    EXPECT_EQ(spec.revision, 1u);
    EXPECT_EQ(spec.author, "Vorn Audio");
    EXPECT_TRUE(spec.id.empty());
    EXPECT_TRUE(spec.changelog.empty());
    EXPECT_FALSE(spec.naming);
    EXPECT_FALSE(spec.metadata);
    EXPECT_TRUE(spec.notes.ends_with(kCaution));
    // Ending in the caution isn't enough, since notes made of the caution alone would pass that.
    // Being longer means some description stands before it.
    EXPECT_GT(spec.notes.size(), kCaution.size());
    // Has to be an ASSERT: the lines below dereference origin, so the test must stop here if it is
    // unset.
    ASSERT_TRUE(spec.origin);
    EXPECT_EQ(compact(spec.origin->kind), R"("vornExample")");
    EXPECT_EQ(spec.origin->checked, "2026-10-18");
    EXPECT_FALSE(spec.origin->changed_by_you);
    EXPECT_TRUE(spec.origin->changed_on.empty());
    EXPECT_FALSE(spec.origin->based_on_revision);
    EXPECT_FALSE(spec.origin->source.empty());
  }
}

// The description each example's notes start with; the fixed texts its source holds around its web addresses.
TEST(ExampleSpecs, DescriptionsAndSourcesAreStoredAsWritten) {
  struct Case {
    std::size_t index;
    std::string description_start;
    std::vector<std::string> source_parts;  // in order; "https://" marks where an address stands
  };
  // A start is usually just the first words. Those of rows 4 and 8 run on into "A Vorn", which
  // pins their whole description and the join with the caution. Rows 1, 7 and 8 have sources
  // without a web address.
  const Case cases[] = {
      {0, "From ALIBI Music's composer delivery guide: 48 kHz 24-bit WAV", {"https://"}},
      {1,
       "A common sync delivery: 48 kHz 24-bit WAV, full mix, instrumental and 60/30/15 cutdowns",
       {"A typical sync brief (no single agency's): send your agency's own brief as a .vornspec when you have it."}},
      {2,
       "UK commercials: -23 LUFS ±0.5 LU (EBU R128",
       {"https://", " (XR UK & ROI, updated 4 Jun 2026); ", "https://"}},
      {3, "US commercials (CALM Act): -24 LKFS ±2 dB (ATSC A/85)", {"https://", " (updated 1 Apr 2026); ", "https://"}},
      {4,
       "Netflix: -27 LKFS ±2 LU measured on dialogue (dialogue-gated), true peak -2 dBTP, full-mix loudness range "
       "4\u201318 LU, 48 kHz 24-bit. Vorn can't measure dialogue-gated loudness yet, so that rule reports \"couldn't "
       "measure\" with the programme loudness beside it. A Vorn",
       {"Netflix Partner Help Center, Sound Mix Specifications (couldn't be read on 18 Oct 2026: now behind a sign-in "
        "portal); numbers from https://",
        " (Aug 2026) and Production Expert (2022)"}},
      {5,
       "Prime Video: 48 kHz, 16 or 24-bit (all tracks the same)",
       {"https://", " (updated 21 Aug 2026; no loudness numbers published); loudness from https://",
        " (Jun 2026, secondary)"}},
      {6, "Paramount+ US: -24 LKFS ±2 dB (BS.1770-3)", {"https://", " (no date shown; checked 18 Oct 2026)"}},
      {7, "European broadcast loudness: -23 LUFS within 0.5 LU", {"EBU R128 (2020) and EBU Tech 3341/3342"}},
      {8,
       "US broadcast loudness: -24 LKFS within 2 dB, -2 dBTP, 48 kHz 24-bit WAV. A Vorn",
       {"ATSC A/85:2013 (and the US CALM Act)"}},
      {9,
       "Spotify: FLAC preferred, WAV accepted",
       {"https://", " and https://", " (no dates shown; checked 18 Oct 2026)"}},
      {10, "Apple Music: stereo WAV, FLAC or ALAC", {"https://", " (version 5.3.19, 8 Sep 2026)"}},
      {11, "ACX: MP3 at 192 kbps or higher, constant bit rate, 44.1 kHz", {"https://"}},
      {12, "Apple Books, for publishers delivering directly:", {"https://", " (Audiobooks Spec 5.3.5, Dec 2024)"}},
      {13, "Google Play Books: MP3 or M4A", {"https://"}},
      {14, "Kobo Writing Life: MP3 only; at most 200 MB a file", {"https://"}},
      {15,
       "Spotify for Authors (formerly Findaway Voices)",
       {"https://", " and its Metadata & Asset Guide (2024), https://"}},
      {16,
       "Author's Republic: MP3, constant bit rate, 192 kbps (the page says both \"or higher\" and \"must be\"",
       {"https://", " (25 Nov 2025)"}},
  };
  const auto examples = example_specs();
  // Checked before the loop because the rows index into examples, and so that a new example
  // without a row is noticed.
  ASSERT_EQ(examples.size(), std::size(cases));
  for (const Case& c : cases) {
    const DeliverySpec& spec = examples[c.index];
    SCOPED_TRACE(spec.name);
    EXPECT_TRUE(spec.notes.starts_with(c.description_start)) << spec.notes;
    const std::string& source = spec.origin->source;
    EXPECT_TRUE(source.starts_with(c.source_parts.front())) << source;
    std::size_t at = 0;
    for (const auto& part : c.source_parts) {
      at = source.find(part, at);
      ASSERT_NE(at, std::string::npos) << "no \"" << part << "\" in order in " << source;
      at += part.size();
    }
    // Every address stands whole, ended by a space or the end of the text.
    if (c.source_parts.back().ends_with("https://")) {
      EXPECT_EQ(source.find(' ', at), std::string::npos) << source;
    }
  }
}

TEST(ExampleSpecs, TheElevenExamplesHoldTheirRules) {
  // Expected values as compact() prints them: "absent" for an optional rule that isn't set, "[]"
  // for an empty list and "{}" for no severity changes.
  struct Case {
    std::string audio;
    std::string versions;
    bool require_stems;
    std::string loudness;
    std::string true_peak;
    std::string quality;
    // Both length limits share one string to keep the rows short: "0.5 absent" is half a second
    // with no frame limit, "absent 0" is a limit of zero frames with none in seconds.
    std::string lengths;  // seconds, then frames
    std::string stems_together;
    std::string null_test;
    std::string severity;
  };
  // The two differ in channels alone: this one leaves the list empty, the next asks for stereo.
  const std::string wav_48k_24 = R"({"sampleRates":[48000],"bitDepths":[24],"formats":["wav"],"channels":[]})";
  const std::string wav_48k_24_stereo = R"({"sampleRates":[48000],"bitDepths":[24],"formats":["wav"],"channels":[2]})";
  const std::string no_lengths = "absent absent";
  // Rows have no index, so row i must describe example i. List order counts too: ["flac","wav"]
  // and ["wav","flac"] are different texts. Rows 7 and 8 name a loudness preset while the other
  // loudness rules hold null there, even where the numbers agree: rows 3 and 8 both ask for -24
  // within 2, but only row 8 says "atsc-a85". In row 4 the severity key is loudnessRange, which is
  // separate from loudness.
  const Case cases[] = {
      {R"({"sampleRates":[48000],"bitDepths":[24],"formats":["wav","aiff"],"channels":[]})",
       R"(["fullMix","instrumental"])", true, "absent", "absent",
       R"({"noClipping":true,"noSilentFiles":true,"minHeadroomDb":3.0,"noLimiting":true,"noDualMono":false,)"
       R"("appliesTo":"all"})",
       "absent 0", R"({"toleranceFrames":0})", "absent", R"({"limiting":"warningOnly"})"},
      {wav_48k_24_stereo, R"(["fullMix","instrumental","cut60","cut30","cut15"])", true, "absent",
       R"({"maxDbtp":-1.0,"appliesTo":"mixes"})",
       R"({"noClipping":true,"noSilentFiles":true,"noLimiting":false,"noDualMono":false,"appliesTo":"all"})",
       "0.5 absent", R"({"toleranceFrames":0})", R"({"maxResidualDb":-50.0})", "{}"},
      {wav_48k_24_stereo, "[]", false,
       R"({"preset":null,"targetLufs":-23.0,"toleranceLu":0.5,"appliesTo":"mixes","maxShortTermLufs":-18.0})",
       R"({"maxDbtp":-1.0,"appliesTo":"mixes"})",
       R"({"noClipping":true,"noSilentFiles":false,"noLimiting":false,"noDualMono":false,"minCorrelation":-0.95,)"
       R"("appliesTo":"all"})",
       no_lengths, "absent", "absent", "{}"},
      {R"({"sampleRates":[48000],"bitDepths":[16,24],"formats":["wav"],"channels":[]})", "[]", false,
       R"({"preset":null,"targetLufs":-24.0,"toleranceLu":2.0,"appliesTo":"mixes"})",
       R"({"maxDbtp":-2.0,"appliesTo":"mixes"})", "absent", no_lengths, "absent", "absent", "{}"},
      {wav_48k_24, "[]", false,
       R"({"preset":null,"targetLufs":-27.0,"toleranceLu":2.0,"appliesTo":"mixes","dialogueGated":true,)"
       R"("maxRangeLu":18.0,"minRangeLu":4.0})",
       R"({"maxDbtp":-2.0,"appliesTo":"mixes"})", "absent", no_lengths, "absent", "absent",
       R"({"loudnessRange":"warningOnly"})"},
      {R"({"sampleRates":[48000],"bitDepths":[16,24],"formats":["wav"],"channels":[1,2,6,8]})", "[]", false,
       R"({"preset":null,"targetLufs":-24.0,"toleranceLu":2.0,"appliesTo":"mixes"})",
       R"({"maxDbtp":-2.0,"appliesTo":"mixes"})", "absent", no_lengths, "absent", "absent",
       R"({"loudness":"warningOnly","truePeak":"warningOnly"})"},
      {R"({"sampleRates":[48000],"bitDepths":[24],"formats":["wav"],"channels":[1,2,6]})", "[]", false,
       R"({"preset":null,"targetLufs":-24.0,"toleranceLu":2.0,"appliesTo":"mixes"})",
       R"({"maxDbtp":-2.0,"appliesTo":"mixes"})", "absent", no_lengths, "absent", "absent", "{}"},
      {wav_48k_24, R"(["fullMix"])", false,
       R"({"preset":"ebu-r128","targetLufs":-23.0,"toleranceLu":0.5,"appliesTo":"mixes"})",
       R"({"maxDbtp":-1.0,"appliesTo":"mixes"})", "absent", no_lengths, "absent", "absent", "{}"},
      {wav_48k_24, R"(["fullMix"])", false,
       R"({"preset":"atsc-a85","targetLufs":-24.0,"toleranceLu":2.0,"appliesTo":"mixes"})",
       R"({"maxDbtp":-2.0,"appliesTo":"mixes"})", "absent", no_lengths, "absent", "absent", "{}"},
      {R"({"sampleRates":[44100,48000,88200,96000,176400,192000],"bitDepths":[16,24],"formats":["flac","wav"],)"
       R"("channels":[2]})",
       R"(["fullMix"])", false, R"({"preset":null,"targetLufs":-14.0,"toleranceLu":2.0,"appliesTo":"mixes"})",
       R"({"maxDbtp":-1.0,"appliesTo":"mixes"})",
       R"({"noClipping":true,"noSilentFiles":false,"noLimiting":false,"noDualMono":false,"appliesTo":"all"})",
       no_lengths, "absent", "absent", R"({"loudness":"warningOnly","truePeak":"warningOnly"})"},
      {R"({"sampleRates":[88200,96000,176400,192000],"bitDepths":[24],"formats":["wav","flac","m4a"],)"
       R"("channels":[2]})",
       R"(["fullMix"])", false, R"({"preset":null,"targetLufs":-16.0,"toleranceLu":2.0,"appliesTo":"mixes"})",
       R"({"maxDbtp":-1.0,"appliesTo":"mixes"})",
       R"({"noClipping":true,"noSilentFiles":false,"noLimiting":false,"noDualMono":false,"appliesTo":"all"})",
       no_lengths, "absent", "absent", R"({"loudness":"warningOnly"})"},
  };
  const auto examples = example_specs();
  // At least, not exactly: example_specs() also returns the audiobook examples, which come after
  // the rows tested here and have their own table.
  ASSERT_GE(examples.size(), std::size(cases));
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const DeliverySpec& spec = examples[i];
    const Case& c = cases[i];
    SCOPED_TRACE(spec.name);
    EXPECT_EQ(compact(spec.audio), c.audio);
    EXPECT_EQ(compact(spec.versions), c.versions);
    EXPECT_EQ(spec.require_stems, c.require_stems);
    EXPECT_EQ(compact(spec.loudness), c.loudness);
    EXPECT_EQ(compact(spec.true_peak), c.true_peak);
    EXPECT_EQ(compact(spec.quality), c.quality);
    EXPECT_EQ(compact(spec.max_length_variance_secs) + " " + compact(spec.max_length_variance_frames), c.lengths);
    EXPECT_EQ(compact(spec.stems_start_together), c.stems_together);
    EXPECT_EQ(compact(spec.null_test), c.null_test);
    EXPECT_EQ(compact(spec.severity), c.severity);
    // Audiobook rules belong to the later examples; none of these eleven may carry them.
    EXPECT_FALSE(spec.audiobook);
  }
}

TEST(ExampleSpecs, TheAudiobookExamplesHoldTheirRules) {
  struct Case {
    std::string audio;
    std::string audiobook;
    std::string severity;
  };
  // Rows follow audiobook_example_specs(), so row 0 here is example 11 of the full list. Limits
  // that aren't set are missing from the text, while the yes/no rules are written even when false.
  // A range may have one end: {"max":300.0} sets no minimum, {"min":60.0,"max":300.0} sets both.
  // Times are in seconds: 7200 is two hours, 7140 one minute less, and 82800 is 23 hours.
  const Case cases[] = {
      {R"({"sampleRates":[44100],"bitDepths":[],"formats":["mp3"],"channels":[1,2]})",
       R"({"rmsMinDb":-23.0,"rmsMaxDb":-18.0,"peakMaxDb":-3.0,"noiseFloorMaxDb":-60.0,"noDigitalSilence":true,)"
       R"("headRoomTone":{"min":1.0,"max":5.0},"tailRoomTone":{"min":1.0,"max":5.0},"maxPauseSecs":5.0,)"
       R"("mp3ConstantBitRate":true,"mp3MinKbps":192,"maxFileSecs":7200.0,"consistent":true,"openingCredits":true,)"
       R"("closingCredits":true,"retailSample":{"max":300.0},"noRetailSample":false,"chapterNumbering":true})",
       R"({"digitalSilence":"warningOnly","roomTone":"warningOnly"})"},
      {R"({"sampleRates":[],"bitDepths":[],"formats":["wav","m4a","flac","mp3"],"channels":[]})",
       R"({"noDigitalSilence":false,"mp3ConstantBitRate":false,"maxFileSecs":82800.0,"maxFileMb":2000.0,)"
       R"("consistent":true,"openingCredits":false,"closingCredits":false,"noRetailSample":false,)"
       R"("chapterNumbering":false})",
       R"({"fileSize":"warningOnly"})"},
      {R"({"sampleRates":[],"bitDepths":[],"formats":["mp3","m4a","flac","wav"],"channels":[]})",
       R"({"noDigitalSilence":false,"mp3ConstantBitRate":true,"mp3MinKbps":128,"consistent":true,)"
       R"("openingCredits":false,"closingCredits":false,"noRetailSample":true,"chapterNumbering":false,)"
       R"("naming":"isbnPartOfTotal"})",
       R"({"bitRate":"warningOnly"})"},
      {R"({"sampleRates":[],"bitDepths":[],"formats":["mp3"],"channels":[]})",
       R"({"noDigitalSilence":false,"mp3ConstantBitRate":false,"maxFileMb":200.0,"maxBookMb":2000.0,)"
       R"("consistent":false,"openingCredits":false,"closingCredits":false,"noRetailSample":false,)"
       R"("chapterNumbering":true})",
       "{}"},
      {R"({"sampleRates":[44100],"bitDepths":[],"formats":["mp3","wav","flac"],"channels":[1,2]})",
       R"({"rmsMinDb":-24.0,"rmsMaxDb":-14.0,"noiseFloorMaxDb":-60.0,"noDigitalSilence":false,)"
       R"("headRoomTone":{"min":0.5,"max":1.0},"tailRoomTone":{"min":1.0,"max":5.0},"mp3ConstantBitRate":true,)"
       R"("mp3MinKbps":192,"maxFileSecs":7200.0,"consistent":true,"openingCredits":true,"closingCredits":false,)"
       R"("retailSample":{"max":300.0},"noRetailSample":false,"chapterNumbering":true,"naming":"isbnNumbered"})",
       R"({"rms":"warningOnly","retailSample":"warningOnly"})"},
      {R"({"sampleRates":[44100],"bitDepths":[],"formats":["mp3"],"channels":[1,2]})",
       R"({"rmsMinDb":-23.0,"rmsMaxDb":-18.0,"peakMaxDb":-3.0,"noiseFloorMaxDb":-60.0,"noDigitalSilence":false,)"
       R"("headRoomTone":{"min":1.0,"max":5.0},"tailRoomTone":{"min":1.0,"max":5.0},"mp3ConstantBitRate":true,)"
       R"("mp3MinKbps":192,"maxFileSecs":7140.0,"maxFileMb":170.0,"consistent":true,"openingCredits":true,)"
       R"("closingCredits":true,"retailSample":{"min":60.0,"max":300.0},"noRetailSample":false,)"
       R"("chapterNumbering":true})",
       "{}"},
  };
  const auto audiobooks = audiobook_example_specs();
  // Stops the test when the counts differ, which keeps cases[i] inside the table in the loop
  // below.
  ASSERT_EQ(audiobooks.size(), std::size(cases));
  for (std::size_t i = 0; i < audiobooks.size(); ++i) {
    const DeliverySpec& spec = audiobooks[i];
    SCOPED_TRACE(spec.name);
    EXPECT_TRUE(spec.name.starts_with("Audiobook: "));
    EXPECT_EQ(compact(spec.audio), cases[i].audio);
    EXPECT_EQ(compact(spec.audiobook), cases[i].audiobook);
    EXPECT_EQ(compact(spec.severity), cases[i].severity);
    // Only the audio, the audiobook rules and the severities are the retailer's; the rest is the skeleton.
    DeliverySpec rest = spec;
    // Clears the three parts a retailer may fill, so that what remains can be compared with a
    // fresh skeleton in one step.
    rest.audio = {};
    rest.audiobook.reset();
    rest.severity.clear();
    // new_example_spec adds the caution itself, so it is cut off first; passing the full notes
    // would double it. The subtraction is unsigned and needs notes at least as long as kCaution,
    // which EveryExampleHasTheExampleSkeleton checks.
    EXPECT_EQ(rest, new_example_spec(spec.name, spec.origin->source,
                                     spec.notes.substr(0, spec.notes.size() - kCaution.size())));
  }
}

TEST(ExampleSpecs, EveryExampleValidatesWithNoProblem) {
  for (const DeliverySpec& spec : example_specs()) {
    // Comparing with an empty list rather than testing for emptiness makes a failure print the
    // problems themselves.
    EXPECT_EQ(validate_spec(spec), std::vector<std::string>{}) << spec.name;
  }
}

TEST(ExampleSpecs, EveryExampleReadsWritesAndReadsBackToTheSameText) {
  for (const DeliverySpec& example : example_specs()) {
    SCOPED_TRACE(example.name);
    // The first text is the reference. Reading it and writing the result again must give it back
    // unchanged, so saving a loaded spec doesn't alter the file.
    const auto first = spec_to_json(example);
    ASSERT_TRUE(first) << core_error_message(first.error());
    const auto read = parse_spec(*first);
    ASSERT_TRUE(read) << core_error_message(read.error());
    const auto second = spec_to_json(*read);
    ASSERT_TRUE(second) << core_error_message(second.error());
    // Equal texts don't prove that nothing was lost: a field the writer leaves out would be
    // missing from both. The comparison of the specs themselves below catches that.
    EXPECT_EQ(*second, *first);
    // The file holds the lowest format number that says everything; all else comes back as it was.
    DeliverySpec same = *read;
    // The format number may come back lower than the example's 5, so it is set equal first and the
    // comparison then covers the rest.
    same.vornspec = example.vornspec;
    EXPECT_EQ(same, example);
  }
}

}  // namespace
}  // namespace vorn::delivery
