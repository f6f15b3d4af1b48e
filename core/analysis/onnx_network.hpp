#pragma once

// The listening models (the sound tagger, the beat model) run on OpenCV's inference engine, which the program
// loads only when a model is first read: the engine lives in a library of the program's own,
// `vorn-audio-networks.so` beside the executable (built from core/analysis/network/), so that `invoke` and serve
// mode start without OpenCV. This is all of the engine the models see.

#include <cstddef>
#include <expected>
#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace vorn::analysis {

inline constexpr const char* kNetworksLibraryName = "vorn-audio-networks.so";

// What the engine said when it failed: its exception's text, and for an engine error the engine's own reason
// without the source location it adds (empty otherwise).
struct NetworkFailure {
  std::string what;
  std::string reason;
};

// One output of a run: whether the engine gave 32-bit floats, and the values as floats (converted when they were
// not), channel by channel within each element.
struct NetworkOutput {
  bool float32 = true;
  std::vector<float> values;
};

// One input of a run: its shape and its 32-bit floats, read in place and never written.
struct NetworkInput {
  std::span<const int> shape;
  std::span<const float> values;
};

template <class T>
using NetworkResult = std::expected<T, NetworkFailure>;

// True once a model has asked for the engine's library and it couldn't be loaded; never loads it. What a scan
// hears since then is nothing, which is no fact about the files, so such records aren't kept beyond the process.
bool networks_library_failed();

// One network read from an ONNX model, set to run on the CPU. A network is not re-entrant: one run at a time.
class OnnxNetwork {
 public:
  virtual ~OnnxNetwork() = default;

  // True for a model that parsed but holds no layers.
  virtual bool empty() const = 0;

  // Runs the network on one input of 32-bit floats of `shape` (read in place, never written) and answers the
  // outputs named, in that order, or the network's unconnected outputs when `names` is empty.
  virtual NetworkResult<std::vector<NetworkOutput>> run(std::span<const int> shape, std::span<const float> values,
                                                        std::span<const std::string> names) = 0;

  // The same for a model of several inputs, given in the order the model declares them.
  virtual NetworkResult<std::vector<NetworkOutput>> run(std::span<const NetworkInput> inputs,
                                                        std::span<const std::string> names) = 0;
};

// A network from a model's bytes, or from its file. The first call loads the networks library (concurrent first
// callers wait for that one load); a library that is missing, can't be loaded or was built from another revision
// than the program fails this call and every later one with "the listening models' engine could not be loaded (…)."
NetworkResult<std::unique_ptr<OnnxNetwork>> read_onnx_network(std::span<const char> model);
NetworkResult<std::unique_ptr<OnnxNetwork>> read_onnx_network_file(const std::filesystem::path& model);

}  // namespace vorn::analysis
