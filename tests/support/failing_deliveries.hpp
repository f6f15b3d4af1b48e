#pragma once

// Deliveries that fail their spec in one way each, for the tests of Make it pass: real WAV files written with the
// program's own writer into a folder "Song", and the spec each one fails. Levels are chosen so that the one fix
// each needs lands well inside the spec's limits.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/audio/wav_writer.hpp"
#include "core/spec/spec.hpp"
#include "tests/support/delivery_folder.hpp"
#include "tests/support/file_tree.hpp"
#include "tests/support/wav_files.hpp"

namespace vorn::test {

struct FailingDelivery {
  std::string name;
  delivery::DeliverySpec spec;
  std::function<void(const std::filesystem::path& root)> make;
  nlohmann::json options;            // the values typed in under Make it pass, besides the destination
  std::vector<std::string> failing;  // rules the delivery fails as made, by their JSON names
  std::vector<std::string> steps;    // kinds of the fixes its plan must show
};

// A stereo sine of `seconds` at `level` (linear) in `format`.
inline void tone_wav(const std::filesystem::path& path, std::uint32_t rate, audio::SampleFormat format, double hertz,
                     double level, double seconds = 2.0) {
  write_wav(path, rate, 2, format, sine(seconds, rate, 2, hertz, level));
}

inline delivery::DeliverySpec spec_named(std::string name) {
  return delivery::DeliverySpec{.name = std::move(name), .revision = 2};
}

// 44.1 kHz 16-bit mixes and a note, against a spec of 48 kHz 24-bit.
inline FailingDelivery wrong_rate_and_depth() {
  auto spec = spec_named("Broadcast");
  spec.audio = {.sample_rates = {48000}, .bit_depths = {24}};
  return {"WrongRateAndDepth",
          spec,
          [](const std::filesystem::path& root) {
            tone_wav(root / "Song.wav", 44100, audio::SampleFormat::I16, 440, 0.1);
            tone_wav(root / "Song Instrumental.wav", 44100, audio::SampleFormat::I16, 330, 0.1);
            write_file(root / "Notes.txt", "Mixed on the big desk.\n");
          },
          nlohmann::json::object(),
          {"sampleRate", "bitDepth"},
          {"convert"}};
}

// Mixes whose names don't follow "{title}_{version}".
inline FailingDelivery names_off_the_pattern() {
  auto spec = spec_named("Library names");
  spec.naming = delivery::NamingRule{.pattern = "{title}_{version}"};
  return {"NamesOffThePattern",
          spec,
          [](const std::filesystem::path& root) {
            plain_wav(root / "Song.wav");
            tone_wav(root / "Song Instrumental.wav", 48000, audio::SampleFormat::I24, 330, 0.1);
          },
          nlohmann::json::object(),
          {"naming"},
          {"rename"}};
}

// An untagged mix against a spec that requires a title, an artist and composers; the artist and composers are
// typed in, the title comes from the track's name.
inline FailingDelivery missing_required_tags() {
  auto spec = spec_named("Publisher");
  spec.metadata = delivery::MetadataRules{
      .required = {metadata::TagField::Title, metadata::TagField::Artist, metadata::TagField::Composers}};
  return {"MissingRequiredTags",
          spec,
          [](const std::filesystem::path& root) { plain_wav(root / "Song.wav"); },
          nlohmann::json{{"tags", {{"artist", "The Vorn Band"}, {"composers", "Ada Writer"}}}},
          {"metadataRequired"},
          {"tags"}};
}

// A mix near -20 LUFS against a target of -23 ±1 LUFS: a whole-file gain of about -3 dB meets it.
inline FailingDelivery too_loud() {
  auto spec = spec_named("Broadcast loudness");
  spec.loudness = delivery::LoudnessRule{.target_lufs = -23, .tolerance_lu = 1};
  spec.true_peak = delivery::TruePeakRule{.max_dbtp = -1, .tolerance_db = 0};
  return {"TooLoud",
          spec,
          [](const std::filesystem::path& root) {
            tone_wav(root / "Song.wav", 48000, audio::SampleFormat::I24, 997, 0.1, 4.0);
          },
          nlohmann::json::object(),
          {"loudness"},
          {"gain", "bext"}};
}

// A mix peaking a fraction of a dB under full scale against a -1 dBTP ceiling, with no loudness target.
inline FailingDelivery true_peak_over() {
  auto spec = spec_named("Streaming peaks");
  spec.true_peak = delivery::TruePeakRule{.max_dbtp = -1, .tolerance_db = 0};
  return {"TruePeakOver",
          spec,
          [](const std::filesystem::path& root) {
            tone_wav(root / "Song.wav", 48000, audio::SampleFormat::I24, 997, 0.98, 4.0);
          },
          nlohmann::json::object(),
          {"truePeak"},
          {"gain", "bext"}};
}

// A full mix and its drum, bass and vocal stems, against a spec that asks for an instrumental too.
inline FailingDelivery instrumental_missing() {
  auto spec = spec_named("Sync library");
  spec.versions = {delivery::VersionKind::FullMix, delivery::VersionKind::Instrumental};
  return {"InstrumentalMissing",
          spec,
          [](const std::filesystem::path& root) {
            constexpr auto f = audio::SampleFormat::I24;
            tone_wav(root / "Song.wav", 48000, f, 220, 0.3);
            tone_wav(root / "Stems/Drums.wav", 48000, f, 110, 0.1);
            tone_wav(root / "Stems/Bass.wav", 48000, f, 55, 0.1);
            tone_wav(root / "Stems/Lead Vox.wav", 48000, f, 440, 0.1);
          },
          nlohmann::json::object(),
          {"versions"},
          {"make"}};
}

// Stems at 44.1 kHz beside a 48 kHz mix, against a spec of 48 kHz 24-bit with stems.
inline FailingDelivery stems_at_another_rate() {
  auto spec = spec_named("Stems at 48k");
  spec.audio = {.sample_rates = {48000}, .bit_depths = {24}};
  spec.require_stems = true;
  return {"StemsAtAnotherRate",
          spec,
          [](const std::filesystem::path& root) {
            constexpr auto f = audio::SampleFormat::I24;
            tone_wav(root / "Song.wav", 48000, f, 220, 0.2);
            tone_wav(root / "Stems/Drums.wav", 44100, f, 110, 0.1);
            tone_wav(root / "Stems/Bass.wav", 44100, f, 55, 0.1);
          },
          nlohmann::json::object(),
          {"sampleRate"},
          {"convert"}};
}

inline std::vector<FailingDelivery> failing_deliveries() {
  return {wrong_rate_and_depth(), names_off_the_pattern(), missing_required_tags(), too_loud(),
          true_peak_over(),       instrumental_missing(),  stems_at_another_rate()};
}

}  // namespace vorn::test
