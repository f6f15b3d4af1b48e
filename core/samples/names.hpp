#pragma once

// What a sample's file name says and the tidy name the program suggests for it. The keyword table, the keyword
// that counts among a name's words and whether a name marks a one-shot live with the scan that needs them before
// any sound is heard (core/analysis/samples.hpp); this adds the loop words, the part words and the suggested name.

#include <optional>
#include <string>
#include <string_view>

#include "core/lexicon/labels.hpp"
#include "core/lexicon/tempo_key.hpp"
#include "core/samples/sample.hpp"

namespace vorn::samples {

using analysis::name_marks_one_shot;
using analysis::one_shot_keywords;

// "lp", "loop" or "loops", exactly.
[[nodiscard]] bool is_loop_word(std::string_view word);

// The part word of a loop whose part sounds like `sample_class`: "Drum" for kick, snare, hat and clap, "Bass",
// "Perc", "Vocal", "FX"; none for loop and other.
[[nodiscard]] std::optional<std::string_view> loop_part_word(SampleClass sample_class);

// The tidy name, without extension, that a sample of this class, loop part, tempo and key gets: the class (or the
// loop part and "Loop"), what is left of the name once the class words, fillers, tempo and key are taken out, the
// tempo of a loop and the key, joined by " - ". A tempo or key below medium confidence is neither added nor taken
// out.
struct SampleNaming {
  std::string_view file_name;
  SampleClass sample_class = SampleClass::Other;
  std::optional<std::string> loop_part;
  std::optional<float> bpm;
  std::optional<lexicon::Confidence> bpm_confidence;
  std::optional<lexicon::MusicalKey> key;
  std::optional<lexicon::Confidence> key_confidence;
};
[[nodiscard]] std::string suggest_sample_name(const SampleNaming& naming);

}  // namespace vorn::samples
