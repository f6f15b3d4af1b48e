#include "app/commands/player.hpp"

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <map>
#include <memory>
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
#include "core/json/text_reader.hpp"
#include "core/playback/playback.hpp"

namespace vorn::app {

namespace {

namespace fs = std::filesystem;
using playback::Player;

constexpr std::string_view kNotOpened = "That file isn't in a folder Vorn has opened.";
constexpr std::uint32_t kDefaultWaveformPoints = 600;
constexpr const char* kTestDeviceVariable = "VORN_TEST_OUTPUT";
// What the made-up device asks for at a time: 10 ms at 48 kHz.
constexpr std::size_t kTestDeviceBlockFrames = 480;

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

// A file reached through a link may have a name that isn't valid text: the player's status, which names it, could
// then never be answered while it played. The status's own check of a path decides.
Result<void> nameable(const fs::path& path) {
  if (json::is_utf8(path.native())) return {};
  return std::unexpected(
      message_error("This file's name isn't valid text, so Vorn can't play it. Rename the file, then try again."));
}

// A path the page may play: full, existing, granted and nameable.
Result<fs::path> playable_path(const Call& call, std::string_view text) {
  auto path = VORN_TRY(resolve_user_path(text));
  if (!call.app->grants.allowed(path)) return std::unexpected(message_error(std::string(kNotOpened)));
  VORN_TRY(nameable(path));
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
  return json_result(VORN_TRY(player_of(*call.app).play(request, call.ticket)));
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
    // "That folder or file can't be found" alone doesn't say which of the sounds has gone.
    auto path = VORN_TRY(resolve_named_user_path(layer.path));
    if (!call.app->grants.allowed(path)) {
      return std::unexpected(message_error(path_text(path.filename()) + " isn't in a folder Vorn has opened."));
    }
    VORN_TRY(nameable(path));
    requests.push_back({std::move(path), layer.on, as_f32(layer.trim_db)});
  }
  return json_result(VORN_TRY(player_of(*call.app).play_layers(requests, align, repeat, call.ticket)));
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

// The devices of a list "A, B, C": trimmed, blanks dropped; the first is the system's default.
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

// The system's sound, or, with VORN_TEST_OUTPUT naming devices (the page's browser tests on a machine without a
// sound card), made-up devices of those names that play nothing, at a device's pace, so that the page's calls go
// through the program's player as they would with a card.
std::unique_ptr<playback::OutputHost> output_host() {
  const char* named = std::getenv(kTestDeviceVariable);
  auto devices = test_output_devices(named != nullptr ? named : "");
  if (devices.empty()) return playback::portaudio_host();
  // One per list, made once and kept to the end of the program, so it outlives every player handed its host.
  static std::mutex mutex;
  static std::map<std::string, playback::Recording*, std::less<>> made;
  std::lock_guard lock(mutex);
  auto& recording = made[named];
  if (recording == nullptr) {
    recording = new playback::Recording(std::move(devices));
    recording->start_clock(kTestDeviceBlockFrames);
  }
  return recording->host();
}

}  // namespace

Player& player_of(AppContext& app) {
  std::lock_guard lock(player_mutex());
  if (!app.player) app.player = std::make_shared<Player>(output_host());
  return *app.player;
}

namespace {

// A play runs on the task runtime, where a Stop sent just after it can run first: its place among the player's
// calls is taken as it comes in.
void ask_to_play(Call& call) { call.ticket = player_of(*call.app).ask_to_play(); }

}  // namespace

void register_player_commands(Dispatcher& dispatcher) {
  dispatcher.add({"player_devices", RunsOn::Task, player_devices, NoArgs{}});
  dispatcher.add({"player_select", RunsOn::Task, player_select, {optional_arg("device")}});
  dispatcher.add({"player_play",
                  RunsOn::Task,
                  player_play,
                  {"path", optional_arg("startSecs"), optional_arg("repeat"), optional_arg("trimDb")},
                  ask_to_play});
  dispatcher.add({"player_stop", RunsOn::MainThread, player_stop, NoArgs{}});
  dispatcher.add({"player_status", RunsOn::MainThread, player_status, NoArgs{}});
  dispatcher.add({"player_volume", RunsOn::MainThread, player_volume, {"gain"}});
  dispatcher.add({"player_layer_on", RunsOn::MainThread, player_layer_on, {"index", "on"}});
  dispatcher.add(
      {"player_layers", RunsOn::Task, player_layers, {"layers", "align", optional_arg("repeat")}, ask_to_play});
  dispatcher.add({"player_layers_seek", RunsOn::MainThread, player_layers_seek, {"secs"}});
  dispatcher.add({"player_preload", RunsOn::Task, player_preload, {"paths"}});
  dispatcher.add({"audio_waveform", RunsOn::Task, audio_waveform, {"path", optional_arg("points")}});
}

}  // namespace vorn::app
