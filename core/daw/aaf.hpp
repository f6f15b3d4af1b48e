#pragma once

// The AAF session writer: one composition whose timeline holds every audio track at its position plus a timecode
// track, and for every audio file a master mob, a file source mob and an import source mob that lead to the WAV
// file, linked by file URL and never embedded. The objects sit on top of the built-in baseline dictionary
// (core/daw/aaf_baseline.hpp) and the whole compound file is built in memory and written in one call. No video, MIDI
// or mix.

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

#include "core/base/result.hpp"
#include "core/daw/aaf_tree.hpp"
#include "core/daw/plan.hpp"

namespace vorn::daw {

// One track's clip, gathered before any AAF object is made.
struct AafClip {
  std::string name;
  std::string url;  // where the importing system will find the file
  Bytes summary;    // the WAV file's first 12 bytes and its "fmt " chunk
  std::uint64_t frames = 0;
  std::uint64_t start = 0;  // in edit units
  std::uint16_t channels = 1;
};

struct AafSessionInfo {
  std::string name;
  std::vector<AafClip> clips;
  std::string session_key;  // the seed of every mob id
  std::string version_text;
  std::int64_t created_secs = 0;  // every time stamp of the file
  std::uint32_t edit_rate = 1;
  bool combine_channels = false;  // multichannel clips as one Audio Channel Combiner group
};

// Reads every WAV header below `read_folder`, points the locators at the same files below `link_folder`, and
// creates (or truncates) `output` with the whole file. Nothing is written when a WAV file can't be linked.
Result<void> write_aaf(const BuildPlan& session, const std::filesystem::path& read_folder,
                       const std::filesystem::path& link_folder, const std::filesystem::path& output);

// The WAV file's first 12 bytes followed by its "fmt " chunk with the chunk's header, wherever the chunk lies.
// A file that isn't RIFF or RF64 WAVE, or has no "fmt " chunk, fails with "<path> isn't a WAV file Vorn can link."
Result<Bytes> read_wav_summary(const std::filesystem::path& path);

// The composition name: the folder name without every trailing " (Vorn Audio)".
std::string aaf_composition_name(std::string_view folder_name);

// A clip's start in edit units: halves away from zero, negative and not-a-number as 0, saturated at 2^64 - 1.
std::uint64_t aaf_start_units(double position_secs, std::uint32_t edit_rate);

// The mob list: the composition mob, then for each clip its master, file source and import source mobs.
std::vector<std::pair<MobId, AafObject>> aaf_mobs(const AafSessionInfo& info);

// The whole compound file: the baseline image's entries followed by the Header's tree.
Result<Bytes> build_aaf_image(const AafSessionInfo& info, std::span<const std::uint8_t> baseline);

}  // namespace vorn::daw
