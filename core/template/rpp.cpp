/*
 * Merges the session's tracks into the track list of a REAPER template and renders the result as
 * project text. Session tracks are first given a place relative to the template's tracks, then
 * everything is laid out in one list that remembers where each template track ended up. Receives
 * are corrected and added from that record, because they name their source by position. Folder
 * markers come last, worked out from the depth of neighbouring tracks, so a placement only has to
 * set the right depth.
 */
#include "core/template/rpp.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <fmt/format.h>
#include <optional>
#include <utility>

#include "core/base/result.hpp"
#include "core/daw/rpp.hpp"
#include "core/daw/writing.hpp"
#include "core/lexicon/style.hpp"
#include "core/os/whole_file.hpp"

namespace vorn::templates {

namespace {

constexpr std::string_view kReceive = "AUXRECV ";
// A receive of the whole track at unity gain, post-fader, from all channels: what REAPER writes for a new one.
constexpr std::string_view kNewReceiveRest = " 0 1 0 0 0 0 0 0 -1:U 0 -1 ''";
constexpr std::string_view kDefaultIndent = "    ";
// Lower case, because they are compared with the output of template_words.
constexpr std::array<std::string_view, 6> kBusWords = {"bus", "buss", "aux", "grp", "group", "submix"};

// A track chunk and, for one put before a bus, the bus (its template index) it feeds.
struct Placement {
  RppTrackChunk chunk;
  std::optional<std::size_t> route;
};

// Where the new chunks go: before or after a template track, or after all of them.
struct Placements {
  std::vector<std::vector<Placement>> before;
  std::vector<std::vector<Placement>> after;
  std::vector<Placement> at_end;

  // Both lists get one slot per template track, so each template index is a valid subscript even
  // where nothing is inserted.
  explicit Placements(std::size_t template_tracks) : before(template_tracks), after(template_tracks) {}
};

// Ties template numbering to output numbering. If two session tracks go before the bus at template
// index 1, template_position is {0, 3} and routes holds {1, 1} and {1, 2}.
struct FilledTracks {
  std::vector<RppTrackChunk> tracks;
  std::vector<std::size_t> template_position;               // by template index
  std::vector<std::pair<std::size_t, std::size_t>> routes;  // bus template index, routed chunk's position
};

// Only the track's own lines count; text inside a nested block that happens to begin like a
// receive is not looked at.
bool receives_from_others(const RppTrackChunk& track) {
  const auto top_level = rpp_top_level_lines(track.lines);
  return std::any_of(top_level.begin(), top_level.end(),
                     [&](std::size_t i) { return lexicon::trim_white_space(track.lines[i]).starts_with(kReceive); });
}

bool named_like_a_bus(std::string_view name) {
  const auto words = template_words(name);
  return std::any_of(words.begin(), words.end(), [](const std::string& word) {
    return std::find(kBusWords.begin(), kBusWords.end(), word) != kBusWords.end();
  });
}

// A decimal index with an optional "+", nothing else.
std::optional<std::size_t> parse_index(std::string_view text) {
  // from_chars takes no leading "+", so it is removed first. "+3" gives 3, while an empty text,
  // "-1" or a number too large for size_t gives none.
  if (text.starts_with('+')) text.remove_prefix(1);
  if (text.empty() || text.find_first_not_of("0123456789") != std::string_view::npos) return std::nullopt;
  std::size_t value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// The second line is the first one after the chunk's opening, so a line added with its indent
// lines up with the track's other lines.
std::string_view chunk_indent(const RppTrackChunk& chunk) {
  return chunk.lines.size() >= 2 ? rpp_line_indent(chunk.lines[1]) : kDefaultIndent;
}

Placements place_session_tracks(const daw::BuildPlan& session, const std::vector<RppTrackChunk>& template_tracks) {
  Placements placements(template_tracks.size());
  std::vector<lexicon::TrackGroup> groups;
  // Groups are listed by first appearance among the items. That order decides who picks a target
  // first and how groups without a target follow each other at the end.
  for (const auto& item : session.items) {
    if (std::find(groups.begin(), groups.end(), item.group) == groups.end()) groups.push_back(item.group);
  }
  const std::vector<RppTarget> targets = rpp_targets(template_tracks);
  // Has the same order as targets, so the index in a match is valid for both lists.
  std::vector<TemplateTarget> seen;
  for (const auto& target : targets) seen.push_back(TemplateTarget{target.name, target.folder});

  for (const auto& match : match_template_tracks(groups, seen, session.style.names)) {
    std::vector<const daw::BuildItem*> members;
    for (const auto& item : session.items) {
      if (item.group == match.group) members.push_back(&item);
    }
    const std::uint32_t colour = daw::rpp_group_colour(session.style, match.group);
    const auto chunk_at = [&](const daw::BuildItem& item, std::int32_t depth) {
      RppTrackChunk chunk = session_track_chunk(item, colour);
      chunk.depth = depth;
      return chunk;
    };

    if (match.target) {
      const RppTarget& target = targets[*match.target];
      const std::size_t i = target.index;
      const std::int32_t depth = template_tracks[i].depth;
      if (target.folder) {
        // Finds the folder's last descendant, however deep. With depths 0, 1, 2, 1, 0 and the
        // folder at index 0, last becomes 3, and the new tracks go after it at depth 1. A folder
        // without children leaves last at the folder itself.
        std::size_t last = i;
        while (last + 1 < template_tracks.size() && template_tracks[last + 1].depth > depth) ++last;
        for (const auto* item : members) placements.after[last].push_back({chunk_at(*item, depth + 1), std::nullopt});
      } else {
        // Tracks for a bus take the bus's own depth and stand directly before it, so they share
        // its parent folder.
        for (const auto* item : members) {
          RppTrackChunk chunk = chunk_at(*item, depth);
          // The bus passes the track on; a second path to the master would double it.
          set_rpp_key(chunk.lines, "MAINSEND", "0 0");
          // The bus is recorded by template index, since its output position isn't known until
          // order_tracks has laid out all insertions.
          placements.before[i].push_back({std::move(chunk), i});
        }
      }
    } else if (members.size() < 2) {
      // A lone track gets no folder of its own; from two members on, a new folder named after the
      // group is put in front of them.
      for (const auto* item : members) placements.at_end.push_back({chunk_at(*item, 0), std::nullopt});
    } else {
      placements.at_end.push_back(
          {rpp_folder_track_chunk(lexicon::group_display_name(session.style, match.group), colour), std::nullopt});
      for (const auto* item : members) placements.at_end.push_back({chunk_at(*item, 1), std::nullopt});
    }
  }

  const double tempo = session.tempo ? static_cast<double>(*session.tempo) : 120.0;
  // MIDI tracks take no part in the matching. They go after the groups that found no target, with
  // the colour of their group.
  for (const auto& midi : session.midi) {
    for (auto& chunk :
         parse_rpp_tracks(daw::rpp_midi_track_block(midi, tempo, daw::rpp_group_colour(session.style, midi.group)))) {
      placements.at_end.push_back({std::move(chunk), std::nullopt});
    }
  }
  return placements;
}

FilledTracks order_tracks(std::vector<RppTrackChunk> template_tracks, Placements placements) {
  FilledTracks filled;
  const auto add = [&](Placement& placement) {
    // The size before the push is the index the chunk is about to get, so the route has to be
    // noted first. The same holds for template_position below.
    if (placement.route) filled.routes.emplace_back(*placement.route, filled.tracks.size());
    filled.tracks.push_back(std::move(placement.chunk));
  };
  for (std::size_t i = 0; i < template_tracks.size(); ++i) {
    for (auto& placement : placements.before[i]) add(placement);
    filled.template_position.push_back(filled.tracks.size());
    filled.tracks.push_back(std::move(template_tracks[i]));
    for (auto& placement : placements.after[i]) add(placement);
  }
  for (auto& placement : placements.at_end) add(placement);
  return filled;
}

// The template's receives name their source by its place among the template's tracks; after the insertions
// they must name the same track by its place in the output.
void renumber_receives(FilledTracks& filled) {
  for (auto& track : filled.tracks) {
    for (const std::size_t i : rpp_top_level_lines(track.lines)) {
      std::string& line = track.lines[i];
      const std::string trimmed = lexicon::trim_white_space(line);
      if (!trimmed.starts_with(kReceive)) continue;
      // With template_position {0, 3}, "AUXRECV 1 0 1" becomes "AUXRECV 3 0 1": only the first
      // field changes. A source that isn't a plain index, or lies beyond the template's tracks,
      // leaves the line as it was.
      const std::string_view after_key = std::string_view(trimmed).substr(kReceive.size());
      const auto space = after_key.find(' ');
      const auto source = parse_index(after_key.substr(0, space));
      if (!source || *source >= filled.template_position.size()) continue;
      std::string rewritten(rpp_line_indent(line));
      rewritten += kReceive;
      rewritten += std::to_string(filled.template_position[*source]);
      if (space != std::string_view::npos && space + 1 < after_key.size()) {
        rewritten += ' ';
        rewritten += after_key.substr(space + 1);
      }
      line = std::move(rewritten);
    }
  }
}

// Inserts lines into chunks but never moves a chunk, so the recorded positions stay valid
// throughout.
void add_receives(FilledTracks& filled) {
  for (const auto& [bus, routed] : filled.routes) {
    RppTrackChunk& chunk = filled.tracks[filled.template_position[bus]];
    std::string line = fmt::format("{}{}{}{}", chunk_indent(chunk), kReceive, routed, kNewReceiveRest);
    // Falls back to the place before the chunk's last line, its closing one, when the track holds
    // no nested block.
    std::size_t at = chunk.lines.empty() ? 0 : chunk.lines.size() - 1;
    // Starts at 1 to skip the chunk's own opening line. The receive goes in front of the first
    // nested block, which then moves down by one, so several receives for one bus keep the order
    // of their tracks.
    for (std::size_t k = 1; k < chunk.lines.size(); ++k) {
      if (lexicon::trim_white_space(chunk.lines[k]).starts_with('<')) {
        at = k;
        break;
      }
    }
    chunk.lines.insert(chunk.lines.begin() + static_cast<std::ptrdiff_t>(at), std::move(line));
  }
}

// 1 1 opens a folder, 0 0 is an ordinary track, 2 -1 closes one folder, 2 -2 two.
void set_folder_markers(std::vector<RppTrackChunk>& tracks) {
  // Every marker is rewritten, because an insertion can change which track is the last in a
  // folder. Depths 0, 1, 2, 0 give "1 1", "1 1", "2 -2" and "0 0". Past the end the next depth
  // counts as 0, so the last track closes whatever is still open.
  for (std::size_t k = 0; k < tracks.size(); ++k) {
    const std::int64_t next = k + 1 < tracks.size() ? tracks[k + 1].depth : 0;
    const std::int64_t change = next - tracks[k].depth;
    const int state = change > 0 ? 1 : change < 0 ? 2 : 0;
    set_rpp_key(tracks[k].lines, "ISBUS", fmt::format("{} {}", state, change));
  }
}

}  // namespace

std::vector<RppTarget> rpp_targets(const std::vector<RppTrackChunk>& tracks) {
  std::vector<RppTarget> targets;
  for (std::size_t i = 0; i < tracks.size(); ++i) {
    std::string name = rpp_chunk_name(tracks[i].lines);
    // A track that both opens a folder and receives from others counts as a folder, so session
    // tracks go inside it instead of being routed to it. The name is consulted only when neither
    // holds, which finds buses that nothing feeds yet.
    const bool opens_folder = rpp_folder_change(tracks[i].lines) > 0;
    if (receives_from_others(tracks[i]) || opens_folder) {
      targets.push_back({i, std::move(name), opens_folder});
    } else if (named_like_a_bus(name)) {
      targets.push_back({i, std::move(name), false});
    }
  }
  return targets;
}

// Gives the same targets in the same order as place_session_tracks matches against, so equal
// groups and names lead to equal choices.
std::vector<TemplateTarget> rpp_template_targets(const RppTemplate& project) {
  std::vector<TemplateTarget> targets;
  for (auto& target : rpp_targets(project.tracks)) targets.push_back({std::move(target.name), target.folder});
  return targets;
}

// The track is written as text and parsed back, which gives it the same form as the template's
// chunks. The caller sets its depth afterwards.
RppTrackChunk session_track_chunk(const daw::BuildItem& track, std::uint32_t colour) {
  auto chunks = parse_rpp_tracks(daw::rpp_track_block(track, colour, "0 0"));
  return chunks.empty() ? RppTrackChunk{} : std::move(chunks.front());
}

RppTrackChunk rpp_folder_track_chunk(std::string_view name, std::uint32_t colour) {
  auto chunks = parse_rpp_tracks(
      fmt::format("  <TRACK\n    NAME {}\n    PEAKCOL {}\n    ISBUS 1 1\n  >\n", daw::rpp_quote(name), colour));
  return chunks.empty() ? RppTrackChunk{} : std::move(chunks.front());
}

// The placements must be worked out before order_tracks, which takes the template's tracks out of
// project by move.
std::string fill_rpp_template(const daw::BuildPlan& session, RppTemplate project) {
  Placements placements = place_session_tracks(session, project.tracks);
  FilledTracks filled = order_tracks(std::move(project.tracks), std::move(placements));
  // Must run before add_receives: the lines added there already hold output positions and would be
  // renumbered a second time.
  renumber_receives(filled);
  add_receives(filled);
  set_folder_markers(filled.tracks);
  project.tracks = std::move(filled.tracks);

  // Without a session tempo the template keeps its own, whereas the sample rate is always taken
  // from the session.
  if (session.tempo) set_rpp_first_value(project.head, "TEMPO", daw::session_tempo_text(session.tempo));
  set_rpp_first_value(project.head, "SAMPLERATE", std::to_string(session.sample_rate));
  return render_rpp_template(project);
}

Result<void> write_rpp_from_template(const daw::BuildPlan& session, const std::filesystem::path& template_path,
                                     const std::filesystem::path& path) {
  // A template that can't be read ends the call here, before anything is written to path.
  auto project = VORN_TRY(read_rpp_template(template_path));
  return os::write_whole_file(path, fill_rpp_template(session, std::move(project)));
}

}  // namespace vorn::templates
