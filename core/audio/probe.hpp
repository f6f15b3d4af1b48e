#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/audio/pcm.hpp"
#include "core/audio/sniff.hpp"
#include "core/base/result.hpp"

namespace vorn::audio {

enum class SampleFormatKind : std::uint8_t { Int, Float, Compressed };

std::string_view sample_format_name(SampleFormatKind kind);  // "int", "float", "compressed"

// The facts of one audio file.
struct AudioInfo {
  std::string codec;  // "24-bit PCM", "32-bit float PCM", or the decoder's codec name in capitals
  std::optional<std::uint32_t> sample_rate;
  std::optional<std::uint16_t> channels;
  std::optional<std::uint16_t> bits_per_sample;
  std::optional<SampleFormatKind> sample_format;
  std::optional<std::uint64_t> frames;
  std::optional<double> duration_secs;
  std::optional<std::uint64_t> time_reference;

  bool operator==(const AudioInfo&) const = default;
};

// Reads a file as blocks of interleaved 32-bit floats. One thread at a time; never rewinds.
class SampleReader {
 public:
  virtual ~SampleReader() = default;
  virtual std::size_t channels() const = 0;
  // Empties `out` (keeping its capacity) and fills it with the next block; 0 frames at the end.
  virtual Result<std::size_t> read_block(std::vector<float>& out) = 0;
  // Blocks that could not be decoded and were skipped so far.
  virtual std::uint64_t damaged_blocks() const = 0;
};

struct ProbedAudio {
  AudioInfo info;
  std::optional<PcmHeader> header;  // present exactly for the WAV and AIFF families
  std::unique_ptr<SampleReader> reader;
  // Whether `info.frames` is the length the file itself states (a PCM header, FLAC's stream information, an MP3's
  // Xing/Info frame, an MP4 track's duration), so that decoding fewer frames means the file was cut short; false
  // when there is no length or only an estimate.
  bool length_declared = false;
  // An Ogg file that ends part-way through its last page: a copy cut short, whose length (read from that last
  // page, which the cut moved) says nothing of what is missing.
  bool cut_off = false;
  // The speaker of each channel as a WAV channel mask, for a decoded stream whose layout names its speakers in
  // the order a WAV holds them; 0 when it names none or another order. The WAV family keeps its own in `header`.
  std::uint32_t channel_mask = 0;

  // The speaker of each channel the reader gives, as a WAV channel mask, however the file names them: a WAV's or
  // AIFF's header, else a decoded stream's layout (a FLAC's, say); 0 when the file names no speaker for some channel.
  std::uint32_t speakers() const;

  // A copy cut short, by either sign: a WAV or AIFF whose audio block runs past the file's end, or such an Ogg.
  bool cut_short() const { return (header && header->truncated) || cut_off; }
  // Whether decoding `decoded` frames fell short of the length a compressed file states, which a cut leaves whole,
  // by more than room for a last packet or an encoder delay counted the other way: a copy cut short. For the WAV
  // and AIFF families, whose header tells of a cut made before the file was opened (above), whether the file got
  // shorter while it was read. False for a length that is no more than an estimate.
  bool ended_short(std::uint64_t decoded) const;
  // Whether decoding `decoded` frames ran past a length that is only an estimate by more than that room: audio
  // the estimate didn't count, as the earlier links of a chained Ogg stream, whose last page gives the last link's
  // length alone. Then what was decoded is the length.
  bool ran_past_estimate(std::uint64_t decoded) const;
};

// Where a copy cut short runs out, as the player's clock shows it, in the words every part that reads one uses:
// "ends at 1:05.3, sooner than its header says: it may be an incomplete download or copy".
std::string ended_early_words(std::uint64_t frames, std::uint32_t rate);

// Opens a file whose container `sniff_container` named, with the reader that suits it.
Result<ProbedAudio> probe_audio(const std::filesystem::path& path, AudioContainer container);

// Drops facts no real file has (bit depths, lengths) and refuses impossible rates and channel counts.
Result<AudioInfo> validate_audio_info(AudioInfo info);

// Set while the decoder library works on a file, so that the crash handler stays quiet about a failure
// that the reader catches and reports itself.
bool quiet_panics();

class QuietPanicsScope {
 public:
  QuietPanicsScope();
  ~QuietPanicsScope();
  QuietPanicsScope(const QuietPanicsScope&) = delete;
  QuietPanicsScope& operator=(const QuietPanicsScope&) = delete;

 private:
  bool previous_;
};

}  // namespace vorn::audio
