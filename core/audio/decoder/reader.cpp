// Compressed audio through FFmpeg, held to the demuxers and decoders this program accepts.
#include "core/audio/decoder/reader.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <mutex>
#include <new>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/error.h>
#include <libavutil/log.h>
}

#include "core/audio/mpeg_gapless.hpp"
#include "core/audio/mpeg_header.hpp"
#include "core/base/result.hpp"
#include "core/base/text.hpp"
#include "core/os/file.hpp"

namespace vorn::audio {

namespace {

constexpr int kIoBufferBytes = 64 * 1024;
constexpr std::size_t kMp3HeadBytes = 8 * 1024;
constexpr std::uint64_t kSilenceBlockFrames = 4096;
const char* const kUnrecognised = "an unrecognised kind of file";
// Frames of another rate or channel count in a row that an MPEG audio stream may hold and still be read as stray
// bytes; one more is a stream that really changes.
constexpr int kMostStrayFrames = 2;
// Refusals in a row that the decoder may give without being handed another packet; past that it is stuck.
constexpr int kMostRefusalsWithoutInput = 8;
// How far an Ogg stream may end short of its last page's position before pages are taken to be missing: a tenth
// of a second, and never less than this, room for a last packet's padding.
constexpr std::uint64_t kLeastMissingFrames = 8192;

// FFmpeg would open far more than we promise to read (WMA, AC-3, video containers, …); these are the
// demuxers and codecs we stand behind.
constexpr std::array<std::string_view, 5> kAcceptedDemuxers = {"mp3", "mov,mp4,m4a,3gp,3g2,mj2", "aac", "flac", "ogg"};

struct AcceptedCodec {
  AVCodecID id;
  std::string_view name;
};
constexpr std::array<AcceptedCodec, 7> kAcceptedCodecs = {{
    {AV_CODEC_ID_MP1, "mp1"},
    {AV_CODEC_ID_MP2, "mp2"},
    {AV_CODEC_ID_MP3, "mp3"},
    {AV_CODEC_ID_AAC, "aac"},
    {AV_CODEC_ID_ALAC, "alac"},
    {AV_CODEC_ID_FLAC, "flac"},
    {AV_CODEC_ID_VORBIS, "vorbis"},
}};

// A codec we don't read, named as the user would know it; the registry's short name ("pcm_s24be") means nothing to
// them, and a codec the table above lacks would be named UNKNOWN. Uncompressed audio in an MP4 or QuickTime file is
// the one met most (a video editor's export, a mix bounced to a movie), and saying it is PCM in such a file tells
// the user a WAV of it is all that is needed.
std::string refused_codec_text(const AVCodecParameters& par, bool in_mp4) {
  const std::string_view within = in_mp4 ? " in a QuickTime or MP4 file" : "";
  const auto pcm = [&](std::string_view kind) {
    return std::to_string(av_get_exact_bits_per_sample(par.codec_id)) + "-bit " + std::string(kind) + " audio" +
           std::string(within);
  };
  switch (par.codec_id) {
    case AV_CODEC_ID_PCM_U8:
    case AV_CODEC_ID_PCM_S8:
    case AV_CODEC_ID_PCM_S16LE:
    case AV_CODEC_ID_PCM_S16BE:
    case AV_CODEC_ID_PCM_S24LE:
    case AV_CODEC_ID_PCM_S24BE:
    case AV_CODEC_ID_PCM_S32LE:
    case AV_CODEC_ID_PCM_S32BE: return pcm("PCM");
    case AV_CODEC_ID_PCM_F32LE:
    case AV_CODEC_ID_PCM_F32BE:
    case AV_CODEC_ID_PCM_F64LE:
    case AV_CODEC_ID_PCM_F64BE: return pcm("float PCM");
    case AV_CODEC_ID_PCM_ALAW: return "A-law audio";
    case AV_CODEC_ID_PCM_MULAW: return "µ-law audio";
    case AV_CODEC_ID_AC3: return "Dolby Digital (AC-3)";
    case AV_CODEC_ID_EAC3: return "Dolby Digital Plus (E-AC-3)";
    case AV_CODEC_ID_DTS: return "DTS";
    case AV_CODEC_ID_OPUS: return "Opus audio";
    case AV_CODEC_ID_AMR_NB:
    case AV_CODEC_ID_AMR_WB: return "AMR";
    default: break;
  }
  const AVCodecDescriptor* known = avcodec_descriptor_get(par.codec_id);
  if (known == nullptr || known->long_name == nullptr) return "an unrecognised kind of audio";
  std::string name = utf8_lossy(known->long_name);
  const bool says_audio = name.find("audio") != std::string::npos || name.find("Audio") != std::string::npos;
  return says_audio ? name : name + " audio";
}

// The library's speaker bits up to the top back right are WAV's, and a layout in its native order holds its
// channels in the order of those bits, as a WAV does; any other speaker or order has no WAV mask.
constexpr std::uint64_t kWavSpeakerBits = 0x3FFFF;

std::uint32_t wav_channel_mask(const AVChannelLayout& layout) {
  if (layout.order != AV_CHANNEL_ORDER_NATIVE || layout.nb_channels <= 0) return 0;
  const std::uint64_t mask = layout.u.mask;
  if ((mask & ~kWavSpeakerBits) != 0 || std::popcount(mask) != layout.nb_channels) return 0;
  return static_cast<std::uint32_t>(mask);
}

void quiet_library_logging() {
  static std::once_flag once;
  std::call_once(once, [] { av_log_set_level(AV_LOG_QUIET); });
}

std::string av_error_text(int code) {
  std::array<char, AV_ERROR_MAX_STRING_SIZE> text{};
  av_strerror(code, text.data(), text.size());
  std::string s = utf8_lossy(text.data());
  if (!s.empty() && s[0] >= 'A' && s[0] <= 'Z') s[0] = static_cast<char>(s[0] - 'A' + 'a');
  return s;
}

// What the library says of a stream whose frames it can't take (a free-format MP3's, say); its own words, "invalid
// argument", would tell the user nothing.
constexpr const char* kFramesRefused = "its frames are damaged or of a kind Vorn can't read";

// The library's errors as ours: "unsupported" is a format we can't read, everything else a decode failure.
CoreError library_error(int code) {
  if (code == AVERROR_PATCHWELCOME || code == AVERROR_DECODER_NOT_FOUND || code == AVERROR_DEMUXER_NOT_FOUND ||
      code == AVERROR(ENOSYS)) {
    return unsupported_format(av_error_text(code));
  }
  if (code == AVERROR(EINVAL)) return decode_error(kFramesRefused);
  return decode_error(av_error_text(code));
}

// A failure once the audio has started. The format was accepted when the file opened, so a part the decoder can't
// handle now is damage, not a format we don't read (the library says "not yet implemented, patches welcome").
CoreError stream_error(int code) {
  if (code == AVERROR_PATCHWELCOME || code == AVERROR(ENOSYS)) {
    return decode_error("the audio is damaged part-way through");
  }
  if (code == AVERROR(EINVAL)) return decode_error(kFramesRefused);
  return decode_error(av_error_text(code));
}

// The file behind the library's I/O callbacks: the whole file, or the stretch of it a stream lies in, which the
// library sees as a file of its own (offset 0 at `base`, ending after `length`). A real read error is kept so that
// it is never mistaken for the end of the stream.
struct Source {
  os::ReadFile file;
  std::uint64_t base = 0;
  std::uint64_t length = 0;
  std::uint64_t position = 0;  // within the stretch; the file stands at base + position
  std::optional<CoreError> read_failure;

  static int read(void* opaque, std::uint8_t* buf, int size) {
    auto* self = static_cast<Source*>(opaque);
    const std::uint64_t left = self->position < self->length ? self->length - self->position : 0;
    const auto wanted = static_cast<std::size_t>(std::min<std::uint64_t>(static_cast<std::uint64_t>(size), left));
    if (wanted == 0) return AVERROR_EOF;
    auto n = self->file.read_some({reinterpret_cast<std::byte*>(buf), wanted});
    if (!n) {
      self->read_failure = n.error();
      return AVERROR(EIO);
    }
    self->position += *n;
    return *n == 0 ? AVERROR_EOF : static_cast<int>(*n);
  }

  static std::int64_t seek(void* opaque, std::int64_t offset, int whence) {
    auto* self = static_cast<Source*>(opaque);
    if (whence & AVSEEK_SIZE) return static_cast<std::int64_t>(self->length);
    whence &= ~AVSEEK_FORCE;
    std::int64_t target = offset;
    if (whence == SEEK_CUR) {
      target += static_cast<std::int64_t>(self->position);
    } else if (whence == SEEK_END) {
      target += static_cast<std::int64_t>(self->length);
    } else if (whence != SEEK_SET) {
      return AVERROR(EINVAL);
    }
    if (target < 0) return AVERROR(EINVAL);
    if (!self->file.seek(self->base + static_cast<std::uint64_t>(target))) return AVERROR(EIO);
    self->position = static_cast<std::uint64_t>(target);
    return target;
  }
};

struct IoContextDeleter {
  void operator()(AVIOContext* io) const {
    if (io) {
      av_freep(&io->buffer);
      avio_context_free(&io);
    }
  }
};
struct FormatDeleter {
  void operator()(AVFormatContext* ctx) const { avformat_close_input(&ctx); }
};
struct CodecDeleter {
  void operator()(AVCodecContext* ctx) const { avcodec_free_context(&ctx); }
};
struct PacketDeleter {
  void operator()(AVPacket* p) const { av_packet_free(&p); }
};
struct FrameDeleter {
  void operator()(AVFrame* f) const { av_frame_free(&f); }
};

template <class T>
void interleave(const AVFrame& frame, std::size_t channels, bool planar, float scale, std::vector<float>& out) {
  const auto frames = static_cast<std::size_t>(frame.nb_samples);
  const std::size_t base = out.size();
  out.resize(base + frames * channels);
  float* dst = out.data() + base;
  const auto value = [scale](T v) {
    if constexpr (std::is_same_v<T, std::uint8_t>) {
      return static_cast<float>(static_cast<int>(v) - 128) * scale;
    } else {
      return static_cast<float>(v) * scale;
    }
  };
  if (planar) {
    for (std::size_t c = 0; c < channels; ++c) {
      const T* src = reinterpret_cast<const T*>(frame.extended_data[c]);
      for (std::size_t i = 0; i < frames; ++i) dst[i * channels + c] = value(src[i]);
    }
  } else {
    const T* src = reinterpret_cast<const T*>(frame.extended_data[0]);
    for (std::size_t i = 0; i < frames * channels; ++i) dst[i] = value(src[i]);
  }
}

// The library's sample formats to interleaved floats at full scale ±1.0.
bool append_interleaved(const AVFrame& frame, std::size_t channels, std::vector<float>& out) {
  const auto format = static_cast<AVSampleFormat>(frame.format);
  const bool planar = av_sample_fmt_is_planar(format) != 0;
  switch (av_get_packed_sample_fmt(format)) {
    case AV_SAMPLE_FMT_U8: interleave<std::uint8_t>(frame, channels, planar, 1.0f / 128.0f, out); return true;
    case AV_SAMPLE_FMT_S16: interleave<std::int16_t>(frame, channels, planar, 1.0f / 32768.0f, out); return true;
    case AV_SAMPLE_FMT_S32: interleave<std::int32_t>(frame, channels, planar, 1.0f / 2147483648.0f, out); return true;
    case AV_SAMPLE_FMT_FLT: interleave<float>(frame, channels, planar, 1.0f, out); return true;
    case AV_SAMPLE_FMT_DBL: interleave<double>(frame, channels, planar, 1.0f, out); return true;
    default: return false;
  }
}

// An opened file, handed over whole to the reader that decodes it.
struct OpenedDecoder {
  std::unique_ptr<Source> source;
  std::unique_ptr<AVIOContext, IoContextDeleter> io;
  std::unique_ptr<AVFormatContext, FormatDeleter> format;
  std::unique_ptr<AVCodecContext, CodecDeleter> codec;
  int stream_index;
  std::size_t channels;
  std::optional<std::uint64_t> frame_limit;       // where the playable length ends, when the container says
  std::optional<std::uint64_t> last_page_frames;  // an Ogg stream's length as its last page gives it
};

class DecoderReader final : public SampleReader {
 public:
  explicit DecoderReader(OpenedDecoder opened)
      : source_(std::move(opened.source)),
        io_(std::move(opened.io)),
        format_(std::move(opened.format)),
        codec_(std::move(opened.codec)),
        packet_(av_packet_alloc()),
        frame_(av_frame_alloc()),
        stream_(opened.stream_index),
        channels_(opened.channels),
        frame_limit_(opened.frame_limit),
        last_page_frames_(opened.last_page_frames),
        mpeg_audio_(format_ && format_->iformat && std::string_view(format_->iformat->name) == "mp3") {}

  std::size_t channels() const override { return channels_; }
  std::uint64_t damaged_blocks() const override { return damaged_; }

  Result<std::size_t> read_block(std::vector<float>& out) override {
    out.clear();
    try {
      return next_block(out);
    } catch (...) {
      finished_ = true;
      return std::unexpected(decode_error("the audio is damaged part-way through"));
    }
  }

 private:
  // A read error in the middle of the file is a failure, never a quiet end of the audio.
  std::optional<CoreError> read_failure() {
    if (!source_->read_failure) return std::nullopt;
    const auto* io = source_->read_failure->as<error::Io>();
    return decode_error(io ? friendly_io_error(io->io) : core_error_message(*source_->read_failure));
  }

  Result<std::size_t> next_block(std::vector<float>& out) {
    if (!packet_ || !frame_) throw std::bad_alloc();
    while (!finished_) {
      // A damaged stretch is paid out as silence only once good audio follows it, so that the audio keeps its
      // time; the good frame waits meanwhile.
      if (held_frames_ > 0) {
        if (silence_owed_ > 0) return owed_silence(out);
        out.swap(held_);
        const std::size_t frames = delivered(out, std::exchange(held_frames_, 0));
        if (frames == 0) break;
        return frames;
      }
      const int received = avcodec_receive_frame(codec_.get(), frame_.get());
      if (received == 0) {
        const auto frames = static_cast<std::size_t>(frame_->nb_samples);
        if (frames == 0) continue;
        const auto frame_channels = static_cast<std::size_t>(frame_->ch_layout.nb_channels);
        // A chained stream (Ogg links joined end to end) may change its channels or rate between links; every
        // reader of these samples takes one count and one rate for the whole file, so such a file is refused
        // rather than dealt out as the wrong channels at the wrong speed.
        if (first_rate_ && (frame_channels != channels_ || frame_->sample_rate != *first_rate_)) {
          av_frame_unref(frame_.get());
          // An MPEG audio stream has no links: a frame of another kind among its frames is a few stray bytes that
          // happened to look like a header, which takes the place of the frames it swallowed, as damage does.
          if (mpeg_audio_ && ++stray_run_ <= kMostStrayFrames) {
            count_damage();
            silence_owed_ += last_sent_frames_;
            last_sent_frames_ = 0;
            continue;
          }
          finished_ = true;
          return std::unexpected(decode_error(
              "its channels or sample rate change part-way through (a chained stream), so it can't be read as one "
              "file"));
        }
        stray_run_ = 0;
        channels_ = frame_channels;
        first_rate_ = frame_->sample_rate;
        const bool converted = append_interleaved(*frame_, channels_, out);
        av_frame_unref(frame_.get());
        if (!converted) {
          finished_ = true;
          return std::unexpected(decode_error("the decoder gave samples in a form Vorn can't read"));
        }
        damaged_since_good_ = 0;
        refused_.reset();
        if (silence_owed_ > 0) {
          held_.swap(out);
          held_frames_ = frames;
          continue;
        }
        const std::size_t given = delivered(out, frames);
        if (given == 0) break;
        return given;
      }
      if (received == AVERROR_EOF) {
        finished_ = true;
        break;
      }
      if (received == AVERROR_INVALIDDATA) {
        count_damage();
        silence_owed_ += last_sent_frames_;
        last_sent_frames_ = 0;
        continue;
      }
      if (received != AVERROR(EAGAIN)) {
        if (!refusable(received) || ++refusals_without_input_ > kMostRefusalsWithoutInput) {
          finished_ = true;
          return std::unexpected(stream_error(received));
        }
        refuse_packet(received, std::exchange(last_sent_frames_, 0));
        continue;
      }
      if (draining_) {
        finished_ = true;
        break;
      }
      auto fed = feed_packet();
      if (!fed) {
        finished_ = true;
        return std::unexpected(fed.error());
      }
    }
    // Damage after the last good audio is no dropout: the stream ends there (a copy cut part-way through its last
    // packet, a tag after the audio the decoder took for one), and its silence would only lengthen the file.
    damaged_ -= damaged_since_good_;
    damaged_since_good_ = 0;
    silence_owed_ = 0;
    if (auto failure = read_failure()) return std::unexpected(*failure);
    // Packets the decoder refused with no good audio after them: the stream can't be read on from there, which
    // is a failure, not an end.
    if (const auto refused = std::exchange(refused_, std::nullopt)) return std::unexpected(stream_error(*refused));
    count_missing_pages();
    return 0;
  }

  // The demuxer drops an Ogg page that fails its checksum without a word, and the audio closes up over the gap;
  // the stream then ends well short of where its last page says it does. That is a dropout somewhere in it,
  // counted once. (A cut moves the last page with it, and a chained stream runs past the last link's length.)
  void count_missing_pages() {
    if (!last_page_frames_ || counted_missing_) return;
    counted_missing_ = true;
    const int rate = first_rate_.value_or(codec_->sample_rate);
    const std::uint64_t room =
        std::max<std::uint64_t>(rate > 0 ? static_cast<std::uint64_t>(rate) / 10 : 0, kLeastMissingFrames);
    if (delivered_ > 0 && delivered_ + room < *last_page_frames_) ++damaged_;
  }

  void count_damage() {
    ++damaged_;
    ++damaged_since_good_;
  }

  // Whether a decoder's refusal of a packet may be a damaged stretch rather than the end of what can be read: the
  // library's own words for such a packet vary ("not yet implemented", an invalid argument, an error code of the
  // codec's parser), and only running out of memory says nothing of the packet.
  static bool refusable(int code) { return code != AVERROR(ENOMEM); }

  // A packet the decoder refused, paid out as silence like a damaged one if good audio follows; the refusal is
  // kept until then, so that a stream refused to its end still fails with it.
  void refuse_packet(int code, std::uint64_t frames) {
    count_damage();
    silence_owed_ += frames;
    refused_ = code;
  }

  // The frames of `out` the frame limit leaves, counted as delivered; the limit reached ends the stream.
  std::size_t delivered(std::vector<float>& out, std::size_t frames) {
    if (frame_limit_) {
      const std::uint64_t left = *frame_limit_ > delivered_ ? *frame_limit_ - delivered_ : 0;
      if (frames > left) {
        frames = static_cast<std::size_t>(left);
        out.resize(frames * channels_);
        finished_ = true;
      }
    }
    delivered_ += frames;
    return frames;
  }

  // Reads the next packet of our track and hands it to the decoder; at the end of the stream, drains it.
  Result<void> feed_packet() {
    for (;;) {
      const int read = av_read_frame(format_.get(), packet_.get());
      if (read < 0) {
        if (auto failure = read_failure()) return std::unexpected(*failure);
        if (read != AVERROR_EOF && read != AVERROR(EIO)) return std::unexpected(stream_error(read));
        draining_ = true;
        avcodec_send_packet(codec_.get(), nullptr);
        return {};
      }
      if (packet_->stream_index != stream_) {
        av_packet_unref(packet_.get());
        continue;
      }
      const std::uint64_t frames = packet_frames();
      const int sent = avcodec_send_packet(codec_.get(), packet_.get());
      av_packet_unref(packet_.get());
      refusals_without_input_ = 0;
      if (sent == 0 || sent == AVERROR(EAGAIN)) {
        last_sent_frames_ = frames;
        return {};
      }
      if (sent == AVERROR_INVALIDDATA) {
        count_damage();
        silence_owed_ += frames;
        continue;
      }
      if (!refusable(sent)) return std::unexpected(stream_error(sent));
      refuse_packet(sent, frames);
    }
  }

  // The frames the packet in hand stands for, when its container says; 0 when it doesn't.
  std::uint64_t packet_frames() const {
    const AVStream* stream = format_->streams[stream_];
    const int rate = codec_->sample_rate > 0 ? codec_->sample_rate : stream->codecpar->sample_rate;
    if (packet_->duration <= 0 || rate <= 0) return 0;
    const std::int64_t frames = av_rescale_q(packet_->duration, stream->time_base, AVRational{1, rate});
    return frames > 0 ? static_cast<std::uint64_t>(frames) : 0;
  }

  // A damaged packet's stretch as silence, a block at a time, so that the audio after it keeps its time.
  std::size_t owed_silence(std::vector<float>& out) {
    const auto frames = static_cast<std::size_t>(std::min<std::uint64_t>(silence_owed_, kSilenceBlockFrames));
    out.assign(frames * channels_, 0.0f);
    silence_owed_ -= frames;
    return delivered(out, frames);
  }

  std::unique_ptr<Source> source_;
  std::unique_ptr<AVIOContext, IoContextDeleter> io_;
  std::unique_ptr<AVFormatContext, FormatDeleter> format_;
  std::unique_ptr<AVCodecContext, CodecDeleter> codec_;
  std::unique_ptr<AVPacket, PacketDeleter> packet_;
  std::unique_ptr<AVFrame, FrameDeleter> frame_;
  int stream_;
  std::size_t channels_;
  std::optional<int> first_rate_;  // the rate of the first decoded audio, which the rest must keep
  // The playable length of an MP4 edit list: the library trims the encoder's priming at the start but
  // leaves the padding of the last packet, so we cut the end ourselves.
  std::optional<std::uint64_t> frame_limit_;
  std::optional<std::uint64_t> last_page_frames_;
  bool counted_missing_ = false;
  bool mpeg_audio_;    // an MP3 file: one stream whose frames each carry their own header
  int stray_run_ = 0;  // frames of another rate or channel count in a row
  std::uint64_t delivered_ = 0;
  std::uint64_t damaged_ = 0;
  std::uint64_t last_sent_frames_ = 0;    // of the packet the decoder took last
  std::uint64_t silence_owed_ = 0;        // frames of damaged packets not yet given as silence
  std::uint64_t damaged_since_good_ = 0;  // damaged packets since the last good audio
  std::optional<int> refused_;            // the decoder's last refusal of a packet since the last good audio
  int refusals_without_input_ = 0;        // refusals the decoder gave in a row without taking a packet
  std::vector<float> held_;               // good audio waiting for the silence owed before it
  std::size_t held_frames_ = 0;
  bool draining_ = false;
  bool finished_ = false;
};

// The layer (1 to 3) of the MPEG audio frame at the stream's position, which is left where it was.
std::optional<int> first_frame_layer(AVIOContext* io) {
  if (io == nullptr) return std::nullopt;
  const std::int64_t at = avio_tell(io);
  if (at < 0) return std::nullopt;
  std::array<unsigned char, 4> header{};
  const int got = avio_read(io, header.data(), static_cast<int>(header.size()));
  avio_seek(io, at, SEEK_SET);
  if (got != static_cast<int>(header.size()) || header[0] != 0xFF || (header[1] & 0xE0) != 0xE0) return std::nullopt;
  const int code = (header[1] >> 1) & 0x3;  // 3 is Layer I, 2 Layer II, 1 Layer III
  if (code == 0) return std::nullopt;
  return 4 - code;
}

std::optional<std::string> extension_hint(const std::filesystem::path& path) {
  const std::string name = path.filename().native();
  const auto dot = name.rfind('.');
  if (dot == std::string::npos || dot == 0 || name == "..") return std::nullopt;
  return name.substr(dot + 1);
}

std::optional<std::uint64_t> mp3_frames_from_file(const std::filesystem::path& path) {
  auto file = os::ReadFile::open(path);
  if (!file) return std::nullopt;
  std::vector<std::uint8_t> head(kMp3HeadBytes);
  auto n = file->read_full(std::as_writable_bytes(std::span(head)));
  if (!n) return std::nullopt;
  head.resize(*n);
  std::uint64_t audio_start = 0;
  for (int tags = 0; tags < kMostStackedId3Tags; ++tags) {
    const std::uint64_t skip = id3v2_tag_bytes(head);
    if (skip == 0) break;
    audio_start += skip;
    if (!file->seek(audio_start)) return std::nullopt;
    head.resize(kMp3HeadBytes);
    auto m = file->read_full(std::as_writable_bytes(std::span(head)));
    if (!m) return std::nullopt;
    head.resize(*m);
  }
  return mp3_declared_frames(head);
}

Result<ProbedAudio> open_decoder_unguarded(const std::filesystem::path& path, AudioContainer container,
                                           std::optional<EmbeddedStream> within) {
  quiet_library_logging();
  auto file = VORN_TRY(os::ReadFile::open(path));
  auto length = VORN_TRY(file.length());
  auto source = std::make_unique<Source>(Source{std::move(file), 0, length, 0, std::nullopt});
  if (within) {
    if (within->offset > length) return std::unexpected(invalid_audio("its header is damaged, so it can't be read"));
    source->base = within->offset;
    source->length = std::min(within->length, length - within->offset);
    VORN_TRY(source->file.seek(source->base));
  }

  auto* buffer = static_cast<unsigned char*>(av_malloc(kIoBufferBytes));
  if (!buffer) throw std::bad_alloc();
  std::unique_ptr<AVIOContext, IoContextDeleter> io(
      avio_alloc_context(buffer, kIoBufferBytes, 0, source.get(), &Source::read, nullptr, &Source::seek));
  if (!io) {
    av_free(buffer);
    throw std::bad_alloc();
  }

  // A stream inside another file is named by what it is, not by the file's name.
  const auto hint = within ? std::optional<std::string>("ogg") : extension_hint(path);
  const std::string probe_name = hint ? "file." + *hint : std::string();
  const AVInputFormat* input = nullptr;
  if (const int probed = av_probe_input_buffer2(io.get(), &input, probe_name.c_str(), nullptr, 0, 0); probed < 0) {
    if (source->read_failure) return std::unexpected(*source->read_failure);
    return std::unexpected(unsupported_format(kUnrecognised));
  }
  if (std::find(kAcceptedDemuxers.begin(), kAcceptedDemuxers.end(), std::string_view(input->name)) ==
      kAcceptedDemuxers.end()) {
    return std::unexpected(unsupported_format(input->long_name ? utf8_lossy(input->long_name) : input->name));
  }

  AVFormatContext* raw = avformat_alloc_context();
  if (!raw) throw std::bad_alloc();
  raw->pb = io.get();
  raw->flags |= AVFMT_FLAG_CUSTOM_IO;
  if (const int opened = avformat_open_input(&raw, probe_name.c_str(), input, nullptr); opened < 0) {
    // avformat_open_input frees the context on failure
    if (source->read_failure) return std::unexpected(*source->read_failure);
    // A file that nothing recognised by its first bytes and that the library only took on for its name
    // is not a damaged recording, just not audio we know.
    if (container == AudioContainer::Unknown) return std::unexpected(unsupported_format(kUnrecognised));
    return std::unexpected(library_error(opened));
  }
  std::unique_ptr<AVFormatContext, FormatDeleter> format(raw);

  int stream_index = -1;
  for (unsigned i = 0; i < format->nb_streams; ++i) {
    if (format->streams[i]->codecpar->codec_type == AVMEDIA_TYPE_AUDIO) {
      stream_index = static_cast<int>(i);
      break;
    }
  }
  if (stream_index < 0) return std::unexpected(invalid_audio("there is no audio track"));
  for (unsigned i = 0; i < format->nb_streams; ++i) {
    format->streams[i]->discard = static_cast<int>(i) == stream_index ? AVDISCARD_DEFAULT : AVDISCARD_ALL;
  }
  AVStream* stream = format->streams[stream_index];
  AVCodecParameters* par = stream->codecpar;

  const auto accepted = std::find_if(kAcceptedCodecs.begin(), kAcceptedCodecs.end(),
                                     [&](const AcceptedCodec& c) { return c.id == par->codec_id; });
  const std::string_view short_name = accepted == kAcceptedCodecs.end() ? "unknown" : accepted->name;
  std::string codec_name(short_name);
  // ASCII only, never by the locale: under a Turkish one "vorbis" would become "VORBiS".
  std::transform(codec_name.begin(), codec_name.end(), codec_name.begin(),
                 [](char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; });
  // The MP3 demuxer calls every MPEG audio stream MP3 and leaves the layer to a search of the stream's packets;
  // the first frame's header, where the demuxer stands once it has read the file's header, tells it at once.
  if (par->codec_id == AV_CODEC_ID_MP3 && std::string_view(input->name) == "mp3") {
    if (const auto layer = first_frame_layer(format->pb); layer == 1 || layer == 2) {
      codec_name = layer == 1 ? "MP1" : "MP2";
    }
  }

  // ADTS streams carry their rate and channels only in the frames; let the library look at the first few.
  if (accepted != kAcceptedCodecs.end() && (par->sample_rate <= 0 || par->ch_layout.nb_channels <= 0)) {
    format->codec_whitelist = av_strdup("mp1float,mp2float,mp3float,mp1,mp2,mp3,aac,alac,flac,vorbis");
    avformat_find_stream_info(format.get(), nullptr);
    if (source->read_failure) return std::unexpected(*source->read_failure);
  }
  // Taken on for its name alone, a note or a page saved as "Mix.flac" opens as a stream with no rate or channels
  // that gives no frames: it would play as silence and end without a word. Nothing in it is audio we know.
  if (container == AudioContainer::Unknown && (par->sample_rate <= 0 || par->ch_layout.nb_channels <= 0)) {
    return std::unexpected(unsupported_format(kUnrecognised));
  }

  AudioInfo info;
  info.codec = codec_name;
  info.sample_format =
      (short_name == "flac" || short_name == "alac") ? SampleFormatKind::Int : SampleFormatKind::Compressed;
  if (par->sample_rate > 0) info.sample_rate = static_cast<std::uint32_t>(par->sample_rate);
  if (par->ch_layout.nb_channels > 0) info.channels = static_cast<std::uint16_t>(par->ch_layout.nb_channels);
  if (par->bits_per_raw_sample > 0) {
    info.bits_per_sample = static_cast<std::uint16_t>(par->bits_per_raw_sample);
  } else if (par->codec_id == AV_CODEC_ID_ALAC && par->extradata_size >= 36) {
    info.bits_per_sample = par->extradata[17];  // bit depth in the ALAC magic cookie
  }
  bool length_declared = false;
  if (par->codec_id == AV_CODEC_ID_MP3 && container == AudioContainer::Mp3 && codec_name == "MP3") {
    info.frames = mp3_frames_from_file(path);
    length_declared = info.frames.has_value();
  } else if (std::string_view(input->name) != "aac" && stream->duration != AV_NOPTS_VALUE && stream->duration > 0 &&
             par->sample_rate > 0) {
    info.frames =
        static_cast<std::uint64_t>(av_rescale_q(stream->duration, stream->time_base, AVRational{1, par->sample_rate}));
    // The library may have estimated an MPEG stream's length from its bit rate, and an Ogg stream's comes from its
    // last page, which a cut moves; FLAC and MP4 state theirs in the header at the start.
    const std::string_view demuxer(input->name);
    length_declared = demuxer == kAcceptedDemuxers[1] || demuxer == "flac";
  }
  if (info.frames && info.sample_rate && *info.sample_rate > 0) {
    info.duration_secs = static_cast<double>(*info.frames) / *info.sample_rate;
  }

  if (accepted == kAcceptedCodecs.end()) {
    return std::unexpected(
        unsupported_format(refused_codec_text(*par, std::string_view(input->name) == kAcceptedDemuxers[1])));
  }
  const AVCodec* decoder = avcodec_find_decoder(par->codec_id);
  if (!decoder) return std::unexpected(unsupported_format(codec_name + " audio"));
  std::unique_ptr<AVCodecContext, CodecDeleter> codec(avcodec_alloc_context3(decoder));
  if (!codec) throw std::bad_alloc();
  if (const int copied = avcodec_parameters_to_context(codec.get(), par); copied < 0) {
    return std::unexpected(library_error(copied));
  }
  codec->pkt_timebase = stream->time_base;
  codec->thread_count = 1;
  if (const int opened = avcodec_open2(codec.get(), decoder, nullptr); opened < 0) {
    if (opened == AVERROR_PATCHWELCOME || opened == AVERROR(ENOSYS)) {
      return std::unexpected(unsupported_format(codec_name + " audio"));
    }
    return std::unexpected(library_error(opened));
  }

  const std::size_t channels = info.channels.value_or(0);
  const bool edit_list_length =
      std::string_view(input->name) == kAcceptedDemuxers[1] && par->codec_id == AV_CODEC_ID_AAC;
  const bool ogg = std::string_view(input->name) == kAcceptedDemuxers[4];
  ProbedAudio probed;
  const std::optional<std::uint64_t> info_frames = info.frames;
  probed.info = std::move(info);
  probed.length_declared = length_declared;
  probed.channel_mask = wav_channel_mask(codec->ch_layout.nb_channels > 0 ? codec->ch_layout : par->ch_layout);
  probed.reader =
      std::make_unique<DecoderReader>(OpenedDecoder{.source = std::move(source),
                                                    .io = std::move(io),
                                                    .format = std::move(format),
                                                    .codec = std::move(codec),
                                                    .stream_index = stream_index,
                                                    .channels = channels,
                                                    .frame_limit = edit_list_length ? info_frames : std::nullopt,
                                                    .last_page_frames = ogg ? info_frames : std::nullopt});
  return probed;
}

}  // namespace

Result<ProbedAudio> open_ffmpeg_decoder(const std::filesystem::path& path, AudioContainer container,
                                        std::optional<EmbeddedStream> within) {
  try {
    return open_decoder_unguarded(path, container, within);
  } catch (...) {
    return std::unexpected(invalid_audio("its header is damaged, so it can't be read"));
  }
}

}  // namespace vorn::audio
