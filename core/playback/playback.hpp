#pragma once

// The program's own player, in the order a caller meets it:
//
//   output_device.hpp     the device layer: a host lists and opens output devices; PortAudio's is the program's
//   recording_device.hpp  a host without hardware that keeps what would have been played (tests, benchmarks)
//   player.hpp            the player: select, play, play_layers, preload, stop, status, volume, layers on, seek
//   player_json.hpp       the status and device list as the commands answer them
//
// Beneath the player, for whoever needs a piece of it alone:
//   decode_thread.hpp     a file streamed from disk into its buffer at the device rate
//   player_buffer.hpp     the lock-free queue between that thread and the output, and the limiter
//   layer_cache.hpp       short sounds decoded whole, their first hits, the cache they are kept in
//   layer_mix.hpp         layers on one timeline, mixed on the render thread
//   playback_source.hpp   what the output plays now, swapped without a lock, and the stream's renderer
//   stereo.hpp            folding files to stereo and spreading stereo over a device's channels

#include "core/playback/output_device.hpp"
#include "core/playback/player.hpp"
#include "core/playback/player_json.hpp"
#include "core/playback/recording_device.hpp"
