#include "core/cutdown/notes_store.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <string>
#include <unordered_map>

#include <fmt/format.h>

#include "core/base/error.hpp"
#include "core/base/text.hpp"
#include "core/json/json.hpp"
#include "core/json/lines_store.hpp"
#include "core/structure/stems_key.hpp"

namespace vorn::cutdown {

namespace {

namespace fs = std::filesystem;

// 5000 notes of a few hundred bytes each, with the duplicate lines of some merges, stay far below this; a store
// grown past it by some other hand reads as none rather than being taken into memory whole.
constexpr std::uint64_t kMaxStoreBytes = 64ull << 20;

constexpr std::uint32_t kExportFormat = 1;

// Halves away from zero: the millisecond a person reads, not the even one.
double to_millisecond(double seconds) { return std::round(seconds * 1000.0) / 1000.0; }

std::string words_sentence() {
  std::string sentence = "The word is one of: ";
  for (const std::string_view word : kNoteWords) {
    if (word != kNoteWords[0]) sentence += ", ";
    sentence += word;
  }
  return sentence + ".";
}

Result<std::optional<std::string>> note_word(const std::optional<std::string>& typed) {
  if (!typed) return std::nullopt;
  std::string word = unicode_lower(trim_unicode_space(*typed));
  if (word.empty()) return std::nullopt;
  if (std::ranges::find(kNoteWords, std::string_view(word)) == std::end(kNoteWords)) {
    return std::unexpected(message_error(words_sentence()));
  }
  return word;
}

// The text two notes of one moment share, none for a moment that matches nothing (a NaN length or time). The
// floats go in by value: minus zero counts as zero.
std::optional<std::string> moment_key(const Note& note) {
  if (std::isnan(note.length) || std::isnan(note.time)) return std::nullopt;
  const auto bits = [](double value) { return std::bit_cast<std::uint64_t>(value == 0.0 ? 0.0 : value); };
  return fmt::format("{}/{:x}/{:x}/{}", note.at_unix, bits(note.length), bits(note.time), note.track);
}

struct NotesExport {
  std::uint32_t format = kExportFormat;
  std::string app_version;
  std::vector<Note> notes;
};

auto json_form(json::For<NotesExport>) {
  return json::record<NotesExport>("NotesExport", json::field("vornCutdownNotes", &NotesExport::format),
                                   json::field("appVersion", &NotesExport::app_version),
                                   json::field("notes", &NotesExport::notes));
}

}  // namespace

bool same_moment(const Note& a, const Note& b) {
  return a.at_unix == b.at_unix && a.track == b.track && a.length == b.length && a.time == b.time;
}

Result<Note> note_from_mark(std::span<const structure::StemFile> stems, std::span<const double> bars,
                            const Mark& mark) {
  const Heard& heard = mark.heard;
  if (!heard.candidate) return std::unexpected(message_error("Listen to the cutdown first, then mark the moment."));
  // A length that isn't a number bounds nothing: the comparison is false and the moment stands.
  if (!std::isfinite(mark.time) || mark.time < 0 || mark.time > heard.length + 1.0) {
    return std::unexpected(message_error("That moment isn't inside the cutdown."));
  }
  std::optional<std::string> word = VORN_TRY(note_word(mark.word));

  Note note;
  note.at_unix = mark.at_unix;
  note.track = structure::stems_key(stems, kNotesStemsKeyKind);
  note.length = heard.length;
  note.mix_type = mark.mix_type;
  note.segments = heard.candidate->segments;
  for (const auto& [from, to] : note.segments) {
    if (bars.empty()) {
      note.source_secs.emplace_back(0.0, 0.0);
      continue;
    }
    const std::uint64_t last = bars.size() - 1;
    note.source_secs.emplace_back(to_millisecond(bars[std::min(from, last)]), to_millisecond(bars[std::min(to, last)]));
  }
  for (const HeardJoin& join : heard.joins) note.joins_at.push_back(to_millisecond(join.edit_at));
  note.end_kind = heard.candidate->end_kind;
  if (heard.final_hit && heard.final_hit->at) note.final_hit_at = to_millisecond(*heard.final_hit->at);
  note.time = to_millisecond(std::min(mark.time, heard.length));
  note.word = std::move(word);
  // A time that is no number once rounded (a heard edit claiming a join at 1e308 s) would be stored as null and the
  // whole line skipped when read: the note would be lost though the mark said it was kept.
  const auto finite = [](double seconds) { return std::isfinite(seconds); };
  const bool all_finite =
      std::isfinite(note.length) && std::isfinite(note.time) && std::ranges::all_of(note.joins_at, finite) &&
      std::ranges::all_of(note.source_secs,
                          [&](const auto& span) { return finite(span.first) && finite(span.second); }) &&
      (!note.final_hit_at || finite(*note.final_hit_at));
  if (!all_finite) return std::unexpected(message_error("That moment isn't inside the cutdown."));
  return note;
}

std::vector<Note> read_cutdown_notes(const fs::path& store) {
  std::vector<Note> kept;
  // Where each moment stands in `kept`, so that merging a store of thousands of lines stays linear.
  std::unordered_map<std::string, std::size_t> places;
  for (Note& note : json::read_store_records<Note>(store, kMaxStoreBytes)) {
    if (const auto key = moment_key(note)) {
      const auto [place, fresh] = places.try_emplace(*key, kept.size());
      if (!fresh) {
        kept[place->second] = std::move(note);
        continue;
      }
    }
    kept.push_back(std::move(note));
  }
  return kept;
}

std::vector<Note> notes_for_track(const fs::path& store, std::string_view track) {
  std::vector<Note> notes = read_cutdown_notes(store);
  std::erase_if(notes, [&](const Note& note) { return note.track != track; });
  return notes;
}

Result<void> append_cutdown_note(const fs::path& store, const Note& note) {
  return json::append_store_records(store, kMaxNotes, std::span<const Note>(&note, 1), read_cutdown_notes);
}

Result<std::string> cutdown_notes_export(const fs::path& store, std::string_view version) {
  const NotesExport out{kExportFormat, std::string(version), read_cutdown_notes(store)};
  auto text = json::write_indented(out);
  if (!text) return std::unexpected(internal_error(text.error().text()));
  return std::move(*text);
}

}  // namespace vorn::cutdown
