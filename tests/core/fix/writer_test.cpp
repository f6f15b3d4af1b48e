/*
 * Runs the fix writer against real files in a temporary folder and checks what it leaves on disk.
 * A typical test writes sources under a Delivery's root, describes the wanted result as a plan,
 * hands the plan to fix_one_file or apply_fix_plan, then reads the building folder back. Audio is
 * compared through decoded samples, layout through the folder tree, and metadata through the raw
 * RIFF chunks. The chunk builders in the second half serve twice, making a source file and then
 * spelling out the bytes expected after conversion. Sums read files made earlier in the run, so
 * calls to fix_one_file must follow the order of dependence.
 */
#include "core/fix/writer.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <numbers>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "core/audio/pcm.hpp"
#include "core/os/digest.hpp"
#include "core/tags/tag_io.hpp"
#include "tests/support/bytes.hpp"
#include "tests/support/delivery_folder.hpp"
#include "tests/support/file_tree.hpp"
#include "tests/support/fix_plans.hpp"
#include "tests/support/temp_dir.hpp"
#include "tests/support/tools.hpp"
#include "tests/support/wav_files.hpp"

namespace vorn::fix {
namespace {

namespace fs = std::filesystem;
using audio::SampleFormat;
using test::converted_file;
using test::copied_file;
using test::plan_over;
using test::summed_file;

// A delivery folder "Album" inside a temporary destination, and the folder a copy is built in.
struct Delivery {
  // Must stay the first member: root and folder are initialised from it, and C++ initialises
  // members in the order they are declared.
  test::TempDir dir;
  fs::path root = dir / "Album";
  fs::path folder = dir / ".Album (fixed).building";

  // Makes the building folder and its .vorn subfolder, which is why the expected trees list
  // ".vorn/" even when a single file was written.
  Delivery() { fs::create_directories(folder / ".vorn"); }

  // Writes a source below root and returns its full path. The samples are interleaved, so a stereo
  // vector holds two floats per frame; 2 * 4800 values are 4800 frames.
  fs::path wav(const std::string& rel, std::uint32_t rate, std::uint16_t channels, SampleFormat format,
               const std::vector<float>& samples) const {
    return test::write_wav(root / rel, rate, channels, format, samples);
  }
};

// Turns a success into a visible text as well, so a test that expects a refusal prints "(no
// error)" against the wanted message instead of reading an error that isn't there.
std::string error_text(const Result<void>& result) {
  return result ? std::string("(no error)") : core_error_message(result.error());
}

// Looks at the samples of all channels together and ignores their sign; an empty vector gives 0.
float peak_of(const std::vector<float>& samples) {
  float peak = 0;
  for (const float s : samples) peak = std::max(peak, std::fabs(s));
  return peak;
}

// Sign changes of one channel, a rough measure of a tone's frequency.
std::size_t zero_crossings(const std::vector<float>& samples, std::size_t channels) {
  // Compares each frame's first channel with the frame before it, so the loop starts at the second
  // frame. Zero counts as positive: -0.1, 0, 0.1 is one crossing, not two. The channel count must
  // be at least 1, or the index would not advance.
  std::size_t crossings = 0;
  for (std::size_t i = channels; i < samples.size(); i += channels) {
    if ((samples[i - channels] < 0) != (samples[i] < 0)) ++crossings;
  }
  return crossings;
}

// The stop flag for runs that are meant to reach their end. It is const and shared by the tests,
// so a test that presses Stop makes its own flag.
const std::atomic<bool> kGoOn{false};

// A gain is planned on a plain copy on purpose. Equal bytes prove that it was ignored, and the
// exact tree proves that no temporary file stayed beside the copy.
TEST(FixOneFile, ByteCopyIsExactAndKeepsItsLevelEvenWithAGain) {
  Delivery d;
  const auto source = d.wav("Mix.wav", 48000, 2, SampleFormat::I24, test::sine(0.2, 48000, 2, 440, 0.5));
  auto file = copied_file("Mixes/Mix.wav", "Mix.wav");
  file.gain_db = -6.0;  // only a conversion applies a gain
  const auto plan = plan_over(d.root, {file});

  ASSERT_TRUE(fix_one_file(plan, file, d.folder, kGoOn));
  EXPECT_EQ(test::slurp(d.folder / "Mixes/Mix.wav"), test::slurp(source));
  EXPECT_EQ(test::tree_of(d.folder), (std::set<std::string>{".vorn/", "Mixes/", "Mixes/Mix.wav"}));
}

// Channel count alone doesn't say which speaker a channel feeds, so the mask is checked as well.
// The mask has one bit for each channel: 0x3F has six bits set for six channels.
TEST(WriteGainedCopy, KeepsTheSpeakersOfTheSourceChannels) {
  test::TempDir dir;
  constexpr std::uint32_t kFiveOne = 0x3F;
  const auto source = test::write_wav(dir / "surround.wav", 48000, 6, SampleFormat::I24, test::exact_signal(4800, 6, 1),
                                      std::nullopt, kFiveOne);
  ASSERT_TRUE(write_gained_copy(source, dir / "quieter.wav", -3.0, SampleFormat::I24, kGoOn));
  const auto header = audio::read_pcm_header(dir / "quieter.wav", audio::AudioContainer::Wav);
  ASSERT_TRUE(header);
  EXPECT_EQ(header->channels, 6u);
  EXPECT_EQ(header->channel_mask, kFiveOne);

  // A FLAC names its speakers by its layout; a 2.1 one keeps its LFE as the LFE.
  constexpr std::uint32_t kTwoOne = 0x0B;
  // 0x0B sets bits 0, 1 and 3, which leaves a gap at bit 2. A mask rebuilt from the count of three
  // by filling the lowest bits would be 0x07 and would turn the LFE into a centre channel, so this
  // layout tells a kept mask from a guessed one.
  const auto two_one = test::write_wav(dir / "2.1.wav", 48000, 3, SampleFormat::I24, test::exact_signal(4800, 3, 2),
                                       std::nullopt, kTwoOne);
  test::tool_output("ffmpeg",
                    {"-nostdin", "-v", "error", "-i", two_one.string(), "-c:a", "flac", (dir / "2.1.flac").string()});
  ASSERT_TRUE(write_gained_copy(dir / "2.1.flac", dir / "2.1 quieter.wav", -3.0, SampleFormat::I24, kGoOn));
  const auto gained = audio::read_pcm_header(dir / "2.1 quieter.wav", audio::AudioContainer::Wav);
  ASSERT_TRUE(gained);
  EXPECT_EQ(gained->channel_mask, kTwoOne);
}

// The time reference counts samples since midnight, so it has to be scaled with the audio: 441000
// / 44100 is 10 seconds, and 10 * 48000 is 480000. Left unscaled, it would place the file at about
// 9.19 seconds.
TEST(FixOneFile, ConversionTo48kHzHasTheResampledLengthAndTimeReference) {
  Delivery d;
  // Ten seconds past midnight, in samples of each rate.
  test::write_wav(d.root / "Mix.wav", 44100, 2, SampleFormat::I16, test::sine(1.0, 44100, 2, 440, 0.5), 441000);
  const auto file = converted_file("Mix.wav", "Mix.wav", 48000, SampleFormat::I24);

  ASSERT_TRUE(fix_one_file(plan_over(d.root, {file}), file, d.folder, kGoOn));
  const auto made = test::decode_wav(d.folder / "Mix.wav");
  EXPECT_EQ(made.info.sample_rate, 48000u);
  EXPECT_EQ(made.info.bits_per_sample, 24u);
  EXPECT_EQ(made.info.frames, 48000u);
  EXPECT_EQ(made.channels, 2u);
  EXPECT_EQ(made.info.time_reference, 480000u);
}

// One conversion of a float source at 48 kHz. Without a gain the samples keep their level, and a
// refusal is compared with the whole message, so the count of samples and the named bit depth are
// both pinned.
struct OversCase {
  std::vector<float> samples;  // mono, 32-bit float
  SampleFormat target;
  std::optional<double> gain_db;
  std::string error;  // empty: the conversion passes
};

// Each case is a separate test with its own Delivery, so a file made by one case can't satisfy the
// existence check of another.
class FloatOvers : public testing::TestWithParam<OversCase> {};

// The source and target rates are both 48 kHz, so no resampling adds new peaks and the count in
// the message follows from the listed samples alone.
TEST_P(FloatOvers, AreRefusedBeforeAnythingIsWritten) {
  const auto& c = GetParam();
  Delivery d;
  d.wav("Mix.wav", 48000, 1, SampleFormat::F32, c.samples);
  const auto file = converted_file("Mix.wav", "Mix.wav", 48000, c.target, c.gain_db);

  const auto made = fix_one_file(plan_over(d.root, {file}), file, d.folder, kGoOn);
  if (c.error.empty()) {
    EXPECT_TRUE(made) << error_text(made);
    EXPECT_TRUE(fs::exists(d.folder / "Mix.wav"));
  } else {
    EXPECT_EQ(error_text(made), c.error);
    EXPECT_FALSE(fs::exists(d.folder / "Mix.wav"));
  }
}

// The first case holds exactly -1.0 and 1.0 and passes: only samples beyond full scale count, as
// 1.0001 does in the second. In the third, 3 dB multiplies by about 1.413, so 0.9 becomes 1.27 and
// -0.95 becomes -1.34, while 0.5 reaches only 0.71; that makes two.
INSTANTIATE_TEST_SUITE_P(
    Cases, FloatOvers,
    testing::Values(OversCase{{0.5f, -1.0f, 1.0f, 0.25f}, SampleFormat::I24, std::nullopt, ""},
                    OversCase{{0.5f, 1.0001f, 0.25f, -0.5f},
                              SampleFormat::I24,
                              std::nullopt,
                              "Mix.wav: 1 sample would go over full scale as 24-bit, so it would be clipped. Nothing "
                              "was written: lower its level first, or allow 32-bit float."},
                    // A gain that lifts two samples over full scale counts them at 16-bit.
                    OversCase{{0.5f, 0.9f, -0.95f, 0.1f},
                              SampleFormat::I16,
                              3.0,
                              "Mix.wav: 2 samples would go over full scale as 16-bit, so it would be clipped. Nothing "
                              "was written: lower its level first, or allow 32-bit float."},
                    // Float keeps what is over: nothing to check.
                    OversCase{{0.5f, 1.5f, 0.25f, -0.5f}, SampleFormat::F32, std::nullopt, ""}));

// The plan's gain comes from the check; a master bounced louder since would be lifted over full scale by it.
TEST(FixOneFile, AGainThatWouldLiftAnIntegerMasterOverFullScaleIsRefused) {
  // The source is integer, so no sample in it can be over full scale beforehand. The refusal has
  // to come from checking the level after the gain, not from looking at the source alone.
  Delivery d;
  d.wav("Mix.wav", 48000, 1, SampleFormat::I24, {0.5f, 0.9f, -0.95f, 0.1f});
  const auto file = converted_file("Mix.wav", "Mix.wav", 48000, SampleFormat::I24, 3.0);

  EXPECT_EQ(error_text(fix_one_file(plan_over(d.root, {file}), file, d.folder, kGoOn)),
            "Mix.wav: 2 samples would go over full scale as 24-bit, so it would be clipped. Nothing was written: "
            "lower its level first, or allow 32-bit float.");
  EXPECT_FALSE(fs::exists(d.folder / "Mix.wav"));

  // The same gain on the master as it was checked, 6 dB quieter, is made.
  Delivery quieter;
  // These are half the samples above. With the factor of about 1.413 the loudest, -0.475, becomes
  // -0.67 and stays under full scale.
  quieter.wav("Mix.wav", 48000, 1, SampleFormat::I24, {0.25f, 0.45f, -0.475f, 0.05f});
  // The planned file names its source relative to the delivery, so the same entry works for a
  // second root.
  EXPECT_TRUE(fix_one_file(plan_over(quieter.root, {file}), file, quieter.folder, kGoOn));
  EXPECT_TRUE(fs::exists(quieter.folder / "Mix.wav"));
}

// A tone at a quarter of the rate whose samples fall halfway between its crests: its true peak lies 3 dB above
// its samples, where resampling puts new ones.
std::vector<float> quarter_rate_tone(std::size_t frames, float sample_level) {
  std::vector<float> samples(frames);
  // Gives the pattern +, +, -, -. The sine through these points has a crest of sample_level times
  // the square root of 2: 0.95 gives about 1.34 and 0.6 gives about 0.85.
  for (std::size_t i = 0; i < frames; ++i) samples[i] = (i % 4) < 2 ? sample_level : -sample_level;
  return samples;
}

// Neither a gain nor an over in the source is involved here, so the check must look at the
// resampled signal. How many samples go over depends on the resampler, so the test matches the
// message around the number and leaves the number open.
TEST(FixOneFile, AnIntegerMasterThatResamplingTakesOverFullScaleIsRefused) {
  Delivery d;
  // Samples at -0.45 dBFS, true peak near +2.6 dBTP.
  d.wav("Mix.wav", 44100, 1, SampleFormat::I24, quarter_rate_tone(4410, 0.95f));
  const auto file = converted_file("Mix.wav", "Mix.wav", 48000, SampleFormat::I24);

  const auto text = error_text(fix_one_file(plan_over(d.root, {file}), file, d.folder, kGoOn));
  EXPECT_TRUE(text.starts_with("Mix.wav: ")) << text;
  EXPECT_NE(text.find(" samples would go over full scale as 24-bit, so it would be clipped. Nothing was written: "
                      "lower its level first, or allow 32-bit float."),
            std::string::npos)
      << text;
  EXPECT_FALSE(fs::exists(d.folder / "Mix.wav"));

  // The same tone with its crests under full scale is made.
  Delivery quieter;
  // The crest is about 0.85 here, so the new samples between the old ones stay below 1.0.
  quieter.wav("Mix.wav", 44100, 1, SampleFormat::I24, quarter_rate_tone(4410, 0.6f));
  EXPECT_TRUE(fix_one_file(plan_over(quieter.root, {file}), file, quieter.folder, kGoOn));
  EXPECT_TRUE(fs::exists(quieter.folder / "Mix.wav"));
}

// -6.0206 dB is a factor of 0.5, which takes the peak from 0.5 to 0.25. The exact tree shows that
// the steps of the conversion left no helper file next to the result.
TEST(FixOneFile, GainIsAppliedOnTheConversionPathWithNoSiblingLeft) {
  Delivery d;
  d.wav("Mix.wav", 48000, 2, SampleFormat::I24, test::sine(0.5, 48000, 2, 440, 0.5));
  const auto file = converted_file("Mix.wav", "Mix.wav", 48000, SampleFormat::I24, -6.0206);

  ASSERT_TRUE(fix_one_file(plan_over(d.root, {file}), file, d.folder, kGoOn));
  const auto made = test::decode_wav(d.folder / "Mix.wav");
  EXPECT_EQ(made.info.bits_per_sample, 24u);
  EXPECT_NEAR(peak_of(made.samples), 0.25, 0.001);
  EXPECT_EQ(test::tree_of(d.folder), (std::set<std::string>{".vorn/", "Mix.wav"}));
}

// The sum names its inputs by their planned paths, not by their sources: "Bass.wav" is the
// converted file, whose source is "Stems/Bass.wav".
TEST(FixOneFile, SumsAnIntermediateFromTheWorkFolderWithADeliveredFile) {
  Delivery d;
  d.wav("Stems/Bass.wav", 48000, 2, SampleFormat::I24, std::vector<float>(2 * 4800, 0.25f));
  d.wav("Stems/Drums.wav", 48000, 2, SampleFormat::I24, std::vector<float>(2 * 9600, 0.125f));
  auto bass = converted_file("Bass.wav", "Stems/Bass.wav", 48000, SampleFormat::I24);
  // A file that isn't kept is an intermediate. It is written to the work folder rather than to its
  // place in the delivery, and a later sum must still find it under its planned name.
  bass.keep = false;
  const auto drums = copied_file("Stems/Drums.wav", "Stems/Drums.wav");
  const auto mix = summed_file("Mix (Instrumental).wav", {"Bass.wav", "Stems/Drums.wav"});
  const auto plan = plan_over(d.root, {bass, drums, mix});

  // The order matters: the sum comes last because it reads what the first two calls made.
  for (const auto& file : plan.files) ASSERT_TRUE(fix_one_file(plan, file, d.folder, kGoOn));
  EXPECT_TRUE(fs::exists(d.folder / ".vorn/work/Bass.wav"));
  EXPECT_FALSE(fs::exists(d.folder / "Bass.wav"));
  const auto summed = test::decode_wav(d.folder / "Mix (Instrumental).wav");
  ASSERT_EQ(summed.info.frames, 9600u);  // the longer input's length
  // Both inputs sound at the start: 0.25 + 0.125 = 0.375.
  EXPECT_NEAR(summed.samples[0], 0.375, 1e-5);
  EXPECT_NEAR(summed.samples[2 * 9599], 0.125, 1e-5);  // the shorter input ended in silence
}

// The pad is silent, so the crossings in the sum are those of the tone alone. It is also only half
// a second long, so the full second of the result has to come from the 44.1 kHz input, whose 44100
// frames become 48000.
TEST(FixOneFile, SumBringsAnInputAtAnotherRateToTheSumsRateFirst) {
  Delivery d;
  d.wav("Stems/Keys.wav", 44100, 1, SampleFormat::I24, test::sine(1.0, 44100, 1, 1000, 0.5));
  d.wav("Stems/Pad.wav", 48000, 1, SampleFormat::I24, std::vector<float>(24000, 0.0f));
  const auto plan =
      plan_over(d.root, {copied_file("Stems/Keys.wav", "Stems/Keys.wav"), copied_file("Stems/Pad.wav", "Stems/Pad.wav"),
                         summed_file("Mix.wav", {"Stems/Keys.wav", "Stems/Pad.wav"}, 1)});

  for (const auto& file : plan.files) ASSERT_TRUE(fix_one_file(plan, file, d.folder, kGoOn));
  const auto summed = test::decode_wav(d.folder / "Mix.wav");
  EXPECT_EQ(summed.info.sample_rate, 48000u);
  EXPECT_EQ(summed.info.frames, 48000u);  // one second, told at the sum's rate
  // A 1 kHz tone crosses zero about 2000 times a second; played at the wrong rate it would cross about 2177 times.
  EXPECT_NEAR(static_cast<double>(zero_crossings(summed.samples, 1)), 2000.0, 20.0);
  // The resampled input is a helper of the sum and must be gone once the sum is made.
  EXPECT_FALSE(fs::exists(d.folder / ".vorn/work/.resampled"));
}

// Each input is fine by itself, but 0.75 + 0.75 = 1.5 is beyond what 24-bit holds. Both copies
// have to succeed first, so that the failure can only come from the sum.
TEST(FixOneFile, SumThatWouldClipIn24BitIsRefused) {
  Delivery d;
  d.wav("A.wav", 48000, 1, SampleFormat::I24, std::vector<float>(4800, 0.75f));
  d.wav("B.wav", 48000, 1, SampleFormat::I24, std::vector<float>(4800, 0.75f));
  const auto plan = plan_over(d.root, {copied_file("A.wav", "A.wav"), copied_file("B.wav", "B.wav"),
                                       summed_file("Sum.wav", {"A.wav", "B.wav"}, 1)});

  for (std::size_t i = 0; i < 2; ++i) ASSERT_TRUE(fix_one_file(plan, plan.files[i], d.folder, kGoOn));
  const auto text = error_text(fix_one_file(plan, plan.files[2], d.folder, kGoOn));
  EXPECT_TRUE(text.starts_with("Sum.wav: Sum goes over full scale")) << text;
  EXPECT_TRUE(text.ends_with(" Nothing was written.")) << text;
}

// Writing tags changes the bytes of the file, so it can't be compared with its source as a whole.
// The hash of the audio content leaves the tags out and must match the source's.
TEST(FixOneFile, TagsAreWrittenAndTheAudioIsProvedUnchanged) {
  Delivery d;
  const auto source = d.wav("Mix.wav", 48000, 2, SampleFormat::I24, test::sine(0.2, 48000, 2, 440, 0.5));
  auto file = copied_file("Mix.wav", "Mix.wav");
  file.tags = metadata::Tags{{metadata::TagField::Title, "Night Drive"}, {metadata::TagField::Artist, "Vera"}};

  ASSERT_TRUE(fix_one_file(plan_over(d.root, {file}), file, d.folder, kGoOn));
  const auto read = metadata::read_tags(d.folder / "Mix.wav");
  ASSERT_TRUE(read);
  EXPECT_EQ(read->tags.at(metadata::TagField::Title), "Night Drive");
  EXPECT_EQ(read->tags.at(metadata::TagField::Artist), "Vera");
  EXPECT_EQ(metadata::audio_content_hash(d.folder / "Mix.wav").value(), metadata::audio_content_hash(source).value());
  EXPECT_EQ(test::tree_of(d.folder), (std::set<std::string>{".vorn/", "Mix.wav"}));
}

// The planned path and the source path differ here, which shows that the message starts with the
// path in the plan and not with the file that could not be read.
TEST(FixOneFile, AFailureNamesThePlannedFile) {
  Delivery d;
  test::write_file(d.root / "Mix.wav", "not audio at all");
  const auto file = converted_file("Fixed/Mix.wav", "Mix.wav", 48000, SampleFormat::I24);

  const auto text = error_text(fix_one_file(plan_over(d.root, {file}), file, d.folder, kGoOn));
  EXPECT_TRUE(text.starts_with("Fixed/Mix.wav: ")) << text;
}

// The sum is listed first in the plan, yet its message must come last, since it needs the other
// two files. The total of 4 is handed in by the caller and repeated in each message; it covers
// three files and one extra. The done count is what was finished before the named file, so it runs
// 0, 1, 2.
TEST(ApplyFixPlan, SendsOneMessagePerPlannedFileSumsLastAndNoneForExtras) {
  Delivery d;
  d.wav("Bass.wav", 48000, 2, SampleFormat::I24, std::vector<float>(960, 0.1f));
  d.wav("Keys.wav", 48000, 2, SampleFormat::I24, std::vector<float>(960, 0.1f));
  test::write_file(d.root / "Notes/read me.txt", "hello");
  auto plan = plan_over(d.root,
                        {summed_file("Mix.wav", {"Bass.wav", "Keys.wav"}), copied_file("Bass.wav", "Bass.wav"),
                         copied_file("Keys.wav", "Keys.wav")},
                        {"Notes/read me.txt"});
  test::KeptFixEvents kept;
  const fs::path marker = d.folder / kMarkerPath;
  // The marker stands for a completed copy, so it must not exist while files are still being
  // announced.
  kept.at_each = [&](const progress::FixEvent&) { EXPECT_FALSE(fs::exists(marker)); };

  ASSERT_TRUE(apply_fix_plan(plan, kept.sink(), 4, d.folder, kGoOn));
  std::vector<std::tuple<std::uint64_t, std::uint64_t, std::string>> seen;
  for (const auto& event : kept.events) {
    const auto* file = std::get_if<progress::fix_event::File>(&event);
    ASSERT_NE(file, nullptr);
    seen.emplace_back(file->done, file->total, file->name);
  }
  EXPECT_EQ(seen, (std::vector<std::tuple<std::uint64_t, std::uint64_t, std::string>>{
                      {0, 4, "Bass.wav"}, {1, 4, "Keys.wav"}, {2, 4, "Mix.wav"}}));
  EXPECT_EQ(test::slurp(d.folder / "Notes/read me.txt"), "hello");
  EXPECT_EQ(test::slurp(marker), make_it_pass_record_text(plan).value());
  // With the sums made, the intermediates have no further use, and the finished folder must not
  // contain them.
  EXPECT_FALSE(fs::exists(d.folder / kWorkFolder));
}

// The extra counts in the total of 1 but is copied without a message. A plan without audio still
// ends like any other, with the marker written.
TEST(ApplyFixPlan, OnlyExtrasSendNoMessageAndStillLeaveTheMarker) {
  Delivery d;
  test::write_file(d.root / "Artwork/cover.jpg", "jpeg bytes");
  const auto plan = plan_over(d.root, {}, {"Artwork/cover.jpg"});
  test::KeptFixEvents kept;

  ASSERT_TRUE(apply_fix_plan(plan, kept.sink(), 1, d.folder, kGoOn));
  EXPECT_TRUE(kept.events.empty());
  EXPECT_EQ(test::tree_of(d.folder),
            (std::set<std::string>{".vorn/", ".vorn/Make it pass.json", "Artwork/", "Artwork/cover.jpg"}));
}

// "gone.txt" is planned but was never written to the delivery. The audio file can be made, so the
// failure comes at the extras, after the audio, and must still keep the marker from being written.
// The empty sink shows that a job also runs with nobody listening.
TEST(ApplyFixPlan, AFailedExtraEndsTheJobBeforeTheMarker) {
  Delivery d;
  d.wav("Mix.wav", 48000, 2, SampleFormat::I24, std::vector<float>(960, 0.1f));
  const auto plan = plan_over(d.root, {copied_file("Mix.wav", "Mix.wav")}, {"gone.txt"});

  EXPECT_FALSE(apply_fix_plan(plan, {}, 2, d.folder, kGoOn));
  EXPECT_FALSE(fs::exists(d.folder / kMarkerPath));
}

// A picture reference or an archive beside the audio can take longer to copy than all of it: a Stop pressed while
// the last audio file is written is heard before the first of them.
TEST(ApplyFixPlan, StopDuringTheLastAudioFileCopiesNoExtra) {
  // The stop is set from the message of the only audio file. The extras come after the audio, so
  // the flag has to be read again between the two.
  Delivery d;
  d.wav("Mix.wav", 48000, 2, SampleFormat::I24, std::vector<float>(960, 0.1f));
  test::write_file(d.root / "Picture/reference.mov", "a long film");
  const auto plan = plan_over(d.root, {copied_file("Mix.wav", "Mix.wav")}, {"Picture/reference.mov"});
  std::atomic<bool> stop{false};
  test::KeptFixEvents kept;
  kept.at_each = [&](const progress::FixEvent&) { stop.store(true); };

  EXPECT_EQ(error_text(apply_fix_plan(plan, kept.sink(), 2, d.folder, stop)),
            "Stopped before finishing. Nothing was changed.");
  EXPECT_FALSE(fs::exists(d.folder / "Picture/reference.mov"));
  EXPECT_FALSE(fs::exists(d.folder / kMarkerPath));
}

// The message for A sets the flag before A is copied. A plain copy is carried through all the
// same, while the conversion of B sees the flag and makes no file. Neither way of ending may leave
// a marker.
TEST(ApplyFixPlan, StopDuringTheRunLetsACopyFinishAndStopsTheNextConversion) {
  Delivery d;
  d.wav("A.wav", 48000, 2, SampleFormat::I24, std::vector<float>(960, 0.1f));
  d.wav("B.wav", 44100, 2, SampleFormat::I24, test::sine(0.5, 44100, 2, 440, 0.5));
  const auto plan =
      plan_over(d.root, {copied_file("A.wav", "A.wav"), converted_file("B.wav", "B.wav", 48000, SampleFormat::I24)});
  std::atomic<bool> stop{false};
  test::KeptFixEvents kept;
  kept.at_each = [&](const progress::FixEvent&) { stop.store(true); };

  const auto made = apply_fix_plan(plan, kept.sink(), 2, d.folder, stop);
  EXPECT_EQ(error_text(made), "Stopped before finishing. Nothing was changed.");
  EXPECT_TRUE(fs::exists(d.folder / "A.wav"));
  EXPECT_FALSE(fs::exists(d.folder / "B.wav"));
  EXPECT_FALSE(fs::exists(d.folder / kMarkerPath));
}

// Checks a lower and an upper bound instead of one number, because headers and other chunks add to
// the audio. The estimate may be up to 4 MiB too high, but never less than the bytes the plan is
// known to need.
TEST(EstimatedCopyBytes, CountsCopiesBySizeAndConversionsBySamplesAtTheTargetRate) {
  Delivery d;
  const auto copy = d.wav("A.wav", 48000, 2, SampleFormat::I16, std::vector<float>(2 * 48000, 0.1f));
  d.wav("B.wav", 44100, 2, SampleFormat::I16, std::vector<float>(2 * 44100, 0.1f));
  test::write_file(d.root / "notes.txt", std::string(10000, 'x'));
  const auto plan =
      plan_over(d.root,
                {copied_file("A.wav", "A.wav"), converted_file("B.wav", "B.wav", 96000, SampleFormat::F32),
                 summed_file("Sum.wav", {"A.wav", "B.wav"})},
                {"notes.txt"});

  const auto bytes = estimated_copy_bytes(plan);
  ASSERT_TRUE(bytes);
  const std::uint64_t copied = fs::file_size(copy) + 10000;
  // B lasts one second, so at its target rate it has 96000 frames of 2 channels with 4 bytes each,
  // 768000 bytes. Its size at the source, 44.1 kHz and 16-bit, plays no part.
  const std::uint64_t converted = 96000ull * 2 * 4;
  // The sum is one second at its 48 kHz in 24-bit, and needs B brought back to 48 kHz in a float work file.
  const std::uint64_t summed = 48000ull * 2 * 3 + 48000ull * 2 * 4;
  const std::uint64_t lowest = copied + converted + summed;
  EXPECT_GE(*bytes, lowest);
  EXPECT_LT(*bytes, lowest + 4 * 1024 * 1024);
}

// --- a WAV made again keeps its source's chunks ------------------------------------------------------------------

struct RiffChunk {
  // Four characters as they stand in the file, trailing space included ("fmt ", "cue "). For a
  // LIST chunk the type is appended to the id, and it also stays at the front of the body.
  std::string id;
  std::string body;

  bool operator==(const RiffChunk&) const = default;
};

// The chunks of a RIFF file in order; LIST chunks are named by their type too ("LIST adtl").
std::vector<RiffChunk> chunks_in(const fs::path& path) {
  const std::string bytes = test::slurp(path);
  std::vector<RiffChunk> chunks;
  // Skips the 12 bytes of "RIFF", the size and "WAVE", then goes on while a full 8-byte chunk
  // header is left. That condition also keeps the substr calls below within the string, past which
  // they would throw.
  for (std::size_t at = 12; at + 8 <= bytes.size();) {
    // The size is stored with its lowest byte first. The casts to unsigned char matter where char
    // is signed: a byte such as 0x80 would otherwise widen to a negative number and set all the
    // higher bits.
    const std::size_t size = static_cast<unsigned char>(bytes[at + 4]) |
                             (static_cast<std::size_t>(static_cast<unsigned char>(bytes[at + 5])) << 8) |
                             (static_cast<std::size_t>(static_cast<unsigned char>(bytes[at + 6])) << 16) |
                             (static_cast<std::size_t>(static_cast<unsigned char>(bytes[at + 7])) << 24);
    std::string id = bytes.substr(at, 4);
    // If the stated size runs past the end, substr returns the bytes there are, and the step below
    // then ends the loop.
    std::string body = bytes.substr(at + 8, size);
    if (id == "LIST") id += " " + body.substr(0, 4);
    chunks.push_back({std::move(id), std::move(body)});
    // RIFF pads a chunk of odd size with one byte that its size doesn't count: a body of 5 bytes
    // moves on by 8 + 5 + 1 = 14.
    at += 8 + size + (size & 1);
  }
  return chunks;
}

// Keeps order and duplicates, so one comparison of the list catches a chunk that was moved, lost
// or written twice.
std::vector<std::string> ids_in(const std::vector<RiffChunk>& chunks) {
  std::vector<std::string> ids;
  for (const auto& chunk : chunks) ids.push_back(chunk.id);
  return ids;
}

// Returns the first chunk with this id. A chunk that isn't there gives "(none)", which differs
// from a chunk with an empty body.
std::string body_of(const std::vector<RiffChunk>& chunks, const std::string& id) {
  const auto found = std::ranges::find(chunks, id, &RiffChunk::id);
  return found == chunks.end() ? std::string("(none)") : found->body;
}

// The byte is added through a counted string, because appending the literal "\0" would stop at its
// NUL and add nothing.
std::string with_nul(std::string text) { return text + std::string(1, '\0'); }

// Builds a count followed by 24 bytes for each marker. Ids start at 1, and the position is written
// twice, in the second and the last field, so a conversion that moves only one of them fails the
// comparison. Two markers give 4 + 2 * 24 = 52 bytes.
std::string cue_body(const std::vector<std::uint32_t>& positions) {
  std::string body = test::le32(static_cast<std::uint32_t>(positions.size()));
  for (std::size_t i = 0; i < positions.size(); ++i) {
    body += test::le32(static_cast<std::uint32_t>(i + 1)) + test::le32(positions[i]) + "data" + test::le32(0) +
            test::le32(0) + test::le32(positions[i]);
  }
  return body;
}

// Labels marker 1 and gives marker 2 a region, using the ids that cue_body hands out. The region's
// length is a count of samples, so it must be scaled with the rate like a position.
std::string adtl_body(std::uint32_t region_length) {
  return "adtl" + test::riff_chunk("labl", test::le32(1) + with_nul("Verse")) +
         test::riff_chunk("ltxt", test::le32(2) + test::le32(region_length) + "rgn " + test::zeros(8) + "Hook");
}

// One sampler loop from `start` to `end`, at `rate`.
std::string smpl_body(std::uint32_t rate, std::uint32_t start, std::uint32_t end) {
  // The third field is the length of a sample in nanoseconds, rounded down: 20833 at 48 kHz and
  // 22675 at 44.1 kHz. So a change of rate alters this field as well as the loop. The end is the
  // last frame played, not the one after it.
  return test::le32(0) + test::le32(0) + test::le32(1'000'000'000u / rate) + test::le32(60) + test::zeros(12) +
         test::le32(1) + test::le32(0) + test::le32(7) + test::le32(0) + test::le32(start) + test::le32(end) +
         test::le32(0) + test::le32(0);
}

// A version 2 bext with a field recorder's fields, measured loudness and a coding history.
std::string recorder_bext(std::uint64_t time_reference) {
  // The fields have fixed widths, each text filled up with zeros: 256 for the description, 32 each
  // for originator and reference, 18 for date and time. This puts the time reference at 338, the
  // loudness at 412 and the coding history at 602, the offsets the tests below cut at.
  std::string body = with_nul("sTAKE=03") + test::zeros(256 - 9);
  body += std::string("Field Recorder 9") + test::zeros(16) + std::string("FR9-000123") + test::zeros(22);
  body += "2026-03-0110:00:00" + test::le64(time_reference) + test::le16(2) + test::zeros(64);
  body += test::le16(static_cast<std::uint16_t>(-1400)) + test::zeros(8) + test::zeros(180);
  return body + "A=PCM,F=48000,W=16,M=stereo,T=Field Recorder 9\r\n";
}

// The bit depth is always 16, as in the recordings built here; tests replace ">16<" to get the
// text expected after a conversion. The time reference goes entirely into the low word, which is
// enough for ten seconds at the rates used.
std::string ixml_text(std::uint32_t rate, std::uint64_t time_reference) {
  return fmt::format(
      "<?xml version=\"1.0\"?><BWFXML><IXML_VERSION>2.10</IXML_VERSION><PROJECT>Night Drive</PROJECT><SPEED>"
      "<FILE_SAMPLE_RATE>{}</FILE_SAMPLE_RATE><AUDIO_BIT_DEPTH>16</AUDIO_BIT_DEPTH></SPEED><BEXT>"
      "<BWF_TIME_REFERENCE_LOW>{}</BWF_TIME_REFERENCE_LOW><BWF_TIME_REFERENCE_HIGH>0</BWF_TIME_REFERENCE_HIGH></BEXT>"
      "</BWFXML>",
      rate, time_reference);
}

// INAM is the title, the one entry here that the tests read back as a tag. The other three show
// whether entries the tag reader doesn't return survive.
std::string info_body() {
  return "INFO" + test::riff_chunk("INAM", with_nul("Old Title")) +
         test::riff_chunk("ICOP", with_nul("(C) 2026 Vera")) + test::riff_chunk("ICRD", with_nul("2026-03-01")) +
         test::riff_chunk("IPRT", with_nul("3"));
}

// A 16-bit stereo recording of `frames` frames at `rate` with the chunks a field recorder and an editor leave:
// broadcast fields, tags, a peak chunk, iXML, two markers, their labels and a loop.
fs::path recorder_wav(const fs::path& path, std::uint32_t rate, std::uint32_t frames, std::uint32_t marker,
                      std::uint32_t region) {
  std::string data;
  for (std::uint32_t i = 0; i < frames; ++i) {
    const double v = 0.5 * std::sin(2 * std::numbers::pi * 440 * i / rate);
    // Goes through a signed 16-bit value first, so that negative samples get their two's
    // complement bits before being written as unsigned.
    const auto sample = test::le16(static_cast<std::uint16_t>(static_cast<std::int16_t>(std::lround(v * 32767))));
    data += sample + sample;
  }
  // Ten seconds at whichever rate is used, so the same moment is easy to tell at another rate. The
  // bext and iXML chunks must agree on it.
  const std::uint64_t time_reference = 10ull * rate;
  const std::string chunks =
      test::riff_chunk("fmt ", test::fmt_body(1, 2, rate, 4, 16)) +
      test::riff_chunk("bext", recorder_bext(time_reference)) + test::riff_chunk("LIST", info_body()) +
      test::riff_chunk("PEAK", test::le32(1) + test::le32(0) + test::zeros(16)) + test::riff_chunk("data", data) +
      test::riff_chunk("iXML", ixml_text(rate, time_reference)) + test::riff_chunk("cue ", cue_body({0, marker})) +
      test::riff_chunk("LIST", adtl_body(region)) + test::riff_chunk("smpl", smpl_body(rate, marker, frames - 1));
  fs::create_directories(path.parent_path());
  test::write_file(path, test::wav_file(chunks));
  return path;
}

// The rate stays the same, so positions must come through byte for byte, while what describes the
// format or the level has to change: the iXML bit depth, the bext loudness and the coding history.
TEST(FixOneFile, AGainedWavKeepsItsSourcesMarkersTagsAndBroadcastFields) {
  Delivery d;
  const auto source = recorder_wav(d.root / "Mix.wav", 48000, 24000, 12000, 4800);
  const auto file = converted_file("Mix.wav", "Mix.wav", 48000, SampleFormat::I24, -9.1);

  ASSERT_TRUE(fix_one_file(plan_over(d.root, {file}), file, d.folder, kGoOn));
  const auto was = chunks_in(source);
  const auto made = chunks_in(d.folder / "Mix.wav");
  // The peak chunk and the old format measured the old samples; the rest stands where it stood around the data.
  EXPECT_EQ(ids_in(made), (std::vector<std::string>{"JUNK", "bext", "fmt ", "LIST INFO", "data", "iXML", "cue ",
                                                    "LIST adtl", "smpl"}));
  for (const auto* id : {"LIST INFO", "cue ", "LIST adtl", "smpl"})
    EXPECT_EQ(body_of(made, id), body_of(was, id)) << id;
  std::string ixml = ixml_text(48000, 480000);
  ixml.replace(ixml.find(">16<"), 4, ">24<");
  EXPECT_EQ(body_of(made, "iXML"), ixml);

  const auto bext = body_of(made, "bext");
  const auto old_bext = body_of(was, "bext");
  // Stops here if the chunk is too short or absent, since substr throws when it starts beyond the
  // end.
  ASSERT_GE(bext.size(), 602u);
  EXPECT_EQ(bext.substr(0, 412), old_bext.substr(0, 412));  // description to UMID, the time reference as it was
  EXPECT_EQ(bext.substr(412, 2), test::le16(0x7FFF));       // the loudness of the old level no longer holds
  // The history grows by one line for this conversion; the recorder's own line stays in front of
  // it.
  EXPECT_EQ(bext.substr(602),
            "A=PCM,F=48000,W=16,M=stereo,T=Field Recorder 9\r\nA=PCM,F=48000,W=24,M=stereo,T=Vorn\r\n");

  const auto audio = test::decode_wav(d.folder / "Mix.wav");
  EXPECT_EQ(audio.info.bits_per_sample, 24u);
  // -9.1 dB is a factor of about 0.351, so the peak of 0.5 becomes about 0.175.
  EXPECT_NEAR(peak_of(audio.samples), 0.5 * std::pow(10.0, -9.1 / 20), 0.001);
  EXPECT_EQ(test::tree_of(d.folder), (std::set<std::string>{".vorn/", "Mix.wav"}));
}

// The source title is "Old Title" and the plan sets another. The old INAM must disappear, not
// stand beside the new one, and the new entry goes behind those that were kept.
TEST(FixOneFile, PlannedTagsWinOverTheCarriedOnesAndTheOthersStay) {
  Delivery d;
  recorder_wav(d.root / "Mix.wav", 48000, 4800, 2400, 480);
  auto file = converted_file("Mix.wav", "Mix.wav", 48000, SampleFormat::I24, -3.0);
  file.tags = metadata::Tags{{metadata::TagField::Title, "Night Drive"}};

  ASSERT_TRUE(fix_one_file(plan_over(d.root, {file}), file, d.folder, kGoOn));
  const auto read = metadata::read_tags(d.folder / "Mix.wav");
  ASSERT_TRUE(read);
  EXPECT_EQ(read->tags, (metadata::Tags{{metadata::TagField::Title, "Night Drive"}}));
  const auto info = body_of(chunks_in(d.folder / "Mix.wav"), "LIST INFO");
  EXPECT_EQ(info, "INFO" + test::riff_chunk("ICOP", with_nul("(C) 2026 Vera")) +
                      test::riff_chunk("ICRD", with_nul("2026-03-01")) + test::riff_chunk("IPRT", with_nul("3")) +
                      test::riff_chunk("INAM", with_nul("Night Drive")));
  EXPECT_NE(body_of(chunks_in(d.folder / "Mix.wav"), "cue "), "(none)");
}

// Positions before and after a change of rate. The expected values are written out rather than
// computed, so the test doesn't repeat the writer's rounding.
struct RateCase {
  std::uint32_t from;
  std::uint32_t to;
  std::uint32_t frames;  // at `from`
  std::uint32_t marker;  // at `from`
  std::uint32_t region;
  std::uint32_t moved_marker;  // the same moment at `to`
  std::uint32_t moved_region;
  std::uint32_t moved_end;  // the loop's last frame, the file's last
};

class CarriedAcrossRates : public testing::TestWithParam<RateCase> {};

// The expected chunks come from the same builders as the source, given the moved numbers and the
// new rate. A field that should not have changed is therefore checked together with those that
// should.
TEST_P(CarriedAcrossRates, MarkersLabelsAndLoopsMoveToTheSameMoment) {
  const auto& c = GetParam();
  Delivery d;
  recorder_wav(d.root / "Mix.wav", c.from, c.frames, c.marker, c.region);
  const auto file = converted_file("Mix.wav", "Mix.wav", c.to, SampleFormat::I24);

  ASSERT_TRUE(fix_one_file(plan_over(d.root, {file}), file, d.folder, kGoOn));
  const auto made = chunks_in(d.folder / "Mix.wav");
  EXPECT_EQ(body_of(made, "cue "), cue_body({0, c.moved_marker}));
  EXPECT_EQ(body_of(made, "LIST adtl"), adtl_body(c.moved_region));
  EXPECT_EQ(body_of(made, "smpl"), smpl_body(c.to, c.moved_marker, c.moved_end));
  EXPECT_EQ(test::decode_wav(d.folder / "Mix.wav").info.frames, c.moved_end + 1);
  // The broadcast time reference, ten seconds past midnight, is told in the new rate in both places.
  std::string ixml = ixml_text(c.to, 10ull * c.to);
  ixml.replace(ixml.find(">16<"), 4, ">24<");
  EXPECT_EQ(body_of(made, "iXML"), ixml);
  // Offset 338 is where the time reference starts: 256 + 32 + 32 + 18.
  EXPECT_EQ(body_of(made, "bext").substr(338, 8), test::le64(10ull * c.to));
  EXPECT_TRUE(body_of(made, "bext").ends_with(fmt::format("A=PCM,F={},W=24,M=stereo,T=Vorn\r\n", c.to)));
}

// The first case scales by 160/147, so 22050 becomes 24000. The second halves odd numbers, and
// halves go up: 1001 becomes 501 and 333 becomes 167. Its loop ends on frame 9599, where the same
// rounding of 4799.5 would give 4800, one past the last of 4800 frames, so 4799 is expected. In
// the third, 9600 becomes 8820, although the audio has only 4410 frames.
INSTANTIATE_TEST_SUITE_P(Rates, CarriedAcrossRates,
                         testing::Values(RateCase{44100, 48000, 44100, 22050, 4410, 24000, 4800, 47999},
                                         RateCase{96000, 48000, 9600, 1001, 333, 501, 167, 4799},
                                         // A marker past the end of the audio stays past its end.
                                         RateCase{48000, 44100, 4800, 9600, 480, 8820, 441, 4409}));

// A broadcast cart chunk whose post timers are `timers` (usage code, sample count), the rest of it blank.
std::string cart_body(const std::vector<std::pair<std::string, std::uint32_t>>& timers) {
  // Fills the fixed 2048 bytes of the chunk: 684 before the timers, 8 slots of 8 bytes, then 1300.
  // Pass at most 8 timers, each with a usage code of exactly 4 characters; more than 8 would make
  // the unsigned subtraction wrap around.
  std::string body = "0101" + std::string("Night Drive") + test::zeros(64 - 11) + test::zeros(684 - 68);
  for (const auto& [usage, samples] : timers) body += usage + test::le32(samples);
  return body + test::zeros(8 * (8 - timers.size())) + test::zeros(276 + 1024);
}

TEST(FixOneFile, CartTimersMoveToTheSameMomentAtTheNewRate) {
  Delivery d;
  std::string data;
  // The values stay below 4096, about an eighth of full scale, so the jumps in this sawtooth can't
  // make the resampled audio go over and have the conversion refused.
  for (int i = 0; i < 2 * 44100; ++i) data += test::le16(static_cast<std::uint16_t>((i * 37) % 4096));
  // The second slot has four NUL bytes for its code, which marks it as unused. Its 1234 would
  // become 1343 if it were scaled like the others.
  const std::string cart = cart_body({{"SEG1", 22050}, {std::string(4, '\0'), 1234}, {"EOD ", 44100}});
  test::write_file(d.root / "Spot.wav",
                   test::wav_file(test::riff_chunk("fmt ", test::fmt_body(1, 2, 44100, 4, 16)) +
                                  test::riff_chunk("data", data) + test::riff_chunk("cart", cart)));
  const auto file = converted_file("Spot.wav", "Spot.wav", 48000, SampleFormat::I24);

  ASSERT_TRUE(fix_one_file(plan_over(d.root, {file}), file, d.folder, kGoOn));
  // Half a second in and the end stay where they were in time; the unused timer's count is left as it stood.
  EXPECT_EQ(body_of(chunks_in(d.folder / "Spot.wav"), "cart"),
            cart_body({{"SEG1", 24000}, {std::string(4, '\0'), 1234}, {"EOD ", 48000}}));
}

// Comparing the full list of ids shows both that no chunk is made up for a source without extras
// and that bext isn't written twice.
TEST(FixOneFile, AWavWithNothingToCarryComesOutWithOneBextChunk) {
  Delivery d;
  d.wav("Mix.wav", 48000, 2, SampleFormat::I24, test::sine(0.1, 48000, 2, 440, 0.5));
  const auto file = converted_file("Mix.wav", "Mix.wav", 48000, SampleFormat::I16);
  ASSERT_TRUE(fix_one_file(plan_over(d.root, {file}), file, d.folder, kGoOn));
  EXPECT_EQ(ids_in(chunks_in(d.folder / "Mix.wav")), (std::vector<std::string>{"JUNK", "bext", "fmt ", "data"}));
}

// No planned tags means the source's own are kept. That is different from a planned set, which is
// used as it stands.
struct OtherFormatCase {
  std::optional<metadata::Tags> planned;
  metadata::Tags made;  // the tags the made WAV reads back with
};

class ConvertedFromAiff : public testing::TestWithParam<OtherFormatCase> {};

// The source holds its title and artist in the NAME and AUTH chunks, which a WAV doesn't have, so
// they must be read as tags and written anew rather than carried over as chunks.
TEST_P(ConvertedFromAiff, KeepsTheSourcesTagsUnlessThePlanSetsItsOwn) {
  const auto& c = GetParam();
  Delivery d;
  std::string samples;
  // AIFF stores samples with the highest byte first, unlike the WAV sources above.
  for (int i = 0; i < 2 * 4800; ++i) samples += test::be16(static_cast<std::uint16_t>((i * 37) % 4096));
  test::write_file(d.root / "Mix.aif",
                   test::aiff_file(test::aiff_chunk("COMM", test::comm_body(2, 4800, 16, 48000)) +
                                   test::aiff_chunk("SSND", test::ssnd_body(samples)) +
                                   test::aiff_chunk("NAME", "Night Drive") + test::aiff_chunk("AUTH", "Vera")));
  auto file = converted_file("Mix.wav", "Mix.aif", 48000, SampleFormat::I24);
  file.tags = c.planned;

  ASSERT_TRUE(fix_one_file(plan_over(d.root, {file}), file, d.folder, kGoOn));
  const auto read = metadata::read_tags(d.folder / "Mix.wav");
  ASSERT_TRUE(read);
  EXPECT_EQ(read->tags, c.made);
  EXPECT_EQ(test::tree_of(d.folder), (std::set<std::string>{".vorn/", "Mix.wav"}));
}

// In the second case the plan sets only a title, and the artist "Vera" is gone from the result: a
// planned set replaces the source's tags as a whole and isn't merged with them.
INSTANTIATE_TEST_SUITE_P(
    Tags, ConvertedFromAiff,
    testing::Values(OtherFormatCase{std::nullopt,
                                    {{metadata::TagField::Title, "Night Drive"}, {metadata::TagField::Artist, "Vera"}}},
                    OtherFormatCase{metadata::Tags{{metadata::TagField::Title, "Night Drive (Edit)"}},
                                    {{metadata::TagField::Title, "Night Drive (Edit)"}}}));

}  // namespace
}  // namespace vorn::fix
