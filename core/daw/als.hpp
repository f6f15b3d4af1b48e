#pragma once

// The Ableton Live set writer: the build plan as one Live 12 set, a gzip stream of XML cut from the fixed texts of
// core/daw/als_texts.hpp. Group folders become group tracks, audio tracks carry one clip each (not warped: placed in
// beats, trimmed in seconds), MIDI tracks one warped clip with their notes; the session mix gives levels, pans,
// mutes and, through the folders, its submix buses. Every automation and modulation target of a new track gets a
// fresh id from one counter, whose final value becomes the set's `NextPointeeId`. The Live template filler
// (core/template/als.hpp) builds its tracks with the same pieces.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/base/result.hpp"
#include "core/daw/plan.hpp"
#include "core/lexicon/build_track.hpp"
#include "core/review/mix.hpp"

namespace vorn::daw {

// The first track id of a set and the first id the renumbering hands out; every fixed id of the tail lies below.
inline constexpr std::uint64_t kAlsFirstTrackId = 100;
inline constexpr std::uint64_t kAlsFirstPointeeId = 22476;

using AlsPlaceholders = std::vector<std::pair<std::string_view, std::string>>;

// Builds the set and writes it gzip'd to `path`; file sizes are read beside `path`, clip paths name `session_folder`.
Result<void> write_als(const BuildPlan& session, const std::filesystem::path& session_folder,
                       const std::filesystem::path& path);

// The whole document; `als_folder` is where the audio files are looked at for their sizes.
std::string live_set_xml(const BuildPlan& session, const std::filesystem::path& session_folder,
                         const std::filesystem::path& als_folder);

// Live's colour index of a group (14 for drums, 15 for bass, …).
unsigned live_colour_index(lexicon::TrackGroup group);
// The same under a studio's style: Live draws from a palette, not any colour, so a group the style recolours takes
// the index of the built-in group colour nearest to the style's colour; any other group keeps its own.
unsigned live_colour_index(const lexicon::GroupStyle& style, lexicon::TrackGroup group);

// The session tempo (120 without one), held to 20…999 and rounded to thousandths.
double als_tempo(std::optional<float> tempo);

// The shortest decimal text that reads back as `value`, never with an exponent ("120", "2.5", "0.0001").
std::string als_number(double value);

// What one `AudioTrack` element is written from.
struct AlsAudioTrack {
  const BuildItem& item;
  std::uint64_t track_id;
  bool in_group = false;
  std::uint64_t group_id = 0;                   // the group track's id, when in a group
  double tempo;                                 // `als_tempo`'s
  const std::filesystem::path& session_folder;  // where the clip's absolute path points
  std::uint32_t sample_rate;
  std::uint64_t file_size;
  std::optional<unsigned> colour_index = std::nullopt;  // Live's colour; none: the group's own
};

// One `AudioTrack` element, ending with a line break, before renumbering.
std::string als_track_xml(const AlsAudioTrack& track);

// One `MidiTrack` element, outside any group, before renumbering; `colour_index` as for an audio track.
std::string als_midi_track_xml(const BuildMidi& midi, std::uint64_t track_id,
                               std::optional<unsigned> colour_index = std::nullopt);

// One `GroupTrack` element before renumbering, at the mixer values of `channel`.
std::string als_group_track_xml(std::uint64_t track_id, std::string_view name, lexicon::TrackGroup group,
                                const std::optional<review::ChannelMix>& channel,
                                std::optional<unsigned> colour_index = std::nullopt);

// The five markup characters as entities; every control character (tabs too) and U+007F to U+009F dropped.
std::string als_escape(std::string_view text);

// Every placeholder of the pairs found in `text`, from left to right without overlap, replaced by its value, in one
// pass over `text`: what a value brings in is never filled again. Of two placeholders at one place the earlier
// pair's is taken.
std::string fill_placeholders(std::string_view text, const AlsPlaceholders& pairs);

// "{{VOLUME}}" (linear gain, six decimals), "{{PAN}}" (four decimals) and "{{SPEAKER}}" ("false" when muted).
AlsPlaceholders als_mixer_values(const std::optional<review::ChannelMix>& channel);

// Gives every `Pointee`, `AutomationTarget`, `…ModulationTarget` and `ControllerTargets.N` element of `text` the
// next id of `counter`, in text order; nothing else changes.
std::string renumber_pointee_ids(std::string_view text, std::uint64_t& counter);

// The unsigned decimal (one leading "+" allowed) before the text's first double quote, or the whole text.
std::optional<std::uint64_t> number_before_quote(std::string_view text);

// Creates (or empties) `path`, writes `text` as one gzip member at deflate level 6 and forces it to the disk.
// What was written stays when a write fails.
Result<void> write_gzip_file(const std::filesystem::path& path, std::string_view text);

}  // namespace vorn::daw
