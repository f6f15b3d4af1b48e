/*
 * Puts a bounce's audio into the open Pro Tools session in one of two ways.
 * pt_import_to_new_tracks has Pro Tools make a track for each file as it imports it, then finds
 * and renames that track by comparing track lists. pt_build_tracks creates the tracks itself,
 * imports the files in one request, places the clips on the tracks and colours them, in that
 * order, because the later requests need the ids the earlier ones returned. Both work through the
 * caller's TrackStage, sending requests on its client and adding to its notes whatever went wrong
 * without ending the build.
 */
#include "core/ptsl/tracks.hpp"

#include <algorithm>
#include <map>
#include <set>

#include <fmt/format.h>

#include "core/base/text.hpp"
#include "core/template/match.hpp"

namespace vorn::ptsl {

namespace {

using lexicon::TrackGroup;

constexpr std::size_t kLongestName = 60;

// The words complete the sentence in pt_step_error, so they must read on from "Pro Tools
// couldn't": kCreateTracks gives "Pro Tools couldn't create a track: ...".
std::string_view step_words(std::uint8_t id) {
  switch (id) {
    case command::kCreateSession: return "create the session";
    case command::kOpenSession: return "open the template copy";
    case command::kImport: return "import the audio";
    case command::kTrackList: return "read the track list";
    case command::kRenameTrack: return "name a track";
    case command::kReady: return "check it's ready";
    case command::kSaveSession: return "save the session";
    case command::kSampleRate: return "read the session's sample rate";
    case command::kSessionName: return "check for an open session";
    case command::kSessionPath: return "find the session folder";
    case command::kVersion: return "read its version";
    case command::kRegister: return "connect";
    case command::kCreateTracks: return "create a track";
    case command::kImportAudio: return "import the audio";
    case command::kSpotClips: return "place a clip";
    case command::kColourTracks: return "colour the tracks";
    case command::kColourPalette: return "read its colours";
    default: return "do it";
  }
}

// A missing key, a value that isn't text and a non-object all give an empty string, so a caller
// can't tell them from a text that is empty.
std::string text_of(const nlohmann::json& object, std::string_view key) {
  if (!object.is_object()) return {};
  const auto found = object.find(key);
  return found != object.end() && found->is_string() ? found->get<std::string>() : std::string();
}

// The pointer leads into `object`, so the reply must be kept for as long as the array is used.
const nlohmann::json* array_of(const nlohmann::json& object, std::string_view key) {
  if (!object.is_object()) return nullptr;
  const auto found = object.find(key);
  return found != object.end() && found->is_array() ? &*found : nullptr;
}

// The first element of a reply array of texts, when it is a text.
std::optional<std::string> first_text(const nlohmann::json& reply, std::string_view key) {
  const auto* list = array_of(reply, key);
  if (!list || list->empty() || !(*list)[0].is_string()) return std::nullopt;
  return (*list)[0].get<std::string>();
}

// The position goes out as decimal text, not as a JSON number: 72,000 samples becomes "72000".
nlohmann::json sample_location(std::uint64_t position) {
  return {{"location_type", "Start"},
          {"location", {{"location", fmt::format("{}", position)}, {"time_type", "TLType_Samples"}}}};
}

std::string group_name(TrackGroup group) { return std::string(lexicon::track_group_display_name(group)); }

// Counts not listed, such as 0, 5 or 7, give no format, and pt_build_tracks then stops with a
// sentence naming the file.
std::optional<std::string_view> track_format(std::uint16_t channels) {
  switch (channels) {
    case 1: return "TF_Mono";
    case 2: return "TF_Stereo";
    case 3: return "TF_LCR";
    case 4: return "TF_Quad";
    case 6: return "TF_5_1";
    case 8: return "TF_7_1";
    default: return std::nullopt;
  }
}

// Accepts the bare word or the word after an underscore: both "Aux" and "TT_Aux" match "Aux", but
// "PreAux" doesn't. The size comparison comes first so that the index of the underscore can't run
// below zero.
bool type_is(std::string_view type, std::string_view word) {
  return type == word ||
         (type.size() > word.size() && type.ends_with(word) && type[type.size() - word.size() - 1] == '_');
}

// `track` points into the list given to template_targets, so that list must outlive the targets
// and stay unchanged.
struct TemplateTarget {
  const SessionTrack* track = nullptr;
  bool folder = false;
};

// Keeps the order of the session's list. Tracks that are neither folder nor aux are left out, so
// an index into the result isn't an index into `tracks`.
std::vector<TemplateTarget> template_targets(const std::vector<SessionTrack>& tracks) {
  std::vector<TemplateTarget> targets;
  for (const auto& track : tracks) {
    const bool aux = type_is(track.type, "Aux");
    if (type_is(track.type, "RoutingFolder") || type_is(track.type, "BasicFolder") || aux) {
      targets.push_back({&track, !aux});
    }
  }
  return targets;
}

// Neighbouring manifest tracks of one group; `tracks` holds their indexes in the manifest.
struct Run {
  TrackGroup group;
  std::vector<std::size_t> tracks;
};

// Clip ids of one entry of the import reply's `file_list`.
std::vector<std::string> imported_clip_ids(const nlohmann::json& entry) {
  // Gathers the ids over all destination files of the entry, since one source file may have given
  // several. An empty result is how pt_build_tracks knows that a file didn't come in.
  std::vector<std::string> ids;
  const auto* files = array_of(entry, "destination_file_list");
  if (!files) return ids;
  for (const auto& file : *files) {
    const auto* clips = array_of(file, "clip_id_list");
    if (!clips) continue;
    for (const auto& clip : *clips) {
      if (clip.is_string()) ids.push_back(clip.get<std::string>());
    }
  }
  return ids;
}

}  // namespace

CoreError pt_step_error(std::uint8_t id, std::string_view sentence) {
  return message_error(fmt::format("Pro Tools couldn't {}: {}", step_words(id), sentence));
}

std::expected<std::vector<SessionTrack>, std::string> pt_track_list(PtslClient& client) {
  auto reply = client.call(command::kTrackList,
                           {{"track_filter_list", nlohmann::json::array({{{"filter", "All"}, {"is_inverted", false}}})},
                            {"pagination_request", {{"limit", 0}, {"offset", 0}}}});
  if (!reply) return std::unexpected(reply.error());
  std::vector<SessionTrack> tracks;
  // A reply without the list gives an empty result; only a failed call is an error.
  if (const auto* list = array_of(*reply, "track_list")) {
    for (const auto& element : *list) {
      tracks.push_back({text_of(element, "id"), text_of(element, "name"), text_of(element, "type")});
    }
  }
  return tracks;
}

// Replaces first, then trims, then cuts to length. "Kick/Snare" becomes "Kick-Snare", and a
// leading tab becomes a dash, which trimming leaves in place. Text with nothing left after
// trimming becomes "Track", so the result is never empty.
std::string pt_clean_name(std::string_view text) {
  std::string replaced;
  replaced.reserve(text.size());
  for (std::size_t at = 0; at < text.size();) {
    const char32_t cp = next_code_point(text, at);
    const bool bad = cp == U'/' || cp == U':' || cp == U'\\' || cp <= 0x1F || (cp >= 0x7F && cp <= 0x9F);
    append_utf8(replaced, bad ? U'-' : cp);
  }
  const std::string_view trimmed = trim_unicode_space(replaced);
  std::string out;
  std::size_t kept = 0;
  // `kept` counts code points and not bytes, so the cut never falls inside a UTF-8 sequence.
  for (std::size_t at = 0; at < trimmed.size() && kept < kLongestName; ++kept)
    append_utf8(out, next_code_point(trimmed, at));
  return out.empty() ? std::string("Track") : out;
}

std::string file_count_text(std::size_t count) {
  return count == 1 ? std::string("1 file") : fmt::format("{} files", count);
}

// Handles one file at a time, because a new track is recognised by being the one that wasn't there
// before its import. A file that fails is remembered and the next one is tried; the result is the
// number that came in.
Result<std::size_t> pt_import_to_new_tracks(TrackStage& stage) {
  std::vector<std::string> failures;
  for (const auto& track : stage.manifest.tracks) {
    VORN_TRY(stage.check_stop());
    stage.report_step(fmt::format("Adding {}", track.name));
    // Without the list from before, the new track can't be told from the session's own, and none is renamed.
    std::optional<std::set<std::string>> before;
    // The list is read anew for each file, so tracks made for earlier files count as already
    // there.
    if (auto listed = pt_track_list(stage.client)) {
      before.emplace();
      for (const auto& existing : *listed) before->insert(existing.id);
    }
    auto imported =
        stage.client.call(command::kImport, {{"import_type", "Audio"},
                                             {"audio_data",
                                              {{"file_list", nlohmann::json::array({path_text(track.path)})},
                                               {"audio_operations", stage.audio_operation},
                                               {"destination_path", path_text(stage.audio_folder)},
                                               {"audio_destination", "MD_NewTrack"},
                                               {"audio_location", "ML_Spot"},
                                               {"location_data", sample_location(track.position)}}}});
    if (!imported) {
      failures.push_back(fmt::format("{} ({})", track.name, imported.error()));
      continue;
    }
    // From here on the file is in the session. Whatever fails below costs the track its proper
    // name, not the import, so it isn't counted as a failure.
    if (!before) continue;
    auto after = pt_track_list(stage.client);
    if (!after) continue;
    const auto added =
        std::find_if(after->begin(), after->end(), [&](const SessionTrack& t) { return !before->contains(t.id); });
    if (added == after->end()) continue;
    const std::string wanted = pt_clean_name(track.name);
    // Saves a request when Pro Tools already gave the track the wanted name.
    if (added->name == wanted) continue;
    (void)stage.client.call(command::kRenameTrack,
                            {{"track_id", added->id}, {"current_name", added->name}, {"new_name", wanted}});
  }
  // With 5 tracks and 2 failures this is 3: the call succeeds and leaves a note about "2 files".
  // Only when it is 0 does the call itself fail.
  const std::size_t imported = stage.manifest.tracks.size() - failures.size();
  if (!failures.empty()) {
    std::string joined;
    for (const auto& failure : failures) joined += (joined.empty() ? "" : ", ") + failure;
    if (imported == 0)
      return std::unexpected(message_error(fmt::format("Pro Tools didn't import any of the files: {}.", joined)));
    stage.notes.push_back(fmt::format("Pro Tools didn't import {}: {}.", file_count_text(failures.size()), joined));
  }
  return imported;
}

// Failing to create a track, send the import or place a clip ends the build with an error. Files
// missing from the import reply and refused colours become notes instead, since the session is
// still usable without them.
Result<void> pt_build_tracks(TrackStage& stage, const std::vector<SessionTrack>& session_tracks,
                             const ColourChooser& colour_of) {
  const auto& tracks = stage.manifest.tracks;

  // Which template folder or aux each group goes to.
  const auto targets = template_targets(session_tracks);
  // Lists each group once, in the order the manifest first names it.
  std::vector<TrackGroup> groups;
  for (const auto& track : tracks) {
    if (std::find(groups.begin(), groups.end(), track.group) == groups.end()) groups.push_back(track.group);
  }
  std::vector<templates::TemplateTarget> candidates;
  // Candidates are built one for one from `targets`, so the index a match carries is good for both
  // lists. Filtering or sorting one of them alone would send groups to the wrong track.
  for (const auto& target : targets) candidates.push_back({target.track->name, target.folder});
  const auto matches = templates::match_template_tracks(groups, candidates, {});
  const auto target_of = [&](TrackGroup group) -> const TemplateTarget* {
    for (const auto& match : matches) {
      // A match may carry no target; the group is then treated as having no place in the template.
      if (match.group == group && match.target && *match.target < targets.size()) return &targets[*match.target];
    }
    return nullptr;
  };

  // Groups are split by adjacency: Drums, Drums, Bass, Drums gives three runs, and the last Drums
  // track is a run of its own.
  std::vector<Run> runs;
  for (std::size_t i = 0; i < tracks.size(); ++i) {
    if (runs.empty() || runs.back().group != tracks[i].group) runs.push_back({tracks[i].group, {}});
    runs.back().tracks.push_back(i);
  }

  std::vector<std::pair<TrackGroup, std::string>> colour_list;
  std::vector<std::string> created_ids(tracks.size());
  std::vector<std::pair<std::string, TrackGroup>> aux_notes;

  for (const auto& run : runs) {
    // Three cases follow. A run with a template aux goes after that aux, a run with a template
    // folder is anchored to the folder, and a run of two or more tracks without either gets a new
    // folder. A single track without a target has no anchor and is simply placed last.
    std::optional<std::string> anchor;
    std::string position = "TIPoint_Last";
    const TemplateTarget* target = target_of(run.group);
    if (target && !target->folder) {
      aux_notes.emplace_back(target->track->name, run.group);
      anchor = target->track->name;
      position = "TIPoint_After";
    } else if (target) {
      anchor = target->track->name;
    } else if (run.tracks.size() >= 2) {
      VORN_TRY(stage.check_stop());
      const std::string asked = pt_clean_name(group_name(run.group));
      auto folder = stage.client.call(command::kCreateTracks, {{"number_of_tracks", 1},
                                                               {"track_name", asked},
                                                               {"track_format", "TF_Stereo"},
                                                               {"track_type", "TT_RoutingFolder"},
                                                               {"track_timebase", "TTB_Samples"},
                                                               {"insertion_point_position", "TIPoint_Last"}});
      if (!folder) return std::unexpected(pt_step_error(command::kCreateTracks, folder.error()));
      // The folder joins the colour list under its group, so it is coloured along with its tracks.
      colour_list.emplace_back(run.group, first_text(*folder, "created_track_ids").value_or(std::string()));
      // The name Pro Tools reports is preferred because it may differ from the one asked for, and
      // later requests find the anchor by name.
      anchor = first_text(*folder, "created_track_names").value_or(asked);
    }

    for (const std::size_t i : run.tracks) {
      const PtTrack& track = tracks[i];
      VORN_TRY(stage.check_stop());
      stage.report_step(fmt::format("Adding {}", track.name));
      const auto format = track_format(track.channels);
      if (!format) {
        return std::unexpected(message_error(
            fmt::format("Pro Tools has no track for a {}-channel file ({}).", track.channels, track.name)));
      }
      const std::string asked = pt_clean_name(track.name);
      nlohmann::json body = {{"number_of_tracks", 1},           {"track_name", asked},
                             {"track_format", *format},         {"track_type", "TT_Audio"},
                             {"track_timebase", "TTB_Samples"}, {"insertion_point_position", position}};
      if (anchor) body["insertion_point_track_name"] = *anchor;
      auto created = stage.client.call(command::kCreateTracks, std::move(body));
      if (!created) return std::unexpected(pt_step_error(command::kCreateTracks, created.error()));
      // Stored by manifest index, so the placing loop below can pair each file with its track.
      created_ids[i] = first_text(*created, "created_track_ids").value_or(std::string());
      const std::string name = first_text(*created, "created_track_names").value_or(asked);
      colour_list.emplace_back(run.group, created_ids[i]);
      // After an aux, each track follows the one made before it, so the run keeps the manifest's order.
      if (position == "TIPoint_After") anchor = name;
    }
  }

  VORN_TRY(stage.check_stop());
  stage.report_step("Importing the audio");
  nlohmann::json files = nlohmann::json::array();
  for (const auto& track : tracks) files.push_back(path_text(track.path));
  auto imported = stage.client.call(command::kImportAudio, {{"file_list", files},
                                                            {"destination_path", path_text(stage.audio_folder)},
                                                            {"audio_operations", stage.audio_operation}});
  if (!imported) return std::unexpected(pt_step_error(command::kImportAudio, imported.error()));
  std::vector<std::string> messages;
  if (const auto* failures = array_of(*imported, "failure_list")) {
    for (const auto& failure : *failures) {
      // The peer's messages are gathered without repeats, so one cause shared by many files is
      // told once. They are used only if some file turns out to have no clips.
      const std::string message = peer_text(text_of(failure, "failure_message"));
      if (!message.empty() && std::find(messages.begin(), messages.end(), message) == messages.end()) {
        messages.push_back(message);
      }
    }
  }

  // The first entry for each path; the reply may list more files than were asked for.
  std::map<std::string, const nlohmann::json*> by_path;
  if (const auto* imported_files = array_of(*imported, "file_list")) {
    for (const auto& candidate : *imported_files) {
      if (!candidate.is_object()) continue;
      const auto input = candidate.find("original_input_path");
      // try_emplace keeps the first entry when a path comes twice. The map points into the import
      // reply, which therefore has to stay unmodified until the clips are placed.
      if (input != candidate.end() && input->is_string()) by_path.try_emplace(input->get<std::string>(), &candidate);
    }
  }
  std::vector<std::string> not_imported;
  for (std::size_t i = 0; i < tracks.size(); ++i) {
    // The lookup needs the path exactly as it was sent, so both sides go through path_text.
    const auto entry = by_path.find(path_text(tracks[i].path));
    const auto clips = entry != by_path.end() ? imported_clip_ids(*entry->second) : std::vector<std::string>();
    // A path missing from the reply and an entry without clip ids count alike as not imported. The
    // track made for it stays in the session, empty, and the note below says so.
    if (clips.empty()) {
      not_imported.push_back(tracks[i].name);
      continue;
    }
    VORN_TRY(stage.check_stop());
    nlohmann::json body = {{"src_clips", clips},
                           {"dst_track_id", created_ids[i]},
                           {"dst_location_data", sample_location(tracks[i].position)}};
    // Clips take the index their group's tracks get later. Without an index the attributes are
    // left out altogether.
    if (const auto index = colour_of(tracks[i].group)) {
      body["clip_instance_attributes"] = {{"color_index", *index}, {"is_muted", false}};
    }
    auto placed = stage.client.call(command::kSpotClips, std::move(body));
    if (!placed) return std::unexpected(pt_step_error(command::kSpotClips, placed.error()));
  }
  if (!not_imported.empty()) {
    std::string detail;
    // Two messages come out as " (first; second)"; with none the note goes straight on to the file
    // names.
    if (!messages.empty()) {
      detail = " (";
      for (std::size_t i = 0; i < messages.size(); ++i) detail += (i ? "; " : "") + messages[i];
      detail += ")";
    }
    std::string names;
    for (const auto& name : not_imported) names += (names.empty() ? "" : ", ") + name;
    stage.notes.push_back(fmt::format(
        "Pro Tools didn't import {}{}: {}. Those tracks are empty; drag the files in from the bounce's Audio Files "
        "folder.",
        file_count_text(not_imported.size()), detail, names));
  }

  // One colour request per group, in the order the groups first came.
  std::vector<std::pair<TrackGroup, std::vector<std::string>>> by_group;
  // Runs of the same group are merged here: in the Drums, Bass, Drums case both Drums runs share
  // one request.
  for (const auto& [group, id] : colour_list) {
    auto found =
        std::find_if(by_group.begin(), by_group.end(), [&](const auto& entry) { return entry.first == group; });
    if (found == by_group.end()) {
      by_group.push_back({group, {}});
      found = std::prev(by_group.end());
    }
    // An id is empty when the reply to the creation named none, and such a track can't be
    // addressed.
    if (!id.empty()) found->second.push_back(id);
  }
  for (const auto& [group, ids] : by_group) {
    const auto index = colour_of(group);
    // A group for which the chooser gives no index keeps the colours Pro Tools chose.
    if (!index) continue;
    VORN_TRY(stage.check_stop());
    auto coloured = stage.client.call(command::kColourTracks, {{"track_ids", ids}, {"color_index", *index}});
    if (!coloured) {
      stage.notes.push_back(
          fmt::format("Pro Tools didn't colour the {} tracks ({}).", group_name(group), coloured.error()));
    }
  }

  // These notes come from the runs placed after an aux, where the user has to finish the routing
  // by hand.
  for (const auto& [aux, group] : aux_notes) {
    stage.notes.push_back(fmt::format(
        "The {} tracks are next to your template's \"{}\" aux. Pro Tools doesn't let Vorn read which bus feeds it, so "
        "set their outputs to that bus.",
        group_name(group), aux));
  }
  return {};
}

}  // namespace vorn::ptsl
