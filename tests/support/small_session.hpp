#pragma once

// A small built session for the session writers: two drum tracks in a row (a mono kick), a bass that starts late
// and has a studio colour, a mono lead vocal whose name holds double quotes, a reference mix whose name holds a
// full stop, one MIDI track with three notes, and a picture of unknown length.

#include <string>

#include "core/daw/plan.hpp"

namespace vorn::test {

inline daw::BuildItem session_item(std::string name, lexicon::TrackGroup group, std::uint16_t channels,
                                   double position_secs, std::uint64_t frames, std::string file) {
  daw::BuildItem item;
  item.asset_id = "id-" + name;
  item.name = std::move(name);
  item.group = group;
  item.source_rel = file;
  item.file = std::move(file);
  item.channels = channels;
  item.frames = frames;
  item.position_secs = position_secs;
  item.length_secs = static_cast<double>(frames) / 48000;
  return item;
}

inline daw::BuildPlan small_session() {
  daw::BuildPlan session;
  session.folder_name = "Song (Vorn Audio)";
  session.out_dir = "/music/Song (Vorn Audio)";
  session.sample_rate = 48000;
  session.tempo = 92.5f;
  session.items = {
      session_item("Kick", lexicon::TrackGroup::Drums, 1, 0, 96000, "Audio/Kick.wav"),
      session_item("Snare", lexicon::TrackGroup::Drums, 2, 0, 96000, "Audio/Snare.wav"),
      session_item("Bass", lexicon::TrackGroup::Bass, 2, 1.5, 96000, "Audio/Bass.wav"),
      session_item("Lead \"Vox\"", lexicon::TrackGroup::Vocals, 1, 0.25, 84000, "Audio/Lead Vox.wav"),
      session_item("Mix.Final", lexicon::TrackGroup::Reference, 2, 0, 168000, "Audio/Mix.Final.wav"),
  };
  session.style.colours[lexicon::TrackGroup::Bass] = "#00ff00";

  daw::BuildMidi keys;
  keys.asset_id = "id-Keys.mid";
  keys.name = "Keys";
  keys.group = lexicon::TrackGroup::Keys;
  keys.file = "MIDI/Keys.mid";
  keys.length_beats = 4;
  keys.note_count = 3;
  keys.notes = {{0, 1, 60, 100, 0}, {1, 0.0001, 62, 90, 0}, {2, 2, 64, 127, 1}};
  session.midi = {keys};

  daw::BuildVideo video;
  video.asset_id = "id-Picture.mov";
  video.file = "Video/Picture.mov";
  session.video = video;
  return session;
}

}  // namespace vorn::test
