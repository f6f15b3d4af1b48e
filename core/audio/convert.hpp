#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <variant>

#include "core/audio/sniff.hpp"
#include "core/audio/wav_writer.hpp"
#include "core/base/result.hpp"

namespace vorn::audio {

namespace convert_action {

// The source already has the wanted form: its bytes are copied.
struct Copy {
  bool operator==(const Copy&) const = default;
};

// The source is decoded and written again; `changes` only tells the user what differs ("44.1 kHz → 48 kHz").
struct Convert {
  std::string changes;
  bool operator==(const Convert&) const = default;
};

}  // namespace convert_action

using ConvertAction = std::variant<convert_action::Copy, convert_action::Convert>;

// One planned output file. Conversion planning fills every field; the session build, the stems export and the
// fixes build the same shape, and only they set a pair.
struct ConvertItem {
  std::string asset_id;
  std::string source_rel;
  std::string file;  // the output's name relative to the destination folder, "/" between components
  ConvertAction action;
  std::uint32_t rate = 48000;
  SampleFormat format = SampleFormat::I24;
  std::uint64_t bytes = 0;  // estimated size of the output
  std::uint16_t channels = 2;
  std::uint64_t frames = 0;  // expected output frames at `rate`; 0 when unknown
  double duration_secs = 0;

  std::filesystem::path source_path;
  AudioContainer source_container = AudioContainer::Unknown;  // the scan's container, a hint for the probe
  // The right-hand source of a left/right pair; `pair_container` only means something with a path.
  std::optional<std::filesystem::path> pair_path;
  AudioContainer pair_container = AudioContainer::Unknown;
  std::uint32_t source_rate = 48000;            // used when the decoder reports no rate
  std::optional<std::uint64_t> time_reference;  // already at the output rate
  std::string file_name;                        // the source's file name, written as the bext description
};

// What `convert_file_to_wav` wrote.
struct WavWritten {
  std::uint64_t bytes = 0;  // the file's size
  // Samples over full scale, clipped to it as they went to 16 or 24 bits; none for a copy or a 32-bit float file.
  std::uint64_t clipped = 0;
};

// Writes destination/item.file as a WAV at `target_rate` in `target_format`: a byte copy for a copy item, the
// two first channels of `source_path` and `pair_path` joined into stereo for a pair, a decoded, resampled and
// quantised copy otherwise. The output is staged under a hidden name beside its final name and renamed into
// place only when complete and checked, never over an existing file ("… already exists"); on any failure or
// cancellation the staged file is removed and nothing is left under the final name. Answers the size of the
// file written and how much of it was clipped: whether that may stand is the caller's to say.
Result<WavWritten> convert_file_to_wav(const ConvertItem& item, const std::filesystem::path& destination,
                                       std::uint32_t target_rate, SampleFormat target_format,
                                       const std::atomic<bool>& cancel);

// The width in bits of a WAV's sample words when it isn't `format`'s, which a scan doesn't keep: 24 valid bits may lie
// in 32-bit words, and a byte copy of those is no 24-bit file. None when the width is `format`'s, or the header can't
// be read now or no longer shows `format`'s depth: the scan's facts stand then, and the copy is checked when made.
std::optional<std::uint32_t> other_word_bits(const std::filesystem::path& path, SampleFormat format);

}  // namespace vorn::audio
