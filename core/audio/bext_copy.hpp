#pragma once

// The digest that proves a copy's audio is the original's.

#include <filesystem>
#include <string>

#include "core/base/result.hpp"

namespace vorn::audio {

// A digest of a file's audio alone: for WAV and AIFF files its sample format and sample bytes exactly, for other
// formats its decoded samples; the same for two files whose audio is the same whatever their other chunks hold.
// Stricter than the decoded-sample digest the tag writers are checked with: a bext copy must keep the very sample
// bytes, so a change of sample format, or of low bits that don't survive decoding to floats, changes this one.
Result<std::string> exact_audio_digest(const std::filesystem::path& path);

}  // namespace vorn::audio
