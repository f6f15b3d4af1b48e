#pragma once

// The join detector: a small network kept beside the shipped models that listens to a few seconds of a rendered
// cutdown around one moment and answers how likely a listener is to hear an edit there. It hears two log-mel views
// of the moment, a wide one of about 4 s and a zoomed one of about 0.74 s, both centred on it. The detector is
// optional: switched off, missing or broken, the cutdowns go on without it and nothing is shown to the user.
//
// Its files, in one folder: "joins.onnx" (the network: input 0 the wide view [1, 1, 172, 48], input 1 the zoomed
// view [1, 1, 128, 32], frame by frame; output 0 a logit), "joins_meta.json" (a `Meta`) and the two views' mel
// filterbanks "joins_melfb_wide.f32" and "joins_melfb_zoom.f32".

#include <complex>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "core/audio/fft.hpp"
#include "core/base/result.hpp"
#include "core/json/form.hpp"

namespace vorn::edits {

// The rate, in Hz, both views are computed at.
inline constexpr std::uint32_t kJudgeRate = 22050;

// One spectrogram view: FFT size and window length, hop between frame starts (samples), frames and mel bands.
struct ViewSpec {
  std::uint64_t nfft = 0;
  std::uint64_t hop = 0;
  std::uint64_t frames = 0;
  std::uint64_t mels = 0;

  bool operator==(const ViewSpec&) const = default;
};

// The views this program's front end computes; a detector trained on any other is refused.
inline constexpr ViewSpec kWideView{.nfft = 1024, .hop = 512, .frames = 172, .mels = 48};
inline constexpr ViewSpec kZoomView{.nfft = 256, .hop = 128, .frames = 128, .mels = 32};

// "joins_meta.json": which front end the detector was trained on and the probability above which a moment counts
// as heard. Read as an object (other keys ignored) or as an array of the five values in this order.
struct Meta {
  std::uint32_t format = 0;  // front-end version: 0 or 1
  std::uint32_t rate = 0;    // Hz, must be kJudgeRate
  ViewSpec wide;
  ViewSpec zoom;
  float line = 0.5f;  // in [0, 1]
};

inline auto json_form(json::For<ViewSpec>) {
  return json::record<ViewSpec>("ViewSpec", json::field("nfft", &ViewSpec::nfft), json::field("hop", &ViewSpec::hop),
                                json::field("frames", &ViewSpec::frames), json::field("mels", &ViewSpec::mels));
}

inline auto json_form(json::For<Meta>) {
  return json::record<Meta>("Meta", json::field("format", &Meta::format), json::field("rate", &Meta::rate),
                            json::field("wide", &Meta::wide), json::field("zoom", &Meta::zoom),
                            json::field("line", &Meta::line));
}

// One `ViewSpec` from JSON text, as `Meta` reads its `wide` and `zoom`: an object of the four keys or an array of
// the four values.
[[nodiscard]] Result<ViewSpec> read_view_spec(std::string_view text);

// One mel band of a view: the weights from its first to its last nonzero FFT bin (zeros inside kept, NaN counted as
// nonzero), so that a band sums only over its span; empty for a band without any nonzero weight.
struct MelBand {
  std::uint64_t first_bin = 0;
  std::vector<float> weights;
};

// What one view needs to turn audio into its patch.
struct ViewFrontEnd {
  std::vector<float> window;                  // nfft values of the periodic Hann window, in 32-bit floats
  std::vector<MelBand> bands;                 // one per mel band, in band order
  std::shared_ptr<const audio::FftPlan> fft;  // forward, nfft points
  ViewSpec spec;
};

// The front end of a view from its filterbank, laid out bin by bin (the weight of bin j in band i is element
// j × mels + i); none unless the list holds exactly (nfft / 2 + 1) × mels floats.
[[nodiscard]] std::optional<ViewFrontEnd> new_view_front_end(const ViewSpec& spec, std::span<const float> filterbank);

// The view of `signal` (mono, kJudgeRate) around sample `centre`, which may lie outside the signal: frames × mels
// values, frame by frame, each the band's power in dB scaled so that the patch's own peak is 1 and 80 dB below it
// is 0 (clamped; a band whose power isn't a number is 0). Samples outside the signal read as silence; a patch of
// pure silence is all 1.
[[nodiscard]] std::vector<float> view_patch(const ViewFrontEnd& front_end, std::span<const float> signal,
                                            std::int64_t centre);

// The networks of a loaded detector (one per judgement running at once), defined where they are run.
class DetectorNetworks;

// A loaded detector. Read-only once loaded; any number of threads may judge with it at once.
struct JoinDetector {
  std::shared_ptr<DetectorNetworks> networks;
  ViewFrontEnd wide;
  ViewFrontEnd zoom;
  float line = 0.5f;  // a moment whose probability is above this is heard
};

// The detector whose four files are in `folder`. Fails with the reader's own error for a file that can't be read
// or a meta record that doesn't parse, "the join detector's front end isn't this one" for a format above 1, a rate
// or a view other than this program's, "the join detector's line isn't a share" for a line outside [0, 1],
// "join detector filterbank (wide) is the wrong size" (or "(zoom)") for a filterbank that doesn't fit its view, and
// the engine's own error for a network that can't be loaded or can't be run on the two views.
[[nodiscard]] Result<JoinDetector> load_join_detector(const std::filesystem::path& folder);

// Records the folder of the models the program ships (the resource folder's "models"), where start-up found the
// join detector's network. The first `join_detector` reads it.
void set_join_detector_dir(std::filesystem::path folder);

// The process's detector, loaded by the first call and the same answer on every later one: none when VORN_JUDGE
// holds exactly "0", or when no folder holds "joins.onnx" (looked for in the folder `set_join_detector_dir`
// recorded, then the music model's folder, then the folder VORN_MUSIC_DIR names), or when it fails to load.
[[nodiscard]] std::shared_ptr<const JoinDetector> join_detector();

// The detector's status, as the other listening models give theirs: "loaded" (the first `join_detector` loaded
// it), "couldn't load" (it found "joins.onnx" but the detector failed to load), "switched off" (VORN_JUDGE is
// "0"), "ready" (not asked for yet, and a folder holds "joins.onnx") or "missing" (no folder holds it). Never
// loads the detector.
[[nodiscard]] std::string_view join_detector_status();

// The network's logit for a wide patch (172 × 48 values) and a zoomed one (128 × 32). Fails for patches of other
// sizes, an engine failure, an output that isn't 32-bit float, or "the join detector gave no answer".
[[nodiscard]] Result<float> run_join_detector(const JoinDetector& detector, std::span<const float> wide,
                                              std::span<const float> zoom);

// The probability that the moment at sample `centre` of `signal` (mono, kJudgeRate) is heard as an edit; none
// when the network fails on it.
[[nodiscard]] std::optional<float> join_probability(const JoinDetector& detector, std::span<const float> signal,
                                                    std::int64_t centre);

// The probability that a listener hears an edit at `at` seconds of a render (interleaved stereo, `frames` frames at
// `rate` Hz). Only the 2.5 s either side of the moment are mixed to mono and brought to kJudgeRate. None for empty
// audio, a rate of 0, a moment 2.5 s or more beyond either end, or a failed run.
[[nodiscard]] std::optional<float> judge_join_at(const JoinDetector& detector, std::span<const float> interleaved,
                                                 std::uint64_t frames, std::uint32_t rate, double at);

}  // namespace vorn::edits
