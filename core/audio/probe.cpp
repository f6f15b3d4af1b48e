#include "core/audio/probe.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstring>
#include <span>
#include <vector>

#include <fmt/format.h>

#include "core/audio/decoder_library.hpp"
#include "core/audio/pcm_reader.hpp"
#include "core/base/result.hpp"
#include "core/os/file.hpp"

namespace vorn::audio {

namespace {

thread_local bool t_quiet_panics = false;

constexpr std::uint32_t kMaxSampleRate = 768'000;
constexpr std::uint16_t kMaxChannels = 64;
constexpr std::uint16_t kMaxBits = 64;
constexpr double kMaxDurationSecs = 172'800.0;  // 48 hours

constexpr std::uint8_t kFlacVorbisComment = 4;
constexpr std::uint8_t kFlacPicture = 6;
constexpr std::uint8_t kFlacInvalidBlock = 127;

const char* const kFlacTagsDamaged = "its tag information is damaged (it claims more than the file holds)";

std::uint32_t le32(const std::uint8_t* p) {
  return std::uint32_t{p[0]} | (std::uint32_t{p[1]} << 8) | (std::uint32_t{p[2]} << 16) | (std::uint32_t{p[3]} << 24);
}
std::uint32_t be32(const std::uint8_t* p) {
  return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) | p[3];
}

bool vorbis_comment_consistent(const std::vector<std::uint8_t>& b) {
  const std::uint64_t len = b.size();
  if (len < 4) return false;
  const std::uint64_t vendor = le32(&b[0]);
  if (vendor + 8 > len) return false;
  const std::uint64_t count = le32(&b[vendor + 4]);
  std::uint64_t p = vendor + 8;
  for (std::uint64_t i = 0; i < count; ++i) {
    if (p + 4 > len) return false;
    p += 4 + std::uint64_t{le32(&b[p])};
    if (p > len) return false;
  }
  return true;
}

bool picture_consistent(const std::vector<std::uint8_t>& b) {
  const std::uint64_t len = b.size();
  if (len < 8) return false;
  const std::uint64_t mime = be32(&b[4]);
  if (mime + 12 > len) return false;
  const std::uint64_t description = be32(&b[8 + mime]);
  if (mime + description + 32 > len) return false;
  const std::uint64_t data = be32(&b[mime + description + 28]);
  return mime + description + 32 + data <= len;
}

// The decoder library is only handed FLAC files whose metadata stays inside the file and whose tag blocks
// hold together; a hostile length there is refused with a sentence instead.
Result<void> check_flac_metadata(const std::filesystem::path& path) {
  auto file = VORN_TRY(os::ReadFile::open(path));
  auto length = VORN_TRY(file.length());
  const auto read_exact = [&](std::uint8_t* out, std::size_t n) -> Result<bool> {
    auto got = VORN_TRY(file.read_full({reinterpret_cast<std::byte*>(out), n}));
    return got == n;
  };

  std::array<std::uint8_t, 10> head{};
  auto first = VORN_TRY(read_exact(head.data(), 4));
  if (!first) return std::unexpected(io_error(path, IoError::custom(IoKind::UnexpectedEof, "the file ends too soon")));
  std::uint64_t position = 4;
  std::array<std::uint8_t, 4> magic{};
  std::memcpy(magic.data(), head.data(), 4);
  if (std::memcmp(head.data(), "ID3", 3) == 0) {
    auto rest = VORN_TRY(read_exact(head.data() + 4, 6));
    if (!rest) return std::unexpected(io_error(path, IoError::custom(IoKind::UnexpectedEof, "the file ends too soon")));
    std::uint64_t size = 0;
    for (int i = 6; i < 10; ++i) size = (size << 7) | (head[static_cast<std::size_t>(i)] & 0x7F);
    VORN_TRY(file.seek(10 + size));
    auto got = read_exact(magic.data(), 4);
    if (!got || !*got)
      return std::unexpected(invalid_audio("its ID3 tag is damaged (it claims more than the file holds)"));
    position = size + 14;
  }
  if (std::memcmp(magic.data(), "fLaC", 4) != 0) return {};

  for (;;) {
    std::array<std::uint8_t, 4> block{};
    auto got = read_exact(block.data(), 4);
    if (!got || !*got)
      return std::unexpected(invalid_audio("its header is damaged (it claims more than the file holds)"));
    const std::uint8_t type = block[0] & 0x7F;
    const bool last = (block[0] & 0x80) != 0;
    const std::uint64_t len = (std::uint64_t{block[1]} << 16) | (std::uint64_t{block[2]} << 8) | block[3];
    if (position + 4 + len > length) return std::unexpected(invalid_audio(kFlacTagsDamaged));
    if (type == kFlacVorbisComment || type == kFlacPicture) {
      std::vector<std::uint8_t> body(len);
      auto body_read = read_exact(body.data(), body.size());
      if (!body_read || !*body_read) return std::unexpected(invalid_audio(kFlacTagsDamaged));
      const bool consistent = type == kFlacVorbisComment ? vorbis_comment_consistent(body) : picture_consistent(body);
      if (!consistent) return std::unexpected(invalid_audio(kFlacTagsDamaged));
    } else if (auto skipped = file.seek(position + 4 + len); !skipped) {
      return std::unexpected(skipped.error());
    }
    position += 4 + len;
    if (last || type == kFlacInvalidBlock) return {};
  }
}

bool is_ogg_opus(const std::filesystem::path& path) {
  auto file = os::ReadFile::open(path);
  if (!file) return false;
  std::array<std::uint8_t, 36> head{};
  auto got = file->read_full(std::as_writable_bytes(std::span(head)));
  return got && *got == head.size() && std::memcmp(head.data() + 28, "OpusHead", 8) == 0;
}

// Whether the file ends part-way through an Ogg page. Its tail is walked page by page from the first capture
// pattern that starts a chain of pages reaching the end (a pattern inside a page's data chains nowhere), and the
// last page is whole exactly when it ends at the end of the file.
bool ogg_ends_cut_off(const std::filesystem::path& path) {
  constexpr std::uint64_t kTail = 256 * 1024;
  constexpr std::size_t kPageHeader = 27;
  auto size = os::file_size_of(path);
  auto file = os::ReadFile::open(path);
  if (!size || !file) return false;
  const std::uint64_t start = *size > kTail ? *size - kTail : 0;
  if (!file->seek(start)) return false;
  std::vector<std::uint8_t> tail(static_cast<std::size_t>(*size - start));
  auto got = file->read_full(std::as_writable_bytes(std::span(tail)));
  if (!got || *got != tail.size()) return false;
  const auto is_page_start = [&](std::size_t at) {
    return at + 5 <= tail.size() && std::memcmp(tail.data() + at, "OggS", 4) == 0 && tail[at + 4] == 0;
  };
  // The end of the page at `at`, past the end of the tail when the file stops inside it.
  const auto page_end = [&](std::size_t at) -> std::uint64_t {
    if (at + kPageHeader > tail.size()) return std::uint64_t{tail.size()} + 1;
    const std::size_t segments = tail[at + 26];
    if (at + kPageHeader + segments > tail.size()) return std::uint64_t{tail.size()} + 1;
    std::uint64_t body = 0;
    for (std::size_t i = 0; i < segments; ++i) body += tail[at + kPageHeader + i];
    return at + kPageHeader + segments + body;
  };
  for (std::size_t first = 0; first < tail.size(); ++first) {
    if (!is_page_start(first)) continue;
    for (std::uint64_t at = first;;) {
      const std::uint64_t end = page_end(static_cast<std::size_t>(at));
      if (end == tail.size()) return false;
      if (end > tail.size()) return true;
      if (!is_page_start(static_cast<std::size_t>(end))) break;
      at = end;
    }
  }
  return false;
}

AudioInfo info_from_header(const PcmHeader& header) {
  const bool is_float = header.encoding == SampleEncoding::FloatLittle || header.encoding == SampleEncoding::FloatBig;
  AudioInfo info;
  info.codec = fmt::format("{}-bit {}PCM", header.bits_per_sample, is_float ? "float " : "");
  info.sample_rate = header.sample_rate;
  info.channels = header.channels;
  info.bits_per_sample = header.bits_per_sample;
  info.sample_format = is_float ? SampleFormatKind::Float : SampleFormatKind::Int;
  info.frames = header.frames();
  info.duration_secs = static_cast<double>(*info.frames) / header.sample_rate;
  info.time_reference = header.time_reference;
  return info;
}

Result<ProbedAudio> probe_native(const std::filesystem::path& path, AudioContainer container) {
  auto read = read_pcm_header(path, container);
  if (!read) {
    // Only a WAV we can't read as samples is looked at again for a stream the decoder reads.
    if (!read.error().is<error::UnsupportedFormat>()) return std::unexpected(read.error());
    const auto stream = ogg_stream_in_wav(path, container);
    if (!stream) return std::unexpected(read.error());
    auto probed = VORN_TRY(open_decoder(path, AudioContainer::Ogg, stream));
    probed.info = VORN_TRY(validate_audio_info(std::move(probed.info)));
    return probed;
  }
  const PcmHeader& header = *read;
  auto info = VORN_TRY(validate_audio_info(info_from_header(header)));
  auto reader = VORN_TRY(open_pcm_reader(path, header));
  return ProbedAudio{std::move(info), header, std::move(reader), true};
}

}  // namespace

std::string_view sample_format_name(SampleFormatKind kind) {
  switch (kind) {
    case SampleFormatKind::Int: return "int";
    case SampleFormatKind::Float: return "float";
    case SampleFormatKind::Compressed: return "compressed";
  }
  return "compressed";
}

bool quiet_panics() { return t_quiet_panics; }
QuietPanicsScope::QuietPanicsScope() : previous_(t_quiet_panics) { t_quiet_panics = true; }
QuietPanicsScope::~QuietPanicsScope() { t_quiet_panics = previous_; }

Result<AudioInfo> validate_audio_info(AudioInfo info) {
  if (info.sample_rate && (*info.sample_rate < 1 || *info.sample_rate > kMaxSampleRate)) {
    return std::unexpected(invalid_audio(
        fmt::format("its header says it plays at {} Hz, which no real audio does: the file is probably damaged",
                    *info.sample_rate)));
  }
  if (info.channels && (*info.channels < 1 || *info.channels > kMaxChannels)) {
    return std::unexpected(
        invalid_audio(fmt::format("its header says it has {} channels: the file is probably damaged", *info.channels)));
  }
  if (info.bits_per_sample && (*info.bits_per_sample < 1 || *info.bits_per_sample > kMaxBits)) {
    info.bits_per_sample.reset();
  }
  if (info.duration_secs && (!std::isfinite(*info.duration_secs) || *info.duration_secs > kMaxDurationSecs)) {
    info.duration_secs.reset();
    info.frames.reset();
  }
  return info;
}

// Whole files decode to their stated length, the encoder's priming and padding already taken off, however long they
// are; so the room is this many frames or a tenth of a second, whichever is longer, and never a share of the length,
// which would let a two-hour chapter lose a minute unnoticed.
constexpr std::uint64_t kEndedShortFloorFrames = 8192;

std::uint32_t ProbedAudio::speakers() const {
  const std::size_t channels = reader ? reader->channels() : 0;
  if (header) return header->channels == channels ? header->channel_mask : 0;
  return static_cast<std::size_t>(std::popcount(channel_mask)) == channels ? channel_mask : 0;
}

namespace {

// How far decoding may land from a compressed file's length before it tells: a tenth of a second, at least the floor.
std::uint64_t length_room(const AudioInfo& info) {
  return std::max<std::uint64_t>(info.sample_rate.value_or(0) / 10, kEndedShortFloorFrames);
}

}  // namespace

std::string ended_early_words(std::uint64_t frames, std::uint32_t rate) {
  const double secs = static_cast<double>(frames) / std::max<std::uint32_t>(rate, 1);
  const auto tenths = static_cast<std::uint64_t>(std::floor(secs * 10.0));
  return fmt::format("ends at {}:{:02}.{}, sooner than its header says: it may be an incomplete download or copy",
                     tenths / 600, tenths / 10 % 60, tenths % 10);
}

bool ProbedAudio::ended_short(std::uint64_t decoded) const {
  // A WAV or AIFF header was held against the file's length when the file was opened, so its reader gives every
  // frame the header leaves, and fewer means the file got shorter while it was read: cut, or written over by a
  // shorter one (a bounce or a copy that started again).
  if (header) return decoded < header->frames();
  if (!length_declared || !info.frames || *info.frames == 0) return false;
  return decoded + length_room(info) < *info.frames;
}

bool ProbedAudio::ran_past_estimate(std::uint64_t decoded) const {
  if (header || length_declared || !info.frames || *info.frames == 0) return false;
  return decoded > *info.frames + length_room(info);
}

Result<ProbedAudio> probe_audio(const std::filesystem::path& path, AudioContainer container) {
  // An empty file would otherwise be called a format we don't read (no bytes name a container), be taken by the
  // decoder for what its name says and play as nothing, or, known from an earlier look, have a header that ends
  // early. It is most often an export or a download that failed, and the user is told so.
  if (const auto size = os::file_size_of(path); size && *size == 0) {
    return std::unexpected(invalid_audio("the file is empty (0 bytes), so it may be a failed export or download"));
  }
  if (is_native_pcm(container)) return probe_native(path, container);
  switch (container) {
    case AudioContainer::Caf: return std::unexpected(unsupported_format("Core Audio Format (CAF)"));
    case AudioContainer::Flac: VORN_TRY(check_flac_metadata(path)); break;
    case AudioContainer::Ogg:
      if (is_ogg_opus(path)) return std::unexpected(unsupported_format("Opus audio"));
      break;
    default: break;
  }
  auto probed = open_decoder(path, container);
  if (!probed) return probed;
  auto info = VORN_TRY(validate_audio_info(std::move(probed->info)));
  probed->info = std::move(info);
  if (container == AudioContainer::Ogg) probed->cut_off = ogg_ends_cut_off(path);
  return probed;
}

}  // namespace vorn::audio
