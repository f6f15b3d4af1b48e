/*
 * Decides whether the folder directly holding a file is named after a cutdown, and returns that
 * name if so. The version guesser is asked first; a trailing number, with or without its seconds
 * unit, is the fallback.
 */
#include "core/delivery/cutdown_folder.hpp"

#include <algorithm>
#include <vector>

#include "core/base/text.hpp"
#include "core/delivery/versions.hpp"

namespace vorn::delivery {

namespace {

// Starts with one empty word and opens another only after a filled one, so repeated or leading
// spaces add none.
std::vector<std::string> space_words(std::string_view text) {
  std::vector<std::string> words(1);
  std::size_t pos = 0;
  while (pos < text.size()) {
    const std::size_t start = pos;
    const char32_t cp = next_code_point(text, pos);
    if (is_unicode_space(cp)) {
      if (!words.back().empty()) words.emplace_back();
    } else {
      words.back().append(text.substr(start, pos - start));
    }
  }
  if (words.back().empty()) words.pop_back();
  return words;
}

// "30SecSec" gives "30", "30s" gives "30": the unit of a length in seconds taken off its number.
std::string without_seconds_unit(std::string word) {
  for (auto& c : word) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  while (word.ends_with("sec")) word.resize(word.size() - 3);
  while (word.ends_with('s')) word.pop_back();
  return word;
}

bool is_cutdown(VersionKind kind) {
  return kind == VersionKind::Cut60 || kind == VersionKind::Cut30 || kind == VersionKind::Cut15;
}

}  // namespace

std::optional<std::string> cutdown_folder_name(std::string_view rel_path) {
  const auto last = rel_path.find_last_of("/\\");
  // A bare file name has no folder to judge.
  if (last == std::string_view::npos) return std::nullopt;
  const std::string_view parent = rel_path.substr(0, last);
  const auto before = parent.find_last_of("/\\");
  // For "Ads/Radio 30s/mix.wav" this is "Radio 30s"; folders higher up don't count.
  const std::string name = utf8_lossy(before == std::string_view::npos ? parent : parent.substr(before + 1));

  const std::vector<std::string> words = space_words(name);
  if (words.empty()) return std::nullopt;
  const std::string number = without_seconds_unit(words.back());

  const VersionGuess guess = guess_version(name, std::nullopt);
  if (std::ranges::any_of(guess.kinds, is_cutdown)) return name;
  const bool all_digits = !number.empty() && std::ranges::all_of(number, [](char c) { return c >= '0' && c <= '9'; });
  // A number alone, such as "30", isn't enough here: another word must precede it.
  if (all_digits && words.size() >= 2) return name;
  return std::nullopt;
}

}  // namespace vorn::delivery
