/*
 * Finds where the samples of an uncompressed WAV- or AIFF-family file lie and how they are stored,
 * without decoding them. A walk over the chunks collects the format block and the data range, the
 * fields are checked and turned into a PcmHeader, and clip_to_file then cuts the range to what the
 * file really holds. The WAV family shares check_pcm_layout for this, while AIFF does its own
 * checks, since its format chunk counts frames and names a compression type. The walkers keep
 * going until their loop ends, so a missing block is reported only afterwards. The Ogg lookup
 * reuses the RIFF walk but answers any failure with nothing instead of an error.
 */
#include "core/audio/pcm.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include <fmt/format.h>

#include "core/base/result.hpp"
#include "core/base/text.hpp"
#include "core/os/file.hpp"

namespace vorn::audio {

namespace {

// Bounds the walk when a file is made of tiny chunks: an empty RIFF chunk advances the offset by
// only 8 bytes, and each one costs a seek and a read.
constexpr std::uint64_t kMaxChunks = 100'000;
constexpr std::uint64_t kChunkHeaderBytes = 8;
constexpr std::uint64_t kWave64ChunkHeaderBytes = 24;
constexpr std::uint64_t kWave64HeaderBytes = 40;
constexpr std::uint64_t kRiffFirstChunk = 12;

// The body limits cap what is read into memory whatever size a chunk declares. Each one lies above
// the minimum its parser asks for, so a capped body still holds every field used.
constexpr std::size_t kFmtBodyLimit = 4096;
constexpr std::size_t kBextBodyLimit = 4096;
constexpr std::size_t kDs64BodyLimit = 64;
constexpr std::size_t kCommBodyLimit = 256;
constexpr std::size_t kSsndPrefixBytes = 8;

constexpr std::size_t kMinFmtBytes = 16;
constexpr std::size_t kExtensibleFmtBytes = 40;
constexpr std::size_t kMinDs64Bytes = 24;
constexpr std::size_t kMinBextBytes = 346;  // through TimeReferenceHigh
constexpr std::size_t kBextTimeReference = 338;
constexpr std::size_t kMinCommBytes = 18;
constexpr std::size_t kAifcCommBytes = 22;

constexpr std::uint16_t kFormatPcm = 1;
constexpr std::uint16_t kFormatFloat = 3;
constexpr std::uint16_t kFormatExtensible = 0xFFFE;
// A 32-bit size field with all bits set gives no real length; walk_riff then takes the ds64 size
// if it has seen one, else the rest of the file.
constexpr std::uint32_t kStreamingSize = 0xFFFFFFFF;
// The Ogg Vorbis codes: modes 1, 2 and 3, and the same with a "+".
constexpr std::array<std::uint16_t, 6> kFormatsOggVorbis = {0x674F, 0x6750, 0x6751, 0x676F, 0x6770, 0x6771};

// The twelve bytes that follow the four-letter id in the chunk GUIDs; wave64_guid_is compares both
// parts.
constexpr std::uint8_t kWave64GuidTail[12] = {0xF3, 0xAC, 0xD3, 0x11, 0x8C, 0xD1, 0x00, 0xC0, 0x4F, 0x8E, 0xDB, 0x8A};

constexpr double kMaxAiffRate = 10'000'000.0;

const char* const kHeaderEnds = "the header ends before the audio starts";

// These readers put the value together byte by byte, so neither the host's byte order nor the
// alignment of p matters. The caller makes sure that enough bytes follow p.
std::uint16_t le16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | (p[1] << 8)); }
std::uint32_t le32(const std::uint8_t* p) {
  return std::uint32_t{p[0]} | (std::uint32_t{p[1]} << 8) | (std::uint32_t{p[2]} << 16) | (std::uint32_t{p[3]} << 24);
}
std::uint64_t le64(const std::uint8_t* p) { return std::uint64_t{le32(p)} | (std::uint64_t{le32(p + 4)} << 32); }
std::uint16_t be16(const std::uint8_t* p) { return static_cast<std::uint16_t>((p[0] << 8) | p[1]); }
std::uint32_t be32(const std::uint8_t* p) {
  return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) | std::uint32_t{p[3]};
}
std::uint64_t be64(const std::uint8_t* p) { return (std::uint64_t{be32(p)} << 32) | std::uint64_t{be32(p + 4)}; }

// Stops at the largest value instead of wrapping. A huge declared size then gives an offset beyond
// the file, which ends a walk, and not a small one that would send it back to the start.
std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) {
  return a > std::numeric_limits<std::uint64_t>::max() - b ? std::numeric_limits<std::uint64_t>::max() : a + b;
}

// Chunk-level reads over the open file; any failure inside the header is one and the same to the user.
class ChunkFile {
 public:
  ChunkFile(os::ReadFile file, std::uint64_t length) : file_(std::move(file)), length_(length) {}

  std::uint64_t length() const { return length_; }

  // Exactly n bytes at an absolute offset, or the header-ends error.
  Result<std::vector<std::uint8_t>> read_at(std::uint64_t offset, std::size_t n) {
    std::vector<std::uint8_t> bytes(n);
    if (!file_.seek(offset)) {
      return std::unexpected(invalid_audio(kHeaderEnds));
    }
    auto got = file_.read_full(std::as_writable_bytes(std::span(bytes)));
    // A short read counts as a failure too, so callers can index all n bytes without checking the
    // size again.
    if (!got || *got != n) {
      return std::unexpected(invalid_audio(kHeaderEnds));
    }
    return bytes;
  }

  // The body of the chunk whose header starts at `chunk`, of its declared size but at most `limit` bytes.
  Result<std::vector<std::uint8_t>> read_chunk_body(std::uint64_t body_offset, std::uint64_t size, std::size_t limit) {
    // The minimum is taken in 64 bits before the cast, so a large size can't be cut down to a
    // small one. The result may be shorter than a parser needs, which is why callers test its
    // size; a body running past the end of the file is an error.
    return read_at(body_offset, static_cast<std::size_t>(std::min<std::uint64_t>(size, limit)));
  }

 private:
  os::ReadFile file_;
  std::uint64_t length_;
};

// The array type admits only four-letter literals, with their closing zero. The case and any
// padding space count: "fmt " matches, "FMT " doesn't.
bool id_is(const std::uint8_t* p, const char (&id)[5]) { return std::memcmp(p, id, 4) == 0; }

// What a walk found, as declared and not yet checked. data_len may reach beyond the file until
// clip_to_file has run, and an empty format or data_offset means that the chunk never turned up.
struct WavWalk {
  std::optional<WavFormat> format;
  std::optional<std::uint64_t> data_offset;
  std::uint64_t data_len = 0;
  std::optional<std::uint64_t> ds64_size;
  std::optional<std::uint64_t> time_reference;
};

Result<WavFormat> parse_fmt(const std::vector<std::uint8_t>& body) {
  if (body.size() < kMinFmtBytes) {
    return std::unexpected(invalid_audio("the format block is too short"));
  }
  WavFormat f;
  f.format_tag = le16(&body[0]);
  f.channels = le16(&body[2]);
  f.sample_rate = le32(&body[4]);
  f.block_align = le16(&body[12]);
  f.bits_per_sample = le16(&body[14]);
  // The extensible tag only says that the real one is in the sub-format GUID. A block too short to
  // hold that GUID keeps the extensible tag, and check_pcm_layout then refuses it as unsupported.
  if (f.format_tag == kFormatExtensible && body.size() >= kExtensibleFmtBytes) {
    f.format_tag = le16(&body[24]);  // first two bytes of the sub-format GUID
    if (const auto valid = le16(&body[18]); valid != 0) {
      f.valid_bits = valid;
    }
    f.channel_mask = le32(&body[20]);
  }
  return f;
}

// A later format block replaces an earlier one.
Result<void> read_fmt_chunk(ChunkFile& file, std::uint64_t body, std::uint64_t size, WavWalk& walk) {
  auto bytes = VORN_TRY(file.read_chunk_body(body, size, kFmtBodyLimit));
  auto format = VORN_TRY(parse_fmt(bytes));
  walk.format = format;
  return {};
}

// A bext too short to hold the time reference drops one noted before.
Result<void> read_bext_chunk(ChunkFile& file, std::uint64_t body, std::uint64_t size, WavWalk& walk) {
  auto bytes = VORN_TRY(file.read_chunk_body(body, size, kBextBodyLimit));
  if (bytes.size() >= kMinBextBytes) {
    walk.time_reference = le64(&(bytes)[kBextTimeReference]);
  } else {
    walk.time_reference.reset();
  }
  return {};
}

// Starts after the 12-byte file header, which it doesn't look at, so the caller's container must
// already be right. The container matters only for choosing the data length.
Result<WavWalk> walk_riff(ChunkFile& file, AudioContainer container) {
  WavWalk walk;
  const std::uint64_t length = file.length();
  std::uint64_t offset = kRiffFirstChunk;
  for (std::uint64_t count = 0;;) {
    if (saturating_add(offset, kChunkHeaderBytes) > length) break;
    auto header = VORN_TRY(file.read_at(offset, kChunkHeaderBytes));
    const std::uint8_t* h = header.data();
    std::uint64_t size = le32(h + 4);
    const std::uint64_t body = offset + kChunkHeaderBytes;
    if (id_is(h, "fmt ")) {
      VORN_TRY(read_fmt_chunk(file, body, size, walk));
    } else if (id_is(h, "ds64")) {
      auto bytes = VORN_TRY(file.read_chunk_body(body, size, kDs64BodyLimit));
      // The 64-bit data size comes after the 64-bit RIFF size, hence offset 8. It has to be noted
      // before the data chunk is met, because the length is settled there.
      if (bytes.size() >= kMinDs64Bytes) walk.ds64_size = le64(&(bytes)[8]);
    } else if (id_is(h, "bext")) {
      VORN_TRY(read_bext_chunk(file, body, size, walk));
    } else if (id_is(h, "data")) {
      const std::uint64_t rest = length > body ? length - body : 0;
      std::uint64_t len;
      // RF64 and BW64 take the ds64 size whatever the 32-bit field holds. Elsewhere ds64 counts
      // only for the all-ones size, and a size of 0 is read as "up to the end of the file", as
      // when a recording was never closed.
      if ((container == AudioContainer::Rf64 || container == AudioContainer::Bw64) && walk.ds64_size) {
        len = *walk.ds64_size;
      } else if (size == kStreamingSize) {
        len = walk.ds64_size ? *walk.ds64_size : rest;
      } else if (size == 0) {
        len = rest;
      } else {
        len = size;
      }
      walk.data_offset = body;
      walk.data_len = len;
      // With the format known nothing more is needed, so chunks behind the samples aren't read.
      // Without it the walk goes on, and a later data chunk would replace this range.
      if (walk.format) break;
      size = len;  // a data chunk before the format block is stepped over by its real length
    }
    // RIFF chunks are padded to an even length that the size field leaves out: a body of 5 bytes
    // is followed by the next header 6 bytes after its start.
    const std::uint64_t next = saturating_add(saturating_add(body, size), size & 1);
    // The offset must grow on every round, or the loop would read the same header again.
    if (next <= offset) break;
    offset = next;
    if (++count >= kMaxChunks) break;
  }
  return walk;
}

bool wave64_guid_is(const std::uint8_t* guid, const char (&id)[5]) {
  return std::memcmp(guid, id, 4) == 0 && std::memcmp(guid + 4, kWave64GuidTail, sizeof kWave64GuidTail) == 0;
}

// Unlike the RIFF walk, this one checks the file header: a 16-byte GUID, an 8-byte size and a
// second GUID at byte 24 make up the 40 bytes before the first chunk.
Result<WavWalk> walk_wave64(ChunkFile& file) {
  auto head = VORN_TRY(file.read_at(0, kWave64HeaderBytes));
  if (std::memcmp(head.data(), kWave64RiffGuid, 16) != 0 || std::memcmp(head.data() + 24, kWave64WaveGuid, 16) != 0) {
    return std::unexpected(invalid_audio("the Wave64 header is damaged"));
  }
  WavWalk walk;
  const std::uint64_t length = file.length();
  std::uint64_t offset = kWave64HeaderBytes;
  for (std::uint64_t count = 0;;) {
    if (saturating_add(offset, kWave64ChunkHeaderBytes) > length) break;
    auto header = VORN_TRY(file.read_at(offset, kWave64ChunkHeaderBytes));
    const std::uint8_t* h = header.data();
    const std::uint64_t size = le64(h + 16);  // includes the header itself
    // As the size counts its own 24-byte header, a smaller one can't be right, and the subtraction
    // below would wrap around.
    if (size < kWave64ChunkHeaderBytes) break;
    const std::uint64_t body = offset + kWave64ChunkHeaderBytes;
    const std::uint64_t body_size = size - kWave64ChunkHeaderBytes;
    if (wave64_guid_is(h, "fmt ")) {
      VORN_TRY(read_fmt_chunk(file, body, body_size, walk));
    } else if (wave64_guid_is(h, "bext")) {
      VORN_TRY(read_bext_chunk(file, body, body_size, walk));
    } else if (wave64_guid_is(h, "data")) {
      walk.data_offset = body;
      walk.data_len = body_size;
      if (walk.format) break;
    }
    // Chunks start on multiples of 8 bytes: a size of 42 leaves a remainder of 2, so 6 is added
    // and the next chunk begins 48 bytes on.
    const std::uint64_t rounded = size % 8 == 0 ? size : saturating_add(size, 8 - size % 8);
    const std::uint64_t next = saturating_add(offset, rounded);
    if (next <= offset) break;
    offset = next;
    if (++count >= kMaxChunks) break;
  }
  return walk;
}

// Clips the data range to the file and rounds it down to whole frames.
void clip_to_file(PcmHeader& header, std::uint64_t file_length) {
  const std::uint64_t available = file_length > header.data_offset ? file_length - header.data_offset : 0;
  if (header.data_len > available) {
    header.truncated = true;
    header.data_len = available;
  }
  // Rounding comes after clipping, since the cut can fall inside a frame: 1,001 bytes left with
  // 4-byte frames become 1,000. A frame size of 0 gives an empty range instead of a division by
  // zero.
  const std::uint64_t frame = header.frame_bytes();
  header.data_len = frame == 0 ? 0 : header.data_len - header.data_len % frame;
}

// Needs both blocks, in whichever order the walk met them. The layout check comes before the
// clipping because the frame size is only known once it has passed.
Result<PcmHeader> read_wav_family(ChunkFile& file, AudioContainer container) {
  auto walk = VORN_TRY(container == AudioContainer::Wave64 ? walk_wave64(file) : walk_riff(file, container));
  if (!walk.format) return std::unexpected(invalid_audio("there is no format block"));
  if (!walk.data_offset) return std::unexpected(invalid_audio("there is no audio data block"));
  auto header = check_pcm_layout(*walk.format, *walk.data_offset, walk.data_len, walk.time_reference, container);
  if (!header) return header;
  clip_to_file(*header, file.length());
  return header;
}

// Reads the 80-bit float in which AIFF stores its rate: a sign bit, 15 exponent bits and a 64-bit
// mantissa with an explicit leading one. The bias of 16383 plus the mantissa's 63 fraction bits
// gives 16446. For 44,100 Hz the exponent is 16398 and the mantissa 44100 · 2^48, so scaling by
// 2^-48 returns 44100. Exponents too large for a double become infinite, which the caller's rate
// check refuses.
double extended_to_double(const std::uint8_t* p) {
  const bool negative = (p[0] & 0x80) != 0;
  const int exponent = ((p[0] & 0x7F) << 8) | p[1];
  const std::uint64_t mantissa = be64(p + 2);
  if (exponent == 0 && mantissa == 0) return 0.0;
  const double value = std::ldexp(static_cast<double>(mantissa), exponent - 16446);
  return negative ? -value : value;
}

// Visits all chunks before judging anything, as COMM may come before or after SSND. Of repeated
// chunks the last one wins.
Result<PcmHeader> read_aiff_family(ChunkFile& file, AudioContainer container) {
  struct Comm {
    std::uint16_t channels;
    std::uint32_t frames;
    std::uint16_t sample_size;
    double rate;
    std::array<char, 4> compression;
  };
  std::optional<Comm> comm;
  std::optional<std::uint64_t> ssnd_offset;
  std::uint64_t ssnd_bytes = 0;
  bool chunks_follow_samples = false;

  const std::uint64_t length = file.length();
  std::uint64_t offset = kRiffFirstChunk;
  for (std::uint64_t count = 0;;) {
    if (saturating_add(offset, kChunkHeaderBytes) > length) break;
    auto header = VORN_TRY(file.read_at(offset, kChunkHeaderBytes));
    const std::uint8_t* h = header.data();
    const std::uint64_t size = be32(h + 4);
    const std::uint64_t body = offset + kChunkHeaderBytes;
    const bool is_ssnd = id_is(h, "SSND");
    if (ssnd_offset && !is_ssnd) chunks_follow_samples = true;
    if (id_is(h, "COMM")) {
      auto bytes = VORN_TRY(file.read_chunk_body(body, size, kCommBodyLimit));
      if (bytes.size() < kMinCommBytes) return std::unexpected(invalid_audio("the format block is too short"));
      const std::uint8_t* b = bytes.data();
      // Plain AIFF has no compression field, so the type starts as NONE; only an AIFF-C chunk long
      // enough to hold the field overrides it.
      Comm c{be16(b), be32(b + 2), be16(b + 6), extended_to_double(b + 8), {'N', 'O', 'N', 'E'}};
      if (container == AudioContainer::Aifc && bytes.size() >= kAifcCommBytes) {
        std::memcpy(c.compression.data(), b + 18, 4);
      }
      comm = c;
    } else if (is_ssnd) {
      auto bytes = VORN_TRY(file.read_chunk_body(body, size, kSsndPrefixBytes));
      if (bytes.size() < kSsndPrefixBytes) return std::unexpected(invalid_audio("the audio data block is damaged"));
      // SSND opens with an offset and a block size of 4 bytes each, and the samples start that
      // offset after these 8 bytes. A chunk of 4,008 bytes with offset 0 holds 4,000 bytes of
      // samples; an offset beyond the chunk leaves 0.
      const std::uint64_t skip = be32(bytes.data());
      ssnd_offset = saturating_add(body + kSsndPrefixBytes, skip);
      ssnd_bytes = skip + kSsndPrefixBytes > size ? 0 : size - (skip + kSsndPrefixBytes);
      chunks_follow_samples = false;
    }
    const std::uint64_t next = saturating_add(saturating_add(body, size), size & 1);
    if (next <= offset) break;
    offset = next;
    if (++count >= kMaxChunks) break;
  }

  if (!comm) return std::unexpected(invalid_audio("there is no format block"));
  if (!ssnd_offset) return std::unexpected(invalid_audio("there is no audio data block"));
  if (comm->channels == 0) return std::unexpected(invalid_audio("the file says it has no channels"));
  if (!std::isfinite(comm->rate) || comm->rate < 1.0 || comm->rate > kMaxAiffRate) {
    return std::unexpected(invalid_audio("the sample rate in the header is invalid"));
  }

  PcmHeader header;
  const std::string_view type(comm->compression.data(), 4);
  // Only the integer types go by the declared sample size, rounded up to whole bytes: 12 bits take
  // 2 and 20 bits take 3. The float types fix their width by name and ignore it.
  const auto integer = [&](SampleEncoding encoding) -> Result<void> {
    if (comm->sample_size == 0 || comm->sample_size > 32) {
      return std::unexpected(invalid_audio("the sample size in the header is unusual"));
    }
    header.encoding = encoding;
    header.bits_per_sample = comm->sample_size;
    header.bytes_per_sample = static_cast<std::uint16_t>((comm->sample_size + 7) / 8);
    return {};
  };
  Result<void> chosen;
  if (type == "NONE" || type == "twos") {
    chosen = integer(SampleEncoding::IntBig);
  } else if (type == "sowt") {
    chosen = integer(SampleEncoding::IntLittle);
  } else if (type == "fl32" || type == "FL32") {
    header.encoding = SampleEncoding::FloatBig, header.bits_per_sample = 32, header.bytes_per_sample = 4;
  } else if (type == "fl64" || type == "FL64") {
    header.encoding = SampleEncoding::FloatBig, header.bits_per_sample = 64, header.bytes_per_sample = 8;
  } else {
    return std::unexpected(unsupported_format(fmt::format("compressed AIFF-C ({})", utf8_lossy(type))));
  }
  if (!chosen) return std::unexpected(chosen.error());

  header.container = container;
  header.channels = comm->channels;
  header.sample_rate = static_cast<std::uint32_t>(std::clamp(std::round(comm->rate), 0.0, 4294967295.0));
  header.data_offset = *ssnd_offset;
  // Can't overflow 64 bits: the frame count has 32 bits, the channel count 16, and a sample takes
  // at most 8 bytes.
  const std::uint64_t expected = std::uint64_t{comm->frames} * comm->channels * header.bytes_per_sample;
  header.truncated = ssnd_bytes < expected;
  // COMM's frame count sets the length. If other chunks follow the samples, the size of SSND caps
  // it, so that their bytes aren't taken for audio: 1,000 stereo 16-bit frames need 4,000 bytes,
  // but 3,000 bytes in SSND give 750 frames.
  header.data_len = chunks_follow_samples ? std::min(expected, ssnd_bytes) : expected;
  clip_to_file(header, length);
  return header;
}

}  // namespace

Result<PcmHeader> check_pcm_layout(const WavFormat& format, std::uint64_t data_offset, std::uint64_t data_len,
                                   std::optional<std::uint64_t> time_reference, AudioContainer container) {
  if (format.channels == 0) return std::unexpected(invalid_audio("the file says it has no channels"));
  if (format.sample_rate == 0) return std::unexpected(invalid_audio("the file says its sample rate is zero"));
  // A compressed format's frame size says nothing of ours (Ogg Vorbis writes 1 whatever the channels).
  if (format.format_tag != kFormatPcm && format.format_tag != kFormatFloat) {
    return std::unexpected(unsupported_format(fmt::format("compressed WAV (format code 0x{:04X})", format.format_tag)));
  }
  if (format.block_align == 0 || format.block_align % format.channels != 0) {
    return std::unexpected(invalid_audio("the frame size in the header is inconsistent"));
  }
  PcmHeader header;
  // The stored width comes from the frame size, not from the bit depth: 24-bit samples in 8-byte
  // stereo frames take 4 bytes each.
  header.bytes_per_sample = static_cast<std::uint16_t>(format.block_align / format.channels);
  const std::uint16_t n = header.bytes_per_sample;
  if (format.format_tag == kFormatPcm) {
    if (n > 4) return std::unexpected(invalid_audio("the sample size in the header is unusual"));
    // WAV stores one-byte samples unsigned and wider ones signed. One-byte AIFF samples are signed
    // and so never get this encoding here.
    header.encoding = n == 1 ? SampleEncoding::UnsignedByte : SampleEncoding::IntLittle;
  } else {
    if (n != 4 && n != 8) return std::unexpected(invalid_audio("the sample size in the header is unusual"));
    header.encoding = SampleEncoding::FloatLittle;
  }
  const auto container_bits = static_cast<std::uint16_t>(8 * n);
  // The valid bits of an extensible block come first, then the plain bit depth, then the full
  // width. The result never exceeds the stored width: 24 bits declared for 2-byte samples become
  // 16.
  const std::uint16_t bits = format.valid_bits        ? *format.valid_bits
                             : format.bits_per_sample ? format.bits_per_sample
                                                      : container_bits;
  header.bits_per_sample = std::min(bits, container_bits);
  header.channels = format.channels;
  // A mask naming more speakers than there are channels can't say which channel is which.
  header.channel_mask = std::popcount(format.channel_mask) <= format.channels ? format.channel_mask : 0;
  header.sample_rate = format.sample_rate;
  header.truncated = false;
  header.data_offset = data_offset;
  header.data_len = data_len;
  header.time_reference = time_reference;
  header.container = container;
  return header;
}

Result<PcmHeader> read_pcm_header(const std::filesystem::path& path, AudioContainer container) {
  const bool wav_family = container == AudioContainer::Wav || container == AudioContainer::Rf64 ||
                          container == AudioContainer::Bw64 || container == AudioContainer::Wave64;
  const bool aiff_family = container == AudioContainer::Aiff || container == AudioContainer::Aifc;
  // Other containers are turned down before the file is opened.
  if (!wav_family && !aiff_family) {
    return std::unexpected(unsupported_format(std::string(container_display_name(container))));
  }
  auto opened = VORN_TRY(os::ReadFile::open(path));
  auto length = VORN_TRY(opened.length());
  ChunkFile file(std::move(opened), length);
  return wav_family ? read_wav_family(file, container) : read_aiff_family(file, container);
}

// Looks at the format code itself, because check_pcm_layout would refuse these codes as
// compressed.
std::optional<EmbeddedStream> ogg_stream_in_wav(const std::filesystem::path& path, AudioContainer container) {
  if (container != AudioContainer::Wav) return std::nullopt;
  auto opened = os::ReadFile::open(path);
  if (!opened) return std::nullopt;
  auto length = opened->length();
  if (!length) return std::nullopt;
  ChunkFile file(std::move(*opened), *length);
  auto walk = walk_riff(file, container);
  if (!walk || !walk->format || !walk->data_offset) return std::nullopt;
  if (std::find(kFormatsOggVorbis.begin(), kFormatsOggVorbis.end(), walk->format->format_tag) ==
      kFormatsOggVorbis.end()) {
    return std::nullopt;
  }
  auto capture = file.read_at(*walk->data_offset, 4);
  if (!capture || !id_is(capture->data(), "OggS")) return std::nullopt;
  // Can't go below zero, since the four bytes at data_offset have just been read from within the
  // file.
  const std::uint64_t available = *length - *walk->data_offset;
  return EmbeddedStream{*walk->data_offset, std::min(walk->data_len, available)};
}

}  // namespace vorn::audio
