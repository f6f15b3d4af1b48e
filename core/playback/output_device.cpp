/*
 * Builds the error sentences for opening an output, quoting the device name exactly as given.
 */
#include "core/playback/output_device.hpp"

namespace vorn::playback {

std::string no_output_device_sentence() { return "No output device is available."; }

std::string device_not_connected_sentence(const std::string& name) {
  return "The output device \"" + name + "\" isn't connected.";
}

}  // namespace vorn::playback
