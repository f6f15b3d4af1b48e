#pragma once

// The commands of the program's own player, and the waveform the page draws beside it. Files play only from the
// folders and files granted to the page, as the local-file route serves them.
//
//   player_devices                       → [{name, isDefault}]
//   player_select {device?}              → PlayerStatus; "" or null is the system's default device
//   player_play {path, startSecs?, repeat?, trimDb?}   → PlayerStatus
//   player_stop                          → PlayerStatus
//   player_status                        → PlayerStatus (a sound that has played out is cleared first)
//   player_volume {gain}                 → null; 0 … 2, 0 is silence
//   player_layer_on {index, on}          → PlayerStatus
//   player_layers {layers: [{path, on, trimDb?}], align, repeat}   → PlayerStatus
//   player_layers_seek {secs}            → PlayerStatus
//   player_preload {paths}               → null at once; decodes up to 32 sounds on the player's own thread
//   audio_waveform {path, points?}       → {waveform, durationSecs}
//
// What opens the device or reads a file runs as a task; status, stop, volume, layers on and seek run on the main
// thread and only read counters.

#include <memory>

#include "app/dispatch/dispatcher.hpp"

namespace vorn::playback {
class Player;
}

namespace vorn::app {

struct AppContext;

void register_player_commands(Dispatcher& dispatcher);

// The program's player, made with the system's sound on first use unless the handle was given one (tests give
// one with the recording device). With VORN_TEST_OUTPUT naming devices ("A, B": the first the default) it is made
// with recording devices of those names instead, which keeps a device's pace and plays nothing: the page's browser
// tests play through it.
playback::Player& player_of(AppContext& app);

}  // namespace vorn::app
