#pragma once

// The session planner: what a DAW-session build would write, worked out from the request and the last scan of the
// root folder before anything is written. The plan (core/daw/plan.hpp) names the output folder, makes one item per
// audio track, takes the MIDI files and the picture along, names the session file and the AAF, settles rate,
// format, tempo and key, and says in notes what the user should know. The build run (core/session/build.hpp)
// carries the plan out.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/audio/wav_writer.hpp"
#include "core/base/result.hpp"
#include "core/daw/branding.hpp"
#include "core/daw/daw.hpp"
#include "core/daw/plan.hpp"
#include "core/lexicon/build_track.hpp"
#include "core/lexicon/tempo_key.hpp"
#include "core/review/mix.hpp"
#include "core/scan/asset.hpp"

namespace vorn::session {

struct BuildProfile {
  daw::Daw daw = daw::Daw::Reaper;
  std::optional<std::uint32_t> sample_rate;  // none: the session's own rate
  audio::SampleFormat format = audio::SampleFormat::I24;
  bool number_files = false;  // names start with a two-digit number
  bool aaf = false;           // an AAF for video editors when the DAW is `other`
  std::optional<std::filesystem::path> template_path;

  bool operator==(const BuildProfile&) const = default;
};

struct BuildRequest {
  std::string project_name;
  std::filesystem::path destination;  // the existing folder the output folder is made in
  BuildProfile profile;
  std::vector<lexicon::BuildTrack> tracks;  // in the session's order
  std::vector<std::string> set_aside;       // asset ids
  std::optional<std::string> video;         // asset id of the picture
  std::optional<float> tempo;
  std::optional<lexicon::MusicalKey> key;
  std::optional<std::string> genre;
  std::optional<std::string> mood;
  lexicon::GroupStyle style;
  std::optional<daw::Branding> branding;

  bool operator==(const BuildRequest&) const = default;
};

// The note for a destination whose drive is known to hold less than `bytes` with 2 % and 64 MiB to spare; none
// when it has room or its free space can't be read.
std::optional<std::string> free_space_shortfall(std::uint64_t bytes, const std::filesystem::path& destination);

// The folder the audio goes in: "Audio Files" for Pro Tools, "Samples/Imported" for Ableton Live, else "Audio".
std::string_view audio_folder_for(daw::Daw daw);

// Whether this build of the program can write the session file of `kind`. While it can't, the planner names no
// session file and says so in a note, and the build delivers the audio, MIDI, picture, report and manifests.
bool session_writer_available(daw::SessionKind kind);

// Plans a build from the request and the root's scanned assets. Writes nothing; reads the destination's facts,
// every MIDI file of the request and the destination's free space. Fails with "There are no tracks to build. Add
// some on the Arrange screen." and with NotAFolder for a destination that isn't a folder.
Result<daw::BuildPlan> plan_session(const BuildRequest& request, std::span<const scan::Asset> assets);

// `plan_session`, then the imported session's mix laid onto the tracks it plays: each matched item carries the
// track's settings, the plan takes the mix's tempo when it has none, and a note says how many tracks it covers.
// A mix that matches no track is dropped.
Result<daw::BuildPlan> build_plan(const BuildRequest& request, std::span<const scan::Asset> assets,
                                  const std::optional<review::Mix>& mix);

}  // namespace vorn::session
