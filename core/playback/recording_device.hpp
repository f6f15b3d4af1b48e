#pragma once

// An output host without sound hardware, for tests and benchmarks: its devices are made up, and its open stream
// plays nothing but keeps every sample it would have played. The stream's buffers are asked for by whoever holds
// the recording (`pull`), or by a clock thread of its own at the device's pace; either stands in for a device's
// render thread.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "core/playback/output_device.hpp"

namespace vorn::playback {

struct RecordingDeviceSpec {
  std::string name;
  std::uint32_t sample_rate = 48000;
  std::uint16_t channels = 2;
};

class Recording {
 public:
  // The first device is the system's default unless `has_default` is false.
  explicit Recording(std::vector<RecordingDeviceSpec> devices, bool has_default = true);
  ~Recording();

  // The host to hand to a player; it forwards to this recording, which must outlive it.
  std::unique_ptr<OutputHost> host();

  // Asks the open stream for one buffer of `frames` frames and keeps it; false (nothing kept) when no stream is
  // open or it has failed.
  bool pull(std::size_t frames);
  // Asks for buffers of `frames` frames at the device's pace on a thread of its own, until `stop_clock`.
  void start_clock(std::size_t frames);
  void stop_clock();

  // Everything played since the last take: interleaved, the open device's channels.
  std::vector<float> take();
  bool stream_open() const;
  std::optional<StreamFormat> format() const;
  int opens() const;

  // The open stream stops on its own with `text`, as a device does that is unplugged; nothing more is recorded.
  void fail(std::string text);
  // The next opens fail with `sentence`; none to open again.
  void fail_opens(std::optional<std::string> sentence);
  // While held, an open waits (the device doesn't answer); releasing lets it go on.
  void hold_opens(bool held);
  // Opens waiting now for the hold to be released.
  int waiting_opens() const;
  void set_devices(std::vector<RecordingDeviceSpec> devices, bool has_default = true);

 private:
  class Host;
  class Stream;
  friend class Host;
  friend class Stream;

  std::expected<std::unique_ptr<OutputStream>, std::string> open(const std::optional<std::string>& device,
                                                                 StreamRenderer& renderer);
  void closed(const Stream* stream);

  mutable std::mutex mutex_;
  std::condition_variable released_;
  std::vector<RecordingDeviceSpec> devices_;
  bool has_default_ = true;
  std::optional<std::string> open_failure_;
  bool hold_ = false;
  int waiting_ = 0;
  int opens_ = 0;
  Stream* stream_ = nullptr;
  std::vector<float> recorded_;
  std::vector<float> block_;

  std::atomic<bool> clock_running_{false};
  std::thread clock_;
};

}  // namespace vorn::playback
