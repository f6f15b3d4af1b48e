#pragma once

// Where a catalogue's learnt tags are kept and how they are used: the store "own-tags.json" in the data folder,
// the copy of it kept in memory, the user's genre and mood corrections, and the scoring of one heard file by the
// learnt layers.

#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/analysis/music_model.hpp"
#include "core/analysis/own_tags.hpp"
#include "core/base/result.hpp"

namespace vorn::analysis {

// The numbers the music model hears in a file: every learnt model and every layer is made over this many.
inline constexpr std::size_t kHeardValues = 512;
inline constexpr std::uint32_t kOwnTagsFormat = 1;

// What the music model hears in one file: `kHeardValues` numbers, or the reason it couldn't.
using Listener = std::function<Result<std::vector<float>>(const std::filesystem::path&)>;

// The music model's ear, when the process's music model is loaded: the unit-length mean embedding of what it
// heard in a file, padded with zeros to `kHeardValues`. None when the model is missing or failed to load.
std::optional<Listener> music_model_listener();

// Names the way `music_model_listener` hears (the loaded model's identity); empty without a model.
std::string music_model_ear();

// Offers the folder that holds "own-tags.json". The first offer of the process is kept and every later one is
// dropped; answers whether this offer was the one kept.
bool offer_own_tags_folder(const std::filesystem::path& data_dir);
std::optional<std::filesystem::path> own_tags_folder();

// The learnt tags kept in "own-tags.json" of `folder`, when that file can be read, is whole, is of this format
// and holds `kHeardValues` means and scales; none otherwise.
std::optional<OwnTags> read_own_tags_store(const std::filesystem::path& folder);

// The learnt tags: the copy in memory, else `read_own_tags_store` of the store folder (then kept in memory). None
// when the folder isn't fixed yet or its store isn't accepted.
std::optional<OwnTags> read_own_tags();

// Writes `tags` as "own-tags.json" in `data_dir` (staged, then renamed over the old one) and puts it in place of
// the copy in memory. Fails with the I/O error of the write, leaving the old store and copy as they were.
Result<void> keep_own_tags(const std::filesystem::path& data_dir, const OwnTags& tags);

// Drops the copy in memory and deletes "own-tags.json" in `data_dir`; a missing file is no failure.
Result<void> forget_own_tags(const std::filesystem::path& data_dir);

// The genre and mood corrections kept in "style-feedback.jsonl" in `data_dir`, oldest first. A missing or
// unreadable journal gives none; a line that isn't one whole correction is skipped.
std::vector<StyleFeedback> read_style_feedback(const std::filesystem::path& data_dir);

// Why a learnt layer isn't used once the music model that heard the catalogue has been replaced.
inline constexpr std::string_view kLearntByAnotherEar =
    "It was learnt with another version of Vorn's music model: learn from the folder again.";

// The learnt tags as they stand beside the music model `ear` (its identity): learnt by another model, or before
// the model was recorded, every layer is out of use with `kLearntByAnotherEar`, since its weights read another
// embedding. Without a model (`ear` empty) the tags are as learnt.
OwnTags own_tags_for_ear(OwnTags tags, std::string_view ear);

// The model as the page is given it: the numbers it listens with (`mean`, `scale` and every layer's `w`) and the
// model's identity left out, the rest as learnt.
OwnTags own_tags_for_page(OwnTags tags);

// The score (0 to 1) of each layer for one heard file, in layer order; a file heard with the wrong count of
// numbers scores nothing.
std::vector<float> layer_scores(const OwnTags& tags, std::span<const float> heard);

}  // namespace vorn::analysis
