#pragma once

// The program's own player: one output device, opened once and kept open, playing one streamed file or up to
// eight layers mixed together. Every call returns within a few milliseconds except those that open the device
// (up to the open timeout) or read files (`play`, `play_layers`, `preload`, `devices`): the app runs those off
// its main thread. Paths come resolved and already checked against what the user opened.
//
//   Player player(portaudio_host());
//   player.select(std::nullopt);          // the default device, opened now
//   player.play({path, 12.5, false, -3.0});
//   player.status();                      // polled: position, playing, errors
//   player.stop();

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "core/base/result.hpp"
#include "core/playback/decode_thread.hpp"
#include "core/playback/layer_cache.hpp"
#include "core/playback/layer_mix.hpp"
#include "core/playback/output_device.hpp"
#include "core/playback/playback_source.hpp"

namespace vorn::playback {

struct PlayerStatus {
  std::optional<std::string> device;
  std::optional<std::uint32_t> sample_rate;
  bool playing = false;
  double position_secs = 0.0;
  std::optional<double> duration_secs;
  std::optional<std::filesystem::path> path;
  std::optional<std::string> error;
  std::optional<std::vector<bool>> layers_on;

  bool operator==(const PlayerStatus&) const = default;
};

struct PlayRequest {
  std::filesystem::path path;
  std::optional<double> start_secs;  // absent, negative or not a number starts at 0
  bool repeat = false;
  std::optional<double> trim_db;  // held to -24 … +12 dB
};

struct LayerRequest {
  std::filesystem::path path;
  bool on = true;
  std::optional<double> trim_db;
};

struct PlayerOptions {
  std::chrono::milliseconds open_timeout{5000};
  // How often the output thread looks whether its stream has stopped on its own.
  std::chrono::milliseconds watch_interval{100};
};

// 10^(t / 20) for a trim of t dB held to -24 … +12; 1 when absent or not finite.
double trim_gain(std::optional<double> trim_db);

class OutputThread;

class Player {
 public:
  static constexpr std::uint32_t kRateWithoutDevice = 48000;
  static constexpr std::size_t kMaxPreload = 32;

  explicit Player(std::unique_ptr<OutputHost> host, PlayerOptions options = {});
  ~Player();
  Player(const Player&) = delete;
  Player& operator=(const Player&) = delete;

  std::vector<OutputDeviceEntry> devices();
  // Stops playback, closes the open device and opens `device` (the default one when none or empty).
  Result<PlayerStatus> select(std::optional<std::string> device);
  // The load number of a play asked now that will run later (on another thread): a stop or a play asked after
  // this moment wins over it, whichever runs first. Passed to `play` or `play_layers`.
  std::uint64_t ask_to_play();
  // Stops what plays and streams one file at the user's volume and its trim. A stop, or a newer play, asked
  // before the device and the file are open wins: this one then plays nothing and answers the status as it is.
  // `asked` is the number `ask_to_play` gave as the play was asked; none takes one now.
  Result<PlayerStatus> play(const PlayRequest& request, std::optional<std::uint64_t> asked = std::nullopt);
  // Stops what plays and mixes the first eight layers, lined up on their first hits when `align`; a stop or a
  // newer play asked while they are decoded wins, as for `play`.
  Result<PlayerStatus> play_layers(std::span<const LayerRequest> layers, bool align, bool repeat,
                                   std::optional<std::uint64_t> asked = std::nullopt);
  // Decodes up to 32 sounds into the layer cache on a thread of its own; a newer preload stops an older one.
  void preload(std::vector<std::filesystem::path> paths);

  PlayerStatus stop();
  // Clears a sound that has played out or failed first, and a device that stopped on its own; what stopped either
  // shows as the error until the next play.
  PlayerStatus status();
  void set_volume(double gain);  // 0 … 2; 0 is silence
  PlayerStatus set_layer_on(std::uint64_t index, bool on);
  PlayerStatus seek_layers(double secs);

  double volume() const;
  LayerCache& layer_cache() { return *cache_; }

 private:
  struct OutputInfo {
    std::string device_name;
    std::uint32_t sample_rate = 0;
    std::uint64_t stream_id = 0;
  };

  // Each play takes a new load number; a stop, a newer play or a new device makes it stale, and a stale play
  // installs nothing when its loading is done.
  std::uint64_t begin_load();
  bool load_current(std::uint64_t load) const;
  Result<void> ensure_output();
  Result<void> open_output_locked_out();  // with open_mutex_ held
  void stop_locked();
  void absorb_failure_locked();
  PlayerStatus status_locked() const;
  void join_retired();

  PlayerOptions options_;
  std::shared_ptr<PlaybackSource> source_;
  std::shared_ptr<LayerCache> cache_;
  std::unique_ptr<OutputThread> output_thread_;

  std::mutex open_mutex_;  // one open of the device at a time; taken before `mutex_`
  mutable std::mutex mutex_;
  std::optional<OutputInfo> output_;
  std::optional<std::string> device_;
  std::optional<std::string> error_;
  std::optional<DecodeHandle> current_;
  std::shared_ptr<LayerMix> mix_;
  double volume_ = 1.0;
  double trim_ = 1.0;  // of what plays now
  std::uint64_t load_generation_ = 0;
  std::vector<DecodeHandle> retired_;

  std::mutex preload_mutex_;
  std::thread preload_thread_;
};

}  // namespace vorn::playback
