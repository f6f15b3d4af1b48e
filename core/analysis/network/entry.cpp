/*
 * Passes the program's calls on to the OpenCV reader, turning each `void*` back into the C++ type
 * it came from; the answer is assigned over, so it must already point to a constructed result.
 */
#include "core/analysis/network/entry.hpp"

#include "core/analysis/network/opencv_network.hpp"

extern "C" {

const char* vorn_networks_revision() { return VORN_SOURCE_REVISION; }

void vorn_networks_read(const char* model, std::size_t size, void* answer) {
  *static_cast<vorn::analysis::NetworkResult<std::unique_ptr<vorn::analysis::OnnxNetwork>>*>(answer) =
      vorn::analysis::read_opencv_network({model, size});
}

void vorn_networks_read_file(const void* path, void* answer) {
  *static_cast<vorn::analysis::NetworkResult<std::unique_ptr<vorn::analysis::OnnxNetwork>>*>(answer) =
      vorn::analysis::read_opencv_network_file(*static_cast<const std::filesystem::path*>(path));
}
}
