/*
 * Turns a build plan into one zip package: project.xml, the plug-in states, the audio and
 * metadata.xml. The set of written buses is worked out first, because a send is only put out when
 * its target bus gets a channel. The structure part then writes tracks and channels, and the
 * arrangement part writes lanes that point back at those tracks by id, so both parts must number
 * items and MIDI files alike. All text is appended to one string handed from helper to helper,
 * while audio is streamed through one buffer. The first failed zip or audio step ends the write
 * and its error is returned.
 */
#include "core/daw/dawproject.hpp"

#include <algorithm>
#include <set>
#include <variant>

#include <fmt/format.h>

#include "core/base/result.hpp"
#include "core/base/text.hpp"
#include "core/base/version.hpp"
#include "core/daw/writing.hpp"
#include "core/formats/zip_writer.hpp"
#include "core/lexicon/style.hpp"
#include "core/os/file.hpp"
#include "core/os/whole_file.hpp"

namespace vorn::daw {

namespace {

namespace fs = std::filesystem;

constexpr std::string_view kDeclaration = R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)";
constexpr std::string_view kNeutralColour = "#8A8F98";
// The size of the one buffer used for every audio file. Memory use stays the same however long a
// file is, and no more than this is copied between two looks at the cancel flag.
constexpr std::size_t kCopyPiece = 1 << 20;
// Plug-in states are small; a larger file under a state path is not worth holding in memory.
constexpr std::uint64_t kMostStateBytes = 256ull << 20;

// Zip entry names use forward slashes, and outside Windows a backslash is an ordinary character in
// a file name. Converting first lets path checks and entry names split a path the same way on
// every platform.
std::string slashes(std::string_view path) {
  std::string out(path);
  std::replace(out.begin(), out.end(), '\\', '/');
  return out;
}

void line(std::string& out, std::string_view indent, std::string_view text) {
  out += indent;
  out += text;
  out += '\n';
}

std::string deeper(std::string_view indent) { return std::string(indent) + "  "; }

// Fixed decimals keep exponents out of the XML, and fmt ignores the system locale here, so the
// decimal mark is a full stop: 0.5 gives "0.500000".
std::string six(double value) { return fmt::format("{:.6f}", value); }
std::string four(double value) { return fmt::format("{:.4f}", value); }
std::string_view flag(bool value) { return value ? "true" : "false"; }

// The pointer refers into `mix` and is good only while its bus list stays unchanged. Null means no
// bus has the id; with duplicates the first one wins.
const review::BusMix* bus_named(const review::Mix& mix, std::string_view id) {
  const auto found =
      std::find_if(mix.buses.begin(), mix.buses.end(), [&](const review::BusMix& bus) { return bus.id == id; });
  return found == mix.buses.end() ? nullptr : &*found;
}

// The file under `folder` at the relative `path`, when it lies inside the folder once every link is followed.
std::optional<fs::path> inside_folder(const fs::path& folder, std::string_view path) {
  // canonical needs the path to exist, so a missing folder or file ends here with no value, just
  // like a path that leads outside.
  std::error_code ec;
  const fs::path base = fs::canonical(folder, ec);
  if (ec) return std::nullopt;
  const fs::path full = fs::canonical(base / fs::path(slashes(path)), ec);
  if (ec) return std::nullopt;
  // The comparison goes by whole path components, not characters, so a base of /a/mix does not
  // accept /a/mix2/x. When the full path has nothing left after the base it is the folder itself,
  // which is refused too.
  const auto [base_end, full_it] = std::mismatch(base.begin(), base.end(), full.begin(), full.end());
  if (base_end != base.end() || full_it == full.end()) return std::nullopt;
  return full;
}

using BusIds = std::set<std::string, std::less<>>;

// The master channel has no destination, as it ends the signal path; the other channels lead to
// its id "master" directly or through a folder. The video track is written under the same
// condition as its lane, so the lane can't point at an absent track.
void master_and_video_tracks(const BuildPlan& session, const BusIds& buses, std::string& out) {
  line(out, "    ", R"(<Track id="tmaster" loaded="true" name="Master" color="#8A8F98">)");
  dawproject_channel_xml(out, "      ",
                         {.id = "master",
                          .channels = 2,
                          .role = "master",
                          .destination = std::nullopt,
                          .mix = session.session_mix ? &session.session_mix->master : nullptr,
                          .buses = &buses});
  line(out, "    ", "</Track>");
  if (session.video) {
    line(out, "    ", R"(<Track id="tvideo" contentType="video" loaded="true" name="Video" color="#8A8F98">)");
    dawproject_channel_xml(out, "      ", {.id = "cvideo", .channels = 2, .role = "regular", .destination = "master"});
    line(out, "    ", "</Track>");
  }
}

// Each entry of the group plan is either a lone track feeding the master or a folder whose members
// are nested inside its Track element and feed the folder's channel. The members' own numbers come
// from their index in `items`, not from their place in the folder.
void audio_tracks(const BuildPlan& session, const BusIds& buses, std::string& out) {
  const auto plan = group_folders(session);
  for (std::size_t e = 0; e < plan.size(); ++e) {
    const std::size_t count = e + 1;
    if (const auto* lone = std::get_if<LoneTrack>(&plan[e])) {
      dawproject_track_xml(session, out, "    ", lone->index, "master", buses);
      continue;
    }
    const auto& folder = std::get<TrackFolder>(plan[e]);
    // A folder that stands for a session-mix bus takes the "s_" id that sends use as their
    // destination. Otherwise the id comes from the entry's place in the plan: a folder without a
    // bus as third entry becomes "bus3", with lone tracks counted too.
    const std::string channel = folder.bus ? "s_" + *folder.bus : fmt::format("bus{}", count);
    line(out, "    ",
         fmt::format(R"(<Track id="f{}" contentType="tracks" loaded="true" name="{}" color="{}">)", count,
                     xml_escape(folder.name), lexicon::group_colour(session.style, folder.group)));
    // Without a bus, or when the mix has none with that id, the channel gets no mixer values and
    // falls back to neutral ones.
    const review::BusMix* bus =
        folder.bus && session.session_mix ? bus_named(*session.session_mix, *folder.bus) : nullptr;
    dawproject_channel_xml(out, "      ",
                           {.id = channel,
                            .channels = 2,
                            .role = "submix",
                            .destination = "master",
                            .mix = bus ? &bus->channel : nullptr,
                            .buses = &buses});
    for (const std::size_t member : folder.members) {
      dawproject_track_xml(session, out, "      ", member, channel, buses);
    }
    line(out, "    ", "</Track>");
  }
}

// MIDI tracks count from 0 and carry an "m" in their ids, so "tm1" and the audio track "t1" stay
// apart. The lanes in midi_lanes must use the same index.
void midi_tracks(const BuildPlan& session, std::string& out) {
  for (std::size_t m = 0; m < session.midi.size(); ++m) {
    const auto& midi = session.midi[m];
    line(out, "    ",
         fmt::format(R"(<Track id="tm{}" contentType="notes" loaded="true" name="{}" color="{}">)", m,
                     xml_escape(midi.name), lexicon::group_colour(session.style, midi.group)));
    dawproject_channel_xml(out, "      ",
                           {.id = fmt::format("cm{}", m), .channels = 2, .role = "regular", .destination = "master"});
    line(out, "    ", "</Track>");
  }
}

// Effect returns that at least one track sends to; other buses live only as folders or not at all.
void effect_tracks(const BuildPlan& session, const BusIds& buses, std::string& out) {
  if (!session.session_mix) return;
  for (const auto& bus : session.session_mix->buses) {
    // This has to agree with dawproject_written_buses: an effect bus listed there but not written
    // here would leave sends without a target.
    if (bus.role != "effect" || !buses.contains(bus.id)) continue;
    line(out, "    ",
         fmt::format(R"(<Track id="r_{}" contentType="audio" loaded="true" name="{}" color="{}">)", xml_escape(bus.id),
                     xml_escape(bus.name), kNeutralColour));
    dawproject_channel_xml(out, "      ",
                           {.id = "s_" + bus.id,
                            .channels = 2,
                            .role = "effect",
                            .destination = "master",
                            .mix = &bus.channel,
                            .buses = &buses});
    line(out, "    ", "</Track>");
  }
}

// The end of one lane: its content element, the clip, the clip list and the lane.
void close_lane(std::string& out, std::string_view content) {
  line(out, "            ", fmt::format("</{}>", content));
  line(out, "          ", "</Clip>");
  line(out, "        ", "</Clips>");
  line(out, "      ", "</Lanes>");
}

void video_lane(const BuildPlan& session, std::string& out) {
  if (!session.video) return;
  const std::string d = six(video_length_secs(session));
  line(out, "      ", R"(<Lanes id="lvideo" track="tvideo">)");
  line(out, "        ", R"(<Clips id="clvideo">)");
  line(out, "          ",
       fmt::format(R"(<Clip time="0.0" duration="{0}" contentTimeUnit="seconds" playStart="0.0" playStop="{0}" )"
                   R"(name="Video">)",
                   d));
  line(out, "            ",
       fmt::format(R"(<Video id="video" timeUnit="seconds" channels="{}" duration="{}" sampleRate="{}">)",
                   session.video->has_audio ? 2 : 0, d, session.sample_rate));
  // The picture is marked as external because the package never includes it; audio files lack the
  // mark since their bytes are added as entries.
  line(out, "              ", fmt::format(R"(<File path="{}" external="true"/>)", xml_escape(session.video->file)));
  close_lane(out, "Video");
}

// Item k belongs to track "t" plus k + 1, the number dawproject_track_xml gives it. The lanes
// follow the order of `items`, while the tracks may be grouped differently; only the ids join the
// two.
void audio_lanes(const BuildPlan& session, std::string& out) {
  for (std::size_t k = 0; k < session.items.size(); ++k) {
    const auto& item = session.items[k];
    const std::size_t n = k + 1;
    const std::string d = six(item.length_secs);
    line(out, "      ", fmt::format(R"(<Lanes id="l{0}" track="t{0}">)", n));
    line(out, "        ", fmt::format(R"(<Clips id="cl{}">)", n));
    line(out, "          ",
         fmt::format(R"(<Clip time="{}" duration="{}" contentTimeUnit="seconds" playStart="0.0" playStop="{}" )"
                     R"(name="{}" color="{}">)",
                     six(item.position_secs), d, d, xml_escape(item.name),
                     lexicon::group_colour(session.style, item.group)));
    line(out, "            ",
         fmt::format(R"(<Audio id="a{}" timeUnit="seconds" algorithm="raw" channels="{}" duration="{}" )"
                     R"(sampleRate="{}">)",
                     n, item.channels, d, session.sample_rate));
    // The path here must match the name of the audio's zip entry, which is the item's file with
    // forward slashes.
    line(out, "              ", fmt::format(R"(<File path="{}"/>)", xml_escape(item.file)));
    close_lane(out, "Audio");
  }
}

void midi_lanes(const BuildPlan& session, std::string& out) {
  for (std::size_t m = 0; m < session.midi.size(); ++m) {
    const auto& midi = session.midi[m];
    const std::string b = six(midi.length_beats);
    // The enclosing lanes count in seconds. Notes are kept in beats, so this lane sets its own
    // unit, and the clip and note times inside it are beats as well.
    line(out, "      ", fmt::format(R"(<Lanes id="lm{0}" track="tm{0}" timeUnit="beats">)", m));
    line(out, "        ", fmt::format(R"(<Clips id="clm{}">)", m));
    line(out, "          ",
         fmt::format(R"(<Clip time="0.0" duration="{0}" playStart="0.0" playStop="{0}" name="{1}" color="{2}">)", b,
                     xml_escape(midi.name), lexicon::group_colour(session.style, midi.group)));
    line(out, "            ", fmt::format(R"(<Notes id="nm{}">)", m));
    for (const auto& note : midi.notes) {
      // Velocity is scaled from the MIDI range of 0 to 127 to 0 to 1; dividing by 127.0 keeps the
      // fraction, so 64 becomes 0.5039 and 127 becomes 1.0000. The release velocity is a fixed
      // 0.5.
      line(out, "              ",
           fmt::format(R"(<Note time="{}" duration="{}" channel="{}" key="{}" vel="{}" rel="0.5"/>)",
                       six(note.start_beats), six(note.length_beats), note.channel, note.key,
                       four(note.velocity / 127.0)));
    }
    close_lane(out, "Notes");
  }
}

// Streams one track's audio file into the open entry, heeding a Stop before every piece.
Result<void> copy_audio(formats::StoredZipWriter& zip, os::ReadFile& file, std::vector<std::uint8_t>& buffer,
                        const std::atomic<bool>* cancel) {
  for (;;) {
    if (cancel != nullptr && cancel->load()) return std::unexpected(cancelled());
    // The last piece may fill only part of the buffer, so just the bytes read are written; the
    // rest still holds data from an earlier read. Zero bytes mean the end of the file, and an
    // empty file gives an entry without content.
    auto got = VORN_TRY(file.read_full(std::as_writable_bytes(std::span(buffer))));
    if (got == 0) return {};
    if (auto ok = zip.write(std::span(buffer).first(got)); !ok) return ok;
  }
}

Result<void> add_text_entry(formats::StoredZipWriter& zip, std::string_view name, std::string_view text) {
  if (auto ok = zip.begin_file(name, formats::ZipEntryMode::Deflated); !ok) return ok;
  const auto* data = reinterpret_cast<const std::uint8_t*>(text.data());
  if (auto ok = zip.write(std::span(data, text.size())); !ok) return ok;
  return zip.end_file();
}

}  // namespace

// Copies the text up to and including each opening quote, adds the prefix and searches on from
// there, so the inserted text is never scanned again. With "s_", <Device id="d1"> becomes <Device
// id="s_d1">. The leading space in the search text keeps names that merely end in id, such as
// uuid, from matching. Text without a match comes back unchanged.
std::string prefixed_ids(std::string_view raw, std::string_view prefix) {
  constexpr std::string_view kId = " id=\"";
  std::string out;
  std::size_t from = 0;
  for (auto at = raw.find(kId); at != std::string_view::npos; at = raw.find(kId, from)) {
    out.append(raw.substr(from, at + kId.size() - from));
    out += prefix;
    from = at + kId.size();
  }
  out.append(raw.substr(from));
  return out;
}

// Judges the text alone and touches no file, so links are left to inside_folder. Backslashes are
// converted first; otherwise "..\x" would pass as a single harmless name outside Windows.
bool state_path_stays_inside(std::string_view path) {
  const std::string text = slashes(path);
  if (text.empty() || text.starts_with('/')) return false;
  const fs::path parsed(text);
  if (parsed.has_root_name() || parsed.has_root_directory()) return false;
  // A drive letter is a root only on Windows; refuse it everywhere, as a session may travel.
  if (text.size() >= 2 && text[1] == ':') return false;
  // Any ".." component is refused, even in "a/../b", which would end up inside. A name that only
  // contains dots, such as "a..b", is accepted because whole components are compared.
  for (const auto& part : parsed) {
    if (part == "..") return false;
  }
  return true;
}

std::vector<std::string> mix_state_files(const review::Mix& mix) {
  std::vector<std::string> paths;
  const auto collect = [&](const review::ChannelMix& channel) {
    for (const auto& device : channel.devices) {
      if (device.state) paths.push_back(*device.state);
    }
  };
  for (const auto& track : mix.tracks) collect(track.channel);
  for (const auto& bus : mix.buses) collect(bus.channel);
  collect(mix.master);
  // unique removes equal neighbours only, so the sort must come first. Two devices that share a
  // state file then lead to one entry in the list.
  std::sort(paths.begin(), paths.end());
  paths.erase(std::unique(paths.begin(), paths.end()), paths.end());
  return paths;
}

// Writes the children in a fixed order: devices, mute, pan, sends, volume. Without mixer values
// the channel is unmuted, not soloed, panned to the centre and at a gain of 1.0. Child ids are the
// channel id plus a suffix, so they are unique as long as the channel ids are.
void dawproject_channel_xml(std::string& out, std::string_view indent, const DawProjectChannel& channel) {
  // Ids come from bus names of an imported session or a template's own ids, so any of them may hold "&" or quotes.
  const std::string id = xml_escape(channel.id);
  const review::ChannelMix* mix = channel.mix;
  const std::string inner = deeper(indent);
  const std::string innermost = deeper(inner);
  line(out, indent,
       fmt::format(
           R"(<Channel id="{}" audioChannels="{}"{} role="{}" solo="{}">)", id, channel.channels,
           channel.destination ? fmt::format(R"( destination="{}")", xml_escape(*channel.destination)) : std::string(),
           channel.role, flag(mix != nullptr && mix->solo)));
  if (mix != nullptr && !mix->devices.empty()) {
    line(out, inner, "<Devices>");
    // The device text is already XML and goes in without escaping; escaping it would turn its tags
    // into plain text.
    for (const auto& device : mix->devices) line(out, innermost, prefixed_ids(device.raw, "s_"));
    line(out, inner, "</Devices>");
  }
  line(out, inner, fmt::format(R"(<Mute id="{}_m" value="{}"/>)", id, flag(mix != nullptr && mix->mute)));
  // The mix holds pan from -1 to 1 and the file wants 0 to 1: -1 becomes 0, 0.5 becomes 0.75, and
  // an absent pan becomes the centre, 0.5.
  const double pan = mix != nullptr && mix->pan ? (static_cast<double>(*mix->pan) + 1.0) / 2.0 : 0.5;
  line(out, inner, fmt::format(R"(<Pan id="{}_p" max="1.0" min="0.0" unit="normalized" value="{}"/>)", id, four(pan)));
  const auto written = [&](const review::SendMix& send) {
    return channel.buses != nullptr && channel.buses->contains(send.to);
  };
  // Checked ahead of the loop so that a channel whose sends are all left out gets no empty Sends
  // element.
  if (mix != nullptr && std::ranges::any_of(mix->sends, written)) {
    line(out, inner, "<Sends>");
    const std::string send_inner = deeper(innermost);
    // k counts all sends, including those left out, so ids may have gaps: if the middle one of
    // three is skipped on channel "c3", the others are "c3_s0" and "c3_s2".
    for (std::size_t k = 0; k < mix->sends.size(); ++k) {
      const auto& send = mix->sends[k];
      if (!written(send)) continue;
      // The destination is the channel id that audio_tracks or effect_tracks builds from the same
      // bus id, so the "s_" prefix must be the same in all three places.
      line(out, innermost,
           fmt::format(R"(<Send id="{}_s{}" destination="s_{}" type="{}">)", id, k, xml_escape(send.to),
                       send.pre ? "pre" : "post"));
      line(out, send_inner, fmt::format(R"(<Enable id="{}_s{}e" value="{}"/>)", id, k, flag(send.enabled)));
      line(out, send_inner,
           fmt::format(R"(<Volume id="{}_s{}v" max="2.0" min="0.0" unit="linear" value="{}"/>)", id, k,
                       six(level_gain(send.level_db))));
      line(out, innermost, "</Send>");
    }
    line(out, inner, "</Sends>");
  }
  line(out, inner,
       fmt::format(R"(<Volume id="{}_v" max="2.0" min="0.0" unit="linear" value="{}"/>)", id,
                   six(mix != nullptr ? level_gain(mix->volume_db) : 1.0)));
  line(out, indent, "</Channel>");
}

// The index must be below the number of items, as it is not checked. Ids count from 1: index 0
// gives track "t1" and channel "c1", and audio_lanes relies on that numbering.
void dawproject_track_xml(const BuildPlan& session, std::string& out, std::string_view indent, std::size_t index,
                          std::string_view destination, const std::set<std::string, std::less<>>& buses) {
  const auto& item = session.items[index];
  const std::size_t n = index + 1;
  line(out, indent,
       fmt::format(R"(<Track id="t{}" contentType="audio" loaded="true" name="{}" color="{}">)", n,
                   xml_escape(item.name), lexicon::group_colour(session.style, item.group)));
  dawproject_channel_xml(out, deeper(indent),
                         {.id = fmt::format("c{}", n),
                          .channels = item.channels,
                          .role = "regular",
                          .destination = std::string(destination),
                          .mix = item.mix ? &item.mix->channel : nullptr,
                          .buses = &buses});
  line(out, indent, "</Track>");
}

std::string dawproject_metadata_xml(const BuildPlan& session) {
  std::string out;
  line(out, "", kDeclaration);
  line(out, "", "<MetaData>");
  line(out, "  ", fmt::format("<Title>{}</Title>", xml_escape(session_title(session, ".dawproject"))));
  line(out, "  ", "<Comment>Prepared with Vorn Audio</Comment>");
  line(out, "", "</MetaData>");
  return out;
}

// A folder's bus is included whether or not anything sends to it, since the folder is written
// anyway. An effect bus needs a send from an item; sends from buses or the master don't count.
// Without a session mix the set is empty, so no sends are written at all.
std::set<std::string, std::less<>> dawproject_written_buses(const BuildPlan& session) {
  BusIds written;
  if (!session.session_mix) return written;
  for (const auto& entry : group_folders(session)) {
    if (const auto* folder = std::get_if<TrackFolder>(&entry); folder && folder->bus) written.insert(*folder->bus);
  }
  BusIds targets;
  for (const auto& item : session.items) {
    if (!item.mix) continue;
    for (const auto& send : item.mix->channel.sends) targets.insert(send.to);
  }
  for (const auto& bus : session.session_mix->buses) {
    if (bus.role == "effect" && targets.contains(bus.id)) written.insert(bus.id);
  }
  return written;
}

std::string dawproject_project_xml(const BuildPlan& session) {
  const BusIds buses = dawproject_written_buses(session);
  std::string out;
  line(out, "", kDeclaration);
  line(out, "", R"(<Project version="1.0">)");
  line(out, "  ", fmt::format(R"(<Application name="{}" version="{}"/>)", kProgramName, program_version()));
  line(out, "  ", "<Transport>");
  line(out, "    ",
       fmt::format(R"(<Tempo id="tempo" max="999.0" min="20.0" unit="bpm" value="{}"/>)",
                   session_tempo_text(session.tempo)));
  // The time signature is fixed at 4/4.
  line(out, "    ", R"(<TimeSignature id="timesig" denominator="4" numerator="4"/>)");
  line(out, "  ", "</Transport>");
  line(out, "  ", "<Structure>");
  master_and_video_tracks(session, buses, out);
  audio_tracks(session, buses, out);
  midi_tracks(session, out);
  effect_tracks(session, buses, out);
  line(out, "  ", "</Structure>");
  line(out, "  ", R"(<Arrangement id="arrangement">)");
  line(out, "    ", R"(<Lanes id="lanes" timeUnit="seconds">)");
  video_lane(session, out);
  audio_lanes(session, out);
  midi_lanes(session, out);
  line(out, "    ", "</Lanes>");
  line(out, "  ", "</Arrangement>");
  line(out, "", "</Project>");
  return out;
}

// The project text is taken ready made, so a caller with its own project can use the same
// packaging. Every entry has to be ended before the next begins, and finish comes last, after all
// entries have succeeded.
Result<void> write_dawproject_zip(const BuildPlan& session, const fs::path& path, std::string_view project,
                                  const std::vector<PackageFile>& extra, const std::atomic<bool>* cancel) {
  auto zip = VORN_TRY(formats::StoredZipWriter::create(path, "the DAWproject file"));
  if (auto ok = add_text_entry(zip, "project.xml", project); !ok) return ok;
  for (const auto& file : extra) {
    if (auto ok = add_text_entry(zip, file.name, file.bytes); !ok) return ok;
  }
  // A bare file name such as "song.dawproject" has no parent path, so the audio is then looked up
  // in the current folder.
  const fs::path folder = path.has_parent_path() ? path.parent_path() : fs::path(".");
  std::vector<std::uint8_t> buffer(kCopyPiece);
  for (const auto& item : session.items) {
    // Opened before its entry starts, so a missing file names the file rather than leaving an empty entry.
    auto source = VORN_TRY(os::ReadFile::open(folder / fs::path(item.file)));
    if (auto ok = zip.begin_file(slashes(item.file), formats::ZipEntryMode::StoredLarge); !ok) return ok;
    if (auto ok = copy_audio(zip, source, buffer, cancel); !ok) return ok;
    if (auto ok = zip.end_file(); !ok) return ok;
  }
  if (auto ok = add_text_entry(zip, "metadata.xml", dawproject_metadata_xml(session)); !ok) return ok;
  return zip.finish();
}

// The textual check runs before the file system is asked, and inside_folder then follows links.
// The states are all held in memory until the package is written.
Result<void> write_dawproject(const BuildPlan& session, const fs::path& path, const std::atomic<bool>* cancel) {
  std::vector<PackageFile> extra;
  if (session.session_mix) {
    for (const auto& state : mix_state_files(*session.session_mix)) {
      // Only files that really lie inside the source folder travel; a path that leaves it is never opened.
      if (!state_path_stays_inside(state)) continue;
      const auto file = inside_folder(session.mix_folder, state);
      if (!file) continue;
      auto bytes = os::read_whole_file(*file, kMostStateBytes);
      // A state that can't be read is left out and the package is still written; missing audio, by
      // contrast, fails the whole write.
      if (!bytes) continue;
      extra.push_back(PackageFile{slashes(state), std::move(*bytes)});
    }
  }
  return write_dawproject_zip(session, path, dawproject_project_xml(session), extra, cancel);
}

}  // namespace vorn::daw
