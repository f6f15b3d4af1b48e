/*
 * Gives two hints about what a sample is: the tagger's scores packed into bytes, and a class read
 * from the words of its file name. The name side looks words up in a fixed keyword table;
 * one_shot_keywords settles which hit counts, and name_marks_one_shot builds on it after ruling
 * out loop words and a tempo. The tagger side is independent of the names. Nothing here keeps
 * state between calls.
 */
#include "core/analysis/samples.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <string_view>

#include "core/lexicon/labels.hpp"
#include "core/lexicon/tempo_key.hpp"

namespace vorn::analysis {

namespace {

// Speech and singing, claps and snaps, the drum kit and hand percussion, bass and synth, and the
// effects classes that tell one-shots apart.
constexpr std::array<std::size_t, 40> kEarClasses = {
    0,   27,  36,  62,  63,  65,  92,  137, 142, 158, 161, 162, 163, 164, 165, 166, 167, 168, 169, 170,
    171, 172, 173, 174, 175, 176, 177, 183, 407, 408, 426, 436, 459, 467, 481, 494, 504, 511, 513, 520};
// One past 520, the largest index in kEarClasses, so a score list of this length can be read at
// every chosen class without a further bounds check. A higher class index needs a higher minimum.
constexpr std::size_t kMinScores = 521;

// Words are compared whole and in lower case, so each spelling needs its own row. Strength 2 is
// enough for a file name to mark a one-shot; strength 1 only names a class.
struct Keyword {
  std::string_view word;
  SampleClass sample_class;
  std::uint8_t strength;
};

using C = SampleClass;

// Row order matters only for reading; a word appears once.
constexpr Keyword kKeywords[] = {
    {"kick", C::Kick, 2},
    {"kicks", C::Kick, 2},
    {"kik", C::Kick, 2},
    {"kck", C::Kick, 2},
    {"bassdrum", C::Kick, 2},
    {"bd", C::Kick, 1},
    {"snare", C::Snare, 2},
    {"snares", C::Snare, 2},
    {"snr", C::Snare, 2},
    {"rimshot", C::Snare, 2},
    {"rim", C::Snare, 1},
    {"rims", C::Snare, 1},
    {"sd", C::Snare, 1},
    {"hat", C::Hat, 2},
    {"hats", C::Hat, 2},
    {"hihat", C::Hat, 2},
    {"hihats", C::Hat, 2},
    {"openhat", C::Hat, 2},
    {"closedhat", C::Hat, 2},
    {"hh", C::Hat, 2},
    {"ohh", C::Hat, 2},
    {"chh", C::Hat, 2},
    {"cymbal", C::Hat, 2},
    {"cymbals", C::Hat, 2},
    {"cym", C::Hat, 2},
    {"crash", C::Hat, 1},
    {"ride", C::Hat, 1},
    {"clap", C::Clap, 2},
    {"claps", C::Clap, 2},
    {"clp", C::Clap, 2},
    {"snap", C::Clap, 1},
    {"snaps", C::Clap, 1},
    {"808", C::Bass808, 2},
    {"808s", C::Bass808, 2},
    {"subbass", C::Bass808, 2},
    {"sub", C::Bass808, 1},
    {"bass", C::Bass808, 1},
    {"perc", C::Perc, 2},
    {"percs", C::Perc, 2},
    {"percussion", C::Perc, 2},
    {"shaker", C::Perc, 2},
    {"shakers", C::Perc, 2},
    {"tamb", C::Perc, 2},
    {"tambourine", C::Perc, 2},
    {"conga", C::Perc, 2},
    {"congas", C::Perc, 2},
    {"bongo", C::Perc, 2},
    {"bongos", C::Perc, 2},
    {"cowbell", C::Perc, 2},
    {"tom", C::Perc, 2},
    {"toms", C::Perc, 2},
    {"woodblock", C::Perc, 2},
    {"triangle", C::Perc, 2},
    {"timbale", C::Perc, 2},
    {"timbales", C::Perc, 2},
    {"clave", C::Perc, 2},
    {"claves", C::Perc, 2},
    {"guiro", C::Perc, 2},
    {"cabasa", C::Perc, 2},
    {"tabla", C::Perc, 2},
    {"vox", C::VocalChop, 2},
    {"vocal", C::VocalChop, 2},
    {"vocals", C::VocalChop, 2},
    {"chop", C::VocalChop, 2},
    {"chops", C::VocalChop, 2},
    {"vocalchop", C::VocalChop, 2},
    {"adlib", C::VocalChop, 2},
    {"adlibs", C::VocalChop, 2},
    {"acapella", C::VocalChop, 2},
    {"acappella", C::VocalChop, 2},
    {"voice", C::VocalChop, 1},
    {"phrase", C::VocalChop, 1},
    {"fx", C::Fx, 2},
    {"sfx", C::Fx, 2},
    {"riser", C::Fx, 2},
    {"risers", C::Fx, 2},
    {"uplifter", C::Fx, 2},
    {"downlifter", C::Fx, 2},
    {"impact", C::Fx, 2},
    {"impacts", C::Fx, 2},
    {"sweep", C::Fx, 2},
    {"sweeps", C::Fx, 2},
    {"whoosh", C::Fx, 2},
    {"foley", C::Fx, 2},
    {"transition", C::Fx, 2},
    {"glitch", C::Fx, 2},
    {"zap", C::Fx, 2},
    {"laser", C::Fx, 2},
    {"noise", C::Fx, 1},
    {"reverse", C::Fx, 1},
    {"texture", C::Fx, 1},
    {"atmos", C::Fx, 1},
    {"atmosphere", C::Fx, 1},
    {"ambience", C::Fx, 1},
    {"drone", C::Fx, 1},
};
// A row added or removed fails the build until this count is changed with it.
static_assert(std::size(kKeywords) == 95);

bool is_loop_word(std::string_view word) { return word == "lp" || word == "loop" || word == "loops"; }

// Perc is left out, so the words "808" and "perc" give Bass808, the first strong match, where
// "808" and "kick" give Kick.
bool is_drum_class(SampleClass c) { return c == C::Kick || c == C::Snare || c == C::Hat || c == C::Clap; }

}  // namespace

std::vector<std::uint8_t> ear_from_tags(std::span<const float> scores) {
  if (scores.size() < kMinScores) return {};
  std::vector<std::uint8_t> ear;
  ear.reserve(kEarClasses.size());
  for (const std::size_t index : kEarClasses) {
    const float s = scores[index];
    // NaN is tested first because clamp would let it through, and converting it to a byte is
    // undefined. The square root gives low scores more of the range: 0.04 becomes 51, where a
    // linear scale would give 10.
    const double clamped = std::isnan(s) ? 0.0 : std::clamp(static_cast<double>(s), 0.0, 1.0);
    ear.push_back(static_cast<std::uint8_t>(std::min(255.0, std::round(std::sqrt(clamped) * 255.0))));
  }
  return ear;
}

std::optional<KeywordMatch> one_shot_keywords(std::span<const std::string> words) {
  std::vector<KeywordMatch> matches;
  for (const std::string& word : words) {
    const auto* row = std::ranges::find(kKeywords, std::string_view(word), &Keyword::word);
    if (row != std::end(kKeywords)) matches.push_back({row->strength, row->sample_class, word});
  }
  if (matches.empty()) return std::nullopt;
  const auto drum = std::ranges::find_if(matches, [](const KeywordMatch& m) { return is_drum_class(m.sample_class); });
  const bool bass = std::ranges::any_of(matches, [](const KeywordMatch& m) { return m.sample_class == C::Bass808; });
  // The first drum word is returned even when it is weak: "808" with "rim" gives Snare at strength
  // 1, which name_marks_one_shot then turns down.
  if (drum != matches.end() && bass) return *drum;
  // Strength outranks position: "ride" before "fx" gives Fx, while "rim" before "bd", both weak,
  // gives the first.
  const auto strong = std::ranges::find(matches, std::uint8_t{2}, &KeywordMatch::strength);
  return strong != matches.end() ? *strong : matches.front();
}

bool name_marks_one_shot(std::string_view file_name) {
  const std::vector<std::string> words = lexicon::name_words(file_name);
  if (std::ranges::any_of(words, [](const std::string& w) { return is_loop_word(w); })) return false;
  if (lexicon::bpm_from_name(file_name)) return false;
  const auto match = one_shot_keywords(words);
  return match && match->strength == 2;
}

}  // namespace vorn::analysis
