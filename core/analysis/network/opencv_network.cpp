/*
 * Reads ONNX models into OpenCV networks and runs them on the CPU. Each run wraps the caller's
 * floats in matrix headers, sets them as inputs, forwards the net and copies the outputs into
 * plain vectors. Standard exceptions thrown while reading or running come back as a
 * `NetworkFailure`. Setting inputs and forwarding change the net itself, which is why runs must
 * not overlap.
 */
#include "core/analysis/network/opencv_network.hpp"

#include <opencv2/dnn.hpp>

#include <exception>
#include <string>
#include <utility>
#include <vector>

namespace vorn::analysis {

namespace {

NetworkFailure failure_of(const std::exception& e) {
  NetworkFailure failure{.what = e.what(), .reason = {}};
  // Only OpenCV's own exceptions carry a separate reason; for others, such as a failed allocation,
  // it stays empty.
  if (const auto* cv_error = dynamic_cast<const cv::Exception*>(&e)) failure.reason = cv_error->err;
  return failure;
}

NetworkOutput output_of(const cv::Mat& out) {
  NetworkOutput output;
  output.float32 = out.depth() == CV_32F;
  if (out.empty()) return output;
  cv::Mat flat;
  if (output.float32) {
    // The values are read through one pointer below, so they must lie without gaps; a continuous
    // matrix is shared, not copied.
    flat = out.isContinuous() ? out : out.clone();
  } else {
    out.convertTo(flat, CV_32F);
    if (!flat.isContinuous()) flat = flat.clone();
  }
  const float* data = flat.ptr<float>();
  // `total()` counts elements, not channels: 2 by 3 elements of 2 channels give 12 floats.
  output.values.assign(data, data + flat.total() * static_cast<std::size_t>(flat.channels()));
  return output;
}

// The engine only reads its input; the header lets it read the caller's buffer without a copy.
cv::Mat blob_of(const NetworkInput& input) {
  // The header takes no length, so `values` must hold the product of the shape: {1, 2, 3} reads 6
  // floats.
  return cv::Mat(static_cast<int>(input.shape.size()), input.shape.data(), CV_32F,
                 const_cast<float*>(input.values.data()));
}

class OpenCvNetwork final : public OnnxNetwork {
 public:
  explicit OpenCvNetwork(cv::dnn::Net net) : net_(std::move(net)) {
    if (!net_.empty()) {
      net_.setPreferableBackend(cv::dnn::DNN_BACKEND_OPENCV);
      net_.setPreferableTarget(cv::dnn::DNN_TARGET_CPU);
    }
  }

  bool empty() const override { return net_.empty(); }

  NetworkResult<std::vector<NetworkOutput>> run(std::span<const int> shape, std::span<const float> values,
                                                std::span<const std::string> names) override {
    const NetworkInput input{.shape = shape, .values = values};
    return run(std::span(&input, 1), names);
  }

  NetworkResult<std::vector<NetworkOutput>> run(std::span<const NetworkInput> inputs,
                                                std::span<const std::string> names) override {
    try {
      if (inputs.size() == 1) {
        net_.setInput(blob_of(inputs[0]));
      } else {
        // The importer connects the model's inputs by position; naming the positions lets each blob reach its own.
        std::vector<cv::String> pins;
        // Two inputs become "input0" and "input1"; the names must be set before the blobs that
        // refer to them.
        for (std::size_t i = 0; i < inputs.size(); ++i) pins.push_back("input" + std::to_string(i));
        net_.setInputsNames(pins);
        for (std::size_t i = 0; i < inputs.size(); ++i) net_.setInput(blob_of(inputs[i]), pins[i]);
      }
      std::vector<cv::Mat> outputs;
      if (names.empty()) {
        net_.forward(outputs, net_.getUnconnectedOutLayersNames());
      } else {
        net_.forward(outputs, std::vector<cv::String>(names.begin(), names.end()));
      }
      std::vector<NetworkOutput> answered;
      answered.reserve(outputs.size());
      // Copying the floats lets the answer outlive these matrices and the net's next run.
      for (const cv::Mat& out : outputs) answered.push_back(output_of(out));
      return answered;
    } catch (const std::exception& e) {
      return std::unexpected(failure_of(e));
    }
  }

 private:
  cv::dnn::Net net_;
};

}  // namespace

NetworkResult<std::unique_ptr<OnnxNetwork>> read_opencv_network(std::span<const char> model) {
  try {
    return std::make_unique<OpenCvNetwork>(cv::dnn::readNetFromONNX(model.data(), model.size()));
  } catch (const std::exception& e) {
    return std::unexpected(failure_of(e));
  }
}

NetworkResult<std::unique_ptr<OnnxNetwork>> read_opencv_network_file(const std::filesystem::path& model) {
  try {
    return std::make_unique<OpenCvNetwork>(cv::dnn::readNetFromONNX(model.string()));
  } catch (const std::exception& e) {
    return std::unexpected(failure_of(e));
  }
}

}  // namespace vorn::analysis
