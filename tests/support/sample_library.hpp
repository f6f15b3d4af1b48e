#pragma once

// A small generated sample library for the organise tests: synthesised one-shots and loops in pack folders, with
// planted byte-identical copies under other names, and the sample items a scan of it would keep (their classes
// as generated, not heard).

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core/audio/wav_writer.hpp"
#include "core/base/file_names.hpp"
#include "core/os/digest.hpp"
#include "core/samples/sample.hpp"
#include "tests/support/wav_files.hpp"

namespace vorn::test {

struct GeneratedSample {
  std::string rel_path;
  samples::SampleClass sample_class = samples::SampleClass::Other;
  std::optional<std::string> copy_of;  // a planted duplicate: the same bytes as this sample's file
};

// The sound of one class: a few hundred milliseconds of a decaying tone or noise burst, a loop two bars long.
// `variant` changes the pitch and the noise so that no two generated sounds have the same bytes.
inline std::vector<float> generated_sound(samples::SampleClass sample_class, std::uint32_t variant) {
  using C = samples::SampleClass;
  constexpr float kRate = 44'100.0F;
  const bool loop = sample_class == C::Loop;
  const bool long_note = sample_class == C::Bass808 || sample_class == C::Fx;
  const std::size_t frames = loop ? 88'200 : long_note ? 44'100 : 8'820;
  std::vector<float> out(frames);
  std::uint32_t state = 0x1234567U + variant * 7919U;
  const float pitch = 50.0F + 13.0F * static_cast<float>(variant % 17);
  for (std::size_t n = 0; n < frames; ++n) {
    state = state * 1'664'525U + 1'013'904'223U;
    const float noise = static_cast<float>(state >> 8) * 0x1p-23F - 1.0F;
    const float t = static_cast<float>(n) / kRate;
    const float beat_t = loop ? std::fmod(t, 0.5F) : t;  // 120 BPM
    float sample = 0;
    switch (sample_class) {
      case C::Kick:
        sample = std::exp(-9.0F * t) * std::sin(6.2831855F * (pitch + 90.0F * std::exp(-30.0F * t)) * t);
        break;
      case C::Snare: sample = std::exp(-20.0F * t) * (0.6F * noise + 0.4F * std::sin(6.2831855F * 190.0F * t)); break;
      case C::Hat: sample = std::exp(-60.0F * t) * 0.5F * noise; break;
      case C::Clap: sample = std::exp(-30.0F * std::fmod(t, 0.02F) - 10.0F * t) * noise; break;
      case C::Bass808: sample = std::exp(-2.0F * t) * std::sin(6.2831855F * pitch * t); break;
      case C::Loop: sample = std::exp(-12.0F * beat_t) * std::sin(6.2831855F * pitch * beat_t) + 0.1F * noise; break;
      default: sample = 0.3F * noise * std::exp(-1.0F * t); break;
    }
    out[n] = 0.8F * sample;
  }
  return out;
}

// Packs of kicks, snares, hats, claps, 808s and loops, each sample once, then the planted copies.
inline std::vector<GeneratedSample> generated_library_layout(std::size_t per_class) {
  using C = samples::SampleClass;
  struct Kind {
    C sample_class;
    std::string_view word;
  };
  const Kind kinds[] = {{C::Kick, "Kick"}, {C::Snare, "Snare"}, {C::Hat, "Hat"},
                        {C::Clap, "Clap"}, {C::Bass808, "808"}, {C::Loop, "Loop 120bpm"}};
  std::vector<GeneratedSample> layout;
  for (std::size_t i = 0; i < per_class; ++i) {
    for (const Kind& kind : kinds) {
      const std::string pack = i % 2 == 0 ? "Warm Pack" : "Dusty Pack";
      const std::string folder = i % 3 == 0 ? pack : pack + "/One Shots";
      layout.push_back({folder + "/" + std::string(kind.word) + " " + std::to_string(i + 1) + ".wav", kind.sample_class,
                        std::nullopt});
    }
  }
  // Copies under other names, a folder deeper than their originals so that the originals are the ones kept.
  layout.push_back({"Dusty Pack/Old/kick copy.wav", C::Kick, layout.front().rel_path});
  layout.push_back({"Warm Pack/Old/snare (old).wav", C::Snare, layout[1].rel_path});
  return layout;
}

// Writes the library below `root`.
inline void write_generated_library(const std::filesystem::path& root, const std::vector<GeneratedSample>& layout) {
  std::uint32_t variant = 0;
  for (const GeneratedSample& sample : layout) {
    const auto path = root / sample.rel_path;
    if (sample.copy_of) {
      std::filesystem::create_directories(path.parent_path());
      std::filesystem::copy_file(root / *sample.copy_of, path);
      continue;
    }
    write_wav(path, 44'100, 1, audio::SampleFormat::I16, generated_sound(sample.sample_class, variant++));
  }
}

// The items a scan of the written library would keep: ids, paths, sizes, digests, the generated class with high
// confidence and the file's stem as its suggested name.
inline std::vector<samples::SampleItem> generated_items(const std::filesystem::path& root,
                                                        const std::vector<GeneratedSample>& layout) {
  std::vector<samples::SampleItem> items;
  std::size_t index = 0;
  for (const GeneratedSample& sample : layout) {
    samples::SampleItem item;
    item.id = "s" + std::to_string(index++);
    item.rel_path = sample.rel_path;
    item.abs_path = root / sample.rel_path;
    item.file_name = item.abs_path.filename().string();
    if (const auto slash = sample.rel_path.find('/'); slash != std::string::npos) {
      item.pack = sample.rel_path.substr(0, slash);
    }
    item.size_bytes = std::filesystem::file_size(item.abs_path);
    item.sample_class = sample.sample_class;
    item.confidence = lexicon::Confidence::High;
    item.duration_secs = 0.2;
    item.sample_rate = 44'100;
    item.channels = 1;
    item.file_hash = os::file_blake3_hex(item.abs_path).value_or("");
    item.suggested_name = std::string(file_stem(item.file_name));
    items.push_back(std::move(item));
  }
  return items;
}

}  // namespace vorn::test
