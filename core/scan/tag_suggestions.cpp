/*
 * Collects tag values to offer for a sound file, each with a confidence and a sentence on its
 * origin. suggest_tag_values drives the work: it sniffs the container, runs the decoding pass,
 * turns the measured features into suggestions, then appends those of the learnt tags if a
 * listener can hear the file. Last, the music model's words are swapped for the catalogue's own
 * and repeats are dropped. The reason text is more than display: it marks which suggestions came
 * from the music model.
 */
#include "core/scan/tag_suggestions.hpp"

#include <algorithm>
#include <cmath>
#include <utility>

#include "core/analysis/classify.hpp"
#include "core/audio/sniff.hpp"
#include "core/base/text.hpp"
#include "core/scan/decode_pass.hpp"

namespace vorn::scan {

namespace {

using metadata::TagField;

// The strongest vocal class of the sound tagger at or above this says the file has vocals; every vocal class
// below the lower mark says it has none. Between the two the tagger isn't clear enough to say.
constexpr float kVocalsSure = 0.5f;
constexpr float kVocalsHeard = 0.2f;
constexpr float kNoVocals = 0.05f;

constexpr std::string_view kTaggerReason = "Heard by the sound tagger.";
// Doubles as a marker: use_catalogue_words finds the music model's suggestions by comparing
// reasons with this text, so every suggestion from the model must carry exactly this string.
constexpr std::string_view kMusicReason = "Heard by Vorn's music model.";

// Groups that name no instrument give none, so no Instrumentation value is offered for them.
std::optional<std::string_view> instrument_of(lexicon::TrackGroup group) {
  switch (group) {
    case lexicon::TrackGroup::Fx:
    case lexicon::TrackGroup::Reference:
    case lexicon::TrackGroup::Unknown: return std::nullopt;
    default: return lexicon::track_group_display_name(group);
  }
}

// Classes whose index lies past the end of the scores are skipped. None means that no vocal class
// had a score, which is different from a low score: the caller then says nothing about vocals
// instead of offering "Instrumental".
std::optional<float> strongest_vocal_class(std::span<const float> scores) {
  std::optional<float> best;
  for (const auto& row : analysis::tagger_classes()) {
    if (row.group != lexicon::TrackGroup::Vocals || row.index >= scores.size()) continue;
    best = std::max(best.value_or(0.0f), scores[row.index]);
  }
  return best;
}

void add_style(std::vector<TagSuggestion>& out, TagField field, const std::vector<analysis::StyleGuess>& guesses) {
  // max_element returns the end iterator for an empty list, and reading through that would be
  // undefined. On equal scores the earlier guess wins.
  if (guesses.empty()) return;
  const auto best = std::ranges::max_element(guesses, {}, &analysis::StyleGuess::score);
  out.push_back({field, best->label, best->confidence, std::string(kMusicReason)});
}

}  // namespace

std::vector<TagSuggestion> suggestions_from_sound(const analysis::SoundFeatures& features) {
  std::vector<TagSuggestion> out;
  if (features.tempo && std::isfinite(features.tempo->bpm) && features.tempo->bpm > 0) {
    out.push_back({TagField::Bpm, std::to_string(std::lround(features.tempo->bpm)), features.tempo->confidence,
                   "Measured from the rhythm."});
  }
  if (features.key && !features.key->key.tonic.empty()) {
    out.push_back({TagField::Key,
                   features.key->key.tonic + " " + std::string(lexicon::key_mode_name(features.key->key.mode)),
                   features.key->confidence, "Measured from the notes."});
  }
  if (features.style) {
    add_style(out, TagField::Genre, features.style->genres);
    add_style(out, TagField::Mood, features.style->moods);
  }
  // The instrument and vocals suggestions below both name the sound tagger as their source, so
  // without its scores neither is offered, even if a guess exists.
  if (!features.tag_scores) return out;
  if (features.guess) {
    if (const auto word = instrument_of(features.guess->group)) {
      out.push_back(
          {TagField::Instrumentation, std::string(*word), features.guess->confidence, std::string(kTaggerReason)});
    }
  }
  if (const auto vocal = strongest_vocal_class(*features.tag_scores)) {
    // For example, 0.6 gives "With vocals" at High, 0.3 the same at Medium, 0.1 no suggestion and
    // 0.03 "Instrumental" at Medium.
    if (*vocal >= kVocalsHeard) {
      out.push_back({TagField::Vocals, "With vocals",
                     *vocal >= kVocalsSure ? lexicon::Confidence::High : lexicon::Confidence::Medium,
                     std::string(kTaggerReason)});
    } else if (*vocal < kNoVocals) {
      out.push_back({TagField::Vocals, "Instrumental", lexicon::Confidence::Medium, std::string(kTaggerReason)});
    }
  }
  return out;
}

std::vector<TagSuggestion> suggestions_from_learnt(const analysis::OwnTags& tags, std::span<const float> heard) {
  std::vector<TagSuggestion> out;
  // Scores and layers are paired by index, so this relies on layer_scores giving its scores in the
  // order of tags.tags, with no more scores than layers.
  const auto scores = analysis::layer_scores(tags, heard);
  for (std::size_t i = 0; i < scores.size(); ++i) {
    const auto& layer = tags.tags[i];
    // Written as a negated >= so that a NaN score is skipped too; a plain < would let it through.
    if (!layer.used || !(scores[i] >= layer.threshold)) continue;
    const bool sure = layer.sure && scores[i] >= *layer.sure;
    out.push_back({layer.field, layer.value, sure ? lexicon::Confidence::High : lexicon::Confidence::Medium,
                   "Sounds like the files of your catalogue tagged \"" + layer.value + "\"."});
  }
  return out;
}

void use_catalogue_words(std::vector<TagSuggestion>& suggestions, const analysis::OwnTags& tags,
                         const analysis::MusicModel& model, std::span<const float> heard) {
  for (auto& suggestion : suggestions) {
    if (suggestion.reason != kMusicReason) continue;
    // Two tasks are enough, because add_style is called for Genre and Mood alone.
    const std::string_view task = suggestion.field == TagField::Genre ? "genre" : "mood";
    const analysis::TagLayer* chosen = nullptr;
    std::optional<float> chosen_closeness;
    for (const auto& layer : tags.tags) {
      if (layer.field != suggestion.field || analysis::music_label_for(model, task, layer.value) != suggestion.value) {
        continue;
      }
      const auto closeness = analysis::music_word_closeness(model, task, layer.value, heard);
      // The first matching layer is taken even when it has no closeness, so a match is never lost.
      // After that only a known, strictly greater closeness replaces it: with none, 0.4, 0.7 and
      // 0.7 in layer order, the third layer wins.
      if (!chosen || (closeness && (!chosen_closeness || *closeness > *chosen_closeness))) {
        chosen = &layer;
        chosen_closeness = closeness;
      }
    }
    // Assigned after the loop because the layers are matched against the model's original label;
    // changing it earlier would make later layers compare with the replaced word.
    if (chosen) suggestion.value = chosen->value;
  }
  // The learnt layer speaks for the catalogue with its own measured record; the model's copy of its word goes.
  std::vector<TagSuggestion> kept;
  for (auto& s : suggestions) {
    // Only a suggestion with another reason can displace the model's, so a model entry never
    // removes itself. Case is ignored: a learnt Genre "House" drops the model's "house". Entries
    // are copied, not moved, since later checks still read the whole list.
    const bool repeated = s.reason == kMusicReason && std::ranges::any_of(suggestions, [&](const TagSuggestion& other) {
                            return other.reason != kMusicReason && other.field == s.field &&
                                   ascii_lower(other.value) == ascii_lower(s.value);
                          });
    if (!repeated) kept.push_back(s);
  }
  suggestions = std::move(kept);
}

Result<std::vector<TagSuggestion>> suggest_tag_values(const std::filesystem::path& file,
                                                      const std::optional<analysis::Listener>& listener) {
  const auto container = VORN_TRY(audio::sniff_container(file));
  auto analysed = VORN_TRY(analyse_audio_file(file, container, DecodePassOptions{}));
  std::vector<TagSuggestion> out;
  if (auto& features = analysed.features) {
    // The decoding pass doesn't ask the music model; its genre and mood guesses join here.
    if (!features->style) features->style = analysis::guess_genre_mood(file, features->mood_cues);
    out = suggestions_from_sound(*features);
  }
  if (!listener) return out;
  auto stored = analysis::read_own_tags();
  if (!stored) return out;
  const auto learnt = analysis::own_tags_for_ear(std::move(*stored), analysis::music_model_ear());
  // A file the model can't hear still gets the measured suggestions.
  if (auto heard = (*listener)(file)) {
    auto more = suggestions_from_learnt(learnt, *heard);
    out.insert(out.end(), std::make_move_iterator(more.begin()), std::make_move_iterator(more.end()));
    // Must follow the insert: repeats are found by comparing entries within this one list, so the
    // learnt values have to be in it already.
    if (const auto model = analysis::music_model()) use_catalogue_words(out, learnt, *model, *heard);
  }
  return out;
}

}  // namespace vorn::scan
