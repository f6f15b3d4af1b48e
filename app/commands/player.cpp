#include "app/commands/player.hpp"

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "app/context.hpp"
#include "app/paths.hpp"
#include "core/audio/peaks_json.hpp"
#include "core/audio/waveform.hpp"
#include "core/base/text.hpp"
#include "core/playback/playback.hpp"

namespace vorn::app {

namespace {

namespace fs = std::filesystem;
using playback::Player;

constexpr std::string_view kNotOpened = "That file isn't in a folder Vorn has opened.";
constexpr std::uint32_t kDefaultWaveformPoints = 600;

// One layer of `player_layers` as the page sends it.
struct LayerIn {
  std::string path;
  bool on = true;
  std::optional<double> trim_db;
};

inline auto json_form(json::For<LayerIn>) {
  return json::record<LayerIn>("LayerIn", json::field("path", &LayerIn::path), json::field("on", &LayerIn::on),
                               json::field("trimDb", &LayerIn::trim_db));
}

struct WaveformAnswer {
  audio::Waveform waveform;
  std::optional<double> duration_secs;
};

inline auto json_form(json::For<WaveformAnswer>) {
  return json::record<WaveformAnswer>("WaveformAnswer", json::field("waveform", &WaveformAnswer::waveform),
                                      json::field("durationSecs", &WaveformAnswer::duration_secs));
}

// The page's numbers are taken as 32-bit floats: one too large for that is no number at all.
std::optional<double> as_f32(std::optional<double> value) {
  if (value && std::fabs(*value) > std::numeric_limits<float>::max()) return std::numeric_limits<double>::infinity();
  return value;
}

// A path the page may play: full, existing and granted.
Result<fs::path> playable_path(const Call& call, std::string_view text) {
  auto path = VORN_TRY(resolve_user_path(text));
  if (!call.app->grants.allowed(path)) return std::unexpected(message_error(std::string(kNotOpened)));
  return path;
}

BodyResult player_devices(Call& call) { return json_result(player_of(*call.app).devices()); }

BodyResult player_select(Call& call) {
  auto device = VORN_TRY(arg<std::optional<std::string>>(call, "device"));
  return json_result(VORN_TRY(player_of(*call.app).select(std::move(device))));
}

BodyResult player_play(Call& call) {
  auto text = VORN_TRY(arg<std::string>(call, "path"));
  auto start = VORN_TRY(arg<std::optional<double>>(call, "startSecs"));
  auto repeat = VORN_TRY(arg<std::optional<bool>>(call, "repeat"));
  auto trim = VORN_TRY(arg<std::optional<double>>(call, "trimDb"));
  auto path = VORN_TRY(playable_path(call, text));
  playback::PlayRequest request{std::move(path), start, repeat.value_or(false), as_f32(trim)};
  return json_result(VORN_TRY(player_of(*call.app).play(request)));
}

BodyResult player_stop(Call& call) { return json_result(player_of(*call.app).stop()); }

BodyResult player_status(Call& call) { return json_result(player_of(*call.app).status()); }

BodyResult player_volume(Call& call) {
  auto gain = VORN_TRY(arg<double>(call, "gain"));
  player_of(*call.app).set_volume(gain);
  return null_result();
}

BodyResult player_layer_on(Call& call) {
  auto index = VORN_TRY(arg<std::uint64_t>(call, "index"));
  auto on = VORN_TRY(arg<bool>(call, "on"));
  return json_result(player_of(*call.app).set_layer_on(index, on));
}

BodyResult player_layers(Call& call) {
  auto layers = VORN_TRY(arg<std::vector<LayerIn>>(call, "layers"));
  auto align = VORN_TRY(arg<bool>(call, "align"));
  // The page sends null for a sound it plays once.
  auto repeat = VORN_TRY(arg<std::optional<bool>>(call, "repeat")).value_or(false);
  if (layers.size() > playback::LayerMix::kMaxLayers) layers.resize(playback::LayerMix::kMaxLayers);
  std::vector<playback::LayerRequest> requests;
  for (const auto& layer : layers) {
    auto path = VORN_TRY(resolve_user_path(layer.path));
    if (!call.app->grants.allowed(path)) {
      return std::unexpected(message_error(path_text(path.filename()) + " isn't in a folder Vorn has opened."));
    }
    requests.push_back({std::move(path), layer.on, as_f32(layer.trim_db)});
  }
  return json_result(VORN_TRY(player_of(*call.app).play_layers(requests, align, repeat)));
}

BodyResult player_layers_seek(Call& call) {
  auto secs = VORN_TRY(arg<double>(call, "secs"));
  return json_result(player_of(*call.app).seek_layers(secs));
}

// Paths that don't resolve or aren't granted are dropped without a word; an empty list still stops a preload.
BodyResult player_preload(Call& call) {
  auto texts = VORN_TRY(arg<std::vector<std::string>>(call, "paths"));
  std::vector<fs::path> paths;
  for (const auto& text : texts) {
    if (paths.size() == Player::kMaxPreload) break;
    if (auto path = playable_path(call, text)) paths.push_back(std::move(*path));
  }
  player_of(*call.app).preload(std::move(paths));
  return null_result();
}

BodyResult audio_waveform(Call& call) {
  auto text = VORN_TRY(arg<std::string>(call, "path"));
  auto points = VORN_TRY(arg<std::optional<std::uint32_t>>(call, "points"));
  auto path = VORN_TRY(playable_path(call, text));
  auto peaks = VORN_TRY(audio::audio_waveform_peaks(path, points.value_or(kDefaultWaveformPoints)));
  return json_result(WaveformAnswer{std::move(peaks.waveform), peaks.duration_secs});
}

std::mutex& player_mutex() {
  static std::mutex mutex;
  return mutex;
}

// The recording device's names from "A, B, C": trimmed, blanks dropped; the first is the system's default.
std::vector<playback::RecordingDeviceSpec> test_output_devices(std::string_view named) {
  std::vector<playback::RecordingDeviceSpec> devices;
  while (!named.empty()) {
    const auto comma = named.find(',');
    const auto name = trim_unicode_space(named.substr(0, comma));
    if (!name.empty()) devices.push_back({std::string(name)});
    named = comma == std::string_view::npos ? std::string_view{} : named.substr(comma + 1);
  }
  return devices;
}

// Under test (the browser tests in serve mode) the program plays into the recording device instead of the sound
// hardware the machine may not have: VORN_TEST_OUTPUT names its devices. What it plays is taken and dropped at the
// device's pace, as a sound card would take it, so nothing piles up however long it plays.
std::unique_ptr<playback::OutputHost> output_host() {
  const char* named = std::getenv("VORN_TEST_OUTPUT");
  if (named == nullptr || test_output_devices(named).empty()) return playback::portaudio_host();
  // Made once and never destroyed: the player may still be playing into it while the process ends.
  static playback::Recording* const recording = [named] {
    auto* made = new playback::Recording(test_output_devices(named));
    std::thread([made] {
      constexpr std::size_t kFrames = 512;
      for (;;) {
        const bool open = made->pull(kFrames);
        (void)made->take();
        const auto rate = made->format().transform([](const auto& format) { return format.sample_rate; });
        std::this_thread::sleep_for(open && rate.value_or(0) > 0
                                        ? std::chrono::microseconds(kFrames * 1'000'000 / *rate)
                                        : std::chrono::microseconds(20'000));
      }
    }).detach();
    return made;
  }();
  return recording->host();
}

}  // namespace

Player& player_of(AppContext& app) {
  std::lock_guard lock(player_mutex());
  if (!app.player) app.player = std::make_shared<Player>(output_host());
  return *app.player;
}

void register_player_commands(Dispatcher& dispatcher) {
  dispatcher.add({"player_devices", RunsOn::Task, player_devices, NoArgs{}});
  dispatcher.add({"player_select", RunsOn::Task, player_select, {optional_arg("device")}});
  dispatcher.add({"player_play",
                  RunsOn::Task,
                  player_play,
                  {"path", optional_arg("startSecs"), optional_arg("repeat"), optional_arg("trimDb")}});
  dispatcher.add({"player_stop", RunsOn::MainThread, player_stop, NoArgs{}});
  dispatcher.add({"player_status", RunsOn::MainThread, player_status, NoArgs{}});
  dispatcher.add({"player_volume", RunsOn::MainThread, player_volume, {"gain"}});
  dispatcher.add({"player_layer_on", RunsOn::MainThread, player_layer_on, {"index", "on"}});
  dispatcher.add({"player_layers", RunsOn::Task, player_layers, {"layers", "align", optional_arg("repeat")}});
  dispatcher.add({"player_layers_seek", RunsOn::MainThread, player_layers_seek, {"secs"}});
  dispatcher.add({"player_preload", RunsOn::Task, player_preload, {"paths"}});
  dispatcher.add({"audio_waveform", RunsOn::Task, audio_waveform, {"path", optional_arg("points")}});
}

}  // namespace vorn::app
