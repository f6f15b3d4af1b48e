/*
 * Turns an audio file into genre and mood scores and an embedding by running a neural network over
 * log-mel windows, then turns those scores into a short list of style guesses. Loading reads the
 * labels first, checks the filterbank, word bank and network against them, and makes one trial run
 * before a model is handed out. Hearing a file decodes it to mono at the model's rate, cuts it
 * into windows, drops quiet ones, runs the network on each and averages the outputs. A loaded
 * model stays fixed apart from its pool of idle networks, which a mutex guards so that several
 * threads can hear at once. The process-wide model is loaded at most once, on first request, and
 * its outcome is kept beside it. Word lookups compare spellings through one shared normal form.
 */
#include "core/analysis/music_listening.hpp"

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <complex>
#include <cstdlib>
#include <exception>
#include <mutex>
#include <numbers>
#include <set>
#include <system_error>
#include <utility>

#include "core/analysis/f32_file.hpp"
#include "core/analysis/mono_mix.hpp"
#include "core/analysis/music_model.hpp"
#include "core/analysis/onnx_network.hpp"
#include "core/audio/fft.hpp"
#include "core/audio/probe.hpp"
#include "core/audio/resample.hpp"
#include "core/audio/sniff.hpp"
#include "core/base/blake3.hpp"
#include "core/base/never_destroyed.hpp"
#include "core/base/text.hpp"
#include "core/json/json.hpp"
#include "core/os/whole_file.hpp"

namespace vorn::analysis {

// The text bank's record of one word; its vector comes from the ".f32" beside it.
struct MusicWordEntry {
  std::string text;
  std::string task;
  std::string label;
};

// The order of `entries` matters: entry i owns row i of the vectors file, which carries no names
// of its own.
struct MusicTextBank {
  std::uint32_t format = 0;
  std::uint32_t dimension = 0;
  std::vector<MusicWordEntry> entries;
};

// A key the record doesn't know is refused, so a misspelt or newer field stops the load instead of
// being ignored.
inline auto json_form(json::For<MusicLabels>) {
  using L = MusicLabels;
  return json::record<L>("MusicLabels", json::field("format", &L::format), json::field("sample_rate", &L::sample_rate),
                         json::field("fft", &L::fft), json::field("hop", &L::hop), json::field("bands", &L::bands),
                         json::field("frames", &L::frames), json::field("embedding", &L::embedding),
                         json::field("genres", &L::genres), json::field("moods", &L::moods))
      .refusing_unknown_keys();
}

inline auto json_form(json::For<MusicWordEntry>) {
  using E = MusicWordEntry;
  return json::record<E>("MusicWordEntry", json::field("text", &E::text), json::field("task", &E::task),
                         json::field("label", &E::label))
      .refusing_unknown_keys();
}

inline auto json_form(json::For<MusicTextBank>) {
  using B = MusicTextBank;
  return json::record<B>("MusicTextBank", json::field("format", &B::format), json::field("dimension", &B::dimension),
                         json::field("entries", &B::entries))
      .refusing_unknown_keys();
}

namespace {

namespace fs = std::filesystem;

constexpr const char* kNetworkFile = "music.onnx";
constexpr const char* kFilterbankFile = "music_melfb.f32";
constexpr const char* kLabelsFile = "music_labels.json";
constexpr const char* kBankFile = "music_text_bank.json";
constexpr const char* kBankVectorsFile = "music_text_bank.f32";

// Upper bounds handed to the whole-file reads: 8 MiB for each JSON file and 512 MiB for the
// network.
constexpr std::uint64_t kMaxJsonBytes = 8ULL << 20;
constexpr std::uint64_t kMaxNetworkBytes = 512ULL << 20;
// Added to a band's energy before the logarithm, so a silent band gives ln(1e-6), about -13.8, and
// not minus infinity.
constexpr double kLogFloor = 1e-6;
// A stored vector may be off unit length by its rounding to 32-bit floats, never by more.
constexpr double kUnitSlack = 1e-3;

// At most three guesses are listed. After the first, a guess needs a score of 0.1; 0.6 and 0.3 are
// where High and Medium confidence begin.
constexpr std::size_t kGuessesShown = 3;
constexpr float kSmallestGuess = 0.1f;
constexpr float kHighScore = 0.6f;
constexpr float kMediumScore = 0.3f;
// The weight of the sound tagger's cues in the blended mood scores; the network's own scores keep
// the other 0.8.
constexpr float kCueShare = 0.2f;

// This order is relied on elsewhere: run() lines up its expected sizes with it, and hear() reads
// genres at 0, moods at 1 and the embedding at 2.
const std::array<std::string, 3> kOutputs{"genre", "mood", "embedding"};

CoreError file_error(const fs::path& file, std::string_view what) {
  return message_error("The music model's file " + file.string() + " " + std::string(what) + ".");
}

// Prefers the engine's reason and falls back on the general description when no reason was given.
std::string engine_text(const NetworkFailure& failure) {
  return failure.reason.empty() ? failure.what : failure.reason;
}

std::string number_text(std::uint64_t n) { return std::to_string(n); }

// Lower-case words of letters and digits, with "&" read as "and": "Drum & Bass", "drum-and-bass" and
// "DRUM AND BASS" all read "drum and bass".
std::string comparable(std::string_view word) {
  std::string out;
  // A separator is only remembered here and written before the next word, so leading, trailing and
  // repeated separators leave no spaces behind.
  bool gap = false;
  const auto put = [&](std::string_view part) {
    if (gap && !out.empty()) out += ' ';
    gap = false;
    out += part;
  };
  for (const char c : word) {
    const auto u = static_cast<unsigned char>(c);
    // The gaps on both sides make "and" a word of its own even without spaces: "R&B" reads "r and
    // b".
    if (c == '&') {
      gap = true;
      // Bytes from 0x80 up belong to multi-byte UTF-8 characters; keeping them stops an accented
      // letter from splitting a word.
      put("and");
      gap = true;
    } else if (std::isalnum(u) != 0 || u >= 0x80) {
      const char lower = ascii_lower(c);
      put(std::string_view(&lower, 1));
    } else {
      gap = true;
    }
  }
  return out;
}

// The front end's sizes are compile-time constants, so a model made for other sizes can't be
// adapted to and is refused with the key that differs.
Result<void> check_labels(const fs::path& file, const MusicLabels& labels) {
  const auto must_be = [&](std::string_view key, std::uint64_t value, std::uint64_t wanted) -> Result<void> {
    if (value == wanted) return {};
    return std::unexpected(file_error(file, "gives `" + std::string(key) + "` as " + number_text(value) +
                                                ", and this program's front end needs " + number_text(wanted)));
  };
  VORN_TRY(must_be("format", labels.format, kMusicFormat));
  VORN_TRY(must_be("sample_rate", labels.sample_rate, kMusicSampleRate));
  VORN_TRY(must_be("fft", labels.fft, kMusicFft));
  VORN_TRY(must_be("hop", labels.hop, kMusicHop));
  VORN_TRY(must_be("bands", labels.bands, kMusicBands));
  VORN_TRY(must_be("frames", labels.frames, kMusicFrames));
  if (labels.embedding == 0 || labels.embedding > kMusicLargestEmbedding) {
    return std::unexpected(file_error(file, "gives `embedding` as " + number_text(labels.embedding) +
                                                ", and it must be 1 to " + number_text(kMusicLargestEmbedding)));
  }
  for (const auto& [key, list] :
       {std::pair<std::string_view, const std::vector<std::string>*>{"genres", &labels.genres},
        {"moods", &labels.moods}}) {
    if (list->empty()) return std::unexpected(file_error(file, "lists no " + std::string(key)));
    std::set<std::string> seen;
    for (const auto& label : *list) {
      // The last test catches labels made of punctuation alone, which would compare equal to each
      // other and to an empty word.
      if (label.empty() || label != ascii_lower(label) || comparable(label).empty()) {
        return std::unexpected(file_error(
            file, "lists \"" + label + "\" among its " + std::string(key) + ", which isn't a lower-case label"));
      }
      if (!seen.insert(label).second) {
        return std::unexpected(file_error(file, "lists \"" + label + "\" twice among its " + std::string(key)));
      }
    }
  }
  return {};
}

// Reads the whole file within the JSON size limit, then parses it; a parse error is wrapped so
// that the message names the file.
template <class T>
Result<T> read_record(const fs::path& file) {
  const std::string text = VORN_TRY(os::read_whole_file(file, kMaxJsonBytes));
  auto record = json::read_text<T>(text);
  if (!record) return std::unexpected(file_error(file, "can't be read: " + record.error().text()));
  return std::move(*record);
}

// Reads the word list and its vectors and joins them by position. Each entry must name a genre or
// mood the labels hold, so a later match can return the entry's label without checking it again.
Result<std::vector<MusicWord>> read_words(const fs::path& folder, const MusicLabels& labels) {
  const auto bank_file = folder / kBankFile;
  const auto bank = VORN_TRY(read_record<MusicTextBank>(bank_file));
  if (bank.format != kMusicFormat) {
    return std::unexpected(file_error(bank_file, "is of format " + number_text(bank.format) +
                                                     ", and this program reads format " + number_text(kMusicFormat)));
  }
  if (bank.dimension != labels.embedding) {
    return std::unexpected(file_error(bank_file, "has vectors of " + number_text(bank.dimension) +
                                                     " values, and the model's embedding has " +
                                                     number_text(labels.embedding)));
  }
  std::vector<MusicWord> words;
  words.reserve(bank.entries.size());
  for (const auto& entry : bank.entries) {
    const std::vector<std::string>* known = entry.task == "genre"  ? &labels.genres
                                            : entry.task == "mood" ? &labels.moods
                                                                   : nullptr;
    if (known == nullptr) {
      return std::unexpected(
          file_error(bank_file, "gives \"" + entry.text + "\" the task \"" + entry.task + "\", not genre or mood"));
    }
    if (comparable(entry.text).empty()) {
      return std::unexpected(file_error(bank_file, "holds an entry without words"));
    }
    if (std::ranges::find(*known, entry.label) == known->end()) {
      return std::unexpected(file_error(bank_file, "relates \"" + entry.text + "\" to the " + entry.task + " \"" +
                                                       entry.label + "\", which the model doesn't know"));
    }
    words.push_back(MusicWord{entry.text, entry.task, entry.label, {}});
  }

  const auto vectors_file = folder / kBankVectorsFile;
  const std::vector<float> vectors = VORN_TRY(read_f32_file(vectors_file));
  const std::uint64_t dimension = bank.dimension;
  // The exact count has to hold before the rows are cut out below, since subspan doesn't check its
  // bounds. With 3 words of 512 values the file must hold 1536.
  if (vectors.size() != words.size() * dimension) {
    return std::unexpected(file_error(
        vectors_file, "holds " + number_text(vectors.size()) + " values, and " + number_text(words.size()) +
                          " words of " + number_text(dimension) + " need " + number_text(words.size() * dimension)));
  }
  for (std::size_t i = 0; i < words.size(); ++i) {
    const auto row = std::span(vectors).subspan(i * dimension, dimension);
    // Unit length is what lets music_word_closeness use a bare dot product as a cosine. A NaN or
    // infinity in the row makes the sum non-finite and is refused by the same test.
    double length = 0;
    for (const float v : row) length += static_cast<double>(v) * v;
    if (!std::isfinite(length) || std::abs(std::sqrt(length) - 1.0) > kUnitSlack) {
      return std::unexpected(
          file_error(vectors_file, "holds a vector for \"" + words[i].text + "\" that isn't of unit length"));
    }
    words[i].vector.assign(row.begin(), row.end());
  }
  return words;
}

// Per band, the bins [first, end) where its weights are not zero.
std::vector<std::pair<std::size_t, std::size_t>> band_ranges(std::span<const float> filterbank) {
  // A band without weights keeps {0, 0}, so the summing loop skips it. Zeros between weights stay
  // inside the range: weights at bins 3 and 7 give {3, 8}.
  std::vector<std::pair<std::size_t, std::size_t>> ranges(kMusicBands, {0, 0});
  for (std::size_t b = 0; b < kMusicBands; ++b) {
    const auto row = filterbank.subspan(b * kMusicBins, kMusicBins);
    std::size_t first = kMusicBins;
    std::size_t end = 0;
    for (std::size_t k = 0; k < kMusicBins; ++k) {
      if (row[k] != 0.0f) {
        first = std::min(first, k);
        end = k + 1;
      }
    }
    if (first < end) ranges[b] = {first, end};
  }
  return ranges;
}

// Gives the log-mel values band by band, the value of band b at frame t lying at b × kMusicFrames
// + t. `ranges` must come from the same filterbank, or weights outside them are left out of the
// sums.
std::vector<float> mel_with(std::span<const float> window, std::span<const float> filterbank,
                            std::span<const std::pair<std::size_t, std::size_t>> ranges) {
  // Built on the first call and shared by all later ones; the language makes that first
  // initialisation thread-safe. Dividing by kMusicFft and not by one less makes the window
  // periodic.
  static const std::vector<float> hann = [] {
    std::vector<float> w(kMusicFft);
    for (std::size_t i = 0; i < kMusicFft; ++i) {
      w[i] = static_cast<float>(
          0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * static_cast<double>(i) / static_cast<double>(kMusicFft)));
    }
    return w;
  }();
  const auto plan = audio::cached_real_fft_plan(kMusicFft, audio::FftDirection::Forward);
  std::vector<float> out(kMusicBands * kMusicFrames, static_cast<float>(std::log(kLogFloor)));
  std::vector<float> frame(kMusicFft);
  std::vector<std::complex<float>> spectrum(kMusicBins);
  std::vector<double> power(kMusicBins);
  for (std::size_t t = 0; t < kMusicFrames; ++t) {
    // Frames start at t × hop and aren't centred on it, so the last ones may run past the window's
    // end and are filled with zeros.
    const std::size_t start = t * kMusicHop;
    for (std::size_t i = 0; i < kMusicFft; ++i) {
      const float x = start + i < window.size() ? window[start + i] : 0.0f;
      frame[i] = std::isfinite(x) ? x * hann[i] : 0.0f;
    }
    plan->forward(frame, spectrum);
    // Squared in double, so that the square of a large float magnitude can't overflow.
    for (std::size_t k = 0; k < kMusicBins; ++k) power[k] = std::norm(std::complex<double>(spectrum[k]));
    for (std::size_t b = 0; b < kMusicBands; ++b) {
      double energy = 0;
      const auto [first, end] = ranges[b];
      for (std::size_t k = first; k < end; ++k) energy += filterbank[b * kMusicBins + k] * power[k];
      out[b * kMusicFrames + t] = static_cast<float>(std::log(energy + kLogFloor));
    }
  }
  return out;
}

// Divides by the full window length, so zero padding counts as silence: a window only a quarter
// filled measures half the level of its sound, as √(1/4) = 1/2. Non-finite samples add nothing.
double rms_of(std::span<const float> window) {
  double sum = 0;
  for (const float x : window) {
    if (std::isfinite(x)) sum += static_cast<double>(x) * x;
  }
  return std::sqrt(sum / static_cast<double>(kMusicWindowSamples));
}

}  // namespace

// --- the front end --------------------------------------------------------------------------------------------

Result<std::vector<float>> music_audio(const fs::path& file) {
  const auto container = VORN_TRY(audio::sniff_container(file));
  auto probed = VORN_TRY(audio::probe_audio(file, container));
  const std::uint32_t rate = probed.info.sample_rate.value_or(0);
  if (rate == 0) return std::unexpected(invalid_audio("no sample rate"));
  const std::uint64_t channels = std::max<std::uint64_t>(probed.reader->channels(), 1);
  // The heard length in whole seconds, counted in frames at the file's own rate, because the loop
  // below counts frames before resampling.
  const std::uint64_t heard_frames = static_cast<std::uint64_t>(rate) * (kMusicHeardSamples / kMusicSampleRate);

  std::vector<float> block;
  std::vector<float> mono;
  std::vector<float> out;
  // One second of spare room, since the resampled length may go somewhat past the limit before it
  // is cut.
  out.reserve(kMusicHeardSamples + kMusicSampleRate);
  std::optional<audio::Resampler> resampler;
  if (rate != kMusicSampleRate) resampler.emplace(rate, kMusicSampleRate, 1);
  std::uint64_t taken = 0;
  while (taken < heard_frames) {
    const std::size_t frames = VORN_TRY(probed.reader->read_block(block));
    if (frames == 0) break;
    mix_to_mono(block, channels, mono);
    // The last block is trimmed to what is still wanted, so no sound past the limit reaches the
    // resampler.
    if (mono.size() > heard_frames - taken) mono.resize(heard_frames - taken);
    taken += mono.size();
    if (resampler) {
      resampler->push(mono, out);
    } else {
      out.insert(out.end(), mono.begin(), mono.end());
    }
  }
  // Must come after the last push and before the cut to length.
  if (resampler) resampler->render(out, true);
  if (out.size() > kMusicHeardSamples) out.resize(kMusicHeardSamples);
  return out;
}

// Cuts the audio into back-to-back windows of equal length and keeps those loud enough. Empty
// audio gives no windows, which hear() reports as an error.
std::vector<std::vector<float>> music_windows(std::span<const float> audio) {
  audio = audio.first(std::min<std::size_t>(audio.size(), kMusicHeardSamples));
  std::vector<std::vector<float>> windows;
  for (std::size_t start = 0; start < audio.size(); start += kMusicWindowSamples) {
    const auto part = audio.subspan(start, std::min<std::size_t>(kMusicWindowSamples, audio.size() - start));
    // A short remainder is dropped, being mostly padding, unless it is the whole sound: a very
    // short clip still gives one window.
    if (part.size() < kMusicShortestWindow && start > 0) break;
    std::vector<float> window(part.begin(), part.end());
    window.resize(kMusicWindowSamples, 0.0f);
    windows.push_back(std::move(window));
  }
  // Windows are moved out of the first list only when loud. If none is, nothing was moved, and the
  // first list can be returned whole.
  std::vector<std::vector<float>> loud;
  for (auto& window : windows) {
    if (rms_of(window) >= kMusicQuietRms) loud.push_back(std::move(window));
  }
  if (loud.empty()) return windows;  // every window was quiet: the quiet ones are what there is
  return loud;
}

// Works out the band ranges anew on each call and gives an empty result for a filterbank of the
// wrong size. hear() uses the ranges stored at load instead.
std::vector<float> music_mel(std::span<const float> window, std::span<const float> filterbank) {
  if (filterbank.size() != kMusicBands * kMusicBins) return {};
  const auto ranges = band_ranges(filterbank);
  return mel_with(window, filterbank, ranges);
}

// --- the model ------------------------------------------------------------------------------------------------

struct MusicModel::Impl {
  fs::path folder;
  MusicLabels labels;
  std::vector<MusicWord> words;
  std::vector<float> filterbank;
  std::vector<std::pair<std::size_t, std::size_t>> ranges;
  // Kept for the model's whole life, because take() reads a further network from these bytes
  // whenever none is idle.
  std::string network_bytes;
  // The hash of the network's bytes followed by the filterbank's; the labels and the word bank
  // don't enter it.
  std::string identity;

  // Networks not in use: a run takes one (or reads a new one) and gives it back when it succeeded; a network
  // whose run failed is dropped, since its state is then unknown.
  std::mutex mutex;
  std::vector<std::unique_ptr<OnnxNetwork>> idle;

  // The lock covers only the look into the pool. Reading a network happens outside it, so a slow
  // read doesn't hold up other threads, and the pool grows to the number of runs that overlapped.
  Result<std::unique_ptr<OnnxNetwork>> take() {
    {
      const std::lock_guard lock(mutex);
      if (!idle.empty()) {
        auto net = std::move(idle.back());
        idle.pop_back();
        return net;
      }
    }
    // Exceptions thrown while reading become ordinary errors here, so callers have one kind of
    // failure to handle.
    try {
      auto net = read_onnx_network(network_bytes);
      if (!net) return std::unexpected(file_error(folder / kNetworkFile, "can't be read: " + engine_text(net.error())));
      return std::move(*net);
    } catch (const std::exception& e) {
      return std::unexpected(file_error(folder / kNetworkFile, std::string("can't be read: ") + e.what()));
    }
  }

  void give_back(std::unique_ptr<OnnxNetwork> net) {
    const std::lock_guard lock(mutex);
    idle.push_back(std::move(net));
  }

  // The three outputs of one window, checked against the labels.
  Result<std::array<std::vector<float>, 3>> run(std::span<const float> mel) {
    // The network is owned by this call until give_back. Any early return below destroys it, which
    // is how a failed one is dropped.
    auto net = VORN_TRY(take());
    // One item with one channel, then bands by frames, matching the order in which mel_with lays
    // out its values.
    const std::array<int, 4> shape{1, 1, static_cast<int>(kMusicBands), static_cast<int>(kMusicFrames)};
    const auto network_file = folder / kNetworkFile;
    std::array<std::vector<float>, 3> out;
    try {
      auto outputs = net->run(shape, mel, kOutputs);
      if (!outputs) return std::unexpected(file_error(network_file, "failed: " + engine_text(outputs.error())));
      if (outputs->size() != kOutputs.size()) {
        return std::unexpected(file_error(network_file, "doesn't give the outputs genre, mood and embedding"));
      }
      const std::array<std::size_t, 3> sizes{labels.genres.size(), labels.moods.size(), labels.embedding};
      for (std::size_t i = 0; i < kOutputs.size(); ++i) {
        auto& values = (*outputs)[i].values;
        // hear() indexes the outputs by the labels' counts without checking, so the sizes have to
        // be settled here.
        if (values.size() != sizes[i]) {
          return std::unexpected(file_error(network_file, "gives " + number_text(values.size()) + " values as its " +
                                                              kOutputs[i] + " output, and " + kLabelsFile +
                                                              " calls for " + number_text(sizes[i])));
        }
        out[i] = std::move(values);
      }
    } catch (const std::exception& e) {
      return std::unexpected(file_error(network_file, std::string("failed: ") + e.what()));
    }
    give_back(std::move(net));
    return out;
  }
};

MusicModel::MusicModel(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
// Defined here, where Impl is complete, as the unique_ptr's deleter needs the full type.
MusicModel::~MusicModel() = default;

// These give references and views into the model, so they must not outlive it.
const MusicLabels& MusicModel::labels() const { return impl_->labels; }
const std::vector<MusicWord>& MusicModel::words() const { return impl_->words; }
const std::string& MusicModel::identity() const { return impl_->identity; }
std::span<const float> MusicModel::filterbank() const { return impl_->filterbank; }

// Averages the network's outputs over the windows, each window counting the same. A failure on one
// window fails the whole hearing, so no partial average is returned.
Result<MusicHearing> MusicModel::hear(std::span<const float> audio) const {
  const auto windows = music_windows(audio);
  if (windows.empty()) return std::unexpected(invalid_audio("there is no sound to hear"));
  MusicHearing hearing;
  hearing.genres.assign(impl_->labels.genres.size(), 0.0f);
  hearing.moods.assign(impl_->labels.moods.size(), 0.0f);
  std::vector<double> embedding(impl_->labels.embedding, 0.0);
  for (const auto& window : windows) {
    const auto mel = mel_with(window, impl_->filterbank, impl_->ranges);
    const auto outputs = VORN_TRY(impl_->run(mel));
    for (std::size_t i = 0; i < hearing.genres.size(); ++i) hearing.genres[i] += outputs[0][i];
    for (std::size_t i = 0; i < hearing.moods.size(); ++i) hearing.moods[i] += outputs[1][i];
    for (std::size_t i = 0; i < embedding.size(); ++i) embedding[i] += outputs[2][i];
  }
  // Not zero, since an empty window list has already returned above.
  const auto n = static_cast<float>(windows.size());
  for (auto& v : hearing.genres) v /= n;
  for (auto& v : hearing.moods) v /= n;
  // The summed embedding is scaled to unit length, which makes dividing by the window count
  // needless. Windows giving (1, 0) and (0, 1) sum to (1, 1) and end as about (0.707, 0.707).
  double length = 0;
  for (const double v : embedding) length += v * v;
  length = std::sqrt(length);
  hearing.embedding.resize(embedding.size());
  for (std::size_t i = 0; i < embedding.size(); ++i) {
    // A zero mean has no direction; it stays zero rather than becoming not-a-number.
    hearing.embedding[i] = length > 0 && std::isfinite(length) ? static_cast<float>(embedding[i] / length) : 0.0f;
  }
  return hearing;
}

Result<MusicHearing> MusicModel::hear_file(const fs::path& file) const {
  const auto audio = VORN_TRY(music_audio(file));
  return hear(audio);
}

// The labels come first because the word bank and the trial run are checked against them. Any
// failure returns before a model exists, so callers never see one half loaded.
Result<std::shared_ptr<const MusicModel>> load_music_model(const fs::path& folder) {
  auto impl = std::make_unique<MusicModel::Impl>();
  impl->folder = folder;
  const auto labels_file = folder / kLabelsFile;
  impl->labels = VORN_TRY(read_record<MusicLabels>(labels_file));
  VORN_TRY(check_labels(labels_file, impl->labels));

  const auto filterbank_file = folder / kFilterbankFile;
  impl->filterbank = VORN_TRY(read_f32_file(filterbank_file));
  // Must precede band_ranges, which cuts rows of kMusicBins values without checking that they are
  // there.
  if (impl->filterbank.size() != kMusicBands * kMusicBins) {
    return std::unexpected(file_error(filterbank_file, "holds " + number_text(impl->filterbank.size()) +
                                                           " values, and 64 bands of 257 bins need 16448"));
  }
  // A negative weight could push a band's energy below zero and leave its logarithm undefined.
  if (!std::ranges::all_of(impl->filterbank, [](float w) { return std::isfinite(w) && w >= 0.0f; })) {
    return std::unexpected(file_error(filterbank_file, "holds a weight that is negative or not a number"));
  }
  impl->ranges = band_ranges(impl->filterbank);
  impl->words = VORN_TRY(read_words(folder, impl->labels));
  impl->network_bytes = VORN_TRY(os::read_whole_file(folder / kNetworkFile, kMaxNetworkBytes));

  // One run on silence: a network that can't take the input or whose outputs don't fit the labels fails now,
  // once, instead of on every file.
  const std::vector<float> silence(kMusicBands * kMusicFrames, static_cast<float>(std::log(kLogFloor)));
  // The network that passes goes into the idle pool, so the first hearing finds one ready.
  VORN_TRY(impl->run(silence));
  Blake3Hasher hasher;
  hasher.update(impl->network_bytes);
  hasher.update(std::as_bytes(std::span(impl->filterbank)));
  impl->identity = blake3_hex(hasher.finalize());
  return std::make_shared<const MusicModel>(std::move(impl));
}

// --- the process's model ----------------------------------------------------------------------------------------

namespace {

// The error_code form doesn't throw: a missing or unreadable folder simply counts as holding no
// network.
bool holds_network(const fs::path& folder) {
  std::error_code ec;
  return fs::is_regular_file(folder / kNetworkFile, ec);
}

// `model` is written only inside the call_once and read after it, so it needs no lock. `state` is
// atomic because music_load_state() reads it without going through `once`.
struct MusicCell {
  std::once_flag once;
  std::shared_ptr<const MusicModel> model;
  std::atomic<MusicLoadState> state{MusicLoadState::NotTried};
};

MusicCell& music_cell() {
  static NeverDestroyed<MusicCell> cell;
  return cell.value;
}

}  // namespace

// The program's own folder comes before the environment variable, and each counts only if the
// network file is in it. The other files aren't looked for here, so a folder lacking one is still
// chosen and then fails to load.
std::optional<fs::path> music_model_folder() {
  if (auto dir = music_model_dir(); dir && holds_network(*dir)) return dir;
  if (const char* env = std::getenv("VORN_MUSIC_DIR"); env != nullptr && *env != '\0' && holds_network(env)) {
    return fs::path(env);
  }
  return std::nullopt;
}

// The first call loads while others arriving meanwhile wait for it. An absent or failed model
// isn't tried again in this process: later calls return null at once, and the state tells which of
// the two it was.
std::shared_ptr<const MusicModel> music_model() {
  auto& cell = music_cell();
  std::call_once(cell.once, [&cell] {
    const auto folder = music_model_folder();
    if (!folder) {
      cell.state = MusicLoadState::Absent;
      return;
    }
    auto loaded = load_music_model(*folder);
    if (!loaded) {
      cell.state = MusicLoadState::Failed;
      return;
    }
    cell.model = std::move(*loaded);
    cell.state = MusicLoadState::Loaded;
  });
  return cell.model;
}

// Starts no load itself: it gives NotTried until a call of music_model() has finished its attempt.
MusicLoadState music_load_state() { return music_cell().state.load(); }

// --- what the program makes of a hearing ------------------------------------------------------------------------

namespace {

// The sound tagger's mood classes, in the order of its cues, and the mood labels each speaks for.
struct CueMoods {
  std::array<std::string_view, 2> moods;
};
constexpr std::array<CueMoods, 7> kCueMoods{{
    {{"happy", "joyful"}},      // happy music
    {{"happy", "playful"}},     // funny music
    {{"sad", "melancholic"}},   // sad music
    {{"calm", "romantic"}},     // tender music
    {{"energetic", "upbeat"}},  // exciting music
    {{"aggressive", "tense"}},  // angry music
    {{"dark", "tense"}},        // scary music
}};

std::vector<float> cue_shares(const std::vector<std::string>& moods, std::span<const float> cues) {
  std::vector<float> shares(moods.size(), 0.0f);
  if (cues.size() != kCueMoods.size()) return {};
  double total = 0;
  for (std::size_t c = 0; c < cues.size(); ++c) {
    if (!std::isfinite(cues[c]) || cues[c] <= 0) continue;
    std::vector<std::size_t> targets;
    for (const auto name : kCueMoods[c].moods) {
      const auto found = std::ranges::find(moods, name);
      if (found != moods.end()) targets.push_back(static_cast<std::size_t>(found - moods.begin()));
    }
    // A cue is split among the labels the model has, so a missing one passes its part to its
    // partner. A cue with no label at all stays out of the total.
    for (const auto t : targets) shares[t] += cues[c] / static_cast<float>(targets.size());
    if (!targets.empty()) total += cues[c];
  }
  // An empty result tells style_of to leave the network's scores as they are; all-zero shares
  // would scale them down instead.
  if (total <= 0) return {};
  for (auto& s : shares) s = static_cast<float>(s / total);
  return shares;
}

std::vector<StyleGuess> guesses_of(const std::vector<std::string>& labels, std::span<const float> scores) {
  // The shorter of the two lengths, so neither list is read past its end.
  std::vector<std::size_t> order(std::min(labels.size(), scores.size()));
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  // Stable, so equal scores keep the order of the labels and the result is repeatable.
  std::ranges::stable_sort(order, [&](std::size_t a, std::size_t b) { return scores[a] > scores[b]; });
  std::vector<StyleGuess> out;
  for (const auto i : order) {
    const float score = std::isfinite(scores[i]) ? scores[i] : 0.0f;
    // The best label is listed however low its score. Scores 0.62, 0.31 and 0.08 give two guesses,
    // High and Medium; a best score of 0.05 still gives one, Low.
    if (out.size() == kGuessesShown || (!out.empty() && score < kSmallestGuess)) break;
    // Judged on the unrounded score: 0.5996 is shown as 0.6 but is Medium.
    const auto confidence = score >= kHighScore     ? lexicon::Confidence::High
                            : score >= kMediumScore ? lexicon::Confidence::Medium
                                                    : lexicon::Confidence::Low;
    out.push_back({labels[i], std::round(score * 1000.0f) / 1000.0f, confidence});
  }
  return out;
}

bool same_words(std::string_view a, std::string_view b) { return comparable(a) == comparable(b); }

}  // namespace

// Blends the cues into the moods only; genres pass through untouched. A mood of 0.5 with a share
// of 0.375 becomes 0.4 + 0.075 = 0.475, while one of 0.35 with no share falls to 0.28 and so from
// Medium to Low.
Style style_of(const MusicLabels& labels, const MusicHearing& hearing, std::span<const float> mood_cues) {
  std::vector<float> moods = hearing.moods;
  if (const auto shares = cue_shares(labels.moods, mood_cues); !shares.empty()) {
    for (std::size_t i = 0; i < moods.size() && i < shares.size(); ++i) {
      moods[i] = (1.0f - kCueShare) * moods[i] + kCueShare * shares[i];
    }
  }
  return Style{guesses_of(labels.genres, hearing.genres), guesses_of(labels.moods, moods)};
}

// Looks for the word among the model's own labels first, then among the bank's words, where the
// entry's related label is returned. Both go by comparable(), so case and punctuation don't
// matter. A task other than genre or mood gives nothing.
std::optional<std::string> music_label_for(const MusicModel& model, std::string_view task, std::string_view word) {
  if (comparable(word).empty()) return std::nullopt;
  const auto& labels = task == "genre" ? model.labels().genres : model.labels().moods;
  if (task != "genre" && task != "mood") return std::nullopt;
  for (const auto& label : labels) {
    if (same_words(label, word)) return label;
  }
  for (const auto& entry : model.words()) {
    if (entry.task == task && same_words(entry.text, word)) return entry.label;
  }
  return std::nullopt;
}

// Gives the highest dot product over the entries that match the task and word, a cosine when the
// embedding is of unit length. No match gives nullopt, which differs from a closeness of 0, the
// result for an all-zero embedding.
std::optional<float> music_word_closeness(const MusicModel& model, std::string_view task, std::string_view word,
                                          std::span<const float> embedding) {
  std::optional<float> best;
  for (const auto& entry : model.words()) {
    // Skipping vectors longer than the embedding keeps the loop below within its bounds.
    if (entry.task != task || !same_words(entry.text, word) || entry.vector.size() > embedding.size()) continue;
    double dot = 0;
    for (std::size_t i = 0; i < entry.vector.size(); ++i) dot += static_cast<double>(entry.vector[i]) * embedding[i];
    // Two unit vectors can't give less than about -1, so the starting value of -2 loses to the
    // first match.
    best = std::max(best.value_or(-2.0f), static_cast<float>(dot));
  }
  return best;
}

}  // namespace vorn::analysis
