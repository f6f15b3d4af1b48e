/*
 * Reads a left or right side word off the end of a file name and uses it to match mono files into
 * stereo pairs. mono_side splits a name into base and side, and side_key joins the base to its
 * folder. Both named_as_two_halves and find_mono_pairs compare those keys, so a change to either
 * helper shifts both results. Pairing then checks sample rate and length, and grades a pair by
 * whether the frame counts agree exactly.
 */
#include "core/review/pairs.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <unordered_set>
#include <utility>

#include "core/base/text.hpp"

namespace vorn::review {

namespace {

struct SideWord {
  std::string_view word;
  MonoSide side;
};

// No name can end in two of these words, so their order does not affect the result.
constexpr std::array<SideWord, 4> kSideWords = {
    {{"left", MonoSide::Left}, {"right", MonoSide::Right}, {"l", MonoSide::Left}, {"r", MonoSide::Right}}};

// A share of the longer file: against 480,000 frames a partner of 476,000 passes (4,000 is under
// 4,800) and one of 475,000 does not.
constexpr double kLengthTolerance = 0.01;

bool is_separator(char c) { return c == ' ' || c == '(' || c == '-' || c == '.' || c == '[' || c == '_'; }

// Works by code point because a Unicode space can take several bytes; text of spaces alone leaves
// begin past end and gives an empty view.
std::string_view trim_unicode_space(std::string_view text) {
  std::size_t begin = text.size();
  std::size_t end = 0;
  for (std::size_t pos = 0; pos < text.size();) {
    const std::size_t at = pos;
    if (is_unicode_space(next_code_point(text, pos))) continue;
    begin = std::min(begin, at);
    end = pos;
  }
  return begin < end ? text.substr(begin, end - begin) : std::string_view();
}

std::string_view folder_of(std::string_view rel_path) {
  const std::size_t slash = rel_path.rfind('/');
  return slash == std::string_view::npos ? std::string_view() : rel_path.substr(0, slash);
}

struct SideEntry {
  std::string key;  // lower-cased "folder/base"
  const scan::Asset* file;
};

std::string side_key(const scan::Asset& file, const NamedSide& side) {
  return unicode_lower(folder_of(file.rel_path)) + "/" + unicode_lower(side.base);
}

}  // namespace

std::optional<NamedSide> mono_side(std::string_view file_name) {
  std::string_view stem = file_name;
  const std::size_t dot = file_name.rfind('.');
  if (dot != std::string_view::npos && dot != 0) stem = file_name.substr(0, dot);
  while (!stem.empty() && (stem.back() == ' ' || stem.back() == ')' || stem.back() == ']')) stem.remove_suffix(1);

  for (const auto& [word, side] : kSideWords) {
    if (stem.size() < word.size() || !ends_with_ignoring_ascii_case(stem, word)) continue;
    if (stem.size() == word.size()) return std::nullopt;
    std::size_t before = stem.size() - word.size();
    // For "Vox (L).wav" the stem is by now "Vox (L", so the character before the word is "(", and
    // stripping it and the space leaves "Vox". The stem is longer than the word here, so the index
    // cannot go below zero.
    if (!is_separator(stem[before - 1])) continue;
    while (before > 0 && is_separator(stem[before - 1])) --before;
    const std::string_view base = trim_unicode_space(stem.substr(0, before));
    if (base.empty()) return std::nullopt;
    return NamedSide{std::string(base), side};
  }
  return std::nullopt;
}

bool named_as_two_halves(const scan::Asset& a, const scan::Asset& b) {
  const auto side_a = mono_side(a.file_name);
  const auto side_b = mono_side(b.file_name);
  return side_a && side_b && side_a->side != side_b->side && side_key(a, *side_a) == side_key(b, *side_b);
}

std::vector<MonoPair> find_mono_pairs(std::span<const scan::Asset> files) {
  std::vector<SideEntry> lefts;
  std::vector<SideEntry> rights;
  for (const scan::Asset& f : files) {
    // Whatever passes this line has audio info with one channel, which lets the pairing loop
    // dereference file->audio unchecked.
    if (f.kind != scan::AssetKind::Audio || !f.audio || f.audio->channels != std::optional<std::uint16_t>(1)) continue;
    const auto side = mono_side(f.file_name);
    if (!side) continue;
    SideEntry entry{side_key(f, *side), &f};
    (side->side == MonoSide::Left ? lefts : rights).push_back(std::move(entry));
  }

  std::unordered_set<std::string> paired_rights;
  std::vector<MonoPair> pairs;
  for (const auto& left : lefts) {
    const auto right = std::ranges::find_if(
        rights, [&](const SideEntry& r) { return r.key == left.key && !paired_rights.contains(r.file->id); });
    if (right == rights.end()) continue;
    // Only the first unpaired right file of the name is considered: a second one is a different take, not a
    // better match.
    const audio::AudioInfo& a = *left.file->audio;
    const audio::AudioInfo& b = *right->file->audio;
    if (!a.sample_rate || !b.sample_rate || *a.sample_rate != *b.sample_rate || !a.frames || !b.frames) continue;
    const std::uint64_t longer = std::max(*a.frames, *b.frames);
    const std::uint64_t difference = longer - std::min(*a.frames, *b.frames);
    if (static_cast<double>(difference) > kLengthTolerance * static_cast<double>(longer)) continue;

    // Marked only after the rate and length checks, so a right file that failed against this left
    // stays open to a later left of the same name.
    paired_rights.insert(right->file->id);
    MonoPair pair;
    pair.left = left.file->id;
    pair.right = right->file->id;
    pair.name = mono_side(left.file->file_name)->base;
    if (*a.frames == *b.frames) {
      pair.confidence = lexicon::Confidence::High;
      pair.reason = "Named as a left/right pair, same rate and exact same length.";
    } else {
      pair.confidence = lexicon::Confidence::Medium;
      pair.reason = "Named as a left/right pair, same rate, lengths within 1%.";
    }
    pairs.push_back(std::move(pair));
  }
  std::ranges::stable_sort(
      pairs, [](const MonoPair& x, const MonoPair& y) { return unicode_lower(x.name) < unicode_lower(y.name); });
  return pairs;
}

}  // namespace vorn::review
