#pragma once

// The user's listening notes: a moment marked while a cutdown edit played, with or without one word, tied to the
// track by the stems key (kind 2) of its stems, so a track's notes come back while its stems stay as they were.
// Kept as "cutdown-notes.jsonl" in the roaming data folder, one compact note a line, at most `kMaxNotes` of them.
//
// Entry points, in the order a caller uses them:
//   note_from_mark         checks one mark and makes its note
//   append_cutdown_note    adds it to the store (under the store's lock, so writers take turns)
//   notes_for_track        the notes of one track, in store order
//   read_cutdown_notes     every note of the store, same notes merged
//   cutdown_notes_export   the whole store as the text the user shares

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/base/result.hpp"
#include "core/json/form.hpp"
#include "core/structure/structure_map_json.hpp"
#include "core/structure/track_stems.hpp"

namespace vorn::cutdown {

inline constexpr std::string_view kNotesStoreFile = "cutdown-notes.jsonl";
// The kind of stems key a note names its track by; the Cutdowns screen's own key (kind 4) is another.
inline constexpr std::uint32_t kNotesStemsKeyKind = 2;
// Past this many notes (counted once same notes are merged) the oldest are dropped.
inline constexpr std::size_t kMaxNotes = 5000;

// The words a mark may carry, in the order the refusal lists them.
inline constexpr std::string_view kNoteWords[] = {"join", "section", "ending", "level", "repeats", "mix"};

using BarPiece = std::pair<std::uint64_t, std::uint64_t>;  // [from bar, bar after the last]
using SourceSpan = std::pair<double, double>;              // seconds in the source at which those bars begin

// One listening note. Times are seconds rounded to the millisecond, except `length`, kept as the page sent it.
struct Note {
  std::int64_t at_unix = 0;             // when the mark was made, seconds since 1970
  std::string track;                    // stems key of kind 2 of the track's stems
  double length = 0;                    // of the heard edit
  std::string mix_type;                 // the mix heard, as the page named it
  std::vector<BarPiece> segments;       // the heard edit's pieces, in bars of the track's bar list
  std::vector<SourceSpan> source_secs;  // per piece, where its bars begin in the source
  std::vector<double> joins_at;         // each join's time in the edit
  std::string end_kind;                 // the heard edit's end kind, as it came
  std::optional<double> final_hit_at;   // the edit's final hit, when the page gave one
  double time = 0;                      // the marked moment in the edit, never past `length`
  std::optional<std::string> word;      // one of `kNoteWords`

  bool operator==(const Note&) const = default;
};

// Two notes of one moment: the same instant, track, length and time (a NaN matches nothing). A later line of the
// store takes the place of an earlier one of the same moment.
[[nodiscard]] bool same_moment(const Note& a, const Note& b);

namespace notes_detail {
using PieceCodec =
    structure::json_detail::PairCodec<BarPiece, std::uint64_t, &BarPiece::first, json::Codec<std::uint64_t>,
                                      std::uint64_t, &BarPiece::second, json::Codec<std::uint64_t>>;
using SpanCodec = structure::json_detail::PairCodec<SourceSpan, double, &SourceSpan::first, json::Codec<double>, double,
                                                    &SourceSpan::second, json::Codec<double>>;
}  // namespace notes_detail

// {"atUnix":…,"track":…,"length":30.0,"mixType":…,"segments":[[0,8]],"sourceSecs":[[0.0,15.238]],"joinsAt":[…],
// "endKind":…,"finalHitAt":…,"time":…,"word":…}: every key written, the two optional ones as null when absent and
// readable when missing; a float that isn't finite is written as null and `length` and `time` read it back as NaN.
inline auto json_form(json::For<Note>) {
  return json::record<Note>(
      "Note", json::field("atUnix", &Note::at_unix), json::field("track", &Note::track),
      json::field("length", &Note::length).null_when_not_measured(), json::field("mixType", &Note::mix_type),
      json::field("segments", &Note::segments).with_codec<json::SequenceCodec<notes_detail::PieceCodec>>(),
      json::field("sourceSecs", &Note::source_secs).with_codec<json::SequenceCodec<notes_detail::SpanCodec>>(),
      json::field("joinsAt", &Note::joins_at), json::field("endKind", &Note::end_kind),
      json::field("finalHitAt", &Note::final_hit_at), json::field("time", &Note::time).null_when_not_measured(),
      json::field("word", &Note::word));
}

// What the page says was playing when the user marked a moment (keys as the page sends them).
struct HeardEdit {
  std::vector<BarPiece> segments;
  std::string end_kind;
};
struct HeardJoin {
  double edit_at = 0;  // seconds into the edit
};
struct HeardHit {
  std::optional<double> at;  // seconds into the edit; none for a hit whose place wasn't measured
};
struct Heard {
  double length = 0;
  std::optional<HeardEdit> candidate;  // none before anything was heard
  std::vector<HeardJoin> joins;
  std::optional<HeardHit> final_hit;
};

inline auto json_form(json::For<HeardEdit>) {
  return json::record<HeardEdit>(
      "HeardEdit",
      json::field("segments", &HeardEdit::segments).with_codec<json::SequenceCodec<notes_detail::PieceCodec>>(),
      json::field("end_kind", &HeardEdit::end_kind).or_default());
}
inline auto json_form(json::For<HeardJoin>) {
  return json::record<HeardJoin>("HeardJoin", json::field("edit_at", &HeardJoin::edit_at));
}
inline auto json_form(json::For<HeardHit>) {
  return json::record<HeardHit>("HeardHit", json::field("at", &HeardHit::at).or_default());
}
// Only `length` is required; the array form holds the four values in this order, those left off at its end
// taking what an absent key does. The made cutdown a command answered reads as one unchanged: the keys a note
// doesn't need are skipped.
inline auto json_form(json::For<Heard>) {
  return json::record<Heard>(
      "Heard", json::field("length", &Heard::length), json::field("candidate", &Heard::candidate).or_default(),
      json::field("joins", &Heard::joins).or_default(), json::field("final_hit", &Heard::final_hit).or_default());
}

// One mark as the user made it.
struct Mark {
  Heard heard;
  std::string mix_type;
  double time = 0;                  // seconds into the heard edit
  std::optional<std::string> word;  // as typed: trimmed and lower-cased here
  std::int64_t at_unix = 0;
};

// The note of `mark` on the track whose stems are `stems` and whose bar lines (seconds in the source) are `bars`,
// or the sentence that refuses it, in this order: "Listen to the cutdown first, then mark the moment." (nothing
// heard), "That moment isn't inside the cutdown." (a time not finite, below zero or more than a second past the
// length), "The word is one of: join, section, ending, level, repeats, mix." A blank word is no word. Bars past
// the end of `bars` take the last bar line; with no bar lines every source span is [0, 0].
[[nodiscard]] Result<Note> note_from_mark(std::span<const structure::StemFile> stems, std::span<const double> bars,
                                          const Mark& mark);

// The notes of the store at `store` in store order: lines that read as one whole note, a later line of the same
// moment put in the place of the earlier. A missing, unreadable or non-UTF-8 store reads as none. Never fails.
[[nodiscard]] std::vector<Note> read_cutdown_notes(const std::filesystem::path& store);

// The notes of `store` whose track is `track`, byte for byte, in store order.
[[nodiscard]] std::vector<Note> notes_for_track(const std::filesystem::path& store, std::string_view track);

// Adds `note` to the store, creating it and its folder when missing: one appended line, or, once the store holds
// `kMaxNotes` notes, a rewrite with the newest of them and `note` last, through "cutdown-notes.part" beside it.
// Errors are the I/O errors of the folder, the lock, the store or the part file.
[[nodiscard]] Result<void> append_cutdown_note(const std::filesystem::path& store, const Note& note);

// Every note of the store as the user shares it: {"vornCutdownNotes": 1, "appVersion": `version`, "notes": […]},
// indented by two spaces, without a final line feed.
[[nodiscard]] Result<std::string> cutdown_notes_export(const std::filesystem::path& store, std::string_view version);

}  // namespace vorn::cutdown
