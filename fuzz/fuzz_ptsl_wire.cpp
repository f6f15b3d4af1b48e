// The Pro Tools link's reply side over any bytes: what a peer sends is fed to the HTTP/2 link (nghttp2's frame
// reader and header decoding, and our callbacks on them) for two calls in a row, and whatever stream comes back
// goes through the gRPC cut, the reply protobuf and the JSON reading.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>

#include "core/ptsl/connection.hpp"
#include "core/ptsl/grpc.hpp"
#include "fuzz/support.hpp"

using namespace vorn;

namespace {

// The peer's bytes in pieces whose sizes the input chooses, so frames arrive cut anywhere; everything written is
// taken and dropped.
class ReplayedPeer final : public ptsl::Transport {
 public:
  explicit ReplayedPeer(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}
  std::expected<void, ptsl::PtslError> send(std::span<const std::uint8_t>, ptsl::Clock::time_point) override {
    return {};
  }
  std::expected<std::size_t, ptsl::PtslError> receive(std::span<std::uint8_t> into, ptsl::Clock::time_point) override {
    if (bytes_.empty()) return std::size_t{0};
    const std::size_t wanted = bytes_[0] % 2 ? 8 : 4097;
    const std::size_t piece = std::min({bytes_.size(), into.size(), wanted});
    std::copy_n(bytes_.begin(), piece, into.begin());
    bytes_ = bytes_.subspan(piece);
    return piece;
  }

 private:
  std::span<const std::uint8_t> bytes_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  ReplayedPeer peer({data, size});
  ptsl::Http2Link link(peer, "127.0.0.1:31416");
  if (!link.open(ptsl::Clock::now() + std::chrono::seconds(5))) return 0;
  for (int call = 0; call < 2; ++call) {
    const auto reply = ptsl::ptsl_call(link, 55, nlohmann::json::object(), 2025, 10, "session",
                                       ptsl::Clock::now() + std::chrono::seconds(5));
    if (reply) {
      fuzz::require(reply->is_object() || reply->is_array() || reply->is_primitive(), "a reply of no JSON kind");
    } else {
      fuzz::require(!reply.error().empty(), "a failed call without its sentence");
    }
  }
  return 0;
}
