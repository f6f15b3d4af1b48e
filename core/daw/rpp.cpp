/*
 * Builds the whole REAPER project as one string and hands it to the file writer only when it is
 * complete. rpp_project_text writes the header, then the video track, then the audio tracks in the
 * order group_folders gives, then the MIDI tracks. Each helper appends or returns a closed TRACK
 * chunk, so folders are not nested text: the ISBUS lines of consecutive tracks open and close
 * them, and the order of the chunks carries the structure. Names and file paths pass through
 * rpp_quote before they reach the text.
 */
#include "core/daw/rpp.hpp"

#include <algorithm>
#include <cmath>
#include <fmt/format.h>
#include <limits>
#include <tuple>
#include <variant>
#include <vector>

#include "core/daw/writing.hpp"
#include "core/lexicon/style.hpp"
#include "core/os/whole_file.hpp"

namespace vorn::daw {

namespace {

constexpr std::uint32_t kColourFlag = 0x1000000;  // tells REAPER the colour is set
constexpr double kTicksPerQuarter = 960;
constexpr double kDefaultTempo = 120;
constexpr std::uint8_t kNoteOn = 0x90;
constexpr std::uint8_t kNoteOff = 0x80;
// Closes the folder that append_folder_track opens with "1 1". A folder whose last member lacks it
// would swallow the tracks written after it.
constexpr std::string_view kLastInFolder = "2 -1";
constexpr std::string_view kOrdinaryTrack = "0 0";

// Half away from zero; below zero or undefined gives 0, past the range the largest tick.
std::uint64_t ticks_of(double quarter_notes) {
  // 0.25 quarter notes give 240 ticks.
  const double ticks = std::round(quarter_notes * kTicksPerQuarter);
  // Written as a negated comparison so that NaN lands here too.
  if (!(ticks > 0)) return 0;
  // The bound is 2 to the power 64, which a double holds exactly; casting a value at or past it to
  // the integer type would be undefined behaviour.
  if (ticks >= 18446744073709551616.0) return std::numeric_limits<std::uint64_t>::max();
  return static_cast<std::uint64_t>(ticks);
}

void append_mix_lines(std::string& out, const review::ChannelMix& channel) {
  // The fader goes out as linear gain, not dB: -6 dB prints 0.501187 and a missing level 1.000000.
  // A missing pan is the centre, 0.
  fmt::format_to(std::back_inserter(out), "    VOLPAN {:.6f} {:.4f} -1 -1 1\n", level_gain(channel.volume_db),
                 channel.pan.value_or(0.0f));
  fmt::format_to(std::back_inserter(out), "    MUTESOLO {} {} 0\n", channel.mute ? 1 : 0, channel.solo ? 2 : 0);
}

void append_folder_track(std::string& out, const TrackFolder& folder, std::uint32_t colour, const BuildPlan& session) {
  out += "  <TRACK\n";
  fmt::format_to(std::back_inserter(out), "    NAME {}\n    PEAKCOL {}\n", rpp_quote(folder.name), colour);
  // Only folders made from a submix bus carry a fader of their own. Folders made from group runs
  // have no bus id and get no mix lines.
  if (folder.bus && session.session_mix) {
    const auto& buses = session.session_mix->buses;
    const auto bus =
        std::find_if(buses.begin(), buses.end(), [&](const review::BusMix& b) { return b.id == *folder.bus; });
    if (bus != buses.end()) append_mix_lines(out, bus->channel);
  }
  // The chunk ends here, before any member: members follow as sibling TRACK chunks.
  out += "    ISBUS 1 1\n  >\n";
}

// The caller checks that the session has a video, since it is dereferenced at once. The item shows
// only what follows the last slash ("video/cut.mov" shows "cut.mov"), while FILE keeps the whole
// relative path.
void append_video_track(std::string& out, const BuildPlan& session) {
  const std::string& file = session.video->file;
  const auto slash = file.rfind('/');
  const std::string_view name =
      slash == std::string::npos ? std::string_view(file) : std::string_view(file).substr(slash + 1);
  out += "  <TRACK\n    NAME \"Video\"\n    <ITEM\n      POSITION 0\n";
  fmt::format_to(std::back_inserter(out), "      LENGTH {:.6f}\n      NAME {}\n", video_length_secs(session),
                 rpp_quote(name));
  fmt::format_to(std::back_inserter(out), "      <SOURCE VIDEO\n        FILE {}\n      >\n    >\n  >\n",
                 rpp_quote(file));
}

struct MidiEvent {
  std::uint64_t tick = 0;
  std::uint8_t status = 0;
  std::uint8_t data1 = 0;
  std::uint8_t data2 = 0;

  // By tick, offs before ons, then status and data.
  auto key() const { return std::tuple(tick, (status & 0xF0) == kNoteOn, status, data1, data2); }
};

// Turns each note into an on and an off event at absolute ticks, sorted for the writer, which
// needs rising ticks to print differences.
std::vector<MidiEvent> midi_events(const BuildMidi& midi) {
  std::vector<MidiEvent> events;
  events.reserve(midi.notes.size() * 2);
  for (const auto& note : midi.notes) {
    const std::uint8_t channel = note.channel & 0x0F;
    const std::uint64_t on = ticks_of(note.start_beats);
    // At the largest tick adding one would wrap to 0, so the value stays put.
    const std::uint64_t after_on = on == std::numeric_limits<std::uint64_t>::max() ? on : on + 1;
    // The end is rounded from start plus length, not from the length alone, so a note ending on
    // beat 1 and one starting there both get tick 960. A note of zero or negative length still
    // lasts one tick.
    const std::uint64_t off = std::max(ticks_of(note.start_beats + note.length_beats), after_on);
    events.push_back({on, static_cast<std::uint8_t>(kNoteOn | channel), note.key, note.velocity});
    events.push_back({off, static_cast<std::uint8_t>(kNoteOff | channel), note.key, 0});
  }
  // Offs come first at a shared tick, so a repeated key is released before it is struck again; the
  // other way round the off would cut the new note.
  std::sort(events.begin(), events.end(), [](const MidiEvent& a, const MidiEvent& b) { return a.key() < b.key(); });
  return events;
}

}  // namespace

std::string rpp_quote(std::string_view text) {
  // Line breaks and tabs go too, which keeps the value on its one line.
  std::string kept = without_control_characters(text, false);
  if (kept.find('"') == std::string::npos) return '"' + kept + '"';
  if (kept.find('\'') == std::string::npos) return '\'' + kept + '\'';
  // Reached only when the text holds both other quotes, as in 5" Tom's.
  std::replace(kept.begin(), kept.end(), '`', '\'');
  return '`' + kept + '`';
}

std::uint32_t rpp_group_colour(const lexicon::GroupStyle& style, lexicon::TrackGroup group) {
  Rgb colour = lexicon::builtin_group_colour(group);
  // A style colour that doesn't parse leaves the built-in one in place.
  if (const auto found = style.colours.find(group); found != style.colours.end()) {
    if (const auto parsed = parse_hex_colour(found->second)) colour = *parsed;
  }
  // Red 255, green 128, blue 0 give 16777216 + 255 + 32768 = 16810239. The three parts together
  // stay below the flag.
  return kColourFlag + colour.r + 256u * colour.g + 65536u * colour.b;
}

std::string rpp_track_block(const BuildItem& track, std::uint32_t colour, std::string_view isbus) {
  std::string out = "  <TRACK\n";
  const std::string name = rpp_quote(track.name);
  fmt::format_to(std::back_inserter(out), "    NAME {}\n    PEAKCOL {}\n", name, colour);
  if (track.mix) append_mix_lines(out, track.mix->channel);
  // Rounds up to an even count of at least two: 1 gives 2, 3 gives 4, 6 stays 6.
  const unsigned channels = std::max(2u, (track.channels + 1u) / 2u * 2u);
  fmt::format_to(std::back_inserter(out), "    ISBUS {}\n    NCHAN {}\n", isbus, channels);
  fmt::format_to(std::back_inserter(out), "    <ITEM\n      POSITION {:.6f}\n      LENGTH {:.6f}\n      NAME {}\n",
                 track.position_secs, track.length_secs, name);
  fmt::format_to(std::back_inserter(out), "      <SOURCE WAVE\n        FILE {}\n      >\n    >\n  >\n",
                 rpp_quote(track.file));
  return out;
}

std::string rpp_midi_track_block(const BuildMidi& midi, double tempo, std::uint32_t colour) {
  std::string out = "  <TRACK\n";
  const std::string name = rpp_quote(midi.name);
  fmt::format_to(std::back_inserter(out), "    NAME {}\n    PEAKCOL {}\n    ISBUS 0 0\n", name, colour);
  // Beats become seconds: 8 beats at 120 BPM last 4 seconds.
  fmt::format_to(std::back_inserter(out), "    <ITEM\n      POSITION 0\n      LENGTH {:.6f}\n      NAME {}\n",
                 60.0 * midi.length_beats / tempo, name);
  out += "      <SOURCE MIDI\n        HASDATA 1 960 QN\n";
  // Events carry the distance from the previous one, so ticks 0, 960, 960 print as 0, 960, 0.
  std::uint64_t last = 0;
  for (const auto& event : midi_events(midi)) {
    fmt::format_to(std::back_inserter(out), "        E {} {:02x} {:02x} {:02x}\n", event.tick - last, event.status,
                   event.data1, event.data2);
    last = event.tick;
  }
  const std::uint64_t end = ticks_of(midi.length_beats);
  // A note may ring past the stated length; the unsigned subtraction would then wrap, so the
  // closing event gets distance 0.
  fmt::format_to(std::back_inserter(out), "        E {} b0 7b 00\n      >\n    >\n  >\n", end > last ? end - last : 0);
  return out;
}

std::string rpp_project_text(const BuildPlan& session) {
  std::string out = "<REAPER_PROJECT 0.1 \"6.0/Vorn\" 0\n  RIPPLE 0\n";
  fmt::format_to(std::back_inserter(out), "  TEMPO {} 4 4\n  SAMPLERATE {} 1 0\n", session_tempo_text(session.tempo),
                 session.sample_rate);
  if (session.video) append_video_track(out, session);

  for (const auto& entry : group_folders(session)) {
    if (const auto* lone = std::get_if<LoneTrack>(&entry)) {
      const BuildItem& track = session.items[lone->index];
      out += rpp_track_block(track, rpp_group_colour(session.style, track.group), kOrdinaryTrack);
      continue;
    }
    const auto& folder = std::get<TrackFolder>(entry);
    // One colour serves the folder and its members. In a bus folder it comes from the first
    // member's group, even when later members belong to others.
    const std::uint32_t colour = rpp_group_colour(session.style, folder.group);
    append_folder_track(out, folder, colour, session);
    for (std::size_t k = 0; k < folder.members.size(); ++k) {
      // A folder of a single member, possible with a session mix, is closed by that same track.
      const bool last = k + 1 == folder.members.size();
      out += rpp_track_block(session.items[folder.members[k]], colour, last ? kLastInFolder : kOrdinaryTrack);
    }
  }

  // Must match the default session_tempo_text uses for the TEMPO line, or MIDI items would get
  // lengths for another tempo.
  const double tempo = session.tempo ? static_cast<double>(*session.tempo) : kDefaultTempo;
  for (const auto& midi : session.midi)
    out += rpp_midi_track_block(midi, tempo, rpp_group_colour(session.style, midi.group));
  out += ">\n";
  return out;
}

Result<void> write_rpp(const BuildPlan& session, const std::filesystem::path& path) {
  return os::write_whole_file(path, rpp_project_text(session));
}

}  // namespace vorn::daw
