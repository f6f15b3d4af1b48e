/*
 * Tells from a path whether the folder directly holding a file is named like a cutdown, and sorts
 * stems into sets by that answer. The folder's name is cut out of the path and put to
 * `guess_version` first; a plainer test of its last word decides only when no cutdown is found
 * there. Grouping asks this once per stem and uses the answer as its map key.
 */
#include "core/check/cutdown_folder.hpp"

#include <algorithm>
#include <map>

#include "core/base/text.hpp"
#include "core/check/versions.hpp"

namespace vorn::delivery {

namespace {

bool is_cutdown(VersionKind kind) {
  return kind == VersionKind::Cut60 || kind == VersionKind::Cut30 || kind == VersionKind::Cut15;
}

// The last run of characters between white space, or empty.
std::string last_word(std::string_view text) {
  // `word` keeps the last finished word, so "Song 30s " with a trailing space still gives "30s".
  std::string word;
  std::string current;
  std::size_t pos = 0;
  while (pos < text.size()) {
    const char32_t cp = next_code_point(text, pos);
    if (is_unicode_space(cp)) {
      if (!current.empty()) word = std::move(current);
      current.clear();
    } else {
      append_utf8(current, cp);
    }
  }
  return current.empty() ? word : current;
}

std::size_t word_count(std::string_view text) {
  std::size_t count = 0;
  bool in_word = false;
  std::size_t pos = 0;
  while (pos < text.size()) {
    const bool space = is_unicode_space(next_code_point(text, pos));
    if (!space && !in_word) ++count;
    in_word = !space;
  }
  return count;
}

// "30SecSecs" gives "30": ASCII case lowered, then every trailing "sec", then every trailing "s".
std::string without_seconds_ending(std::string word) {
  word = ascii_lower(word);
  while (word.ends_with("sec")) word.resize(word.size() - 3);
  while (word.ends_with('s')) word.pop_back();
  return word;
}

}  // namespace

std::optional<std::string> cutdown_folder_name(std::string_view rel_path) {
  const auto last_separator = rel_path.find_last_of("/\\");
  if (last_separator == std::string_view::npos) return std::nullopt;
  const std::string_view parent = rel_path.substr(0, last_separator);
  const auto name_start = parent.find_last_of("/\\");
  const std::string name = utf8_lossy(name_start == std::string_view::npos ? parent : parent.substr(name_start + 1));

  const std::string word = last_word(name);
  // Also ends the search for "/Bass.wav", whose parent is empty.
  if (word.empty()) return std::nullopt;

  const VersionGuess guess = guess_version(name, std::nullopt);
  if (std::ranges::any_of(guess.kinds, is_cutdown)) return name;

  const std::string trimmed = without_seconds_ending(word);
  // `all_of` holds for an empty string, so without the first test "Song s", trimmed to nothing,
  // would pass as a number.
  const bool number = !trimmed.empty() && std::ranges::all_of(trimmed, [](char c) { return c >= '0' && c <= '9'; });
  // A bare number such as "2024" doesn't pass here: it has one word.
  if (number && word_count(name) >= 2) return name;
  return std::nullopt;
}

std::vector<StemGroup> group_stems_by_cutdown_folder(std::span<const std::string> stems) {
  std::map<std::string, std::vector<std::string>> by_folder;
  // A returned name is never empty, so the empty key holds just the stems outside cutdown folders.
  // Keys are names, not paths: "A/Song 30s" and "B/Song 30s" share one group.
  for (const auto& stem : stems) by_folder[cutdown_folder_name(stem).value_or("")].push_back(stem);
  std::vector<StemGroup> groups;
  groups.reserve(by_folder.size());
  for (auto& [folder, members] : by_folder) groups.push_back(StemGroup{folder, std::move(members)});
  return groups;
}

}  // namespace vorn::delivery
