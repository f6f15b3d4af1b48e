#pragma once

// The musical role of a stem from its name alone, and the shortening of a set of names by the words they all share,
// which comes first so that a song title or a version suffix in every name doesn't decide the roles.

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vorn::structure {

// The role words. "skip" marks a track that is not part of the music (a click, count-in, cue, guide or reference);
// "other" is a name nothing recognises. The other nine also name the stem groups of the analysis.
inline constexpr std::string_view kRoleSkip = "skip";
inline constexpr std::string_view kRoleVocal = "vocal";
inline constexpr std::string_view kRoleDrums = "drums";
inline constexpr std::string_view kRoleBass = "bass";
inline constexpr std::string_view kRolePads = "pads";
inline constexpr std::string_view kRoleLead = "lead";
inline constexpr std::string_view kRoleKeys = "keys";
inline constexpr std::string_view kRoleGuitar = "guitar";
inline constexpr std::string_view kRoleFx = "fx";
inline constexpr std::string_view kRoleOther = "other";

// The order groups are always listed in, whatever the order of the stems.
inline constexpr std::array<std::string_view, 9> kGroupOrder = {
    kRoleDrums, kRoleBass, kRoleKeys, kRoleGuitar, kRolePads, kRoleLead, kRoleVocal, kRoleFx, kRoleOther};

// The role of a stem's name: the first of skip, vocal, drums, bass, pads, lead, keys, guitar, strings (as "pads")
// and fx whose words the lower-cased name holds, else "other". The order settles overlaps: a lead vocal is a vocal,
// a bass drum drums, an electric piano keys, a guide vocal a track to skip.
[[nodiscard]] std::string_view stem_role_from_name(std::string_view name);

// Which end of the names `shared_word_run` compares from.
enum class WordEnd : std::uint8_t { Front, Back };

// How many words, up to `limit`, every list shares at `end` (compared byte for byte, so callers pass lower-cased
// words); a list that runs out of words ends the run there. No lists share `limit` words.
[[nodiscard]] std::size_t shared_word_run(std::span<const std::vector<std::string>> words, WordEnd end,
                                          std::size_t limit);

// The names without the words all of them share at the front and then at the back, compared without regard to
// case, always leaving at least one word of every name; the words kept are joined by single spaces in their own
// case. Words are the pieces between spaces, "+", "-", "." and "_". Fewer than three names, or a name without a
// word, come back unchanged.
[[nodiscard]] std::vector<std::string> strip_shared_leading_words(std::span<const std::string> names);

// One of this area's fixed name patterns, compiled once by ICU, whose `\b`, `\d` and `\s` follow Unicode (RE2's
// are ASCII). Written in the Perl-style dialect; a pattern matches when it is found anywhere in the text. Shared
// read-only across threads: every use makes its own matcher. Texts are UTF-8, invalid bytes read as U+FFFD.
class NamePattern {
 public:
  // Aborts on a pattern ICU refuses: the patterns are fixed texts of the program.
  explicit NamePattern(std::u16string_view pattern);
  ~NamePattern();
  NamePattern(const NamePattern&) = delete;
  NamePattern& operator=(const NamePattern&) = delete;

  [[nodiscard]] bool found_in(std::string_view text) const;
  // The groups of the first match (leftmost, and leftmost-first among alternatives), each absent when it took no
  // part in it; absent when nothing matches.
  [[nodiscard]] std::optional<std::vector<std::optional<std::string>>> first_match(std::string_view text) const;
  // The text with every match replaced by `with`.
  [[nodiscard]] std::string replace_all(std::string_view text, std::string_view with) const;

 private:
  struct Compiled;
  std::unique_ptr<Compiled> compiled_;
};

// Whether a name is an effects return (a reverb, delay or echo return, "FX Return") rather than a dry part.
[[nodiscard]] bool is_fx_return(std::string_view name);

}  // namespace vorn::structure
