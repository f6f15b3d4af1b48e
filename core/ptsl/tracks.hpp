#pragma once

// The track stage of a live build: the session's track list, the names Pro Tools takes, the import onto new
// tracks of versions that can't make folders (below 2025.06), and from 2025.06 the tracks and part folders made
// one by one, the audio imported in one request and placed, and the tracks coloured by group.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/result.hpp"
#include "core/lexicon/labels.hpp"
#include "core/ptsl/connection.hpp"
#include "core/ptsl/manifest.hpp"

namespace vorn::ptsl {

// Pro Tools' command ids, as its scripting service numbers them.
namespace command {
constexpr std::uint8_t kCreateSession = 0;
constexpr std::uint8_t kOpenSession = 1;
constexpr std::uint8_t kImport = 2;
constexpr std::uint8_t kTrackList = 3;
constexpr std::uint8_t kRenameTrack = 8;
constexpr std::uint8_t kReady = 13;
constexpr std::uint8_t kSaveSession = 18;
constexpr std::uint8_t kSampleRate = 35;
constexpr std::uint8_t kSessionName = 42;
constexpr std::uint8_t kSessionPath = 43;
constexpr std::uint8_t kVersion = 55;
constexpr std::uint8_t kRegister = 70;
constexpr std::uint8_t kCreateTracks = 72;
constexpr std::uint8_t kImportAudio = 123;
constexpr std::uint8_t kSpotClips = 124;
constexpr std::uint8_t kColourTracks = 153;
constexpr std::uint8_t kColourPalette = 156;
}  // namespace command

// "Pro Tools couldn't {step}: {sentence}", the step in words by command id.
CoreError pt_step_error(std::uint8_t command, std::string_view sentence);

struct SessionTrack {
  std::string id;
  std::string name;
  std::string type;
};

std::expected<std::vector<SessionTrack>, std::string> pt_track_list(PtslClient& client);

// A name Pro Tools accepts: "/", ":", "\" and control characters become "-", white space is trimmed, at most 60
// characters are kept, and nothing at all becomes "Track".
std::string pt_clean_name(std::string_view text);

// "1 file", "3 files".
std::string file_count_text(std::size_t count);

// What the track stage is handed by the build.
struct TrackStage {
  PtslClient& client;
  const PtManifest& manifest;
  std::filesystem::path audio_folder;  // the session's "Audio Files"
  std::string audio_operation;         // "CopyAudio" or "ConvertAudio"
  std::vector<std::string>& notes;
  std::function<void(std::string_view)> report_step;
  // Cancelled between steps, never in the middle of a request.
  std::function<Result<void>()> check_stop;
};

// Below 2025.06: each file imported onto a new track at its start, which is then named. Gives the number of files
// imported, each on its own track (a failed import makes none). What failed is told in one note; only a Stop ends
// it early, and when no file was imported it fails with what went wrong with each.
Result<std::size_t> pt_import_to_new_tracks(TrackStage& stage);

using ColourChooser = std::function<std::optional<std::size_t>(lexicon::TrackGroup)>;

// From 2025.06: tracks in part folders (or after a template's folder or aux for the group), the audio imported and
// placed, the tracks coloured when the chooser gives an index.
Result<void> pt_build_tracks(TrackStage& stage, const std::vector<SessionTrack>& session_tracks,
                             const ColourChooser& colour_of);

}  // namespace vorn::ptsl
