#pragma once

// OnnxNetwork on OpenCV's dnn module. This folder is the networks library, `vorn-audio-networks.so`, which only
// onnx_network.cpp loads; nothing else in the program calls it or links OpenCV.

#include <filesystem>
#include <memory>
#include <span>

#include "core/analysis/onnx_network.hpp"

namespace vorn::analysis {

NetworkResult<std::unique_ptr<OnnxNetwork>> read_opencv_network(std::span<const char> model);
NetworkResult<std::unique_ptr<OnnxNetwork>> read_opencv_network_file(const std::filesystem::path& model);

}  // namespace vorn::analysis
