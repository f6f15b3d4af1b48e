#include "core/spec/naming_pattern.hpp"

#include <re2/re2.h>

#include <algorithm>
#include <array>
#include <utility>
#include <vector>

#include "core/base/file_names.hpp"
#include "core/base/text.hpp"

namespace vorn::delivery {

namespace {

// RE2's \d and \s are ASCII only; a name's digits are any Unicode decimal digits and its spaces the Unicode
// White_Space set, so both are written out.
#define VORN_DIGIT R"(\p{Nd})"
#define VORN_SPACE \
  R"([\x{09}-\x{0D}\x{20}\x{85}\x{A0}\x{1680}\x{2000}-\x{200A}\x{2028}\x{2029}\x{202F}\x{205F}\x{3000}])"

struct Field {
  std::string_view name;
  std::string_view piece;
  bool captured;  // its piece is a group named after the field, which one expression may hold only once
};

constexpr std::array kFields{
    Field{"title", "(?P<title>.+?)", true},
    Field{"version", R"((?P<version>[^_\-]+?))", true},
    Field{"bpm", "(?P<bpm>" VORN_DIGIT "{2,3}(?:\\." VORN_DIGIT "+)?)", true},
    Field{"key", "(?P<key>[A-G](?:#|b|♯|♭)?" VORN_SPACE "?(?:m|min|minor|maj|major)?)", true},
    Field{"n", VORN_DIGIT "+", false},
    Field{"isrc", "(?P<isrc>[A-Z]{2}-?[A-Z0-9]{3}-?" VORN_DIGIT "{2}-?" VORN_DIGIT "{5})", true},
    Field{"any", ".*?", false},
};

#undef VORN_SPACE
#undef VORN_DIGIT

// The fields that are captured, in the order of `NameFields`.
constexpr std::array<std::optional<std::string> NameFields::*, 5> kCaptured{
    &NameFields::title, &NameFields::version, &NameFields::bpm, &NameFields::key, &NameFields::isrc};
constexpr std::array<std::string_view, 5> kCapturedNames{"title", "version", "bpm", "key", "isrc"};

constexpr std::string_view kEmpty = "The naming pattern is empty.";
constexpr std::string_view kNoClosingBrace = "A { in the naming pattern has no closing }.";
constexpr std::string_view kNoOpeningBrace = "A } in the naming pattern has no opening {.";
constexpr std::string_view kUnreadable = "The naming pattern couldn't be read.";

std::string too_long_sentence() {
  return "The naming pattern is too long (more than " + grouped_digits(kMaxNamingPatternChars) + " characters).";
}

std::string unknown_field_sentence(std::string_view lower_name) {
  return "The naming pattern uses {" + std::string(lower_name) +
         "}, which Vorn doesn't know. Use title, version, bpm, key, n, isrc or any.";
}

bool only_white_space(std::string_view text) {
  std::size_t pos = 0;
  while (pos < text.size()) {
    if (!is_unicode_space(next_code_point(text, pos))) {
      return false;
    }
  }
  return true;
}

const Field* field_named(std::string_view lower_name) {
  for (const auto& field : kFields) {
    if (field.name == lower_name) {
      return &field;
    }
  }
  return nullptr;
}

std::string escaped(std::string_view literal) {
  return RE2::QuoteMeta(re2::StringPiece(literal.data(), literal.size()));
}

struct Built {
  std::string expression;
  bool repeats_a_group = false;  // a captured field used twice: the expression can't be compiled
};

// The expression for `pattern`, or the sentence refusing it; the braces are read left to right and the first
// fault ends the reading.
std::expected<Built, std::string> expression_of(std::string_view pattern) {
  Built built;
  std::string& expression = built.expression;
  expression = "(?i)^";
  std::vector<const Field*> groups;
  std::string_view rest = pattern;
  for (;;) {
    const auto open = rest.find('{');
    const std::string_view literal = rest.substr(0, open);
    if (literal.find('}') != std::string_view::npos) {
      return std::unexpected(std::string(kNoOpeningBrace));
    }
    expression += escaped(literal);
    if (open == std::string_view::npos) {
      break;
    }
    const auto close = rest.find('}', open + 1);
    if (close == std::string_view::npos) {
      return std::unexpected(std::string(kNoClosingBrace));
    }
    const std::string name = unicode_lower(rest.substr(open + 1, close - open - 1));
    const Field* field = field_named(name);
    if (field == nullptr) {
      return std::unexpected(unknown_field_sentence(name));
    }
    if (field->captured) {
      built.repeats_a_group = built.repeats_a_group || std::ranges::find(groups, field) != groups.end();
      groups.push_back(field);
    }
    expression += field->piece;
    rest.remove_prefix(close + 1);
  }
  expression += '$';
  return built;
}

}  // namespace

NamingPatternParts split_naming_pattern(std::string_view pattern) {
  const auto dot = pattern.rfind('.');
  if (dot == std::string_view::npos || only_white_space(pattern.substr(0, dot))) return {.name = pattern};
  const auto extension = pattern.substr(dot + 1);
  if (!is_audio_extension(extension)) return {.name = pattern};
  return {.name = pattern.substr(0, dot), .extension = extension};
}

struct NamingPattern::Compiled {
  std::string expression;
  std::string extension;
  RE2 re;
  // The capture number of each field of `kCaptured`, 0 for a field the pattern doesn't use.
  std::array<int, kCaptured.size()> groups{};

  explicit Compiled(std::string text, std::string_view written_extension, const RE2::Options& options)
      : expression(std::move(text)), extension(written_extension), re(expression, options) {}
};

NamingPattern::NamingPattern(std::shared_ptr<const Compiled> compiled) : compiled_(std::move(compiled)) {}

const std::string& NamingPattern::expression() const { return compiled_->expression; }

std::string_view NamingPattern::extension() const { return compiled_->extension; }

bool NamingPattern::takes_extension(std::string_view extension) const {
  return compiled_->extension.empty() || ascii_lower(extension) == ascii_lower(compiled_->extension);
}

bool NamingPattern::matches(std::string_view name) const {
  const std::string text = utf8_lossy(name);
  return RE2::FullMatch(text, compiled_->re);
}

std::optional<NameFields> NamingPattern::match(std::string_view name) const {
  const std::string text = utf8_lossy(name);
  const RE2& re = compiled_->re;
  std::vector<re2::StringPiece> captures(static_cast<std::size_t>(re.NumberOfCapturingGroups()) + 1);
  if (!re.Match(text, 0, text.size(), RE2::ANCHOR_BOTH, captures.data(), static_cast<int>(captures.size()))) {
    return std::nullopt;
  }
  NameFields fields;
  for (std::size_t i = 0; i < kCaptured.size(); ++i) {
    const int group = compiled_->groups[i];
    if (group > 0) {
      const auto& capture = captures[static_cast<std::size_t>(group)];
      fields.*kCaptured[i] = std::string(capture.data(), capture.size());
    }
  }
  return fields;
}

std::expected<NamingPattern, std::string> compile_naming_pattern(std::string_view pattern) {
  if (only_white_space(pattern)) {
    return std::unexpected(std::string(kEmpty));
  }
  if (code_point_count(pattern) > kMaxNamingPatternChars) {
    return std::unexpected(too_long_sentence());
  }
  const auto parts = split_naming_pattern(pattern);
  auto built = expression_of(parts.name);
  if (!built) {
    return std::unexpected(std::move(built).error());
  }
  // This RE2 takes two groups of one name and answers for only one of them, so a repeated field is refused here,
  // where the whole pattern has been read and no other fault was found.
  if (built->repeats_a_group) {
    return std::unexpected(std::string(kUnreadable));
  }

  RE2::Options options;
  options.set_log_errors(false);
  auto compiled = std::make_shared<NamingPattern::Compiled>(std::move(built->expression), parts.extension, options);
  // Text that isn't UTF-8 in the pattern is what the engine itself refuses.
  if (!compiled->re.ok()) {
    return std::unexpected(std::string(kUnreadable));
  }
  const auto& named = compiled->re.NamedCapturingGroups();
  for (std::size_t i = 0; i < kCaptured.size(); ++i) {
    const auto found = named.find(std::string(kCapturedNames[i]));
    compiled->groups[i] = found == named.end() ? 0 : found->second;
  }
  return NamingPattern(std::move(compiled));
}

std::optional<std::string> naming_pattern_caution(std::string_view pattern) {
  // Only literal text can hold one: a field name holding one isn't a field, and the pattern isn't read at all. A
  // "/" is told first wherever it stands, as no system takes it.
  if (no_name_fits_naming_pattern(pattern)) {
    return std::string(
        "The naming pattern puts a \"/\" in file names, which no file name can hold: no file will fit "
        "it, and Make it pass can't rename files to it. Ask for a corrected spec.");
  }
  const auto found = pattern.find_first_of("\\<>:\"|?*");
  if (found == std::string_view::npos) return std::nullopt;
  return "The naming pattern puts a \"" + std::string(1, pattern[found]) +
         "\" in file names, which Windows doesn't allow: Make it pass won't rename files to it, and a file that fits "
         "it can't be copied to Windows. Ask for a corrected spec.";
}

bool no_name_fits_naming_pattern(std::string_view pattern) { return pattern.find('/') != std::string_view::npos; }

}  // namespace vorn::delivery
