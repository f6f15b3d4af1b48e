#pragma once

// Values the program can offer for a file's tags before the user types them: the tempo and key measured in the
// sound, what the music model and the sound tagger hear, and the values of the catalogue's learnt tags.

#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "core/analysis/features.hpp"
#include "core/analysis/music_listening.hpp"
#include "core/analysis/own_tags_store.hpp"
#include "core/base/result.hpp"
#include "core/lexicon/labels.hpp"
#include "core/tags/tag_field.hpp"

namespace vorn::scan {

struct TagSuggestion {
  metadata::TagField field = metadata::TagField::Genre;
  std::string value;
  lexicon::Confidence confidence = lexicon::Confidence::Low;
  std::string reason;  // one sentence on where the value comes from

  bool operator==(const TagSuggestion&) const = default;
};

// What the measured sound suggests: the tempo rounded to a whole number, the key, the music model's strongest
// genre and mood, and, when the sound tagger heard the file, its instrument group and whether it has vocals.
std::vector<TagSuggestion> suggestions_from_sound(const analysis::SoundFeatures& features);

// The values of the learnt layers in use whose score for the heard file reaches their threshold, in layer order;
// sure when the score reaches the layer's sure score.
std::vector<TagSuggestion> suggestions_from_learnt(const analysis::OwnTags& tags, std::span<const float> heard);

// The music model's genre and mood suggestions in the catalogue's own words: a suggested label that one of the
// learnt layers' values stands for (as the text bank relates them) takes that value; of several such values, the
// one whose bank words lie closest to the heard file. A suggestion the learnt ones already make is then dropped.
void use_catalogue_words(std::vector<TagSuggestion>& suggestions, const analysis::OwnTags& tags,
                         const analysis::MusicModel& model, std::span<const float> heard);

// Reads and measures the file, then adds the learnt values when `read_own_tags` gives a model and `listener` can
// hear the file. Fails with the reader's error when the file can't be read or decoded.
Result<std::vector<TagSuggestion>> suggest_tag_values(const std::filesystem::path& file,
                                                      const std::optional<analysis::Listener>& listener);

}  // namespace vorn::scan
