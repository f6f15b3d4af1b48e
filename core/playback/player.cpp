#include "core/playback/player.hpp"

#include <pthread.h>

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <deque>
#include <future>
#include <system_error>
#include <utility>
#include <variant>

#include "core/base/text.hpp"

namespace vorn::playback {

namespace {

namespace fs = std::filesystem;

constexpr double kMinTrimDb = -24.0;
constexpr double kMaxTrimDb = 12.0;
constexpr double kMaxVolume = 2.0;

std::string with_full_stop(std::string text) {
  while (!text.empty() && (text.back() == ' ' || text.back() == '\n')) text.pop_back();
  if (text.empty() || (text.back() != '.' && text.back() != '!' && text.back() != '?')) text += '.';
  return text;
}

// Among up to eight sounds a reader's sentence alone ("Couldn't decode the audio: …") doesn't say which one it was
// about: it is given under the sound's name, unless it already names the file.
CoreError layer_failure(CoreError error, const fs::path& path) {
  if (error.is<error::Io>() || error.is<error::NotAFile>()) return error;
  return error_with_context(std::move(error), path_text(path.filename()));
}

}  // namespace

double trim_gain(std::optional<double> trim_db) {
  if (!trim_db || !std::isfinite(*trim_db)) return 1.0;
  return std::pow(10.0, std::clamp(*trim_db, kMinTrimDb, kMaxTrimDb) / 20.0);
}

// The thread "vorn-output", the only one that talks to the host: it lists devices, opens and closes the stream,
// and watches the open stream for a failure of its own, which it notes for the player and answers by closing.
class OutputThread {
 public:
  struct Opened {
    std::string device_name;
    std::uint32_t sample_rate = 0;
    std::uint64_t stream_id = 0;
  };
  using OpenReply = std::expected<Opened, std::string>;
  struct Failure {
    std::uint64_t stream_id = 0;
    std::string text;
  };

  OutputThread(std::unique_ptr<OutputHost> host, std::shared_ptr<PlaybackSource> source,
               std::chrono::milliseconds watch_interval)
      : host_(std::move(host)), source_(std::move(source)), watch_interval_(watch_interval) {
    try {
      thread_ = std::thread([this] {
        pthread_setname_np(pthread_self(), "vorn-output");
        run();
      });
    } catch (const std::system_error&) {
      // Not tried again: every open answers that the player couldn't start, and the list is empty.
    }
  }

  ~OutputThread() {
    post(Quit{});
    if (thread_.joinable()) thread_.join();
  }

  std::future<OpenReply> open(std::optional<std::string> device) {
    auto reply = std::make_shared<std::promise<OpenReply>>();
    auto answer = reply->get_future();
    if (!thread_.joinable()) {
      reply->set_value(std::unexpected(std::string("The player couldn't start.")));
      return answer;
    }
    post(Open{std::move(device), std::move(reply)});
    return answer;
  }
  void close() { post(Close{}); }
  std::future<std::vector<OutputDeviceEntry>> list() {
    auto reply = std::make_shared<std::promise<std::vector<OutputDeviceEntry>>>();
    auto answer = reply->get_future();
    if (!thread_.joinable()) {
      reply->set_value({});
      return answer;
    }
    post(List{std::move(reply)});
    return answer;
  }

  std::optional<Failure> take_failure() {
    std::lock_guard lock(mutex_);
    return std::exchange(failure_, std::nullopt);
  }

 private:
  struct Open {
    std::optional<std::string> device;
    std::shared_ptr<std::promise<OpenReply>> reply;
  };
  struct Close {};
  struct List {
    std::shared_ptr<std::promise<std::vector<OutputDeviceEntry>>> reply;
  };
  struct Quit {};
  using Command = std::variant<Open, Close, List, Quit>;

  void post(Command command) {
    {
      std::lock_guard lock(mutex_);
      queue_.push_back(std::move(command));
    }
    wake_.notify_one();
  }

  void run() {
    while (true) {
      std::optional<Command> command;
      {
        std::unique_lock lock(mutex_);
        wake_.wait_for(lock, watch_interval_, [&] { return !queue_.empty(); });
        if (!queue_.empty()) {
          command = std::move(queue_.front());
          queue_.pop_front();
        }
      }
      if (command) {
        if (std::holds_alternative<Quit>(*command)) break;
        handle(*command);
      }
      watch();
    }
    drop_stream();
  }

  void handle(Command& command) {
    if (auto* open = std::get_if<Open>(&command)) {
      // The old device goes silent before the new one is tried.
      drop_stream();
      auto renderer = std::make_unique<SourceRenderer>(source_);
      auto stream = host_->open(open->device, *renderer);
      if (!stream) {
        open->reply->set_value(std::unexpected(std::move(stream.error())));
        return;
      }
      renderer_ = std::move(renderer);
      stream_ = std::move(*stream);
      const StreamFormat format = stream_->format();
      open->reply->set_value(Opened{stream_->device_name(), format.sample_rate, ++stream_id_});
    } else if (std::holds_alternative<Close>(command)) {
      drop_stream();
    } else if (auto* list = std::get_if<List>(&command)) {
      list->reply->set_value(host_->devices());
    }
  }

  // A stream that stopped on its own is closed here and told to the player, which stops playback and opens the
  // device again at the next play.
  void watch() {
    if (!stream_) return;
    auto failed = stream_->failure();
    if (!failed) return;
    drop_stream();
    std::lock_guard lock(mutex_);
    failure_ = Failure{stream_id_, std::move(*failed)};
  }

  void drop_stream() {
    stream_.reset();  // stops the callbacks before the renderer they call goes
    renderer_.reset();
  }

  std::unique_ptr<OutputHost> host_;
  std::shared_ptr<PlaybackSource> source_;
  std::chrono::milliseconds watch_interval_;
  std::unique_ptr<SourceRenderer> renderer_;
  std::unique_ptr<OutputStream> stream_;
  std::uint64_t stream_id_ = 0;

  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<Command> queue_;
  std::optional<Failure> failure_;
  std::thread thread_;
};

Player::Player(std::unique_ptr<OutputHost> host, PlayerOptions options)
    : options_(options),
      source_(std::make_shared<PlaybackSource>()),
      cache_(std::make_shared<LayerCache>()),
      output_thread_(std::make_unique<OutputThread>(std::move(host), source_, options.watch_interval)) {}

Player::~Player() {
  {
    std::lock_guard lock(mutex_);
    stop_locked();
  }
  output_thread_.reset();
  join_retired();
  cache_->next_preload_generation();
  std::lock_guard preload(preload_mutex_);
  if (preload_thread_.joinable()) preload_thread_.join();
}

std::vector<OutputDeviceEntry> Player::devices() {
  auto listed = output_thread_->list();
  if (listed.wait_for(options_.open_timeout) != std::future_status::ready) return {};
  return listed.get();
}

Result<void> Player::ensure_output() {
  std::lock_guard opening(open_mutex_);
  return open_output_locked_out();
}

Result<void> Player::open_output_locked_out() {
  std::optional<std::string> device;
  {
    std::lock_guard lock(mutex_);
    absorb_failure_locked();
    if (output_) return {};
    device = device_;
  }
  auto reply = output_thread_->open(device);
  std::string failed;
  if (reply.wait_for(options_.open_timeout) != std::future_status::ready) {
    // The thread may still open it; the next open replaces that stream.
    failed = "The output device didn't answer.";
  } else if (auto opened = reply.get()) {
    std::lock_guard lock(mutex_);
    output_ = OutputInfo{opened->device_name, opened->sample_rate, opened->stream_id};
    error_.reset();
    return {};
  } else {
    failed = std::move(opened.error());
  }
  std::lock_guard lock(mutex_);
  error_ = failed;
  return std::unexpected(message_error(std::move(failed)));
}

Result<PlayerStatus> Player::select(std::optional<std::string> device) {
  std::lock_guard opening(open_mutex_);
  {
    std::lock_guard lock(mutex_);
    ++load_generation_;
    stop_locked();
    if (output_) {
      output_.reset();
      output_thread_->close();
    }
    device_ = device && !device->empty() ? std::move(device) : std::nullopt;
  }
  join_retired();
  VORN_TRY(open_output_locked_out());
  std::lock_guard lock(mutex_);
  return status_locked();
}

std::uint64_t Player::begin_load() {
  std::lock_guard lock(mutex_);
  return ++load_generation_;
}

bool Player::load_current(std::uint64_t load) const {
  std::lock_guard lock(mutex_);
  return load == load_generation_;
}

std::uint64_t Player::ask_to_play() { return begin_load(); }

Result<PlayerStatus> Player::play(const PlayRequest& request, std::optional<std::uint64_t> asked) {
  // Taken before the device is opened, so that a stop or another play asked meanwhile wins over this one.
  const std::uint64_t load = asked ? *asked : begin_load();
  VORN_TRY(ensure_output());
  // Kept here until this play installs: another play asked meanwhile has a trim of its own.
  const double trim = trim_gain(request.trim_db);
  DecodeRequest decode;
  {
    std::lock_guard lock(mutex_);
    if (load != load_generation_) return status_locked();
    stop_locked();
    error_.reset();  // what stopped the last sound isn't this one's
    decode.output_rate = output_ ? output_->sample_rate : kRateWithoutDevice;
    decode.gain = trim * volume_;
  }
  join_retired();
  decode.path = request.path;
  decode.start_secs = request.start_secs.value_or(0.0) > 0.0 ? *request.start_secs : 0.0;
  decode.repeat = request.repeat;
  auto handle = VORN_TRY(spawn_decode_thread(decode));

  std::lock_guard lock(mutex_);
  if (load != load_generation_) {
    // A stop or a newer play came in while this one opened its file: the file is let go unheard.
    handle.buffer->request_stop();
    retired_.push_back(std::move(handle));
    return status_locked();
  }
  stop_locked();
  trim_ = trim;
  handle.buffer->set_gain(trim_ * volume_);  // a volume set while the file was opened counts too
  source_->install(std::make_shared<const Program>(Program{handle.buffer, nullptr}));
  current_ = std::move(handle);
  return status_locked();
}

Result<PlayerStatus> Player::play_layers(std::span<const LayerRequest> layers, bool align, bool repeat,
                                         std::optional<std::uint64_t> asked) {
  if (layers.empty()) return std::unexpected(message_error("Choose at least one sound to play."));
  layers = layers.first(std::min(layers.size(), LayerMix::kMaxLayers));
  const std::uint64_t load = asked ? *asked : begin_load();
  VORN_TRY(ensure_output());
  std::uint32_t rate = kRateWithoutDevice;
  double master = 1.0;
  {
    std::lock_guard lock(mutex_);
    if (load != load_generation_) return status_locked();
    if (output_) rate = output_->sample_rate;
    master = volume_;
  }
  std::vector<LoadedLayer> loaded;
  for (const auto& layer : layers) {
    if (!load_current(load)) break;  // the rest isn't decoded for a mix nobody will hear
    auto audio = cache_->load(layer.path, rate);
    if (!audio) return std::unexpected(layer_failure(std::move(audio.error()), layer.path));
    loaded.push_back({std::move(*audio), trim_gain(layer.trim_db), layer.on});
  }
  auto mix = std::make_shared<LayerMix>(loaded, align, repeat, master);

  std::lock_guard lock(mutex_);
  // A stop or a newer play came in while the layers were decoded.
  if (load != load_generation_) return status_locked();
  stop_locked();
  error_.reset();
  mix->set_master_gain(volume_);  // a volume set while the layers were loaded counts too
  source_->install(std::make_shared<const Program>(Program{nullptr, mix}));
  mix_ = std::move(mix);
  return status_locked();
}

void Player::preload(std::vector<fs::path> paths) {
  std::uint32_t rate = kRateWithoutDevice;
  if (!ensure_output()) return;  // the failure stays in the status's error
  {
    std::lock_guard lock(mutex_);
    if (output_) rate = output_->sample_rate;
  }
  if (paths.size() > kMaxPreload) paths.resize(kMaxPreload);
  const std::uint64_t generation = cache_->next_preload_generation();
  std::lock_guard lock(preload_mutex_);
  // The older preload sees the new generation before its next file; at most its current decode finishes.
  if (preload_thread_.joinable()) preload_thread_.join();
  preload_thread_ = std::thread([cache = cache_, paths = std::move(paths), generation, rate] {
    pthread_setname_np(pthread_self(), "vorn-preload");
    for (const auto& path : paths) {
      if (!cache->preload_current(generation)) return;
      ignore_failure(cache->load(path, rate), "a sound that can't be preloaded is decoded, or refused, when played");
    }
  });
}

PlayerStatus Player::stop() {
  std::lock_guard lock(mutex_);
  ++load_generation_;  // a play still opening its device or its files ends unheard too
  stop_locked();
  return status_locked();
}

PlayerStatus Player::status() {
  std::vector<DecodeHandle> ended;
  PlayerStatus status;
  {
    std::lock_guard lock(mutex_);
    absorb_failure_locked();
    if (current_ && !current_->buffer->playing()) {
      // The sound goes, but what ended it stays for the status to tell.
      if (auto failed = current_->buffer->error()) error_ = std::move(failed);
      stop_locked();
    } else if (mix_ && !mix_->playing()) {
      stop_locked();
    }
    status = status_locked();
    // Threads that have ended are joined here at no cost; one still stopping is left for later.
    for (auto it = retired_.begin(); it != retired_.end();) {
      if (it->buffer->finished()) {
        ended.push_back(std::move(*it));
        it = retired_.erase(it);
      } else {
        ++it;
      }
    }
  }
  source_->release_retired();
  for (auto& handle : ended) stop_decode_thread(handle);
  return status;
}

void Player::set_volume(double gain) {
  std::lock_guard lock(mutex_);
  volume_ = std::isnan(gain) ? 0.0 : std::clamp(gain, 0.0, kMaxVolume);
  if (current_) current_->buffer->set_gain(trim_ * volume_);
  if (mix_) mix_->set_master_gain(volume_);
}

double Player::volume() const {
  std::lock_guard lock(mutex_);
  return volume_;
}

PlayerStatus Player::set_layer_on(std::uint64_t index, bool on) {
  std::lock_guard lock(mutex_);
  if (mix_ && index < mix_->layer_count()) mix_->set_layer_on(static_cast<std::size_t>(index), on);
  return status_locked();
}

PlayerStatus Player::seek_layers(double secs) {
  std::lock_guard lock(mutex_);
  if (mix_) mix_->seek(secs);
  return status_locked();
}

void Player::stop_locked() {
  source_->install(nullptr);
  if (mix_) {
    mix_->stop();
    mix_.reset();
  }
  if (current_) {
    current_->buffer->request_stop();
    retired_.push_back(std::move(*current_));
    current_.reset();
  }
}

void Player::absorb_failure_locked() {
  auto failure = output_thread_->take_failure();
  if (!failure || !output_ || failure->stream_id != output_->stream_id) return;
  stop_locked();
  output_.reset();
  error_ = with_full_stop("The output device stopped: " + failure->text);
}

PlayerStatus Player::status_locked() const {
  PlayerStatus status;
  if (output_) {
    status.device = output_->device_name;
    status.sample_rate = output_->sample_rate;
  }
  status.error = error_;
  if (mix_) {
    const double rate = mix_->sample_rate() > 0 ? mix_->sample_rate() : kRateWithoutDevice;
    status.playing = mix_->playing();
    status.position_secs = static_cast<double>(mix_->position()) / rate;
    status.duration_secs = static_cast<double>(mix_->length()) / rate;
    std::vector<bool> on;
    for (std::size_t i = 0; i < mix_->layer_count(); ++i) on.push_back(mix_->layer_on(i));
    status.layers_on = std::move(on);
  } else if (current_) {
    const PlayerBuffer& buffer = *current_->buffer;
    status.playing = buffer.playing();
    double position = static_cast<double>(buffer.frames_played()) / buffer.output_rate() + current_->start_secs;
    const auto duration = current_->duration_secs;
    if (current_->repeat && duration && *duration > 0.0) position = std::fmod(position, *duration);
    status.position_secs = position;
    status.duration_secs = duration;
    status.path = current_->path;
    if (auto failed = buffer.error()) status.error = std::move(failed);
  }
  return status;
}

void Player::join_retired() {
  std::vector<DecodeHandle> retired;
  {
    std::lock_guard lock(mutex_);
    retired.swap(retired_);
  }
  for (auto& handle : retired) stop_decode_thread(handle);
}

}  // namespace vorn::playback
