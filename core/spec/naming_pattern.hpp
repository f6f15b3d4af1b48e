#pragma once

// A delivery spec's file-naming pattern, such as "{title}_{version}_{bpm}": literal text with fields in braces,
// turned into one expression that a whole name must fit, letter case aside. The fields:
//
//   {title}    anything, as short as possible                          captured as `title`
//   {version}  no "_" and no "-", as short as possible                  captured as `version`
//   {bpm}      two or three digits, optionally a point and more         captured as `bpm`
//   {key}      A to G, then optionally an accidental, a space, a mode   captured as `key` ("F#m", "B♭ minor")
//   {n}        one or more digits
//   {isrc}     an ISRC, each of its three joins optionally a hyphen     captured as `isrc`
//   {any}      anything, as short as possible
//
// A pattern may end in an audio file extension (".wav", ".AIF"): the rest of it then stands for the file name without
// its extension, as a pattern without one does, and the file's own extension must be that one, letter case aside.
//
// Field names are read without regard to case. A captured field may be used once in a pattern; {n} and {any} any
// number of times. Braces have no escape. Digits and spaces are those of any script. Patterns come from other
// people's specs, so they are compiled with a linear-time engine: however hostile the pattern, matching a name
// takes time in proportion to the name's length times the (capped) pattern's.

#include <cstddef>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace vorn::delivery {

// The longest naming pattern taken, in characters. File names stop at 255 characters, so a longer pattern names
// nothing a delivery holds; the cap keeps a pattern from a given spec from costing more than a few kilobytes.
inline constexpr std::size_t kMaxNamingPatternChars = 1000;

// What a name that fits a pattern holds in the pattern's captured fields; a field the pattern doesn't use is
// absent. Digits, accidentals and letter case are as the name wrote them.
struct NameFields {
  std::optional<std::string> title;
  std::optional<std::string> version;
  std::optional<std::string> bpm;
  std::optional<std::string> key;
  std::optional<std::string> isrc;

  bool operator==(const NameFields&) const = default;
};

// A naming pattern split where the audio extension it ends with starts: "{title}_{version}.wav" is the name
// "{title}_{version}" and the extension "wav". A pattern that ends in no audio extension, or is nothing but one
// (".wav"), is all name.
struct NamingPatternParts {
  std::string_view name;
  std::string_view extension;  // as the pattern writes it, without its dot; empty when it writes none
};

[[nodiscard]] NamingPatternParts split_naming_pattern(std::string_view pattern);

// A compiled naming pattern. Copies share the one compiled expression; any thread may match with it at the same
// time. Names are read as UTF-8, each invalid byte as U+FFFD.
class NamingPattern {
 public:
  // The expression the pattern's name became: "(?i)^", then each stretch of it, literal text escaped or a field's
  // piece, then "$".
  const std::string& expression() const;

  // The audio extension the pattern ends with, as written and without its dot; empty when it writes none.
  std::string_view extension() const;

  // Whether a file whose extension (without its dot) is `extension` may fit: any file when the pattern writes no
  // extension, else one with the pattern's, letter case aside.
  bool takes_extension(std::string_view extension) const;

  // Whether the whole of `name`, a file name without its extension, fits the pattern's name.
  bool matches(std::string_view name) const;

  // The captured fields of `name`, or none when it doesn't fit.
  std::optional<NameFields> match(std::string_view name) const;

 private:
  struct Compiled;
  explicit NamingPattern(std::shared_ptr<const Compiled> compiled);
  friend std::expected<NamingPattern, std::string> compile_naming_pattern(std::string_view pattern);

  std::shared_ptr<const Compiled> compiled_;
};

// Compiles `pattern`, or refuses it with one sentence for the user, the first fault found:
//   "The naming pattern is empty."                      (nothing but white space)
//   "The naming pattern is too long (more than 1,000 characters)."
//   "A } in the naming pattern has no opening {."
//   "A { in the naming pattern has no closing }."
//   "The naming pattern uses {mix}, which Vorn doesn't know. Use title, version, bpm, key, n, isrc or any."
//   "The naming pattern couldn't be read."              (a captured field used twice)
// The sentences are the problems a spec lists as they stand, not error values. Nothing is kept between calls:
// callers that match many names compile once and reuse the pattern.
[[nodiscard]] std::expected<NamingPattern, std::string> compile_naming_pattern(std::string_view pattern);

// What to tell the user of a pattern that puts in file names a character Vorn never writes in one, or none when it
// puts none: no file name can hold a "/", and Windows refuses \ < > : " | ? *, so the names Make it pass gives are
// made without them. Such a pattern is still read, as it always was (refusing it would stop specs that open today
// from opening), but whoever delivers to it must hear that no name Vorn gives can fit it.
[[nodiscard]] std::optional<std::string> naming_pattern_caution(std::string_view pattern);

// Whether no file name can fit `pattern` at all: it puts a "/" in every name, which no system lets a name hold.
[[nodiscard]] bool no_name_fits_naming_pattern(std::string_view pattern);

}  // namespace vorn::delivery
