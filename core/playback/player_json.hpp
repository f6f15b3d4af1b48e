#pragma once

// The JSON forms the player commands answer with: the status (every key always written, an absent value as
// null) and one entry of the device list.

#include "core/json/json.hpp"
#include "core/playback/player.hpp"

namespace vorn::playback {

inline auto json_form(json::For<PlayerStatus>) {
  using S = PlayerStatus;
  return json::record<S>("PlayerStatus", json::field("device", &S::device), json::field("sampleRate", &S::sample_rate),
                         json::field("playing", &S::playing),
                         json::field("positionSecs", &S::position_secs).null_when_not_measured(),
                         json::field("durationSecs", &S::duration_secs), json::field("path", &S::path),
                         json::field("error", &S::error), json::field("layersOn", &S::layers_on));
}

inline auto json_form(json::For<OutputDeviceEntry>) {
  return json::record<OutputDeviceEntry>("OutputDevice", json::field("name", &OutputDeviceEntry::name),
                                         json::field("isDefault", &OutputDeviceEntry::is_default));
}

}  // namespace vorn::playback
