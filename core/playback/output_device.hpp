#pragma once

// The device layer under the player: the one place that knows how sound leaves the machine. The player asks a
// host for its output devices and opens one at the device's own rate; the stream then asks the player's renderer
// for every device buffer until the stream is destroyed. PortAudio's host is the program's; tests and benchmarks
// use the recording host (recording_device.hpp), which keeps what would have been played.
//
// A host is used from one thread only, the player's output thread; the renderer is called on the device's own
// render thread and must neither allocate, lock nor wait.

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace vorn::playback {

// One entry of the device list: its name as the host gives it, and whether it is the system's default output.
struct OutputDeviceEntry {
  std::string name;
  bool is_default = false;

  bool operator==(const OutputDeviceEntry&) const = default;
};

// What an open stream plays at: the device's own rate and the channels it is fed (1, 2, or more).
struct StreamFormat {
  std::uint32_t sample_rate = 0;
  std::uint16_t channels = 0;
};

// Fills device buffers. `block` holds frames × `channels` interleaved samples; whatever is written is played.
class StreamRenderer {
 public:
  virtual ~StreamRenderer() = default;
  virtual void render(std::span<float> block, std::uint16_t channels) noexcept = 0;
};

// An open, started stream. Destroying it stops it and closes the device; the renderer is not called after that.
class OutputStream {
 public:
  virtual ~OutputStream() = default;
  virtual StreamFormat format() const = 0;
  virtual std::string device_name() const = 0;
  // Set once the stream has stopped on its own (a stream error, the device unplugged): the host's words.
  virtual std::optional<std::string> failure() const = 0;
};

class OutputHost {
 public:
  virtual ~OutputHost() = default;
  // The output devices in the host's order; empty when they can't be listed.
  virtual std::vector<OutputDeviceEntry> devices() = 0;
  // Opens the named device (the default one when no name is given) at its own rate, starts it and returns the
  // stream, or the user's sentence for what failed.
  virtual std::expected<std::unique_ptr<OutputStream>, std::string> open(const std::optional<std::string>& device,
                                                                         StreamRenderer& renderer) = 0;
};

// The sentences of a failed open that every host shares.
std::string no_output_device_sentence();                             // "No output device is available."
std::string device_not_connected_sentence(const std::string& name);  // The output device "X" isn't connected.

// The system's sound through PortAudio (ALSA, PulseAudio), initialised on first use.
std::unique_ptr<OutputHost> portaudio_host();

}  // namespace vorn::playback
