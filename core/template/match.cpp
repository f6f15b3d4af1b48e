/*
 * Decides by name which template target each track group gets. match_template_tracks breaks the
 * studio's own group name into words with the same splitter that score_template_target uses on
 * target names, so both sides compare alike. The score then weighs words that speak for the group
 * against words that don't, using the fixed lists below. Those lists are compared exactly with
 * lower-cased words, so an entry in capitals would match nothing. No state outlives a call.
 */
#include "core/template/match.hpp"

#include <algorithm>
#include <array>
#include <span>

#include "core/base/text.hpp"

namespace vorn::templates {

namespace {

using Words = std::span<const std::string_view>;

constexpr std::array<std::string_view, 9> kDrums = {"drum", "drums",      "drm",  "drms", "kit",
                                                    "perc", "percussion", "beat", "beats"};
// Words are compared whole: "808 Bus" holds the word "808", while "808s" is a different word and
// doesn't count.
constexpr std::array<std::string_view, 3> kBass = {"bass", "bs", "808"};
constexpr std::array<std::string_view, 6> kGuitars = {"guitar", "guitars", "gtr", "gtrs", "gtrz", "gt"};
constexpr std::array<std::string_view, 9> kKeys = {"keys",      "key",   "kbd", "kbds", "keyboard",
                                                   "keyboards", "piano", "pno", "organ"};
constexpr std::array<std::string_view, 7> kSynths = {"synth", "synths", "syn", "pad", "pads", "lead", "leads"};
constexpr std::array<std::string_view, 8> kStringsBrass = {"strings", "string", "str",  "brass",
                                                           "horns",   "horn",   "orch", "orchestra"};
constexpr std::array<std::string_view, 11> kVocals = {"vocal",  "vocals", "vox", "voc", "vocs", "voice",
                                                      "voices", "bv",     "bvs", "bgv", "bgvs"};
constexpr std::array<std::string_view, 4> kFx = {"fx", "sfx", "effects", "efx"};

// Words that mark a return: a "Drum Reverb" bus is no home for the drums themselves.
constexpr std::array<std::string_view, 19> kEffectWords = {
    "rev",   "dly",   "verb",   "echo",   "hall",   "room",   "comp",    "slap",    "delay",   "plate",
    "crush", "throw", "reverb", "chorus", "spring", "return", "chamber", "shimmer", "parallel"};

// Words any bus or folder may carry; they neither help nor hurt.
constexpr std::array<std::string_view, 14> kFillerWords = {
    "bus", "aux", "grp", "sub", "sum", "mix", "all", "buss", "stem", "group", "stems", "submix", "folder", "master"};

// The span points into the constant arrays above, which live as long as the program. Reference and
// Unknown have no words here, so they can match only through a studio name.
Words builtin_words(lexicon::TrackGroup group) {
  switch (group) {
    case lexicon::TrackGroup::Drums: return kDrums;
    case lexicon::TrackGroup::Bass: return kBass;
    case lexicon::TrackGroup::Guitars: return kGuitars;
    case lexicon::TrackGroup::Keys: return kKeys;
    case lexicon::TrackGroup::Synths: return kSynths;
    case lexicon::TrackGroup::StringsBrass: return kStringsBrass;
    case lexicon::TrackGroup::Vocals: return kVocals;
    case lexicon::TrackGroup::Fx: return kFx;
    case lexicon::TrackGroup::Reference:
    case lexicon::TrackGroup::Unknown: return {};
  }
  return {};
}

template <class Range>
bool holds(const Range& range, std::string_view word) {
  return std::find(std::begin(range), std::end(range), word) != std::end(range);
}

}  // namespace

std::vector<std::string> template_words(std::string_view text) {
  std::vector<std::string> words;
  std::string current;
  // The empty check keeps neighbouring separators, as in "Drum - Bus", from producing empty words.
  const auto close = [&] {
    if (!current.empty()) words.push_back(unicode_lower(current));
    current.clear();
  };
  std::size_t pos = 0;
  while (pos < text.size()) {
    const std::size_t from = pos;
    // next_code_point moves pos past the character it reads, so the bytes between from and pos are
    // one whole character, however many bytes it takes.
    const char32_t cp = next_code_point(text, pos);
    if (is_word_character(cp)) {
      current.append(text.substr(from, pos - from));
    } else {
      close();
    }
  }
  // The last word has no separator behind it, so it is closed here.
  close();
  return words;
}

// For Drums, "Drum Bus" scores 3, "Drum Loops" 2 (one hit, one other word) and "Old Live Drums" 1
// (one hit, two others).
int score_template_target(lexicon::TrackGroup group, std::string_view target_name,
                          const std::vector<std::string>& custom) {
  const std::vector<std::string> words = template_words(target_name);
  const Words builtin = builtin_words(group);
  if (words.empty() || (builtin.empty() && custom.empty())) return 0;
  const auto is_key = [&](std::string_view word) { return holds(builtin, word) || holds(custom, word); };

  std::size_t hits = 0;
  std::size_t others = 0;
  for (const auto& word : words) {
    if (is_key(word)) {
      ++hits;
    } else if (!holds(kFillerWords, word)) {
      ++others;
    }
  }
  if (hits == 0) return 0;
  // One effect word rules out the whole name, whatever its hits: "Drum Room" gives 0 for Drums,
  // unless the studio's own name for the group contains "room".
  for (const auto& word : words) {
    if (holds(kEffectWords, word) && !holds(custom, word)) return 0;
  }
  if (others == 0) return 3;
  return hits >= others ? 2 : 1;
}

// A choice is final. With "Synth Bass" as the only target, whichever of Synths and Bass comes
// first in groups takes it, and the other is left without one.
std::vector<TemplateMatch> match_template_tracks(const std::vector<lexicon::TrackGroup>& groups,
                                                 const std::vector<TemplateTarget>& targets,
                                                 const std::map<lexicon::TrackGroup, std::string>& names) {
  std::vector<bool> taken(targets.size(), false);
  std::vector<TemplateMatch> matches;
  matches.reserve(groups.size());
  for (const lexicon::TrackGroup group : groups) {
    std::vector<std::string> custom;
    if (const auto named = names.find(group); named != names.end()) custom = template_words(named->second);

    std::optional<std::size_t> best;
    int best_rank = 0;
    for (std::size_t i = 0; i < targets.size(); ++i) {
      if (taken[i]) continue;
      const int score = score_template_target(group, targets[i].name, custom);
      if (score == 0) continue;
      // A folder holds the tracks themselves, so at an equal word score it beats a bus.
      const int rank = 2 * score + (targets[i].folder ? 1 : 0);
      // Doubling keeps the word score in front: a bus scoring 3 ranks 6, a folder scoring 2 ranks
      // 5. The strict comparison leaves a tie to the target listed first.
      if (!best || rank > best_rank) {
        best = i;
        best_rank = rank;
      }
    }
    if (best) taken[*best] = true;
    matches.push_back(TemplateMatch{group, best});
  }
  return matches;
}

}  // namespace vorn::templates
