// Names in the fixed copy: a delivered file renamed to the spec's naming pattern when its name doesn't fit, and
// one output path per file, never shared with another output whatever the letter case.

#include <cmath>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "core/base/file_names.hpp"
#include "core/base/text.hpp"
#include "core/base/text_forms.hpp"
#include "core/check/versions.hpp"
#include "core/fix/plan_state.hpp"
#include "core/lexicon/tempo_key.hpp"
#include "core/spec/naming_pattern.hpp"

namespace vorn::fix {

namespace {

using delivery::VersionKind;
using metadata::TagField;

// A path split at its last "/" and its name at the name's last dot: "Mixes/Song.wav" is folder "Mixes", base
// "Song" and extension "wav".
struct PathParts {
  std::string_view folder;
  std::string_view name;
  std::string_view base;
  std::optional<std::string_view> extension;  // none when the name has no dot
};

PathParts parts_of(std::string_view path) {
  PathParts parts;
  const auto slash = path.rfind('/');
  parts.folder = slash == std::string_view::npos ? std::string_view{} : path.substr(0, slash);
  parts.name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  const auto dot = parts.name.rfind('.');
  parts.base = dot == std::string_view::npos ? parts.name : parts.name.substr(0, dot);
  if (dot != std::string_view::npos) parts.extension = parts.name.substr(dot + 1);
  return parts;
}

std::string joined_path(std::string_view folder, std::string_view name) {
  return folder.empty() ? std::string(name) : fmt::format("{}/{}", folder, name);
}

std::string with_extension(std::string_view base, std::optional<std::string_view> extension) {
  return extension ? fmt::format("{}.{}", base, *extension) : std::string(base);
}

std::optional<std::string_view> version_word(VersionKind kind, bool alone) {
  switch (kind) {
    case VersionKind::FullMix: return alone ? std::optional<std::string_view>{"Full Mix"} : std::nullopt;
    case VersionKind::Instrumental: return "Instrumental";
    case VersionKind::Underscore: return "Underscore";
    case VersionKind::Clean: return "Clean";
    case VersionKind::Explicit: return "Explicit";
    case VersionKind::ACappella: return "Acappella";
    case VersionKind::Cut60: return "60";
    case VersionKind::Cut30: return "30";
    case VersionKind::Cut15: return "15";
    case VersionKind::Alternate: return std::nullopt;
  }
  return std::nullopt;
}

std::optional<std::string> field_value(std::string_view field, const NameValues& values) {
  const auto trimmed = [](std::optional<std::string_view> value) -> std::optional<std::string> {
    if (!value) return std::nullopt;
    const auto text = trim_unicode_space(*value);
    if (text.empty()) return std::nullopt;
    return std::string(text);
  };
  if (field == "title") return trimmed(values.title);
  if (field == "version") return trimmed(values.version);
  if (field == "bpm") return trimmed(values.bpm);
  if (field == "key") return trimmed(values.key);
  if (field == "isrc") return trimmed(values.isrc);
  if (field == "n") return values.has_number ? std::optional{fmt::format("{:02}", values.number)} : std::nullopt;
  if (field == "any") return std::string{};
  return std::nullopt;
}

// The code points of a text with the byte offset of each and of its end.
std::vector<std::size_t> code_point_offsets(std::string_view text) {
  std::vector<std::size_t> offsets;
  for (std::size_t pos = 0; pos < text.size();) {
    offsets.push_back(pos);
    next_code_point(text, pos);
  }
  offsets.push_back(text.size());
  return offsets;
}

// `text` with every occurrence of `word` taken out, letter case aside; what is left keeps its own case.
std::string without_word(std::string_view text, std::string_view word) {
  const auto lowered_word = unicode_lower(word);
  const auto offsets = code_point_offsets(text);
  const auto word_points = code_point_offsets(word).size() - 1;
  const auto points = offsets.size() - 1;
  std::string kept;
  for (std::size_t i = 0; i < points;) {
    if (word_points > 0 && i + word_points <= points &&
        unicode_lower(text.substr(offsets[i], offsets[i + word_points] - offsets[i])) == lowered_word) {
      i += word_points;
      continue;
    }
    kept += text.substr(offsets[i], offsets[i + 1] - offsets[i]);
    ++i;
  }
  return kept;
}

// The text without anything but letters and digits at its ends.
std::string_view trim_to_word_characters(std::string_view text) {
  const auto offsets = code_point_offsets(text);
  const auto is_word_at = [&](std::size_t i) {
    auto pos = offsets[i];
    return is_word_character(next_code_point(text, pos));
  };
  std::size_t first = 0;
  std::size_t last = offsets.size() - 1;
  while (first < last && !is_word_at(first)) ++first;
  while (last > first && !is_word_at(last - 1)) --last;
  return text.substr(offsets[first], offsets[last] - offsets[first]);
}

std::optional<std::string> tag_value(const PlanState& state, const std::string& rel, TagField field) {
  const auto tags = state.current_tags.find(rel);
  if (tags == state.current_tags.end()) return std::nullopt;
  const auto value = tags->second.find(field);
  if (value == tags->second.end()) return std::nullopt;
  return value->second;
}

std::optional<std::string> bpm_value(const PlanState& state, const delivery::FileFacts& facts) {
  if (const auto bpm = lexicon::bpm_from_name(facts.rel_path)) return fmt::format("{}", std::lround(*bpm));
  if (state.options.bpm) return state.options.bpm;
  return tag_value(state, facts.rel_path, TagField::Bpm);
}

std::optional<std::string> key_value(const PlanState& state, const delivery::FileFacts& facts) {
  if (const auto key = lexicon::key_from_name(parts_of(facts.rel_path).base)) {
    return key->mode == lexicon::KeyMode::Minor ? key->tonic + "m" : key->tonic;
  }
  if (state.options.key) return state.options.key;
  return tag_value(state, facts.rel_path, TagField::Key);
}

NameValues name_values(const PlanState& state, const FilePlan& file, const delivery::VersionGuess& guess) {
  const auto& facts = file.facts;
  NameValues values;
  values.title = guess.track;
  if (facts.is_stem) {
    // A stem's own name reads its instrument as part of the title ("Song Bass"): the track it was grouped with
    // names the song, and what its name holds besides is the stem's part.
    if (file.track != nullptr) values.title = file.track->track;
    // Both in one normal form: a stem named on a Mac spells its accents apart (NFD) while the track may not, and
    // the track's name must still come out of the stem's.
    const auto part = without_word(unicode_nfc(parts_of(file.out).base), unicode_nfc(values.title));
    const auto version = std::string(trim_to_word_characters(part));
    if (!version.empty()) values.version = version;
  } else {
    values.version = version_pattern_text(guess.kinds);
  }
  values.bpm = bpm_value(state, facts);
  values.key = key_value(state, facts);
  if (file.track != nullptr) {
    const auto position = position_of_equal_record(state.report.tracks, *file.track);
    values.has_number = position.found;
    values.number = position.looked;
  }
  values.isrc = tag_value(state, facts.rel_path, TagField::Isrc);
  return values;
}

// The name the pattern gives the file, when it fits the pattern and leaves the file read as the same version of
// the same track.
std::optional<std::string> pattern_name(const PlanState& state, const FilePlan& file,
                                        const delivery::VersionGuess& guess, const NameValues& values) {
  const auto& pattern = state.report.spec.naming->pattern;
  auto filled = fill_naming_pattern(pattern, values);
  if (!filled || !state.naming->matches(*filled)) return std::nullopt;
  if (!file.facts.is_stem) {
    const auto again = delivery::guess_version(*filled + ".wav", file.facts.duration_secs);
    if (again.track_key != guess.track_key || again.kinds != guess.kinds) return std::nullopt;
  }
  return filled;
}

std::string naming_refusal(std::string_view pattern, const NameValues& values) {
  // No tempo or key typed in mends a name the pattern asks to hold a character no name Vorn gives holds.
  if (auto caution = delivery::naming_pattern_caution(pattern)) return std::move(*caution);
  const auto lowered = unicode_lower(pattern);
  if (!values.bpm && lowered.find("{bpm}") != std::string::npos) {
    return "Vorn doesn't know this track's tempo for the name: type it in under Make it pass and plan again.";
  }
  if (!values.key && lowered.find("{key}") != std::string::npos) {
    return "Vorn doesn't know this track's key for the name: type it in under Make it pass and plan again.";
  }
  return "Vorn couldn't fill the pattern without changing what the file is read as: rename it yourself.";
}

// The check's own guess when it made one; stems have none, so theirs is read from the name here.
delivery::VersionGuess guess_of(const delivery::FileFacts& facts) {
  return facts.version ? *facts.version : delivery::guess_version(parts_of(facts.rel_path).name, facts.duration_secs);
}

// Whether the check reads a file under `path` as the same versions of the same track as the delivered file.
bool read_as_same(const delivery::FileFacts& facts, std::string_view path) {
  const auto guess = guess_of(facts);
  const auto again = delivery::guess_version(fmt::format("{}.wav", parts_of(path).base), facts.duration_secs);
  return again.track_key == guess.track_key && again.kinds == guess.kinds;
}

void rename_to_pattern(PlanState& state, FilePlan& file) {
  const auto& rule = state.report.spec.naming;
  const auto& facts = file.facts;
  if (!rule || !state.naming || (facts.is_stem && !rule->include_stems)) return;
  const auto out = parts_of(file.out);
  const auto extension = out.extension.value_or("");
  if (!state.naming->takes_extension(extension)) {
    // The extension says what the file is: a name can't be mended by giving an AIFF a ".wav".
    const auto is = extension.empty() ? std::string("has no extension") : fmt::format("stays a .{}", extension);
    add_manual_fix(state.manual, state.handled, delivery::RuleId::Naming, facts.rel_path,
                   fmt::format("Doesn't follow {}", rule->pattern),
                   fmt::format("The pattern ends in .{} and this file {}, so Vorn can't name it to fit: convert it "
                               "yourself, or ask for a corrected spec.",
                               state.naming->extension(), is));
    return;
  }
  if (state.naming->matches(out.base)) return;

  const auto delivered_name = parts_of(facts.rel_path).name;
  const auto guess = guess_of(facts);
  const auto values = name_values(state, file, guess);
  const auto name = pattern_name(state, file, guess, values);
  if (!name) {
    add_manual_fix(state.manual, state.handled, delivery::RuleId::Naming, facts.rel_path,
                   fmt::format("Doesn't follow {}", rule->pattern), naming_refusal(rule->pattern, values));
    return;
  }
  file.named_from = file.out;
  file.out = joined_path(out.folder, with_extension(*name, out.extension));
  file.steps.push_back(
      FixStep{FixStepKind::Rename, delivery::RuleId::Naming, {}, fmt::format("Renamed from {}", delivered_name)});
  state.handled.emplace(delivery::RuleId::Naming, facts.rel_path);
}

}  // namespace

std::optional<std::string> fill_naming_pattern(std::string_view pattern_text, const NameValues& values) {
  // The name without its extension, which every caller adds for the file it makes.
  const auto pattern = delivery::split_naming_pattern(pattern_text).name;
  const auto fill = [&](const NameValues& with) -> std::optional<std::string> {
    std::string filled;
    for (std::size_t pos = 0; pos < pattern.size();) {
      const auto open = pattern.find('{', pos);
      filled += pattern.substr(pos, open == std::string_view::npos ? std::string_view::npos : open - pos);
      if (open == std::string_view::npos) break;
      const auto close = pattern.find('}', open + 1);
      if (close == std::string_view::npos) return std::nullopt;
      const auto value = field_value(pattern.substr(open + 1, close - open - 1), with);
      if (!value) return std::nullopt;
      filled += *value;
      pos = close + 1;
    }
    return std::string(trim_unicode_space(filled));
  };
  if (!fill(values)) return std::nullopt;
  // A long title gives way, so the version and the other fields that tell the files apart stay in the name.
  return safe_file_name_around(values.title, [&](std::string_view title) {
    NameValues with = values;
    with.title = std::string(title);
    // A title cut to nothing leaves no field to fill: the whole name then, which is too long to be picked.
    return fill(with).value_or(*fill(values));
  });
}

std::optional<std::string> version_pattern_text(std::span<const delivery::VersionKind> kinds) {
  if (kinds.empty()) return std::nullopt;
  std::string text;
  for (const auto kind : kinds) {
    if (kind == VersionKind::Alternate) return std::nullopt;
    const auto word = version_word(kind, kinds.size() == 1);
    if (!word) continue;
    if (!text.empty()) text += ' ';
    text += *word;
  }
  return text;
}

std::string claim_output_path(PlanState& state, const std::string& out) {
  // Paths one disk would take for one file (case or accents written apart aside) get their own.
  if (state.taken_paths.insert(file_name_key(out)).second) return out;
  const auto parts = parts_of(out);
  for (std::uint64_t counter = 2;; ++counter) {
    auto candidate =
        joined_path(parts.folder, with_extension(fmt::format("{} {}", parts.base, counter), parts.extension));
    if (state.taken_paths.insert(file_name_key(candidate)).second) return candidate;
  }
}

void claim_file_output(PlanState& state, FilePlan& file) {
  const auto& facts = file.facts;
  auto wanted = file.out;
  file.out = claim_output_path(state, wanted);
  // A stem's part and track come from its folder and its track, not its name alone; and an unnumbered path is
  // read as the name was when it was chosen.
  if (file.out == wanted || facts.is_stem || read_as_same(facts, file.out)) return;
  if (file.named_from) {
    // "Song_Full Mix 2" would be a full mix of a track "Song 2" that has none of the other versions: the copy
    // would fail where the delivery didn't. The file keeps the name it came with, and the user settles the clash.
    state.taken_paths.erase(file_name_key(file.out));
    std::erase_if(file.steps, [](const FixStep& step) { return step.kind == FixStepKind::Rename; });
    add_manual_fix(state.manual, state.handled, delivery::RuleId::Naming, facts.rel_path,
                   fmt::format("Doesn't follow {}", state.report.spec.naming->pattern),
                   fmt::format("The pattern names it {}, as it names another file of the delivery, and with a "
                               "number added it would be read as another track: rename one of the two yourself.",
                               parts_of(wanted).name));
    wanted = *file.named_from;
    file.named_from.reset();
    file.out = claim_output_path(state, wanted);
    if (file.out == wanted || read_as_same(facts, file.out)) return;
  }
  // Nothing names it otherwise: the number stands, and the user hears why the copy has another track.
  state.manual.push_back(ManualFix{
      std::nullopt, facts.rel_path, fmt::format("Goes into the copy as {}", parts_of(file.out).name),
      fmt::format("Another file of the delivery goes into the copy as {}, and with a number added this one is read "
                  "as another track: take one of the two out of the delivery, or rename one, and check again.",
                  parts_of(wanted).name)});
}

void plan_name(PlanState& state, FilePlan& file) { rename_to_pattern(state, file); }

}  // namespace vorn::fix
