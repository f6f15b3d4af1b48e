/*
 * Turns one scanned audio file into a sample entry with its class, confidence, reason, loop part,
 * tempo, key and suggested name. It first collects separate witnesses: words in the file and
 * folder names, the tagger's labels, classes the user taught, the sound model, and signs of
 * repetition or whole-beat length. An ordered chain of rules then takes the first that applies,
 * and agreeing witnesses may raise the confidence. Loop part, tempo and key are settled after that
 * because they depend on the chosen class, and the name comes last because it uses them all. The
 * helpers answer with nothing, or zero, when their input can't support a decision, which lets the
 * chain fall through.
 */
#include "core/samples/analyse.hpp"

#include <algorithm>
#include <cmath>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include "core/base/text.hpp"
#include "core/lexicon/tempo_key.hpp"
#include "core/samples/class_model.hpp"
#include "core/samples/corrections.hpp"
#include "core/samples/descriptors.hpp"
#include "core/samples/names.hpp"

namespace vorn::samples {

namespace {

using lexicon::Confidence;
using C = SampleClass;

// The longest sound that is still heard as a one-shot; longer ones that are no loop are perhaps songs or stems.
constexpr double kLongestHeardOneShotSecs = 8;

// `weight` scales a label's score before labels compete. The general "Percussion" counts half, so
// at 0.8 it weighs 0.4 and loses to a "Conga" at 0.5.
struct TagRow {
  std::string_view label;
  SampleClass sample_class;
  float weight;
};

// The tagger's labels that speak for a class, exactly as the tagger names them.
constexpr TagRow kTagClasses[] = {
    {"Bass drum", C::Kick, 1},
    {"Snare drum", C::Snare, 1},
    {"Rimshot", C::Snare, 1},
    {"Hi-hat", C::Hat, 1},
    {"Cymbal", C::Hat, 1},
    {"Crash cymbal", C::Hat, 1},
    {"Hands", C::Clap, 1},
    {"Clapping", C::Clap, 1},
    {"Finger snapping", C::Clap, 1},
    {"Toms", C::Perc, 1},
    {"Gong", C::Perc, 1},
    {"Tabla", C::Perc, 1},
    {"Bongo", C::Perc, 1},
    {"Conga", C::Perc, 1},
    {"Maraca", C::Perc, 1},
    {"Shaker", C::Perc, 1},
    {"Cowbell", C::Perc, 1},
    {"Drum roll", C::Perc, 1},
    {"Tambourine", C::Perc, 1},
    {"Wood block", C::Perc, 1},
    {"Percussion", C::Perc, 0.5f},
    {"Choir", C::VocalChop, 1},
    {"Speech", C::VocalChop, 1},
    {"Singing", C::VocalChop, 1},
    {"Rapping", C::VocalChop, 1},
    {"Vocal music", C::VocalChop, 1},
    {"Male singing", C::VocalChop, 1},
    {"Child singing", C::VocalChop, 1},
    {"Female singing", C::VocalChop, 1},
    {"Male speech, man speaking", C::VocalChop, 1},
    {"Female speech, woman speaking", C::VocalChop, 1},
    {"Boom", C::Fx, 1},
    {"Zing", C::Fx, 1},
    {"Noise", C::Fx, 1},
    {"Explosion", C::Fx, 1},
    {"Pink noise", C::Fx, 1},
    {"White noise", C::Fx, 1},
    {"Beep, bleep", C::Fx, 1},
    {"Sound effect", C::Fx, 1},
    {"Whoosh, swoosh, swish", C::Fx, 1},
};

// Keeps the tagger's own label next to the class, because the reason shown to the user quotes it.
struct TagClass {
  SampleClass sample_class;
  float score;  // weighted
  std::string label;
};

struct Candidate {
  SampleClass sample_class;
  std::string reason;
  Confidence confidence;
  bool taught = false;  // from the classes the user taught, not from the model
};

// A null `model` means nothing was answered; the probability of 0 then fails the thresholds that
// follow.
struct ModelAnswer {
  SampleClass sample_class = SampleClass::Other;
  float probability = 0;
  const SoundClassModel* model = nullptr;
};

// The strongest weighted label that has a row in the table; other labels are passed over, however
// high they score. On a tie the later one in `heard` wins.
std::optional<TagClass> tag_class_of(const std::vector<analysis::HeardSound>& heard) {
  std::optional<TagClass> best;
  for (const auto& sound : heard) {
    const auto* row = std::ranges::find(kTagClasses, std::string_view(sound.label), &TagRow::label);
    if (row == std::end(kTagClasses)) continue;
    const float weighted = sound.score * row->weight;
    if (!best || weighted >= best->score) best = TagClass{row->sample_class, weighted, sound.label};
  }
  return best;
}

// Hand-made rules tried in order, the first match winning. Length separates the two low classes: a
// deep sound of 0.3 s can be a kick, while at 0.9 s it needs enough tone to be an 808. `d` must be
// a known duration, since 0 would pass as very short.
std::optional<std::pair<SampleClass, std::string>> class_from_profile(const analysis::SoundProfile& p, double d) {
  if (d < 2 && p.high > 0.5f && p.centroid_hz > 4500) return std::pair{C::Hat, "Bright and airy, like a hat"};
  if (d < 0.6 && p.low > 0.6f && p.centroid_hz < 200) return std::pair{C::Kick, "Short and deep, like a kick"};
  if (p.low > 0.55f && d >= 0.6 && p.tonal > 0.3f)
    return std::pair{C::Bass808, "A long, pitched low note, like an 808"};
  if (d < 1 && p.voice > 0.5f && p.centroid_hz >= 800 && p.centroid_hz < 4000 &&
      (p.noisiness > 0.3f || p.punch_db > 10)) {
    return std::pair{C::Snare, "A short mid-range hit, like a snare or clap"};
  }
  return std::nullopt;
}

// The model's class for a sound heard as one of `heard_secs` with this ear, shape, pitch and ring. A model of
// format 3 hears the ear with the shape, one of format 4 the pitch too and one of format 5 the ring, so a sound
// without a shape (no envelope) goes unheard by any of them, one without a pitch by the second, one without a
// ring by the third.
std::optional<ModelAnswer> model_top_class(const SoundClassModel* model, std::span<const std::uint8_t> ear,
                                           std::string_view shape, std::string_view pitch, std::string_view ring,
                                           double heard_secs) {
  if (model == nullptr) return std::nullopt;
  // Owns the lengthened bytes that `ear` is pointed at below, so it has to live until the model
  // has been asked.
  std::optional<std::vector<std::uint8_t>> longer;
  if (heard_ear_bytes(*model) == kShapedEarBytes) {
    longer = shaped_ear(ear, shape, heard_secs);
  } else if (heard_ear_bytes(*model) == kPitchedEarBytes) {
    longer = pitched_ear(ear, shape, pitch, heard_secs);
  } else if (heard_ear_bytes(*model) == kRingedEarBytes) {
    longer = ringed_ear(ear, shape, ring, heard_secs);
  }
  // A model that takes the plain ear matches in size and skips this. For the others the longer ear
  // is required, and without it the sound goes unheard instead of being given to the model at the
  // wrong length.
  if (heard_ear_bytes(*model) != ear.size()) {
    if (!longer) return std::nullopt;
    ear = *longer;
  }
  const auto classes = classify_sound(*model, ear);
  if (classes.empty()) return std::nullopt;
  return ModelAnswer{classes.front().sample_class, classes.front().probability, model};
}

// What the model's class sounds like, after "Sounds like ".
std::string_view sounds_like(SampleClass c) {
  switch (c) {
    case C::Kick: return "a kick";
    case C::Snare: return "a snare";
    case C::Hat: return "a hat or cymbal";
    case C::Clap: return "a clap";
    case C::Bass808: return "an 808";
    case C::VocalChop: return "a vocal chop";
    case C::Fx: return "an effect";
    case C::Loop: return "a loop";
    default: return "percussion";
  }
}

std::string lower_display_name(SampleClass c) { return unicode_lower(sample_class_display_name(c)); }

// Words of the folders, nearest to the file first: "Drums/Kicks/a.wav" gives those of "Kicks",
// then those of "Drums". What follows the last slash is the file's own name and is left out.
std::vector<std::string> folder_words(std::string_view rel_path) {
  std::vector<std::string_view> folders;
  std::size_t start = 0;
  for (std::size_t slash = rel_path.find('/'); slash != std::string_view::npos; slash = rel_path.find('/', start)) {
    folders.push_back(rel_path.substr(start, slash - start));
    start = slash + 1;
  }
  std::vector<std::string> words;
  for (auto it = folders.rbegin(); it != folders.rend(); ++it) {
    // The ".x" keeps a dot inside a folder's name from being cut as an extension.
    for (auto& word : lexicon::name_words(std::string(*it) + ".x")) words.push_back(std::move(word));
  }
  return words;
}

// The file's own name outranks its folders, and a nearer folder outranks one further up, so a
// tempo on a pack's top folder serves as a fallback.
std::optional<float> name_bpm_of(std::string_view file_name, std::string_view rel_path) {
  if (auto bpm = lexicon::bpm_from_name(file_name)) return bpm;
  std::vector<std::string_view> folders;
  std::size_t start = 0;
  for (std::size_t slash = rel_path.find('/'); slash != std::string_view::npos; slash = rel_path.find('/', start)) {
    folders.push_back(rel_path.substr(start, slash - start));
    start = slash + 1;
  }
  for (auto it = folders.rbegin(); it != folders.rend(); ++it) {
    if (auto bpm = lexicon::bpm_from_name(*it)) return bpm;
  }
  return std::nullopt;
}

// The topmost folder; a file that lies directly in the root belongs to no pack.
std::optional<std::string> pack_of(std::string_view rel_path) {
  const auto slash = rel_path.find('/');
  if (slash == std::string_view::npos) return std::nullopt;
  return std::string(rel_path.substr(0, slash));
}

// The first issue in list order that is critical, or that says the file is empty or unsupported
// whatever its severity. Lesser issues are not reported as a problem.
std::optional<std::string> problem_of(const scan::Asset& asset) {
  for (const auto& issue : asset.issues) {
    if (issue.severity == scan::Severity::Critical || issue.code == "empty" || issue.code == "unsupported") {
      return issue.message;
    }
  }
  return std::nullopt;
}

std::string_view group_part_word(lexicon::TrackGroup group) {
  using G = lexicon::TrackGroup;
  switch (group) {
    case G::Drums: return "Drum";
    case G::Bass: return "Bass";
    case G::Guitars: return "Guitar";
    case G::Keys: return "Keys";
    case G::Synths: return "Synth";
    case G::StringsBrass: return "Strings";
    case G::Vocals: return "Vocal";
    case G::Fx: return "FX";
    default: return {};
  }
}

// The threshold for High belongs to the model and is tested first; the 0.6 for Medium is the same
// for any model.
Confidence model_confidence(float p, const SoundClassModel& model) {
  if (p >= model.sure_from) return Confidence::High;
  if (p >= 0.6f) return Confidence::Medium;
  return Confidence::Low;
}

// The bar count whose beats the beat strip pulses on best, for a loop of d seconds.
struct BarSearch {
  float bpm = 0;
  Confidence confidence = Confidence::Low;
};

// How much stronger the strip is on the beat than halfway between beats, averaged over the beats
// and taken at the best starting offset. The answer lies between -1 and 1, and is 0 when fewer
// than four beats can be compared.
double pulse_of(std::span<const std::uint8_t> beats, double bpm) {
  const std::size_t n = beats.size();
  if (n == 0) return 0;
  // Strip steps per beat, at fifty steps a second: 120 BPM gives 25.
  const double p = 3000.0 / bpm;
  // One beat is held back so that the latest offset plus half a beat still lands inside the strip.
  // With 250 steps at 120 BPM, 249 / 25 gives 9 whole beats, of which 8 are compared.
  const double k_value = std::floor(static_cast<double>(n - 1) / p) - 1;
  if (k_value < 4) return 0;
  const auto k = static_cast<std::size_t>(k_value);
  const auto at = [&](double index) {
    const double r = std::rint(index);
    const std::size_t i = std::min(static_cast<std::size_t>(std::max(r, 0.0)), n - 1);
    return static_cast<double>(beats[i]) / 255.0;
  };
  double best = -std::numeric_limits<double>::infinity();
  for (double o = 0; o < p; o += 1) {
    double on = 0;
    double off = 0;
    for (std::size_t i = 0; i < k; ++i) {
      on += at(static_cast<double>(i) * p + o);
      off += at(static_cast<double>(i) * p + o + p / 2);
    }
    best = std::max(best, (on - off) / static_cast<double>(k));
  }
  return best;
}

// The surer the tempo estimate, the harder it pulls the bar search towards itself.
double tempo_penalty_weight(Confidence c) {
  switch (c) {
    case Confidence::Low: return 1;
    case Confidence::Medium: return 2;
    case Confidence::High: return 3;
  }
  return 1;
}

std::optional<BarSearch> search_bars(std::span<const std::uint8_t> beats, double d,
                                     const std::optional<analysis::TempoEstimate>& tempo) {
  std::optional<BarSearch> best;
  double best_score = 0;
  double best_pulse = 0;
  for (const int bars : {1, 2, 4, 8, 16}) {
    // Assumes four beats to the bar. A loop of 6 s is 80 BPM as two bars and 160 BPM as four; both
    // are in range, so the score has to decide.
    const double bpm = bars * 240.0 / d;
    if (!(bpm >= 70 && bpm < 180)) continue;
    const double pulse = pulse_of(beats, bpm);
    // The pulse counts most; the second term costs half a point for each octave away from 115 BPM,
    // which settles cases where the pulse says little.
    double score = 4 * pulse - 0.5 * std::fabs(std::log2(bpm / 115.0));
    if (tempo && tempo->bpm > 0) {
      // The distance is capped at one octave, so a wrong estimate costs a candidate at most 1, 2
      // or 3 points.
      score -= std::min(std::fabs(std::log2(bpm / tempo->bpm)), 1.0) * tempo_penalty_weight(tempo->confidence);
    }
    if (!best || score > best_score) {
      best = BarSearch{static_cast<float>(bpm), Confidence::Low};
      best_score = score;
      best_pulse = pulse;
    }
  }
  if (!best) return std::nullopt;
  const bool agrees = tempo && tempo->confidence > Confidence::Low && tempo->bpm > 0 &&
                      std::fabs(std::log2(best->bpm / tempo->bpm)) < 0.03;
  // A clear pulse or an estimate within about 2 % is enough for Medium. The search never claims
  // High, as the bar count is still inferred.
  best->confidence = best_pulse >= 0.3 || agrees ? Confidence::Medium : Confidence::Low;
  return best;
}

// Guesses the tempo from length alone, accepting it when a single beat count lands between 80 and
// 160 BPM. A length of 8 s gives 120 BPM from 16 beats; 6 s fits both 80 and 160 and so gives
// nothing. The limits are widened slightly so that rounding can't hide such a double fit.
std::optional<float> beat_count_tempo(double d) {
  constexpr double kLow = 79.99999618530273;    // 80 less 2^-18
  constexpr double kHigh = 160.00000762939453;  // 160 plus 2^-17
  std::optional<float> found;
  int count = 0;
  for (const int beats : {4, 8, 16, 32, 64}) {
    const double bpm = beats * 60.0 / d;
    if (bpm >= kLow && bpm <= kHigh) {
      found = static_cast<float>(bpm);
      ++count;
    }
  }
  return count == 1 ? found : std::nullopt;
}

}  // namespace

// Corrects a tempo estimate that may be off by a factor of two or three halves, using the loop's
// length. Each ratio is scored and the lowest score wins. For 61 BPM over 8 s, the plain reading
// snaps to 60 and pays 1 for being out of range; doubled, it is 16.27 beats, snaps to 16 and gives
// 120 BPM for 0.3. The ratio 1.5 also scores 0.3, at 90 BPM, but a tie keeps the earlier one.
std::optional<TempoFit> fit_loop_tempo(float estimate_bpm, double d) {
  // Written as negations so that a NaN is turned away too.
  if (!(estimate_bpm > 0) || !(d >= 1)) return std::nullopt;
  const double b = estimate_bpm;
  std::optional<TempoFit> best;
  double best_score = 0;
  bool first = true;
  for (const double f : {1.0, 0.5, 2.0, 2.0 / 3.0, 1.5}) {
    const double extra = first ? 0.0 : 0.3;
    first = false;
    const double beats = d * f * b / 60.0;
    const double n = std::round(beats);
    if (n < 1) continue;
    const double err = std::fabs(beats / n - 1);
    const auto in_range = [](double bpm) { return bpm >= 70 && bpm < 180 ? 0.0 : 1.0; };
    TempoFit fit;
    double score = extra;
    // Within 4 % of a whole number of beats the tempo is recomputed from the length, and counts
    // not divisible by four pay extra. Otherwise the scaled estimate is kept as it is and `fits`
    // stays false, which callers check before trusting the beat count.
    if (err < 0.04) {
      const double candidate = n * 60.0 / d;
      fit = TempoFit{static_cast<float>(candidate), true};
      score += in_range(candidate) + (std::fmod(n, 4.0) != 0 ? 0.5 : 0.0);
    } else {
      const double candidate = f * b;
      fit = TempoFit{static_cast<float>(candidate), false};
      score += in_range(candidate) + 0.5;
    }
    if (!best || score < best_score) {
      best = fit;
      best_score = score;
    }
  }
  return best;
}

// Measures how much better the onset strip matches itself when shifted by one `repeats`-th of its
// length than at unrelated shifts. The strip has 25 values a second. Strips under 16 values, or
// under 8 for each repeat, give 0. The callers use 2 and 4 repeats.
double loop_evidence(std::span<const std::uint8_t> onsets, double d, std::uint32_t repeats) {
  const double wanted = std::floor(d * 25);
  const std::size_t n = std::min(static_cast<std::size_t>(std::max(wanted, 0.0)), onsets.size());
  if (wanted < 16 || n < 8 * static_cast<std::size_t>(repeats)) return 0;
  std::vector<double> z(onsets.begin(), onsets.begin() + static_cast<std::ptrdiff_t>(n));
  double mean = 0;
  for (const double x : z) mean += x;
  mean /= static_cast<double>(n);
  double variance = 0;
  for (const double x : z) variance += (x - mean) * (x - mean);
  // The small addition keeps a completely flat strip from dividing by zero; its values all become
  // 0, and so does the evidence.
  const double sigma = std::sqrt(variance / static_cast<double>(n)) + 0.000001;
  for (double& x : z) x = (x - mean) / sigma;
  // The shift wraps round the end, as a loop does when it plays on. A fractional lag blends its
  // two neighbours: half of 101 values is 50.5, so shifts of 50 and 51 count equally.
  const auto similarity = [&](double lag) {
    const double whole = std::floor(lag);
    const double f = lag - whole;
    const auto shift = static_cast<std::size_t>(whole);
    double sum = 0;
    for (std::size_t i = 0; i < n; ++i) {
      sum += z[i] * (z[(i + shift) % n] * (1 - f) + z[(i + shift + 1) % n] * f);
    }
    return sum / static_cast<double>(n);
  };
  // Similarity at lags spread from 6 % to 94 % of the length, leaving out those near a true
  // repeat, which would raise the level they are compared with.
  std::vector<double> baseline;
  for (int m = 0; m <= 22; ++m) {
    const double u = 0.06 + m * 0.88 / 22;
    bool near_fraction = false;
    for (std::uint32_t k = 1; k < repeats; ++k) {
      if (std::fabs(u - static_cast<double>(k) / repeats) <= 0.04) near_fraction = true;
    }
    if (!near_fraction) baseline.push_back(similarity(u * static_cast<double>(n)));
  }
  std::ranges::sort(baseline);
  const std::size_t count = baseline.size();
  const double median =
      count == 0 ? 0 : (count % 2 == 1 ? baseline[count / 2] : (baseline[count / 2 - 1] + baseline[count / 2]) / 2);
  // Subtracting the median removes the likeness a steady or slowly changing sound has at any
  // shift, leaving what is special to the repeat.
  return similarity(static_cast<double>(n) / repeats) - median;
}

SampleItem analyse_sample(const scan::Asset& asset) { return analyse_sample(asset, sound_class_model()); }

// `class_model` may be null; the model then gives no answer, and the names, tags, taught classes
// and profile decide.
SampleItem analyse_sample(const scan::Asset& asset, const SoundClassModel* class_model) {
  SampleItem item;
  item.id = asset.id;
  item.rel_path = asset.rel_path;
  item.abs_path = asset.abs_path;
  item.file_name = asset.file_name;
  item.pack = pack_of(asset.rel_path);
  item.size_bytes = asset.size_bytes;
  item.modified_unix = asset.modified_unix;
  item.file_hash = asset.file_hash;
  item.audio_hash = asset.audio_hash;
  item.problem = problem_of(asset);
  if (asset.audio) {
    item.duration_secs = asset.audio->duration_secs;
    item.sample_rate = asset.audio->sample_rate;
    item.channels = asset.audio->channels;
  }
  const std::optional<double> duration = item.duration_secs;
  const bool known = duration.has_value();
  // An unknown duration becomes 0 here, so rules that favour short sounds must test `known` as
  // well.
  const double d = duration.value_or(0);
  const analysis::SoundFeatures* features = asset.features ? &*asset.features : nullptr;

  const std::vector<std::string> name_words = lexicon::name_words(asset.file_name);
  const std::vector<std::string> folder_word_list = folder_words(asset.rel_path);
  const auto name_keyword = one_shot_keywords(name_words);
  const auto folder_keyword = one_shot_keywords(folder_word_list);
  const auto tag = features ? tag_class_of(features->heard) : std::nullopt;
  const auto name_bpm = name_bpm_of(asset.file_name, asset.rel_path);
  const bool loop_word = std::ranges::any_of(name_words, [](const std::string& w) { return is_loop_word(w); });

  std::optional<std::vector<std::uint8_t>> ear;
  if (features && known) ear = ear_features(features->ear, features->profile, d);
  const std::string shape = features
                                ? shape_descriptor(features->tone, asset.stats ? asset.stats->envelope : std::nullopt,
                                                   item.sample_rate, features->profile.width)
                                : std::string();
  const std::string pitch = features ? pitch_descriptor(features->low_pitch) : std::string();
  const std::string ring = features ? ring_descriptor(features->high_ring) : std::string();
  // A one-shot longer than the ear's two seconds keeps no ear (nothing the user taught is compared with it), but
  // the model still hears it as a sound of the ear's longest length: cymbals, drums left to ring and effects run
  // past two seconds and are one-shots all the same. Not past the length from which a sound that is no loop is
  // taken for a song or a stem.
  std::optional<std::vector<std::uint8_t>> long_ear;
  if (!ear && features && known && d > 2 && d <= kLongestHeardOneShotSecs) {
    long_ear = ear_features(features->ear, features->profile, 2.0);
  }

  // What the sound itself says, from the classes taught and the model.
  std::optional<Candidate> sound;
  bool other_flag = false;
  std::optional<ModelAnswer> model;
  // Keeps the model's answer in `model` even when it is too weak to use, because a later rule may
  // still offer it as a guess. From `use_from` upwards it becomes the sound's candidate, or raises
  // `other_flag` when the model says the sound is none of the named classes.
  const auto ask_model = [&](std::span<const std::uint8_t> heard) {
    model = model_top_class(class_model, heard, shape, pitch, ring, std::min(d, 2.0));
    if (model && model->probability >= model->model->use_from) {
      if (model->sample_class == C::Other) {
        other_flag = true;
      } else {
        sound = Candidate{model->sample_class, "Sounds like " + std::string(sounds_like(model->sample_class)),
                          model_confidence(model->probability, *model->model)};
      }
    }
  };
  if (ear) {
    const auto taught = class_by_corrections(*ear);
    // What the user taught settles the matter, "other" included: the model isn't asked in either
    // case.
    if (taught == C::Other) {
      other_flag = true;
    } else if (taught) {
      sound = Candidate{*taught, taught_class_reason(*taught), Confidence::Medium, true};
    } else {
      // Asked even when the tagger names an 808, a voice or an effect: the tagger hears a fast synthetic sweep
      // as a voice, and the model, which reads the tagger's scores with the profile, tells the two apart.
      ask_model(*ear);
    }
  } else if (long_ear) {
    ask_model(*long_ear);
  }

  // Loop or one-shot.
  const bool name_hint = loop_word || (name_bpm && known && d >= 1.0);
  std::optional<TempoFit> tempo_fit;
  if (features && features->tempo && known) tempo_fit = fit_loop_tempo(features->tempo->bpm, d);
  // A tempo estimate alone is too weak. The file must also be cut to whole beats and be active for
  // more than half its profile, or a long ringing hit of a lucky length could pass.
  const bool tempo_hint = features && features->tempo && features->tempo->confidence > Confidence::Low && known &&
                          d >= 1.5 && tempo_fit && tempo_fit->fits && features->profile.active > 0.5f;
  bool evidence_measured = false;
  bool sound_hint = tempo_hint;
  // Repetition is measured when the names offer no tempo, one-shot word or loop word. The result
  // replaces the tempo hint instead of adding to it: a hinted sound with evidence of 0.02 is no
  // longer a loop, one with 0.1 still is, and without the hint it takes 0.15.
  if (features && known && d >= 1.5 && d <= 60 && !name_bpm && !name_keyword && !loop_word &&
      features->onsets.size() >= 16) {
    evidence_measured = true;
    const double m = std::max(loop_evidence(features->onsets, d, 2), loop_evidence(features->onsets, d, 4));
    sound_hint = m >= 0.15 || (tempo_hint && m >= 0.05);
  }
  const bool folder_hint =
      std::ranges::any_of(folder_word_list, [](const std::string& w) { return is_loop_word(w); }) && known && d >= 1.0;

  // The class, by the first rule that applies.
  SampleClass chosen = C::Other;
  std::string reason;
  Confidence confidence = Confidence::Low;
  bool agree = false;
  bool taught_loop = false;
  // Short sounds are accepted on a weaker tag; with an unknown length the stricter threshold
  // holds.
  const auto tag_threshold = known && d < 2 ? 0.15f : 0.3f;
  // "Other" blocks the drum classes, but an 808, a voice or an effect named by the tagger may
  // still stand.
  const auto vetoed = [&](SampleClass c) {
    return other_flag && (c == C::Kick || c == C::Snare || c == C::Hat || c == C::Clap || c == C::Perc);
  };
  std::optional<std::pair<SampleClass, std::string>> profile_class;
  if (features && known) profile_class = class_from_profile(features->profile, d);

  // The model's guess; asked only when no class the user taught covers the sound.
  ModelAnswer guess;  // no model: probability 0, which rule 9 never takes
  if (model) guess = *model;
  // An unsure guess still outweighs the hand-made profile rules where the two differ: the profile's "mid-range
  // hit" takes in any short voiced sound, a synthetic zap among them, which the fitted model tells apart.
  const bool guess_usable = guess.model != nullptr && guess.sample_class != C::Other && guess.probability >= 0.5f;

  // The order of the branches is their precedence. Loops come before one-shot words, so a file
  // named as a kick loop becomes a loop and its "kick" is used later for the part. Confidence
  // starts at Low, and branches that don't set it leave it there.
  if (!asset.audio && item.problem) {
    chosen = name_keyword ? name_keyword->sample_class : C::Other;
    reason = "Couldn't be read, so only the name was used";
  } else if (name_hint || sound_hint || folder_hint) {
    chosen = C::Loop;
    if (name_hint) {
      reason = "Named as a loop";
      confidence = Confidence::High;
    } else if (sound_hint) {
      reason = evidence_measured ? "Repeats itself in whole bars" : "Cut to whole beats, and steady";
      confidence = Confidence::Medium;
    } else {
      reason = "In a loops folder";
      confidence = Confidence::Medium;
    }
  } else if (name_keyword) {
    chosen = name_keyword->sample_class;
    reason = fmt::format("Named \u201c{}\u201d", name_keyword->word);
    confidence = name_keyword->strength == 2 ? Confidence::High : Confidence::Medium;
    // A weaker word may be raised by other witnesses below; a strong one is already High and skips
    // that count.
    agree = confidence == Confidence::Medium;
  } else if (sound) {
    chosen = sound->sample_class;
    reason = sound->reason;
    confidence = sound->confidence;
    // A loop the user taught keeps no part nor bar tempo of its own; one the model hears gets both as any loop.
    taught_loop = chosen == C::Loop && sound->taught;
    agree = confidence == Confidence::Medium && chosen != C::Loop;
  } else if (tag && tag->score >= tag_threshold && !vetoed(tag->sample_class)) {
    chosen = tag->sample_class;
    reason = "Sounds like " + unicode_lower(tag->label);
    confidence = tag->score >= 0.7f ? Confidence::High : tag->score >= 0.3f ? Confidence::Medium : Confidence::Low;
    agree = confidence == Confidence::Medium;
  } else if (folder_keyword) {
    chosen = folder_keyword->sample_class;
    reason = fmt::format("In a \u201c{}\u201d folder", folder_keyword->word);
    agree = true;
  } else if (profile_class && !(other_flag && profile_class->first != C::Bass808) &&
             !(guess_usable && guess.sample_class != profile_class->first)) {
    chosen = profile_class->first;
    reason = profile_class->second;
  } else if (other_flag) {
    chosen = C::Other;
    reason = "A pitched note, not a drum";
    agree = true;
  } else if (guess_usable) {
    chosen = guess.sample_class;
    reason = fmt::format("Perhaps {} ({:.0f}% sure)", lower_display_name(chosen), guess.probability * 100);
  } else if (known && d > kLongestHeardOneShotSecs) {
    reason = "Long and not a loop: perhaps a song or stem";
  } else {
    reason = "Not clear enough to name";
  }
  if (agree) {
    // The rule that chose the class can count as its own witness, so a tag at 0.4 needs one more,
    // such as a matching folder, to reach High. With fewer than two the result is Medium, which
    // also lifts a folder-only match from Low.
    int witnesses = 0;
    if (name_keyword && name_keyword->sample_class == chosen) ++witnesses;
    if (tag && tag->sample_class == chosen && tag->score >= 0.3f) ++witnesses;
    if (folder_keyword && folder_keyword->sample_class == chosen) ++witnesses;
    confidence = witnesses >= 2 ? Confidence::High : Confidence::Medium;
  }
  item.sample_class = chosen;
  item.confidence = confidence;
  item.reason = std::move(reason);

  // A loop's part.
  if (chosen == C::Loop && !taught_loop) {
    // The first source present decides: name, then tag, then folder. If its class has no part word
    // the loop stays without a part; the label's group is consulted when none of the three exists.
    std::optional<SampleClass> part_class;
    if (name_keyword) {
      part_class = name_keyword->sample_class;
    } else if (tag) {
      part_class = tag->sample_class;
    } else if (folder_keyword) {
      part_class = folder_keyword->sample_class;
    }
    if (part_class) {
      if (const auto word = loop_part_word(*part_class)) item.loop_part = std::string(*word);
    } else if (const auto word = group_part_word(asset.label.group); !word.empty()) {
      item.loop_part = std::string(word);
    }
  }

  // Tempo.
  const auto tempo = features ? features->tempo : std::nullopt;
  const auto fit_confidence = [&] {
    return tempo && tempo->confidence > Confidence::Low ? Confidence::Medium : Confidence::Low;
  };
  // Outside loops a tempo comes from the names alone, since a tempo heard in a single hit says
  // little.
  if (chosen != C::Loop) {
    if (name_bpm) {
      item.bpm = name_bpm;
      item.bpm_confidence = Confidence::High;
    }
  } else {
    std::optional<BarSearch> bars;
    // Bars are searched when the loop was recognised by measured repetition. Sources then follow
    // in falling order of trust: name, bars, fitted tempo, the estimate itself, and last the
    // length alone.
    if (!name_bpm && !taught_loop && sound_hint && evidence_measured && known)
      bars = search_bars(features->beats, d, tempo);
    if (name_bpm) {
      item.bpm = name_bpm;
      item.bpm_confidence = Confidence::High;
    } else if (bars) {
      item.bpm = bars->bpm;
      item.bpm_confidence = bars->confidence;
    } else if (tempo_fit && tempo_fit->fits) {
      item.bpm = tempo_fit->bpm;
      item.bpm_confidence = fit_confidence();
    } else if (tempo) {
      // A fit that missed whole beats still supplies its rescaled tempo; without a fit, as for an
      // unknown length, the raw estimate is used.
      item.bpm = tempo_fit ? tempo_fit->bpm : tempo->bpm;
      item.bpm_confidence = fit_confidence();
    } else if (known && d >= 1.5 && d <= 64) {
      if (const auto bpm = beat_count_tempo(d)) {
        item.bpm = bpm;
        item.bpm_confidence = Confidence::Low;
      }
    }
  }

  // Key.
  if (asset.key) {
    // A key that came with the asset outranks one heard in the sound.
    item.key = asset.key;
    item.key_confidence = Confidence::High;
  } else if ((chosen == C::Bass808 || chosen == C::VocalChop || chosen == C::Loop || chosen == C::Other) && features &&
             features->key && features->key->confidence > Confidence::Low) {
    item.key = features->key->key;
    item.key_confidence = features->key->confidence;
  }

  // Level and descriptors.
  if (asset.stats) {
    item.peak = asset.stats->peak;
    // Silence has no level in decibels, so the field stays unset. Otherwise it is rounded to a
    // tenth: 0.5 gives -6.0.
    if (asset.stats->loudest_rms > 0) {
      item.level_db = static_cast<float>(
          std::round(20.0 * std::log10(static_cast<double>(asset.stats->loudest_rms)) * 10.0) / 10.0);
    }
  }
  // Stores the ear of a short sound; the one made for longer one-shots served the model and is not
  // kept.
  if (ear) item.ear = hex_bytes(*ear);
  if (features) {
    item.look = look_descriptor(features->profile, duration);
    item.shape = shape;
    item.pitch = pitch;
    item.ring = ring;
  }
  if (asset.waveform) item.wave = wave_descriptor(*asset.waveform);
  item.suggested_name = suggest_sample_name({item.file_name, item.sample_class, item.loop_part, item.bpm,
                                             item.bpm_confidence, item.key, item.key_confidence});
  return item;
}

}  // namespace vorn::samples
