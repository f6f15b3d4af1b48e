/*
 * Turns device kinds into the short labels shown for them, and keeps a mix as one indented JSON
 * file in a folder, read and written under the same name.
 */
#include "core/mix.hpp"

#include "core/mix_json.hpp"
#include "core/os/whole_file.hpp"

namespace vorn {

namespace {

// A kept mix is a few kilobytes; anything near this is not one of ours.
constexpr std::uint64_t kMaxMixFileBytes = 64ull << 20;

}  // namespace

std::string_view device_display_name(std::string_view kind) {
  if (kind == "Equalizer") return "EQ";
  if (kind == "Compressor") return "Compressor";
  if (kind == "Limiter") return "Limiter";
  if (kind == "NoiseGate") return "Gate";
  if (kind == "AuPlugin") return "AU";
  if (kind == "Vst2Plugin") return "VST2";
  if (kind == "Vst3Plugin") return "VST3";
  if (kind == "ClapPlugin") return "CLAP";
  return "Device";
}

// A failed read and text that doesn't parse both answer none, so the caller can't tell a missing
// mix from a damaged one.
std::optional<Mix> read_session_mix(const std::filesystem::path& folder) {
  auto text = read_whole_file(folder / kMixFileName, kMaxMixFileBytes);
  if (!text) return std::nullopt;
  auto mix = json::read_text<Mix>(*text);
  if (!mix) return std::nullopt;
  return std::move(*mix);
}

Result<void> write_session_mix(const std::filesystem::path& folder, const Mix& mix) {
  return json::save_indented(folder / kMixFileName, mix);
}

}  // namespace vorn
