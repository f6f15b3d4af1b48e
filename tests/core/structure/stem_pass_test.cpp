#include "core/structure/stem_pass.hpp"

#include <tbb/task_arena.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <limits>
#include <numbers>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/base/error.hpp"
#include "tests/support/temp_dir.hpp"
#include "tests/support/tools.hpp"
#include "tests/support/wav_files.hpp"

namespace vorn::structure {
namespace {

namespace fs = std::filesystem;

// A mono tone of `seconds` at `rate`, at linear `level`; each stem of a test gets its own frequency, so that no
// two of them follow each other.
std::vector<float> tone(double hertz, std::uint32_t rate, double seconds, double level) {
  std::vector<float> out(static_cast<std::size_t>(std::lround(seconds * rate)));
  for (std::size_t i = 0; i < out.size(); ++i) {
    out[i] = static_cast<float>(level * std::sin(2.0 * std::numbers::pi * hertz * static_cast<double>(i) / rate));
  }
  return out;
}

std::vector<float> sum(const std::vector<float>& a, const std::vector<float>& b) {
  std::vector<float> out(std::max(a.size(), b.size()), 0.0f);
  for (std::size_t i = 0; i < a.size(); ++i) out[i] += a[i];
  for (std::size_t i = 0; i < b.size(); ++i) out[i] += b[i];
  return out;
}

struct StemSpec {
  std::string name;
  std::vector<float> samples;  // interleaved
  std::uint32_t rate = 22050;
  std::uint16_t channels = 1;
};

// The stems written as 32-bit float WAVs in the folder, in the order given (the pass takes the list as it comes).
TrackStems stems_in(const test::TempDir& dir, const std::vector<StemSpec>& specs) {
  TrackStems track;
  track.title = "Song";
  for (const auto& spec : specs) {
    const fs::path path = dir / "Song" / (spec.name + ".wav");
    test::write_wav(path, spec.rate, spec.channels, audio::SampleFormat::F32, spec.samples);
    track.stems.push_back({path, spec.name});
  }
  return track;
}

std::vector<std::string> names_of(const StemAudioSet& set) {
  std::vector<std::string> names;
  for (const auto& stem : set.stems) names.push_back(stem.name);
  return names;
}

TEST(StemPass, ATrackOfOnlyClicksAndGuidesHasNoStems) {
  const test::TempDir dir;
  const auto track = stems_in(dir, {{"Click", tone(1000, 22050, 0.1, 0.5)}, {"Guide Vox", tone(200, 22050, 0.1, 0.5)}});
  const auto set = analyse_stems_parallel(track);
  ASSERT_FALSE(set);
  EXPECT_EQ(core_error_message(set.error()), "This file doesn't look like valid audio: no stems in this track");
}

// A click, count-in or guide plays in no cutdown; the user is told which files those were, as for every file left out.
TEST(StemPass, TracksThatAreNoPartOfTheMusicAreNamedAsLeftOut) {
  const test::TempDir dir;
  const auto track = stems_in(dir, {{"Song Click", tone(1000, 22050, 0.2, 0.5)},
                                    {"Song Bass", tone(55, 22050, 0.2, 0.5)},
                                    {"Song Count-In", tone(800, 22050, 0.2, 0.5)},
                                    {"Song Keys", tone(440, 22050, 0.2, 0.5)},
                                    {"Song Guide Vox", tone(300, 22050, 0.2, 0.5)}});
  const auto set = analyse_stems_parallel(track);
  ASSERT_TRUE(set) << core_error_message(set.error());
  EXPECT_EQ(names_of(*set), (std::vector<std::string>{"Song Bass", "Song Keys"}));
  std::vector<std::string> left_out;
  for (const auto& other : set->skipped)
    left_out.push_back(other.path.filename().string() + ": " + left_out_reason(other));
  const std::string why = ": named like a click, count-in, cue, guide or reference track, not part of the music";
  EXPECT_EQ(left_out,
            (std::vector<std::string>{"Song Click.wav" + why, "Song Count-In.wav" + why, "Song Guide Vox.wav" + why}));
}

TEST(StemPass, StemsComeBackAtOneRateOneLengthWithTheirSignalsAndRoles) {
  const test::TempDir dir;
  // A 48 kHz stem first sets the rate; the 44.1 kHz one is converted to it; the skipped click is left out.
  const auto track = stems_in(dir, {{"Song Drums", tone(100, 48000, 0.5, 0.5), 48000},
                                    {"Song Click", tone(1000, 48000, 0.5, 0.5), 48000},
                                    {"Song Bass", tone(55, 44100, 0.25, 0.5), 44100}});
  const auto set = analyse_stems_parallel(track);
  ASSERT_TRUE(set) << core_error_message(set.error());
  EXPECT_EQ(set->rate, 48000u);
  EXPECT_FALSE(set->grouped);
  EXPECT_EQ(set->title, "Song");
  ASSERT_EQ(names_of(*set), (std::vector<std::string>{"Song Drums", "Song Bass"}));
  EXPECT_EQ(set->stems[0].role, "drums");
  EXPECT_EQ(set->stems[1].role, "bass");
  EXPECT_EQ(set->stems[1].path, track.stems[2].path);
  for (const auto& stem : set->stems) {
    EXPECT_EQ(stem.audio.size(), 24000u) << stem.name;
    EXPECT_EQ(stem.signal.size(), 11025u) << stem.name;  // ceil(24000 × 22050 ÷ 48000)
    EXPECT_FALSE(stem.lead_copies);
  }
  // The bass is padded with silence after its own quarter second (12,000 frames at the common rate).
  EXPECT_EQ(set->stems[1].audio.back(), (StereoFrame{0.0f, 0.0f}));
  EXPECT_GT(std::abs(set->stems[1].audio[6000].left), 0.1f);
  // The converted stem is named with its own rate, for the run to tell the user; the skipped click is no stem.
  using Resampled = std::vector<std::pair<std::string, std::uint32_t>>;
  EXPECT_EQ(set->resampled, (Resampled{{"Song Bass", 44100}}));

  // In the other order the first stem's 44.1 kHz is the common rate.
  TrackStems swapped = track;
  std::swap(swapped.stems[0], swapped.stems[2]);
  const auto other = analyse_stems_parallel(swapped);
  ASSERT_TRUE(other);
  EXPECT_EQ(other->rate, 44100u);
  EXPECT_EQ(other->resampled, (Resampled{{"Song Drums", 48000}}));
}

TEST(StemPass, ATooLowCommonRateIsRefusedAfterDecoding) {
  const test::TempDir dir;
  const auto track =
      stems_in(dir, {{"Drums", tone(100, 6000, 0.2, 0.5), 6000}, {"Bass", tone(50, 6000, 0.2, 0.5), 6000}});
  const auto set = analyse_stems_parallel(track);
  ASSERT_FALSE(set);
  EXPECT_EQ(core_error_message(set.error()),
            "These stems are at 6000 Hz, which is too low a sample rate for Cutdowns (8,000 Hz or more).");
}

TEST(StemPass, AStemThatCantBeReadFailsThePassWithItsOwnError) {
  const test::TempDir dir;
  auto track = stems_in(dir, {{"Drums", tone(100, 22050, 0.2, 0.5)}});
  const fs::path broken = dir.write("Bass.wav", std::string_view("RIFF\x10\0\0\0WAVEjunk", 16));
  track.stems.push_back({broken, "Bass"});
  track.stems.push_back({dir / "Missing Keys.wav", "Keys"});
  const auto set = analyse_stems_parallel(track);
  ASSERT_FALSE(set);
  const auto alone = decode_stem(broken);
  ASSERT_FALSE(alone);
  EXPECT_EQ(core_error_message(set.error()), "Bass.wav: " + core_error_message(alone.error()));
}

// The first `keep` of a file's bytes, written over it: a copy that stopped part-way.
void cut_file(const fs::path& path, std::size_t keep) {
  const std::string bytes = test::slurp(path);
  ASSERT_LT(keep, bytes.size());
  std::ofstream(path, std::ios::binary | std::ios::trunc).write(bytes.data(), static_cast<std::streamsize>(keep));
}

TEST(StemPass, AStemCutShortIsRefusedByNameWhereItRunsOut) {
  struct Case {
    std::string file;
    std::string ends;  // where the sentence says the copy runs out
  };
  // A WAV's data chunk says more than the file holds; a FLAC's stream information states a length decoding falls
  // short of.
  const std::vector<Case> cases = {{"Keys.wav", "0:01.5"}, {"Keys.flac", "0:01."}};
  for (const Case& c : cases) {
    const test::TempDir dir;
    auto track = stems_in(dir, {{"Drums", tone(100, 22050, 3.0, 0.5)}, {"Bass", tone(50, 22050, 3.0, 0.5)}});
    const fs::path keys = dir / "Song" / c.file;
    if (c.file.ends_with(".wav")) {
      test::write_wav(keys, 22050, 1, audio::SampleFormat::F32, tone(300, 22050, 3.0, 0.5));
      cut_file(keys, fs::file_size(keys) - 22050 * 3 / 2 * 4);
    } else {
      test::sox_tone(keys, 2, 300, 3, 0.5);
      cut_file(keys, fs::file_size(keys) / 2);
    }
    track.stems.push_back({keys, "Keys"});
    // Read alone the cut file gives what it holds; the pass is what must not take that for the whole stem.
    ASSERT_TRUE(decode_stem(keys)) << c.file;

    const auto set = analyse_stems_parallel(track);
    ASSERT_FALSE(set) << c.file << " was analysed as if it were whole";
    const std::string sentence = core_error_message(set.error());
    EXPECT_TRUE(sentence.starts_with(c.file + " ends at " + c.ends)) << sentence;
    EXPECT_NE(sentence.find("incomplete download or copy"), std::string::npos) << sentence;
  }
}

TEST(StemPass, ChannelsBecomeStereoFramesAndNonFiniteSamplesSilence) {
  const test::TempDir dir;
  const fs::path mono = test::write_wav(dir / "mono.wav", 44100, 1, audio::SampleFormat::F32, {0.5f, -0.25f});
  std::vector<float> six;
  for (int frame = 0; frame < 2; ++frame) {
    for (int c = 0; c < 6; ++c) six.push_back(static_cast<float>(frame * 10 + c) / 100.0f);
  }
  const fs::path wide = test::write_wav(dir / "six.wav", 44100, 6, audio::SampleFormat::F32, six);
  const float inf = std::numeric_limits<float>::infinity();
  const fs::path bad =
      test::write_wav(dir / "bad.wav", 44100, 2, audio::SampleFormat::F32, {std::nanf(""), 0.5f, -inf, inf});
  struct Case {
    fs::path path;
    std::vector<StereoFrame> frames;
  };
  const std::vector<Case> cases = {
      {mono, {{0.5f, 0.5f}, {-0.25f, -0.25f}}},
      {wide, {{0.0f, 0.01f}, {0.1f, 0.11f}}},
      {bad, {{0.0f, 0.5f}, {0.0f, 0.0f}}},
  };
  for (const auto& c : cases) {
    const auto decoded = decode_stem(c.path);
    ASSERT_TRUE(decoded) << core_error_message(decoded.error());
    EXPECT_EQ(decoded->frames, c.frames) << c.path.filename();
    EXPECT_EQ(decoded->rate, 44100u);
  }
}

// A FLAC file of one second whose stream information claims `claimed_secs`.
fs::path flac_claiming(const test::TempDir& dir, std::uint64_t claimed_secs) {
  const fs::path path = dir / "claims.flac";
  test::sox_tone(path, 2, 440, 1, 0.5);
  std::fstream file(path, std::ios::in | std::ios::out | std::ios::binary);
  // The total sample count is the low 36 bits of the 64 bits that follow the frame sizes of the stream information
  // (at offset 8 + 10, behind "fLaC" and the block header).
  unsigned char bits[8];
  file.seekg(18);
  file.read(reinterpret_cast<char*>(bits), 8);
  const std::uint64_t total = claimed_secs * 48000;
  bits[3] = static_cast<unsigned char>((bits[3] & 0xF0) | ((total >> 32) & 0x0F));
  for (int i = 0; i < 4; ++i) bits[4 + i] = static_cast<unsigned char>(total >> (8 * (3 - i)));
  file.seekp(18);
  file.write(reinterpret_cast<const char*>(bits), 8);
  return path;
}

TEST(StemPass, AHeaderClaimingHoursReservesNoMoreThanTheFileHolds) {
  const test::TempDir dir;
  const fs::path flac = flac_claiming(dir, 40 * 3600);
  // A WAV whose data chunk claims 4 GB: the header's reader keeps to what the file holds.
  const fs::path wav =
      test::write_wav(dir / "claims.wav", 48000, 2, audio::SampleFormat::I16, std::vector<float>(2 * 48000, 0.25f));
  {
    std::string bytes = test::slurp(wav);
    const std::size_t data = bytes.rfind("data");
    ASSERT_NE(data, std::string::npos);
    bytes.replace(data + 4, 4, "\xF0\xFF\xFF\xFF", 4);
    dir.write("claims.wav", bytes);
  }
  for (const fs::path& path : {flac, wav}) {
    const auto decoded = decode_stem(path);
    ASSERT_TRUE(decoded) << core_error_message(decoded.error());
    EXPECT_EQ(decoded->frames.size(), 48000u) << path.filename();
    // Reserved for the second the file holds, grown at most once: never for the hours its header claims.
    EXPECT_LT(decoded->frames.capacity(), 2u * 48000u) << path.filename();
  }
}

TEST(StemPass, AStemThatIsTheSumOfTheOthersIsTakenOut) {
  const std::uint32_t rate = 22050;
  const auto a = tone(110, rate, 1.0, 0.4);
  const auto b = tone(330, rate, 1.0, 0.4);
  const auto c = tone(770, rate, 1.0, 0.3);
  const auto vox = tone(523, rate, 1.0, 0.8);
  auto mastered = sum(sum(a, b), c);
  std::uint32_t hiss = 12345;
  for (float& sample : mastered) {
    hiss = hiss * 1664525u + 1013904223u;
    sample += 0.02f * (static_cast<float>(hiss >> 8) / 16777216.0f - 0.5f);
  }
  struct Case {
    const char* what;
    std::vector<StemSpec> stems;
    std::vector<std::string> found;   // names
    std::vector<std::string> copies;  // names: the same audio as a stem before them, set aside before the mix test
  };
  const std::vector<Case> cases = {
      {"a bounce of two stems", {{"Drums", a}, {"Bass", b}, {"Bounce", sum(a, b)}}, {"Bounce"}, {}},
      {"a bounce beside three stems",
       {{"Drums", a}, {"Bass", b}, {"Keys", c}, {"Bounce", sum(sum(a, b), c)}},
       {"Bounce"},
       {}},
      {"two stems are never tested", {{"Drums", a}, {"Bounce", a}}, {}, {"Bounce"}},
      {"three stems, two of them alike",
       {{"Drums", a}, {"Bass", a}, {"Keys", tone(770, rate, 1.0, 0.05)}},
       {},
       {"Drums"}},
      // Each copy follows the rest closely (the others are quiet beside it), but the other copy alone follows it
      // as well: copies of one part, not mixes.
      {"two copies of one part",
       {{"Drums", tone(110, rate, 1.0, 0.2)}, {"Bass", tone(330, rate, 1.0, 0.2)}, {"Vox", vox}, {"Vox copy", vox}},
       {},
       {"Vox copy"}},
      // The mix isn't the stems' sum to the sample (a limiter, dither), and its second copy is the very same file,
      // set aside as a copy (the name first in the folder is kept) before the mix test takes out the other.
      {"a mix saved twice",
       {{"Drums", a}, {"Bass", b}, {"Keys", c}, {"Mix", mastered}, {"Mix approved", mastered}},
       {"Mix approved"},
       {"Mix"}},
      {"two copies of one part beside a louder part",
       {{"Drums", tone(110, rate, 1.0, 0.2)}, {"Bass", tone(330, rate, 1.0, 0.9)}, {"Vox", vox}, {"Vox copy", vox}},
       {},
       {"Vox copy"}},
      {"a bounce beside two copies",
       {{"Drums", a}, {"Vox", vox}, {"Vox copy", vox}, {"Bounce", sum(a, vox)}},
       {"Bounce"},
       {"Vox copy"}},
      {"silent stems are never a mix", {{"Drums", a}, {"Bass", b}, {"Keys", std::vector<float>(rate, 0.0f)}}, {}, {}},
  };
  for (const auto& c : cases) {
    const test::TempDir dir;
    const auto track = stems_in(dir, c.stems);
    const auto set = analyse_stems_parallel(track);
    ASSERT_TRUE(set) << core_error_message(set.error());
    std::vector<std::string> found;
    for (const auto& path : set->found) found.push_back(path.stem().string());
    EXPECT_EQ(found, c.found) << c.what;
    std::vector<std::string> copies;
    for (const auto& copy : set->copies) copies.push_back(copy.path.stem().string());
    EXPECT_EQ(copies, c.copies) << c.what;
    EXPECT_EQ(set->stems.size() + set->found.size() + set->copies.size(), c.stems.size()) << c.what;
  }
}

TEST(StemPass, RestoringTakesOutTheStemsTheCachedListNamesAndMakesNoSignals) {
  const test::TempDir dir;
  const std::uint32_t rate = 22050;
  const auto track = stems_in(dir, {{"Drums", tone(110, rate, 0.5, 0.4)},
                                    {"Bass", tone(330, rate, 0.5, 0.4)},
                                    {"Keys", tone(770, rate, 0.5, 0.4)},
                                    {"Vocal", tone(523, rate, 0.5, 0.4)}});
  std::vector<fs::path> every;
  for (const auto& stem : track.stems) every.push_back(stem.path);
  struct Case {
    std::vector<fs::path> found;
    std::size_t stems;
  };
  // The same path spelled with a doubled separator is the same path.
  const fs::path keys = track.stems[2].path.parent_path().string() + "//" + track.stems[2].path.filename().string();
  for (const auto& c : std::vector<Case>{{every, 4}, {{keys}, 3}, {{}, 4}, {{dir / "Other.wav"}, 4}}) {
    const auto set = analyse_stems_parallel(track, c.found);
    ASSERT_TRUE(set) << core_error_message(set.error());
    EXPECT_EQ(set->stems.size(), c.stems);
    EXPECT_EQ(set->found.size(), 4 - c.stems);
    for (const auto& stem : set->stems) EXPECT_TRUE(stem.signal.empty());
  }
  const auto one = analyse_stems_parallel(track, std::vector<fs::path>{keys});
  ASSERT_TRUE(one);
  EXPECT_EQ(one->found, std::vector<fs::path>{track.stems[2].path});
  EXPECT_EQ(names_of(*one), (std::vector<std::string>{"Drums", "Bass", "Vocal"}));
}

TEST(StemPass, ThirteenStemsMergeIntoRoleGroupsInTheFixedOrder) {
  const test::TempDir dir;
  const std::uint32_t rate = 22050;
  const std::vector<std::string> names = {"Vox", "Kick", "Snare", "Bass",  "Piano", "Organ", "Gtr",
                                          "Pad", "Sax",  "Riser", "Atmos", "Hat",   "Click"};
  std::vector<StemSpec> specs;
  for (std::size_t i = 0; i < names.size(); ++i) {
    // The kick is longer than the snare that joins its group, the snare longer than the hat.
    const double seconds = names[i] == "Kick" ? 0.4 : names[i] == "Hat" ? 0.1 : 0.2;
    specs.push_back({names[i], tone(100.0 + 50.0 * static_cast<double>(i), rate, seconds, 0.25)});
  }
  specs.push_back({"Lead Vocal", tone(900, rate, 0.2, 0.25)});
  // Twelve kept stems (the click is skipped) are not grouped; thirteen are.
  {
    std::vector<StemSpec> twelve(specs.begin(), specs.end() - 1);
    const auto set = analyse_stems_parallel(stems_in(dir, twelve));
    ASSERT_TRUE(set) << core_error_message(set.error());
    EXPECT_FALSE(set->grouped);
    EXPECT_EQ(set->stems.size(), 12u);
  }
  const auto track = stems_in(dir, specs);
  const auto set = analyse_stems_parallel(track);
  ASSERT_TRUE(set) << core_error_message(set.error());
  EXPECT_TRUE(set->grouped);
  EXPECT_TRUE(set->found.empty());
  EXPECT_EQ(names_of(*set), (std::vector<std::string>{"drums (3 tracks)", "bass (1 tracks)", "keys (2 tracks)",
                                                      "guitar (1 tracks)", "pads (1 tracks)", "lead (1 tracks)",
                                                      "vocal (2 tracks)", "fx (1 tracks)", "other (1 tracks)"}));
  const auto& drums = set->stems[0];
  EXPECT_EQ(drums.path, track.stems[0].path.parent_path() / "__group_drums");
  EXPECT_FALSE(drums.lead_copies);
  // The group sums its stems frame by frame, in list order: kick, snare and hat.
  const std::size_t at = 1000;
  const float want = (specs[1].samples[at] + specs[2].samples[at]) + specs[11].samples[at];
  EXPECT_FLOAT_EQ(drums.audio[3000].left, specs[1].samples[3000] + specs[2].samples[3000]);  // after the hat
  EXPECT_FLOAT_EQ(drums.audio[6000].left, specs[1].samples[6000]);                           // the kick alone
  EXPECT_FLOAT_EQ(drums.audio[at].left, want);
  EXPECT_FLOAT_EQ(drums.audio[at].right, want);
  for (const auto& stem : set->stems) {
    EXPECT_EQ(stem.audio.size(), 8820u) << stem.name;
    EXPECT_EQ(stem.signal.size(), 8820u) << stem.name;
  }
  const auto& vocal = set->stems[6];
  ASSERT_TRUE(vocal.lead_copies);
  ASSERT_EQ(vocal.lead_copies->size(), 2u);
  EXPECT_EQ((*vocal.lead_copies)[0].name, "Vox");
  EXPECT_EQ((*vocal.lead_copies)[1].name, "Lead Vocal");
  EXPECT_EQ((*vocal.lead_copies)[1].signal.size(), 4410u);  // its own length, not padded
  ASSERT_TRUE(set->stems[5].lead_copies);
  EXPECT_EQ(set->stems[5].lead_copies->front().name, "Sax");
}

TEST(StemPass, ReleasingFreesTheSignalsAndKeepsTheAudio) {
  const test::TempDir dir;
  const auto track =
      stems_in(dir, {{"Drums", tone(110, 44100, 0.2, 0.4), 44100}, {"Bass", tone(55, 44100, 0.2, 0.4), 44100}});
  auto set = analyse_stems_parallel(track);
  ASSERT_TRUE(set);
  const auto audio = set->stems[0].audio;
  set->stems[0].lead_copies = std::vector<LeadCopy>{{"Vox", {0.5f}}};
  for (int time = 0; time < 2; ++time) {
    release_stem_audio(*set);
    for (const auto& stem : set->stems) {
      EXPECT_TRUE(stem.signal.empty());
      EXPECT_EQ(stem.signal.capacity(), 0u);
      EXPECT_FALSE(stem.lead_copies);
    }
    EXPECT_EQ(set->stems[0].audio, audio);
    EXPECT_EQ(set->rate, 44100u);
  }
}

TEST(StemPass, RunsInTheArenaItIsCalledInWhateverItsSize) {
  const test::TempDir dir;
  std::vector<StemSpec> specs;
  for (int i = 0; i < 6; ++i) {
    // Each at its own rate after the first, so that every stem is converted and every batch does parallel work.
    const std::uint32_t rate = i == 0 ? 48000u : 44100u;
    specs.push_back({"Stem " + std::to_string(i), tone(100.0 + 60.0 * i, rate, 0.3, 0.3), rate});
  }
  const auto track = stems_in(dir, specs);
  std::vector<std::vector<std::vector<float>>> signals;
  for (const int threads : {1, 4}) {
    tbb::task_arena arena(threads);
    std::optional<Result<StemAudioSet>> set;
    arena.execute([&] { set = analyse_stems_parallel(track); });
    ASSERT_TRUE(*set) << core_error_message(set->error());
    auto& one = signals.emplace_back();
    for (const auto& stem : (*set)->stems) one.push_back(stem.signal);
  }
  EXPECT_EQ(signals[0], signals[1]);
  EXPECT_EQ(signals[0].size(), 6u);
}

}  // namespace
}  // namespace vorn::structure
