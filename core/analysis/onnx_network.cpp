/*
 * Finds the networks library's entries on the first read of a model and sends every read through
 * them. The outcome of that single load, good or bad, sits in a function-local static; a separate
 * atomic flag records failure so that it can be asked about without starting a load.
 */
#include "core/analysis/onnx_network.hpp"

#include <atomic>
#include <string>
#include <utility>

#include "core/analysis/network/entry.hpp"
#include "core/base/error.hpp"
#include "core/os/program_files.hpp"
#include "core/os/shared_library.hpp"

namespace vorn::analysis {

namespace {

struct NetworksEntries {
  NetworksReadEntry read;
  NetworksReadFileEntry read_file;
};

// The entries of the library beside the executable, once it has been loaded and found to come from the
// program's own build.
Result<NetworksEntries> load_networks_library() {
  // The order here fixes the indexes below: `entries[0]` is cast to the read from bytes and
  // `entries[1]` to the read from a file, so swapping one means swapping both.
  static constexpr const char* kEntries[] = {kNetworksReadSymbol, kNetworksReadFileSymbol};
  const os::OwnLibrary networks{.role = "the listening models' engine",
                                .kind = "networks library",
                                .revision_symbol = kNetworksRevisionSymbol,
                                .entries = kEntries};
  const auto folder = VORN_TRY(os::program_files()).libraries;
  auto entries = VORN_TRY(os::load_own_library(folder / kNetworksLibraryName, networks, VORN_SOURCE_REVISION));
  return NetworksEntries{.read = reinterpret_cast<NetworksReadEntry>(entries[0]),
                         .read_file = reinterpret_cast<NetworksReadFileEntry>(entries[1])};
}

std::atomic<bool> g_load_failed{false};

// Loaded once per process; a failure is kept too, so that every model tries the library once.
const NetworkResult<NetworksEntries>& networks_entries() {
  static const NetworkResult<NetworksEntries> entries = []() -> NetworkResult<NetworksEntries> {
    auto loaded = load_networks_library();
    if (!loaded) {
      g_load_failed.store(true);
      return std::unexpected(NetworkFailure{.what = core_error_message(loaded.error()), .reason = {}});
    }
    return *loaded;
  }();
  return entries;
}

}  // namespace

bool networks_library_failed() { return g_load_failed.load(); }

NetworkResult<std::unique_ptr<OnnxNetwork>> read_onnx_network(std::span<const char> model) {
  const auto& entries = networks_entries();
  if (!entries) return std::unexpected(entries.error());
  // Starts as a null pointer held as a success; the library assigns over it through `void*`, so
  // its type must match the cast in entry.cpp exactly.
  NetworkResult<std::unique_ptr<OnnxNetwork>> answer;
  entries->read(model.data(), model.size(), &answer);
  return answer;
}

NetworkResult<std::unique_ptr<OnnxNetwork>> read_onnx_network_file(const std::filesystem::path& model) {
  const auto& entries = networks_entries();
  if (!entries) return std::unexpected(entries.error());
  NetworkResult<std::unique_ptr<OnnxNetwork>> answer;
  // The entry takes the address of the path object, not its text.
  entries->read_file(&model, &answer);
  return answer;
}

}  // namespace vorn::analysis
