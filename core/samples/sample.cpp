/*
 * Translates sample classes to display names and back by sharing one index between two parallel
 * tables.
 */
#include "core/samples/sample.hpp"

#include <algorithm>

namespace vorn::samples {

namespace {

// In the order of kSampleClasses.
constexpr std::array<std::string_view, 10> kDisplayNames = {"Kick", "Snare",      "Hat", "Clap", "808",
                                                            "Perc", "Vocal Chop", "FX",  "Loop", "Other"};

}  // namespace

std::string_view sample_class_display_name(SampleClass sample_class) {
  // The enum's own number is the index; at() throws std::out_of_range for one above 9.
  return kDisplayNames.at(static_cast<std::size_t>(sample_class));
}

std::optional<SampleClass> class_from_display_name(std::string_view name) {
  const auto* found = std::ranges::find(kDisplayNames, name);
  if (found == kDisplayNames.end()) return std::nullopt;
  // "FX" is found at index 7, which gives SampleClass::Fx.
  return kSampleClasses.at(static_cast<std::size_t>(found - kDisplayNames.begin()));
}

}  // namespace vorn::samples
