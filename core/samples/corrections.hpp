#pragma once

// The classes the user taught: when a sample's class is changed before an organise, the change is remembered with
// the sound's ear in "sample-types.jsonl" of the roaming data folder, and any later sound whose ear is almost the
// same gets that class ("Like sounds you typed as …").
//
// Entry points, in the order a caller uses them:
//   set_sample_types_dir       the folder of the store, once per process, before any sample is analysed
//   class_by_corrections       the taught class of the nearest remembered ear, for the analysis
//   relearn_sample_class       lays what was taught over a sample reused from an earlier scan
//   collect_class_corrections  the corrections an organise request makes of the classes the user chose
//   record_class_corrections   adds them to the store

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "core/base/result.hpp"
#include "core/samples/sample.hpp"

namespace vorn::samples {

inline constexpr std::string_view kSampleTypesFile = "sample-types.jsonl";
inline constexpr std::size_t kMaxSampleTypes = 2000;
// Mean absolute byte difference, as a share of full scale, within which two ears count as the same sound.
inline constexpr float kCorrectionDistance = 0.02f;

// Only the first folder set in the life of the process counts.
void set_sample_types_dir(std::filesystem::path folder);

// The corrections of the store in `folder`, in file order; lines that aren't one whole correction are skipped, a
// missing or unreadable store reads as none.
[[nodiscard]] std::vector<Correction> read_sample_types(const std::filesystem::path& folder);

using LearnedEar = std::pair<std::vector<std::uint8_t>, SampleClass>;

// The class of the nearest ear within `kCorrectionDistance`; of equal distances the earlier one.
[[nodiscard]] std::optional<SampleClass> nearest_correction(std::span<const LearnedEar> learned,
                                                            std::span<const std::uint8_t> ear);

// `nearest_correction` over the store of the folder set, read once and again after each recording.
[[nodiscard]] std::optional<SampleClass> class_by_corrections(std::span<const std::uint8_t> ear);

// A correction, unless the class didn't change or the ear text isn't 50 bytes of hex.
[[nodiscard]] std::optional<Correction> make_correction(std::string_view ear, SampleClass chosen, SampleClass was,
                                                        std::string_view file_name);

// Adds the corrections whose ear is 50 bytes to the store, one line per ear (a newer class replaces an older one),
// keeping the newest `kMaxSampleTypes`. Writers take turns through the store's lock; the store is rewritten
// through a part file, so it is never left half-written. Nothing is touched when no correction is usable, nor when
// the store is there but can't be read (its I/O error then).
[[nodiscard]] Result<void> record_class_corrections(const std::filesystem::path& folder,
                                                    std::span<const Correction> corrections);

// The corrections of the classes an organise request chose (sample id to class), in the samples' order.
[[nodiscard]] std::vector<Correction> collect_class_corrections(const std::map<std::string, SampleClass>& classes,
                                                                std::span<const SampleItem> samples);

// The reason a taught class gives: "Like sounds you typed as vocal chop".
[[nodiscard]] std::string taught_class_reason(SampleClass sample_class);

// Gives a sample reused from an earlier scan the class taught since, unless its class came from its name, it is a
// loop, it has a problem or it has no ear.
void relearn_sample_class(SampleItem& item);

}  // namespace vorn::samples
