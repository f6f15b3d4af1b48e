/*
 * Reads the samples that a PcmHeader describes and hands them out as interleaved floats, block by
 * block. open_pcm_reader places the file at the first sample, and from there reading only moves
 * forward: BufferedFile gathers the bytes, read_block asks for whole frames and counts down what
 * is left, and convert picks the loop for the encoding. The header must come from a checked
 * layout, as the widths in it aren't tested again.
 */
#include "core/audio/pcm_reader.hpp"

#include <algorithm>
#include <bit>
#include <cstring>
#include <vector>

#include "core/base/result.hpp"
#include "core/os/file.hpp"

namespace vorn::audio {

namespace {

constexpr std::size_t kReadBufferBytes = 1 << 20;
// A stereo 16-bit block takes 65,536 bytes, so one full buffer serves 16 of them.
constexpr std::uint64_t kFramesPerBlock = 16384;

// A plain read buffer in front of the file, so that small frames don't cost a system call each.
class BufferedFile {
 public:
  // The buffer is never larger than what there is to read: a library of short samples opens thousands of readers.
  BufferedFile(os::ReadFile file, std::uint64_t to_read)
      : file_(std::move(file)), buffer_(std::clamp<std::uint64_t>(to_read, 1, kReadBufferBytes)) {}

  // Reads until `out` is full or the file ends.
  Result<std::size_t> read(std::byte* out, std::size_t n) {
    std::size_t got = 0;
    while (got < n) {
      if (begin_ == end_) {
        // A request at least as large as the buffer goes straight to the caller and saves a copy.
        // This happens only while the buffer is empty, or the bytes still in it would come out too
        // late.
        if (n - got >= buffer_.size()) {
          auto direct = VORN_TRY(file_.read_some({out + got, n - got}));
          if (direct == 0) break;
          got += direct;
          continue;
        }
        auto filled = VORN_TRY(file_.read_some(buffer_));
        if (filled == 0) break;
        begin_ = 0;
        end_ = filled;
      }
      const std::size_t take = std::min(n - got, end_ - begin_);
      std::memcpy(out + got, buffer_.data() + begin_, take);
      begin_ += take;
      got += take;
    }
    return got;
  }

 private:
  os::ReadFile file_;
  std::vector<std::byte> buffer_;
  // The bytes from begin_ up to end_ are read but not yet handed out; when the two are equal the
  // buffer is empty.
  std::size_t begin_ = 0;
  std::size_t end_ = 0;
};

// Scales by the stored width and not by the bit depth, so a shorter sample has to sit in the upper
// bits to reach full level. For 3 bytes 0x800000 becomes -8388608, and times 2^-23 that is -1.0;
// the largest positive value stays just below 1.0.
template <int Bytes, bool BigEndian>
void convert_int(const std::uint8_t* in, std::size_t samples, float* out) {
  constexpr float kScale = 1.0f / static_cast<float>(1ull << (8 * Bytes - 1));
  for (std::size_t i = 0; i < samples; ++i, in += Bytes) {
    std::uint32_t u = 0;
    for (int b = 0; b < Bytes; ++b) {
      const int shift = BigEndian ? 8 * (Bytes - 1 - b) : 8 * b;
      u |= std::uint32_t{in[b]} << shift;
    }
    // Sign-extend from the container width by moving the sign bit to the top.
    const auto v = static_cast<std::int32_t>(u << (32 - 8 * Bytes)) >> (32 - 8 * Bytes);
    out[i] = static_cast<float>(v) * kScale;
  }
}

template <class T, bool BigEndian>
void convert_float(const std::uint8_t* in, std::size_t samples, float* out) {
  using Bits = std::conditional_t<sizeof(T) == 4, std::uint32_t, std::uint64_t>;
  for (std::size_t i = 0; i < samples; ++i, in += sizeof(T)) {
    Bits bits;
    std::memcpy(&bits, in, sizeof bits);
    // True when the file's byte order differs from the host's: big-endian data on a little-endian
    // machine, or the reverse.
    if constexpr (BigEndian == (std::endian::native == std::endian::little)) {
      bits = std::byteswap(bits);
    }
    // Nothing is clamped, so float samples beyond ±1.0 keep their level; doubles are narrowed to
    // float.
    out[i] = static_cast<float>(std::bit_cast<T>(bits));
  }
}

void convert(SampleEncoding encoding, std::uint16_t bytes, const std::uint8_t* in, std::size_t samples, float* out) {
  switch (encoding) {
    case SampleEncoding::UnsignedByte:
      for (std::size_t i = 0; i < samples; ++i) {
        // 0 becomes -1.0, 128 becomes 0 and 255 becomes 0.9921875.
        out[i] = static_cast<float>(static_cast<int>(in[i]) - 128) * (1.0f / 128.0f);
      }
      return;
    case SampleEncoding::IntLittle:
    case SampleEncoding::IntBig: {
      const bool big = encoding == SampleEncoding::IntBig;
      switch (bytes) {
        case 1: return big ? convert_int<1, true>(in, samples, out) : convert_int<1, false>(in, samples, out);
        case 2: return big ? convert_int<2, true>(in, samples, out) : convert_int<2, false>(in, samples, out);
        case 3: return big ? convert_int<3, true>(in, samples, out) : convert_int<3, false>(in, samples, out);
        default: return big ? convert_int<4, true>(in, samples, out) : convert_int<4, false>(in, samples, out);
      }
    }
    case SampleEncoding::FloatLittle:
      return bytes == 8 ? convert_float<double, false>(in, samples, out)
                        : convert_float<float, false>(in, samples, out);
    case SampleEncoding::FloatBig:
      return bytes == 8 ? convert_float<double, true>(in, samples, out) : convert_float<float, true>(in, samples, out);
  }
}

class NativePcmReader final : public SampleReader {
 public:
  NativePcmReader(const PcmHeader& header, os::ReadFile file)
      : header_(header), file_(std::move(file), header.data_len), remaining_(header.data_len) {}

  std::size_t channels() const override { return header_.channels; }
  std::uint64_t damaged_blocks() const override { return 0; }

  // Leaves `out` empty and returns 0 at the end of the data. Fewer frames than a full block are no
  // error.
  Result<std::size_t> read_block(std::vector<float>& out) override {
    out.clear();
    const std::uint64_t frame = header_.frame_bytes();
    if (frame == 0 || remaining_ < frame) return 0;
    // Both sides are whole multiples of the frame size, so a block never ends inside a frame.
    const std::uint64_t want = std::min(frame * kFramesPerBlock, remaining_ - remaining_ % frame);
    bytes_.resize(want);
    auto got = file_.read(reinterpret_cast<std::byte*>(bytes_.data()), bytes_.size());
    if (!got) {
      const auto* io = got.error().as<error::Io>();
      return std::unexpected(decode_error(io ? friendly_io_error(io->io) : core_error_message(got.error())));
    }
    const std::uint64_t frames = *got / frame;
    // Less than one frame means that the file ended early, so the rest is given up. Otherwise only
    // whole frames count: 10 bytes of 4-byte frames yield 2 frames, and the 2 odd bytes are
    // dropped.
    remaining_ = *got < frame ? 0 : remaining_ - frames * frame;
    const std::size_t samples = frames * header_.channels;
    out.resize(samples);
    convert(header_.encoding, header_.bytes_per_sample, bytes_.data(), samples, out.data());
    return static_cast<std::size_t>(frames);
  }

 private:
  PcmHeader header_;
  BufferedFile file_;
  std::uint64_t remaining_;
  std::vector<std::uint8_t> bytes_;
};

}  // namespace

Result<std::unique_ptr<SampleReader>> open_pcm_reader(const std::filesystem::path& path, const PcmHeader& header) {
  auto file = VORN_TRY(os::ReadFile::open(path));
  // The seek has to come before the reader takes the file, because BufferedFile reads on from the
  // current position and never seeks.
  VORN_TRY(file.seek(header.data_offset));
  return std::unique_ptr<SampleReader>(std::make_unique<NativePcmReader>(header, std::move(file)));
}

}  // namespace vorn::audio
