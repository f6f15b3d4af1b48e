/*
 * Follows audio from source WAV files to a finished stem, using small files in temporary folders.
 * copy_stem_track copies or converts a source into a work folder, pad_track_part places that copy
 * at its lead within a fixed length, and render_stem_mix adds such files up and reports the peak
 * and where it goes over. measure_stem_sum reaches that report from the sources without writing a
 * stem, so two of its tests run both ways and compare. Each stage takes an atomic cancel flag, and
 * the tests look at the folders as well as the results.
 */
#include "core/stems/audio.hpp"

#include <fcntl.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <fstream>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "core/audio/pcm.hpp"
#include "core/audio/probe.hpp"
#include "core/audio/resample.hpp"
#include "core/session/build.hpp"
#include "tests/support/temp_dir.hpp"
#include "tests/support/wav_files.hpp"

namespace vorn::stems {
namespace {

namespace fs = std::filesystem;
using test::slurp;
using test::TempDir;

constexpr std::uint32_t kRate = 48000;
// How the sentence in StemSum::said ends when the sum goes over in a 16-bit or 24-bit stem, where
// the excess is cut off. The float ending below differs because the samples above full scale are
// still in the file.
constexpr std::string_view kClippedInFile =
    "clipped in the file. Turn those tracks down a little, or choose 32-bit float, and send again.";
constexpr std::string_view kKeptInFloat = "kept in the 32-bit float file, but turn it down before using it.";

// A mono signal at `level` with louder stretches at `bursts` (first frame, frames long) at `burst_level`.
std::vector<float> signal_with_bursts(std::size_t frames, float level, float burst_level,
                                      const std::vector<std::pair<std::size_t, std::size_t>>& bursts) {
  std::vector<float> samples(frames, level);
  // Each burst must lie inside the signal, as fill_n writes without checking the end.
  for (const auto& [start, length] : bursts) {
    std::fill_n(samples.begin() + static_cast<std::ptrdiff_t>(start), length, burst_level);
  }
  return samples;
}

// Sorted because a directory is listed in no particular order. The sort is by byte, so capitals
// come first: Mix.wav stands before a.wav.
std::vector<std::string> names_in(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

template <class T>
std::string message_of(const Result<T>& r) {
  return r ? "ok" : core_error_message(r.error());
}

// One track of a copy plan, as the stems planner makes it for a WAV source.
daw::BuildItem copy_plan_track(const fs::path& source, std::uint64_t frames, audio::ConvertAction action) {
  daw::BuildItem item;
  item.asset_id = "id";
  item.name = source.stem().string();
  item.source_rel = source.filename().string();
  // The copy lands at this path under the work folder. It is the same for each item made here, so
  // a test with two tracks must give the second another name, or the second copy would go to the
  // first one's place.
  item.file = ".vorn/parts/001.wav";
  item.action = std::move(action);
  item.frames = frames;
  item.source_path = source;
  item.container = audio::AudioContainer::Wav;
  return item;
}

// With a Copy action the file is compared byte for byte, header included, so decoding the audio
// and writing it again with a different header would not pass. The result gives the frames and
// channels.
TEST(CopyStemTrack, PlainCopyKeepsTheBytes) {
  TempDir dir;
  const auto source =
      test::write_wav(dir / "src/Kick.wav", kRate, 2, audio::SampleFormat::I24, test::exact_signal(5000, 2, 1));
  const std::atomic<bool> cancel{false};
  const auto made = copy_stem_track(copy_plan_track(source, 5000, audio::convert_action::Copy{}), kRate,
                                    audio::SampleFormat::I24, dir / "work", cancel);
  ASSERT_TRUE(made) << message_of(made);
  EXPECT_EQ(*made, (StemCopy{5000, 2}));
  EXPECT_EQ(slurp(dir / "work/.vorn/parts/001.wav"), slurp(source));
}

TEST(CopyStemTrack, ConversionComesOutAtThePlanRate) {
  TempDir dir;
  const auto source =
      test::write_wav(dir / "src/Pad.wav", 44100, 1, audio::SampleFormat::I16, test::exact_signal(44100, 1, 2));
  // The plan has to state the length after conversion, not the source's own 44100 frames. It comes
  // from resampled_length, and the result and the header of the written file must both agree with
  // it.
  const std::uint64_t frames = audio::resampled_length(44100, 44100, kRate);
  const std::atomic<bool> cancel{false};
  const auto made =
      copy_stem_track(copy_plan_track(source, frames, audio::convert_action::Convert{"44.1 kHz → 48 kHz"}), kRate,
                      audio::SampleFormat::F32, dir / "work", cancel);
  ASSERT_TRUE(made) << message_of(made);
  EXPECT_EQ(*made, (StemCopy{frames, 1}));
  const auto header = audio::read_pcm_header(dir / "work/.vorn/parts/001.wav", audio::AudioContainer::Wav);
  ASSERT_TRUE(header);
  EXPECT_EQ(header->sample_rate, kRate);
  EXPECT_EQ(header->bits_per_sample, 32);
  EXPECT_EQ(header->frames(), frames);
}

// The flag is already set on entry. The work folder isn't even made, so the flag is looked at
// before any folder or file is created.
TEST(CopyStemTrack, StopsBeforeStartingWhenCancelled) {
  TempDir dir;
  const auto source =
      test::write_wav(dir / "src/Kick.wav", kRate, 1, audio::SampleFormat::I24, test::exact_signal(100, 1, 1));
  const std::atomic<bool> cancel{true};
  const auto made = copy_stem_track(copy_plan_track(source, 100, audio::convert_action::Copy{}), kRate,
                                    audio::SampleFormat::I24, dir / "work", cancel);
  ASSERT_FALSE(made);
  EXPECT_TRUE(made.error().is<error::Cancelled>());
  EXPECT_FALSE(fs::exists(dir / "work"));
}

// The error must not be Cancelled, so that a caller can tell a missing source from a stop that was
// asked for.
TEST(CopyStemTrack, MissingSourceFailsWithoutLeavingACopy) {
  TempDir dir;
  const std::atomic<bool> cancel{false};
  const auto made = copy_stem_track(copy_plan_track(dir / "src/Gone.wav", 100, audio::convert_action::Copy{}), kRate,
                                    audio::SampleFormat::I24, dir / "work", cancel);
  ASSERT_FALSE(made);
  EXPECT_FALSE(made.error().is<error::Cancelled>());
  EXPECT_FALSE(fs::exists(dir / "work/.vorn/parts/001.wav"));
}

// The check that runs after the copy, fed with what it would see if the source was saved again meanwhile.
TEST(CopyStemTrack, SourceChangedWhileReadIsCaught) {
  const std::string changed = "the original changed while it was being read. Try again once it's finished saving";
  enum class Change { None, Touched, Grown, Removed, Appeared, NeverThere, FarFutureTouched };
  struct Case {
    const char* name;
    Change change;
    bool passes;
  };
  const Case cases[] = {
      {"untouched", Change::None, true},
      {"saved again, same size", Change::Touched, false},
      {"grown, time put back", Change::Grown, false},
      {"removed", Change::Removed, false},
      {"appeared", Change::Appeared, false},
      {"never there", Change::NeverThere, true},
      // Dated past 2262, where the standard library's clock ends: still told apart.
      {"dated 2300, saved again", Change::FarFutureTouched, false},
  };
  const auto set_time = [](const fs::path& path, std::int64_t seconds, long nanos) {
    // The first entry is the access time, which UTIME_OMIT leaves alone; the second sets the
    // modification time. An ASSERT that fails in here returns from the lambda only, and the
    // calling test goes on.
    const std::array<timespec, 2> times{timespec{0, UTIME_OMIT}, timespec{seconds, nanos}};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times.data(), 0), 0);
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const fs::path source = dir / "Take.wav";
    if (c.change != Change::Appeared && c.change != Change::NeverThere) dir.write("Take.wav", "RIFF....");
    // A signed 64-bit count of nanoseconds from 1970 ends near 9,223,372,036 seconds, and this
    // time lies beyond it. The facts hold seconds and nanoseconds as separate numbers, so one
    // second more can still be told apart.
    if (c.change == Change::FarFutureTouched) set_time(source, 10'413'792'000, 0);
    const auto before = session::source_facts(source);
    // The cases that read before-> further down are Touched, Grown and FarFutureTouched, and this
    // check makes sure there is something to read. For Appeared and NeverThere, before is expected
    // to be empty.
    if (c.change != Change::Appeared && c.change != Change::NeverThere && c.change != Change::Removed) {
      ASSERT_TRUE(before.has_value());
    }
    switch (c.change) {
      case Change::Touched: set_time(source, before->modified_unix + 2, before->modified_nanos); break;
      case Change::FarFutureTouched: set_time(source, before->modified_unix + 1, 0); break;
      case Change::Grown:
        dir.write("Take.wav", "RIFF........");
        // Putting the old time back leaves the size, 12 bytes where there were 8, as the one sign
        // of the change, so comparing times alone would miss it.
        set_time(source, before->modified_unix, before->modified_nanos);
        break;
      case Change::Removed: fs::remove(source); break;
      case Change::Appeared: dir.write("Take.wav", "RIFF"); break;
      default: break;
    }
    const auto checked = session::check_source_unchanged(before, source);
    EXPECT_EQ(message_of(checked), c.passes ? "ok" : changed);
  }
}

TEST(PadTrackPart, LeadAudioAndTailComeOutExactly) {
  struct Case {
    const char* name;
    std::uint64_t lead;
    std::size_t copy_frames;
    std::uint64_t target;
  };
  // The target decides the length, whatever lead and copy add up to. 100 + 1000 leaves 3900 frames
  // of silence at the end; 20000 + 10000 is cut at 25000, keeping the first 5000 frames of the
  // copy; a lead of 6000 in a target of 5000 gives silence throughout.
  const Case cases[] = {
      {"lead and tail", 100, 1000, 5000},
      {"no lead, cut", 0, 3000, 2000},
      {"lead longer than one silence block, then cut", 20000, 10000, 25000},
      {"lead past the end", 6000, 1000, 5000},
      {"exact fit", 500, 4500, 5000},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const auto audio = test::exact_signal(c.copy_frames, 2, 3);
    // The last argument stamps the copy as starting an hour in, 3600 × 48000 = 172,800,000 frames.
    // The padded file begins at the start of the song, so that stamp must not be carried over,
    // which the time_reference check below covers.
    const auto copy = test::write_wav(dir / "001.wav", kRate, 2, audio::SampleFormat::F32, audio, 3600ull * kRate);
    const std::atomic<bool> cancel{false};
    const auto padded = pad_track_part(
        copy, dir / "Kick.wav", c.lead,
        {.channels = 2, .rate = kRate, .format = audio::SampleFormat::F32, .name = "Kick", .frames = c.target}, cancel);
    ASSERT_TRUE(padded) << message_of(padded);

    const auto header = audio::read_pcm_header(dir / "Kick.wav", audio::AudioContainer::Wav);
    ASSERT_TRUE(header);
    EXPECT_EQ(header->frames(), c.target);
    EXPECT_EQ(header->time_reference.value_or(0), 0u);
    const auto back = test::decode_wav(dir / "Kick.wav");
    ASSERT_EQ(back.samples.size(), c.target * 2);
    for (std::uint64_t f = 0; f < c.target; ++f) {
      // Frame f of the output is frame f - lead of the copy. With a lead of 20000, output frame
      // 24999 must equal copy frame 4999; with a lead past the target the condition stays false.
      const bool in_audio = f >= c.lead && f - c.lead < c.copy_frames;
      for (std::size_t ch = 0; ch < 2; ++ch) {
        const float expected = in_audio ? audio[(f - c.lead) * 2 + ch] : 0.0f;
        ASSERT_EQ(back.samples[f * 2 + ch], expected) << "frame " << f;
      }
    }
  }
}

TEST(PadTrackPart, KeepsTheSpeakersOfTheCopy) {
  TempDir dir;
  constexpr std::uint32_t kFiveOne = 0x3F;
  const auto copy = test::write_wav(dir / "001.wav", kRate, 6, audio::SampleFormat::I24, test::exact_signal(100, 6, 1),
                                    std::nullopt, kFiveOne);
  const std::atomic<bool> cancel{false};
  ASSERT_TRUE(pad_track_part(
      copy, dir / "out.wav", 10,
      {.channels = 6, .rate = kRate, .format = audio::SampleFormat::I24, .name = "Room", .frames = 200}, cancel));
  const auto header = audio::read_pcm_header(dir / "out.wav", audio::AudioContainer::Wav);
  ASSERT_TRUE(header);
  // The speaker mask is taken from the copy: StemOutput, as filled in above, names channels but no
  // speakers, so without this a 5.1 stem would lose its layout.
  EXPECT_EQ(header->channel_mask, kFiveOne);
}

TEST(PadTrackPart, CarriesTheTrackNameAsDescription) {
  TempDir dir;
  const auto copy = test::write_wav(dir / "001.wav", kRate, 1, audio::SampleFormat::I24, test::exact_signal(100, 1, 1));
  const std::atomic<bool> cancel{false};
  ASSERT_TRUE(pad_track_part(
      copy, dir / "out.wav", 10,
      {.channels = 1, .rate = kRate, .format = audio::SampleFormat::I24, .name = "Conga Loop", .frames = 200}, cancel));
  EXPECT_NE(slurp(dir / "out.wav").find("Conga Loop"), std::string::npos);
}

TEST(PadTrackPart, CancelOrFailureLeavesNoTarget) {
  TempDir dir;
  const auto copy =
      test::write_wav(dir / "001.wav", kRate, 1, audio::SampleFormat::I24, test::exact_signal(20000, 1, 1));
  const std::atomic<bool> cancel{true};
  const auto stopped = pad_track_part(
      copy, dir / "Kick.wav", 100,
      {.channels = 1, .rate = kRate, .format = audio::SampleFormat::I24, .name = "Kick", .frames = 30000}, cancel);
  ASSERT_FALSE(stopped);
  EXPECT_TRUE(stopped.error().is<error::Cancelled>());
  // The copy is alone in the folder, so neither the target nor a partial file under another name
  // is left behind.
  EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"001.wav"});

  const std::atomic<bool> go{false};
  // A copy that isn't what the plan said (mono, not stereo) is refused, and nothing is written either.
  const auto wrong = pad_track_part(
      copy, dir / "Kick.wav", 0,
      {.channels = 2, .rate = kRate, .format = audio::SampleFormat::I24, .name = "Kick", .frames = 30000}, go);
  EXPECT_FALSE(wrong);
  EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"001.wav"});
}

TEST(RenderStemMix, PutsANarrowerTracksChannelsOnTheirOwnSpeakers) {
  // The 5.1 bed (FL FR FC LFE BL BR) silent; the narrower track puts a channel's own number into each channel, so
  // where each lands shows which speaker it went to.
  constexpr std::uint32_t kFiveOne = 0x3F;
  struct Case {
    std::string_view name;
    std::uint16_t channels;
    std::uint32_t mask;
    // Indexed by the track's channel, with the bed's channel as the value. {0, 1, 4, 5} sends the
    // third channel of a quad, whose value is 0.1875, to the bed's fifth channel.
    std::vector<int> lands_on;  // the bed's channel for each of the track's
    std::uint32_t bed = kFiveOne;
    std::optional<std::uint32_t> second_bed{};  // another 5.1 of the group, silent too
    std::optional<std::uint32_t> written{};     // the stem's mask, when not the bed's
  };
  // Channels are matched by speaker, and back and side surrounds stand in for each other. When a
  // speaker has no place in the bed, the mask names too few speakers, or the beds disagree, the
  // channels go over in their own order instead. 0x33 holds the bits for front left and right and
  // back left and right; 0x603 has the side pair in place of the back pair.
  const Case cases[] = {
      {"quad (FL FR BL BR)", 4, 0x33, {0, 1, 4, 5}},
      {"5.0 (FL FR FC BL BR)", 5, 0x37, {0, 1, 2, 4, 5}},
      {"LCR", 3, 0x07, {0, 1, 2}},
      {"quad on the sides, the bed's surrounds at the back", 4, 0x603, {0, 1, 4, 5}},
      {"quad at the back, the bed's surrounds on the sides", 4, 0x33, {0, 1, 4, 5}, 0x60F},
      {"5.0 on the sides into a bed at the back", 5, 0x607, {0, 1, 2, 4, 5}},
      {"a quad with a back centre the bed hasn't: channel by channel", 4, 0x107, {0, 1, 2, 3}},
      {"a quad naming no speakers: channel by channel", 4, 0, {0, 1, 2, 3}},
      {"a quad naming fewer speakers than it has channels: channel by channel", 4, 0x3, {0, 1, 2, 3}},
      // Two 5.1 beds of one group, one written with back surrounds and one with side: the same speakers.
      {"quad into beds at the back and on the sides", 4, 0x33, {0, 1, 4, 5}, kFiveOne, 0x60F},
      // A bed naming no speakers is in the usual 5.1 order, though the stem claims none.
      {"quad into a bed naming no speakers", 4, 0x33, {0, 1, 4, 5}, 0, std::nullopt, 0},
      {"quad into a bed naming none and one at the back", 4, 0x33, {0, 1, 4, 5}, 0, kFiveOne, kFiveOne},
      {"beds that disagree (5.1 and 6.0): channel by channel", 4, 0x33, {0, 1, 2, 3}, kFiveOne, 0x707, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    constexpr std::size_t kFrames = 64;
    std::vector<float> narrow(kFrames * c.channels);
    for (std::size_t f = 0; f < kFrames; ++f) {
      for (std::size_t ch = 0; ch < c.channels; ++ch)
        narrow[f * c.channels + ch] = 0.0625f * static_cast<float>(ch + 1);
    }
    std::vector<fs::path> inputs = {
        test::write_wav(dir / "Bed.wav", kRate, 6, audio::SampleFormat::F32, std::vector<float>(kFrames * 6, 0.0f),
                        std::nullopt, c.bed),
        test::write_wav(dir / "Pads.wav", kRate, c.channels, audio::SampleFormat::F32, narrow, std::nullopt, c.mask)};
    if (c.second_bed) {
      inputs.push_back(test::write_wav(dir / "Bed 2.wav", kRate, 6, audio::SampleFormat::F32,
                                       std::vector<float>(kFrames * 6, 0.0f), std::nullopt, *c.second_bed));
    }
    const std::atomic<bool> cancel{false};
    const StemOutput bed{
        .channels = 6, .rate = kRate, .format = audio::SampleFormat::F32, .name = "Bed", .frames = kFrames};
    ASSERT_TRUE(render_stem_mix(inputs, dir / "Bed stem.wav", bed, cancel));

    const auto header = audio::read_pcm_header(dir / "Bed stem.wav", audio::AudioContainer::Wav);
    ASSERT_TRUE(header);
    // The stem keeps the first bed's mask unless the row says otherwise. Beds at the back and on
    // the sides give 0x3F, the first one's; beds that disagree give 0, which claims no speakers.
    EXPECT_EQ(header->channel_mask, c.written.value_or(c.bed));
    const auto back = test::decode_wav(dir / "Bed stem.wav");
    ASSERT_EQ(back.samples.size(), kFrames * 6);
    std::vector<float> expected(6, 0.0f);
    for (std::size_t ch = 0; ch < c.channels; ++ch)
      expected[static_cast<std::size_t>(c.lands_on[ch])] = 0.0625f * static_cast<float>(ch + 1);
    for (std::size_t ch = 0; ch < 6; ++ch) EXPECT_EQ(back.samples[10 * 6 + ch], expected[ch]) << "bed channel " << ch;
  }
}

// Inputs of different lengths in a longer stem: up to frame 2000 both sound, up to 3000 the stereo
// one alone, and from there to 12000 there is silence. The mono input goes to both channels at
// full level, without being turned down for the spread.
TEST(RenderStemMix, SumsExactlyAndSpreadsMono) {
  for (const auto format : {audio::SampleFormat::F32, audio::SampleFormat::I24}) {
    SCOPED_TRACE(audio::sample_format_name(format));
    TempDir dir;
    const auto stereo = test::exact_signal(3000, 2, 4);
    const auto mono = test::exact_signal(2000, 1, 5);
    const std::vector<fs::path> inputs = {test::write_wav(dir / "a.wav", kRate, 2, format, stereo),
                                          test::write_wav(dir / "b.wav", kRate, 1, format, mono)};
    const std::atomic<bool> cancel{false};
    const StemOutput drums{.channels = 2, .rate = kRate, .format = format, .name = "Drums", .frames = 12000};
    // The first try must fail: render_stem_mix doesn't make the folder it writes into, so the
    // caller has to do that beforehand.
    const auto sum = render_stem_mix(inputs, dir / "Stems/Drums.wav", drums, cancel);
    ASSERT_FALSE(sum) << "the Stems folder doesn't exist yet";
    fs::create_directories(dir / "Stems");
    const auto rendered = render_stem_mix(inputs, dir / "Stems/Drums.wav", drums, cancel);
    ASSERT_TRUE(rendered) << message_of(rendered);

    const auto back = test::decode_wav(dir / "Stems/Drums.wav");
    ASSERT_EQ(back.channels, 2u);
    ASSERT_EQ(back.samples.size(), 12000u * 2);
    float peak = 0;
    for (std::size_t f = 0; f < 12000; ++f) {
      for (std::size_t ch = 0; ch < 2; ++ch) {
        const float expected = (f < 3000 ? stereo[f * 2 + ch] : 0.0f) + (f < 2000 ? mono[f] : 0.0f);
        peak = std::max(peak, std::fabs(expected));
        ASSERT_EQ(back.samples[f * 2 + ch], expected) << "frame " << f;
      }
    }
    EXPECT_EQ(rendered->file, "Drums.wav");
    EXPECT_EQ(rendered->over_samples, 0u);
    EXPECT_TRUE(rendered->over_spans.empty());
    // The peak comes from the samples the test added up itself, so the reported figure is checked
    // independently of the stem's own report. In dBFS a peak of 0.5 is about -6.02.
    EXPECT_DOUBLE_EQ(rendered->peak_dbfs, 20 * std::log10(static_cast<double>(peak)));
    EXPECT_EQ(rendered->said, fmt::format("Drums peaks at {:.1f} dBFS.", rendered->peak_dbfs));
  }
}

// Two mono 32-bit float tracks of 4800 frames, summed into a stereo float stem "Music" in `dir`.
Result<StemSum> float_music(const TempDir& dir, const std::vector<float>& a, const std::vector<float>& b) {
  const std::vector<fs::path> inputs = {test::write_wav(dir / "a.wav", kRate, 1, audio::SampleFormat::F32, a),
                                        test::write_wav(dir / "b.wav", kRate, 1, audio::SampleFormat::F32, b)};
  const std::atomic<bool> cancel{false};
  return render_stem_mix(
      inputs, dir / "Music.wav",
      {.channels = 2, .rate = kRate, .format = audio::SampleFormat::F32, .name = "Music", .frames = 4800}, cancel);
}

// True for an empty list too, so the number of samples has to be checked separately where it
// matters.
bool all_finite(const std::vector<float>& samples) {
  return std::all_of(samples.begin(), samples.end(), [](float v) { return std::isfinite(v); });
}

// A float track holding a NaN and an infinity adds silence at those samples: the stem stays numbers, its peak and
// sentence those of what sounds.
TEST(RenderStemMix, SamplesThatAreNoNumbersAddSilence) {
  TempDir dir;
  auto spoilt = std::vector<float>(4800, 0.25f);
  spoilt[100] = std::numeric_limits<float>::quiet_NaN();
  spoilt[200] = std::numeric_limits<float>::infinity();
  const auto sum = float_music(dir, spoilt, std::vector<float>(4800, 0.25f));
  ASSERT_TRUE(sum) << message_of(sum);
  EXPECT_NEAR(sum->peak_dbfs, 20 * std::log10(0.5), 1e-4);
  EXPECT_EQ(sum->said, "Music peaks at -6.0 dBFS.");
  const auto back = test::decode_wav(dir / "Music.wav");
  ASSERT_EQ(back.samples.size(), 4800u * 2);
  EXPECT_TRUE(all_finite(back.samples));
  // At frame 100 the NaN counts as 0 and the other track's 0.25 is left alone; at frame 300 both
  // sound and give 0.5. The second check reads the right channel, so the spread of a mono track is
  // covered as well.
  EXPECT_EQ(back.samples[100 * 2], 0.25f);
  EXPECT_EQ(back.samples[200 * 2 + 1], 0.25f);
  EXPECT_EQ(back.samples[300 * 2], 0.5f);
}

// Two float tracks far beyond full scale add up past the largest float: the stem stops there, and its peak and
// sentence stay numbers.
TEST(RenderStemMix, ASumPastTheLargestFloatStopsThere) {
  TempDir dir;
  // 2e38 + 2e38 is 4e38, above the largest float of about 3.4e38, so a plain float sum would be
  // infinite although each input is finite.
  const auto huge = std::vector<float>(4800, 2e38f);
  const auto sum = float_music(dir, huge, huge);
  ASSERT_TRUE(sum) << message_of(sum);
  EXPECT_TRUE(std::isfinite(sum->peak_dbfs));
  EXPECT_EQ(sum->said.find("inf"), std::string::npos) << sum->said;
  EXPECT_TRUE(all_finite(test::decode_wav(dir / "Music.wav").samples));
}

// Two tracks at 0.5 add up to full scale; where both burst to 0.6 they go over. The bursts at 0.5 s and
// 0.52 s lie closer than 50 ms and read as one stretch; the one at 2 s is its own.
std::vector<fs::path> clipping_pair(const TempDir& dir, audio::SampleFormat format) {
  // At 48 kHz these run from 0.50 to 0.51 s, 0.52 to 0.53 s and 2.00 to 2.02 s. The gap between
  // the first two is 480 frames, or 10 ms.
  const std::vector<std::pair<std::size_t, std::size_t>> bursts = {{24000, 480}, {24960, 480}, {96000, 960}};
  const auto track = signal_with_bursts(144000, 0.5f, 0.6f, bursts);
  return {test::write_wav(dir / "a.wav", kRate, 1, format, track),
          test::write_wav(dir / "b.wav", kRate, 1, format, track)};
}

TEST(RenderStemMix, ReportsWhereTheSumGoesOver) {
  struct Case {
    audio::SampleFormat format;
    std::string_view ending;
    float written_peak;
  };
  const Case cases[] = {{audio::SampleFormat::I16, kClippedInFile, 1.0f},
                        {audio::SampleFormat::I24, kClippedInFile, 1.0f},
                        {audio::SampleFormat::F32, kKeptInFloat, 1.2f}};
  for (const auto& c : cases) {
    SCOPED_TRACE(audio::sample_format_name(c.format));
    TempDir dir;
    const auto inputs = clipping_pair(dir, c.format);
    const std::atomic<bool> cancel{false};
    const auto sum = render_stem_mix(
        inputs, dir / "Mix.wav",
        {.channels = 2, .rate = kRate, .format = c.format, .name = "Full Mix", .frames = 150000}, cancel);
    ASSERT_TRUE(sum) << message_of(sum);
    // Counted for each channel: 1920 frames go over in both channels, which gives 3840. The
    // stretches that add up to exactly 1.0 don't count as over.
    EXPECT_EQ(sum->over_samples, (480u + 480u + 960u) * 2);
    ASSERT_EQ(sum->over_spans.size(), 2u);
    EXPECT_DOUBLE_EQ(sum->over_spans[0].first, 0.5);
    // The first span ends where the second burst does and takes in the 10 ms between them,
    // although the samples there are not over and don't add to the count.
    EXPECT_DOUBLE_EQ(sum->over_spans[0].second, 0.53);
    EXPECT_DOUBLE_EQ(sum->over_spans[1].first, 2.0);
    EXPECT_DOUBLE_EQ(sum->over_spans[1].second, 2.02);
    // The reported peak is that of the sum before it is cut off, so it is the same for the three
    // formats. 20 × log10(1.2) is 1.58, shown as +1.6. The tolerance leaves room for 0.6 being
    // rounded to a 16-bit step.
    EXPECT_NEAR(sum->peak_dbfs, 20 * std::log10(1.2), 1e-3);
    // Comparing the position with 0 requires the sentence to start this way. Times are given in
    // whole seconds, so a span starting at 0.5 s reads 0:00.
    EXPECT_EQ(sum->said.find("Full Mix goes over full scale at 0:00 and 0:02 (+1.6 dBFS)"), 0u) << sum->said;
    EXPECT_TRUE(sum->said.ends_with(c.ending)) << sum->said;

    const auto back = test::decode_wav(dir / "Mix.wav");
    // The file itself does differ by format: the integer stems stop at full scale, and the float
    // stem keeps 1.2.
    EXPECT_NEAR(*std::max_element(back.samples.begin(), back.samples.end()), c.written_peak, 1e-4);
  }
}

// A mono track grouped with a 5.1 one is heard in the front pair; feeding it to every channel would put it in the
// centre, the LFE and the surrounds at full level.
TEST(RenderStemMix, AMonoInputOfAWideMixGoesToTheFrontPairOnly) {
  TempDir dir;
  const std::vector<fs::path> inputs = {
      test::write_wav(dir / "strings.wav", kRate, 6, audio::SampleFormat::F32, test::exact_signal(100, 6, 1)),
      test::write_wav(dir / "cello.wav", kRate, 1, audio::SampleFormat::F32, std::vector<float>(100, 0.25f))};
  const std::atomic<bool> cancel{false};
  const auto sum = render_stem_mix(
      inputs, dir / "Strings.wav",
      {.channels = 6, .rate = kRate, .format = audio::SampleFormat::F32, .name = "Strings", .frames = 100}, cancel);
  ASSERT_TRUE(sum) << message_of(sum);
  const auto strings = test::decode_wav(inputs[0]);
  const auto back = test::decode_wav(dir / "Strings.wav");
  ASSERT_EQ(back.samples.size(), strings.samples.size());
  for (std::size_t i = 0; i < back.samples.size(); ++i) {
    // Samples are interleaved, so i % 6 is the channel, and 0 and 1 are the front left and right.
    // There the cello is added at its full 0.25; the other four channels must hold the strings
    // alone.
    const float cello = i % 6 < 2 ? 0.25f : 0.0f;
    ASSERT_NEAR(back.samples[i], strings.samples[i] + cello, 1e-6) << "sample " << i << ", channel " << i % 6;
  }
}

// The mix doesn't resample: its inputs must already be at its rate, which copy_stem_track sees to
// beforehand. The message names the input that doesn't fit, and no stem is left even though the
// first input was fine.
TEST(RenderStemMix, RefusesAnInputAtAnotherRate) {
  TempDir dir;
  const std::vector<fs::path> inputs = {
      test::write_wav(dir / "a.wav", kRate, 1, audio::SampleFormat::I24, test::exact_signal(100, 1, 1)),
      test::write_wav(dir / "b.wav", 44100, 1, audio::SampleFormat::I24, test::exact_signal(100, 1, 2))};
  const std::atomic<bool> cancel{false};
  const auto sum = render_stem_mix(
      inputs, dir / "Mix.wav",
      {.channels = 1, .rate = kRate, .format = audio::SampleFormat::I24, .name = "Mix", .frames = 100}, cancel);
  EXPECT_EQ(message_of(sum), "b.wav is at 44100 Hz, not the mix's 48000 Hz, so it can't be added in");
  EXPECT_FALSE(fs::exists(dir / "Mix.wav"));
}

TEST(RenderStemMix, CancelLeavesNoOutput) {
  TempDir dir;
  const std::vector<fs::path> inputs = {
      test::write_wav(dir / "a.wav", kRate, 1, audio::SampleFormat::I24, test::exact_signal(100, 1, 1))};
  const std::atomic<bool> cancel{true};
  const auto sum = render_stem_mix(
      inputs, dir / "Mix.wav",
      {.channels = 1, .rate = kRate, .format = audio::SampleFormat::I24, .name = "Mix", .frames = 20000}, cancel);
  ASSERT_FALSE(sum);
  EXPECT_TRUE(sum.error().is<error::Cancelled>());
  // Listing the folder, and not just asking for Mix.wav, would also show a partial file under
  // another name.
  EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"a.wav"});
}

TEST(MeasureStemSum, AgreesWithTheRenderedSum) {
  TempDir dir;
  const auto inputs = clipping_pair(dir, audio::SampleFormat::F32);
  const std::atomic<bool> cancel{false};
  const StemOutput mix{
      .channels = 2, .rate = kRate, .format = audio::SampleFormat::F32, .name = "Mix", .frames = 150000};
  const auto rendered = render_stem_mix(inputs, dir / "Mix.wav", mix, cancel);
  ASSERT_TRUE(rendered) << message_of(rendered);
  // The second value of a source is its lead in frames. The gain is left out here, which adds the
  // source unchanged.
  const std::vector<StemSource> sources = {{inputs[0], 0}, {inputs[1], 0}};
  auto measured = measure_stem_sum(sources, mix, cancel);
  ASSERT_TRUE(measured) << message_of(measured);
  EXPECT_EQ(measured->file, "");
  // Nothing was written, so there is no file name to report. Filling it in lets a single
  // comparison cover the remaining members, sentence and spans included.
  measured->file = rendered->file;
  EXPECT_EQ(*measured, *rendered);
  EXPECT_EQ(names_in(dir.path()), (std::vector<std::string>{"Mix.wav", "a.wav", "b.wav"}));
}

// The planner's view (original sources, one at 44.1 kHz, placed by their leads) against what the run makes of
// them: converted copies, padded from bar 1, summed.
TEST(MeasureStemSum, ConvertsAndPlacesSourcesAsTheRunWould) {
  TempDir dir;
  // The burst starts at 4410 / 44100 = 0.1 s and lasts 10 ms. Added to the steady 0.4 of the other
  // source it reaches 1.1 and goes over; outside it the sum is 0.9.
  const auto burst = signal_with_bursts(44100, 0.5f, 0.7f, {{4410, 441}});
  const auto slow = test::write_wav(dir / "src/Slow.wav", 44100, 1, audio::SampleFormat::F32, burst);
  const auto fast = test::write_wav(dir / "src/Fast.wav", kRate, 1, audio::SampleFormat::F32,
                                    signal_with_bursts(48000, 0.4f, 0.4f, {}));
  const std::uint64_t slow_frames = audio::resampled_length(44100, 44100, kRate);
  // Frames at the mix's rate, even for the source at 44.1 kHz: 2400 / 48000 is 50 ms. Read at the
  // source's rate it would be 54.4 ms, and the burst would fall outside the 1 ms allowed at the
  // end.
  const std::uint64_t lead = 2400;
  const std::uint64_t target = lead + slow_frames;
  const std::atomic<bool> cancel{false};

  auto slow_track = copy_plan_track(slow, slow_frames, audio::convert_action::Convert{"44.1 kHz → 48 kHz"});
  auto fast_track = copy_plan_track(fast, 48000, audio::convert_action::Copy{});
  // Without a name of its own this copy would go to the place of the slow track's.
  fast_track.file = ".vorn/parts/002.wav";
  ASSERT_TRUE(copy_stem_track(slow_track, kRate, audio::SampleFormat::F32, dir / "work", cancel));
  ASSERT_TRUE(copy_stem_track(fast_track, kRate, audio::SampleFormat::F32, dir / "work", cancel));
  fs::create_directories(dir / "work/.vorn/tracks");
  const std::vector<fs::path> padded = {dir / "work/.vorn/tracks/001.wav", dir / "work/.vorn/tracks/002.wav"};
  ASSERT_TRUE(pad_track_part(
      dir / "work/.vorn/parts/001.wav", padded[0], lead,
      {.channels = 1, .rate = kRate, .format = audio::SampleFormat::F32, .name = "Slow", .frames = target}, cancel));
  ASSERT_TRUE(pad_track_part(
      dir / "work/.vorn/parts/002.wav", padded[1], 0,
      {.channels = 1, .rate = kRate, .format = audio::SampleFormat::F32, .name = "Fast", .frames = target}, cancel));
  const StemOutput mix{
      .channels = 2, .rate = kRate, .format = audio::SampleFormat::F32, .name = "Mix", .frames = target};
  const auto rendered = render_stem_mix(padded, dir / "work/Mix.wav", mix, cancel);
  ASSERT_TRUE(rendered) << message_of(rendered);
  // If nothing went over, both span lists would be empty: comparing them would show little, and
  // front() below would have no element to return.
  ASSERT_GT(rendered->over_samples, 0u);

  // These are the untouched sources. Unlike render_stem_mix, which turns away an input at another
  // rate, the measurement takes the 44.1 kHz file and converts it as it reads.
  const std::vector<StemSource> sources = {{slow, lead}, {fast, 0}};
  const auto measured = measure_stem_sum(sources, mix, cancel);
  ASSERT_TRUE(measured) << message_of(measured);
  EXPECT_EQ(measured->over_samples, rendered->over_samples);
  EXPECT_EQ(measured->over_spans, rendered->over_spans);
  EXPECT_NEAR(measured->peak_dbfs, rendered->peak_dbfs, 1e-6);
  EXPECT_EQ(measured->said, rendered->said);
  // The burst starts at 0.1 s of the slow source, which itself starts 50 ms in.
  EXPECT_NEAR(measured->over_spans.front().first, 0.15, 0.001);
}

TEST(MeasureStemSum, EachSourceTakesItsOwnGain) {
  TempDir dir;
  const std::vector<float> loud(1000, 0.6f);
  const auto a = test::write_wav(dir / "a.wav", kRate, 1, audio::SampleFormat::F32, loud);
  const auto b = test::write_wav(dir / "b.wav", kRate, 1, audio::SampleFormat::F32, loud);
  const StemOutput mix{.channels = 1, .rate = kRate, .format = audio::SampleFormat::I24, .name = "Mix", .frames = 1000};
  const std::atomic<bool> cancel{false};
  struct Case {
    float gain_b;
    std::uint64_t overs;
    double peak;  // linear
  };
  // With b at gain 1 the sum is 1.2, and all 1000 samples of the mono mix are over; at 0.5 it is
  // 0.6 + 0.3 = 0.9; at -1 the two cancel. The first source has no gain written and counts in full
  // in each row.
  for (const auto& c : {Case{1.0f, 1000, 1.2}, Case{0.5f, 0, 0.9}, Case{-1.0f, 0, 0.0}}) {
    const std::vector<StemSource> sources = {{a, 0}, {b, 0, c.gain_b}};
    const auto measured = measure_stem_sum(sources, mix, cancel);
    ASSERT_TRUE(measured) << message_of(measured);
    EXPECT_EQ(measured->over_samples, c.overs) << c.gain_b;
    // Silence has no peak in decibels, as the logarithm of 0 is minus infinity, so the row that
    // cancels out checks the count alone.
    if (c.peak > 0) {
      EXPECT_NEAR(measured->peak_dbfs, 20.0 * std::log10(c.peak), 1e-4) << c.gain_b;
    }
  }
}

// A source that is there and can be read still gives Cancelled and no partial figures when the
// flag is set from the start.
TEST(MeasureStemSum, CancelledBeforeReading) {
  TempDir dir;
  const std::vector<StemSource> sources = {
      {test::write_wav(dir / "a.wav", kRate, 1, audio::SampleFormat::I24, test::exact_signal(100, 1, 1)), 0}};
  const std::atomic<bool> cancel{true};
  const auto measured = measure_stem_sum(
      sources, {.channels = 1, .rate = kRate, .format = audio::SampleFormat::I24, .name = "Mix", .frames = 100},
      cancel);
  ASSERT_FALSE(measured);
  EXPECT_TRUE(measured.error().is<error::Cancelled>());
}

TEST(NamesPercussion, FindsAPercussionWord) {
  struct Case {
    std::string_view name;
    bool percussion;
  };
  // A whole word has to match, in any case. Spaces, underscores, hyphens, full stops and the
  // middle dot, two bytes in UTF-8, end a word; a digit doesn't, so "tambourine2" is no match
  // while "Percussion_01" is. "percussive" shows that a shared beginning isn't enough, and "Drums"
  // that a drum kit isn't counted as percussion.
  const Case cases[] = {
      {"Conga Loop", true},
      {"Percussion_01", true},
      {"Drums", false},
      {"tambourine2", false},
      {"SHAKER-l", true},
      {"Tamb (2)", true},
      {"Kick In", false},
      {"percussive hits", false},
      {"Perc.Bus", true},
      {"Cowbell", true},
      {"", false},
      {"02 Udu", true},
      {"Bongos", true},
      {"Triangles", false},
      {"Woodblock·Hit", true},
      {"Caxixi", false},
  };
  for (const auto& c : cases) EXPECT_EQ(names_percussion(c.name), c.percussion) << c.name;
}

}  // namespace
}  // namespace vorn::stems
