// The system's sound through PortAudio: the only file that knows it.

#include <alsa/asoundlib.h>
#include <jack/jack.h>
#include <portaudio.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdarg>
#include <cstring>

#include "core/playback/output_device.hpp"

namespace vorn::playback {

namespace {

// A stream whose callbacks stop coming for this long has lost its device (an unplugged card stops asking).
constexpr auto kSilentDevice = std::chrono::seconds(3);

std::string pa_text(PaError code) {
  const char* text = Pa_GetErrorText(code);
  return text != nullptr ? text : "unknown error";
}

// ALSA and JACK write their complaints about cards a machine lacks, or a sound server that isn't running, to
// standard error, where `invoke` keeps its progress messages; the reasons that matter come back through
// PortAudio's error codes instead.
void quiet_alsa(const char*, int, const char*, int, const char*, ...) {}
void quiet_jack(const char*) {}

class PortAudioStream final : public OutputStream {
 public:
  PortAudioStream(std::string name, StreamFormat format, StreamRenderer& renderer, int& live)
      : name_(std::move(name)), format_(format), renderer_(renderer), live_(live) {
    ++live_;
  }

  ~PortAudioStream() override {
    --live_;
    if (stream_ == nullptr) return;
    closing_ = true;
    Pa_AbortStream(stream_);
    Pa_CloseStream(stream_);
  }

  StreamFormat format() const override { return format_; }
  std::string device_name() const override { return name_; }

  std::optional<std::string> failure() const override {
    if (stream_ == nullptr) return std::nullopt;
    const PaError active = Pa_IsStreamActive(stream_);
    if (active < 0) return pa_text(active);
    if (active == 0 || ended_.load()) return std::string("the stream ended");
    const auto now = std::chrono::steady_clock::now();
    const std::uint64_t calls = callbacks_.load(std::memory_order_relaxed);
    if (calls != seen_calls_) {
      seen_calls_ = calls;
      seen_at_ = now;
    } else if (now - seen_at_ > kSilentDevice) {
      return std::string("the device stopped asking for sound");
    }
    return std::nullopt;
  }

  std::expected<void, std::string> start(PaDeviceIndex device) {
    PaStreamParameters out{};
    out.device = device;
    out.channelCount = format_.channels;
    out.sampleFormat = paFloat32;
    out.suggestedLatency = Pa_GetDeviceInfo(device)->defaultHighOutputLatency;
    // Float needs no dither. PortAudio clips when it converts for a device that takes only integers: a file above
    // full scale played at unity would otherwise wrap round to full-scale negative there.
    const PaError opened = Pa_OpenStream(&stream_, nullptr, &out, format_.sample_rate, paFramesPerBufferUnspecified,
                                         paDitherOff, &PortAudioStream::callback, this);
    if (opened != paNoError) {
      stream_ = nullptr;
      return std::unexpected("The output stream couldn't be built: " + pa_text(opened) + ".");
    }
    Pa_SetStreamFinishedCallback(stream_, &PortAudioStream::finished);
    const PaError started = Pa_StartStream(stream_);
    if (started != paNoError) {
      Pa_CloseStream(stream_);
      stream_ = nullptr;
      return std::unexpected("The output stream couldn't start: " + pa_text(started) + ".");
    }
    seen_at_ = std::chrono::steady_clock::now();
    return {};
  }

 private:
  static int callback(const void*, void* output, unsigned long frames, const PaStreamCallbackTimeInfo*,
                      PaStreamCallbackFlags, void* self) {
    auto* stream = static_cast<PortAudioStream*>(self);
    const std::uint16_t channels = stream->format_.channels;
    stream->renderer_.render(std::span<float>(static_cast<float*>(output), frames * channels), channels);
    stream->callbacks_.fetch_add(1, std::memory_order_relaxed);
    return paContinue;
  }

  static void finished(void* self) {
    auto* stream = static_cast<PortAudioStream*>(self);
    if (!stream->closing_.load()) stream->ended_ = true;
  }

  std::string name_;
  StreamFormat format_;
  StreamRenderer& renderer_;
  int& live_;  // the host's count of open streams
  PaStream* stream_ = nullptr;
  std::atomic<bool> closing_{false};
  std::atomic<bool> ended_{false};
  std::atomic<std::uint64_t> callbacks_{0};
  mutable std::uint64_t seen_calls_ = 0;
  mutable std::chrono::steady_clock::time_point seen_at_;
};

class PortAudioHost final : public OutputHost {
 public:
  ~PortAudioHost() override {
    if (initialised_) Pa_Terminate();
  }

  std::vector<OutputDeviceEntry> devices() override {
    if (!refresh()) return {};
    std::vector<OutputDeviceEntry> list;
    const std::optional<std::string> default_name = name_of(Pa_GetDefaultOutputDevice());
    const PaDeviceIndex count = Pa_GetDeviceCount();
    for (PaDeviceIndex i = 0; i < count; ++i) {
      const PaDeviceInfo* info = Pa_GetDeviceInfo(i);
      if (info == nullptr || info->maxOutputChannels <= 0 || info->name == nullptr) continue;
      list.push_back({info->name, default_name && *default_name == info->name});
    }
    return list;
  }

  std::expected<std::unique_ptr<OutputStream>, std::string> open(const std::optional<std::string>& device,
                                                                 StreamRenderer& renderer) override {
    if (!refresh()) return std::unexpected(no_output_device_sentence());
    PaDeviceIndex index = paNoDevice;
    if (!device) {
      index = Pa_GetDefaultOutputDevice();
      if (index == paNoDevice) return std::unexpected(no_output_device_sentence());
    } else {
      for (PaDeviceIndex i = 0; i < Pa_GetDeviceCount() && index == paNoDevice; ++i) {
        const PaDeviceInfo* info = Pa_GetDeviceInfo(i);
        if (info != nullptr && info->maxOutputChannels > 0 && info->name != nullptr && *device == info->name) {
          index = i;
        }
      }
      if (index == paNoDevice) return std::unexpected(device_not_connected_sentence(*device));
    }
    const PaDeviceInfo* info = Pa_GetDeviceInfo(index);
    if (info == nullptr || info->maxOutputChannels <= 0) {
      return std::unexpected(std::string("The output device can't be opened: it has no output channels."));
    }
    // The device's own rate; stereo where it has two channels or more (PortAudio's ALSA devices offer dozens of
    // virtual channels), one where it has one.
    const StreamFormat format{static_cast<std::uint32_t>(info->defaultSampleRate),
                              static_cast<std::uint16_t>(std::min(info->maxOutputChannels, 2))};
    if (format.sample_rate == 0) {
      return std::unexpected(std::string("The output device can't be opened: it names no sample rate."));
    }
    auto stream =
        std::make_unique<PortAudioStream>(info->name != nullptr ? info->name : "Output", format, renderer, live_);
    if (auto started = stream->start(index); !started) return std::unexpected(std::move(started.error()));
    return stream;
  }

 private:
  // PortAudio learns of devices plugged in since it started only when started again, which is safe while no
  // stream of ours is open: the player drops its stream before every open.
  bool refresh() {
    if (live_ > 0) return initialised_;
    if (initialised_) {
      Pa_Terminate();
      initialised_ = false;
    }
    snd_lib_error_set_handler(&quiet_alsa);
    jack_set_error_function(&quiet_jack);
    jack_set_info_function(&quiet_jack);
    initialised_ = Pa_Initialize() == paNoError;
    return initialised_;
  }

  static std::optional<std::string> name_of(PaDeviceIndex index) {
    if (index == paNoDevice) return std::nullopt;
    const PaDeviceInfo* info = Pa_GetDeviceInfo(index);
    if (info == nullptr || info->name == nullptr) return std::nullopt;
    return std::string(info->name);
  }

  bool initialised_ = false;
  int live_ = 0;
};

}  // namespace

std::unique_ptr<OutputHost> portaudio_host() { return std::make_unique<PortAudioHost>(); }

}  // namespace vorn::playback
