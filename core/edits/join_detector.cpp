/*
 * Judges how a join in a track sounds by running a neural network on two spectrogram views of the
 * audio around one moment. `judge_join_at` cuts a window out of stereo audio, mixes it to mono,
 * resamples it and hands it to `join_probability`, which builds both views with `view_patch`, runs
 * the network and turns its output into a probability. The filterbanks, the network and the
 * checked meta record come from one folder, loaded by `load_join_detector`. `join_detector` does
 * that once per process and keeps the answer, so the folder and the environment switch must be set
 * before its first call. Judgements may run at the same time because each one borrows a network of
 * its own from `DetectorNetworks`.
 */
#include "core/edits/join_detector.hpp"

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <exception>
#include <limits>
#include <mutex>
#include <numbers>
#include <string>
#include <system_error>
#include <utility>

#include "core/analysis/f32_file.hpp"
#include "core/analysis/music_model.hpp"
#include "core/analysis/onnx_network.hpp"
#include "core/base/error.hpp"
#include "core/json/json.hpp"
#include "core/os/whole_file.hpp"
#include "core/structure/resample.hpp"

namespace vorn::edits {

namespace {

namespace fs = std::filesystem;

constexpr const char* kNetworkFile = "joins.onnx";
constexpr const char* kMetaFile = "joins_meta.json";
constexpr const char* kWideFilterbankFile = "joins_melfb_wide.f32";
constexpr const char* kZoomFilterbankFile = "joins_melfb_zoom.f32";

// Records with this format number or a lower one are accepted; a higher one is refused at load.
constexpr std::uint32_t kNewestFormat = 1;
// The meta record is a few lines; the network a few megabytes at most.
constexpr std::uint64_t kMaxMetaBytes = 1ULL << 20;
constexpr std::uint64_t kMaxNetworkBytes = 256ULL << 20;

// The views are computed at kJudgeRate from this much audio either side of the moment: the wide view reaches
// 172 / 2 × 512 + 512 samples (about 2.02 s) from its centre, and the margin keeps the resampler's fall-off at the
// window's ends out of the views.
constexpr double kReach = 2.3;
constexpr double kMargin = 0.2;

// Levels are mapped to 0..1 over this range below the patch's own peak: with a peak of −10 dB, −50
// dB becomes 0.5 and −90 dB or less becomes 0.
constexpr double kRangeDb = 80.0;
// Added before the logarithm so that a band without energy gives a finite −100 dB rather than
// minus infinity.
constexpr double kFloorPower = 1e-10;
// The level `kFloorPower` gives at zero energy, 10 · log10(1e-10), so a band without weights reads
// the same as a silent one. The two must change together.
constexpr float kEmptyBandDb = -100.0f;

std::size_t values_of(const ViewSpec& spec) { return static_cast<std::size_t>(spec.frames * spec.mels); }

// Frames come before mels because `view_patch` writes one row of mel values per frame; swapping
// the two would keep the value count and so pass the size check in `run_join_detector`.
const std::array<int, 4> kWideShape{1, 1, static_cast<int>(kWideView.frames), static_cast<int>(kWideView.mels)};
const std::array<int, 4> kZoomShape{1, 1, static_cast<int>(kZoomView.frames), static_cast<int>(kZoomView.mels)};

std::string engine_message(const analysis::NetworkFailure& failure) {
  return failure.reason.empty() ? failure.what : failure.reason;
}

struct DetectorSetting {
  std::mutex mutex;
  std::optional<fs::path> folder;
};

// A function-local static is built at first use, so the setting can be reached from other static
// initialisers whatever their order.
DetectorSetting& detector_setting() {
  static DetectorSetting setting;
  return setting;
}

// Looks for the network file alone. A folder that has it but lacks the meta record or a filterbank
// is still chosen, and then fails in `load_join_detector`. An error while asking the file system
// counts as absent.
bool holds_network(const fs::path& folder) {
  std::error_code ec;
  const auto status = fs::status(folder / kNetworkFile, ec);
  return !ec && fs::exists(status);
}

// The first folder that holds a network wins: the one given to `set_join_detector_dir`, then the
// music model's, then VORN_MUSIC_DIR. The setting is copied under its lock and the disk is asked
// after the lock is released, so a slow disk doesn't hold up a setter.
std::optional<fs::path> detector_folder() {
  std::optional<fs::path> shipped;
  {
    auto& setting = detector_setting();
    const std::lock_guard lock(setting.mutex);
    shipped = setting.folder;
  }
  if (shipped && holds_network(*shipped)) return shipped;
  if (auto music = analysis::music_model_dir(); music && holds_network(*music)) return music;
  if (const char* named = std::getenv("VORN_MUSIC_DIR"); named != nullptr && *named != '\0') {
    fs::path folder(named);
    if (holds_network(folder)) return folder;
  }
  return std::nullopt;
}

// Only the exact value "0" switches the detector off; an empty value or "false" leaves it on.
bool switched_off() {
  const char* judge = std::getenv("VORN_JUDGE");
  return judge != nullptr && std::string_view(judge) == "0";
}

// What the first `join_detector` found, for the status to read without loading anything.
enum class Loading : std::uint8_t { NotAskedYet, Loaded, SwitchedOff, Missing, Failed };

std::atomic<Loading>& loading() {
  static std::atomic<Loading> state{Loading::NotAskedYet};
  return state;
}

// Each return stores its outcome in `loading()` first, which is what `join_detector_status`
// reports from then on. The error text of a failed load is dropped here; callers see only a null
// pointer and the failed state.
std::shared_ptr<const JoinDetector> load_process_detector() {
  if (switched_off()) {
    loading().store(Loading::SwitchedOff);
    return nullptr;
  }
  const auto folder = detector_folder();
  if (!folder) {
    loading().store(Loading::Missing);
    return nullptr;
  }
  auto detector = load_join_detector(*folder);
  if (!detector) {
    loading().store(Loading::Failed);
    return nullptr;
  }
  loading().store(Loading::Loaded);
  return std::make_shared<const JoinDetector>(std::move(*detector));
}

}  // namespace

// --- the network ----------------------------------------------------------------------------------------------

// The engine runs one input at a time on a network, so each judgement running at once borrows its own, made from
// the model's bytes as needed and kept for the next.
class DetectorNetworks {
 public:
  explicit DetectorNetworks(std::string model) : model_(std::move(model)) {}

  // Takes an idle network when there is one, else builds one. The building happens outside the
  // lock, so other judgements can borrow and give back meanwhile. The pool therefore grows to the
  // largest number of judgements that ran at once, and never shrinks.
  Result<std::unique_ptr<analysis::OnnxNetwork>> borrow() {
    {
      const std::lock_guard lock(mutex_);
      if (!idle_.empty()) {
        auto net = std::move(idle_.back());
        idle_.pop_back();
        return net;
      }
    }
    auto net = analysis::read_onnx_network(model_);
    if (!net) return std::unexpected(message_error(engine_message(net.error())));
    return std::move(*net);
  }

  // A network whose run failed is dropped instead, as its inner state is unknown.
  void give_back(std::unique_ptr<analysis::OnnxNetwork> net) {
    const std::lock_guard lock(mutex_);
    idle_.push_back(std::move(net));
  }

 private:
  // Kept for the pool's whole life because any later `borrow` may need to build another network
  // from it. Being const, it is read without the lock.
  const std::string model_;
  std::mutex mutex_;
  std::vector<std::unique_ptr<analysis::OnnxNetwork>> idle_;  // guarded by mutex_
};

namespace {

// The outputs of one run on the two views, from a borrowed network that goes back only when the run succeeded.
Result<std::vector<analysis::NetworkOutput>> run_views(DetectorNetworks& networks, std::span<const float> wide,
                                                       std::span<const float> zoom) {
  auto net = VORN_TRY(networks.borrow());
  const std::array<analysis::NetworkInput, 2> inputs{analysis::NetworkInput{.shape = kWideShape, .values = wide},
                                                     analysis::NetworkInput{.shape = kZoomShape, .values = zoom}};
  auto outputs = net->run(inputs, {});
  if (!outputs) return std::unexpected(message_error(engine_message(outputs.error())));
  networks.give_back(std::move(net));
  return std::move(*outputs);
}

// The network used for the trial run goes back to the pool, so the first judgement finds it ready.
Result<std::shared_ptr<DetectorNetworks>> load_networks(const fs::path& file) {
  std::string model = VORN_TRY(os::read_whole_file(file, kMaxNetworkBytes));
  auto networks = std::make_shared<DetectorNetworks>(std::move(model));
  // One run on silence sets the network up for the two views' shapes, so a network that can't take them fails
  // here, once, rather than at every judgement.
  const std::vector<float> wide(values_of(kWideView), 0.0f);
  const std::vector<float> zoom(values_of(kZoomView), 0.0f);
  VORN_TRY(run_views(*networks, wide, zoom));
  return networks;
}

Result<ViewFrontEnd> front_end_from(const fs::path& file, const ViewSpec& spec, const char* wrong_size) {
  const std::vector<float> filterbank = VORN_TRY(analysis::read_f32_file(file));
  auto front_end = new_view_front_end(spec, filterbank);
  if (!front_end) return std::unexpected(message_error(wrong_size));
  return std::move(*front_end);
}

}  // namespace

// --- reading and loading --------------------------------------------------------------------------------------

Result<ViewSpec> read_view_spec(std::string_view text) {
  auto spec = json::read_text<ViewSpec>(text);
  if (!spec) return std::unexpected(json::to_core_error(spec.error()));
  return *spec;
}

// The small meta record is checked before the filterbanks and the network are read, so a
// mismatched folder is refused cheaply. The view specs must equal the built-in ones exactly, since
// the input shapes and the patch size checks are fixed to those.
Result<JoinDetector> load_join_detector(const fs::path& folder) {
  const std::string text = VORN_TRY(os::read_whole_file(folder / kMetaFile, kMaxMetaBytes));
  auto meta = json::read_text<Meta>(text);
  if (!meta) return std::unexpected(json::to_core_error(meta.error()));
  if (meta->format > kNewestFormat || meta->rate != kJudgeRate || meta->wide != kWideView || meta->zoom != kZoomView) {
    return std::unexpected(message_error("the join detector's front end isn't this one"));
  }
  // Written as a negated range test so that NaN, which fails both comparisons, is refused too.
  if (!(meta->line >= 0.0f && meta->line <= 1.0f)) {
    return std::unexpected(message_error("the join detector's line isn't a share"));
  }
  auto wide = VORN_TRY(
      front_end_from(folder / kWideFilterbankFile, meta->wide, "join detector filterbank (wide) is the wrong size"));
  auto zoom = VORN_TRY(
      front_end_from(folder / kZoomFilterbankFile, meta->zoom, "join detector filterbank (zoom) is the wrong size"));
  auto networks = VORN_TRY(load_networks(folder / kNetworkFile));
  return JoinDetector{
      .networks = std::move(networks), .wide = std::move(wide), .zoom = std::move(zoom), .line = meta->line};
}

// Has an effect on the shared detector only before the first `join_detector` call; after that the
// loaded answer stands.
void set_join_detector_dir(fs::path folder) {
  auto& setting = detector_setting();
  const std::lock_guard lock(setting.mutex);
  setting.folder = std::move(folder);
}

std::shared_ptr<const JoinDetector> join_detector() {
  // Loaded once; callers that arrive during the load wait for it, and the answer stands until the program ends.
  static const std::shared_ptr<const JoinDetector> loaded = load_process_detector();
  return loaded;
}

// Until a load has finished, the answer is worked out afresh from the switch and the folders.
// "ready" then means only that a network file exists, not that it will load.
std::string_view join_detector_status() {
  switch (loading().load()) {
    case Loading::Loaded: return "loaded";
    case Loading::SwitchedOff: return "switched off";
    case Loading::Missing: return "missing";
    case Loading::Failed: return "couldn't load";
    case Loading::NotAskedYet: break;
  }
  if (switched_off()) return "switched off";
  return detector_folder() ? "ready" : "missing";
}

// --- the views ------------------------------------------------------------------------------------------------

std::optional<ViewFrontEnd> new_view_front_end(const ViewSpec& spec, std::span<const float> filterbank) {
  const std::uint64_t bins = spec.nfft / 2 + 1;
  // Checks by division that bins × mels fits in 64 bits, as a wrapped product could match the
  // filterbank's size by chance.
  if (spec.mels != 0 && bins > std::numeric_limits<std::uint64_t>::max() / spec.mels) return std::nullopt;
  if (filterbank.size() != bins * spec.mels) return std::nullopt;

  ViewFrontEnd front_end;
  front_end.spec = spec;
  front_end.window.resize(spec.nfft);
  for (std::uint64_t j = 0; j < spec.nfft; ++j) {
    // Dividing by nfft rather than nfft − 1 gives the periodic Hann window: 0 at j = 0 and 1 at j
    // = nfft / 2, with no closing zero at the end.
    const float phase = 2.0f * std::numbers::pi_v<float> * static_cast<float>(j) / static_cast<float>(spec.nfft);
    front_end.window[j] = 0.5f - 0.5f * std::cos(phase);
  }
  front_end.bands.resize(spec.mels);
  // Each band keeps just the stretch from its first to its last non-zero weight. A column 0, 0,
  // 0.5, 0, 0.3, 0 becomes first_bin 2 with weights 0.5, 0, 0.3; the inner zero stays so that
  // weight m still belongs to bin first_bin + m.
  for (std::uint64_t i = 0; i < spec.mels; ++i) {
    std::optional<std::uint64_t> first;
    std::uint64_t last = 0;
    for (std::uint64_t j = 0; j < bins; ++j) {
      if (filterbank[j * spec.mels + i] != 0.0f) {  // NaN compares unequal, so it counts
        if (!first) first = j;
        last = j;
      }
    }
    // A column of zeros leaves the band without weights, which `view_patch` writes as
    // `kEmptyBandDb`.
    if (!first) continue;
    MelBand& band = front_end.bands[i];
    band.first_bin = *first;
    for (std::uint64_t j = *first; j <= last; ++j) band.weights.push_back(filterbank[j * spec.mels + i]);
  }
  front_end.fft = audio::cached_fft_plan(spec.nfft, audio::FftDirection::Forward);
  return front_end;
}

std::vector<float> view_patch(const ViewFrontEnd& front_end, std::span<const float> signal, std::int64_t centre) {
  const ViewSpec& spec = front_end.spec;
  const std::uint64_t bins = spec.nfft / 2 + 1;
  const auto n = static_cast<std::int64_t>(signal.size());
  const auto nfft = static_cast<std::int64_t>(spec.nfft);
  const auto hop = static_cast<std::int64_t>(spec.hop);
  // Places the middle of frame frames / 2 on `centre`. With 172 frames, a hop of 512, an nfft of
  // 2048 and centre 50000, the first frame starts at 50000 − 44032 − 1024 = 4944; frame 86 then
  // starts at 48976 and has its middle at 50000.
  const std::int64_t first_start = centre - hop * static_cast<std::int64_t>(spec.frames / 2) - nfft / 2;

  std::vector<float> patch(values_of(spec));
  std::vector<std::complex<float>> buffer(spec.nfft);
  std::vector<float> power(bins);
  for (std::uint64_t frame = 0; frame < spec.frames; ++frame) {
    const std::int64_t start = first_start + static_cast<std::int64_t>(frame) * hop;
    // The transform overwrites the buffer in place, and the loop below writes only samples that
    // exist, so without this the last frame's spectrum would leak into the parts outside the
    // signal.
    std::fill(buffer.begin(), buffer.end(), std::complex<float>{});
    // The part of the frame that lies inside the signal; the rest stays zero. With start −300,
    // nfft 1024 and 500 samples, j runs from 300 to 799. A frame wholly outside gives an empty
    // range.
    const std::int64_t from = std::clamp<std::int64_t>(-start, 0, nfft);
    const std::int64_t to = std::clamp<std::int64_t>(n - start, 0, nfft);
    for (std::int64_t j = from; j < to; ++j) {
      const auto at = static_cast<std::size_t>(j);
      buffer[at] = {signal[static_cast<std::size_t>(start + j)] * front_end.window[at], 0.0f};
    }
    front_end.fft->process(buffer);
    for (std::uint64_t k = 0; k < bins; ++k) power[k] = std::norm(buffer[k]);

    float* row = patch.data() + frame * spec.mels;
    for (std::uint64_t b = 0; b < spec.mels; ++b) {
      const MelBand& band = front_end.bands[b];
      // Cuts the band off at the last bin, so the sum below can't read past `power`.
      const std::uint64_t span =
          band.first_bin < bins ? std::min<std::uint64_t>(band.weights.size(), bins - band.first_bin) : 0;
      if (span == 0) {
        row[b] = kEmptyBandDb;
        continue;
      }
      double energy = 0.0;
      for (std::uint64_t m = 0; m < span; ++m) {
        energy += static_cast<double>(band.weights[m]) * static_cast<double>(power[band.first_bin + m]);
      }
      row[b] = static_cast<float>(10.0 * std::log10(energy + kFloorPower));
    }
  }

  // The peak is taken over the whole patch, so the view shows levels relative to its loudest
  // point, not absolute loudness. An all-zero signal therefore comes out as 1 throughout, as every
  // value equals the peak.
  float peak = -std::numeric_limits<float>::infinity();
  for (const float v : patch) {
    if (!std::isnan(v)) peak = std::max(peak, v);
  }
  for (float& v : patch) {
    const double scaled = (static_cast<double>(v) - peak + kRangeDb) / kRangeDb;
    // NaN must be caught before the clamp, which would pass it through. It arises from NaN
    // samples, and from an infinite peak subtracted from itself.
    v = std::isnan(scaled) ? 0.0f : static_cast<float>(std::clamp(scaled, 0.0, 1.0));
  }
  return patch;
}

// --- judging --------------------------------------------------------------------------------------------------

Result<float> run_join_detector(const JoinDetector& detector, std::span<const float> wide,
                                std::span<const float> zoom) {
  const auto check = [](std::span<const float> patch, const ViewSpec& spec, const char* view) -> Result<void> {
    if (patch.size() == values_of(spec)) return {};
    return std::unexpected(message_error("the join detector's " + std::string(view) + " view takes " +
                                         std::to_string(values_of(spec)) + " values, not " +
                                         std::to_string(patch.size())));
  };
  VORN_TRY(check(wide, kWideView, "wide"));
  VORN_TRY(check(zoom, kZoomView, "zoomed"));
  // Exceptions from the run become ordinary errors here, so callers have a single way to handle
  // failure. The borrowed network is destroyed on the way out and doesn't return to the pool.
  try {
    const auto outputs = VORN_TRY(run_views(*detector.networks, wide, zoom));
    if (outputs.empty() || outputs[0].values.empty()) {
      return std::unexpected(message_error("the join detector gave no answer"));
    }
    if (!outputs[0].float32) return std::unexpected(message_error("output 0 of the join detector is not 32-bit float"));
    return outputs[0].values[0];
  } catch (const std::exception& e) {
    return std::unexpected(message_error(e.what()));
  }
}

// The network's first output value is a logit, turned into a probability by the logistic function:
// 0 gives 0.5 and 2 gives about 0.88. Any failure of the run becomes an empty result without its
// reason. The detector's `line` isn't applied here.
std::optional<float> join_probability(const JoinDetector& detector, std::span<const float> signal,
                                      std::int64_t centre) {
  const std::vector<float> wide = view_patch(detector.wide, signal, centre);
  const std::vector<float> zoom = view_patch(detector.zoom, signal, centre);
  const auto logit = run_join_detector(detector, wide, zoom);
  if (!logit) return std::nullopt;
  return 1.0f / (1.0f + std::exp(-*logit));
}

std::optional<float> judge_join_at(const JoinDetector& detector, std::span<const float> interleaved,
                                   std::uint64_t frames, std::uint32_t rate, double at) {
  // Two values make a frame, so the count is held to what the buffer really has; a stray last
  // value is ignored.
  frames = std::min<std::uint64_t>(frames, interleaved.size() / 2);
  if (frames == 0 || rate == 0) return std::nullopt;
  // Whole frames from 0 to `frames`: a negative or NaN bound is 0, one past the end is the end.
  const auto frame_at = [&](double position) -> std::uint64_t {
    if (!(position > 0.0)) return 0;
    if (position >= static_cast<double>(frames)) return frames;
    return static_cast<std::uint64_t>(position);
  };
  const double rate_hz = rate;
  // Rounding outwards keeps the full reach and margin. At 10 s and 44100 Hz the window runs from
  // about frame 330750 to 551250, that is 7.5 s to 12.5 s.
  const std::uint64_t start = frame_at(std::floor((at - kReach - kMargin) * rate_hz));
  const std::uint64_t end = frame_at(std::ceil((at + kReach + kMargin) * rate_hz));
  // Empty when the moment lies so far outside the audio that the window misses it, and also when
  // `at` is NaN, as both bounds are then 0.
  if (start >= end) return std::nullopt;

  std::vector<float> mono(end - start);
  for (std::uint64_t i = start; i < end; ++i) {
    mono[i - start] = (interleaved[2 * i] + interleaved[2 * i + 1]) * 0.5f;
  }
  if (rate != kJudgeRate) mono = structure::resample_mono(mono, kJudgeRate, rate);
  // The moment measured from the window's start, in samples at the judging rate. It is normally
  // 2.5 s in, but near the track's beginning the window is cut at frame 0, so a join at 1 s has
  // its centre just 1 s in and `view_patch` fills what is missing with silence.
  const double centre = std::round((at - static_cast<double>(start) / rate_hz) * kJudgeRate);
  return join_probability(detector, mono, static_cast<std::int64_t>(centre));
}

}  // namespace vorn::edits
