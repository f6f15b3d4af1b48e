// Every value the scan measures for a handful of generated files, held against the values it measured when
// the fixtures in tests/fixtures/scan/ were written: the probed facts, sample statistics and waveform, the
// audio hash, loudness and true peak (as the scan rounds them and as the meter reads them), and the whole sound
// analysis (spectral profile, tone, chroma and key with its evidence, onsets, tempo with its cues, beats, heard
// sounds, mood cues, the tagger's bytes and class scores, the guess and its reason), once with the listening
// models of the build's resource folder and once without them.
//
// The files are made by the test, the same every run: a minor chord under noise with a swell, a drum groove at
// 120 BPM with a bass, a stereo file whose channels differ (24-bit, 48 kHz), a float file reaching past full
// scale (48 kHz) and a 65 s song-like file (chords changing each bar over a groove, 44.1 kHz stereo) long
// enough for the chroma's median filters, the loud passages and the tempo windows.
//
// After a deliberate change of the analysis, rewrite the fixture and review its diff:
//
//   VORN_WRITE_GOLDEN=1 build/tests/vorn_tests --gtest_filter='GoldenFeatures.*'
//
// Most values must come out bit-identical. The tolerances below are for values that hang on the order of
// floating-point sums or on an FFT's or filter's last bits, which a faster implementation may change without
// changing what is measured.

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <numbers>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "core/analysis/beats.hpp"
#include "core/analysis/tagger.hpp"
#include "core/audio/loudness_meter.hpp"
#include "core/audio/wav_writer.hpp"
#include "core/scan/asset_json.hpp"
#include "core/scan/decode_pass.hpp"
#include "tests/support/drum_grooves.hpp"
#include "tests/support/temp_dir.hpp"

namespace vorn::scan {
namespace {

namespace fs = std::filesystem;

// The loudness meter's readings before the scan rounds them to one decimal.
struct MeterReading {
  std::optional<double> integrated_lufs;
  std::optional<double> range_lu;
  std::vector<double> sample_peaks;  // per channel, linear
  std::vector<double> true_peaks;    // per channel, linear
};

// What the scan found in one file, with the analysis' in-memory evidence that its JSON form leaves out.
struct Measured {
  std::string name;
  audio::AudioInfo info;
  std::optional<audio::AudioStats> stats;
  std::optional<audio::Waveform> waveform;
  std::optional<std::string> audio_hash;
  std::optional<Loudness> loudness;
  MeterReading meter;
  std::vector<Issue> issues;
  std::optional<analysis::SoundFeatures> features;
  std::vector<float> tempo_cues;
  std::vector<float> key_evidence;
  std::vector<float> tag_scores;  // empty when the tagger did not listen
};

auto json_form(json::For<MeterReading>) {
  using M = MeterReading;
  return json::record<M>("MeterReading", json::field("integratedLufs", &M::integrated_lufs),
                         json::field("rangeLu", &M::range_lu), json::field("samplePeaks", &M::sample_peaks),
                         json::field("truePeaks", &M::true_peaks));
}

auto json_form(json::For<Measured>) {
  using M = Measured;
  return json::record<M>(
      "Measured", json::field("name", &M::name), json::field("info", &M::info), json::field("stats", &M::stats),
      json::field("waveform", &M::waveform), json::field("audioHash", &M::audio_hash),
      json::field("loudness", &M::loudness), json::field("meter", &M::meter), json::field("issues", &M::issues),
      json::field("features", &M::features), json::field("tempoCues", &M::tempo_cues).null_when_not_measured(),
      json::field("keyEvidence", &M::key_evidence).null_when_not_measured(),
      json::field("tagScores", &M::tag_scores).null_when_not_measured());
}

// ---- the generated files

constexpr double kPi = std::numbers::pi;

struct Noise {
  std::uint32_t state;
  double next() {
    state = state * 1664525u + 1013904223u;
    return static_cast<double>(state >> 8) / 16777216.0 * 2.0 - 1.0;
  }
};

double midi_hz(double note) { return 440.0 * std::pow(2.0, (note - 69.0) / 12.0); }

// A sustained A minor chord with soft harmonics under white noise, swelling from quiet to loud and back.
std::vector<float> chord_swell(std::uint32_t rate, double seconds) {
  const auto frames = static_cast<std::size_t>(seconds * rate);
  std::vector<float> out(frames);
  Noise noise{17};
  for (std::size_t i = 0; i < frames; ++i) {
    const double t = static_cast<double>(i) / rate;
    double x = 0;
    for (const double note : {57.0, 60.0, 64.0, 69.0}) {
      const double w = 2.0 * kPi * midi_hz(note) * t;
      x += std::sin(w) + 0.3 * std::sin(2.0 * w) + 0.1 * std::sin(3.0 * w);
    }
    const double swell = 0.1 + 0.9 * std::pow(std::sin(kPi * t / seconds), 2.0);
    out[i] = static_cast<float>(0.12 * swell * x + 0.02 * noise.next());
  }
  return out;
}

// Left: a 440 Hz tone with a slow vibrato; right: an E minor triad with a little noise. Interleaved.
std::vector<float> stereo_apart(std::uint32_t rate, double seconds) {
  const auto frames = static_cast<std::size_t>(seconds * rate);
  std::vector<float> out(frames * 2);
  Noise noise{99};
  for (std::size_t i = 0; i < frames; ++i) {
    const double t = static_cast<double>(i) / rate;
    const double left = 0.4 * std::sin(2.0 * kPi * 440.0 * t + 3.0 * std::sin(2.0 * kPi * 5.0 * t));
    double right = 0;
    for (const double note : {52.0, 55.0, 59.0}) right += std::sin(2.0 * kPi * midi_hz(note) * t);
    out[2 * i] = static_cast<float>(left);
    out[2 * i + 1] = static_cast<float>(0.2 * right + 0.03 * noise.next());
  }
  return out;
}

// A bright saw-like pad in float samples, pushed past full scale in its middle third.
std::vector<float> hot_float_pad(std::uint32_t rate, double seconds) {
  const auto frames = static_cast<std::size_t>(seconds * rate);
  std::vector<float> out(frames);
  for (std::size_t i = 0; i < frames; ++i) {
    const double t = static_cast<double>(i) / rate;
    double x = 0;
    for (int k = 1; k <= 12; ++k) x += std::sin(2.0 * kPi * 110.0 * k * t) / k;
    const double gain = t > seconds / 3 && t < 2 * seconds / 3 ? 0.9 : 0.3;
    out[i] = static_cast<float>(gain * x);
  }
  return out;
}

// A minute of song: a I–V–vi–IV turn in G, one chord a bar, over a 100 BPM groove with a bass, a melody on top,
// and a second of silence at each end. Stereo, the melody to the left, the chords to the right.
std::vector<float> song(std::uint32_t rate, double seconds) {
  const double bpm = 100.0;
  const double bar = 4 * 60.0 / bpm;
  const test::Groove groove{.bpm = bpm, .beats_per_bar = 4, .seconds = seconds - 2.0, .first_beat = 0.0, .bass = true};
  const std::vector<float> drums = test::drum_groove(groove, rate);
  const double chords[4][3] = {{55, 59, 62}, {62, 66, 69}, {64, 67, 71}, {60, 64, 67}};
  const double tune[8] = {74, 71, 67, 69, 71, 74, 76, 74};
  const auto lead = static_cast<std::size_t>(rate);
  const auto frames = static_cast<std::size_t>(seconds * rate);
  std::vector<float> out(frames * 2, 0.0f);
  for (std::size_t j = 0; j < drums.size() && lead + j < frames; ++j) {
    const double t = static_cast<double>(j) / rate;
    const auto bar_index = static_cast<std::size_t>(t / bar);
    const double* chord = chords[bar_index % 4];
    double pad = 0;
    for (int n = 0; n < 3; ++n) pad += std::sin(2.0 * kPi * midi_hz(chord[n]) * t);
    const double half_beat = 30.0 / bpm;
    const auto step = static_cast<std::size_t>(t / (2 * half_beat));
    const double in_note = std::fmod(t, 2 * half_beat);
    const double melody = std::sin(2.0 * kPi * midi_hz(tune[step % 8]) * t) * std::exp(-in_note / 0.3);
    const std::size_t i = lead + j;
    out[2 * i] = static_cast<float>(0.5 * drums[j] + 0.08 * pad + 0.25 * melody);
    out[2 * i + 1] = static_cast<float>(0.5 * drums[j] + 0.15 * pad + 0.08 * melody);
  }
  return out;
}

struct Case {
  std::string name;
  std::uint32_t rate;
  std::uint16_t channels;
  audio::SampleFormat format;
  analysis::BeatMode beat_mode;
};

const Case kCases[] = {
    {"chord swell.wav", 44100, 1, audio::SampleFormat::I16, analysis::BeatMode::IfDrums},
    {"groove 120.wav", 44100, 1, audio::SampleFormat::I16, analysis::BeatMode::Always},
    {"stereo apart.wav", 48000, 2, audio::SampleFormat::I24, analysis::BeatMode::IfDrums},
    {"hot float pad.wav", 48000, 1, audio::SampleFormat::F32, analysis::BeatMode::IfDrums},
    {"song 65 s.wav", 44100, 2, audio::SampleFormat::I16, analysis::BeatMode::IfDrums},
};

std::vector<float> samples_of(const Case& c) {
  if (c.name.starts_with("chord")) return chord_swell(c.rate, 25.0);
  if (c.name.starts_with("groove")) {
    return test::drum_groove({.bpm = 120.0, .beats_per_bar = 4, .seconds = 30.0, .bass = true}, c.rate);
  }
  if (c.name.starts_with("stereo")) return stereo_apart(c.rate, 20.0);
  if (c.name.starts_with("hot")) return hot_float_pad(c.rate, 20.0);
  return song(c.rate, 65.0);
}

void write_case(const fs::path& folder, const Case& c) {
  audio::WavSpec spec;
  spec.sample_rate = c.rate;
  spec.channels = c.channels;
  spec.format = c.format;
  auto writer = audio::WavWriter::create(folder / c.name, spec);
  if (!writer || !writer->write(samples_of(c)) || !std::move(*writer).finish()) {
    std::fprintf(stderr, "could not write %s\n", c.name.c_str());
    std::_Exit(90);
  }
}

// The meter's own readings, fed the decoded blocks as the scan feeds them.
MeterReading read_meter(const fs::path& path) {
  MeterReading reading;
  auto probed = audio::probe_audio(path, audio::AudioContainer::Wav);
  if (!probed) return reading;
  audio::SampleReader& reader = *probed->reader;
  std::optional<audio::LoudnessMeter> meter;
  std::vector<float> block;
  for (;;) {
    auto frames = reader.read_block(block);
    if (!frames || *frames == 0) break;
    if (!meter) {
      auto made = audio::LoudnessMeter::create(reader.channels(), *probed->info.sample_rate);
      if (!made) return reading;
      meter.emplace(std::move(*made));
    }
    meter->add(block);
  }
  if (!meter) return reading;
  reading.integrated_lufs = meter->integrated_lufs();
  reading.range_lu = meter->loudness_range_lu();
  for (std::size_t c = 0; c < meter->channels(); ++c) {
    reading.sample_peaks.push_back(meter->channel_peak(c).sample);
    reading.true_peaks.push_back(meter->channel_peak(c).true_peak);
  }
  return reading;
}

Measured measure(const fs::path& folder, const Case& c) {
  DecodePassOptions options;
  options.beat_mode = c.beat_mode;
  auto analysed = analyse_audio_file(folder / c.name, audio::AudioContainer::Wav, options);
  if (!analysed) {
    std::fprintf(stderr, "%s: %s\n", c.name.c_str(), core_error_message(analysed.error()).c_str());
    std::_Exit(91);
  }
  Measured m{.name = c.name,
             .info = analysed->info,
             .stats = analysed->stats,
             .waveform = analysed->waveform,
             .audio_hash = analysed->audio_hash,
             .loudness = analysed->loudness,
             .meter = read_meter(folder / c.name),
             .issues = analysed->issues,
             .features = analysed->features,
             .tempo_cues = {},
             .key_evidence = {},
             .tag_scores = {}};
  if (m.features) {
    if (m.features->tempo) m.tempo_cues = m.features->tempo->cues;
    if (m.features->key) m.key_evidence = m.features->key->evidence;
    if (m.features->tag_scores) m.tag_scores = *m.features->tag_scores;
  }
  return m;
}

fs::path build_models() { return fs::path(VORN_PROGRAM).parent_path() / "resources" / "models"; }

bool models_found() { return fs::exists(build_models() / "tagger.onnx") && fs::exists(build_models() / "beats.onnx"); }

// The listening models are loaded once per process, so each measuring runs in a child. The child runs the
// test again from its start, in folders of its own, so it leaves its records where the parent will look: under
// a name made of the parent's process id. It removes its own copy of the files, which no destructor will.
fs::path records_path(pid_t parent, bool with_models) {
  return fs::temp_directory_path() / fmt::format("vorn-golden-{}-{}.json", parent, with_models ? "with" : "without");
}

[[noreturn]] void measure_all_and_exit(const fs::path& folder, bool with_models) {
  const fs::path missing = folder / "no model.onnx";
  analysis::set_tagger_model_path(with_models ? build_models() / "tagger.onnx" : missing);
  analysis::set_beats_model_path(with_models ? build_models() / "beats.onnx" : missing);
  ::unsetenv("KELM_TAGGER_MODEL");
  ::unsetenv("VORN_BEATS_MODEL");
  std::vector<Measured> all;
  for (const Case& c : kCases) all.push_back(measure(folder, c));
  auto text = json::write_indented(all);
  std::error_code ec;
  fs::remove_all(folder, ec);
  if (!text) std::_Exit(92);
  std::ofstream(records_path(::getppid(), with_models), std::ios::binary) << *text;
  std::_Exit(0);
}

// ---- the comparison

// How far a value may move. Hex byte strips are compared byte by byte.
struct Allowance {
  double absolute = 0;
  double relative = 0;
  int bytes = 0;
  const char* why = "bit-identical";
};

struct Rule {
  std::string_view suffix;  // the end of the value's key path, array indices left out
  Allowance allowance;
};

// Keys not listed must match exactly: the probed facts, the sample statistics and waveform (selections and
// sums in a fixed order), the hash, the sample peaks, the key and its confidence, the labels, the guess and the
// reason, and every count.
const Rule kRules[] = {
    // One rounding step of the scan's one decimal.
    {"loudness/integratedLufs", {.absolute = 0.1 + 1e-9, .why = "one step of the rounding to 0.1 LU"}},
    {"loudness/truePeakDbtp", {.absolute = 0.1 + 1e-9, .why = "one step of the rounding to 0.1 dB"}},
    // The gating sums may be reordered.
    {"meter/integratedLufs", {.absolute = 0.005, .why = "gated mean of block energies, summation order"}},
    {"meter/rangeLu", {.absolute = 0.02, .why = "percentiles of short-term loudness, summation order"}},
    // The oversampling filter may be replaced by another that is as flat: 0.05 dB either way is a factor of
    // 10^(0.05/20) - 1 ≈ 0.0058; it is also checked never to fall below the sample peak.
    {"meter/truePeaks", {.relative = 0.0058, .why = "another oversampling filter, within 0.05 dB"}},
    // FFT-based figures: an FFT plan or a vectorised sum changes the last bits.
    {"profile/low", {.absolute = 1e-5, .why = "FFT energy shares"}},
    {"profile/voice", {.absolute = 1e-5, .why = "FFT energy shares"}},
    {"profile/high", {.absolute = 1e-5, .why = "FFT energy shares"}},
    {"profile/centroidHz", {.relative = 1e-5, .why = "FFT energy-weighted mean"}},
    {"profile/noisiness", {.absolute = 1e-5, .why = "mean of spectral flatness (logs of FFT bins)"}},
    {"profile/punchDb", {.absolute = 1e-3, .why = "percentiles of frame energies in dB"}},
    {"profile/active", {.absolute = 1e-3, .why = "a frame at the activity threshold may tip"}},
    {"profile/tonal", {.absolute = 1e-4, .why = "from the chroma, itself FFT-based"}},
    {"profile/width", {.absolute = 1e-5, .why = "sums of channel energies"}},
    {"features/chroma", {.absolute = 1e-4, .why = "median-filtered FFT pitch-class energies"}},
    {"features/tone", {.absolute = 0.01, .why = "FFT band levels in dB"}},
    {"keyEvidence", {.absolute = 1e-4, .why = "key-profile correlations of the chroma"}},
    // Tempo to one decimal; its cues are autocorrelation sums of the onset curve.
    {"tempo/bpm", {.absolute = 0.1 + 1e-4, .why = "one step of the rounding to 0.1 BPM"}},
    {"tempoCues", {.absolute = 1e-4, .relative = 1e-3, .why = "autocorrelation sums of the onset curve"}},
    // Byte strips quantise float curves: a value at a step may tip to the next.
    {"features/onsets", {.bytes = 1, .why = "quantised onset strength"}},
    {"features/beats", {.bytes = 1, .why = "quantised beat-model activation"}},
    {"features/ear", {.bytes = 1, .why = "quantised tagger embedding"}},
    // The networks hear a log-mel spectrogram, itself FFT-based.
    {"heard/score", {.absolute = 0.01 + 1e-6, .why = "one step of the rounding to 0.01"}},
    {"features/moodCues", {.absolute = 1e-4, .why = "tagger scores of an FFT-based spectrogram"}},
    {"tagScores", {.absolute = 1e-4, .why = "tagger scores of an FFT-based spectrogram"}},
};

const Allowance& allowance_for(const std::string& keys) {
  static const Allowance exact;
  for (const Rule& rule : kRules) {
    if (keys.ends_with(rule.suffix) &&
        (keys.size() == rule.suffix.size() || keys[keys.size() - rule.suffix.size() - 1] == '/'))
      return rule.allowance;
  }
  return exact;
}

std::vector<int> hex_bytes(const std::string& text) {
  std::vector<int> out;
  for (std::size_t i = 0; i + 1 < text.size(); i += 2) out.push_back(std::stoi(text.substr(i, 2), nullptr, 16));
  return out;
}

// Every difference beyond its allowance, one line each, named by its full path.
void compare(const nlohmann::json& want, const nlohmann::json& got, const std::string& where, const std::string& keys,
             std::vector<std::string>& faults) {
  const Allowance& allow = allowance_for(keys);
  if (want.is_number() && got.is_number()) {
    const double a = want.get<double>();
    const double b = got.get<double>();
    const double room = std::max(allow.absolute, allow.relative * std::abs(a));
    if (a != b && !(std::abs(a - b) <= room))
      faults.push_back(fmt::format("{}: {} became {} (allowed {}: {})", where, a, b, room, allow.why));
    return;
  }
  if (want.is_string() && got.is_string() && allow.bytes > 0) {
    const auto a = hex_bytes(want.get<std::string>());
    const auto b = hex_bytes(got.get<std::string>());
    if (a.size() != b.size()) {
      faults.push_back(fmt::format("{}: {} bytes became {}", where, a.size(), b.size()));
      return;
    }
    for (std::size_t i = 0; i < a.size(); ++i) {
      if (std::abs(a[i] - b[i]) > allow.bytes) {
        faults.push_back(fmt::format("{}[{}]: byte {} became {} ({})", where, i, a[i], b[i], allow.why));
        return;
      }
    }
    return;
  }
  if (want.type() != got.type()) {
    faults.push_back(fmt::format("{}: {} became {}", where, want.dump(), got.dump()));
    return;
  }
  if (want.is_array()) {
    if (want.size() != got.size()) {
      faults.push_back(fmt::format("{}: {} elements became {}", where, want.size(), got.size()));
      return;
    }
    for (std::size_t i = 0; i < want.size(); ++i)
      compare(want[i], got[i], fmt::format("{}[{}]", where, i), keys, faults);
    return;
  }
  if (want.is_object()) {
    for (const auto& [key, value] : want.items()) {
      if (!got.contains(key)) {
        faults.push_back(fmt::format("{}/{}: gone", where, key));
        continue;
      }
      compare(value, got[key], where + "/" + key, keys + "/" + key, faults);
    }
    for (const auto& [key, value] : got.items()) {
      if (!want.contains(key)) faults.push_back(fmt::format("{}/{}: new, {}", where, key, value.dump()));
    }
    return;
  }
  if (want != got) faults.push_back(fmt::format("{}: {} became {}", where, want.dump(), got.dump()));
}

// However the true-peak filter changes, it never reads less than the largest sample.
void check_true_peaks_reach_sample_peaks(const nlohmann::json& files, std::vector<std::string>& faults) {
  for (const auto& file : files) {
    const auto& meter = file["meter"];
    for (std::size_t c = 0; c < meter["samplePeaks"].size(); ++c) {
      if (meter["truePeaks"][c].get<double>() < meter["samplePeaks"][c].get<double>())
        faults.push_back(
            fmt::format("{}: true peak of channel {} below its sample peak", file["name"].get<std::string>(), c));
    }
  }
}

// One fixture per measuring, each the writer's own text, so that its numbers read as the program wrote them.
fs::path fixture_path(bool with_models) {
  return fs::path(VORN_SOURCE_DIR) / "tests" / "fixtures" / "scan" /
         (with_models ? "golden_features_with_models.json" : "golden_features_without_models.json");
}

bool rewriting() {
  const char* flag = std::getenv("VORN_WRITE_GOLDEN");
  return flag && std::string_view(flag) == "1";
}

class GoldenFeatures : public testing::Test {
 protected:
  void SetUp() override {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    for (const Case& c : kCases) write_case(files_.path(), c);
  }

  void check(bool with_models) {
    const fs::path records = records_path(::getpid(), with_models);
    EXPECT_EXIT(measure_all_and_exit(files_.path(), with_models), testing::ExitedWithCode(0), "");
    const std::string text = test::slurp(records);
    std::error_code ec;
    fs::remove(records, ec);
    auto got = json::parse_tree(text);
    ASSERT_TRUE(got) << "the child left no records";
    ASSERT_EQ(got->size(), std::size(kCases));
    const fs::path fixture = fixture_path(with_models);
    if (rewriting()) {
      fs::create_directories(fixture.parent_path());
      ASSERT_TRUE(json::save_text(fixture, text + "\n"));
      GTEST_SKIP() << "rewrote " << fixture;
    }
    ASSERT_TRUE(fs::exists(fixture)) << "no fixture; write one with VORN_WRITE_GOLDEN=1";
    auto want = json::parse_tree(test::slurp(fixture));
    ASSERT_TRUE(want);
    std::vector<std::string> faults;
    const std::string section = with_models ? "with models" : "without models";
    if (want->size() != got->size())
      faults.push_back(fmt::format("{}: {} files became {}", section, want->size(), got->size()));
    for (std::size_t i = 0; i < std::min(want->size(), got->size()); ++i)
      compare((*want)[i], (*got)[i], section + ", " + (*got)[i]["name"].get<std::string>(), "", faults);
    check_true_peaks_reach_sample_peaks(*got, faults);
    for (const auto& fault : faults) ADD_FAILURE() << fault;
  }

  test::TempDir files_;
};

TEST_F(GoldenFeatures, WithoutTheListeningModelsEveryValueIsAsBefore) { check(false); }

TEST_F(GoldenFeatures, WithTheListeningModelsEveryValueIsAsBefore) {
  if (!models_found()) GTEST_SKIP() << "no listening models in " << build_models();
  check(true);
}

}  // namespace
}  // namespace vorn::scan
