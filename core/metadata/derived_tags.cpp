/*
 * Works out the tags of a file made from a tagged source and puts them into that file.
 * tags_for_version starts from the source's tags and changes the fields the version settles.
 * tag_derived_file fills only the gaps of the file's own tags from a wanted set, writes a tagged
 * copy beside it, compares the audio hashes of both and renames the copy over the file. Tag sets
 * are normalised before they are merged or compared.
 */
#include "core/metadata/derived_tags.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <fmt/format.h>

#include "core/base/error.hpp"
#include "core/base/text.hpp"
#include "core/os/disk.hpp"
#include "core/os/partial_files.hpp"
#include "core/os/process.hpp"
#include "core/tags/tag_io.hpp"

namespace vorn::metadata {
namespace {

// apply_vocals writes this one into the Vocals field and compares the result of vocals_text with
// the next, so their spelling is more than display.
constexpr std::string_view kInstrumental = "Instrumental";
constexpr std::string_view kWithVocals = "With vocals";

// Items of an instrumentation that name a voice: an instrumental version drops them. Matched anywhere in the
// lower-cased item, so "Trap drums" goes too; a cautious instrumental is better than one listing a voice.
constexpr std::array<std::string_view, 8> kVoiceWords = {"vocal",  "vox",   "voice", "singing",
                                                         "singer", "choir", "rap",   "spoken"};

std::string mix_display_word(std::string_view word) {
  if (word == "instrumental") return std::string(kInstrumental);
  if (word == "underscore") return "Underscore";
  if (word == "full") return "Full";
  return std::string(word);
}

// Only the item is lower-cased, so an entry of kVoiceWords with a capital in it would never match.
bool names_a_voice(std::string_view item) {
  const auto lower = ascii_lower(item);
  return std::ranges::any_of(kVoiceWords, [&](std::string_view word) { return lower.find(word) != std::string::npos; });
}

std::string joined(const std::vector<std::string>& items) { return fmt::format("{}", fmt::join(items, ", ")); }

void set_or_remove(Tags& tags, TagField field, const std::vector<std::string>& items) {
  if (items.empty()) {
    tags.erase(field);
  } else {
    tags[field] = joined(items);
  }
}

// A list given by the version replaces the field as it is, unfiltered even under NoVocals; an
// empty or all-blank list removes the field. Without a list the source's text stays, except under
// NoVocals, where the items "Piano", "Choir pads" and "Drums" leave "Piano, Drums", and no field
// if each item names a voice.
void apply_instruments(Tags& tags, const DerivedVersion& version) {
  if (version.instruments) {
    std::vector<std::string> items;
    for (const auto& item : *version.instruments) {
      const auto trimmed = trim_white_space(item);
      if (!trimmed.empty()) items.emplace_back(trimmed);
    }
    set_or_remove(tags, TagField::Instrumentation, items);
    return;
  }
  if (version.vocals != VocalsHint::NoVocals) return;
  const auto found = tags.find(TagField::Instrumentation);
  if (found == tags.end()) return;
  auto items = split_items(found->second);
  std::erase_if(items, [](const std::string& item) { return names_a_voice(item); });
  set_or_remove(tags, TagField::Instrumentation, items);
}

void apply_vocals(Tags& tags, VocalsHint hint) {
  switch (hint) {
    case VocalsHint::KeepSource: return;
    case VocalsHint::HasVocals: {
      const auto found = tags.find(TagField::Vocals);
      // The comparison goes through vocals_text, but a matching value stays in the file's tags
      // just as it was stored.
      if (found != tags.end() && vocals_text(found->second) == kWithVocals) return;
      tags.erase(TagField::Vocals);
      return;
    }
    case VocalsHint::NoVocals: tags[TagField::Vocals] = std::string(kInstrumental); return;
    case VocalsHint::NotKnown: tags.erase(TagField::Vocals); return;
  }
}

// Beside the file, named after it and this process: stems of one folder tagged from several threads, or two
// running copies of the program, never share one.
std::filesystem::path retag_path(const std::filesystem::path& path, const std::string& name) {
  // The name depends only on the file name and the process id, so two calls for the same path in
  // one process must not overlap.
  const auto shown = name.empty() ? std::string("file") : name;
  return path.parent_path() / os::staging_name(shown, fmt::format(".vorn-tag-{}", os::current_process_id()));
}

// Reads `path` but never writes to it, and leaves removing `retag` after a failure to the caller.
Result<void> write_and_compare(const std::filesystem::path& path, const std::filesystem::path& retag,
                               const Tags& merged, const std::string& name) {
  VORN_TRY(write_tags(path, retag, merged));
  const auto before = VORN_TRY(audio_content_hash(path));
  const auto after = VORN_TRY(audio_content_hash(retag));
  if (before != after) {
    return std::unexpected(
        message_error(fmt::format("Tagging {} would have changed its audio, so it was left untagged.", name)));
  }
  // Forces the copy to the disk before the caller renames it: otherwise a power cut could leave
  // the file's name on data that was never stored.
  VORN_TRY(os::sync_file(retag));
  return {};
}

}  // namespace

// Whole lengths show no decimal: 30 gives "30 s". 45.25 becomes 452.5, then 453, then "45.3"; the
// format alone would round that tie to even and give "45.2".
std::string cutdown_version_label(std::optional<double> seconds, std::string_view mix_word) {
  const auto word = mix_display_word(mix_word);
  if (!seconds || !std::isfinite(*seconds)) return word;
  // Halfway lengths (45.25) round away from zero, as people round.
  const auto length = std::floor(*seconds) == *seconds ? fmt::format("{:.0f}", *seconds)
                                                       : fmt::format("{:.1f}", std::round(*seconds * 10.0) / 10.0);
  return fmt::format("{} s \u00b7 {}", length, word);
}

// An ISRC identifies one recording, so a derived one can't carry its source's. A blank label
// leaves the source's version type in place.
Tags tags_for_version(const Tags& source, const DerivedVersion& version) {
  auto tags = normalise_tags(source);
  tags.erase(TagField::Isrc);
  const auto label = trim_white_space(version.label);
  if (!label.empty()) tags[TagField::VersionType] = std::string(label);
  apply_vocals(tags, version.vocals);
  apply_instruments(tags, version);
  return tags;
}

Tags fill_missing_tags(const Tags& current, const Tags& wanted) {
  auto merged = normalise_tags(current);
  // try_emplace does nothing for a field that is already there, which is what lets the file's own
  // values win.
  for (const auto& [field, value] : normalise_tags(wanted)) merged.try_emplace(field, value);
  return merged;
}

Result<bool> tag_derived_file(const std::filesystem::path& path, const Tags& wanted) {
  const auto read = VORN_TRY(read_tags(path));
  const auto merged = fill_missing_tags(read.tags, wanted);
  // Both sides are normalised, so a file whose tags differ from `merged` only by normalising isn't
  // rewritten.
  if (tags_equal(merged, normalise_tags(read.tags))) return false;

  const auto name = path.has_filename() ? path_text(path.filename()) : std::string();
  const auto retag = retag_path(path, name);
  // A leftover of a killed run of this process id (or anything else under the name) must not be written through.
  VORN_TRY(os::remove_entry(retag));
  // The error is held rather than returned at once, so that the copy is removed first. The rename
  // is the only step that touches `path`, and it runs only after the hashes matched and the copy
  // was synced.
  auto written = write_and_compare(path, retag, merged, name);
  if (written) written = os::rename_replacing(retag, path);
  if (!written) {
    ignore_failure(os::remove_entry(retag), "the retag already failed, and its error is the one to report");
    return std::unexpected(std::move(written.error()));
  }
  return true;
}

}  // namespace vorn::metadata
