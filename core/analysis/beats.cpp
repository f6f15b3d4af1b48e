/*
 * Turns mono samples into beat times in three steps that feed one another: beat_spectrogram makes
 * log-mel frames, beat_activations runs the ONNX network over overlapping windows of them, and
 * pick_beats turns an activation curve into seconds. loudest_excerpt stands beside these and cuts
 * a long signal down to its loudest stretch. The network comes from beat_model, which loads it
 * once per process and remembers the outcome, so the model path must be set before the first call.
 * Concurrent windows share one BeatModel, but each borrows a network of its own from a pool under
 * a mutex.
 */
#include "core/analysis/beats.hpp"

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <complex>
#include <cstdlib>
#include <exception>
#include <limits>
#include <mutex>
#include <numbers>
#include <string>
#include <string_view>
#include <system_error>

#include "core/analysis/onnx_network.hpp"
#include "core/audio/finite.hpp"
#include "core/base/never_destroyed.hpp"
#include "core/base/parallel.hpp"
#include "core/os/whole_file.hpp"

namespace vorn::analysis {

namespace {

constexpr std::uint64_t kFftSize = 1024;
constexpr std::uint64_t kBins = kFftSize / 2 + 1;  // 513
constexpr std::uint64_t kMelPoints = kBeatBands + 2;
// The lowest mel value: 0.45 × 200 / 3 = 30 Hz, on the linear part of the scale.
constexpr double kMelLow = 0.45;                // 30 Hz on the Slaney scale
constexpr double kMelSpan = 49.427578;          // up to 11,000 Hz
constexpr double kSlaneyLogStep = 0.068751775;  // ln(6.4) / 27
constexpr float kLogFactor = 1000.0f;

constexpr std::int64_t kWindowEdge = 6;  // frames of each window's output that are not trusted
constexpr std::int64_t kWindowStep = static_cast<std::int64_t>(kBeatWindowFrames) - 2 * kWindowEdge;  // 1488
constexpr std::uint64_t kWindowValues = kBeatWindowFrames * kBeatBands;                               // 192,000
// Negative, so pick_beats would never take a frame still holding it for a beat.
constexpr float kUnsetActivation = -1000.0f;

constexpr std::int64_t kPeakReach = 3;  // frames either side a beat peak must not be below

constexpr const char* kModelVariable = "VORN_BEATS_MODEL";

using audio::finite_or_zero;

// Linear below 15 mel and exponential above; both branches give 1000 Hz at 15, so the scale has no
// jump there.
double slaney_mel_to_hz(double mel) {
  return mel < 15.0 ? mel * 200.0 / 3.0 : 1000.0 * std::exp((mel - 15.0) * kSlaneyLogStep);
}

// Marks a flag when an exception unwinds through the scope that holds a lock, so later users know the guarded
// value may be half changed.
class PoisonOnUnwind {
 public:
  // The count of exceptions in flight is taken at entry because the guard may itself be created
  // during an unwind; only a rise since then means that this scope failed. Declare the guard after
  // the lock: it is then destroyed first, and the flag is written while the mutex is still held.
  explicit PoisonOnUnwind(bool& poisoned) : poisoned_(poisoned), exceptions_(std::uncaught_exceptions()) {}
  ~PoisonOnUnwind() {
    if (std::uncaught_exceptions() > exceptions_) poisoned_ = true;
  }
  PoisonOnUnwind(const PoisonOnUnwind&) = delete;
  PoisonOnUnwind& operator=(const PoisonOnUnwind&) = delete;

 private:
  bool& poisoned_;
  int exceptions_;
};

// Once poisoned, the setting stays so: set_beats_model_path ignores new paths and beats_model_path
// reports none.
struct PathSetting {
  std::mutex mutex;
  std::optional<std::filesystem::path> path;
  bool poisoned = false;
};

PathSetting& path_setting() {
  static NeverDestroyed<PathSetting> setting;
  return setting.value;
}

// `model` is written only inside the call_once on `once`, so it may be read without a lock after
// that call returns. The atomics let the status functions look at progress without starting the
// load or waiting for it.
struct ModelCell {
  std::once_flag once;
  std::shared_ptr<const BeatModel> model;
  std::atomic<BeatModelState> state{BeatModelState::NotAskedYet};
  // Whether the file loading was tried on existed, which tells a broken model from an absent one.
  std::atomic<bool> file_existed{false};
};

ModelCell& model_cell() {
  static NeverDestroyed<ModelCell> cell;
  return cell.value;
}

// --- the few fields of the ONNX protobuf we need ------------------------------------------------------------

// The inference engine lists its output layers in node order, which need not be the order in which the model
// declares its outputs; the declared order decides which output is the beat and which the downbeat, so it is
// read from the file itself: ModelProto.graph (field 7) → GraphProto.output (field 12) → ValueInfoProto.name
// (field 1).
constexpr std::uint64_t kModelGraphField = 7;
constexpr std::uint64_t kGraphOutputField = 12;
constexpr std::uint64_t kValueInfoNameField = 1;

// Types 3, 4, 6 and 7 have no name here, and ProtoReader::field rejects them as malformed.
enum class WireType : std::uint64_t { Varint = 0, Fixed64 = 1, Length = 2, Fixed32 = 5 };

// Walks protobuf bytes from front to back without copying: payloads are views into the given
// bytes, which must outlive them. After a failed read the position may lie inside a field, so
// callers give up on the message instead of reading on.
class ProtoReader {
 public:
  explicit ProtoReader(std::span<const unsigned char> bytes) : bytes_(bytes) {}

  bool done() const { return pos_ >= bytes_.size(); }

  // Seven bits per byte, lowest group first, with the top bit saying that more follow: AC 02 gives
  // 0x2C + (2 << 7) = 300. None when the bytes run out or a tenth byte still asks for more.
  std::optional<std::uint64_t> varint() {
    std::uint64_t value = 0;
    for (int shift = 0; shift < 64; shift += 7) {
      if (pos_ >= bytes_.size()) return std::nullopt;
      const unsigned char byte = bytes_[pos_++];
      value |= static_cast<std::uint64_t>(byte & 0x7f) << shift;
      if ((byte & 0x80) == 0) return value;
    }
    return std::nullopt;
  }

  // Reads one field; for a length-delimited field `payload` gets its bytes. False on malformed input.
  bool field(std::uint64_t& number, WireType& type, std::span<const unsigned char>& payload) {
    const auto key = varint();
    if (!key) return false;
    // The key packs the field number above three type bits: 0x62 is 98, so field 12 with type 2, a
    // graph output.
    number = *key >> 3;
    type = static_cast<WireType>(*key & 7);
    switch (type) {
      case WireType::Varint: return varint().has_value();
      case WireType::Fixed64: return skip(8);
      case WireType::Fixed32: return skip(4);
      case WireType::Length: {
        const auto length = varint();
        // Compared with the bytes left rather than by adding to pos_, since a huge length from a
        // broken file could wrap the sum round and pass.
        if (!length || *length > bytes_.size() - pos_) return false;
        payload = bytes_.subspan(pos_, *length);
        pos_ += *length;
        return true;
      }
    }
    return false;
  }

 private:
  bool skip(std::uint64_t count) {
    if (count > bytes_.size() - pos_) return false;
    pos_ += count;
    return true;
  }

  std::span<const unsigned char> bytes_;
  std::uint64_t pos_ = 0;
};

// The last length-delimited occurrence of a field, as protobuf merges repeated sub-messages.
std::optional<std::span<const unsigned char>> last_message(std::span<const unsigned char> bytes, std::uint64_t wanted) {
  ProtoReader reader(bytes);
  std::optional<std::span<const unsigned char>> found;
  while (!reader.done()) {
    std::uint64_t number = 0;
    WireType type{};
    std::span<const unsigned char> payload;
    if (!reader.field(number, type, payload)) return std::nullopt;
    // The scan goes on after a match, so damage later in the message still makes the result none,
    // just as an absent field does.
    if (number == wanted && type == WireType::Length) found = payload;
  }
  return found;
}

// A graph that declares no outputs gives an empty list, not a failure; run_beat_window is what
// insists on two. The names are copied, so they don't depend on the model's bytes.
std::optional<std::vector<std::string>> onnx_output_names(std::span<const unsigned char> model) {
  const auto graph = last_message(model, kModelGraphField);
  if (!graph) return std::nullopt;
  std::vector<std::string> names;
  ProtoReader reader(*graph);
  while (!reader.done()) {
    std::uint64_t number = 0;
    WireType type{};
    std::span<const unsigned char> payload;
    if (!reader.field(number, type, payload)) return std::nullopt;
    if (number != kGraphOutputField || type != WireType::Length) continue;
    const auto name = last_message(payload, kValueInfoNameField);
    if (!name) return std::nullopt;
    names.emplace_back(name->begin(), name->end());
  }
  return names;
}

// The engine's own reason when it gave one, without the source location its text adds.
std::string engine_message(const NetworkFailure& failure) {
  return failure.reason.empty() ? failure.what : failure.reason;
}

}  // namespace

// --- the inference engine's side ----------------------------------------------------------------------------

struct BeatModel::Engine {
  std::vector<unsigned char> bytes;       // the model file, kept to make a network for each concurrent run
  std::vector<std::string> output_names;  // in the model's declared order

  // Guards `idle` and `poisoned`. After poisoning the pool is out of use for good: borrow parses a
  // new network each time and give_back drops what it gets, so runs still work but cost more.
  std::mutex mutex;
  std::vector<std::unique_ptr<OnnxNetwork>> idle;  // networks not running now; guarded by `mutex`
  bool poisoned = false;

  static Result<std::unique_ptr<OnnxNetwork>> make_net(const std::vector<unsigned char>& bytes) {
    auto net = read_onnx_network({reinterpret_cast<const char*>(bytes.data()), bytes.size()});
    if (!net) return std::unexpected(message_error(engine_message(net.error())));
    if ((*net)->empty()) return std::unexpected(message_error("the beat model has no layers"));
    return std::move(*net);
  }

  // Hands out an idle network or makes a new one, so the pool grows to no more than the largest
  // number of runs that were under way at once.
  Result<std::unique_ptr<OnnxNetwork>> borrow() {
    {
      const std::lock_guard lock(mutex);
      if (!poisoned && !idle.empty()) {
        const PoisonOnUnwind poison(poisoned);
        auto net = std::move(idle.back());
        idle.pop_back();
        return net;
      }
    }
    // Parsed outside the lock, so that other threads can borrow and give back meanwhile; `bytes`
    // is no longer changed once the model is shared.
    return make_net(bytes);
  }

  // A network that failed is dropped instead, as its inner state after a failed run is unknown.
  void give_back(std::unique_ptr<OnnxNetwork> net) {
    const std::lock_guard lock(mutex);
    if (poisoned) return;
    const PoisonOnUnwind poison(poisoned);
    idle.push_back(std::move(net));
  }
};

BeatModel::BeatModel(std::shared_ptr<Engine> engine, BeatFrontEnd front_end)
    : engine_(std::move(engine)), front_end_(std::move(front_end)) {}

BeatModel::~BeatModel() = default;

// --- front end ----------------------------------------------------------------------------------------------

std::vector<float> beat_filterbank() {
  // Each band is a triangle over three neighbouring points, hence two points more than bands. With
  // 128 bands the first points lie near 30, 55.5 and 81 Hz, so band 0 rises from 30, peaks with
  // weight 1 at 55.5 and is back at 0 by 81.
  std::array<double, kMelPoints> points{};
  for (std::uint64_t k = 0; k < kMelPoints; ++k) {
    const double mel = kMelLow + static_cast<double>(k) * kMelSpan / static_cast<double>(kMelPoints - 1);
    points[k] = slaney_mel_to_hz(mel);
  }
  std::vector<float> weights(kBins * kBeatBands, 0.0f);
  for (std::uint64_t b = 0; b < kBins; ++b) {
    const double f = static_cast<double>(b) * kBeatSampleRate / static_cast<double>(kFftSize);
    for (std::uint64_t j = 0; j < kBeatBands; ++j) {
      const double rise = (f - points[j]) / (points[j + 1] - points[j]);
      const double fall = (points[j + 2] - f) / (points[j + 2] - points[j + 1]);
      // The smaller of the two slopes is the triangle; outside it one slope is negative and the
      // weight becomes 0. Weights are stored bin by bin, with all bands of a bin together.
      weights[b * kBeatBands + j] = static_cast<float>(std::max(0.0, std::min(rise, fall)));
    }
  }
  return weights;
}

BeatFrontEnd make_beat_front_end() {
  BeatFrontEnd front_end;
  front_end.window.resize(kFftSize);
  for (std::uint64_t n = 0; n < kFftSize; ++n) {
    // Divided by the size and not by size − 1, which gives the periodic Hann window: 0 at n = 0
    // and exactly 1 at n = 512.
    const double phase = 2.0 * std::numbers::pi * static_cast<double>(n) / static_cast<double>(kFftSize);
    front_end.window[n] = static_cast<float>(0.5 - 0.5 * std::cos(phase));
  }
  const std::vector<float> dense = beat_filterbank();
  front_end.bands.resize(kBeatBands);
  for (std::uint64_t j = 0; j < kBeatBands; ++j) {
    // Only the run of bins from the first to the last positive weight is kept, so a frame doesn't
    // multiply through a table that is mostly zeros.
    std::optional<std::uint64_t> first;
    std::uint64_t last = 0;
    for (std::uint64_t b = 0; b < kBins; ++b) {
      if (dense[b * kBeatBands + j] > 0.0f) {
        if (!first) first = b;
        last = b;
      }
    }
    // A triangle too narrow to contain a bin keeps no weights, and its spectrogram value is then 0
    // in every frame.
    if (!first) continue;
    auto& band = front_end.bands[j];
    band.first_bin = static_cast<std::uint32_t>(*first);
    for (std::uint64_t b = *first; b <= last; ++b) band.weights.push_back(dense[b * kBeatBands + j]);
  }
  front_end.fft = audio::fresh_fft_plan(kFftSize, audio::FftDirection::Forward);
  return front_end;
}

std::vector<float> beat_spectrogram(const BeatFrontEnd& front_end, std::span<const float> samples) {
  const std::uint64_t n = samples.size();
  if (n == 0) return {};
  // Frame i is centred on sample i × kBeatHop, so even a signal shorter than one hop gives a
  // frame. Frame 0 reaches from sample −512 to 511, which is why positions outside the signal are
  // needed.
  const std::uint64_t frames = n / kBeatHop + 1;
  std::vector<float> out(frames * kBeatBands, 0.0f);
  std::vector<std::complex<float>> buffer(kFftSize);
  std::vector<float> magnitude(kBins);

  // Positions outside the signal reflect about its ends without repeating the edge sample.
  const std::int64_t length = static_cast<std::int64_t>(n);
  // Reflection repeats with this period: for 4 samples it is 6, so position −1 reads sample 1 and
  // position 4 reads sample 2. Taking the remainder also covers signals so short that they reflect
  // several times within one frame.
  const std::int64_t period = 2 * length - 2;
  const auto sample_at = [&](std::int64_t s) -> float {
    if (s >= 0 && s < length) return samples[static_cast<std::uint64_t>(s)];
    // A single sample has period 0, and the remainder below would divide by zero.
    if (period == 0) return samples[0];
    std::int64_t o = s % period;
    // The remainder of a negative number is negative or zero in C++, so it is moved into 0 to
    // period − 1.
    if (o < 0) o += period;
    return samples[static_cast<std::uint64_t>(o < length ? o : period - o)];
  };

  const std::int64_t half = static_cast<std::int64_t>(kFftSize / 2);
  for (std::uint64_t i = 0; i < frames; ++i) {
    const std::int64_t start = static_cast<std::int64_t>(i * kBeatHop) - half;
    for (std::uint64_t k = 0; k < kFftSize; ++k) {
      // One NaN or infinity would otherwise spread through the transform into every bin of the
      // frame.
      const float x = finite_or_zero(sample_at(start + static_cast<std::int64_t>(k)));
      buffer[k] = {x * front_end.window[k], 0.0f};
    }
    front_end.fft->process(buffer);
    for (std::uint64_t b = 0; b < kBins; ++b) {
      const float re = buffer[b].real();
      const float im = buffer[b].imag();
      magnitude[b] = std::sqrt(re * re + im * im) * front_end.scale;
    }
    float* frame = out.data() + i * kBeatBands;
    for (std::uint64_t j = 0; j < front_end.bands.size() && j < kBeatBands; ++j) {
      const auto& band = front_end.bands[j];
      float sum = 0.0f;
      for (std::uint64_t w = 0; w < band.weights.size() && band.first_bin + w < kBins; ++w) {
        sum += band.weights[w] * magnitude[band.first_bin + w];
      }
      // Adding 1 before the logarithm makes silence exactly 0 instead of minus infinity.
      frame[j] = std::log(1.0f + kLogFactor * sum);
    }
  }
  return out;
}

// --- the model ----------------------------------------------------------------------------------------------

void set_beats_model_path(std::filesystem::path path) {
  // Takes effect only until the first beat_model call, as that call's outcome is kept for the rest
  // of the process.
  auto& setting = path_setting();
  const std::lock_guard lock(setting.mutex);
  if (setting.poisoned) return;
  const PoisonOnUnwind poison(setting.poisoned);
  setting.path = std::move(path);
}

std::optional<std::filesystem::path> beats_model_path() {
  auto& setting = path_setting();
  const std::lock_guard lock(setting.mutex);
  if (setting.poisoned) return std::nullopt;
  const PoisonOnUnwind poison(setting.poisoned);
  return setting.path;
}

// Checks the declared names before building a network, so a file that isn't ONNX fails early. A
// model with fewer than two outputs still loads here and fails only when it is run.
Result<std::shared_ptr<const BeatModel>> load_beat_model(const std::filesystem::path& path) {
  auto bytes = VORN_TRY(os::read_whole_file(path, std::numeric_limits<std::uint64_t>::max()));
  auto engine = std::make_shared<BeatModel::Engine>();
  engine->bytes.assign(bytes.begin(), bytes.end());

  auto names = onnx_output_names(engine->bytes);
  if (!names) return std::unexpected(message_error("the beat model is not a readable ONNX file"));
  engine->output_names = std::move(*names);
  try {
    // Parsed once now so that a broken file counts as no model; the network becomes the first idle one.
    engine->idle.push_back(VORN_TRY(BeatModel::Engine::make_net(engine->bytes)));
  } catch (const std::exception& e) {
    return std::unexpected(message_error(e.what()));
  }
  return std::make_shared<const BeatModel>(std::move(engine), make_beat_front_end());
}

namespace {

// The setting wins over the variable even when its file is gone: the variable is for runs without a setup.
std::optional<std::filesystem::path> configured_model_file() {
  // A poisoned setting reads as unset too, and then the variable is used.
  std::optional<std::filesystem::path> path = beats_model_path();
  if (!path) {
    if (const char* named = std::getenv(kModelVariable)) path = std::filesystem::path(named);
  }
  return path;
}

bool is_file(const std::filesystem::path& path) {
  std::error_code ec;
  return std::filesystem::is_regular_file(path, ec);
}

std::shared_ptr<const BeatModel> load_from_settings(ModelCell& cell) {
  const std::optional<std::filesystem::path> path = configured_model_file();
  if (!path) return nullptr;
  // Stored before the load and so before beat_model publishes the state: whoever sees Unavailable
  // also sees the right answer here. With no path configured it stays false, which reads as
  // "missing".
  cell.file_existed.store(is_file(*path));
  auto model = load_beat_model(*path);
  return model ? std::move(*model) : nullptr;
}

}  // namespace

// Concurrent first callers wait for a single load. Null means no model, and a failure is as final
// as a success: the load isn't tried again, even if the file appears later.
std::shared_ptr<const BeatModel> beat_model() {
  auto& cell = model_cell();
  std::call_once(cell.once, [&cell] {
    try {
      cell.model = load_from_settings(cell);
    } catch (const std::exception&) {
      cell.model = nullptr;
    }
    cell.state.store(cell.model ? BeatModelState::Loaded : BeatModelState::Unavailable);
  });
  return cell.model;
}

BeatModelState beat_model_state() { return model_cell().state.load(); }

// Never starts the load. Before the first beat_model call, "ready" only says that the configured
// file exists, not that it can be parsed.
std::string_view beats_model_status() {
  auto& cell = model_cell();
  switch (cell.state.load()) {
    case BeatModelState::Loaded: return "loaded";
    case BeatModelState::Unavailable: return cell.file_existed.load() ? "couldn't load" : "missing";
    case BeatModelState::NotAskedYet: break;
  }
  const auto path = configured_model_file();
  return path && is_file(*path) ? "ready" : "missing";
}

// Runs one full window, frame after frame with kBeatBands values each; shorter input must be
// padded by the caller. The first declared output is returned as the beat, the second as the
// downbeat.
Result<std::pair<std::vector<float>, std::vector<float>>> run_beat_window(const BeatModel& model,
                                                                          std::span<const float> values) {
  if (values.size() != kWindowValues) {
    return std::unexpected(message_error("the beat model takes " + std::to_string(kWindowValues) +
                                         " values per run, not " + std::to_string(values.size())));
  }
  auto& engine = model.engine();
  if (engine.output_names.size() < 2) {
    return std::unexpected(message_error("the beat model gives fewer than two outputs"));
  }
  try {
    auto net = VORN_TRY(engine.borrow());
    const int shape[] = {1, static_cast<int>(kBeatWindowFrames), static_cast<int>(kBeatBands)};
    auto outputs = net->run(shape, values, std::span(engine.output_names).first(2));
    if (!outputs) return std::unexpected(message_error(engine_message(outputs.error())));
    if (outputs->size() < 2) return std::unexpected(message_error("the beat model gives fewer than two outputs"));

    std::array<std::vector<float>, 2> lists;
    for (std::size_t o = 0; o < 2; ++o) {
      NetworkOutput& out = (*outputs)[o];
      // An empty output is passed on as an empty list, which beat_activations then reports as too
      // few values.
      if (out.values.empty()) continue;
      if (!out.float32) {
        return std::unexpected(message_error("output " + std::to_string(o) + " of the beat model is not 32-bit float"));
      }
      lists[o] = std::move(out.values);
    }
    // Reached only after a complete success; every earlier return destroys the borrowed network
    // instead of pooling it.
    engine.give_back(std::move(net));
    return std::pair{std::move(lists[0]), std::move(lists[1])};
  } catch (const std::exception& e) {
    return std::unexpected(message_error(e.what()));
  }
}

Result<BeatActivations> beat_activations(const BeatModel& model, std::span<const float> spectrogram) {
  // Values left over after the last whole frame are ignored.
  const std::int64_t frames = static_cast<std::int64_t>(spectrogram.size() / kBeatBands);
  BeatActivations joined{std::vector<float>(static_cast<std::size_t>(frames), kUnsetActivation),
                         std::vector<float>(static_cast<std::size_t>(frames), kUnsetActivation)};

  std::vector<std::int64_t> starts;
  // Windows advance by their trusted part, so those parts meet without a gap: the window at −6
  // supplies frames 0 to 1487 and the one at 1482 supplies 1488 to 2975.
  for (std::int64_t s = -kWindowEdge; s < frames - kWindowEdge; s += kWindowStep) starts.push_back(s);
  // The last window is pulled back so that it ends exactly at the last frame.
  if (frames > kWindowStep && !starts.empty()) starts.back() = frames - kWindowStep - kWindowEdge;
  if (starts.empty()) return joined;

  // One slot per window, written by that window's task alone, so the tasks need no lock; the
  // errors below are then reported in window order, whichever run ended first.
  std::vector<std::optional<Result<std::pair<std::vector<float>, std::vector<float>>>>> results(starts.size());
  lease_threads(parallel_budget()).parallel_for(0, starts.size(), [&](std::size_t w) {
    std::vector<float> window(kWindowValues, 0.0f);
    for (std::int64_t j = 0; j < static_cast<std::int64_t>(kBeatWindowFrames); ++j) {
      const std::int64_t frame = starts[w] + j;
      if (frame < 0 || frame >= frames) continue;
      std::copy_n(spectrogram.begin() + frame * static_cast<std::int64_t>(kBeatBands), kBeatBands,
                  window.begin() + j * static_cast<std::int64_t>(kBeatBands));
    }
    results[w] = run_beat_window(model, window);
  });

  // The joining loop reads up to index 1493, so an output that lacks only the untrusted tail is
  // still accepted.
  const std::size_t needed = static_cast<std::size_t>(kBeatWindowFrames - kWindowEdge);  // 1494
  for (const auto& result : results) {
    if (!*result) return std::unexpected(result->error());
    const auto& [beat, downbeat] = **result;
    if (beat.size() < needed || downbeat.size() < needed) {
      return std::unexpected(message_error("the beat model gives " +
                                           std::to_string(std::min(beat.size(), downbeat.size())) + " values for " +
                                           std::to_string(kBeatWindowFrames) + " frames"));
    }
  }
  // Applied last to first, so where windows overlap the earliest one wins.
  for (std::size_t w = starts.size(); w-- > 0;) {
    const auto& [beat, downbeat] = **results[w];
    for (std::int64_t j = kWindowEdge; j < static_cast<std::int64_t>(kBeatWindowFrames) - kWindowEdge; ++j) {
      const std::int64_t frame = starts[w] + j;
      if (frame < 0 || frame >= frames) continue;
      joined.beat[static_cast<std::size_t>(frame)] = beat[static_cast<std::size_t>(j)];
      joined.downbeat[static_cast<std::size_t>(frame)] = downbeat[static_cast<std::size_t>(j)];
    }
  }
  return joined;
}

// --- beat picking and the excerpt ---------------------------------------------------------------------------

std::vector<float> pick_beats(std::span<const float> v) {
  const std::int64_t n = static_cast<std::int64_t>(v.size());
  const auto is_candidate = [&](std::int64_t i) {
    // Written as a negated comparison so that NaN is refused along with zero and negative values.
    if (!(v[i] > 0.0f)) return false;
    for (std::int64_t k = std::max<std::int64_t>(0, i - kPeakReach); k <= std::min(n - 1, i + kPeakReach); ++k) {
      // Equal values don't disqualify each other, so every frame of a flat top is a candidate. Two
      // equal peaks with a dip between them also both count, even when only two frames apart.
      if (v[i] < v[k]) return false;
    }
    return true;
  };

  std::vector<float> times;
  std::int64_t i = 0;
  while (i < n) {
    if (!is_candidate(i)) {
      ++i;
      continue;
    }
    std::int64_t end = i + 1;  // a flat top: consecutive candidates make one beat
    while (end < n && is_candidate(end)) ++end;
    float position = 0.0f;
    if (end - i == 1) {
      position = static_cast<float>(i);
      if (i > 0 && i + 1 < n) {
        const float a = v[i - 1];
        const float b = v[i];
        const float c = v[i + 1];
        // The top of a parabola through the peak and its neighbours gives a position between
        // frames: for 1, 3, 2, d is −3 and the shift is 0.5 × (1 − 2) / −3, about 0.17 of a frame
        // towards the higher neighbour. Near-zero curvature is left alone to avoid dividing by it.
        const float d = a - 2.0f * b + c;
        if (std::abs(d) > 1e-6f) position += std::clamp(0.5f * (a - c) / d, -0.5f, 0.5f);
      }
    } else {
      // The middle of the flat top: candidates 10, 11 and 12 have end = 13 and give (10 + 13 − 1)
      // / 2 = 11.
      position = static_cast<float>(i + end - 1) / 2.0f;
    }
    times.push_back(position / kBeatFramesPerSecond);
    i = end;
  }
  return times;
}

Excerpt loudest_excerpt(std::span<const float> samples, std::uint64_t seconds) {
  const std::uint64_t n = samples.size();
  if (n == 0) return {};
  // Rounded up, so the last second may be only partly filled; a signal of 2.5 seconds counts as 3.
  const std::uint64_t count = (n + kBeatSampleRate - 1) / kBeatSampleRate;
  if (seconds >= count) return {0, samples};

  std::vector<double> energy(count, 0.0);
  for (std::uint64_t i = 0; i < n; ++i) {
    const double x = finite_or_zero(samples[i]);
    energy[i / kBeatSampleRate] += x * x;
  }
  double sum = 0.0;
  for (std::uint64_t s = 0; s < seconds; ++s) sum += energy[s];
  double best_sum = sum;
  std::uint64_t best = 0;
  for (std::uint64_t start = 1; start + seconds <= count; ++start) {
    // The sum slides by one second, adding the one that enters and taking off the one that leaves,
    // so each start costs the same however long the excerpt is.
    sum += energy[start + seconds - 1] - energy[start - 1];
    // A later stretch must be clearly louder, so that equal stretches keep the earliest.
    if (sum > best_sum * 1.0001) {
      best_sum = sum;
      best = start;
    }
  }
  const std::uint64_t begin = best * kBeatSampleRate;
  // A stretch that includes a partial last second comes out shorter than asked: 2 seconds starting
  // at 1 in a 2.5 second signal give 1.5.
  const std::uint64_t length = std::min(seconds * kBeatSampleRate, n - begin);
  return {best, samples.subspan(begin, length)};
}

}  // namespace vorn::analysis
