#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vorn::analysis {

// What a sample is, as the sample analysis decides it.
enum class SampleClass : std::uint8_t { Kick, Snare, Hat, Clap, Bass808, Perc, VocalChop, Fx, Loop, Other };

// The tagger part of a sample's ear: 40 bytes, one per chosen tagger class, √score × 255. Empty when the
// tagger gave 520 scores or fewer (the last chosen class would be missing).
std::vector<std::uint8_t> ear_from_tags(std::span<const float> scores);

// A shorthand word of a sample's name that names its class: "kick", "bd", "snr", "vox", …
struct KeywordMatch {
  std::uint8_t strength = 0;  // 2 strong, 1 weak
  SampleClass sample_class = SampleClass::Other;
  std::string word;

  bool operator==(const KeywordMatch&) const = default;
};

// The keyword that counts among lower-case name words: a drum word beats an 808 or bass word beside it
// ("808 kick" is a kick); otherwise the first strong match, else the first match.
std::optional<KeywordMatch> one_shot_keywords(std::span<const std::string> words);

// Whether a file name alone says the sound is a one-shot: no loop word, no tempo, and a strong keyword.
bool name_marks_one_shot(std::string_view file_name);

}  // namespace vorn::analysis
