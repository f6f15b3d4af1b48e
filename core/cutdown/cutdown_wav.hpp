#pragma once

// The files of a cutdown: their names, which a music library can file without renaming (the title, the version
// and the length, as in "Theme Instrumental 30.wav", or the user's own naming pattern), and the WAV writing of a
// render, which switches to 32-bit float rather than clip when a render goes over full scale.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>

#include "core/audio/wav_writer.hpp"
#include "core/base/result.hpp"
#include "core/cutdown/mix_type.hpp"
#include "core/structure/structure_map.hpp"

namespace vorn::cutdown {

// The file name without extension of one cutdown (or, without a length, of a full-length mix): the pattern filled
// with the title, the version, the tempo and the key when it can be, else "{title} {version}" made safe. 60, 30
// and 15 s are the library's cut versions ("Theme 30"); other lengths are written "45s" or "12.5s".
std::string cutdown_file_stem(std::optional<std::string_view> pattern, std::string_view title,
                              std::optional<double> length, MixType mix, const structure::StructureMap& map);

// The name, or "{name} 2", "{name} 3", … whichever the run hasn't used yet; recorded as used.
std::string unique_name(std::set<std::string>& used, std::string_view name);

// The folder joined with the first of "{name}", "{name} 2", … that nothing in it is called.
std::filesystem::path free_output_path(const std::filesystem::path& folder, std::string_view name);

// Writes interleaved stereo `frames` as a WAV at `path` and answers the format written: the asked one, or 32-bit
// float when any sample's magnitude is above 1.0, so that nothing is clipped. The file is written under a staged
// name beside `path` and renamed only when complete: a failed write leaves nothing under `path`.
[[nodiscard]] Result<audio::SampleFormat> write_cutdown_wav(const std::filesystem::path& path,
                                                            std::span<const float> frames, std::uint32_t rate,
                                                            audio::SampleFormat asked, std::string_view description);

// The frames written per call to the writer.
inline constexpr std::size_t kCutdownWavBlockFrames = 65'536;

}  // namespace vorn::cutdown
