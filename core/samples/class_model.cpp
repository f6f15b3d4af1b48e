/*
 * Loads the sound-class model at most once per process and turns the bytes of an ear into class
 * probabilities. The path has to be set before the first call of sound_class_model, which reads
 * the file, passes its text through accept_sound_class_model and keeps the outcome, a refusal
 * included. The shape checks made there let classify_sound use each weight row in full.
 * Classification itself touches no shared state, so callers may also pass a model of their own.
 */
#include "core/samples/class_model.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <compare>
#include <limits>
#include <mutex>

#include "core/os/whole_file.hpp"
#include "core/samples/descriptors.hpp"

namespace vorn::samples {

namespace {

constexpr std::uint64_t kMaxModelBytes = 1 << 20;
// More hidden units than a model of this size needs; a file with more is no model fitted for this ear.
constexpr std::size_t kMaxHiddenUnits = 320;

// Each flag guards the member after it: path is written only under path_once, model only under
// load_once.
struct ModelSetting {
  std::once_flag path_once;
  std::filesystem::path path;
  std::once_flag load_once;
  std::optional<SoundClassModel> model;
};

ModelSetting& model_setting() {
  static ModelSetting* setting = new ModelSetting();  // never destroyed: read by workers until the process ends
  return *setting;
}

}  // namespace

void set_sound_class_model_path(std::filesystem::path path) {
  auto& setting = model_setting();
  std::call_once(setting.path_once, [&] { setting.path = std::move(path); });
}

std::optional<SoundClassModel> accept_sound_class_model(std::string_view text) {
  auto model = json::read_text<SoundClassModel>(text);
  if (!model) return std::nullopt;
  if (model->format < 1 || model->format > 5) return std::nullopt;
  const std::size_t ear = heard_ear_bytes(*model);
  if (model->mean.size() != ear || model->scale.size() != ear) return std::nullopt;
  const auto rows_of = [](const std::vector<std::vector<float>>& rows, std::size_t n) {
    return std::ranges::all_of(rows, [n](const std::vector<float>& row) { return row.size() == n; });
  };
  // With 64 hidden units over a 50-byte ear, hidden_w is 64 rows of 50 and each class's row in w
  // then needs 64 weights, not 50.
  std::size_t inputs = ear;  // what each class's row of weights reads
  // Format 1 has no hidden layer and format 2 always one; formats 3 to 5, over the longer ears, may have one or not.
  const bool hidden = !model->hidden_w.empty() || !model->hidden_b.empty();
  if (model->format == 1 && hidden) return std::nullopt;
  if (model->format == 2 && !hidden) return std::nullopt;
  // A file with only one of hidden_w and hidden_b counts as hidden too, and fails here because the
  // two sizes differ.
  if (hidden) {
    const std::size_t units = model->hidden_w.size();
    if (units == 0 || units > kMaxHiddenUnits || model->hidden_b.size() != units) return std::nullopt;
    if (!rows_of(model->hidden_w, ear)) return std::nullopt;
    inputs = units;
  }
  if (model->classes.empty() || model->w.size() != model->classes.size() || model->b.size() != model->classes.size()) {
    return std::nullopt;
  }
  if (!rows_of(model->w, inputs)) return std::nullopt;
  // classify_sound leaves out a class whose name it can't resolve, though its share stays in the
  // softmax sum; refusing such names here keeps the returned probabilities adding up to 1.
  if (!std::ranges::all_of(model->classes,
                           [](const std::string& c) { return class_from_display_name(c).has_value(); })) {
    return std::nullopt;
  }
  return std::move(*model);
}

const SoundClassModel* sound_class_model() {
  auto& setting = model_setting();
  // Spending the flag with an empty call also means that path can't be written any more once the
  // load below reads it.
  std::call_once(setting.path_once, [] {});  // a path set later than the first use is not taken
  std::call_once(setting.load_once, [&] {
    if (setting.path.empty()) return;
    auto bytes = os::read_whole_file(setting.path, kMaxModelBytes);
    if (!bytes) return;
    setting.model = accept_sound_class_model(*bytes);
  });
  return setting.model ? &*setting.model : nullptr;
}

std::size_t heard_ear_bytes(const SoundClassModel& model) {
  if (model.format == 4) return kPitchedEarBytes;
  if (model.format == 5) return kRingedEarBytes;
  return model.format == 3 ? kShapedEarBytes : kEarBytes;
}

std::vector<ClassProbability> classify_sound(const SoundClassModel& model, std::span<const std::uint8_t> ear) {
  if (ear.size() != heard_ear_bytes(model)) return {};
  // Sized for the longest ear; a shorter one uses only the first `inputs` values.
  std::array<float, std::max(kPitchedEarBytes, kRingedEarBytes)> z{};
  const std::size_t inputs = std::min({ear.size(), model.mean.size(), model.scale.size()});
  for (std::size_t i = 0; i < inputs; ++i) {
    const float x = static_cast<float>(ear[i]) / 255.0f;
    // Mean and scale are in units of the 0 to 1 range: byte 51 becomes 0.2, and with mean 0.1 and
    // scale 0.05 it gives 2. The floor keeps a scale of 0 from dividing by zero.
    z[i] = (x - model.mean[i]) / std::max(model.scale[i], 0.000001f);
  }
  // What the classes' rows weigh: the normalised ear itself, or the hidden units it drives.
  std::span<const float> heard(z.data(), inputs);
  std::vector<float> units;
  if (!model.hidden_w.empty()) {
    units.resize(std::min(model.hidden_w.size(), model.hidden_b.size()));
    for (std::size_t j = 0; j < units.size(); ++j) {
      float a = model.hidden_b[j];
      const std::size_t n = std::min(model.hidden_w[j].size(), inputs);
      for (std::size_t i = 0; i < n; ++i) a += model.hidden_w[j][i] * z[i];
      units[j] = std::max(a, 0.0f);
    }
    // The span points into `units`, which is declared outside this block so that it outlives the
    // logit loop.
    heard = units;
  }
  const std::size_t classes = std::min(model.w.size(), model.b.size());
  std::vector<float> logits(classes);
  for (std::size_t k = 0; k < classes; ++k) {
    float logit = model.b[k];
    const std::size_t n = std::min(model.w[k].size(), heard.size());
    for (std::size_t i = 0; i < n; ++i) logit += model.w[k][i] * heard[i];
    logits[k] = logit;
  }
  // Softmax with the largest logit taken off first, so no exponential exceeds 1 and large logits
  // can't overflow a float. The ratios stay the same: logits 100 and 99 become 1 and 0.368, giving
  // 0.731 and 0.269.
  float m = std::numeric_limits<float>::lowest();
  for (const float logit : logits) m = std::max(m, logit);
  float sum = 0;
  for (float& logit : logits) {
    logit = std::exp(logit - m);
    sum += logit;
  }
  std::vector<ClassProbability> result;
  for (std::size_t k = 0; k < std::min(classes, model.classes.size()); ++k) {
    if (const auto c = class_from_display_name(model.classes[k])) result.push_back({*c, logits[k] / sum});
  }
  // strong_order is a total order even over NaN, which a plain > is not, and the sort needs a
  // consistent order.
  std::ranges::stable_sort(result, [](const ClassProbability& a, const ClassProbability& b) {
    return std::strong_order(a.probability, b.probability) == std::strong_ordering::greater;
  });
  return result;
}

}  // namespace vorn::samples
