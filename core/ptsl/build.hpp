#pragma once

// Building a bounce inside a running Pro Tools: checks that it can work, creates the session (or opens a copy of a
// template), imports the tracks through the stage the version allows, saves, and says what it couldn't do.

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/result.hpp"
#include "core/progress/channel.hpp"
#include "core/ptsl/connection.hpp"
#include "core/ptsl/manifest.hpp"

namespace vorn::ptsl {

struct PtBuildResult {
  std::string session_path;
  std::uint64_t tracks = 0;
  std::string version;
  CapabilityTier tier = CapabilityTier::Basic;
  std::vector<std::string> notes;
};

struct PtBuildRequest {
  const PtManifest& manifest;
  std::optional<std::filesystem::path> template_path;
  // Step messages {"type": "step", "done", "total", "what"}; a failed send is ignored.
  progress::ProgressChannel channel;
  // Read between steps; a raised flag ends the build as cancelled, with what Pro Tools already did left there.
  const std::atomic<bool>& stop;
};

// What a Stop answers before Pro Tools was asked for the session, connecting included: nothing was made there.
constexpr std::string_view kPtStoppedBeforeStart = "The Pro Tools build was stopped before it began: nothing was made.";

// A Stop after Pro Tools was asked for the session answers a cancellation; one before it, kPtStoppedBeforeStart; one
// while Pro Tools opens a template's copy, a sentence saying where the copy stays.
Result<PtBuildResult> protools_build_session(PtslClient& client, const PtBuildRequest& request);

// "48 kHz", "44.1 kHz".
std::string rate_khz_text(std::uint32_t rate);
// The number after the last "_" of "SR_48000".
std::optional<std::uint32_t> rate_from_pt_text(std::string_view text);

}  // namespace vorn::ptsl
