#pragma once

// The plan of a DAW session as the planner (core/session/planner.hpp) makes it and every session writer reads it:
// the output folder, one item per audio track (its output file, whether it is copied unchanged or converted and what
// changes), the MIDI files and the picture, the session file and the AAF, rate, format, tempo and key, and the notes
// the user should see.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/audio/convert.hpp"
#include "core/audio/wav_writer.hpp"
#include "core/base/result.hpp"
#include "core/daw/branding.hpp"
#include "core/daw/daw.hpp"
#include "core/formats/midi.hpp"
#include "core/lexicon/build_track.hpp"
#include "core/lexicon/labels.hpp"
#include "core/lexicon/tempo_key.hpp"
#include "core/review/mix.hpp"
#include "core/review/stem_set.hpp"
#include "core/scan/asset.hpp"

namespace vorn::daw {

// The kind of session file a DAW opens.
enum class SessionKind : std::uint8_t { Rpp = 0, DawProject = 1, Fcpxml = 2, Als = 3, Aaf = 4, StemsFolder = 5 };

// The right-hand file of a left/right pair that becomes one stereo track.
struct PairedSource {
  std::filesystem::path path;
  audio::AudioContainer container = audio::AudioContainer::Unknown;

  bool operator==(const PairedSource&) const = default;
};

// One audio track of the session. The build run fills `hash`, sets `verified` and puts the written file's own
// frames, channels and length in place of the planned ones.
struct BuildItem {
  std::string asset_id;
  std::string name;
  lexicon::TrackGroup group = lexicon::TrackGroup::Unknown;
  std::string source_rel;
  std::string file;  // relative to the output folder: the audio folder, "/", the name and ".wav"
  audio::ConvertAction action;
  std::uint16_t channels = 2;
  std::uint32_t source_rate = 48000;  // at least 1
  std::uint64_t frames = 0;           // at the plan's rate
  double position_secs = 0;           // where the clip starts on the session's time line
  double length_secs = 0;
  std::uint64_t bytes = 0;  // estimated size of the output
  std::optional<std::string> hash;
  bool joined = false;  // a left and a right mono file become this stereo file
  bool verified = false;
  std::filesystem::path source_path;
  audio::AudioContainer container = audio::AudioContainer::Unknown;
  std::optional<PairedSource> paired_source;
  std::optional<std::uint64_t> time_reference;  // in frames of the plan's rate
  // The track's mixer settings: the imported session's, else the planner's own (a reference track starts muted).
  std::optional<review::TrackMix> mix;

  bool operator==(const BuildItem&) const = default;
};

// One MIDI file copied into the session's MIDI folder.
struct BuildMidi {
  std::string asset_id;
  std::string name;
  lexicon::TrackGroup group = lexicon::TrackGroup::Unknown;
  std::string source_rel;
  std::string file;  // "MIDI/", the name and ".mid"
  std::uint64_t bytes = 0;
  std::uint64_t note_count = 0;
  double length_beats = 0;
  std::optional<double> tempo_bpm;
  std::filesystem::path source_path;
  std::vector<formats::MidiNote> notes;

  bool operator==(const BuildMidi&) const = default;
};

// The picture, copied into the session's Video folder unchanged.
struct BuildVideo {
  std::string asset_id;
  std::string source_rel;
  std::string file;  // "Video/", the stem, "." and the extension
  std::uint64_t bytes = 0;
  std::optional<double> duration_secs;
  bool has_audio = false;
  std::filesystem::path source_path;

  bool operator==(const BuildVideo&) const = default;
};

// Where one group goes in the user's template: into the named track (a folder or a bus), or a new folder.
struct TemplateRoute {
  lexicon::TrackGroup group = lexicon::TrackGroup::Unknown;
  std::optional<std::string> to;
  bool folder = false;

  bool operator==(const TemplateRoute&) const = default;
};

// The user's DAW template the session is filled into.
struct PlannedTemplate {
  std::filesystem::path path;
  std::string name;
  std::vector<TemplateRoute> routes;

  bool operator==(const PlannedTemplate&) const = default;
};

struct BuildPlan {
  std::string folder_name;
  std::filesystem::path out_dir;  // destination/folder_name; not made by planning
  Daw daw = Daw::Reaper;
  SessionKind session = SessionKind::Rpp;
  std::optional<std::string> session_file;  // none for a folder of stems, and while no writer serves the DAW
  std::optional<std::string> aaf_file;
  std::uint32_t sample_rate = 48000;
  audio::SampleFormat format = audio::SampleFormat::I24;
  std::optional<float> tempo;
  std::optional<lexicon::MusicalKey> key;
  bool tempo_confirmed = false;  // the request gave the tempo the plan has
  bool key_confirmed = false;    // the request gave the key
  std::optional<std::string> genre;
  std::optional<std::string> mood;
  std::vector<BuildItem> items;
  std::uint64_t copies = 0;
  std::uint64_t conversions = 0;
  std::uint64_t total_bytes = 0;  // items, MIDI copies and the picture
  std::vector<std::string> notes;
  std::optional<BuildVideo> video;
  std::vector<BuildMidi> midi;
  bool space_short = false;
  std::optional<std::string> mix_source;
  std::optional<PlannedTemplate> template_record;
  lexicon::GroupStyle style;  // without the entries that equal the built-in names

  // Kept for the run, the reports and the manifests; not sent to the page.
  std::vector<review::Finding> findings;
  std::vector<std::string> set_aside;  // relPaths
  std::optional<review::Mix> session_mix;
  std::filesystem::path mix_folder;  // the folder the session mix was read from; its plug-in states lie inside
  std::optional<Branding> branding;
  bool numbered_files = true;  // the audio and MIDI file names start with the track's number

  bool operator==(const BuildPlan&) const = default;
};

}  // namespace vorn::daw
