/*
 * Scores loud passages for sound classes with an ONNX network and averages the results. Loading
 * walks the raw protobuf bytes for the declared input shape, which fixes the clip length, and only
 * then has the network itself parsed. Each run borrows a network from a mutex-guarded pool, so
 * callers on several threads can share one model. A process-wide cell loads the model at most once
 * on demand, while its status can be asked for without loading. Scoring brings a passage to the
 * model's rate and exact length, turns it into a mel spectrogram and runs it.
 */
#include "core/analysis/tagger.hpp"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <exception>
#include <limits>
#include <mutex>
#include <string>
#include <utility>

#include "core/analysis/onnx_network.hpp"
#include "core/audio/resample.hpp"
#include "core/base/never_destroyed.hpp"
#include "core/os/whole_file.hpp"

namespace vorn::analysis {

namespace {

// A clip of 10 s when the model leaves its input length open: the length of the loud passages it hears.
constexpr std::uint64_t kDefaultClipFrames = 1000;

// --- The model's declared input shape, read from the ONNX protobuf without a protobuf library. ---

// ONNX field numbers (onnx.proto).
constexpr std::uint32_t kModelGraph = 7;
constexpr std::uint32_t kGraphInitializer = 5;
constexpr std::uint32_t kGraphInput = 11;
constexpr std::uint32_t kTensorName = 8;
constexpr std::uint32_t kValueInfoName = 1;
constexpr std::uint32_t kValueInfoType = 2;
constexpr std::uint32_t kTypeTensor = 1;
constexpr std::uint32_t kTensorTypeShape = 2;
constexpr std::uint32_t kShapeDim = 1;
constexpr std::uint32_t kDimValue = 1;

// The values are the low three bits of a protobuf tag, so a tag casts straight to this type. The
// other values, 3, 4, 6 and 7, have no name here and end the walk in `next()`.
enum class WireType : std::uint32_t { Varint = 0, Fixed64 = 1, Bytes = 2, Fixed32 = 5 };

// `varint` is filled only for Varint fields and `bytes` only for Bytes fields; fixed-width fields
// are stepped over and leave both at their defaults. `bytes` points into the message being read,
// so that buffer must outlive the field.
struct ProtoField {
  std::uint32_t number = 0;
  WireType wire = WireType::Varint;
  std::uint64_t varint = 0;
  std::string_view bytes;
};

// Walks the fields of one protobuf message; stops for good at the first malformed byte.
class ProtoReader {
 public:
  explicit ProtoReader(std::string_view message) : rest_(message) {}

  std::optional<ProtoField> next() {
    if (rest_.empty()) {
      return std::nullopt;
    }
    std::uint64_t tag = 0;
    if (!varint(tag)) {
      return fail();
    }
    ProtoField field;
    // The tag holds the field number above three bits of wire type: 0x3A is 58, so 58 >> 3 = 7 and
    // 58 & 7 = 2, the model's graph as a Bytes field.
    field.number = static_cast<std::uint32_t>(tag >> 3);
    field.wire = static_cast<WireType>(tag & 7);
    switch (field.wire) {
      case WireType::Varint:
        if (!varint(field.varint)) {
          return fail();
        }
        return field;
      case WireType::Fixed64: return skip(8) ? std::optional(field) : fail();
      case WireType::Fixed32: return skip(4) ? std::optional(field) : fail();
      case WireType::Bytes: {
        std::uint64_t length = 0;
        // Checked here because `substr` would quietly shorten a length that runs past the end, and
        // a cut-off message would pass for a whole one.
        if (!varint(length) || length > rest_.size()) {
          return fail();
        }
        field.bytes = rest_.substr(0, length);
        rest_.remove_prefix(length);
        return field;
      }
    }
    return fail();
  }

 private:
  // Seven bits per byte, lowest first, with the top bit meaning that more follow: 0xE8 0x07 gives
  // 104 + (7 << 7) = 1000. Fails when the bytes run out or the tenth byte still asks for another.
  bool varint(std::uint64_t& value) {
    value = 0;
    for (unsigned shift = 0; shift < 64 && !rest_.empty(); shift += 7) {
      const auto byte = static_cast<std::uint8_t>(rest_.front());
      rest_.remove_prefix(1);
      value |= static_cast<std::uint64_t>(byte & 0x7F) << shift;
      if ((byte & 0x80) == 0) {
        return true;
      }
    }
    return false;
  }
  bool skip(std::size_t count) {
    if (rest_.size() < count) {
      return false;
    }
    rest_.remove_prefix(count);
    return true;
  }
  // Emptying `rest_` makes every later `next()` return nothing. A loop over the fields therefore
  // ends the same way on a malformed message as on a finished one, and keeps what it read before.
  std::optional<ProtoField> fail() {
    rest_ = {};
    return std::nullopt;
  }

  std::string_view rest_;
};

// Sub-message `number` of `message` (the last one, as protobuf merges repeated singular fields).
std::string_view sub_message(std::string_view message, std::uint32_t number) {
  std::string_view found;
  ProtoReader reader(message);
  while (auto field = reader.next()) {
    if (field->number == number && field->wire == WireType::Bytes) {
      found = field->bytes;
    }
  }
  return found;
}

// One dimension per axis: its size, or nothing when the model leaves it open.
using DeclaredShape = std::vector<std::optional<std::int64_t>>;

DeclaredShape shape_of(std::string_view value_info) {
  // No check is needed between the steps: a missing sub-message is an empty view, which reads as a
  // message without fields and ends in an empty shape.
  const auto tensor = sub_message(sub_message(value_info, kValueInfoType), kTypeTensor);
  DeclaredShape shape;
  ProtoReader dims(sub_message(tensor, kTensorTypeShape));
  while (auto dim = dims.next()) {
    if (dim->number != kShapeDim || dim->wire != WireType::Bytes) {
      continue;
    }
    std::optional<std::int64_t> size;
    ProtoReader parts(dim->bytes);
    while (auto part = parts.next()) {
      if (part->number == kDimValue && part->wire == WireType::Varint) {
        size = static_cast<std::int64_t>(part->varint);
      }
    }
    // An axis without a fixed size is still pushed, so positions hold: [1, 1, 128, open] has four
    // entries and its frame count stays at index 3.
    shape.push_back(size);
  }
  return shape;
}

// The shape of the graph's first true input (older files also list their weights as inputs).
std::optional<DeclaredShape> declared_input_shape(std::string_view model) {
  const auto graph = sub_message(model, kModelGraph);
  std::vector<std::string_view> weights;
  std::vector<std::string_view> inputs;
  ProtoReader reader(graph);
  while (auto field = reader.next()) {
    if (field->wire != WireType::Bytes) {
      continue;
    }
    if (field->number == kGraphInitializer) {
      ProtoReader tensor(field->bytes);
      while (auto part = tensor.next()) {
        if (part->number == kTensorName && part->wire == WireType::Bytes) {
          weights.push_back(part->bytes);
        }
      }
    } else if (field->number == kGraphInput) {
      inputs.push_back(field->bytes);
    }
  }
  // Inputs are judged only after the whole graph is read, since a weight's entry may come after
  // the input that shares its name.
  for (const auto input : inputs) {
    std::string_view name;
    ProtoReader parts(input);
    while (auto part = parts.next()) {
      if (part->number == kValueInfoName && part->wire == WireType::Bytes) {
        name = part->bytes;
      }
    }
    if (std::find(weights.begin(), weights.end(), name) == weights.end()) {
      return shape_of(input);
    }
  }
  return std::nullopt;
}

CoreError model_error(const std::filesystem::path& path, std::string_view what) {
  return message_error("sound tagger model " + path.string() + ": " + std::string(what));
}

}  // namespace

// `path`, `frames` and `front_end` are set while loading and only read afterwards. `idle` is what
// changes later, and it is touched under `mutex` once the model is shared.
struct TaggerModel::Impl {
  std::filesystem::path path;
  std::uint64_t frames = kDefaultClipFrames;
  TaggerFrontEnd front_end;

  // Networks not in use. A caller takes one (or reads a new one from the file) and gives it back after a
  // successful run; a network that failed is dropped, since its state is then unknown.
  std::mutex mutex;
  std::vector<std::unique_ptr<OnnxNetwork>> idle;

  std::unique_ptr<OnnxNetwork> take() {
    {
      // The lock covers only the pool. It is released before the file is read, so a caller that
      // needs a new network doesn't hold up those giving one back.
      const std::lock_guard lock(mutex);
      if (!idle.empty()) {
        auto net = std::move(idle.back());
        idle.pop_back();
        return net;
      }
    }
    // The model file is read again here, so it must stay in place and unchanged after loading. The
    // reason for a failed read is dropped; `run()` reports the null.
    auto net = read_onnx_network_file(path);
    return net ? std::move(*net) : nullptr;
  }

  void give_back(std::unique_ptr<OnnxNetwork> net) {
    const std::lock_guard lock(mutex);
    idle.push_back(std::move(net));
  }
};

TaggerModel::TaggerModel(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
TaggerModel::~TaggerModel() = default;

std::uint64_t TaggerModel::clip_samples() const { return impl_->frames * kTaggerHop; }

const TaggerFrontEnd& TaggerModel::front_end() const { return impl_->front_end; }

Result<std::vector<float>> TaggerModel::run(std::span<const float> mel) const {
  // Checked before a network is taken. With the default 1000 frames the spectrogram must hold 128
  // × 1000 = 128000 values.
  if (mel.size() != kTaggerMelBands * impl_->frames) {
    return std::unexpected(model_error(impl_->path, "the spectrogram has the wrong length"));
  }
  auto net = impl_->take();
  if (!net) {
    return std::unexpected(model_error(impl_->path, "couldn't be read"));
  }
  std::vector<float> scores;
  // Exceptions become errors, and each early return destroys `net` instead of returning it to the
  // pool.
  try {
    const int sizes[] = {1, 1, static_cast<int>(kTaggerMelBands), static_cast<int>(impl_->frames)};
    auto outputs = net->run(sizes, mel, {});
    if (!outputs) return std::unexpected(model_error(impl_->path, outputs.error().what));
    if (outputs->empty() || outputs->front().values.empty()) {
      return std::unexpected(model_error(impl_->path, "gave no scores"));
    }
    // Only the first output is read as scores; further outputs are ignored.
    scores = std::move(outputs->front().values);
  } catch (const std::exception& e) {
    return std::unexpected(model_error(impl_->path, e.what()));
  }
  impl_->give_back(std::move(net));
  return scores;
}

Result<std::shared_ptr<const TaggerModel>> load_tagger_model(const std::filesystem::path& path) {
  const std::string bytes = VORN_TRY(os::read_whole_file(path, std::numeric_limits<std::uint64_t>::max()));
  const auto shape = declared_input_shape(bytes);
  // Bytes that aren't a model also end here, because the reader finds no graph input in them.
  if (!shape || shape->size() != 4) {
    return std::unexpected(model_error(path, "its input isn't a four-dimensional spectrogram"));
  }
  // An open band axis is let through, and the first two axes aren't compared with anything here.
  if (const auto bands = (*shape)[2]; bands && *bands != static_cast<std::int64_t>(kTaggerMelBands)) {
    return std::unexpected(model_error(path, "its input doesn't have 128 mel bands"));
  }
  auto impl = std::make_unique<TaggerModel::Impl>();
  impl->path = path;
  // An open, zero or negative frame count keeps the default clip length.
  if (const auto frames = (*shape)[3]; frames && *frames > 0) {
    impl->frames = static_cast<std::uint64_t>(*frames);
  }
  try {
    auto net = read_onnx_network(bytes);
    if (!net) return std::unexpected(model_error(path, net.error().what));
    if ((*net)->empty()) {
      return std::unexpected(model_error(path, "holds no network"));
    }
    // The network parsed for the check becomes the first in the pool, so the first run doesn't
    // read the file again.
    impl->idle.push_back(std::move(*net));
  } catch (const std::exception& e) {
    return std::unexpected(model_error(path, e.what()));
  }
  impl->front_end = tagger_front_end_new();
  return std::make_shared<const TaggerModel>(std::move(impl));
}

namespace {

enum class LoadState : std::uint8_t { NotTried, Absent, Loaded, Failed };

// `model` is written only inside the `once` call and read only after it, so it needs no lock.
// `state` is atomic because the status is read without going through `once`.
struct TaggerCell {
  std::mutex setting_mutex;
  std::optional<std::filesystem::path> setting;
  std::once_flag once;
  std::shared_ptr<const TaggerModel> model;
  std::atomic<LoadState> state{LoadState::NotTried};
};

TaggerCell& tagger_cell() {
  static NeverDestroyed<TaggerCell> cell;
  return cell.value;
}

// The error-code overload makes a missing or unreachable path a plain false instead of an
// exception.
bool is_file(const std::filesystem::path& path) {
  std::error_code ec;
  return std::filesystem::is_regular_file(path, ec);
}

// The setting when its file exists, else the environment's override when that file exists.
std::optional<std::filesystem::path> tagger_model_file() {
  auto& cell = tagger_cell();
  std::optional<std::filesystem::path> setting;
  {
    const std::lock_guard lock(cell.setting_mutex);
    setting = cell.setting;
  }
  if (setting && is_file(*setting)) {
    return setting;
  }
  if (const char* env = std::getenv("KELM_TAGGER_MODEL"); env != nullptr && *env != '\0' && is_file(env)) {
    return std::filesystem::path(env);
  }
  return std::nullopt;
}

}  // namespace

std::shared_ptr<const TaggerModel> tagger_model() {
  auto& cell = tagger_cell();
  // Callers that arrive during the load wait for it to finish. Returning normally uses up the
  // flag, so an absent or failed model isn't tried again even if a file appears later.
  std::call_once(cell.once, [&cell] {
    const auto file = tagger_model_file();
    if (!file) {
      cell.state = LoadState::Absent;
      return;
    }
    auto loaded = load_tagger_model(*file);
    if (!loaded) {
      cell.state = LoadState::Failed;
      return;
    }
    cell.model = std::move(*loaded);
    cell.state = LoadState::Loaded;
  });
  return cell.model;
}

void set_tagger_model_path(std::filesystem::path path) {
  auto& cell = tagger_cell();
  const std::lock_guard lock(cell.setting_mutex);
  cell.setting = std::move(path);
}

std::string_view tagger_model_status() {
  switch (tagger_cell().state.load()) {
    case LoadState::Loaded: return "loaded";
    case LoadState::Failed: return "couldn't load";
    case LoadState::Absent: return "missing";
    case LoadState::NotTried: break;
  }
  // Nothing has finished loading yet, so the files are looked up on each call. "ready" says only
  // that a file exists, not that it will parse, and is also the answer while a load is under way.
  return tagger_model_file() ? "ready" : "missing";
}

std::optional<std::vector<float>> sound_tagger_scores(const TaggerModel& model, std::span<const LoudPassage> passages,
                                                      std::uint32_t sample_rate) {
  if (sample_rate == 0) {
    return std::nullopt;
  }
  std::vector<float> sum;
  std::uint64_t scored = 0;
  std::vector<float> clip;
  for (const auto& passage : passages) {
    clip.clear();
    if (sample_rate == kTaggerSampleRate) {
      clip.assign(passage.samples.begin(), passage.samples.end());
    } else {
      // A new resampler for each passage keeps the end of one from running into the start of the
      // next.
      audio::Resampler resampler(sample_rate, kTaggerSampleRate, 1);
      resampler.push(passage.samples, clip);
      resampler.render(clip, true);
    }
    // `run()` accepts one exact length. With a clip of 320000 samples, a passage of 384000 loses
    // its last 64000 and one of 128000 gains 192000 zeros.
    clip.resize(model.clip_samples(), 0.0f);
    const auto scores = model.run(tagger_mel_spectrogram(model.front_end(), clip));
    // Samples far past full scale in a float file overflow the spectrogram, and the scores of that passage are
    // not numbers: the tagger failed on it as surely as on a run that errs.
    if (!scores || scores->empty() || !std::ranges::all_of(*scores, [](float v) { return std::isfinite(v); })) {
      continue;
    }
    // The first list is copied, since shortening to the smaller size against an empty `sum` would
    // leave it empty for good.
    if (scored == 0) {
      sum = *scores;
    } else {
      sum.resize(std::min(sum.size(), scores->size()));
      for (std::size_t i = 0; i < sum.size(); ++i) {
        sum[i] += (*scores)[i];
      }
    }
    ++scored;
  }
  if (scored == 0) {
    return std::nullopt;
  }
  for (auto& v : sum) {
    // Divides by the passages scored, not those given: with three passages and one skipped, each
    // sum is halved.
    v /= static_cast<float>(scored);
  }
  return sum;
}

}  // namespace vorn::analysis
