/*
 * Writes float samples to a WAV file whose sizes are known only at the end. A header with zeroed
 * sizes goes out first, each block of samples is converted and appended, and finishing patches the
 * sizes in place. The header reserves a JUNK chunk, which finishing overwrites with 64-bit sizes
 * when the file is too big for the plain form. The frame count and the header length carried
 * between these steps are what the final sizes are worked out from.
 */
#include "core/wav_writer.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

namespace vorn {

namespace {

constexpr std::uint32_t kJunkBytes = 28;  // exactly a ds64 body without a table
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
// The JUNK chunk has to stay first after "RIFF", the size and "WAVE" (4 + 4 + 4 bytes), because
// finish() writes ds64 at this fixed place.
constexpr std::uint64_t kJunkOffset = 12;
constexpr std::uint8_t kGuidTail[14] = {0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80,
                                        0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};

// Low byte first, as RIFF stores numbers; the wider writers build on this one and keep that order.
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
  // A longer description is cut at 256 bytes, and a shorter one is followed by the zeros already
  // in the body.
  std::memcpy(body.data(), spec.description.data(), std::min(spec.description.size(), kBextDescriptionBytes));
  std::memcpy(body.data() + kBextOriginator, "Vorn", 4);
  const std::uint64_t reference = spec.time_reference.value_or(0);
  for (int i = 0; i < 8; ++i) body[kBextTimeReference + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(reference >> (8 * i));
  body[kBextVersion] = 1;
  return body;
}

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
    // The bytes that follow in this chunk: 2 for the valid bits, 4 for the speaker mask, 2 for the
    // format code and 14 for the tail.
    put16(h, 22);
    put16(h, bits);
    put32(h, 0);  // no speaker positions are claimed
    put16(h, is_float ? kFormatFloat : kFormatPcm);
    h.insert(h.end(), std::begin(kGuidTail), std::end(kGuidTail));
  }
  // This chunk header must come last: samples follow it directly, and finish() finds its size
  // field in the header's last four bytes.
  put_id(h, "data");
  put32(h, 0);
  return h;
}

// A state of 0 stays 0, so the generator needs a nonzero seed to give any dither.
std::uint32_t xorshift(std::uint32_t x) {
  x ^= x << 13;
  x ^= x >> 17;
  x ^= x << 5;
  return x;
}

}  // namespace

std::string_view sample_format_name(SampleFormat format) {
  switch (format) {
    case SampleFormat::I16: return "i16";
    case SampleFormat::I24: return "i24";
    case SampleFormat::F32: return "f32";
  }
  return "i24";
}

std::optional<SampleFormat> sample_format_from_name(std::string_view name) {
  for (auto f : {SampleFormat::I16, SampleFormat::I24, SampleFormat::F32}) {
    if (sample_format_name(f) == name) return f;
  }
  return std::nullopt;
}

// Scales to whole steps and clamps to the format's range: as i16 without dither, 0.5 gives 16384,
// while 1.0 scales to 32768 and is held at 32767.
std::int32_t quantise_sample(float sample, SampleFormat format, bool dither, std::uint32_t& dither_state) {
  const bool sixteen = format == SampleFormat::I16;
  const float scale = sixteen ? 32768.0f : 8388608.0f;
  const float low = sixteen ? -32768.0f : -8388608.0f;
  const float high = sixteen ? 32767.0f : 8388607.0f;
  float v = sample * scale;
  if (dither) {
    const std::uint32_t u1 = xorshift(dither_state);
    const std::uint32_t u2 = xorshift(u1);
    dither_state = u2;
    constexpr float kUnit = 1.0f / 4294967296.0f;  // 2^-32
    // The difference of two draws gives triangular noise of at most one step either way, centred
    // on zero.
    const float d = static_cast<float>(u1) * kUnit - static_cast<float>(u2) * kUnit;
    v = d + v;
  }
  v = std::round(v);  // halves away from zero
  // Tested before the cast, since clamp lets NaN through and converting it to an integer is
  // undefined.
  if (std::isnan(v)) return 0;
  return static_cast<std::int32_t>(std::clamp(v, low, high));
}

WavWriter::WavWriter(OutFile file, WavSpec spec, std::uint64_t header_bytes)
    : file_(std::move(file)),
      spec_(std::move(spec)),
      channels_(spec_.channels == 0 ? 1 : spec_.channels),
      header_bytes_(header_bytes) {}

Result<WavWriter> WavWriter::create(const std::filesystem::path& path, WavSpec spec) {
  auto file = OutFile::create(path);
  if (!file) return std::unexpected(file.error());
  const std::uint16_t channels = spec.channels == 0 ? 1 : spec.channels;
  const auto header = header_for(spec, channels);
  if (auto buffered = file->write(header); !buffered) return std::unexpected(buffered.error());
  return WavWriter(std::move(*file), std::move(spec), header.size());
}

// Each call should bring whole frames, as finish() derives the data size from frames_: 512 stereo
// samples add 256. The dither state lives in the writer, so the noise runs on from block to block.
Result<void> WavWriter::write(std::span<const float> samples) {
  const std::uint16_t width = sample_format_bytes(spec_.format);
  bytes_.resize(samples.size() * width);
  std::uint8_t* out = bytes_.data();
  switch (spec_.format) {
    case SampleFormat::F32:
      static_assert(std::endian::native == std::endian::little, "f32 samples are copied as they lie in memory");
      std::memcpy(out, samples.data(), samples.size() * sizeof(float));  // bit for bit
      break;
    case SampleFormat::I16:
    case SampleFormat::I24:
      for (const float s : samples) {
        // Going through unsigned keeps the two's complement bits for the shifts: -2 as i16 is
        // written FE FF.
        const auto v = static_cast<std::uint32_t>(quantise_sample(s, spec_.format, spec_.dither, dither_state_));
        for (std::uint16_t b = 0; b < width; ++b) *out++ = static_cast<std::uint8_t>(v >> (8 * b));
      }
      break;
  }
  frames_ += samples.size() / channels_;
  return file_.write(bytes_);
}

// Callable only on an rvalue, as it ends the writer by closing the file.
Result<std::uint64_t> WavWriter::finish() && {
  const std::uint64_t data_bytes = std::uint64_t{channels_} * frames_ * sample_format_bytes(spec_.format);
  const std::uint64_t pad = data_bytes % 2;
  // Closes the file but drops that outcome, so the caller gets the error that came first.
  const auto fail = [&](const Result<void>& r) -> Result<std::uint64_t> {
    static_cast<void>(file_.close());
    return std::unexpected(r.error());
  };
  // RIFF chunks start on even offsets. The pad byte counts in the RIFF size but not in the data
  // size: 9 data bytes after a 690-byte header give 690 + 9 + 1 - 8 = 692.
  if (pad) {
    const std::uint8_t zero[1] = {0};
    if (auto w = file_.write(zero); !w) return fail(w);
  }
  if (auto f = file_.flush(); !f) return fail(f);
  const std::uint64_t riff_size = header_bytes_ + data_bytes + pad - 8;
  const std::uint64_t data_size_field = header_bytes_ - 4;
  std::vector<std::uint8_t> field;
  // Testing the RIFF size covers both fields, since the data size is smaller. The casts lose
  // nothing as long as the threshold is no higher than 2^32.
  if (riff_size < rf64_threshold_) {
    put32(field, static_cast<std::uint32_t>(riff_size));
    if (auto w = file_.write_at(kRiffSizeOffset, field); !w) return fail(w);
    field.clear();
    put32(field, static_cast<std::uint32_t>(data_bytes));
    if (auto w = file_.write_at(data_size_field, field); !w) return fail(w);
  } else {
    // In RF64 the 32-bit sizes are all ones, which sends readers to ds64 for the real ones. That
    // chunk fills JUNK's 8 + 28 bytes exactly, so nothing after it moves.
    put_id(field, "RF64");
    put32(field, 0xFFFFFFFF);
    if (auto w = file_.write_at(0, field); !w) return fail(w);
    field.clear();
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
  // Returns the error directly, because fail would close the file a second time.
  if (auto c = file_.close(); !c) return std::unexpected(c.error());
  return frames_;
}

}  // namespace vorn
