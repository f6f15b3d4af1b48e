/*
 * Finds what a stem is from its name by searching the lower-cased name with fixed ICU patterns,
 * where the first pattern found decides. Each pattern is compiled on first use into a
 * function-local static and then only read, while every search builds its own matcher, so threads
 * can share them. `shared_word_run` does the counting for `strip_shared_leading_words`, whose
 * result is meant to be passed to the role test. All text crosses from UTF-8 to ICU's UTF-16 and
 * back through two small helpers.
 */
#include "core/structure/stem_roles.hpp"

#include <unicode/regex.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <cstdlib>

#include "core/base/text.hpp"

namespace vorn::structure {

// Defined here so that the ICU types stay out of the header.
struct NamePattern::Compiled {
  std::unique_ptr<icu::RegexPattern> pattern;
};

namespace {

// The bytes are made valid UTF-8 first. The `StringPiece` only borrows `valid`, which lives until
// the conversion has copied it.
icu::UnicodeString unicode_text(std::string_view text) {
  const std::string valid = utf8_lossy(text);
  return icu::UnicodeString::fromUTF8(icu::StringPiece(valid.data(), static_cast<std::int32_t>(valid.size())));
}

std::string utf8_text(const icu::UnicodeString& text) {
  std::string out;
  text.toUTF8String(out);
  return out;
}

// Matched against the lower-cased name; the order of the list is the order of the tests.
constexpr std::u16string_view kSkipWords =
    u"click|count[ _-]?in|metronome|\\bcue\\b|guide|cues?\\b|reference|\\bref\\b";

// One row of the role test. Two rows may carry the same role, which lets a role be tested at two
// places in the order.
struct RoleWords {
  std::string_view role;
  std::u16string_view pattern;
};

// Row order decides names that fit several rows. Pads come twice: the whole word "pad" beats lead,
// so "Pad Lead" is pads, while the looser words wait until after lead, keys and guitar, so "Synth
// Lead" is lead.
constexpr RoleWords kRoleWords[] = {
    {kRoleVocal,
     u"vocal|vox|voice|(^|[^a-z])sing(s|er|ers|ing)?([^a-z]|$)|singer|leadsing|choir|adlib|\\bbvs?\\b|"
     u"\\bbgvs?\\d*\\b|\\bbgv|backing v|harmony|\\bharm\\b|\\blv\\b"},
    {kRoleDrums,
     u"drum|perc|kick|snare|\\bsn\\b|\\bsnr\\b|hat|cymbal|\\btoms?\\b|tom \\d|clap|\\boh\\b|overhead|\\bride\\b|"
     u"room|crash|china|splash|stick|crotch|crotale|cowbell|shaker|tamb|conga|bongo|loop|"
     u"(^|[^a-z])beats?([^a-z]|$)|breakbeat|backbeat|\\bkit\\b"},
    {kRoleBass, u"bass|808|\\bsub\\b"},
    {kRolePads, u"\\bpads?\\b"},
    {kRoleLead, u"lead|brass|reed|pipe|sax|trumpet|horn|flute|melody|solo|whistle"},
    {kRoleKeys, u"piano|organ|\\bb3\\b|hammond|wurli|clav|key|rhodes|chromatic|bell|mallet|marimba|vibra|epiano|casio"},
    {kRoleGuitar, u"guitar|gtr|\\begt|\\bagt|\\begtr|\\bagtr|elec|acoustic"},
    // There is no strings role: strings, orchestra and synths play the part pads do.
    {kRolePads, u"string|cello|viola|violin|\\bvln|orch|pad|ensemble|synth"},
    {kRoleFx, u"fx|sfx|effect|riser|impact|sweep|noise|sound effects"},
};

constexpr std::size_t kRoleCount = std::size(kRoleWords);

const NamePattern& skip_pattern() {
  static const NamePattern pattern(kSkipWords);
  return pattern;
}

// The first call compiles every row, in row order, so `i` indexes both lists and must be below
// `kRoleCount`. The patterns sit behind pointers because a `NamePattern` can be neither copied nor
// moved.
const NamePattern& role_pattern(std::size_t i) {
  static const std::vector<std::unique_ptr<NamePattern>> patterns = [] {
    std::vector<std::unique_ptr<NamePattern>> made;
    for (const auto& words : kRoleWords) made.push_back(std::make_unique<NamePattern>(words.pattern));
    return made;
  }();
  return *patterns[i];
}

// Any character outside a to z bounds the words, so "Vocal_FX" and "Delay2" are returns and "Reverberation" isn't.
const NamePattern& fx_return_pattern() {
  // The last alternative needs no boundary after it, so "vocal_fxbus" counts too, where the
  // bounded list would refuse the "b" that follows.
  static const NamePattern pattern(u"(^|[^a-z])(fx|sfx|verb|reverb|rvb|delay|dly|echo|return|ret)([^a-z]|$)|_fx");
  return pattern;
}

bool is_role_separator(char c) { return c == '_' || c == '-' || c == '.'; }

bool is_word_separator(char c) { return c == ' ' || c == '+' || c == '-' || c == '.' || c == '_'; }

// Empty pieces are dropped, so "Kick - In" gives "Kick" and "In". The loop runs one step past the
// last character so that the end of the name closes the last word.
std::vector<std::string> words_of(std::string_view name) {
  std::vector<std::string> words;
  std::size_t start = 0;
  for (std::size_t i = 0; i <= name.size(); ++i) {
    if (i == name.size() || is_word_separator(name[i])) {
      if (i > start) words.emplace_back(name.substr(start, i - start));
      start = i + 1;
    }
  }
  return words;
}

}  // namespace

// Compiled without flags, so matching is case-sensitive: the role and return tests lower-case the
// name before searching.
NamePattern::NamePattern(std::u16string_view pattern) : compiled_(std::make_unique<Compiled>()) {
  UErrorCode status = U_ZERO_ERROR;
  UParseError where;
  const icu::UnicodeString text(pattern.data(), static_cast<std::int32_t>(pattern.size()));
  compiled_->pattern.reset(icu::RegexPattern::compile(text, 0, where, status));
  if (U_FAILURE(status)) std::abort();
}

// Defined where `Compiled` is complete, which the `unique_ptr` needs to delete it.
NamePattern::~NamePattern() = default;

// The matcher refers to `unicode` without copying it, so the string has to outlive the matcher. A
// matcher that can't be made counts as no match.
bool NamePattern::found_in(std::string_view text) const {
  const icu::UnicodeString unicode = unicode_text(text);
  UErrorCode status = U_ZERO_ERROR;
  const std::unique_ptr<icu::RegexMatcher> matcher(compiled_->pattern->matcher(unicode, status));
  if (U_FAILURE(status)) return false;
  return matcher->find();
}

std::optional<std::vector<std::optional<std::string>>> NamePattern::first_match(std::string_view text) const {
  const icu::UnicodeString unicode = unicode_text(text);
  UErrorCode status = U_ZERO_ERROR;
  const std::unique_ptr<icu::RegexMatcher> matcher(compiled_->pattern->matcher(unicode, status));
  if (U_FAILURE(status) || !matcher->find()) return std::nullopt;
  std::vector<std::optional<std::string>> groups;
  // Group 0 is the whole match, so the list is one longer than the pattern's group count. A start
  // of -1 marks a group that took no part, kept apart from one that matched empty text.
  for (std::int32_t g = 0; g <= matcher->groupCount(); ++g) {
    const std::int32_t start = matcher->start(g, status);
    if (U_FAILURE(status)) return std::nullopt;
    if (start < 0) {
      groups.emplace_back();
    } else {
      groups.emplace_back(utf8_text(matcher->group(g, status)));
    }
  }
  return groups;
}

// The result is built by hand, so `with` goes in literally and a "$1" in it is no group reference.
// `kept_from` is the end of the last match: replacing digits in "a1b2" by "-" copies "a", "-",
// "b", "-" and then an empty tail. An ICU error gives the text back unchanged.
std::string NamePattern::replace_all(std::string_view text, std::string_view with) const {
  const icu::UnicodeString unicode = unicode_text(text);
  UErrorCode status = U_ZERO_ERROR;
  const std::unique_ptr<icu::RegexMatcher> matcher(compiled_->pattern->matcher(unicode, status));
  if (U_FAILURE(status)) return std::string(text);
  icu::UnicodeString out;
  std::int32_t kept_from = 0;
  const icu::UnicodeString replacement = unicode_text(with);
  while (matcher->find()) {
    const std::int32_t start = matcher->start(status);
    const std::int32_t end = matcher->end(status);
    if (U_FAILURE(status)) return std::string(text);
    out.append(unicode, kept_from, start - kept_from).append(replacement);
    kept_from = end;
  }
  out.append(unicode, kept_from, unicode.length() - kept_from);
  return utf8_text(out);
}

std::string_view stem_role_from_name(std::string_view name) {
  const std::string lower = unicode_lower(name);
  // Before the separators become spaces, so that "_" is still a word character for the skip words' boundaries.
  if (skip_pattern().found_in(lower)) return kRoleSkip;
  std::string spaced;
  spaced.reserve(lower.size());
  // A run of separators becomes one space, so "kick__in" reads "kick in". Going byte by byte is
  // fine in UTF-8, since the separators are ASCII and never occur inside a longer character.
  for (std::size_t i = 0; i < lower.size(); ++i) {
    if (!is_role_separator(lower[i])) {
      spaced.push_back(lower[i]);
    } else if (i == 0 || !is_role_separator(lower[i - 1])) {
      spaced.push_back(' ');
    }
  }
  for (std::size_t i = 0; i < kRoleCount; ++i) {
    if (role_pattern(i).found_in(spaced)) return kRoleWords[i].role;
  }
  return kRoleOther;
}

std::size_t shared_word_run(std::span<const std::vector<std::string>> words, WordEnd end, std::size_t limit) {
  if (limit == 0) return 0;
  if (words.empty()) return limit;
  // Position 0 is the outermost word at the chosen end. Callers check the list's size first, as
  // `list.size() - 1 - i` would wrap on a shorter list.
  const auto at = [end](const std::vector<std::string>& list, std::size_t i) -> const std::string& {
    return end == WordEnd::Front ? list[i] : list[list.size() - 1 - i];
  };
  for (std::size_t i = 0; i < limit; ++i) {
    // A list with no word left at this position ends the run like a word that differs.
    if (words.front().size() <= i) return i;
    const std::string& first = at(words.front(), i);
    for (const auto& list : words) {
      if (list.size() <= i || at(list, i) != first) return i;
    }
  }
  return limit;
}

std::vector<std::string> strip_shared_leading_words(std::span<const std::string> names) {
  std::vector<std::string> copies(names.begin(), names.end());
  if (names.size() < 3) return copies;
  std::vector<std::vector<std::string>> words;
  std::vector<std::vector<std::string>> lower;
  words.reserve(names.size());
  lower.reserve(names.size());
  std::size_t fewest = SIZE_MAX;
  for (const auto& name : names) {
    words.push_back(words_of(name));
    auto& folded = lower.emplace_back();
    // The folded words serve the comparison only. They line up one to one with `words`, from which
    // the result is joined.
    for (const auto& word : words.back()) folded.push_back(unicode_lower(word));
    fewest = std::min(fewest, words.back().size());
  }
  // Also keeps `fewest - 1` below from wrapping round.
  if (fewest == 0) return copies;
  // One word of the shortest name is held back, and the back run gets only what the front run
  // left, so the two can't overlap. For "Song Kick Mix", "Song Snare Mix" and "Song Bass Mix",
  // `fewest` is 3, the front run may take 2 and takes 1, the back run may take 1 and takes it,
  // leaving "Kick", "Snare" and "Bass".
  const std::size_t front = shared_word_run(lower, WordEnd::Front, fewest - 1);
  const std::size_t back = shared_word_run(lower, WordEnd::Back, fewest - 1 - front);
  std::vector<std::string> shortened;
  shortened.reserve(names.size());
  for (const auto& list : words) {
    std::string joined;
    // `front + back` is at most `fewest - 1`, so the bound can't wrap and at least one word is
    // joined.
    for (std::size_t i = front; i < list.size() - back; ++i) {
      if (!joined.empty()) joined.push_back(' ');
      joined += list[i];
    }
    shortened.push_back(std::move(joined));
  }
  return shortened;
}

// Separators stay as they are here, because the pattern's "_fx" alternative needs the underscore.
bool is_fx_return(std::string_view name) { return fx_return_pattern().found_in(unicode_lower(name)); }

}  // namespace vorn::structure
