#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/analysis/features.hpp"
#include "core/base/result.hpp"

namespace vorn::analysis {

// Records the folder that holds the music model ("music.onnx") and its side files; replaces any earlier value.
void set_music_model_dir(std::filesystem::path dir);

// The folder recorded by `set_music_model_dir`, or none.
std::optional<std::filesystem::path> music_model_dir();

// "loaded" once the model has been loaded in this run, "couldn't load" when that was tried and failed, else
// "ready" when "music.onnx" exists in the recorded folder (or in the folder VORN_MUSIC_DIR names), "missing"
// otherwise. Never loads the model.
std::string_view music_model_status();

// The genre and mood guesses of the music model for a file, listening to at most its first 60 s (the guesses
// as `style_of` makes them, the mood cues taking part). None when the music model isn't available, the audio
// can't be read or the model fails.
std::optional<Style> guess_genre_mood(const std::filesystem::path& file, std::span<const float> mood_cues);

// The user's answer to a genre or mood guess shown on the page.
struct StyleFeedback {
  std::string task;    // "genre" or "mood"
  std::string action;  // "confirmed", "corrected" or "cleared"
  std::optional<std::string> value;
  std::vector<StyleGuess> guesses;  // the guesses that were shown
  std::optional<std::string> file;
  std::optional<std::string> folder;
  std::int64_t at_unix = 0;  // replaced by the time of writing when the answer is kept

  bool operator==(const StyleFeedback&) const = default;
};

// Appends one compact JSON line for `feedback` to "style-feedback.jsonl" in `data_dir` (created with its
// parents when missing). The value is kept with white-space runs made one space, at most 120 characters, and
// as null when nothing is left; the time is now. A task or action outside the known words fails with
// "not a genre or mood confirmation" and writes nothing; a folder or file that can't be made or written fails
// with its I/O error.
Result<void> append_style_feedback(const std::filesystem::path& data_dir, const StyleFeedback& feedback);

}  // namespace vorn::analysis
