#pragma once

// The learnt tag model of a catalogue: one small classifier per tag value a catalogue's files carry, over the music
// model's embedding, normalised by `mean` and `scale`. The page shows it and the store "own-tags.json" keeps it.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/tags/tag_field.hpp"

namespace vorn::analysis {

// One learnt value of one field. Scores that couldn't be measured are not-a-number.
struct TagLayer {
  metadata::TagField field = metadata::TagField::Genre;
  std::string value;
  std::uint64_t examples = 0;  // learnt files carrying the value
  std::uint64_t others = 0;    // learnt files without it
  float held_out_right = 0;    // of the layer's suggestions on held-out files, the share that was right
  float held_out_found = 0;    // of the held-out files carrying the value, the share the layer found
  float threshold = 0;         // the score from which the value is suggested
  std::optional<float> sure;   // the score from which a suggestion is sure, when the layer has one
  bool used = false;
  std::optional<std::string> why_not;  // why the layer isn't used
  std::vector<float> w;                // one weight per input value
  float b = 0;

  bool operator==(const TagLayer&) const = default;
};

struct OwnTags {
  std::uint32_t format = 1;
  std::uint64_t learnt_at_unix = 0;
  std::string folder;
  std::uint64_t files = 0;
  std::uint64_t corrections = 0;
  std::vector<float> mean;
  std::vector<float> scale;
  std::vector<TagLayer> tags;
  // The music model whose embedding the layers were learnt on (its identity); empty in a store written before
  // it was kept. Layers learnt by one model mean nothing over another's embedding.
  std::string ear;
};

}  // namespace vorn::analysis
