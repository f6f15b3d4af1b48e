#include "core/analysis/tag_learning.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>
#include <map>
#include <mutex>
#include <utility>

#include "core/base/clock.hpp"
#include "core/base/parallel.hpp"
#include "core/base/text.hpp"
#include "core/json/json.hpp"
#include "core/os/whole_file.hpp"

namespace vorn::analysis {

// What the music model heard in one file, kept so that learning again doesn't hear it again.
struct HeardFile {
  std::string path;
  std::uint64_t bytes = 0;
  std::int64_t modified_ns = 0;
  std::vector<float> values;
  std::string ear;  // the ear that heard it; empty for what was heard before ears were named
};

inline auto json_form(json::For<HeardFile>) {
  using H = HeardFile;
  return json::record<H>("HeardFile", json::field("path", &H::path), json::field("bytes", &H::bytes),
                         json::field("modifiedNs", &H::modified_ns), json::field("values", &H::values),
                         json::field("ear", &H::ear).or_default());
}

namespace {

constexpr std::string_view kListenedFile = "own-tags-listened.json";
constexpr std::uint64_t kMaxListenedBytes = 512ull << 20;
constexpr std::uint64_t kProgressEvery = 5;
// One file in five is held out of a layer's learning to check it, once a catalogue has enough files to spare them.
constexpr std::size_t kHeldOutEvery = 5;
constexpr std::size_t kFewestForHeldOut = 10;
constexpr std::uint64_t kFewestExamples = 3;
constexpr double kThreshold = 0.5;
constexpr double kSureScore = 0.85;
constexpr double kSureRight = 0.8;
constexpr double kUsableRight = 0.8;
constexpr int kSteps = 300;
constexpr double kStepSize = 0.5;
constexpr double kWeightDecay = 1e-3;

constexpr metadata::TagField kLearntFields[] = {metadata::TagField::Genre, metadata::TagField::Mood,
                                                metadata::TagField::Instrumentation};

// The values one file teaches, per learnt field, each once whatever its letter case.
struct Example {
  std::filesystem::path path;
  std::map<metadata::TagField, std::vector<std::string>> values;
};

// One value whatever its letter case, in any script: "Эмбиент" and "эмбиент" are one tag, as "Rock" and "rock" are.
std::string value_key(std::string_view value) { return unicode_lower(value); }

void add_value(Example& example, metadata::TagField field, std::string value) {
  auto& values = example.values[field];
  const auto key = value_key(value);
  for (const auto& known : values) {
    if (value_key(known) == key) return;
  }
  values.push_back(std::move(value));
}

std::optional<metadata::TagField> corrected_field(const StyleFeedback& feedback) {
  if (feedback.action != "confirmed" && feedback.action != "corrected") return std::nullopt;
  if (!feedback.value || !feedback.file) return std::nullopt;
  if (feedback.task == "genre") return metadata::TagField::Genre;
  if (feedback.task == "mood") return metadata::TagField::Mood;
  return std::nullopt;
}

struct Examples {
  std::vector<Example> files;
  std::uint64_t corrections = 0;
};

// The answers that stand: the journal keeps every answer, oldest first, and a later one for the same file and task
// replaces what came before it (a cleared one withdraws it). Kept in the journal's order.
std::vector<const StyleFeedback*> standing_answers(const std::vector<StyleFeedback>& answers) {
  std::map<std::pair<std::string, std::string>, std::size_t> newest;
  for (std::size_t i = 0; i < answers.size(); ++i) {
    if (answers[i].file) newest[{*answers[i].file, answers[i].task}] = i;
  }
  std::vector<const StyleFeedback*> standing;
  for (std::size_t i = 0; i < answers.size(); ++i) {
    if (answers[i].file && newest.at({*answers[i].file, answers[i].task}) == i) standing.push_back(&answers[i]);
  }
  return standing;
}

Examples collect_examples(const LearnRequest& request) {
  Examples out;
  std::map<std::string, std::size_t> by_path;
  for (const auto& file : request.files) {
    Example example{file.path, {}};
    for (const auto field : kLearntFields) {
      const auto found = file.tags.find(field);
      if (found == file.tags.end()) continue;
      for (auto& item : metadata::split_items(found->second)) add_value(example, field, std::move(item));
    }
    by_path.emplace(file.path.string(), out.files.size());
    out.files.push_back(std::move(example));
  }
  for (const StyleFeedback* answer : standing_answers(request.corrections)) {
    const StyleFeedback& feedback = *answer;
    const auto field = corrected_field(feedback);
    if (!field) continue;
    // Several values come joined as the page writes them ("Rock, Jazz"): each is its own, as in the files' tags.
    auto items = metadata::split_items(*feedback.value);
    if (items.empty()) continue;
    auto [place, added] = by_path.emplace(*feedback.file, out.files.size());
    if (added) {
      // A corrected file outside the folder still teaches, as long as it is there to be heard.
      std::error_code ec;
      if (!std::filesystem::is_regular_file(*feedback.file, ec)) {
        by_path.erase(place);
        continue;
      }
      out.files.push_back(Example{*feedback.file, {}});
    }
    for (auto& item : items) add_value(out.files[place->second], *field, std::move(item));
    ++out.corrections;
  }
  std::erase_if(out.files, [](const Example& e) { return e.values.empty(); });
  return out;
}

struct FileStamp {
  std::uint64_t bytes = 0;
  std::int64_t modified_ns = 0;
};

std::optional<FileStamp> stamp_of(const std::filesystem::path& path) {
  std::error_code ec;
  const auto bytes = std::filesystem::file_size(path, ec);
  if (ec) return std::nullopt;
  const auto time = std::filesystem::last_write_time(path, ec);
  if (ec) return std::nullopt;
  const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(time.time_since_epoch()).count();
  return FileStamp{bytes, static_cast<std::int64_t>(ns)};
}

std::map<std::string, HeardFile> read_listened(const std::filesystem::path& data_dir) {
  std::map<std::string, HeardFile> out;
  auto text = os::read_whole_file(data_dir / kListenedFile, kMaxListenedBytes);
  if (!text) return out;
  auto heard = json::read_text<std::vector<HeardFile>>(*text);
  if (!heard) return out;
  for (auto& file : *heard) {
    if (file.values.size() == kHeardValues) out.insert_or_assign(file.path, std::move(file));
  }
  return out;
}

struct Heard {
  std::vector<std::vector<float>> values;  // per example; empty when the file couldn't be heard
};

// Hears every example on a lease of its own, reusing what was heard before. Progress goes out after every fifth
// file and after the last.
Heard hear_all(const LearnRequest& request, const std::vector<Example>& examples, const std::atomic<bool>& cancel) {
  const auto before = read_listened(request.data_dir);
  Heard heard;
  heard.values.resize(examples.size());
  std::vector<std::optional<FileStamp>> stamps(examples.size());
  const std::uint64_t total = examples.size();
  std::atomic<std::uint64_t> done{0};
  const unsigned processors = parallel_budget();
  const unsigned threads = processors > 1 ? processors - 1 : 1u;
  const auto work = [&](std::size_t i) {
    if (cancel.load()) return;
    const auto& path = examples[i].path;
    stamps[i] = stamp_of(path);
    const auto cached = before.find(path.string());
    if (cached != before.end() && stamps[i] && cached->second.bytes == stamps[i]->bytes &&
        cached->second.modified_ns == stamps[i]->modified_ns && cached->second.ear == request.ear) {
      heard.values[i] = cached->second.values;
    } else if (auto values = (*request.listener)(path); values && values->size() == kHeardValues) {
      heard.values[i] = std::move(*values);
    }
    const auto now = done.fetch_add(1) + 1;
    if (request.on_event && (now % kProgressEvery == 0 || now == total)) {
      request.on_event(LearnEvent{"listening", now, total});
    }
  };
  if (!lease_threads(threads).run_each(examples.size(), work)) {
    for (std::size_t i = 0; i < examples.size(); ++i) work(i);
  }

  // What was heard now joins what was heard before; keeping it is a saving of time, never worth failing for.
  auto kept = before;
  for (std::size_t i = 0; i < examples.size(); ++i) {
    if (heard.values[i].empty() || !stamps[i]) continue;
    kept.insert_or_assign(examples[i].path.string(), HeardFile{examples[i].path.string(), stamps[i]->bytes,
                                                               stamps[i]->modified_ns, heard.values[i], request.ear});
  }
  std::vector<HeardFile> list;
  list.reserve(kept.size());
  for (auto& [path, file] : kept) list.push_back(std::move(file));
  if (auto text = json::write_compact(list)) {
    ignore_failure(json::save_text(request.data_dir / kListenedFile, *text), "the heard files are only a shortcut");
  }
  return heard;
}

struct Normalised {
  std::vector<float> mean;
  std::vector<float> scale;
  std::vector<std::vector<double>> rows;
};

Normalised normalise(const std::vector<const std::vector<float>*>& heard) {
  Normalised out;
  out.mean.assign(kHeardValues, 0.0f);
  out.scale.assign(kHeardValues, 1.0f);
  const double n = static_cast<double>(heard.size());
  for (std::size_t d = 0; d < kHeardValues; ++d) {
    double sum = 0;
    for (const auto* row : heard) sum += (*row)[d];
    const double mean = sum / n;
    double spread = 0;
    for (const auto* row : heard) spread += ((*row)[d] - mean) * ((*row)[d] - mean);
    const double sd = std::sqrt(spread / n);
    out.mean[d] = static_cast<float>(mean);
    // A value that never changes carries nothing; a scale of one keeps it at zero instead of dividing by zero.
    out.scale[d] = sd > 1e-9 ? static_cast<float>(sd) : 1.0f;
  }
  out.rows.reserve(heard.size());
  for (const auto* row : heard) {
    std::vector<double> x(kHeardValues);
    for (std::size_t d = 0; d < kHeardValues; ++d) x[d] = ((*row)[d] - out.mean[d]) / out.scale[d];
    out.rows.push_back(std::move(x));
  }
  return out;
}

double sigmoid(double z) { return 1.0 / (1.0 + std::exp(-z)); }

// Logistic regression by gradient descent, the two classes weighted equally whatever their sizes.
void fit(TagLayer& layer, const std::vector<std::vector<double>>& rows, const std::vector<bool>& label,
         const std::vector<std::size_t>& learn_on) {
  std::size_t positives = 0;
  for (const auto i : learn_on) positives += label[i] ? 1 : 0;
  const std::size_t negatives = learn_on.size() - positives;
  const double pos_weight = positives ? 0.5 / static_cast<double>(positives) : 0.0;
  const double neg_weight = negatives ? 0.5 / static_cast<double>(negatives) : 0.0;
  std::vector<double> w(kHeardValues, 0.0);
  double b = 0;
  std::vector<double> grad(kHeardValues);
  for (int step = 0; step < kSteps; ++step) {
    std::fill(grad.begin(), grad.end(), 0.0);
    double grad_b = 0;
    for (const auto i : learn_on) {
      double z = b;
      for (std::size_t d = 0; d < kHeardValues; ++d) z += w[d] * rows[i][d];
      const double weight = label[i] ? pos_weight : neg_weight;
      const double err = (sigmoid(z) - (label[i] ? 1.0 : 0.0)) * weight;
      for (std::size_t d = 0; d < kHeardValues; ++d) grad[d] += err * rows[i][d];
      grad_b += err;
    }
    for (std::size_t d = 0; d < kHeardValues; ++d) w[d] -= kStepSize * (grad[d] + kWeightDecay * w[d]);
    b -= kStepSize * grad_b;
  }
  layer.w.assign(w.begin(), w.end());
  layer.b = static_cast<float>(b);
}

TagLayer learn_layer(metadata::TagField field, const std::string& value, const std::vector<bool>& label,
                     const std::vector<std::vector<double>>& rows) {
  constexpr float kNotMeasured = std::numeric_limits<float>::quiet_NaN();
  TagLayer layer;
  layer.field = field;
  layer.value = value;
  for (const bool l : label) (l ? layer.examples : layer.others) += 1;
  layer.threshold = static_cast<float>(kThreshold);
  layer.held_out_right = kNotMeasured;
  layer.held_out_found = kNotMeasured;

  // A value too few files carry, or that every file carries, is never used: it isn't fitted either.
  if (layer.examples < kFewestExamples || layer.others == 0) {
    layer.why_not = layer.examples < kFewestExamples ? "Fewer than 3 of the files carry it."
                                                     : "Every file carries it, so there is nothing to tell it from.";
    layer.used = false;
    return layer;
  }

  const bool hold_out = rows.size() >= kFewestForHeldOut;
  std::vector<std::size_t> learn_on;
  std::vector<std::size_t> held_out;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    (hold_out && i % kHeldOutEvery == kHeldOutEvery - 1 ? held_out : learn_on).push_back(i);
  }
  fit(layer, rows, label, learn_on);

  std::size_t suggested = 0;
  std::size_t right = 0;
  std::size_t carrying = 0;
  for (const auto i : held_out) {
    double z = layer.b;
    for (std::size_t d = 0; d < kHeardValues; ++d) z += layer.w[d] * rows[i][d];
    const bool says = sigmoid(z) >= kThreshold;
    suggested += says ? 1 : 0;
    right += says && label[i] ? 1 : 0;
    carrying += label[i] ? 1 : 0;
  }
  if (suggested > 0) layer.held_out_right = static_cast<float>(right) / static_cast<float>(suggested);
  if (carrying > 0) layer.held_out_found = static_cast<float>(right) / static_cast<float>(carrying);

  if (suggested > 0 && layer.held_out_right < kUsableRight) {
    layer.why_not = "It was right less than 80% of the time on the files held out.";
  }
  layer.used = !layer.why_not;
  // Without a held-out check there is nothing to show a suggestion is sure.
  if (layer.used && suggested > 0 && layer.held_out_right >= kSureRight) layer.sure = static_cast<float>(kSureScore);
  return layer;
}

}  // namespace

Result<OwnTags> learn_own_tags(const LearnRequest& request, const std::atomic<bool>& cancel) {
  auto examples = collect_examples(request);
  if (examples.files.empty()) {
    return std::unexpected(message_error("No genre, mood or instrumentation tags were found to learn from."));
  }
  if (!request.listener) {
    return std::unexpected(message_error(std::string(kNoMusicModel)));
  }
  const auto send = [&](LearnEvent event) {
    if (request.on_event) request.on_event(event);
  };

  send({"listening", 0, examples.files.size()});
  auto heard = hear_all(request, examples.files, cancel);
  if (cancel.load()) return std::unexpected(cancelled());

  std::vector<const Example*> kept;
  std::vector<const std::vector<float>*> rows;
  for (std::size_t i = 0; i < examples.files.size(); ++i) {
    if (heard.values[i].empty()) continue;
    kept.push_back(&examples.files[i]);
    rows.push_back(&heard.values[i]);
  }
  if (kept.empty()) return std::unexpected(message_error("None of the files could be heard, so nothing was learnt."));
  const auto normalised = normalise(rows);

  // One layer per field and value, fields in field order and values as first met.
  std::vector<std::pair<metadata::TagField, std::string>> layers;
  for (const auto field : kLearntFields) {
    std::vector<std::string> seen;
    for (const auto* example : kept) {
      const auto found = example->values.find(field);
      if (found == example->values.end()) continue;
      for (const auto& value : found->second) {
        const auto key = value_key(value);
        if (std::ranges::find(seen, key) != seen.end()) continue;
        seen.push_back(key);
        layers.emplace_back(field, value);
      }
    }
  }

  send({"learning", 0, layers.size()});
  OwnTags tags;
  tags.format = kOwnTagsFormat;
  tags.folder = request.folder;
  tags.files = kept.size();
  tags.corrections = examples.corrections;
  tags.mean = normalised.mean;
  tags.scale = normalised.scale;
  tags.ear = request.ear;
  // Layers are learnt side by side: a catalogue of free-text moods can hold thousands of values. Each is told as it
  // is done, in count order.
  std::vector<TagLayer> learnt(layers.size());
  std::mutex told;
  std::uint64_t done = 0;
  const auto learn_one = [&](std::size_t l) {
    if (cancel.load()) return;
    const auto& [field, value] = layers[l];
    std::vector<bool> label(kept.size());
    const auto key = value_key(value);
    for (std::size_t i = 0; i < kept.size(); ++i) {
      const auto found = kept[i]->values.find(field);
      label[i] = found != kept[i]->values.end() &&
                 std::ranges::any_of(found->second, [&](const std::string& v) { return value_key(v) == key; });
    }
    learnt[l] = learn_layer(field, value, label, normalised.rows);
    const std::lock_guard lock(told);
    send({"learning", ++done, layers.size()});
  };
  const unsigned processors = parallel_budget();
  if (!lease_threads(processors > 1 ? processors - 1 : 1u).run_each(layers.size(), learn_one)) {
    for (std::size_t l = 0; l < layers.size(); ++l) learn_one(l);
  }
  if (cancel.load()) return std::unexpected(cancelled());
  tags.tags = std::move(learnt);

  const auto now = now_unix_secs();
  tags.learnt_at_unix = now > 0 ? static_cast<std::uint64_t>(now) : 0;
  VORN_TRY(keep_own_tags(request.data_dir, tags));
  return tags;
}

}  // namespace vorn::analysis
