/*
 * Runs whole conversions on WAV files written into a temporary folder and checks both what
 * run_conversions answers and what it leaves on disk. A case writes its sources, turns them into
 * assets with `scanned`, builds a request with `to_48k`, creates the `Out` folder and then runs.
 * The assets come before any later change to a source, because that gap between scan and run is
 * what the changed-source cases are about. Failures are compared as whole messages through
 * `message_of`, and refusals also have to leave `Out` empty.
 */
#include "core/convert/run.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <numbers>
#include <set>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "core/audio/probe.hpp"
#include "core/base/text.hpp"
#include "core/convert/plan.hpp"
#include "tests/support/bytes.hpp"
#include "tests/support/file_tree.hpp"
#include "tests/support/name_taken.hpp"
#include "tests/support/stem_assets.hpp"
#include "tests/support/temp_dir.hpp"
#include "tests/support/wav_files.hpp"

namespace vorn::convert {
namespace {

namespace fs = std::filesystem;
using test::TempDir;

// The asset the scan makes of one WAV: what the plan is made from, and what stays as it was scanned when the
// file changes afterwards.
scan::Asset scanned(const fs::path& root, const std::string& rel) {
  auto a = test::probed_wav_asset(root, rel);
  // EXPECT rather than ASSERT, because ASSERT's bare return compiles only in a function returning
  // void. A failed probe is reported with the file's name and the asset is still handed back.
  EXPECT_TRUE(a.audio) << rel;
  return a;
}

// Sets three fields and leaves the rest at their defaults. The rate can be overwritten afterwards,
// also with nullopt to ask for the source's own rate.
ConvertRequest to_48k(const fs::path& destination, audio::SampleFormat format) {
  ConvertRequest request;
  request.destination = destination;
  request.sample_rate = 48000;
  request.format = format;
  return request;
}

// Lists one level deep and includes folders, so a leftover working folder shows up too. Sorted
// because directory_iterator gives no fixed order. It throws when the folder is missing, so a
// destination that may be gone has to be checked with fs::exists instead.
std::vector<std::string> entries_of(const fs::path& folder) {
  std::vector<std::string> out;
  for (const auto& entry : fs::directory_iterator(folder)) out.push_back(entry.path().filename().string());
  std::sort(out.begin(), out.end());
  return out;
}

// Gives success a text as well, so one string comparison covers both outcomes and a mismatch
// prints the real error.
std::string message_of(const Result<ConvertSummary>& r) { return r ? "ok" : core_error_message(r.error()); }

void ignore_progress(const progress::ConvertEvent&) {}

// A stereo 32-bit float mix whose tone peaks at `peak` (2.0 is +6 dBFS); answers how many of its samples lie over
// full scale.
std::uint64_t float_mix_peaking_at(const fs::path& path, float peak) {
  // Interleaved stereo: 4800 frames, 9600 samples, a tenth of a second at 48 kHz.
  std::vector<float> samples(2 * 4800);
  for (std::size_t i = 0; i < samples.size(); ++i) {
    // Integer division turns the sample index into a frame index, so both channels carry the same
    // value: samples 6 and 7 are both frame 3.
    const double t = static_cast<double>(i / 2) / 48000;
    // 100 Hz at 48 kHz is 480 frames a cycle, so the buffer holds ten full cycles and reaches the
    // peak itself, for example at frame 120.
    samples[i] = peak * static_cast<float>(std::sin(2 * std::numbers::pi * 100 * t));
  }
  test::write_wav(path, 48000, 2, audio::SampleFormat::F32, samples);
  // Strictly over 1.0: a tone peaking at exactly full scale counts as zero. At peak 2.0, samples
  // count where the sine is beyond 0.5 either way, about two thirds of them.
  return static_cast<std::uint64_t>(
      std::count_if(samples.begin(), samples.end(), [](float s) { return std::abs(s) > 1.0f; }));
}

TEST(RunConversions, AFloatFileOverFullScaleIsNeverClippedIntoIntegers) {
  struct Case {
    audio::SampleFormat format;
    float peak;
    bool refused;
  };
  // Two integer formats with overs are refused. The float target can hold values beyond 1.0, and a
  // peak of exactly 1.0 is the boundary that 24-bit still has to accept.
  const Case cases[] = {{audio::SampleFormat::I24, 2.0f, true},
                        {audio::SampleFormat::I16, 1.1f, true},
                        {audio::SampleFormat::F32, 2.0f, false},
                        {audio::SampleFormat::I24, 1.0f, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(fmt::format("{} at {}", audio::sample_format_name(c.format), c.peak));
    TempDir dir;
    const fs::path root = dir / "Hot";
    const std::uint64_t overs = float_mix_peaking_at(root / "hot mix.wav", c.peak);
    fs::create_directories(dir / "Out");
    const std::vector<scan::Asset> assets = {scanned(root, "hot mix.wav")};
    // Const and false, so the run can't end by cancellation and a failure has to come from the
    // case itself.
    const std::atomic<bool> cancel{false};
    auto summary = run_conversions(root, assets, to_48k(dir / "Out", c.format), cancel, ignore_progress);
    if (!c.refused) {
      EXPECT_TRUE(summary) << message_of(summary);
      continue;
    }
    // Makes sure the source really is over full scale, so the message below can't match on a count
    // of zero.
    ASSERT_GT(overs, 0u);
    // The expected count comes from the samples as generated, over both channels. Source and
    // target are both 48 kHz, so no resampling shifts the peaks and the numbers can agree exactly.
    EXPECT_EQ(message_of(summary),
              fmt::format("hot mix.wav: {} samples would go over full scale as {}-bit, so it would be clipped. Nothing "
                          "was written: lower its level first, or choose 32-bit float.",
                          grouped_digits(overs), audio::sample_format_bits(c.format)));
    EXPECT_TRUE(entries_of(dir / "Out").empty());
  }
}

TEST(RunConversions, ADestinationDeletedPartWayIsAFailureNotAFolderMadeAgain) {
  TempDir dir;
  const fs::path root = dir / "Takes";
  std::vector<scan::Asset> assets;
  for (const char* name : {"take 1.wav", "take 2.wav", "take 3.wav"}) {
    // 44.1 kHz 16-bit sources differ from the request in rate and depth, so there is real
    // conversion work for all three.
    test::write_wav(root / name, 44100, 2, audio::SampleFormat::I16, test::exact_signal(4410, 2, 1));
    assets.push_back(scanned(root, name));
  }
  fs::create_directories(dir / "Out");
  const std::atomic<bool> cancel{false};
  // The user deletes the destination once the first file is in.
  const auto delete_after_first = [&](const progress::ConvertEvent& event) {
    // Other kinds of event give a null pointer and are passed over. With `done` at 1 of three
    // files, two are still to come when the folder disappears.
    const auto* file = std::get_if<progress::convert_event::File>(&event);
    if (file != nullptr && file->done == 1) fs::remove_all(dir / "Out");
  };
  auto summary =
      run_conversions(root, assets, to_48k(dir / "Out", audio::SampleFormat::I24), cancel, delete_after_first);
  EXPECT_EQ(message_of(summary),
            "The folder the converted files were going into was moved or deleted while converting. Nothing was "
            "kept: convert again.");
  // Creating missing parent folders while writing a later file would bring `Out` back, which this
  // rules out.
  EXPECT_FALSE(fs::exists(dir / "Out"));
}

// Another conversion into the same place finishes first, once this one has converted everything.
TEST(RunConversions, ARunWhoseNameIsTakenJustBeforeItLandsEndsUnderTheNextFreeName) {
  TempDir dir;
  const fs::path root = dir / "Takes";
  std::vector<scan::Asset> assets;
  for (const char* name : {"take 1.wav", "take 2.wav"}) {
    test::write_wav(root / name, 44100, 2, audio::SampleFormat::I16, test::exact_signal(4410, 2, 1));
    assets.push_back(scanned(root, name));
  }
  fs::create_directories(dir / "Out");
  const ConvertRequest request = to_48k(dir / "Out", audio::SampleFormat::I24);
  // Planned here just to learn which folder name the run will go for first. The run gets the same
  // assets and request, so it arrives at the same name while `Out` is still empty.
  const auto plan = plan_conversions(root, assets, request);
  ASSERT_TRUE(plan) << core_error_message(plan.error());
  const test::NameTakenBeforeRename taken(plan->out_dir);
  const std::atomic<bool> cancel{false};

  auto summary = run_conversions(root, assets, request, cancel, ignore_progress);
  // Without this the test could pass on a run that met no collision at all.
  ASSERT_TRUE(taken.happened());
  ASSERT_TRUE(summary) << message_of(summary);
  const fs::path folder = dir / "Out" / (plan->folder_name + " 2");
  EXPECT_EQ(summary->out_dir, folder);
  ASSERT_EQ(summary->outputs.size(), 2u);
  for (const auto& output : summary->outputs) {
    EXPECT_EQ(output.path.parent_path(), folder);
    EXPECT_TRUE(fs::is_regular_file(output.path)) << output.path;
  }
  // The folder that got there first holds its own file and nothing else: the run neither merged
  // into it nor replaced it.
  EXPECT_EQ(test::tree_of(plan->out_dir), (std::set<std::string>{"theirs.txt"}));
  // The plain name is a prefix of the one ending in " 2", so it sorts first.
  EXPECT_EQ(entries_of(dir / "Out"), (std::vector<std::string>{plan->folder_name, folder.filename()}))
      << "no working folder left";
}

TEST(RunConversions, ACopyWhoseSourceChangedSinceTheScanIsRefused) {
  struct Case {
    const char* change;
    std::uint32_t rate;
    std::uint16_t channels;
    audio::SampleFormat format;
  };
  // Each saved again under the same name and length, in a form the 48 kHz 24-bit stereo folder isn't.
  const Case cases[] = {{"a lower rate", 44100, 2, audio::SampleFormat::I24},
                        {"16-bit", 48000, 2, audio::SampleFormat::I16},
                        {"mono", 48000, 1, audio::SampleFormat::I24}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.change);
    TempDir dir;
    const fs::path root = dir / "Ready";
    // Already in the form the request asks for, so the plan has nothing to convert and the file
    // can be copied as it is.
    test::write_wav(root / "mix.wav", 48000, 2, audio::SampleFormat::I24, test::exact_signal(24000, 2, 1));
    const std::vector<scan::Asset> assets = {scanned(root, "mix.wav")};
    // Still 24,000 frames. In the lower-rate case even the audio data keeps its size, 24,000 × 2 ×
    // 3 = 144,000 bytes, so a size comparison wouldn't notice the change.
    test::write_wav(root / "mix.wav", c.rate, c.channels, c.format, test::exact_signal(24000, c.channels, 2));
    fs::create_directories(dir / "Out");
    const std::atomic<bool> cancel{false};
    auto summary =
        run_conversions(root, assets, to_48k(dir / "Out", audio::SampleFormat::I24), cancel, ignore_progress);
    EXPECT_EQ(message_of(summary),
              "mix.wav has changed since the folder was scanned. Nothing was written: scan the folder again, then "
              "convert.");
    EXPECT_TRUE(entries_of(dir / "Out").empty());
  }
}

TEST(RunConversions, AConversionWhoseSourceChangedLengthSinceTheScanIsRefusedAsChanged) {
  struct Case {
    const char* change;
    std::uint64_t frames;
    std::optional<std::uint32_t> rate;  // none: the source's own
  };
  // Saved again in the same form, but longer or shorter than the scan found it (24,000 frames at 44.1 kHz).
  const Case cases[] = {{"longer, resampled", 30000, 48000},
                        {"shorter, resampled", 12000, 48000},
                        {"longer, at its rate", 30000, std::nullopt}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.change);
    TempDir dir;
    const fs::path root = dir / "Takes";
    test::write_wav(root / "take.wav", 44100, 2, audio::SampleFormat::I24, test::exact_signal(24000, 2, 1));
    const std::vector<scan::Asset> assets = {scanned(root, "take.wav")};
    // Rate, channels and depth stay as scanned, so the frame count is the property that gives the
    // change away.
    test::write_wav(root / "take.wav", 44100, 2, audio::SampleFormat::I24, test::exact_signal(c.frames, 2, 2));
    fs::create_directories(dir / "Out");
    // 16-bit from a 24-bit source, so the case that keeps the source's rate is still a conversion
    // and not a copy.
    ConvertRequest request = to_48k(dir / "Out", audio::SampleFormat::I16);
    request.sample_rate = c.rate;
    const std::atomic<bool> cancel{false};
    auto summary = run_conversions(root, assets, request, cancel, ignore_progress);
    EXPECT_EQ(message_of(summary),
              "take.wav has changed since the folder was scanned. Nothing was written: scan the folder again, then "
              "convert.");
    EXPECT_TRUE(entries_of(dir / "Out").empty());
  }
}

TEST(RunConversions, TwentyFourBitsIn32BitWordsAreConvertedToA24BitFileNotCopied) {
  TempDir dir;
  const fs::path root = dir / "Wide";
  std::string data;
  // Puts a 24-bit value in the upper bits of each word and leaves the low byte zero: i = 1 gives
  // 7919, 0x1EEF, stored as 0x001EEF00. The largest product, 9599 × 7919, is about 76 million and
  // fits in 32 bits.
  for (std::uint32_t i = 0; i < 2 * 4800; ++i) data += test::le32(((i * 7919u) % 0xFFFFFFu) << 8);
  fs::create_directories(root);
  // 8 bytes a frame is two channels of 32-bit words, of which 24 bits are valid. The temporary
  // stream closes at the end of the statement, so the file is complete before it is scanned.
  std::ofstream(root / "wide.wav", std::ios::binary) << test::wav_file(
      test::riff_chunk("fmt ", test::extensible_fmt_body(1, 2, 48000, 8, 32, 24)) + test::riff_chunk("data", data));
  const std::vector<scan::Asset> assets = {scanned(root, "wide.wav")};
  ASSERT_EQ(assets[0].audio->bits_per_sample, 24u) << "the scan reads it as 24-bit";

  auto plan = plan_conversions(root, assets, to_48k(dir.path(), audio::SampleFormat::I24));
  ASSERT_TRUE(plan);
  // Points into `plan`, which has to stay alive while it is used. Null means another action was
  // chosen.
  const auto* conversion = std::get_if<audio::convert_action::Convert>(&plan->items[0].action);
  ASSERT_NE(conversion, nullptr) << "a byte copy would be a 32-bit file";
  EXPECT_EQ(conversion->changes, "24-bit in 32-bit words → 24-bit");

  fs::create_directories(dir / "Out");
  const std::atomic<bool> cancel{false};
  auto summary = run_conversions(root, assets, to_48k(dir / "Out", audio::SampleFormat::I24), cancel, ignore_progress);
  ASSERT_TRUE(summary) << message_of(summary);
  EXPECT_EQ(summary->converted, 1u);
  const fs::path out = summary->out_dir / "wide.wav";
  auto header = audio::read_pcm_header(out, audio::AudioContainer::Wav);
  ASSERT_TRUE(header);
  // Three bytes a sample shows the words were really packed, which the reported bit depth alone
  // wouldn't tell.
  EXPECT_EQ(header->bytes_per_sample, 3u);
  EXPECT_EQ(header->frames(), 4800u);
  // Holds exactly because the dropped low byte was zero and the rate is unchanged: 0x001EEF00
  // becomes 0x001EEF, the same level.
  EXPECT_EQ(test::decode_wav(out).samples, test::decode_wav(root / "wide.wav").samples) << "every sample as it was";
}

}  // namespace
}  // namespace vorn::convert
