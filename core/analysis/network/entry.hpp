#pragma once

// The networks library's entry, with C linkage so that the program finds it by a plain name with dlsym. Like the
// decoder library's (core/audio/decoder/entry.hpp) it hands C++ objects across through `void*`, so the program
// checks the revision before it calls anything else; only these symbols are visible outside the library.

#include <cstddef>

extern "C" {

// The source revision the library was built from (empty outside a git checkout).
[[gnu::visibility("default")]] const char* vorn_networks_revision();

// read_onnx_network (core/analysis/onnx_network.hpp) on `size` bytes at `model`, and on the
// `std::filesystem::path` at `path`; the answer is assigned to the `NetworkResult<std::unique_ptr<OnnxNetwork>>`
// at `answer`.
[[gnu::visibility("default")]] void vorn_networks_read(const char* model, std::size_t size, void* answer);
[[gnu::visibility("default")]] void vorn_networks_read_file(const void* path, void* answer);
}

namespace vorn::analysis {

inline constexpr const char* kNetworksRevisionSymbol = "vorn_networks_revision";
inline constexpr const char* kNetworksReadSymbol = "vorn_networks_read";
inline constexpr const char* kNetworksReadFileSymbol = "vorn_networks_read_file";
using NetworksReadEntry = void (*)(const char* model, std::size_t size, void* answer);
using NetworksReadFileEntry = void (*)(const void* path, void* answer);

}  // namespace vorn::analysis
