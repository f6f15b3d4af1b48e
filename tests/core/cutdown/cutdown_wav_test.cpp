/*
 * Checks what a cutdown is called on disk and what ends up in its WAV file. The naming tests build
 * a small structure map, since tempo and key can become part of a name, and compare whole strings.
 * The writing tests go through a temporary folder: samples are written, decoded again and compared
 * in format, frame count and, for float files, value. One of them feeds the writer from the real
 * renderer, so rendering and writing must agree on the length to the frame. The writer refuses a
 * path that exists, so tests that write repeatedly need a fresh name or must delete the old file
 * first.
 */
#include "core/cutdown/cutdown_wav.hpp"

#include <cmath>
#include <filesystem>
#include <fstream>
#include <limits>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/cutdown_stems.hpp"

#include "core/cutdown/edit_renderer.hpp"
#include "tests/support/temp_dir.hpp"
#include "tests/support/wav_files.hpp"

namespace vorn::cutdown {
namespace {

// The grid flag follows the tempo: passing nullopt gives a map with neither, which is how the
// tests below get a song without a beat.
structure::StructureMap beat_map(std::optional<double> tempo, std::string key) {
  structure::StructureMap map;
  map.grid = tempo.has_value();
  map.tempo = tempo;
  map.key = std::move(key);
  return map;
}

TEST(CutdownFileNames, DefaultNamesCarryTheVersionAndTheLength) {
  const structure::StructureMap map = beat_map(std::nullopt, "");
  struct Case {
    MixType mix;
    std::optional<double> length;
    const char* name;
  };
  // Lengths of 15, 30 and 60 stand bare, while others take an "s" and keep their decimals, so
  // 29.999 is not rounded to a plain 30. Without a length the full mix needs the words "Full Mix",
  // because its version is otherwise left out of the name.
  const Case cases[] = {
      {MixType::Full, 30.0, "Theme 30"},
      {MixType::Instrumental, 30.0, "Theme Instrumental 30"},
      {MixType::Underscore, 15.0, "Theme Underscore 15"},
      {MixType::Full, 60.0, "Theme 60"},
      {MixType::Full, 45.0, "Theme 45s"},
      {MixType::Instrumental, 12.5, "Theme Instrumental 12.5s"},
      {MixType::Full, 30.5, "Theme 30.5s"},
      {MixType::Full, 29.999, "Theme 29.999s"},
      {MixType::Full, std::nullopt, "Theme Full Mix"},
      {MixType::Instrumental, std::nullopt, "Theme Instrumental"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(cutdown_file_stem(std::nullopt, "Theme", c.length, c.mix, map), c.name);
  }
  // The title is made safe for every file system.
  EXPECT_EQ(cutdown_file_stem(std::nullopt, "A/B: C?", 30.0, MixType::Full, map), "A-B- C- 30");
}

TEST(CutdownFileNames, APatternIsFilledWhenItCanBeAndElseTheDefaultIsUsed) {
  const structure::StructureMap with_beat = beat_map(119.6, "F# minor");
  const structure::StructureMap no_beat = beat_map(std::nullopt, "C major");
  struct Case {
    const char* pattern;
    const structure::StructureMap* map;
    const char* name;
  };
  // One field that can't be filled drops the whole pattern, not just that field. Filled values are
  // shortened: 119.6 becomes 120, "F# minor" becomes F#m and "C major" becomes C, while {version}
  // joins mix and length into "Instrumental 60".
  const Case cases[] = {
      {"{title} - {version}", &with_beat, "Theme - Instrumental 60"},
      {"{n} {title}", &with_beat, "Theme Instrumental 60"},  // never a number for cutdowns
      {"{title} {bpm} {key}", &with_beat, "Theme 120 F#m"},
      {"{title} {bpm}", &no_beat, "Theme Instrumental 60"},  // no beat grid, no tempo
      {"{title} {key}", &no_beat, "Theme C"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(cutdown_file_stem(c.pattern, "Theme", 60.0, MixType::Instrumental, *c.map), c.name) << c.pattern;
  }
  // Keys are read strictly: a capital in the mode, a missing tonic, a doubled space or an empty
  // key each leave {key} unfilled, so the default name comes back.
  for (const char* key : {"F# Minor", "minor", "F#  minor", ""}) {
    const structure::StructureMap map = beat_map(100.0, key);
    EXPECT_EQ(cutdown_file_stem("{title} {key}", "Theme", 60.0, MixType::Instrumental, map), "Theme Instrumental 60")
        << key;
  }
}

TEST(CutdownFileNames, NamesAreNumberedOnceTakenInTheRunOrInTheFolder) {
  std::set<std::string> used;
  // The set carries state from call to call, so the order of these lines matters: each returned
  // name is taken for the next call. Numbering starts at 2, and a name that differs in case counts
  // as new.
  EXPECT_EQ(unique_name(used, "Theme 30"), "Theme 30");
  EXPECT_EQ(unique_name(used, "Theme 30"), "Theme 30 2");
  EXPECT_EQ(unique_name(used, "Theme 30"), "Theme 30 3");
  EXPECT_EQ(unique_name(used, "theme 30"), "theme 30");

  const test::TempDir dir;
  EXPECT_EQ(free_output_path(dir.path(), "Theme Cutdowns"), dir / "Theme Cutdowns");
  // A folder and a plain file both block a name: the folder takes the bare one and the file takes
  // 2, which leaves 3.
  std::filesystem::create_directory(dir / "Theme Cutdowns");
  std::ofstream(dir / "Theme Cutdowns 2") << "x";
  EXPECT_EQ(free_output_path(dir.path(), "Theme Cutdowns"), dir / "Theme Cutdowns 3");
}

TEST(CutdownWav, ARenderOverFullScaleIsWrittenAsFloatAndTheRestAsAsked) {
  const test::TempDir dir;
  struct Case {
    float peak;
    audio::SampleFormat asked;
    audio::SampleFormat written;
  };
  const float nan = std::numeric_limits<float>::quiet_NaN();
  // The limit is a magnitude strictly above 1.0, so exactly 1.0 or -1.0 still fits the integer
  // format asked for.
  const Case cases[] = {
      {1.0f, audio::SampleFormat::I24, audio::SampleFormat::I24},
      {-1.0f, audio::SampleFormat::I16, audio::SampleFormat::I16},
      {1.0001f, audio::SampleFormat::I24, audio::SampleFormat::F32},
      {-1.5f, audio::SampleFormat::I16, audio::SampleFormat::F32},
      {nan, audio::SampleFormat::I24, audio::SampleFormat::I24},  // not a number: passed over
  };
  int n = 0;
  for (const Case& c : cases) {
    std::vector<float> frames(2 * 1000, 0.25f);
    // Samples are interleaved, so index 777 is the right channel of frame 388. A single sample
    // there must be enough to switch the format, which also shows that both channels are scanned.
    frames[777] = c.peak;
    const auto path = dir / ("cut " + std::to_string(n++) + ".wav");
    const auto written = write_cutdown_wav(path, frames, 48000, c.asked, "Theme");
    ASSERT_TRUE(written) << core_error_message(written.error());
    EXPECT_EQ(*written, c.written) << c.peak;
    const test::DecodedWav decoded = test::decode_wav(path);
    EXPECT_EQ(decoded.info.bits_per_sample, audio::sample_format_bits(c.written));
    EXPECT_EQ(decoded.info.frames, 1000u);
    // Integer formats quantise, so an exact match is expected of float files alone; there the peak
    // must come back unclipped.
    if (c.written == audio::SampleFormat::F32) {
      EXPECT_EQ(decoded.samples[777], c.peak);
    }
  }
}

TEST(CutdownWav, EachFileIsExactlyItsEditsLength) {
  const test::TempDir dir;
  std::vector<float> tone(2 * 48000 * 12);
  for (std::size_t i = 0; i < tone.size() / 2; ++i) {
    tone[2 * i] = tone[2 * i + 1] = static_cast<float>(0.3 * std::sin(static_cast<double>(i) * 0.05));
  }
  structure::StructureMap map;
  // Seven bar lines two seconds apart bound six bars, which cover the 12 seconds of tone.
  for (int i = 0; i <= 6; ++i) map.bars.push_back(2.0 * i);
  const test::CutdownStems stems({{tone, 0, "keys"}});
  const double factors[] = {1.0};
  // 200,000 frames is more than three blocks of the writer; the others are odd lengths of either ending.
  for (const auto& [target, end_kind] : {std::pair{200000.0 / 48000.0, "button"}, std::pair{5.00001, "real"},
                                         std::pair{7.3, "button"}, std::pair{0.0, "button"}}) {
    Candidate candidate;
    // Runs are half-open bar ranges: 0 to 4 s and 6 to 12 s, ten seconds in all with one join,
    // hence the single factor. Every target below is shorter than that.
    candidate.segments = {{0, 2}, {3, 6}};
    candidate.end_kind = end_kind;
    const RenderedEdit edit = render_edit(stems, 48000, map, candidate, target, factors, true);
    const auto path = dir / "cut.wav";
    // The name is reused on each pass, and the writer would refuse the file left by the pass
    // before.
    std::filesystem::remove(path);
    const auto written = write_cutdown_wav(path, edit.audio, 48000, audio::SampleFormat::F32, "Theme");
    ASSERT_TRUE(written) << core_error_message(written.error());
    const test::DecodedWav decoded = test::decode_wav(path);
    // Rounds to the nearest frame, as the renderer does: 5.00001 s is 240,000.48 frames and gives
    // 240,000. A target of 0 must still produce a readable file with no frames.
    const auto expected = static_cast<std::uint64_t>(std::nearbyint(target * 48000));
    EXPECT_EQ(decoded.info.frames, expected) << target;
    // Float output needs no conversion, so the samples must match exactly; a block dropped or
    // repeated by the writer would show here.
    EXPECT_EQ(decoded.samples, edit.audio) << target;
  }
}

TEST(CutdownWav, AFailedWriteLeavesNothingUnderTheName) {
  const test::TempDir dir;
  const std::vector<float> frames(2 * 100, 0.1f);
  // A folder that isn't there: the writer fails and says where.
  const auto missing = dir / "gone" / "cut.wav";
  const auto refused = write_cutdown_wav(missing, frames, 48000, audio::SampleFormat::I24, "Theme");
  ASSERT_FALSE(refused);
  EXPECT_NE(core_error_message(refused.error()).find("cut.wav"), std::string::npos);
  EXPECT_FALSE(std::filesystem::exists(missing));
  // A file that stands at the name already is never overwritten, and no staged copy is left beside it.
  const auto taken = dir / "taken.wav";
  std::ofstream(taken) << "keep";
  EXPECT_FALSE(write_cutdown_wav(taken, frames, 48000, audio::SampleFormat::I24, "Theme"));
  std::ifstream in(taken);
  std::string text;
  in >> text;
  EXPECT_EQ(text, "keep");
  std::size_t entries = 0;
  // The single entry is taken.wav, so this also proves that the first failed write did not create
  // the folder "gone".
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(dir.path())) ++entries;
  EXPECT_EQ(entries, 1u);
}

}  // namespace
}  // namespace vorn::cutdown
