/*
 * Scales measured levels, times and frequencies to single bytes and packs them in a fixed order,
 * as raw bytes for the ear and as hex text for the other descriptors. The functions that extend an
 * ear read such text back through decode_hex_text and append its bytes, so writer and reader must
 * agree on order, scale and byte count. No state is kept between calls. Input that doesn't fit
 * gives an empty text or no value, which the extending functions turn away by its size.
 */
#include "core/samples/descriptors.hpp"

#include <algorithm>
#include <cmath>

namespace vorn::samples {

namespace {

constexpr std::size_t kWaveBytes = 48;
constexpr std::size_t kToneBands = 16;
constexpr double kLookBrightnessDivisor = 5.585999438999818;  // ln(16000 / 60)
constexpr double kLookLengthDivisor = 6.502290170873973;      // ln(20 / 0.03)

// The ear and the wave scale single-precision values; the look and the shape double-precision ones.
std::uint8_t byte_of(float value) {
  // Clamp lets NaN through and converting NaN to an integer is undefined, so it is caught first.
  // Otherwise 0.5 gives 127.5, which rounds away from zero to 128.
  if (std::isnan(value)) return 0;
  return static_cast<std::uint8_t>(std::round(std::clamp(value, 0.0f, 1.0f) * 255.0f));
}

// Callers choose this overload by casting to double; rounding in single precision can land on a
// neighbouring byte.
std::uint8_t byte_of(double value) {
  if (std::isnan(value)) return 0;
  return static_cast<std::uint8_t>(std::round(std::clamp(value, 0.0, 1.0) * 255.0));
}

// Milliseconds on a log scale from 1 ms to 10 s.
double log_millis(std::uint64_t frames, std::uint32_t rate) {
  // 4410 frames at 44100 Hz are 100 ms, so log10 gives 2 and the result is 0.5. Anything shorter
  // than 1 ms, zero frames included, gives 0. The rate must not be 0, which shape_descriptor
  // checks before it calls.
  return std::log10(std::max(static_cast<double>(frames) * 1000.0 / rate, 1.0)) / 4.0;
}

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

std::optional<std::vector<std::uint8_t>> ear_features(std::span<const std::uint8_t> tagger_part,
                                                      const analysis::SoundProfile& profile, double duration_secs) {
  // The range is tested in negated form so that a NaN duration, for which both comparisons are
  // false, is refused as well.
  if (!(duration_secs > 0 && duration_secs <= 2) || tagger_part.size() != kEarTaggerBytes) return std::nullopt;
  std::vector<std::uint8_t> ear(tagger_part.begin(), tagger_part.end());
  ear.reserve(kEarBytes);
  const float d = static_cast<float>(duration_secs);
  ear.push_back(byte_of(profile.low));
  ear.push_back(byte_of(profile.voice));
  ear.push_back(byte_of(profile.high));
  // Three decades from 20 Hz to 20 kHz: 2000 Hz gives log10(100) / 3 = 0.667, byte 170. The inner
  // max keeps a centroid of 0 out of the logarithm.
  ear.push_back(byte_of(std::log10(std::max(profile.centroid_hz, 20.0f) / 20.0f) / 3.0f));
  ear.push_back(byte_of(profile.noisiness));
  ear.push_back(byte_of(profile.punch_db / 60.0f));
  ear.push_back(byte_of(profile.active));
  ear.push_back(byte_of(profile.tonal));
  ear.push_back(byte_of(profile.width));
  // Length on a log scale from 10 ms (0) to the 2 s limit (1), since 2 / 0.01 = 200; 0.1 s gives 1
  // / 2.301 = 0.435, byte 111.
  ear.push_back(byte_of(std::log10(std::max(d, 0.01f) / 0.01f) / std::log10(200.0f)));
  return ear;
}

std::optional<std::vector<std::uint8_t>> shaped_ear(std::span<const std::uint8_t> ear, std::string_view shape,
                                                    double heard_secs) {
  if (ear.size() != kEarBytes) return std::nullopt;
  const auto bytes = decode_hex_text(shape);
  // An empty shape text decodes to zero bytes rather than failing, so this length test is what
  // refuses it. It also keeps the fixed indexes below within bounds.
  if (!bytes || bytes->size() != kToneBands + 5) return std::nullopt;
  std::vector<std::uint8_t> heard(ear.begin(), ear.end());
  heard.reserve(kShapedEarBytes);
  heard.insert(heard.end(), bytes->begin(), bytes->begin() + kToneBands);
  // The envelope's times as the shape scales them, no longer than the sound as the ear hears it: a drum left to
  // ring for six seconds is heard as one of two, and its decay must not tell the model otherwise.
  const double longest = std::log10(std::max(heard_secs * 1000.0, 1.0)) / 4.0;
  // The cap uses the scale of log_millis, so comparing bytes is the same as comparing times: a 6 s
  // decay is stored as 241, and with 2 s heard the cap is 210, so 210 is kept.
  const std::uint8_t cap = byte_of(longest);
  for (std::size_t i = kToneBands; i < kToneBands + 3; ++i) heard.push_back(std::min((*bytes)[i], cap));
  heard.push_back((*bytes)[kToneBands + 3]);
  return heard;
}

namespace {

// The shaped ear followed by the `count` bytes a descriptor's hex text holds; none unless both can be made.
std::optional<std::vector<std::uint8_t>> shaped_ear_and(std::span<const std::uint8_t> ear, std::string_view shape,
                                                        std::string_view more, std::size_t count, double heard_secs) {
  auto heard = shaped_ear(ear, shape, heard_secs);
  if (!heard) return std::nullopt;
  const auto bytes = decode_hex_text(more);
  // The exact count gives each caller one fixed result length: 70 + 7 = 77 bytes with the pitch,
  // 70 + 2 = 72 with the ring.
  if (!bytes || bytes->size() != count) return std::nullopt;
  heard->insert(heard->end(), bytes->begin(), bytes->end());
  return heard;
}

}  // namespace

std::optional<std::vector<std::uint8_t>> pitched_ear(std::span<const std::uint8_t> ear, std::string_view shape,
                                                     std::string_view pitch, double heard_secs) {
  return shaped_ear_and(ear, shape, pitch, kPitchBytes, heard_secs);
}

std::optional<std::vector<std::uint8_t>> ringed_ear(std::span<const std::uint8_t> ear, std::string_view shape,
                                                    std::string_view ring, double heard_secs) {
  return shaped_ear_and(ear, shape, ring, kRingBytes, heard_secs);
}

std::string ring_descriptor(const std::optional<analysis::HighRing>& ring) {
  if (!ring) return {};
  const std::uint8_t bytes[] = {byte_of(static_cast<double>(ring->peak_share)),
                                byte_of(static_cast<double>(ring->hold))};
  return hex_bytes(bytes);
}

std::string pitch_descriptor(const std::optional<analysis::LowPitch>& pitch) {
  if (!pitch) return {};
  std::vector<std::uint8_t> bytes;
  bytes.reserve(kPitchBytes);
  for (const float hz : pitch->hz) {
    // Five octaves up from 20 Hz: 80 Hz is two octaves, 0.4, byte 102. A window without a pitch is
    // written as 0 rather than left out, so the bytes after it keep their places.
    bytes.push_back(hz > 0 ? byte_of(std::log2(std::max(static_cast<double>(hz), 20.0) / 20.0) / 5.0) : 0);
  }
  bytes.push_back(byte_of(static_cast<double>(pitch->steadiness)));
  bytes.push_back(byte_of(std::log10(std::max(static_cast<double>(pitch->ring_secs) * 1000.0, 1.0)) / 4.0));
  return hex_bytes(bytes);
}

std::string look_descriptor(const analysis::SoundProfile& profile, std::optional<double> duration_secs) {
  if (!duration_secs || !(*duration_secs > 0) || !(profile.centroid_hz > 0)) return {};
  const double d = *duration_secs;
  // These scales differ from the ear's, so the bytes of the two can't be swapped: a punch of 15 dB
  // is 128 here, over 30 dB, but 64 in the ear, over 60 dB.
  const std::uint8_t bytes[] = {
      byte_of(static_cast<double>(profile.low)),
      byte_of(static_cast<double>(profile.voice)),
      byte_of(static_cast<double>(profile.high)),
      byte_of(std::log(std::max(static_cast<double>(profile.centroid_hz) / 60.0, 1.0)) / kLookBrightnessDivisor),
      byte_of(static_cast<double>(profile.noisiness)),
      byte_of(static_cast<double>(profile.punch_db) / 30.0),
      byte_of(static_cast<double>(profile.active)),
      byte_of(static_cast<double>(profile.tonal)),
      byte_of(std::log(std::max(d / 0.03, 1.0)) / kLookLengthDivisor),
  };
  return hex_bytes(bytes);
}

std::string shape_descriptor(std::span<const float> tone_db, const std::optional<audio::Envelope>& envelope,
                             std::optional<std::uint32_t> sample_rate, float width) {
  if (!envelope || !sample_rate || *sample_rate == 0 || tone_db.size() != kToneBands) return {};
  std::vector<std::uint8_t> bytes;
  bytes.reserve(kToneBands + 5);
  // Levels run from -60 dB (0) to 0 dB (255), so -30 dB gives 128; the sustain below uses the same
  // scale.
  for (const float band : tone_db) bytes.push_back(byte_of((static_cast<double>(band) + 60.0) / 60.0));
  bytes.push_back(byte_of(log_millis(envelope->attack_frames, *sample_rate)));
  bytes.push_back(byte_of(log_millis(envelope->decay_frames, *sample_rate)));
  bytes.push_back(byte_of(log_millis(envelope->tail_frames, *sample_rate)));
  bytes.push_back(byte_of((static_cast<double>(envelope->sustain_db) + 60.0) / 60.0));
  bytes.push_back(byte_of(static_cast<double>(width)));
  return hex_bytes(bytes);
}

std::string wave_descriptor(const audio::Waveform& waveform) {
  const std::size_t b = std::min(waveform.mins.size(), waveform.maxs.size());
  if (b == 0) return {};
  std::vector<std::uint8_t> bytes;
  bytes.reserve(kWaveBytes);
  for (std::size_t i = 0; i < kWaveBytes; ++i) {
    // Cell i covers the points from s up to but not including e. With 100 points the first cell
    // takes points 0 and 1. With only 10, s + 1 keeps each cell at least one point wide, so
    // neighbouring cells repeat a point instead of coming out empty.
    const std::size_t s = b * i / kWaveBytes;
    const std::size_t e = std::min(std::max(s + 1, b * (i + 1) / kWaveBytes), b);
    float peak = 0;
    for (std::size_t p = s; p < e; ++p) {
      for (const float v : {waveform.mins[p], waveform.maxs[p]}) {
        // A NaN point is skipped so it can't hide the other peaks of its cell; a cell with nothing
        // else stays at 0.
        if (!std::isnan(v)) peak = std::max(peak, std::fabs(v));
      }
    }
    bytes.push_back(byte_of(std::min(peak, 1.0f)));
  }
  return hex_bytes(bytes);
}

std::string hex_bytes(std::span<const std::uint8_t> bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string text;
  text.reserve(bytes.size() * 2);
  for (const std::uint8_t byte : bytes) {
    text.push_back(kDigits[byte >> 4]);
    text.push_back(kDigits[byte & 0x0f]);
  }
  return text;
}

// An empty text succeeds with zero bytes, so a caller that needs a certain length has to check the
// size itself.
std::optional<std::vector<std::uint8_t>> decode_hex_text(std::string_view text) {
  if (text.size() % 2 != 0) return std::nullopt;
  std::vector<std::uint8_t> bytes;
  bytes.reserve(text.size() / 2);
  for (std::size_t i = 0; i < text.size(); i += 2) {
    const int high = hex_digit(text[i]);
    const int low = hex_digit(text[i + 1]);
    // One bad digit rejects the whole text; no partly decoded bytes are returned.
    if (high < 0 || low < 0) return std::nullopt;
    bytes.push_back(static_cast<std::uint8_t>(high * 16 + low));
  }
  return bytes;
}

}  // namespace vorn::samples
