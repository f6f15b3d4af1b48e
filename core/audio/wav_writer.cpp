/*
 * Turns float samples into a WAV file whose sizes are unknown until the end. WavWriter::create
 * writes the whole header with zero sizes, write converts and appends blocks while counting frames
 * and clipped samples, and finish computes the sizes from the frame count and patches them in at
 * fixed offsets. The header layout and those offsets therefore have to change together. The dither
 * state lives in the writer and runs on from block to block, so how the samples are split into
 * blocks doesn't change the bytes written.
 */
#include "core/audio/wav_writer.hpp"
#include "core/base/result.hpp"
#include "core/base/text.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

#include <fmt/format.h>

namespace vorn::audio {

namespace {

constexpr std::uint32_t kJunkBytes = 28;  // exactly a ds64 body without a table
// The fixed part of a bext chunk, with no coding history after it. The size is even, so the chunk
// needs no pad byte.
constexpr std::uint32_t kBextBytes = 602;
constexpr std::size_t kBextDescriptionBytes = 256;
constexpr std::size_t kBextOriginator = 256;
constexpr std::size_t kBextTimeReference = 338;
constexpr std::size_t kBextVersion = 346;
constexpr std::uint16_t kFormatPcm = 1;
constexpr std::uint16_t kFormatFloat = 3;
constexpr std::uint16_t kFormatExtensible = 0xFFFE;
constexpr std::uint32_t kPlainFmtBytes = 16;
constexpr std::uint32_t kExtensibleFmtBytes = 40;
constexpr std::uint16_t kExtensibleChannels = 3;  // from here on the extensible form
constexpr std::uint64_t kRiffSizeOffset = 4;
constexpr std::uint64_t kJunkOffset = 12;
// Follows the two-byte format tag in the extensible header; together they make the 16-byte
// sub-format GUID.
constexpr std::uint8_t kGuidTail[14] = {0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80,
                                        0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};

// Low byte first, whatever the host's order: 0x1234 becomes 34 12. put32 and put64 build on this
// by writing their low half first.
void put16(std::vector<std::uint8_t>& b, std::uint16_t v) {
  b.push_back(static_cast<std::uint8_t>(v));
  b.push_back(static_cast<std::uint8_t>(v >> 8));
}
void put32(std::vector<std::uint8_t>& b, std::uint32_t v) {
  put16(b, static_cast<std::uint16_t>(v));
  put16(b, static_cast<std::uint16_t>(v >> 16));
}
void put64(std::vector<std::uint8_t>& b, std::uint64_t v) {
  put32(b, static_cast<std::uint32_t>(v));
  put32(b, static_cast<std::uint32_t>(v >> 32));
}
void put_id(std::vector<std::uint8_t>& b, const char (&id)[5]) { b.insert(b.end(), id, id + 4); }

std::vector<std::uint8_t> bext_body(const WavSpec& spec) {
  std::vector<std::uint8_t> body(kBextBytes, 0);
  // The cap keeps a long description out of the originator field, which starts right behind it; a
  // shorter one is followed by the zeros already there.
  std::memcpy(body.data(), spec.description.data(), std::min(spec.description.size(), kBextDescriptionBytes));
  std::memcpy(body.data() + kBextOriginator, "Vorn", 4);
  const std::uint64_t reference = spec.time_reference.value_or(0);
  // Little-endian: 48,000 (0xBB80) puts 80 at offset 338, BB at 339 and zeros in the other six.
  for (int i = 0; i < 8; ++i)
    body[kBextTimeReference + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(reference >> (8 * i));
  body[kBextVersion] = 1;
  return body;
}

// Lays out RIFF, JUNK, bext, fmt and data in that order: 12 + 36 + 610 + 24 + 8 = 690 bytes, or
// 714 with the extensible fmt. finish relies on JUNK starting at byte 12 and on the data size
// being the last four bytes.
std::vector<std::uint8_t> header_for(const WavSpec& spec, std::uint16_t channels) {
  const std::uint16_t bytes = sample_format_bytes(spec.format);
  const std::uint16_t bits = sample_format_bits(spec.format);
  const bool extensible = channels >= kExtensibleChannels;
  const bool is_float = spec.format == SampleFormat::F32;
  const auto block_align = static_cast<std::uint16_t>(channels * bytes);

  std::vector<std::uint8_t> h;
  put_id(h, "RIFF");
  put32(h, 0);
  put_id(h, "WAVE");
  put_id(h, "JUNK");
  put32(h, kJunkBytes);
  h.insert(h.end(), kJunkBytes, 0);
  put_id(h, "bext");
  put32(h, kBextBytes);
  const auto bext = bext_body(spec);
  h.insert(h.end(), bext.begin(), bext.end());
  put_id(h, "fmt ");
  put32(h, extensible ? kExtensibleFmtBytes : kPlainFmtBytes);
  put16(h, extensible ? kFormatExtensible : (is_float ? kFormatFloat : kFormatPcm));
  put16(h, channels);
  put32(h, spec.sample_rate);
  put32(h, spec.sample_rate * block_align);  // wraps, as the field is 32 bits
  put16(h, block_align);
  put16(h, bits);
  if (extensible) {
    // Counts the bytes of the extension after this field: 2 for the valid bits, 4 for the mask and
    // 16 for the GUID, which also brings fmt from 16 to 40.
    put16(h, 22);
    put16(h, bits);
    // A mask naming more speakers than there are channels is dropped: 0x3F has six bits, so it is
    // kept for six channels and written as 0 for four. Fewer speakers than channels is let
    // through.
    put32(h, std::popcount(spec.channel_mask) <= channels ? spec.channel_mask : 0);
    put16(h, is_float ? kFormatFloat : kFormatPcm);
    h.insert(h.end(), std::begin(kGuidTail), std::end(kGuidTail));
  }
  put_id(h, "data");
  put32(h, 0);
  return h;
}

// Zero maps to itself, and no other value reaches zero, so a generator started from a non-zero
// seed never gets stuck.
std::uint32_t xorshift(std::uint32_t x) {
  x ^= x << 13;
  x ^= x >> 17;
  x ^= x << 5;
  return x;
}

}  // namespace

Result<void> check_written_rate(std::uint32_t rate) {
  if (rate >= kLowestWrittenRate && rate <= kHighestWrittenRate) return {};
  return std::unexpected(message_error(fmt::format("The sample rate {} Hz is outside what Vorn writes ({} to {} Hz).",
                                                   grouped_digits(rate), grouped_digits(kLowestWrittenRate),
                                                   grouped_digits(kHighestWrittenRate))));
}

std::string_view sample_format_words(SampleFormat format) {
  switch (format) {
    case SampleFormat::I16: return "16-bit";
    case SampleFormat::I24: return "24-bit";
    case SampleFormat::F32: return "32-bit float";
  }
  // Reached only by a number outside the enumerators; I24 is also WavSpec's default.
  return "24-bit";
}

std::string_view sample_format_name(SampleFormat format) {
  switch (format) {
    case SampleFormat::I16: return "i16";
    case SampleFormat::I24: return "i24";
    case SampleFormat::F32: return "f32";
  }
  return "i24";
}

// Searches with sample_format_name itself, so the two directions can't drift apart. The match is
// exact: "I16" finds nothing.
std::optional<SampleFormat> sample_format_from_name(std::string_view name) {
  for (auto f : {SampleFormat::I16, SampleFormat::I24, SampleFormat::F32}) {
    if (sample_format_name(f) == name) return f;
  }
  return std::nullopt;
}

namespace {

template <SampleFormat Format>
struct Grid {
  // Anything but I16 gets the 24-bit grid, so only I16 and I24 are to be used here. The high bound
  // is one step below the scale because a signed integer has no +32768 or +8388608.
  static constexpr bool kSixteen = Format == SampleFormat::I16;
  static constexpr float kScale = kSixteen ? 32768.0f : 8388608.0f;
  static constexpr float kLow = kSixteen ? -32768.0f : -8388608.0f;
  static constexpr float kHigh = kSixteen ? 32767.0f : 8388607.0f;
};

// Rounds halves away from zero and saturates; a non-number becomes 0. The bounds are whole numbers, so
// clamping before rounding gives what clamping after it would, and keeps the truncation in range.
template <SampleFormat Format>
inline std::int32_t to_grid(float v) {
  // Has to come before the clamp, which lets a non-number through, as converting one to an integer
  // is undefined.
  if (v != v) return 0;
  v = std::clamp(v, Grid<Format>::kLow, Grid<Format>::kHigh);
  const auto t = static_cast<std::int32_t>(v);   // toward zero
  const float rest = v - static_cast<float>(t);  // exact below 2^24
  // 2.5 truncates to 2 with 0.5 left and becomes 3; -2.5 truncates to -2 with -0.5 left and
  // becomes -3.
  return t + (rest >= 0.5f) - (rest <= -0.5f);
}

template <SampleFormat Format>
inline float dithered(float v, std::uint32_t& state) {
  // The difference of two even draws has a triangular spread of up to one grid step either way, so
  // v must already be scaled. Each sample moves the state on by two draws; a state of zero would
  // add no noise at all.
  const std::uint32_t u1 = xorshift(state);
  const std::uint32_t u2 = xorshift(u1);
  state = u2;
  constexpr float kUnit = 1.0f / 4294967296.0f;  // 2^-32
  const float d = static_cast<float>(u1) * kUnit - static_cast<float>(u2) * kUnit;
  return d + v;
}

// Answers how many samples lay over full scale and were clipped to it; a sample exactly at full scale isn't one.
template <SampleFormat Format, bool Dither>
std::uint64_t quantise_block(std::span<const float> samples, std::uint8_t* out, std::uint32_t& state) {
  constexpr int kBytes = Format == SampleFormat::I16 ? 2 : 3;
  std::uint64_t overs = 0;
  for (const float s : samples) {
    // Judged on the input before scaling and dither, so noise that pushes a sample past the bound
    // isn't counted. A sample of 1.0 is stored as 32767 in 16 bits without counting.
    overs += std::fabs(s) > 1.0f;
    float v = s * Grid<Format>::kScale;
    if constexpr (Dither) v = dithered<Format>(v, state);
    // Unsigned, so the shifts below pick out two's complement bytes: -2 gives FE FF, and a further
    // FF in 24 bits.
    const auto q = static_cast<std::uint32_t>(to_grid<Format>(v));
    out[0] = static_cast<std::uint8_t>(q);
    out[1] = static_cast<std::uint8_t>(q >> 8);
    if constexpr (kBytes == 3) out[2] = static_cast<std::uint8_t>(q >> 16);
    out += kBytes;
  }
  return overs;
}

}  // namespace

// Sends the sample through quantise_block and reads the bytes back, so the result is the value the
// writer would store. F32 is treated as 24-bit.
std::int32_t quantise_sample(float sample, SampleFormat format, bool dither, std::uint32_t& dither_state) {
  std::uint8_t bytes[3] = {};
  const std::span<const float> one(&sample, 1);
  if (format == SampleFormat::I16) {
    dither ? quantise_block<SampleFormat::I16, true>(one, bytes, dither_state)
           : quantise_block<SampleFormat::I16, false>(one, bytes, dither_state);
    return static_cast<std::int16_t>(bytes[0] | (bytes[1] << 8));
  }
  dither ? quantise_block<SampleFormat::I24, true>(one, bytes, dither_state)
         : quantise_block<SampleFormat::I24, false>(one, bytes, dither_state);
  const auto u = static_cast<std::uint32_t>(bytes[0] | (bytes[1] << 8) | (bytes[2] << 16));
  // Moves the 24-bit sign to the top and shifts it back down: 0xFFFFFE becomes 0xFFFFFE00, then
  // -2.
  return static_cast<std::int32_t>(u << 8) >> 8;
}

// Members are initialised in the order the class declares them, so spec_ must stay ahead of
// channels_, which reads it after the parameter was moved away. Making channels_ at least 1 keeps
// the division in write valid.
WavWriter::WavWriter(os::OutFile file, WavSpec spec, std::uint64_t header_bytes)
    : file_(std::move(file)),
      spec_(std::move(spec)),
      channels_(spec_.channels == 0 ? 1 : spec_.channels),
      header_bytes_(header_bytes) {}

Result<WavWriter> WavWriter::create(const std::filesystem::path& path, WavSpec spec) {
  auto file = VORN_TRY(os::OutFile::create(path));
  const std::uint16_t channels = spec.channels == 0 ? 1 : spec.channels;
  const auto header = header_for(spec, channels);
  VORN_TRY(file.write(header));
  return WavWriter(std::move(file), std::move(spec), header.size());
}

Result<void> WavWriter::write(std::span<const float> samples) {
  // An empty block writes nothing; memcpy isn't to be handed its empty (null) pointers.
  if (samples.empty()) return {};
  const std::uint16_t width = sample_format_bytes(spec_.format);
  // The buffer is a member so that later blocks can reuse its memory.
  bytes_.resize(samples.size() * width);
  std::uint8_t* out = bytes_.data();
  switch (spec_.format) {
    case SampleFormat::F32:
      static_assert(std::endian::native == std::endian::little, "f32 samples are copied as they lie in memory");
      std::memcpy(out, samples.data(), samples.size() * sizeof(float));  // bit for bit
      break;
    case SampleFormat::I16:
      clipped_ += spec_.dither ? quantise_block<SampleFormat::I16, true>(samples, out, dither_state_)
                               : quantise_block<SampleFormat::I16, false>(samples, out, dither_state_);
      break;
    case SampleFormat::I24:
      clipped_ += spec_.dither ? quantise_block<SampleFormat::I24, true>(samples, out, dither_state_)
                               : quantise_block<SampleFormat::I24, false>(samples, out, dither_state_);
      break;
  }
  // Rounds down, hence the need for whole frames: five stereo samples would count as two frames,
  // and finish derives the data size from this count.
  frames_ += samples.size() / channels_;
  return file_.write(bytes_);
}

Result<std::uint64_t> WavWriter::finish() && {
  const std::uint64_t data_bytes = std::uint64_t{channels_} * frames_ * sample_format_bytes(spec_.format);
  // RIFF chunks start at even offsets. Five mono 24-bit frames make 15 bytes and one pad; the data
  // size stays 15, while the RIFF size counts the pad: 690 + 15 + 1 - 8 = 698.
  const std::uint64_t pad = data_bytes % 2;
  const auto fail = [&](const Result<void>& r) -> Result<std::uint64_t> {
    ignore_failure(file_.close(), "the failure being reported is the one that counts");
    return std::unexpected(r.error());
  };
  if (pad) {
    const std::uint8_t zero[1] = {0};
    if (auto w = file_.write(zero); !w) return fail(w);
  }
  // Comes before the patches, so if the samples can't be flushed the header keeps its zero sizes.
  if (auto f = file_.flush(); !f) return fail(f);
  const std::uint64_t riff_size = header_bytes_ + data_bytes + pad - 8;
  const std::uint64_t data_size_field = header_bytes_ - 4;
  std::vector<std::uint8_t> field;
  if (riff_size < rf64_threshold_) {
    put32(field, static_cast<std::uint32_t>(riff_size));
    if (auto w = file_.write_at(kRiffSizeOffset, field); !w) return fail(w);
    field.clear();
    put32(field, static_cast<std::uint32_t>(data_bytes));
    if (auto w = file_.write_at(data_size_field, field); !w) return fail(w);
  } else {
    // Sizes too large for 32 bits go into ds64, and 0xFFFFFFFF in both old size fields sends
    // readers there.
    put_id(field, "RF64");
    put32(field, 0xFFFFFFFF);
    if (auto w = file_.write_at(0, field); !w) return fail(w);
    field.clear();
    // Fills the JUNK chunk exactly: 8 bytes of id and size, three 64-bit numbers and a zero table
    // length make 36, ending at byte 48 where bext begins.
    put_id(field, "ds64");
    put32(field, kJunkBytes);
    put64(field, riff_size);
    put64(field, data_bytes);
    put64(field, frames_);
    put32(field, 0);
    if (auto w = file_.write_at(kJunkOffset, field); !w) return fail(w);
    field.clear();
    put32(field, 0xFFFFFFFF);
    if (auto w = file_.write_at(data_size_field, field); !w) return fail(w);
  }
  if (auto s = file_.sync(); !s) return fail(s);
  // Not passed through fail, which would close the file a second time.
  VORN_TRY(file_.close());
  return frames_;
}

}  // namespace vorn::audio
