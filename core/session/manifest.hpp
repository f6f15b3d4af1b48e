#pragma once

#include <filesystem>
#include <string>

#include "core/daw/plan.hpp"

namespace vorn::session {

// The manifest for people and programs, as JSON (keys in byte order at every level, two-space indent) and as
// CSV: every track with its source, output, action, length, channels, digest and verification.
std::string manifest_json(const daw::BuildPlan& plan, const std::filesystem::path& root);
std::string manifest_csv(const daw::BuildPlan& plan);

}  // namespace vorn::session
