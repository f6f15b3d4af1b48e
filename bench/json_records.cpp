// Writing and reading back an analysis cache of 10,000 assets, against nlohmann-json's plain `parse` and `dump`
// of the same text. Ours reads the text straight into the records, checking every key, type and width on the
// way; theirs builds a value tree and writes it back without any record behind it. Best of ten, the two taking
// turns. The aim: ours within twice the plain library's time (ratio ≤ 2.0) for writing and for reading. Exits with
// 3 when an aim is missed, so a script can tell.
//
//   bench_json_records [--assets N]     (default 10000)

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <string>
#include <string_view>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "core/json/json.hpp"
#include "core/lexicon/tempo_key.hpp"
#include "core/scan/asset_json.hpp"

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kRounds = 5;
constexpr std::size_t kWaveformPoints = 800;

// The analysis cache of one scanned folder, as the scan keeps it.
struct AnalysisCache {
  std::uint32_t version = 7;
  std::string build;
  std::string root;
  std::map<std::string, vorn::scan::Asset> assets;  // by relPath
};

auto json_form(vorn::json::For<AnalysisCache>) {
  namespace json = vorn::json;
  return json::record<AnalysisCache>(
      "AnalysisCache", json::field("version", &AnalysisCache::version), json::field("build", &AnalysisCache::build),
      json::field("root", &AnalysisCache::root), json::field("assets", &AnalysisCache::assets));
}

// A fixed pseudo-random sequence, so that every run measures the same text.
struct Lcg {
  std::uint64_t state;
  std::uint64_t next() {
    state = state * 6364136223846793005ULL + 1442695040888963407ULL;
    return state >> 33;
  }
  double unit() { return static_cast<double>(next() % 1000000) / 1000000.0; }
};

std::string hex_digits(Lcg& random, std::size_t count) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  for (std::size_t i = 0; i < count; ++i) out += kHex[random.next() % 16];
  return out;
}

float three_decimals(double value) { return static_cast<float>(std::round(value * 1000.0) / 1000.0); }

// A drum or instrument recording as the scan leaves it: probed, measured, labelled and hashed; one in four with
// small sound features.
vorn::scan::Asset scanned_asset(std::size_t index, Lcg& random) {
  using namespace vorn;
  static constexpr std::string_view kFolders[] = {"Drums", "Bass", "Keys", "Vocals", "FX"};
  static constexpr std::string_view kNames[] = {"Kick", "Snare", "Hat", "Sub", "Rhodes", "Lead Vox", "Riser"};
  scan::Asset a;
  const auto folder = kFolders[index % std::size(kFolders)];
  const auto name = fmt::format("{} {:04}.wav", kNames[index % std::size(kNames)], index);
  a.rel_path = fmt::format("{}/{}", folder, name);
  a.id = hex_digits(random, 16);
  a.abs_path = "/home/producer/Sessions/Big Album/" + a.rel_path;
  a.file_name = name;
  a.extension = "wav";
  a.size_bytes = 1000000 + random.next() % 90000000;
  a.modified_unix = 1600000000 + static_cast<std::int64_t>(random.next() % 100000000);
  a.kind = scan::AssetKind::Audio;
  a.container = audio::AudioContainer::Wav;
  const std::uint64_t frames = a.size_bytes / 6;
  a.audio = audio::AudioInfo{
      "24-bit PCM", 48000, 2, 24, audio::SampleFormatKind::Int, frames, static_cast<double>(frames) / 48000.0,
      std::nullopt};
  audio::AudioStats s;
  s.peak = three_decimals(0.2 + 0.8 * random.unit());
  s.silent = false;
  s.clipped_runs = random.next() % 4;
  s.frames_read = frames;
  s.dc_offset = static_cast<float>(random.unit() * 0.001);
  s.lead_silence_frames = random.next() % 4800;
  s.trail_silence_frames = random.next() % 48000;
  s.loudest_rms = static_cast<float>(random.unit() * 0.5);
  s.envelope = audio::Envelope{random.next() % 2048, random.next() % 20000, random.next() % 90000,
                               static_cast<float>(-60.0 * random.unit())};
  a.stats = s;
  audio::Waveform w;
  w.mins.reserve(kWaveformPoints);
  w.maxs.reserve(kWaveformPoints);
  for (std::size_t i = 0; i < kWaveformPoints; ++i) {
    const double level = s.peak * std::fabs(std::sin(static_cast<double>(i) * 0.05)) * (0.6 + 0.4 * random.unit());
    w.mins.push_back(three_decimals(-level));
    w.maxs.push_back(three_decimals(level * (0.9 + 0.1 * random.unit())));
  }
  a.waveform = std::move(w);
  a.label = lexicon::Classification{static_cast<lexicon::TrackGroup>(index % 10),
                                    std::string(kNames[index % std::size(kNames)]), lexicon::Confidence::High,
                                    lexicon::LabelSource::Filename, "kick"};
  if (index % 3 == 0) a.tempo_bpm = 120.0f;
  if (index % 5 == 0) a.key = lexicon::MusicalKey{"A", lexicon::KeyMode::Minor};
  if (index % 7 == 0)
    a.issues.push_back(scan::measured_issue("truncated", scan::Severity::Critical, "The file ends early."));
  a.loudness = scan::Loudness{-14.0 - 10.0 * random.unit(), -0.1 - 3.0 * random.unit()};
  if (index % 4 == 0) {
    analysis::SoundFeatures f;
    f.tempo = analysis::TempoEstimate{124.0f, lexicon::Confidence::Medium, {}};
    f.profile = analysis::SoundProfile{0.2f, 0.5f, 0.1f, 1800.0f, 0.05f, 12.0f, 0.9f, 0.3f, 0.4f};
    f.heard = {analysis::HeardSound{"Drum", 0.82f}, analysis::HeardSound{"Snare drum", 0.41f}};
    f.onsets.resize(200);
    for (auto& b : f.onsets) b = static_cast<std::uint8_t>(random.next());
    f.beats_from = 12;
    a.features = std::move(f);
  }
  a.audio_hash = hex_digits(random, 64);
  a.file_hash = hex_digits(random, 32);
  return a;
}

double best_seconds(const std::function<void()>& run) {
  double best = 1e300;
  for (int round = 0; round < kRounds; ++round) {
    const auto start = Clock::now();
    run();
    best = std::min(best, std::chrono::duration<double>(Clock::now() - start).count());
  }
  return best;
}

}  // namespace

int main(int argc, char** argv) {
  std::size_t count = 10000;
  for (int i = 1; i + 1 < argc; i += 2) {
    if (std::string_view(argv[i]) == "--assets") count = std::strtoull(argv[i + 1], nullptr, 10);
  }

  AnalysisCache cache;
  cache.build = "612c5f20be9c15e3+0000";
  cache.root = "/home/producer/Sessions/Big Album";
  Lcg random{20240611};
  for (std::size_t i = 0; i < count; ++i) {
    auto asset = scanned_asset(i, random);
    cache.assets.emplace(asset.rel_path, std::move(asset));
  }

  auto written = vorn::json::write_compact(cache);
  if (!written) {
    std::fprintf(stderr, "writing failed: %s\n", written.error().text().c_str());
    return 1;
  }
  const std::string text = std::move(*written);
  auto back = vorn::json::read_text<AnalysisCache>(text);
  if (!back || vorn::json::write_compact(*back).value_or("") != text) {
    std::fprintf(stderr, "the cache did not read back to the same text\n");
    return 1;
  }
  const nlohmann::json tree = nlohmann::json::parse(text);

  double our_write = 1e300, their_dump = 1e300, our_read = 1e300, their_parse = 1e300;
  std::size_t sink = 0;
  for (int turn = 0; turn < 2; ++turn) {
    // Alternating who goes first keeps a warm cache or a busy neighbour from favouring one side.
    const auto ours = [&] {
      our_write = std::min(our_write, best_seconds([&] { sink += vorn::json::write_compact(cache)->size(); }));
      our_read =
          std::min(our_read, best_seconds([&] { sink += vorn::json::read_text<AnalysisCache>(text)->assets.size(); }));
    };
    const auto theirs = [&] {
      their_dump = std::min(their_dump, best_seconds([&] { sink += tree.dump().size(); }));
      their_parse = std::min(their_parse, best_seconds([&] { sink += nlohmann::json::parse(text).size(); }));
    };
    if (turn == 0) {
      ours();
      theirs();
    } else {
      theirs();
      ours();
    }
  }

  const double write_ratio = our_write / their_dump;
  const double read_ratio = our_read / their_parse;
  if (sink == 0) return 1;  // keeps the timed work from being optimised away
  std::printf("analysis cache: %zu assets, %.1f MB of compact JSON\n", count, static_cast<double>(text.size()) / 1e6);
  std::printf("write: ours %.3f s, nlohmann dump  %.3f s, ratio %.2f\n", our_write, their_dump, write_ratio);
  std::printf("read:  ours %.3f s, nlohmann parse %.3f s, ratio %.2f\n", our_read, their_parse, read_ratio);
  const bool met = write_ratio <= 2.0 && read_ratio <= 2.0;
  std::printf("aim (ratio <= 2.0): %s\n", met ? "met" : "missed");
  return met ? 0 : 3;
}
