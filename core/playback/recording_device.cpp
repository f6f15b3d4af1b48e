/*
 * Stands in for a sound device in memory: an open stream's renderer is asked for blocks by `pull`,
 * called directly or from the clock thread, and what it renders gathers until `take` empties it.
 * One mutex guards the device list, the current stream, its failure text and the recorded samples.
 * The caller owns the stream while the recording keeps a plain pointer to it, which the stream's
 * destructor clears through `closed`.
 */
#include "core/playback/recording_device.hpp"

#include <algorithm>
#include <utility>

namespace vorn::playback {

class Recording::Stream final : public OutputStream {
 public:
  Stream(Recording& recording, RecordingDeviceSpec spec, StreamRenderer& renderer)
      : recording_(recording), spec_(std::move(spec)), renderer_(renderer) {}
  // Waits for the recording's lock, and so for a render in progress; afterwards `pull` no longer
  // reaches this stream.
  ~Stream() override { recording_.closed(this); }

  StreamFormat format() const override { return {spec_.sample_rate, spec_.channels}; }
  std::string device_name() const override { return spec_.name; }
  std::optional<std::string> failure() const override {
    std::lock_guard lock(recording_.mutex_);
    return failure_;
  }

  StreamRenderer& renderer() { return renderer_; }
  std::optional<std::string> failure_;  // guarded by the recording's lock

 private:
  Recording& recording_;
  RecordingDeviceSpec spec_;
  StreamRenderer& renderer_;
};

class Recording::Host final : public OutputHost {
 public:
  explicit Host(Recording& recording) : recording_(recording) {}
  std::vector<OutputDeviceEntry> devices() override {
    std::lock_guard lock(recording_.mutex_);
    std::vector<OutputDeviceEntry> list;
    for (std::size_t i = 0; i < recording_.devices_.size(); ++i) {
      list.push_back({recording_.devices_[i].name,
                      recording_.has_default_ && recording_.devices_[i].name == recording_.devices_[0].name});
    }
    return list;
  }
  std::expected<std::unique_ptr<OutputStream>, std::string> open(const std::optional<std::string>& device,
                                                                 StreamRenderer& renderer) override {
    return recording_.open(device, renderer);
  }

 private:
  Recording& recording_;
};

Recording::Recording(std::vector<RecordingDeviceSpec> devices, bool has_default)
    : devices_(std::move(devices)), has_default_(has_default) {}

Recording::~Recording() { stop_clock(); }

std::unique_ptr<OutputHost> Recording::host() { return std::make_unique<Host>(*this); }

std::expected<std::unique_ptr<OutputStream>, std::string> Recording::open(const std::optional<std::string>& device,
                                                                          StreamRenderer& renderer) {
  std::unique_lock lock(mutex_);
  ++waiting_;
  // The wait gives up the mutex, so `waiting_opens` and `hold_opens` can run meanwhile. The
  // failure sentence and device list are read only afterwards, so changes made during the hold
  // apply to this open.
  released_.wait(lock, [&] { return !hold_; });
  --waiting_;
  // Counts attempts, so an open that fails below is included.
  ++opens_;
  if (open_failure_) return std::unexpected(*open_failure_);
  const RecordingDeviceSpec* found = nullptr;
  if (!device) {
    if (!has_default_ || devices_.empty()) return std::unexpected(no_output_device_sentence());
    found = &devices_[0];
  } else {
    auto it = std::ranges::find(devices_, *device, &RecordingDeviceSpec::name);
    if (it == devices_.end()) return std::unexpected(device_not_connected_sentence(*device));
    found = &*it;
  }
  // `found` points into `devices_` and is good only under the lock; the stream takes its own copy,
  // which a later `set_devices` leaves alone.
  auto stream = std::make_unique<Stream>(*this, *found, renderer);
  stream_ = stream.get();
  recorded_.clear();
  return stream;
}

void Recording::closed(const Stream* stream) {
  std::lock_guard lock(mutex_);
  // A stream destroyed after a newer one was opened must not unhook the newer one.
  if (stream_ == stream) stream_ = nullptr;
}

// Renders with the lock held, so the stream can't go away midway; the renderer must therefore not
// call back into a method that takes this lock.
bool Recording::pull(std::size_t frames) {
  std::lock_guard lock(mutex_);
  if (stream_ == nullptr || stream_->failure_) return false;
  const std::uint16_t channels = stream_->format().channels;
  // Zeroed first, so samples the renderer leaves untouched are recorded as silence; 512 stereo
  // frames make 1024 samples.
  block_.assign(frames * channels, 0.0F);
  stream_->renderer().render(block_, channels);
  recorded_.insert(recorded_.end(), block_.begin(), block_.end());
  return true;
}

void Recording::start_clock(std::size_t frames) {
  // Assigning to a thread that is still joinable would end the program.
  stop_clock();
  clock_running_ = true;
  clock_ = std::thread([this, frames] {
    auto next = std::chrono::steady_clock::now();
    while (clock_running_) {
      std::uint32_t rate = 48000;
      if (auto f = format()) rate = f->sample_rate;
      pull(frames);
      // Steps from the last deadline, not from now, so rendering time doesn't add up as drift: 480
      // frames at 48,000 Hz are 10,000 microseconds.
      next += std::chrono::microseconds(frames * 1'000'000 / std::max<std::uint32_t>(rate, 1));
      std::this_thread::sleep_until(next);
    }
  });
}

// Returns once the thread has finished its current buffer and sleep. Calling it with the lock held
// would deadlock, as the thread needs that lock to pull.
void Recording::stop_clock() {
  clock_running_ = false;
  if (clock_.joinable()) clock_.join();
}

std::vector<float> Recording::take() {
  std::lock_guard lock(mutex_);
  return std::exchange(recorded_, {});
}

bool Recording::stream_open() const {
  std::lock_guard lock(mutex_);
  return stream_ != nullptr && !stream_->failure_;
}

std::optional<StreamFormat> Recording::format() const {
  std::lock_guard lock(mutex_);
  if (stream_ == nullptr) return std::nullopt;
  return stream_->format();
}

int Recording::opens() const {
  std::lock_guard lock(mutex_);
  return opens_;
}

int Recording::waiting_opens() const {
  std::lock_guard lock(mutex_);
  return waiting_;
}

void Recording::fail(std::string text) {
  std::lock_guard lock(mutex_);
  if (stream_ != nullptr) stream_->failure_ = std::move(text);
}

void Recording::fail_opens(std::optional<std::string> sentence) {
  std::lock_guard lock(mutex_);
  open_failure_ = std::move(sentence);
}

void Recording::hold_opens(bool held) {
  {
    // Changed under the lock, so an open between testing the flag and going to sleep can't miss
    // the release.
    std::lock_guard lock(mutex_);
    hold_ = held;
  }
  released_.notify_all();
}

void Recording::set_devices(std::vector<RecordingDeviceSpec> devices, bool has_default) {
  std::lock_guard lock(mutex_);
  devices_ = std::move(devices);
  has_default_ = has_default;
}

}  // namespace vorn::playback
