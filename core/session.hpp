#pragma once

// The session planner: what a DAW-session build would write, worked out from the request and the last scan of the
// root folder before anything is written. The plan names the output folder, makes one item per audio track (its
// output file, whether it is copied unchanged or converted and what changes), takes the MIDI files and the picture
// along, names the session file and the AAF, settles rate, format, tempo and key, and says in notes what the user
// should know. The build run (core/build.hpp) carries the plan out.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/asset.hpp"
#include "core/branding.hpp"
#include "core/build_track.hpp"
#include "core/convert.hpp"
#include "core/daw.hpp"
#include "core/lexicon.hpp"
#include "core/midi.hpp"
#include "core/mix.hpp"
#include "core/result.hpp"
#include "core/review.hpp"
#include "core/wav_writer.hpp"

namespace vorn {

// The kind of session file a DAW opens.
enum class SessionKind : std::uint8_t { Rpp = 0, DawProject = 1, Fcpxml = 2, Als = 3, Aaf = 4, StemsFolder = 5 };

struct BuildProfile {
  Daw daw = Daw::Reaper;
  std::optional<std::uint32_t> sample_rate;  // none: the session's own rate
  SampleFormat format = SampleFormat::I24;
  bool number_files = false;  // names start with a two-digit number
  bool aaf = false;           // an AAF for video editors when the DAW is `other`
  std::optional<std::filesystem::path> template_path;

  bool operator==(const BuildProfile&) const = default;
};

struct BuildRequest {
  std::string project_name;
  std::filesystem::path destination;  // the existing folder the output folder is made in
  BuildProfile profile;
  std::vector<BuildTrack> tracks;       // in the session's order
  std::vector<std::string> set_aside;   // asset ids
  std::optional<std::string> video;     // asset id of the picture
  std::optional<float> tempo;
  std::optional<MusicalKey> key;
  std::optional<std::string> genre;
  std::optional<std::string> mood;
  GroupStyle style;
  std::optional<Branding> branding;

  bool operator==(const BuildRequest&) const = default;
};

// The right-hand file of a left/right pair that becomes one stereo track.
struct PairedSource {
  std::filesystem::path path;
  AudioContainer container = AudioContainer::Unknown;

  bool operator==(const PairedSource&) const = default;
};

// One audio track of the session. The build run fills `hash`, sets `verified` and puts the written file's own
// frames, channels and length in place of the planned ones.
struct BuildItem {
  std::string asset_id;
  std::string name;
  TrackGroup group = TrackGroup::Unknown;
  std::string source_rel;
  std::string file;  // relative to the output folder: the audio folder, "/", the name and ".wav"
  ConvertAction action;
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
  AudioContainer container = AudioContainer::Unknown;
  std::optional<PairedSource> paired_source;
  std::optional<std::uint64_t> time_reference;  // in frames of the plan's rate
  std::optional<TrackMix> mix;                  // the imported session's settings for this track

  bool operator==(const BuildItem&) const = default;
};

// One MIDI file copied into the session's MIDI folder.
struct BuildMidi {
  std::string asset_id;
  std::string name;
  TrackGroup group = TrackGroup::Unknown;
  std::string source_rel;
  std::string file;  // "MIDI/", the name and ".mid"
  std::uint64_t bytes = 0;
  std::uint64_t note_count = 0;
  double length_beats = 0;
  std::optional<double> tempo_bpm;
  std::filesystem::path source_path;
  std::vector<MidiNote> notes;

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
  TrackGroup group = TrackGroup::Unknown;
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
  SampleFormat format = SampleFormat::I24;
  std::optional<float> tempo;
  std::optional<MusicalKey> key;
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
  GroupStyle style;  // without the entries that equal the built-in names

  // Kept for the run, the reports and the manifests; not sent to the page.
  std::vector<Finding> findings;
  std::vector<std::string> set_aside;  // relPaths
  std::optional<Mix> session_mix;
  std::filesystem::path mix_folder;  // the folder the session mix was read from; its plug-in states lie inside
  std::optional<Branding> branding;

  bool operator==(const BuildPlan&) const = default;
};

// The note for a destination whose drive is known to hold less than `bytes` with 2 % and 64 MiB to spare; none
// when it has room or its free space can't be read.
std::optional<std::string> free_space_shortfall(std::uint64_t bytes, const std::filesystem::path& destination);

// The folder the audio goes in: "Audio Files" for Pro Tools, "Samples/Imported" for Ableton Live, else "Audio".
std::string_view audio_folder_for(Daw daw);

// Whether this build of the program can write the session file of `kind`. While it can't, the planner names no
// session file and says so in a note, and the build delivers the audio, MIDI, picture, report and manifests.
bool session_writer_available(SessionKind kind);

// Plans a build from the request and the root's scanned assets. Writes nothing; reads the destination's facts,
// every MIDI file of the request and the destination's free space. Fails with "There are no tracks to build. Add
// some on the Arrange screen." and with NotAFolder for a destination that isn't a folder.
Result<BuildPlan> plan_session(const BuildRequest& request, std::span<const Asset> assets);

// `plan_session`, then the imported session's mix laid onto the tracks it plays: each matched item carries the
// track's settings, the plan takes the mix's tempo when it has none, and a note says how many tracks it covers.
// A mix that matches no track is dropped.
Result<BuildPlan> build_plan(const BuildRequest& request, std::span<const Asset> assets, const std::optional<Mix>& mix);

}  // namespace vorn
