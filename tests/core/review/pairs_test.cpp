/*
 * Checks how split stereo recordings are recognised, first by file name alone and then over whole
 * assets. mono_side is run on a table of names and must return the name without its side word,
 * plus the side, or nothing. find_mono_pairs then gets small lists of mono assets and must return
 * the exact pairs, with their name, confidence and reason, in the right order. The two meet in the
 * names: a pair needs a left and a right file that share one name, and then also folder, rate and
 * nearly the same length.
 */
#include "core/review/pairs.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/stem_assets.hpp"

namespace vorn::review {
namespace {

struct SideCase {
  const char* name;
  // Empty when the name must give no side: nothing stands before the side word ("L.wav",
  // "_L.wav"), no separator does ("GuitarL.wav"), or the last word is no side ("Drums_LR.wav").
  std::optional<NamedSide> side;
};

class MonoSideOfName : public ::testing::TestWithParam<SideCase> {};

TEST_P(MonoSideOfName, ReadsTheSideWordAtTheEnd) {
  EXPECT_EQ(mono_side(GetParam().name), GetParam().side) << GetParam().name;
}

// Test names may hold only letters, digits and underscores, so the cases are named by index, not
// by file name. A case added in the middle renumbers those after it.
INSTANTIATE_TEST_SUITE_P(
    Names, MonoSideOfName,
    ::testing::Values(SideCase{"Bass R.wav", NamedSide{"Bass", MonoSide::Right}},
                      SideCase{"Vox (L).wav", NamedSide{"Vox", MonoSide::Left}},
                      SideCase{"Vox_left.wav", NamedSide{"Vox", MonoSide::Left}},
                      SideCase{"Synth.L.wav", NamedSide{"Synth", MonoSide::Left}},
                      SideCase{"Pad [Right] .aif", NamedSide{"Pad", MonoSide::Right}},
                      SideCase{"Gtr - LEFT.wav", NamedSide{"Gtr", MonoSide::Left}},
                      SideCase{"Piano  r", NamedSide{"Piano", MonoSide::Right}},
                      SideCase{"Big Room Keys_R.flac", NamedSide{"Big Room Keys", MonoSide::Right}},
                      SideCase{"L.wav", std::nullopt}, SideCase{"Left.wav", std::nullopt},
                      SideCase{"GuitarL.wav", std::nullopt}, SideCase{"Drums_LR.wav", std::nullopt},
                      SideCase{"Bass.wav", std::nullopt}, SideCase{"_L.wav", std::nullopt},
                      SideCase{"Über\u00A0L.wav", std::nullopt},  // a no-break space is no separator
                      SideCase{"Over L .wav", NamedSide{"Over", MonoSide::Left}},
                      SideCase{"Choir\u3000 L.wav", NamedSide{"Choir", MonoSide::Left}}),
    [](const auto& info) { return "case" + std::to_string(info.index); });

// A mono WAV at 48 kHz of the given length.
scan::Asset mono(const std::string& rel_path, std::uint64_t frames = 480000, std::uint32_t rate = 48000) {
  // The defaults, 480000 frames at 48000 per second, make ten seconds. The asset must come with
  // audio set, as the fields are written through it unchecked.
  scan::Asset a = test::stem_asset(rel_path);
  a.audio->channels = 1;
  a.audio->sample_rate = rate;
  a.audio->frames = frames;
  return a;
}

TEST(FindMonoPairs, MatchesLeftAndRightOfOneNameInOneFolder) {
  struct Case {
    const char* what;
    std::vector<scan::Asset> files;
    std::vector<MonoPair> pairs;
  };
  const std::string exact = "Named as a left/right pair, same rate and exact same length.";
  const std::string close = "Named as a left/right pair, same rate, lengths within 1%.";
  std::vector<Case> cases;
  // Case is ignored in the name, the side word and the extension, and the pair takes its name from
  // the left file: "Keys", not "keys".
  cases.push_back({"same length",
                   {mono("Keys L.wav"), mono("keys r.WAV")},
                   {{"Keys L.wav", "keys r.WAV", "Keys", lexicon::Confidence::High, exact}}});
  // 4000 extra frames on 480000 are about 0.8%, so the pair holds with Medium confidence. In the
  // next case 10000 extra are about 2%, which is too far.
  cases.push_back({"within 1%",
                   {mono("Keys L.wav"), mono("Keys R.wav", 484000)},
                   {{"Keys L.wav", "Keys R.wav", "Keys", lexicon::Confidence::Medium, close}}});
  cases.push_back({"more than 1% apart", {mono("Keys L.wav"), mono("Keys R.wav", 490000)}, {}});
  cases.push_back({"other folders", {mono("A/Keys L.wav"), mono("B/Keys R.wav")}, {}});
  cases.push_back({"same folder, any case",
                   {mono("Sub/Keys L.wav"), mono("SUB/Keys R.wav")},
                   {{"Sub/Keys L.wav", "SUB/Keys R.wav", "Keys", lexicon::Confidence::High, exact}}});
  cases.push_back({"stereo", {test::stem_asset("Keys L.wav"), mono("Keys R.wav")}, {}});
  cases.push_back({"first left wins",
                   {mono("Gtr L.wav"), mono("Gtr left.wav"), mono("Gtr R.wav")},
                   {{"Gtr L.wav", "Gtr R.wav", "Gtr", lexicon::Confidence::High, exact}}});
  // Gtr right.wav would fit in rate and length, but the left file is tried against Gtr R.wav,
  // fails on 44100 Hz, and gets no second chance.
  cases.push_back({"only the first right is tried",
                   {mono("Gtr L.wav"), mono("Gtr R.wav", 480000, 44100), mono("Gtr right.wav")},
                   {}});
  // Files of one name are paired in input order: first left with first right, second with second.
  cases.push_back({"two pairs of one name",
                   {mono("Gtr L.wav"), mono("Gtr left.wav"), mono("Gtr R.wav"), mono("Gtr_R.wav")},
                   {{"Gtr L.wav", "Gtr R.wav", "Gtr", lexicon::Confidence::High, exact},
                    {"Gtr left.wav", "Gtr_R.wav", "Gtr", lexicon::Confidence::High, exact}}});
  cases.push_back({"sorted by name, case ignored",
                   {mono("bass L.wav"), mono("bass R.wav"), mono("Arp L.wav"), mono("Arp R.wav")},
                   {{"Arp L.wav", "Arp R.wav", "Arp", lexicon::Confidence::High, exact},
                    {"bass L.wav", "bass R.wav", "bass", lexicon::Confidence::High, exact}}});
  auto no_frames = mono("Keys R.wav");
  no_frames.audio->frames.reset();
  cases.push_back({"unknown length", {mono("Keys L.wav"), no_frames}, {}});
  auto no_rate = mono("Keys R.wav");
  no_rate.audio->sample_rate.reset();
  cases.push_back({"unknown rate", {mono("Keys L.wav"), no_rate}, {}});
  auto not_audio = mono("Keys R.wav");
  // The audio details stay filled in, so the kind alone must keep this file out of a pair.
  not_audio.kind = scan::AssetKind::Video;
  cases.push_back({"not audio", {mono("Keys L.wav"), not_audio}, {}});

  for (const auto& c : cases) EXPECT_EQ(find_mono_pairs(c.files), c.pairs) << c.what;
}

}  // namespace
}  // namespace vorn::review
