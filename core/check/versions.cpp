#include "core/check/versions.hpp"

#include <unicode/uchar.h>

#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <iterator>
#include <utility>

#include "core/base/text.hpp"
#include "core/base/text_forms.hpp"

namespace vorn::delivery {

namespace {

using Confidence = lexicon::Confidence;
using Words = std::initializer_list<std::string_view>;

bool is_lowercase(char32_t cp) { return u_hasBinaryProperty(static_cast<UChar32>(cp), UCHAR_LOWERCASE) != 0; }
bool is_uppercase(char32_t cp) { return u_hasBinaryProperty(static_cast<UChar32>(cp), UCHAR_UPPERCASE) != 0; }
bool is_alphabetic(char32_t cp) { return u_hasBinaryProperty(static_cast<UChar32>(cp), UCHAR_ALPHABETIC) != 0; }
bool is_ascii_digit(char32_t cp) { return cp >= U'0' && cp <= U'9'; }

bool has_upper(std::string_view text) {
  for (std::size_t pos = 0; pos < text.size();) {
    if (is_uppercase(next_code_point(text, pos))) return true;
  }
  return false;
}

bool one_of(std::string_view word, Words words) { return std::find(words.begin(), words.end(), word) != words.end(); }

// The name without what follows its last dot, unless that dot is its first character.
std::string_view without_extension(std::string_view name) {
  const auto dot = name.rfind('.');
  return dot == std::string_view::npos || dot == 0 ? name : name.substr(0, dot);
}

std::size_t leading_ascii_digits(std::string_view text) {
  std::size_t n = 0;
  while (n < text.size() && text[n] >= '0' && text[n] <= '9') ++n;
  return n;
}

// The words of a name as the rules read them: lower-cased beside their own case, each marked once a rule has
// claimed it for the version so that it stays out of the track name.
class NameWords {
 public:
  explicit NameWords(std::string_view stem) : own_(name_tokens(stem)), consumed_(own_.size(), false) {
    lower_.reserve(own_.size());
    for (const auto& token : own_) lower_.push_back(unicode_lower(token));
  }

  std::size_t size() const { return lower_.size(); }
  const std::string& at(std::size_t i) const { return lower_[i]; }
  const std::string& own(std::size_t i) const { return own_[i]; }
  bool consumed(std::size_t i) const { return consumed_[i]; }
  void consume(std::size_t i) { consumed_[i] = true; }

  bool any(Words words) const {
    return std::any_of(lower_.begin(), lower_.end(), [&](const std::string& token) { return one_of(token, words); });
  }
  // Token i is `first` and the token after it one of `second`.
  bool pair_at(std::size_t i, Words first, Words second) const {
    return i + 1 < size() && one_of(lower_[i], first) && one_of(lower_[i + 1], second);
  }
  bool any_pair(Words first, Words second) const {
    for (std::size_t i = 0; i + 1 < size(); ++i) {
      if (pair_at(i, first, second)) return true;
    }
    return false;
  }
  void consume_every(Words words) {
    for (std::size_t i = 0; i < size(); ++i) {
      if (one_of(lower_[i], words)) consumed_[i] = true;
    }
  }

 private:
  std::vector<std::string> own_;
  std::vector<std::string> lower_;
  std::vector<bool> consumed_;
};

// What the rules have found so far.
struct Verdict {
  std::vector<VersionKind> kinds;
  std::vector<std::string_view> reasons;
  Confidence confidence = Confidence::High;

  void add(VersionKind kind, std::string_view reason) {
    kinds.push_back(kind);
    reasons.push_back(reason);
  }
  void at_most(Confidence level) { confidence = std::min(confidence, level); }
  bool has(VersionKind kind) const { return std::find(kinds.begin(), kinds.end(), kind) != kinds.end(); }
};

void apply_word_rules(NameWords& words, Verdict& verdict) {
  if (words.any({"acapella", "acappella", "cappella"}) || words.any_pair({"a"}, {"cappella", "capella"}) ||
      (words.any({"vocals", "vocal", "vox"}) && words.any({"only"}))) {
    verdict.add(VersionKind::ACappella, "the name says a cappella");
    words.consume_every({"a", "vox", "only", "vocal", "vocals", "capella", "cappella", "acapella", "acappella"});
  }
  if (words.any({"instrumental", "inst", "instr", "novox", "novocal"}) ||
      (words.any({"no"}) && words.any({"vocals", "vox", "vocal"}))) {
    verdict.add(VersionKind::Instrumental, "the name says instrumental");
    words.consume_every({"no", "vox", "inst", "instr", "novox", "vocal", "vocals", "novocal", "instrumental"});
  }
  // A TV mix is the instrumental under a broadcast's own voice; a name that already says instrumental keeps its
  // "TV" as part of the track.
  if (words.any({"tv"}) && !verdict.has(VersionKind::Instrumental)) {
    verdict.add(VersionKind::Instrumental, "a TV mix (no lead vocal)");
    verdict.at_most(Confidence::Medium);
    words.consume_every({"tv"});
  }
  if (words.any({"underscore", "bed"}) || (words.any({"score"}) && !words.any({"instrumental"}))) {
    verdict.add(VersionKind::Underscore, "the name says underscore");
    if (words.any({"bed"}) && !words.any({"underscore"})) verdict.at_most(Confidence::Medium);
    words.consume_every({"bed", "score", "underscore"});
  }
  if (words.any({"clean"}) || (words.any({"radio"}) && !words.any({"edit"}))) {
    verdict.add(VersionKind::Clean, "the name says clean");
    words.consume_every({"clean", "radio"});
  }
  if (words.any({"explicit", "dirty"})) {
    verdict.add(VersionKind::Explicit, "the name says explicit");
    words.consume_every({"explicit", "dirty"});
  }
}

// The number of tokens of an alternate-mix phrase starting at token i, or 0.
std::size_t alternate_phrase_at(const NameWords& words, std::size_t i) {
  if (one_of(words.at(i), {"alt", "alternate", "rhythm", "sparse", "holiday", "nodrums", "drumless"})) return 1;
  if (words.pair_at(i, {"no"}, {"drum", "drums", "lead", "bass", "perc", "percussion", "melody"})) {
    const bool lead_vocal =
        words.at(i + 1) == "lead" && i + 2 < words.size() && one_of(words.at(i + 2), {"vox", "vocal", "vocals"});
    return lead_vocal ? 3 : 2;
  }
  if (words.pair_at(i, {"drum", "drums"}, {"bass"})) return 2;
  if (words.pair_at(i, {"drum", "drums"}, {"n", "and"}) && words.pair_at(i + 1, {"n", "and"}, {"bass"})) return 3;
  if (words.pair_at(i, {"radio"}, {"edit"})) return 2;
  return 0;
}

void apply_alternate_rule(NameWords& words, Verdict& verdict) {
  bool found = false;
  // A name's first word names the track ("Rhythm Section"), never an alternate mix.
  for (std::size_t i = 1; i < words.size(); ++i) {
    const std::size_t length = alternate_phrase_at(words, i);
    for (std::size_t k = 0; k < length; ++k) words.consume(i + k);
    found = found || length > 0;
  }
  if (!found) return;
  verdict.add(VersionKind::Alternate, "the name says it's an alternate mix");
  verdict.at_most(Confidence::Medium);
}

bool is_seconds_word(std::string_view token) { return one_of(token, {"s", "sec", "secs", "second", "seconds"}); }

// 15, 30 or 60 when the token is such a number of seconds ("30", "030", "30s", "60sec").
std::optional<int> cutdown_seconds(std::string_view token) {
  const std::size_t digits = leading_ascii_digits(token);
  if (digits == 0) return std::nullopt;
  const std::string_view rest = token.substr(digits);
  if (!rest.empty() && !is_seconds_word(rest)) return std::nullopt;
  int value = 0;
  for (const char c : token.substr(0, digits)) {
    value = value * 10 + (c - '0');
    if (value > 60) return std::nullopt;  // also keeps a long run of digits from overflowing
  }
  if (value != 15 && value != 30 && value != 60) return std::nullopt;
  return value;
}

VersionKind cutdown_kind(int seconds) {
  return seconds == 60 ? VersionKind::Cut60 : seconds == 30 ? VersionKind::Cut30 : VersionKind::Cut15;
}

// A length not measured, or not a number, matches nothing.
bool length_matches(std::optional<double> length, int target) {
  return length && std::isfinite(*length) && std::abs(*length - target) <= 1.5;
}

void apply_cutdown_rule(NameWords& words, Verdict& verdict, std::optional<double> length) {
  for (std::size_t i = 0; i < words.size(); ++i) {
    const auto seconds = cutdown_seconds(words.at(i));
    if (!seconds) continue;
    // A bare 15 or 30 opening a longer name is more often part of the title ("15 Days") than a cutdown.
    if (i == 0 && words.size() > 1 && *seconds != 60 && !words.at(0).ends_with('s')) continue;
    words.consume(i);
    if (i + 1 < words.size() && is_seconds_word(words.at(i + 1))) words.consume(i + 1);
    if (length_matches(length, *seconds)) {
      verdict.add(cutdown_kind(*seconds), "a cutdown by name and length");
    } else if (length) {
      verdict.add(cutdown_kind(*seconds), "a cutdown by name, but its length doesn't match");
      verdict.at_most(Confidence::Low);
    } else {
      verdict.add(cutdown_kind(*seconds), "a cutdown by name");
      verdict.at_most(Confidence::Medium);
    }
    return;
  }
  // A name that says it is the full or main mix is the whole song, however short the song is.
  if (words.any({"full", "fullmix", "main", "mainmix"})) return;
  for (const int seconds : {60, 30, 15}) {
    if (!length_matches(length, seconds)) continue;
    verdict.add(cutdown_kind(seconds), "a cutdown by its length");
    verdict.at_most(Confidence::Medium);
    return;
  }
}

void apply_full_mix_rule(const NameWords& words, Verdict& verdict) {
  if (verdict.kinds.empty()) {
    if (words.any({"main", "full", "fullmix", "master", "mix"})) {
      verdict.add(VersionKind::FullMix, "the name says full mix");
    } else {
      verdict.add(VersionKind::FullMix, "no other version named, so the full mix");
      verdict.at_most(Confidence::Medium);
    }
  }
  // An explicit file with no other version named is the explicit full mix; its reason already says so.
  if (verdict.kinds == std::vector<VersionKind>{VersionKind::Explicit}) verdict.kinds.push_back(VersionKind::FullMix);
}

bool is_tempo(std::string_view token) {
  if (token.size() < 4 || !token.ends_with("bpm")) return false;
  const auto number = token.substr(0, token.size() - 3);
  return leading_ascii_digits(number) == number.size();
}

// "am", "f", "ebm", "cmaj", "bb", "gminor": a musical key as people write it beside a tempo.
bool is_key_name(std::string_view token) {
  if (token.empty() || token[0] < 'a' || token[0] > 'g') return false;
  std::size_t i = 1;
  while (i < token.size() && token[i] == 'b') ++i;
  return one_of(token.substr(i), {"", "m", "min", "maj", "minor", "major"});
}

void consume_keys_beside_tempo(NameWords& words) {
  for (std::size_t i = 0; i < words.size(); ++i) {
    if (!is_key_name(words.at(i))) continue;
    const bool tempo_left = i > 0 && is_tempo(words.at(i - 1));
    const bool tempo_right = i + 1 < words.size() && is_tempo(words.at(i + 1));
    if (tempo_left || tempo_right) words.consume(i);
  }
}

// "01 Song", "1. Song", "7 - Song", "12_Song" and "3) Song" open with a track number; "3 Doors", "2024 Tour" and
// "15 Days" open with part of the title.
void consume_track_number(std::string_view stem, NameWords& words) {
  if (words.size() < 2) return;
  const std::size_t digits = leading_ascii_digits(stem);
  if (digits < 1 || digits > 3) return;
  std::size_t after = digits;
  while (after < stem.size() && stem[after] == ' ') ++after;
  const bool marked = after < stem.size() && std::string_view(")-._").find(stem[after]) != std::string_view::npos;
  if (stem[0] == '0' || marked) words.consume(0);
}

bool is_version_number(std::string_view token) {
  return token.size() >= 2 && token[0] == 'v' && leading_ascii_digits(token.substr(1)) == token.size() - 1;
}

bool is_filler(std::string_view token) {
  if (code_point_count(token) < 2) return false;
  return one_of(token, {"no",     "mix",    "ver",     "cut",     "bpm",     "wav",     "main",    "full",  "vers",
                        "edit",   "mono",   "only",    "with",    "final",   "sting",   "24bit",   "16bit", "master",
                        "stereo", "bounce", "fullmix", "version", "cutdown", "mixdown", "mastered"}) ||
         is_version_number(token) || is_tempo(token);
}

std::string track_name(std::string_view stem, const NameWords& words) {
  std::string track;
  for (std::size_t i = 0; i < words.size(); ++i) {
    if (words.consumed(i) || is_filler(words.at(i))) continue;
    if (!track.empty()) track += ' ';
    track += words.own(i);
  }
  return track.empty() ? std::string(stem) : track;
}

std::string sentence(std::span<const std::string_view> reasons) {
  std::string text;
  for (const auto reason : reasons) {
    if (!text.empty()) text += "; ";
    text += reason;
  }
  if (!text.empty() && text[0] >= 'a' && text[0] <= 'z') text[0] = static_cast<char>(text[0] - 'a' + 'A');
  return text + ".";
}

void add_kind(TrackVersions& track, VersionKind kind, const std::string& rel_path, Confidence confidence) {
  const auto found = std::find_if(track.found.begin(), track.found.end(),
                                  [&](const FoundVersion& version) { return version.kind == kind; });
  if (found == track.found.end()) {
    track.found.push_back(FoundVersion{kind, {rel_path}, confidence});
    return;
  }
  found->files.push_back(rel_path);
  found->confidence = std::max(found->confidence, confidence);
}

// The two texts a stem's path is searched in for a track key: the path with its separators as spaces, and its
// words joined by spaces (so a camel-case name is found too).
std::pair<std::string, std::string> stem_search_texts(std::string_view rel_path) {
  std::string spaced = file_name_key(rel_path);
  std::replace_if(
      spaced.begin(), spaced.end(), [](char c) { return c == '_' || c == '-' || c == '.'; }, ' ');
  std::string flat(rel_path);
  std::replace(flat.begin(), flat.end(), '/', ' ');
  std::string words;
  for (const auto& token : name_tokens(flat)) {
    if (!words.empty()) words += ' ';
    words += token;
  }
  return {std::move(spaced), file_name_key(words)};
}

}  // namespace

std::vector<std::string> name_tokens(std::string_view name) {
  std::vector<std::string> tokens;
  std::string current;
  std::optional<char32_t> previous;
  for (std::size_t pos = 0; pos < name.size();) {
    const char32_t c = next_code_point(name, pos);
    // An accent written apart (a name made on a Mac) stays in the word it marks, and the letter before it stays the
    // one a case step is read from.
    if (!current.empty() && !is_word_character(c) && is_joining_mark(c)) {
      append_utf8(current, c);
      continue;
    }
    if (!is_word_character(c)) {
      if (!current.empty()) tokens.push_back(std::exchange(current, {}));
      previous = c;
      continue;
    }
    if (!current.empty() && previous) {
      const bool case_step = is_lowercase(*previous) && is_uppercase(c);
      const bool number_starts = is_alphabetic(*previous) && is_ascii_digit(c) && current != "v" && current != "V";
      if (case_step || number_starts) tokens.push_back(std::exchange(current, {}));
    }
    append_utf8(current, c);
    previous = c;
  }
  if (!current.empty()) tokens.push_back(std::move(current));
  return tokens;
}

bool is_stem_path(std::string_view rel_path) {
  std::vector<std::string_view> parts;
  for (std::size_t start = 0;;) {
    const auto slash = rel_path.find('/', start);
    parts.push_back(rel_path.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start));
    if (slash == std::string_view::npos) break;
    start = slash + 1;
  }
  for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
    const std::string folder = unicode_lower(parts[i]);
    if (folder.find("stem") != std::string::npos || folder == "multitrack" || folder == "multitracks") return true;
  }
  for (const auto& token : name_tokens(without_extension(parts.back()))) {
    const std::string word = unicode_lower(token);
    if (word == "stem" || word == "stems") return true;
  }
  return false;
}

VersionGuess guess_version(std::string_view file_name, std::optional<double> duration_secs) {
  const std::string_view stem = without_extension(file_name);
  NameWords words(stem);
  Verdict verdict;
  apply_word_rules(words, verdict);
  apply_alternate_rule(words, verdict);
  apply_cutdown_rule(words, verdict, duration_secs);
  apply_full_mix_rule(words, verdict);
  std::sort(verdict.kinds.begin(), verdict.kinds.end());
  verdict.kinds.erase(std::unique(verdict.kinds.begin(), verdict.kinds.end()), verdict.kinds.end());
  consume_keys_beside_tempo(words);
  consume_track_number(stem, words);
  std::string track = track_name(stem, words);
  std::string key = file_name_key(track);
  return VersionGuess{std::move(verdict.kinds), verdict.confidence, sentence(verdict.reasons), std::move(track),
                      std::move(key)};
}

Grouping group_tracks(std::span<const GroupEntry> entries, std::span<const VersionKind> required) {
  Grouping grouping;
  auto& tracks = grouping.tracks;
  for (const auto& entry : entries) {
    if (entry.is_stem) continue;
    auto track = std::find_if(tracks.begin(), tracks.end(),
                              [&](const TrackVersions& t) { return t.track_key == entry.guess.track_key; });
    if (track == tracks.end()) {
      tracks.push_back(TrackVersions{entry.guess.track, entry.guess.track_key, {}, {}, {}});
      track = std::prev(tracks.end());
    }
    // The first name written with capitals wins over one in lower case alone.
    if (!has_upper(track->track) && has_upper(entry.guess.track)) track->track = entry.guess.track;
    for (const auto kind : entry.guess.kinds) add_kind(*track, kind, entry.rel_path, entry.guess.confidence);
  }
  for (const auto& entry : entries) {
    if (!entry.is_stem) continue;
    const auto [spaced, words] = stem_search_texts(entry.rel_path);
    TrackVersions* best = nullptr;
    for (auto& track : tracks) {
      if (track.track_key.empty()) continue;
      if (spaced.find(track.track_key) == std::string::npos && words.find(track.track_key) == std::string::npos) {
        continue;
      }
      // Between keys of one length the later track wins.
      if (best == nullptr || track.track_key.size() >= best->track_key.size()) best = &track;
    }
    if (best == nullptr && tracks.size() == 1) best = &tracks.front();
    if (best != nullptr) {
      best->stems.push_back(entry.rel_path);
    } else {
      grouping.loose_stems.push_back(entry.rel_path);
    }
  }
  for (auto& track : tracks) {
    std::stable_sort(track.found.begin(), track.found.end(),
                     [](const FoundVersion& a, const FoundVersion& b) { return a.kind < b.kind; });
    for (const auto kind : required) {
      const bool found = std::any_of(track.found.begin(), track.found.end(),
                                     [&](const FoundVersion& version) { return version.kind == kind; });
      if (!found) track.missing.push_back(kind);
    }
  }
  std::stable_sort(tracks.begin(), tracks.end(),
                   [](const TrackVersions& a, const TrackVersions& b) { return a.track_key < b.track_key; });
  return grouping;
}

}  // namespace vorn::delivery
