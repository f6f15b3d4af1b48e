#include "core/review/mix.hpp"

#include "core/base/text.hpp"
#include "core/base/text_forms.hpp"
#include "core/os/whole_file.hpp"
#include "core/review/mix_json.hpp"

#include <algorithm>
#include <cmath>
#include <fmt/format.h>

namespace vorn::review {

namespace {

// A kept mix is a few kilobytes; anything near this is not one of ours.
constexpr std::uint64_t kMaxMixFileBytes = 64ull << 20;

// Session files spell their paths their own way: Windows slashes, a leading "./", any letter case, accents
// composed or written apart (as a Mac stores a name) whichever way the scanned file's name has them.
std::string mix_path_key(std::string_view path) {
  std::string key(path);
  std::replace(key.begin(), key.end(), '\\', '/');
  std::string_view rest = key;
  while (rest.starts_with("./")) rest.remove_prefix(2);
  return file_name_key(rest);
}

std::string_view file_name_part(std::string_view key) {
  const auto slash = key.rfind('/');
  return slash == std::string_view::npos ? key : key.substr(slash + 1);
}

bool lists_file_named(const TrackMix& track, std::string_view name) {
  return std::ranges::any_of(track.files,
                             [&](const std::string& file) { return file_name_part(mix_path_key(file)) == name; });
}

// Faders at or below this are off.
constexpr float kSilentDb = -100.0f;
// Pans nearer the middle than this read as centred.
constexpr float kCentreWidth = 0.01f;

const BusMix* bus_with_id(const Mix& mix, std::string_view id) {
  const auto found = std::ranges::find(mix.buses, id, &BusMix::id);
  return found == mix.buses.end() ? nullptr : &*found;
}

std::string level_line(const ChannelMix& channel) {
  std::vector<std::string> parts;
  if (channel.volume_db) {
    parts.push_back(*channel.volume_db <= kSilentDb ? std::string("Fader −∞")
                                                    : fmt::format("Fader {:+.1f} dB", *channel.volume_db));
  }
  if (channel.pan) {
    const float pan = *channel.pan;
    if (std::fabs(pan) < kCentreWidth) {
      parts.emplace_back("Pan centre");
    } else {
      parts.push_back(fmt::format("Pan {:.0f}% {}", std::fabs(pan) * 100.0f, pan < 0 ? "left" : "right"));
    }
  }
  if (channel.mute) parts.emplace_back("Muted");
  if (channel.solo) parts.emplace_back("Soloed");
  if (channel.automated) parts.emplace_back("Fader/pan automated");
  return fmt::format("{}", fmt::join(parts, " · "));
}

}  // namespace

std::vector<std::string> describe_channel_mix(const ChannelMix& channel, const Mix& mix) {
  std::vector<std::string> lines;
  if (std::string levels = level_line(channel); !levels.empty()) lines.push_back(std::move(levels));
  if (channel.output) {
    if (const BusMix* bus = bus_with_id(mix, *channel.output)) lines.push_back(fmt::format("Output → {}", bus->name));
  }
  for (const auto& send : channel.sends) {
    const BusMix* bus = bus_with_id(mix, send.to);
    lines.push_back(fmt::format("Send → {}{}{}{}", bus ? bus->name : std::string("a return"),
                                send.level_db ? fmt::format(" at {:+.1f} dB", *send.level_db) : std::string(),
                                send.pre ? " (pre-fader)" : "", send.enabled ? "" : " (off)"));
  }
  for (std::size_t i = 0; i < channel.devices.size(); ++i) {
    const DeviceMix& device = channel.devices[i];
    lines.push_back(fmt::format("{}. {}{} [{}]{}{}", i + 1, device.name,
                                device.vendor ? fmt::format(" ({})", *device.vendor) : std::string(),
                                device_display_name(device.kind), device.enabled ? "" : " (bypassed)",
                                device.settings ? fmt::format(": {}", *device.settings) : std::string()));
  }
  return lines;
}

const TrackMix* match_mix_files(const Mix& mix, std::string_view path) {
  const std::string key = mix_path_key(path);
  for (const auto& track : mix.tracks) {
    for (const auto& file : track.files) {
      if (mix_path_key(file) == key) return &track;
    }
  }

  // A bare name only counts when it points at one track; two tracks with a "vox.wav" each could be either.
  const std::string_view name = file_name_part(key);
  const auto named = [&](const TrackMix& track) { return lists_file_named(track, name); };
  const auto first = std::ranges::find_if(mix.tracks, named);
  if (first == mix.tracks.end()) return nullptr;
  if (std::find_if(std::next(first), mix.tracks.end(), named) != mix.tracks.end()) return nullptr;
  return &*first;
}

std::string_view device_display_name(std::string_view kind) {
  if (kind == "Equalizer") return "EQ";
  if (kind == "Compressor") return "Compressor";
  if (kind == "Limiter") return "Limiter";
  if (kind == "NoiseGate") return "Gate";
  if (kind == "AuPlugin") return "AU";
  if (kind == "Vst2Plugin") return "VST2";
  if (kind == "Vst3Plugin") return "VST3";
  if (kind == "ClapPlugin") return "CLAP";
  return "Device";
}

Result<std::optional<Mix>> read_session_mix(const std::filesystem::path& folder) {
  auto text = os::read_whole_file(folder / kMixFileName, kMaxMixFileBytes);
  if (!text && text.error().is<error::NotAFile>()) return std::unexpected(std::move(text.error()));
  if (!text) return std::nullopt;
  auto mix = json::read_text<Mix>(*text);
  if (!mix) return std::nullopt;
  return std::move(*mix);
}

Result<void> write_session_mix(const std::filesystem::path& folder, const Mix& mix) {
  return json::save_indented(folder / kMixFileName, mix);
}

}  // namespace vorn::review

// The entry points the header declares extern, compiled once for every file that uses them.
VORN_JSON_INSTANTIATE(read_text, vorn::review::Mix);
