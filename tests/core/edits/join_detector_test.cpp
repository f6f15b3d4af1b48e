#include "core/edits/join_detector.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <numbers>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/error.hpp"
#include "core/os/process.hpp"
#include "tests/support/temp_dir.hpp"
#include "tests/support/tools.hpp"

namespace vorn::edits {
namespace {

namespace fs = std::filesystem;
using test::TempDir;

// Stand-in detectors with the real inputs: "weighted" answers the logit 3 × mean(wide) − 2 × mean(zoom) + 0.5, so a
// test computes its answer from the two patches (and a swap of the inputs shows); "zero" answers 0 whatever it
// hears; "breaks" leaves its length open, so the engine reads it, but it can't reshape the wide view's 8,256 values
// into 5 rows, so every run fails, the first at its load.
constexpr const char* kMakeStandIns = R"PY(
import sys, onnx
from onnx import TensorProto, helper
folder = sys.argv[1]
def value(name, shape): return helper.make_tensor_value_info(name, TensorProto.FLOAT, shape)
def scalar(name, v): return helper.make_tensor(name, TensorProto.FLOAT, [1], [v])
def save(name, nodes, inits, output, frames=172, more=[]):
    graph = helper.make_graph(nodes, name, [value("wide", [1, 1, frames, 48]), value("zoom", [1, 1, 128, 32])],
                              [output] + more, inits)
    model = helper.make_model(graph, opset_imports=[helper.make_opsetid("", 13)])
    model.ir_version = 8
    onnx.checker.check_model(model)
    onnx.save(model, folder + "/" + name + ".onnx")
def weighted(name, a, b, bias):
    nodes = [helper.make_node("GlobalAveragePool", ["wide"], ["mw"]),
             helper.make_node("GlobalAveragePool", ["zoom"], ["mz"]),
             helper.make_node("Mul", ["mw", "a"], ["aw"]), helper.make_node("Mul", ["mz", "b"], ["bz"]),
             helper.make_node("Add", ["aw", "bz"], ["sum"]), helper.make_node("Add", ["sum", "bias"], ["shifted"]),
             helper.make_node("Flatten", ["shifted"], ["logit"])]
    save(name, nodes, [scalar("a", a), scalar("b", b), scalar("bias", bias)], value("logit", [1, 1]))
weighted("weighted", 3.0, -2.0, 0.5)
weighted("zero", 0.0, 0.0, 0.0)
shape = helper.make_tensor("shape", TensorProto.INT64, [2], [5, -1])
save("breaks", [helper.make_node("Reshape", ["wide", "shape"], ["rows"]), helper.make_node("GlobalAveragePool", ["zoom"], ["mz"])],
     [shape], value("rows", [5, None]), frames="time", more=[value("mz", [1, 1, 1, 1])])
)PY";

float expected_logit(std::span<const float> wide, std::span<const float> zoom) {
  const auto mean = [](std::span<const float> v) {
    double sum = 0;
    for (const float x : v) sum += x;
    return sum / static_cast<double>(v.size());
  };
  return static_cast<float>(3.0 * mean(wide) - 2.0 * mean(zoom) + 0.5);
}

bool have_python_onnx() {
  auto command = os::system_command("python3");
  if (!command) return false;
  command->args = {"-c", "import onnx"};
  const auto out = os::run_capture(*command);
  return out && out->status.success();
}

// Made once per process; death-test children find their parent's through the variable.
fs::path standin_folder() {
  static const fs::path folder = [] {
    constexpr const char* kVariable = "VORN_TEST_JOIN_STANDINS";
    if (const char* inherited = std::getenv(kVariable)) return fs::path(inherited);
    static TempDir dir;
    test::tool_output("python3", {"-c", kMakeStandIns, dir.path().string()});
    ::setenv(kVariable, dir.path().c_str(), 1);
    return dir.path();
  }();
  return folder;
}

#define SKIP_WITHOUT_PYTHON_ONNX()                                                              \
  if (!have_python_onnx()) {                                                                    \
    GTEST_SKIP() << "python3-onnx is not installed: the stand-in join detectors can't be made"; \
  }

// Triangles spread evenly over the bins, laid out bin by bin as the detector's files are.
std::vector<float> triangle_filterbank(const ViewSpec& view) {
  const std::uint64_t bins = view.nfft / 2 + 1;
  const double width = static_cast<double>(bins - 1) / static_cast<double>(view.mels + 1);
  std::vector<float> out(bins * view.mels, 0.0f);
  for (std::uint64_t i = 0; i < view.mels; ++i) {
    const double peak = static_cast<double>(i + 1) * width;
    for (std::uint64_t j = 0; j < bins; ++j) {
      out[j * view.mels + i] = static_cast<float>(std::max(0.0, 1.0 - std::abs(static_cast<double>(j) - peak) / width));
    }
  }
  return out;
}

std::string f32_bytes(const std::vector<float>& values) {
  std::string out;
  for (const float v : values) {
    const auto bits = std::bit_cast<std::uint32_t>(v);
    for (int k = 0; k < 4; ++k) out.push_back(static_cast<char>((bits >> (8 * k)) & 0xff));
  }
  return out;
}

constexpr const char* kGoodMeta = R"({"format":1,"rate":22050,"wide":{"nfft":1024,"hop":512,"frames":172,"mels":48},)"
                                  R"("zoom":[256,128,128,32],"line":0.6,"trained_on":"stems"})";

// A detector folder: the stand-in `model`, the meta text, and filterbanks of the views' sizes plus `extra` floats.
void write_detector(const TempDir& dir, const std::string& meta = kGoodMeta, const std::string& model = "weighted",
                    int wide_extra = 0, int zoom_extra = 0) {
  fs::copy_file(standin_folder() / (model + ".onnx"), dir / "joins.onnx", fs::copy_options::overwrite_existing);
  dir.write("joins_meta.json", meta);
  auto wide = triangle_filterbank(kWideView);
  auto zoom = triangle_filterbank(kZoomView);
  wide.resize(static_cast<std::size_t>(static_cast<int>(wide.size()) + wide_extra), 0.25f);
  zoom.resize(static_cast<std::size_t>(static_cast<int>(zoom.size()) + zoom_extra), 0.25f);
  dir.write("joins_melfb_wide.f32", f32_bytes(wide));
  dir.write("joins_melfb_zoom.f32", f32_bytes(zoom));
}

JoinDetector loaded_detector(const std::string& model = "weighted") {
  TempDir dir;
  write_detector(dir, kGoodMeta, model);
  auto detector = load_join_detector(dir.path());
  if (!detector) ADD_FAILURE() << core_error_message(detector.error());
  return std::move(*detector);
}

// Music that changes all the time: three tones whose loudness swells at their own speeds, with a 2 kHz blip every
// 0.3 s; nothing in it comes near 11 kHz, so it sounds the same made at any of the rates the tests use.
std::vector<float> music(std::uint32_t rate, double seconds) {
  std::vector<float> out(static_cast<std::size_t>(seconds * rate));
  for (std::size_t i = 0; i < out.size(); ++i) {
    const double t = static_cast<double>(i) / rate;
    const double two_pi = 2 * std::numbers::pi;
    double v = 0.3 * (0.5 + 0.5 * std::sin(two_pi * 0.7 * t)) * std::sin(two_pi * 330.0 * t) +
               0.2 * (0.5 + 0.5 * std::sin(two_pi * 1.3 * t)) * std::sin(two_pi * 1250.0 * t) +
               0.1 * (0.5 + 0.5 * std::cos(two_pi * 0.4 * t)) * std::sin(two_pi * 4100.0 * t);
    const double blip = (std::fmod(t, 0.3) - 0.15) / 0.01;
    v += 0.4 * std::exp(-blip * blip) * std::sin(two_pi * 2000.0 * t);
    out[i] = static_cast<float>(v);
  }
  return out;
}

// The same signal in both channels of interleaved stereo, but for a quiet difference that the mixdown cancels.
std::vector<float> stereo_of(const std::vector<float>& mono) {
  std::vector<float> out(mono.size() * 2);
  for (std::size_t i = 0; i < mono.size(); ++i) {
    const float side = (i % 7 == 0) ? 0.01f : -0.02f;
    out[2 * i] = mono[i] + side;
    out[2 * i + 1] = mono[i] - side;
  }
  return out;
}

TEST(JoinDetectorLoad, ChecksTheMetaRecordInOrder) {
  SKIP_WITHOUT_PYTHON_ONNX();
  const std::string wide = R"({"nfft":1024,"hop":512,"frames":172,"mels":48})";
  const std::string zoom = R"({"nfft":256,"hop":128,"frames":128,"mels":32})";
  const auto meta = [&](const std::string& format, const std::string& rate, const std::string& w,
                        const std::string& line) {
    return "{\"format\":" + format + ",\"rate\":" + rate + ",\"wide\":" + w + ",\"zoom\":" + zoom +
           ",\"line\":" + line + "}";
  };
  const std::string front_end = "the join detector's front end isn't this one";
  const std::string share = "the join detector's line isn't a share";
  const struct {
    std::string meta;
    std::optional<std::string> error;  // none: loads, with `line`
    float line;
  } cases[] = {
      {kGoodMeta, std::nullopt, 0.6f},
      {meta("0", "22050", wide, "0"), std::nullopt, 0.0f},
      {meta("1", "22050", wide, "1"), std::nullopt, 1.0f},
      {"[1,22050,[1024,512,172,48],[256,128,128,32],0.25] \n", std::nullopt, 0.25f},
      {meta("2", "22050", wide, "0.5"), front_end, 0},
      {meta("1", "44100", wide, "0.5"), front_end, 0},
      {meta("1", "22050", R"({"nfft":1024,"hop":512,"frames":96,"mels":48})", "0.5"), front_end, 0},
      {meta("1", "22050", "[1024,256,172,48]", "0.5"), front_end, 0},
      {meta("2", "22050", wide, "1.5"), front_end, 0},  // the front end is checked before the line
      {meta("1", "22050", wide, "1.5"), share, 0},
      {meta("1", "22050", wide, "-0.001"), share, 0},
      {meta("1", "22050", wide, "null"), "invalid type: null, expected f32 at line 1 column 143", 0},
      {R"({"format":1,"rate":22050,"wide":[1024,512,172,48],"line":0.5})", "missing field `zoom` at line 1 column 61",
       0},
      {std::string(kGoodMeta) + " {}", "trailing characters at line 1 column 137", 0},
  };
  for (const auto& c : cases) {
    TempDir dir;
    write_detector(dir, c.meta);
    const auto detector = load_join_detector(dir.path());
    if (c.error) {
      ASSERT_FALSE(detector) << c.meta;
      EXPECT_EQ(core_error_message(detector.error()), *c.error) << c.meta;
    } else {
      ASSERT_TRUE(detector) << c.meta << ": " << core_error_message(detector.error());
      EXPECT_EQ(detector->line, c.line) << c.meta;
      EXPECT_EQ(detector->wide.spec, kWideView);
      EXPECT_EQ(detector->zoom.spec, kZoomView);
    }
  }
}

TEST(JoinDetectorLoad, RefusesFilterbanksOfTheWrongSizeAndNetworksThatCantRun) {
  SKIP_WITHOUT_PYTHON_ONNX();
  const std::string wide = "join detector filterbank (wide) is the wrong size";
  const std::string zoom = "join detector filterbank (zoom) is the wrong size";
  const struct {
    std::string model;
    int wide_extra, zoom_extra;
    std::string error;
  } cases[] = {
      {"weighted", -1, 0, wide}, {"weighted", 1, 0, wide},   {"weighted", 0, -1, zoom},
      {"weighted", 0, 32, zoom}, {"weighted", -1, -1, wide}, {"breaks", 0, 0, "Can't infer a dim denoted by -1"},
  };
  for (const auto& c : cases) {
    TempDir dir;
    write_detector(dir, kGoodMeta, c.model, c.wide_extra, c.zoom_extra);
    const auto detector = load_join_detector(dir.path());
    const std::string shown = c.model + " " + std::to_string(c.wide_extra) + " " + std::to_string(c.zoom_extra);
    ASSERT_FALSE(detector) << shown;
    EXPECT_EQ(core_error_message(detector.error()), c.error) << shown;
  }
  // Three stray bytes after the last float make no float and are dropped.
  TempDir dir;
  write_detector(dir);
  std::string bytes = test::slurp(dir / "joins_melfb_zoom.f32");
  dir.write("joins_melfb_zoom.f32", bytes + "abc");
  EXPECT_TRUE(load_join_detector(dir.path()));
  // A missing filterbank is the read's own error, naming the file.
  fs::remove(dir / "joins_melfb_wide.f32");
  const auto missing = load_join_detector(dir.path());
  ASSERT_FALSE(missing);
  EXPECT_NE(core_error_message(missing.error()).find("joins_melfb_wide.f32"), std::string::npos)
      << core_error_message(missing.error());
}

TEST(ViewFrontEnd, KeepsEachBandsSpanAndAPeriodicWindow) {
  const ViewSpec spec{.nfft = 8, .hop = 4, .frames = 3, .mels = 3};  // 5 bins
  const float nan = std::nanf("");
  // Bin by bin: band 0 from bin 1 to bin 3 with a zero inside, band 1 only a NaN at bin 4, band 2 nothing.
  const std::vector<float> bank{0, 0, 0, 0.5f, 0, 0, 0, 0, 0, 0.25f, 0, 0, 0, nan, 0};
  const auto front_end = new_view_front_end(spec, bank);
  ASSERT_TRUE(front_end);
  ASSERT_EQ(front_end->bands.size(), 3u);
  EXPECT_EQ(front_end->bands[0].first_bin, 1u);
  EXPECT_EQ(front_end->bands[0].weights, (std::vector<float>{0.5f, 0.0f, 0.25f}));
  EXPECT_EQ(front_end->bands[1].first_bin, 4u);
  ASSERT_EQ(front_end->bands[1].weights.size(), 1u);
  EXPECT_TRUE(std::isnan(front_end->bands[1].weights[0]));
  EXPECT_TRUE(front_end->bands[2].weights.empty());
  ASSERT_EQ(front_end->window.size(), 8u);
  EXPECT_EQ(front_end->window[0], 0.0f);
  EXPECT_EQ(front_end->window[4], 1.0f);
  EXPECT_NEAR(front_end->window[1], front_end->window[7], 1e-6f);  // periodic: no zero at the end
  ASSERT_TRUE(front_end->fft);
  EXPECT_EQ(front_end->fft->size(), 8u);

  for (const std::size_t size : {0u, 14u, 16u, 5u}) {
    EXPECT_FALSE(new_view_front_end(spec, std::vector<float>(size, 1.0f))) << size;
  }
  EXPECT_TRUE(new_view_front_end(kWideView, std::vector<float>(24624, 1.0f)));
  EXPECT_FALSE(new_view_front_end(kWideView, std::vector<float>(24623, 1.0f)));
  EXPECT_TRUE(new_view_front_end(kZoomView, std::vector<float>(4128, 1.0f)));
}

TEST(ViewPatch, SilenceIsAllOnes) {
  for (const ViewSpec& view : {kWideView, kZoomView}) {
    const auto front_end = new_view_front_end(view, triangle_filterbank(view));
    ASSERT_TRUE(front_end);
    for (const std::int64_t centre : {std::int64_t{0}, std::int64_t{22050}, std::int64_t{-500000}}) {
      const auto patch = view_patch(*front_end, std::vector<float>(44100, 0.0f), centre);
      ASSERT_EQ(patch.size(), view.frames * view.mels);
      for (const float v : patch) ASSERT_EQ(v, 1.0f) << view.nfft << " at " << centre;
    }
  }
}

TEST(ViewPatch, PlacesItsFramesAroundTheCentreAndReadsSilenceOutsideTheSignal) {
  const auto front_end = new_view_front_end(kZoomView, triangle_filterbank(kZoomView));
  ASSERT_TRUE(front_end);
  // One impulse at sample 3000 of a silent signal. Frame i starts at centre − 128 × 64 − 128 + 128 i and the
  // window is 0 at its first sample, so exactly the frames with the impulse 1 to 255 samples after their start hear
  // it: a frame one sample off is silent, and silence scales to 0 beside the impulse's peak.
  constexpr std::int64_t kImpulse = 3000;
  std::vector<float> signal(6000, 0.0f);
  signal[kImpulse] = 1.0f;
  const struct {
    std::int64_t centre;
    std::vector<std::uint64_t> heard;
  } cases[] = {
      {kImpulse + 127, {63, 64}},         // frame 64, centred on the moment, starts one sample before the impulse
      {kImpulse + 128, {63}},             // ... and on it
      {kImpulse + 127 + 1280, {53, 54}},  // ten hops later, ten frames earlier
      {-2000, {103, 104}},                // a centre before the signal's start
  };
  for (const auto& c : cases) {
    const auto patch = view_patch(*front_end, signal, c.centre);
    ASSERT_EQ(patch.size(), kZoomView.frames * kZoomView.mels);
    std::vector<std::uint64_t> heard;
    for (std::uint64_t f = 0; f < kZoomView.frames; ++f) {
      const auto row = std::span(patch).subspan(f * kZoomView.mels, kZoomView.mels);
      if (std::any_of(row.begin(), row.end(), [](float v) { return v > 0.0f; })) heard.push_back(f);
    }
    EXPECT_EQ(heard, c.heard) << c.centre;
    EXPECT_EQ(*std::max_element(patch.begin(), patch.end()), 1.0f) << c.centre;
  }
}

TEST(JoinProbability, IsTheLogisticOfTheNetworksLogit) {
  SKIP_WITHOUT_PYTHON_ONNX();
  const JoinDetector detector = loaded_detector();
  const auto signal = music(kJudgeRate, 6.0);
  for (const std::int64_t centre : {std::int64_t{0}, std::int64_t{40000}, std::int64_t{100000}}) {
    const auto wide = view_patch(detector.wide, signal, centre);
    const auto zoom = view_patch(detector.zoom, signal, centre);
    const float logit = expected_logit(wide, zoom);
    const auto ran = run_join_detector(detector, wide, zoom);
    ASSERT_TRUE(ran) << core_error_message(ran.error());
    EXPECT_NEAR(*ran, logit, 1e-5f) << centre;
    const auto probability = join_probability(detector, signal, centre);
    ASSERT_TRUE(probability);
    EXPECT_NEAR(*probability, 1.0f / (1.0f + std::exp(-logit)), 1e-6f) << centre;
  }
  const JoinDetector zero = loaded_detector("zero");
  EXPECT_EQ(join_probability(zero, signal, 40000), 0.5f);
}

TEST(JoinProbability, AWrongPatchFailsThatRunOnly) {
  SKIP_WITHOUT_PYTHON_ONNX();
  const JoinDetector detector = loaded_detector();
  const std::vector<float> wide(172 * 48, 0.5f), zoom(128 * 32, 0.5f);
  const struct {
    std::size_t wide, zoom;
    std::string error;
  } cases[] = {
      {8255, 4096, "the join detector's wide view takes 8256 values, not 8255"},
      {8256, 4097, "the join detector's zoomed view takes 4096 values, not 4097"},
      {4096, 8256, "the join detector's wide view takes 8256 values, not 4096"},
  };
  for (const auto& c : cases) {
    const std::vector<float> w(c.wide, 0.5f), z(c.zoom, 0.5f);
    const auto ran = run_join_detector(detector, w, z);
    ASSERT_FALSE(ran);
    EXPECT_EQ(core_error_message(ran.error()), c.error);
  }
  const auto after = run_join_detector(detector, wide, zoom);
  ASSERT_TRUE(after) << core_error_message(after.error());
  EXPECT_NEAR(*after, expected_logit(wide, zoom), 1e-5f);
}

TEST(JudgeJoinAt, HearsTheSecondsAroundTheMoment) {
  SKIP_WITHOUT_PYTHON_ONNX();
  const JoinDetector detector = loaded_detector();
  const double seconds = 8.0;
  const auto signal = music(kJudgeRate, seconds);
  const auto stereo = stereo_of(signal);
  const std::uint64_t frames = signal.size();
  // At 22,050 Hz the render is used as it is, so judging at t is the probability of the whole mixdown around t:
  // what the views reach lies inside the window, and what lies outside the audio reads as silence either way.
  for (const double at : {0.0, 0.01, 1.0, 4.0, 7.5, seconds + 1.0, -1.0}) {
    const auto judged = judge_join_at(detector, stereo, frames, kJudgeRate, at);
    const auto whole = join_probability(detector, signal, static_cast<std::int64_t>(std::round(at * kJudgeRate)));
    ASSERT_TRUE(judged) << at;
    ASSERT_TRUE(whole);
    EXPECT_EQ(*judged, *whole) << at;
  }
  for (const double at : {seconds + 3.0, seconds + 2.6, -2.6, -40.0, std::nan(""), HUGE_VAL}) {
    EXPECT_FALSE(judge_join_at(detector, stereo, frames, kJudgeRate, at)) << at;
  }
  EXPECT_FALSE(judge_join_at(detector, stereo, 0, kJudgeRate, 1.0));
  EXPECT_FALSE(judge_join_at(detector, stereo, frames, 0, 1.0));
  EXPECT_FALSE(judge_join_at(detector, {}, frames, kJudgeRate, 1.0));
}

TEST(JudgeJoinAt, BringsOtherRatesTo22050) {
  SKIP_WITHOUT_PYTHON_ONNX();
  const JoinDetector detector = loaded_detector();
  const double seconds = 8.0;
  const auto native = music(kJudgeRate, seconds);
  const auto at_48k = music(48000, seconds);
  const auto misread = judge_join_at(detector, stereo_of(at_48k), at_48k.size(), kJudgeRate, 3.0);
  for (const double at : {0.5, 3.0, 6.2}) {
    const auto expected = judge_join_at(detector, stereo_of(native), native.size(), kJudgeRate, at);
    const auto judged = judge_join_at(detector, stereo_of(at_48k), at_48k.size(), 48000, at);
    ASSERT_TRUE(expected && judged) << at;
    EXPECT_NEAR(*judged, *expected, 1e-3f) << at;
  }
  // The same 48 kHz audio taken as if it were at 22,050 Hz is heard quite differently, so the check above has teeth.
  const auto expected = judge_join_at(detector, stereo_of(native), native.size(), kJudgeRate, 3.0);
  ASSERT_TRUE(misread && expected);
  EXPECT_GT(std::abs(*misread - *expected), 0.01f);
}

// The child's exit code says whether the process's detector loaded: 0 loaded, 1 none.
[[noreturn]] void exit_with_detector() { std::_Exit(join_detector() ? 0 : 1); }

TEST(JoinDetectorDeathTest, LoadsOnceUnlessJudgingIsSwitchedOff) {
  SKIP_WITHOUT_PYTHON_ONNX();
  // Fresh processes, so that each child loads the process's detector itself.
  const std::string style = GTEST_FLAG_GET(death_test_style);
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  TempDir dir;
  write_detector(dir);
  ::setenv("VORN_MUSIC_DIR", dir.path().c_str(), 1);
  const struct {
    std::optional<std::string> judge;
    int exit_code;
  } cases[] = {{"0", 1}, {"00", 0}, {"false", 0}, {"", 0}, {" 0", 0}, {std::nullopt, 0}};
  for (const auto& c : cases) {
    if (c.judge) {
      ::setenv("VORN_JUDGE", c.judge->c_str(), 1);
    } else {
      ::unsetenv("VORN_JUDGE");
    }
    EXPECT_EXIT(exit_with_detector(), ::testing::ExitedWithCode(c.exit_code), "") << c.judge.value_or("(unset)");
  }
  ::unsetenv("VORN_JUDGE");
  // The folder start-up records is looked in first, even without a music model, and passed over without the network.
  TempDir shipped;
  write_detector(shipped, kGoodMeta, "breaks");
  const struct {
    fs::path recorded, named;
    int exit_code;
  } folders[] = {
      {dir.path(), dir / "nothing here", 0},
      {shipped.path(), dir.path(), 1},
      {dir / "no network", dir.path(), 0},
  };
  for (const auto& c : folders) {
    ::setenv("VORN_MUSIC_DIR", c.named.c_str(), 1);
    EXPECT_EXIT(
        {
          set_join_detector_dir(c.recorded);
          exit_with_detector();
        },
        ::testing::ExitedWithCode(c.exit_code), "")
        << c.recorded << " then " << c.named;
  }
  ::setenv("VORN_MUSIC_DIR", dir.path().c_str(), 1);
  // The answer stands for the process: removing the files afterwards changes nothing.
  EXPECT_EXIT(
      {
        const bool first = join_detector() != nullptr;
        fs::remove(dir / "joins.onnx");
        std::_Exit(first && join_detector() == join_detector() && join_detector() ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
  ::unsetenv("VORN_MUSIC_DIR");
  GTEST_FLAG_SET(death_test_style, style);
}

// The child's exit code has a bit set for each status that is wrong, before and after the first ask.
[[noreturn]] void exit_with_status(std::string_view before, std::string_view after) {
  int fault = join_detector_status() == before ? 0 : 1;
  static_cast<void>(join_detector());
  if (join_detector_status() != after) fault |= 2;
  std::_Exit(fault);
}

TEST(JoinDetectorDeathTest, StatusSaysWhatTheFirstAskFound) {
  SKIP_WITHOUT_PYTHON_ONNX();
  const std::string style = GTEST_FLAG_GET(death_test_style);
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  TempDir good;
  write_detector(good);
  TempDir broken;
  write_detector(broken, kGoodMeta, "breaks");
  const struct {
    fs::path named;
    const char* judge;
    const char* before;
    const char* after;
  } cases[] = {
      {good.path(), nullptr, "ready", "loaded"},
      {broken.path(), nullptr, "ready", "couldn't load"},
      {good / "nothing here", nullptr, "missing", "missing"},
      {good.path(), "0", "switched off", "switched off"},
  };
  for (const auto& c : cases) {
    ::setenv("VORN_MUSIC_DIR", c.named.c_str(), 1);
    if (c.judge != nullptr) ::setenv("VORN_JUDGE", c.judge, 1);
    else ::unsetenv("VORN_JUDGE");
    EXPECT_EXIT(exit_with_status(c.before, c.after), ::testing::ExitedWithCode(0), "") << c.named << " " << c.after;
  }
  ::unsetenv("VORN_JUDGE");
  ::unsetenv("VORN_MUSIC_DIR");
  GTEST_FLAG_SET(death_test_style, style);
}

}  // namespace
}  // namespace vorn::edits
