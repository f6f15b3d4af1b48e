#pragma once

// The mix of a DAW session a user brought in (a DAWproject file opened as a source): fader levels, pans, mutes
// and solos, the buses tracks feed, sends and inserted devices. Kept beside the imported stems as
// ".vorn-mix.json"; its JSON form is in core/review/mix_json.hpp.
//
// Every record owns its texts, lists and nested records; tracks and buses name buses only by their `id`.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/result.hpp"

namespace vorn::review {

struct SendMix {
  std::string to;  // the receiving bus's id
  std::optional<float> level_db;
  bool pre = false;  // taken before the fader
  bool enabled = false;

  bool operator==(const SendMix&) const = default;
};

struct DeviceMix {
  std::string kind;  // the DAWproject element name: "Equalizer", "Vst3Plugin", …
  std::string name;
  std::optional<std::string> vendor;
  bool enabled = false;
  std::optional<std::string> state;     // the plug-in's saved state, a path inside the project
  std::optional<std::string> settings;  // the main parameters in words, when any were read
  std::string raw;                      // the device's whole element as the project file has it

  bool operator==(const DeviceMix&) const = default;
};

struct ChannelMix {
  std::optional<float> volume_db;  // relative to unity gain
  std::optional<float> pan;        // −1 full left … +1 full right
  bool mute = false;
  bool solo = false;
  std::optional<std::string> output;  // the bus this channel feeds; none: the master
  std::vector<SendMix> sends;
  std::vector<DeviceMix> devices;  // in signal order
  bool automated = false;          // the session automates this channel's level or pan

  bool operator==(const ChannelMix&) const = default;
};

struct TrackMix {
  std::string id;
  std::string name;
  std::optional<std::string> color;  // "#rrggbb" as the source gives it
  ChannelMix channel;
  std::vector<std::string> files;  // as the project file spells them

  bool operator==(const TrackMix&) const = default;
};

struct BusMix {
  std::string id;  // the bus channel's id, which `output` and `to` name
  std::string name;
  std::optional<std::string> color;
  std::string role;  // "submix" or "effect"
  ChannelMix channel;

  bool operator==(const BusMix&) const = default;
};

struct Mix {
  std::string source;  // the session's name as mix notes show it; may be empty
  std::optional<float> tempo;
  std::vector<TrackMix> tracks;
  std::vector<BusMix> buses;
  ChannelMix master;

  bool operator==(const Mix&) const = default;
};

inline constexpr std::string_view kMixFileName = ".vorn-mix.json";

// The short word for a device kind in mix notes: "EQ", "Compressor", "Limiter", "Gate", "AU", "VST2", "VST3",
// "CLAP", and "Device" for anything else (compared exactly).
std::string_view device_display_name(std::string_view kind);

// The track of `mix` that plays the file at `path` (relative to the source folder), or null. Paths compare with
// "/" for "\", without leading "./" and Unicode lower-cased: first the whole path (the first track in list order
// wins), then, when no whole path matched, the bare file name if exactly one track lists a file of that name.
const TrackMix* match_mix_files(const Mix& mix, std::string_view path);

// A channel's settings in words, the lines in this order: one line joining fader, pan, "Muted", "Soloed" and
// "Fader/pan automated" with " · " (whichever apply); "Output → " and the bus; one "Send → " line per send; one
// numbered line per device. Buses are named through `mix`. A channel at its default settings has no lines.
std::vector<std::string> describe_channel_mix(const ChannelMix& channel, const Mix& mix);

// The folder's kept mix, or none when the file is missing, unreadable or not a mix record. Only a pipe, device or
// socket under its name is an error, `not_a_file`: it can't be read without waiting, and no mix would come of it.
Result<std::optional<Mix>> read_session_mix(const std::filesystem::path& folder);

// Keeps the mix in the folder's ".vorn-mix.json", indented, through a staged file and a rename.
Result<void> write_session_mix(const std::filesystem::path& folder, const Mix& mix);

}  // namespace vorn::review
