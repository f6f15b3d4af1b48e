#pragma once

// The program's own reader of WAV- and AIFF-family samples.

#include <filesystem>
#include <memory>

#include "core/audio/pcm.hpp"
#include "core/audio/probe.hpp"
#include "core/base/result.hpp"

namespace vorn::audio {

// A native reader over an already-read header (used by the probe and by writers that verify their output).
Result<std::unique_ptr<SampleReader>> open_pcm_reader(const std::filesystem::path& path, const PcmHeader& header);

}  // namespace vorn::audio
