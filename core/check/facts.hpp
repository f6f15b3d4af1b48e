#pragma once

// The facts of one delivered file: what its container and header say, what one decoding pass over its audio
// measures, and what its name says. Every rule of a check is judged from these facts alone; no later step opens
// the audio again.

#include <atomic>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/audio/sniff.hpp"
#include "core/spec/spec.hpp"
#include "core/verdict/report.hpp"

namespace vorn::delivery {

inline constexpr std::string_view kCutShort = "The file is shorter than its header says (an incomplete copy?).";
inline constexpr std::string_view kNothingDecoded = "No audio could be decoded from the file.";

// What a check measures in every file, worked out from the spec once per check.
struct MeasurePlan {
  bool measure = false;  // some rule needs the decoded audio; then every file is measured
  SpanLimits span_limits;
  std::optional<AudiobookRules> audiobook;
};

MeasurePlan measure_plan(const DeliverySpec& spec);

// How the report names a container: the format family spec rules name (none for CAF) and the container's own
// label. None at all for containers that hold no audio to deliver (MIDI, Zip, unknown).
struct ContainerFormat {
  std::optional<DeliveryFormat> format;
  std::string_view label;
};

std::optional<ContainerFormat> container_format(audio::AudioContainer container);

// One delivered file: its path relative to the delivery, with forward slashes, and its full path.
struct DeliveredFile {
  std::string rel_path;
  std::filesystem::path full_path;
};

// Measures one file, decoding it at most once. Nothing for a file gone since the listing, or one that was read, holds
// no audio and isn't named as audio; every other file gives facts, with `error` saying what went wrong when it could
// not be read in full. `cancel`, the check's Stop, is read before each decoded block: once it is raised the
// reading ends there and the file gives nothing. Safe to call for different files at once: it shares nothing
// but the flag, which it only reads.
std::optional<FileFacts> check_file(const DeliveredFile& file, const MeasurePlan& plan,
                                    const std::atomic<bool>* cancel = nullptr);

}  // namespace vorn::delivery
