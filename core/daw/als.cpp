/*
 * Writes a build plan as a Live Set: an XML document made from text templates and packed with
 * gzip. live_set_xml goes through the folders, lone tracks and MIDI clips in order; the track
 * functions compute their values and fill the templates, and renumber_pointee_ids then gives each
 * track's targets fresh Ids. Two counters, one for track ids and one for pointee ids, run through
 * the whole document, and the header is filled last because it needs the final pointee count.
 * write_als passes the finished text to write_gzip_file.
 */
#include "core/daw/als.hpp"

#include <zlib.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <map>
#include <memory>
#include <variant>

#include <fmt/format.h>

#include "core/base/result.hpp"
#include "core/daw/als_texts.hpp"
#include "core/daw/writing.hpp"
#include "core/lexicon/style.hpp"
#include "core/os/out_file.hpp"

namespace vorn::daw {

namespace {

namespace fs = std::filesystem;

constexpr double kDefaultTempo = 120;
constexpr double kSlowestTempo = 20;
constexpr double kFastestTempo = 999;
constexpr double kShortestClipSecs = 0.001;
constexpr double kDefaultMidiClipBeats = 4;
constexpr double kShortestNoteBeats = 1.0 / 960;
constexpr int kGzipLevel = 6;
constexpr int kGzipWindowBits = 15 + 16;  // zlib writes a gzip member rather than a zlib stream
constexpr std::size_t kGzipBuffer = 32 * 1024;
constexpr std::string_view kIdOpening = " Id=\"";

std::string slashes_only(std::string text) {
  std::replace(text.begin(), text.end(), '\\', '/');
  return text;
}

// Pads to two digits, so 5 becomes "05".
std::string colour_text(unsigned index) { return fmt::format("{:02}", index); }

// Elements whose Id comes from the document-wide pointee counter. Any other element, the tracks
// included, keeps the Id it was filled with.
bool renumbered_name(std::string_view name) {
  return name == "Pointee" || name == "AutomationTarget" || name.ends_with("ModulationTarget") ||
         name.starts_with("ControllerTargets.");
}

// Makes the KeyTrack of one pitch. The notes come by value, so sorting leaves the caller's order
// alone, while note_id is shared by reference so that ids run on from one pitch to the next.
std::string key_track_text(std::size_t index, std::uint8_t pitch, std::vector<formats::MidiNote> notes,
                           std::uint64_t& note_id) {
  // strong_order ranks every double, NaN included, so the comparison stays valid for the sort.
  // Being stable, it keeps notes with the same start in their given order.
  std::stable_sort(notes.begin(), notes.end(), [](const formats::MidiNote& a, const formats::MidiNote& b) {
    return std::strong_order(a.start_beats, b.start_beats) < 0;
  });
  std::string events;
  for (const auto& note : notes) {
    // Both comparisons are false for NaN, so a NaN start becomes 0 and a NaN length the shortest
    // note, 1/960 of a beat.
    const double time = note.start_beats > 0 ? note.start_beats : 0;
    const double duration = note.length_beats > kShortestNoteBeats ? note.length_beats : kShortestNoteBeats;
    // A note-on with velocity 0 means note-off in MIDI, so the lowest velocity written is 1.
    const unsigned velocity = note.velocity == 0 ? 1u : note.velocity;
    fmt::format_to(std::back_inserter(events),
                   "\n\t\t\t\t\t\t\t\t\t\t\t\t\t\t<MidiNoteEvent Time=\"{}\" Duration=\"{}\" Velocity=\"{}\" "
                   "OffVelocity=\"64\" NoteId=\"{}\" />",
                   als_number(time), als_number(duration), velocity, note_id++);
  }
  return fmt::format(
      "\n\t\t\t\t\t\t\t\t\t\t\t\t<KeyTrack "
      "Id=\"{}\">\n\t\t\t\t\t\t\t\t\t\t\t\t\t<Notes>{}\n\t\t\t\t\t\t\t\t\t\t\t\t\t</Notes>"
      "\n\t\t\t\t\t\t\t\t\t\t\t\t\t<MidiKey Value=\"{}\" />\n\t\t\t\t\t\t\t\t\t\t\t\t</KeyTrack>",
      index, events, static_cast<unsigned>(pitch));
}

// The channel of the session-mix bus a folder stands for, when the mix has that bus.
std::optional<review::ChannelMix> folder_channel(const BuildPlan& session, const TrackFolder& folder) {
  if (!session.session_mix || !folder.bus) return std::nullopt;
  const auto& buses = session.session_mix->buses;
  const auto bus =
      std::find_if(buses.begin(), buses.end(), [&](const review::BusMix& b) { return b.id == *folder.bus; });
  if (bus == buses.end()) return std::nullopt;
  return bus->channel;
}

// A file that is absent or can't be read gives 0 instead of an error, so the set is still written.
std::uint64_t file_size_or_zero(const fs::path& path) {
  std::error_code ec;
  const auto size = fs::file_size(path, ec);
  return ec ? 0 : static_cast<std::uint64_t>(size);
}

// Releases zlib's state on every way out of write_gzip_file, early error returns included. The
// flag keeps deflateEnd away from a stream that never started.
struct DeflateStream {
  z_stream stream{};
  bool ready = false;
  ~DeflateStream() {
    if (ready) deflateEnd(&stream);
  }
};

CoreError gzip_failure(const fs::path& path, std::string_view what) {
  return io_error(path, IoError::custom(IoKind::Other, std::string(what)));
}

}  // namespace

unsigned live_colour_index(lexicon::TrackGroup group) {
  switch (group) {
    case lexicon::TrackGroup::Drums: return 14;
    case lexicon::TrackGroup::Bass: return 15;
    case lexicon::TrackGroup::Guitars: return 17;
    case lexicon::TrackGroup::Keys: return 18;
    case lexicon::TrackGroup::Synths: return 20;
    case lexicon::TrackGroup::StringsBrass: return 22;
    case lexicon::TrackGroup::Vocals: return 24;
    case lexicon::TrackGroup::Fx: return 16;
    case lexicon::TrackGroup::Reference: return 27;
    case lexicon::TrackGroup::Unknown: return 13;
  }
  // Reached only by a value outside the listed groups, which gets the colour of Unknown.
  return 13;
}

// Maps a style's free colour to one of the fixed indexes: the built-in group colour with the
// smallest squared RGB distance lends its index. A group without a colour in the style, or with
// one that can't be parsed, uses its built-in index.
unsigned live_colour_index(const lexicon::GroupStyle& style, lexicon::TrackGroup group) {
  const auto found = style.colours.find(group);
  const auto colour = found == style.colours.end() ? std::nullopt : parse_hex_colour(found->second);
  if (!colour) return live_colour_index(group);
  const auto distance = [&](lexicon::TrackGroup other) {
    const Rgb b = lexicon::builtin_group_colour(other);
    const auto d = [](std::uint8_t x, std::uint8_t y) { return (int(x) - int(y)) * (int(x) - int(y)); };
    return d(colour->r, b.r) + d(colour->g, b.g) + d(colour->b, b.b);
  };
  // The search starts from the group itself and moves only to a strictly nearer colour, so a tie
  // keeps the group's own index. Groups are tried by number up to Unknown; one numbered after it
  // wouldn't be considered.
  lexicon::TrackGroup nearest = group;
  int best = distance(group);
  for (int g = 0; g <= static_cast<int>(lexicon::TrackGroup::Unknown); ++g) {
    const auto other = static_cast<lexicon::TrackGroup>(g);
    if (distance(other) < best) {
      best = distance(other);
      nearest = other;
    }
  }
  return live_colour_index(nearest);
}

double als_tempo(std::optional<float> tempo) {
  double value = tempo ? static_cast<double>(*tempo) : kDefaultTempo;
  // NaN has to go before the clamp, which would let it through. Infinities simply end at the
  // limits.
  if (std::isnan(value)) value = kDefaultTempo;
  value = std::clamp(value, kSlowestTempo, kFastestTempo);
  // Three decimals remove the noise of widening a float: 93.7f is about 93.699997 as a double and
  // comes out as 93.7.
  return std::round(value * 1000) / 1000;
}

// Gives the shortest digits that read back as the same double, without an exponent and whatever
// the locale: 4 becomes "4" and 0.5 becomes "0.5". The buffer holds any finite double, as even the
// longest needs fewer than 400 characters.
std::string als_number(double value) {
  char buffer[512];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed);
  if (result.ec != std::errc()) return "0";
  return std::string(buffer, result.ptr);
}

// Control characters are dropped before escaping, because XML 1.0 can't carry most of them even as
// references.
std::string als_escape(std::string_view text) { return xml_escape(without_control_characters(text, false)); }

// next[p] is the first place of pair p at or after `from`, or npos when there is none left. Each
// round copies the text up to the nearest placeholder, appends its value and moves `from` behind
// it. Pairs the template doesn't use have no effect, and placeholders without a pair stay as they
// are.
std::string fill_placeholders(std::string_view text, const AlsPlaceholders& pairs) {
  // One pass over the template: a value is never searched again, so a track named "{{CLIPS}}" stays a name.
  std::vector<std::size_t> next(pairs.size());
  for (std::size_t p = 0; p < pairs.size(); ++p) {
    // An empty placeholder would match everywhere without moving `from`, and the loop would never
    // end.
    next[p] = pairs[p].first.empty() ? std::string_view::npos : text.find(pairs[p].first);
  }
  std::string out;
  out.reserve(text.size());
  std::size_t from = 0;
  for (;;) {
    // The placeholder that starts first; of two at one place, the earlier pair.
    std::size_t chosen = pairs.size();
    for (std::size_t p = 0; p < pairs.size(); ++p) {
      if (next[p] != std::string_view::npos && (chosen == pairs.size() || next[p] < next[chosen])) chosen = p;
    }
    if (chosen == pairs.size()) break;
    const std::size_t at = next[chosen];
    out.append(text.substr(from, at - from));
    out += pairs[chosen].second;
    from = at + pairs[chosen].first.size();
    // Occurrences the replaced text covered are passed over, as they are no longer there to fill.
    for (std::size_t p = 0; p < pairs.size(); ++p) {
      if (next[p] != std::string_view::npos && next[p] < from) next[p] = text.find(pairs[p].first, from);
    }
  }
  out.append(text.substr(from));
  return out;
}

// Without a channel the result is gain 1.000000, pan 0.0000 and speaker "true". The speaker is the
// opposite of mute.
AlsPlaceholders als_mixer_values(const std::optional<review::ChannelMix>& channel) {
  const double gain = channel ? level_gain(channel->volume_db) : 1.0;
  const double pan = channel && channel->pan ? static_cast<double>(*channel->pan) : 0.0;
  const bool muted = channel && channel->mute;
  return {{"{{VOLUME}}", fmt::format("{:.6f}", gain)},
          {"{{PAN}}", fmt::format("{:.4f}", pan)},
          {"{{SPEAKER}}", muted ? "false" : "true"}};
}

// Works on the text without parsing it: an Id is replaced only where it is the first attribute,
// after a single space. With the counter at 500, the first matching element gets 500, the next
// 501, and the counter is left at 502 for the following track.
std::string renumber_pointee_ids(std::string_view text, std::uint64_t& counter) {
  std::string out;
  out.reserve(text.size());
  std::size_t pos = 0;
  while (pos < text.size()) {
    const std::size_t open = text.find('<', pos);
    if (open == std::string_view::npos) break;
    out.append(text, pos, open - pos);
    // In a closing tag the search stops at the slash right behind the bracket, so the name is
    // empty and the tag is copied unchanged.
    const std::size_t name_end = std::min(text.find_first_of(" />", open + 1), text.size());
    const std::string_view name = text.substr(open + 1, name_end - open - 1);
    if (renumbered_name(name) && text.substr(name_end).starts_with(kIdOpening)) {
      const std::size_t value_at = name_end + kIdOpening.size();
      const std::size_t close = text.find('"', value_at);
      fmt::format_to(std::back_inserter(out), "<{} Id=\"{}\"", name, counter++);
      pos = close == std::string_view::npos ? text.size() : close + 1;
    } else {
      out += '<';
      // Only the bracket is consumed here; the rest of the tag is copied along with the text
      // before the next one.
      pos = open + 1;
    }
  }
  if (pos < text.size()) out.append(text, pos);
  return out;
}

// Reads the digits up to the next quote, or the whole text when there is none. One leading plus is
// accepted, so +12 gives 12, while a second sign, a minus, trailing characters, no digits or a
// number beyond 64 bits give nothing.
std::optional<std::uint64_t> number_before_quote(std::string_view text) {
  std::string_view digits = text.substr(0, std::min(text.find('"'), text.size()));
  if (digits.starts_with('+')) digits.remove_prefix(1);
  if (digits.empty() || digits.front() == '+' || digits.front() == '-') return std::nullopt;
  std::uint64_t value = 0;
  const auto result = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  if (result.ec != std::errc() || result.ptr != digits.data() + digits.size()) return std::nullopt;
  return value;
}

// Position and length come in seconds, the timeline counts beats. At tempo 120 an item at 3 s
// lasting 10 s starts at beat 6, ends at 26 and is 20 beats long, while loop_end stays in seconds
// at 10.
std::string als_track_xml(const AlsAudioTrack& track) {
  const BuildItem& item = track.item;
  // Written so that NaN fails the test as well; a zero, negative or NaN length becomes a clip of
  // one millisecond.
  const double length = item.length_secs >= kShortestClipSecs ? item.length_secs : kShortestClipSecs;
  const double start = item.position_secs * track.tempo / 60;
  const double beats = length * track.tempo / 60;
  const std::string name = als_escape(item.name);
  const std::string colour = colour_text(track.colour_index.value_or(live_colour_index(item.group)));
  // fmt::runtime puts off checking the format until the call, so a name used in the clip text
  // without an argument here throws instead of failing to compile.
  const std::string clip =
      fmt::format(fmt::runtime(als_audio_clip_format()), fmt::arg("start", als_number(start)),
                  fmt::arg("end", als_number(start + beats)), fmt::arg("loop_end", als_number(length)),
                  fmt::arg("beats", als_number(beats)), fmt::arg("name", name), fmt::arg("colour", colour),
                  fmt::arg("relative_path", als_escape(slashes_only(item.file))),
                  fmt::arg("path", als_escape(slashes_only((track.session_folder / item.file).string()))),
                  fmt::arg("file_size", track.file_size), fmt::arg("samples", samples_at(length, track.sample_rate)),
                  fmt::arg("sample_rate", track.sample_rate));
  // The clip goes in as a value and values aren't searched, so it must be complete before this
  // point. A group id of -1 marks a track outside any group, which plays straight to the main
  // output.
  AlsPlaceholders pairs = {{"{{ID}}", std::to_string(track.track_id)},
                           {"{{NAME}}", name},
                           {"{{COLOR}}", colour},
                           {"{{GROUP}}", track.in_group ? std::to_string(track.group_id) : "-1"},
                           {"{{OUT}}", track.in_group ? "AudioOut/GroupTrack" : "AudioOut/Main"},
                           {"{{CLIPS}}", clip}};
  // A track without mixer settings still fills its fader, pan and speaker: at unity, centred and heard.
  const std::optional<review::ChannelMix> channel =
      item.mix ? std::optional<review::ChannelMix>(item.mix->channel) : std::nullopt;
  for (auto& pair : als_mixer_values(channel)) pairs.push_back(std::move(pair));
  return fill_placeholders(als_audio_track_text(), pairs);
}

// The map yields one KeyTrack for each pitch, lowest first. Note ids start at 1 and run across all
// pitches, so after the loop note_id is the next free one: three notes take 1 to 3 and next_id is
// 4.
std::string als_midi_track_xml(const BuildMidi& midi, std::uint64_t track_id, std::optional<unsigned> colour_index) {
  // A zero, negative or NaN length falls back to four beats.
  const double length = midi.length_beats > 0 ? midi.length_beats : kDefaultMidiClipBeats;
  std::map<std::uint8_t, std::vector<formats::MidiNote>> by_pitch;
  for (const auto& note : midi.notes) by_pitch[note.key].push_back(note);
  std::string key_tracks;
  std::uint64_t note_id = 1;
  std::size_t index = 0;
  for (auto& [pitch, notes] : by_pitch) key_tracks += key_track_text(index++, pitch, std::move(notes), note_id);

  const std::string name = als_escape(midi.name);
  const std::string colour = colour_text(colour_index.value_or(live_colour_index(midi.group)));
  const std::string clip =
      fmt::format(fmt::runtime(als_midi_clip_format()), fmt::arg("length", als_number(length)), fmt::arg("name", name),
                  fmt::arg("colour", colour), fmt::arg("key_tracks", key_tracks), fmt::arg("next_id", note_id));
  AlsPlaceholders pairs = {
      {"{{ID}}", std::to_string(track_id)}, {"{{NAME}}", name}, {"{{COLOR}}", colour}, {"{{GROUP}}", "-1"},
      {"{{OUT}}", "AudioOut/Main"},         {"{{CLIPS}}", clip}};
  for (auto& pair : als_mixer_values(std::nullopt)) pairs.push_back(std::move(pair));
  return fill_placeholders(als_midi_track_text(), pairs);
}

// Groups use their own template, which gets no group, output or clip values. Without a channel the
// group is neutral: unity gain, centred and heard.
std::string als_group_track_xml(std::uint64_t track_id, std::string_view name, lexicon::TrackGroup group,
                                const std::optional<review::ChannelMix>& channel,
                                std::optional<unsigned> colour_index) {
  AlsPlaceholders pairs = {{"{{ID}}", std::to_string(track_id)},
                           {"{{NAME}}", als_escape(name)},
                           {"{{COLOR}}", colour_text(colour_index.value_or(live_colour_index(group)))}};
  for (auto& pair : als_mixer_values(channel)) pairs.push_back(std::move(pair));
  return fill_placeholders(als_group_track_text(), pairs);
}

// The clips, the track ids and the tempo in the tail must agree, so the tempo is limited and
// rounded once here and passed on to each audio track.
std::string live_set_xml(const BuildPlan& session, const fs::path& session_folder, const fs::path& als_folder) {
  const double tempo = als_tempo(session.tempo);
  std::uint64_t track_id = kAlsFirstTrackId;
  std::uint64_t pointee = kAlsFirstPointeeId;
  std::string tracks;

  const auto add_audio = [&](std::size_t index, bool in_group, std::uint64_t group_id) {
    const BuildItem& item = session.items[index];
    // The size is read beside the .als file, while the absolute path in the clip is built from
    // session_folder; the two folders may differ.
    const std::uint64_t size = file_size_or_zero(als_folder / item.file);
    const AlsAudioTrack track{.item = item,
                              .track_id = track_id++,
                              .in_group = in_group,
                              .group_id = group_id,
                              .tempo = tempo,
                              .session_folder = session_folder,
                              .sample_rate = session.sample_rate,
                              .file_size = size,
                              .colour_index = live_colour_index(session.style, item.group)};
    // The templates repeat the same target Ids for every track, so each track is renumbered before
    // it joins the others.
    tracks += renumber_pointee_ids(als_track_xml(track), pointee);
  };
  for (const auto& entry : group_folders(session)) {
    if (const auto* lone = std::get_if<LoneTrack>(&entry)) {
      add_audio(lone->index, false, 0);
      continue;
    }
    const auto& folder = std::get<TrackFolder>(entry);
    // The group takes its id before its members take theirs, because each member's text refers to
    // it. A group with id 10 and two members uses 10, 11 and 12.
    const std::uint64_t group_id = track_id++;
    tracks +=
        renumber_pointee_ids(als_group_track_xml(group_id, folder.name, folder.group, folder_channel(session, folder),
                                                 live_colour_index(session.style, folder.group)),
                             pointee);
    for (const std::size_t member : folder.members) add_audio(member, true, group_id);
  }
  for (const auto& midi : session.midi) {
    tracks += renumber_pointee_ids(als_midi_track_xml(midi, track_id++, live_colour_index(session.style, midi.group)),
                                   pointee);
  }

  // Filled only after all tracks, though it comes first in the document: by now `pointee` is one
  // above the last Id handed out.
  std::string document = fill_placeholders(als_header_text(), {{"{{NEXT_POINTEE}}", std::to_string(pointee)}});
  document += tracks;
  document += fill_placeholders(als_tail_text(), {{"{{TEMPO}}", als_number(tempo)}});
  return document;
}

// The outer loop feeds the text in slices and the inner one empties zlib's output into the file.
// Empty text still passes through once, with Z_FINISH, and gives a complete gzip member.
Result<void> write_gzip_file(const fs::path& path, std::string_view text) {
  auto file = VORN_TRY(os::OutFile::create(path));
  DeflateStream deflater;
  if (deflateInit2(&deflater.stream, kGzipLevel, Z_DEFLATED, kGzipWindowBits, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
    return std::unexpected(gzip_failure(path, "zlib couldn't start a gzip stream"));
  }
  deflater.ready = true;
  std::vector<std::uint8_t> buffer(kGzipBuffer);
  const auto* next = reinterpret_cast<const Bytef*>(text.data());
  std::size_t left = text.size();
  int status = Z_OK;
  do {
    // zlib takes 32-bit lengths; larger texts go in slices.
    const auto slice = static_cast<uInt>(std::min<std::size_t>(left, std::numeric_limits<uInt>::max()));
    deflater.stream.next_in = const_cast<Bytef*>(next);
    deflater.stream.avail_in = slice;
    // Z_FINISH may come only with the last slice, since it closes the stream.
    const int flush = slice == left ? Z_FINISH : Z_NO_FLUSH;
    do {
      deflater.stream.next_out = buffer.data();
      deflater.stream.avail_out = static_cast<uInt>(buffer.size());
      status = deflate(&deflater.stream, flush);
      // Z_BUF_ERROR isn't treated as a failure here: it only says that a call had nothing to do,
      // and the check after the loops decides whether the stream ended.
      if (status == Z_STREAM_ERROR) return std::unexpected(gzip_failure(path, "zlib couldn't finish the gzip stream"));
      const std::size_t produced = buffer.size() - deflater.stream.avail_out;
      if (auto ok = file.write({buffer.data(), produced}); !ok) return ok;
    } while (deflater.stream.avail_out == 0);
    next += slice;
    left -= slice;
  } while (left > 0);
  if (status != Z_STREAM_END) return std::unexpected(gzip_failure(path, "zlib couldn't finish the gzip stream"));
  // Flush comes before sync, so that bytes still buffered in the file object are part of what is
  // forced to disk.
  if (auto ok = file.flush(); !ok) return ok;
  if (auto ok = file.sync(); !ok) return ok;
  (void)file.close();  // the bytes are on the disk; a failing close loses nothing
  return {};
}

// The document is built completely before write_gzip_file creates the output. A path without a
// folder part looks for the audio files in the session folder.
Result<void> write_als(const BuildPlan& session, const fs::path& session_folder, const fs::path& path) {
  const fs::path als_folder = path.has_parent_path() ? path.parent_path() : session_folder;
  return write_gzip_file(path, live_set_xml(session, session_folder, als_folder));
}

}  // namespace vorn::daw
