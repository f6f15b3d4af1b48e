#include "core/samples/descriptors.hpp"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace vorn::samples {
namespace {

analysis::SoundProfile plain_profile() {
  analysis::SoundProfile p;
  p.low = 0.5f;
  p.voice = 0.25f;
  p.high = 1.5f;  // clamped to 1
  p.centroid_hz = 20;
  p.noisiness = -1;  // clamped to 0
  p.punch_db = 30;   // 30 / 60
  p.active = NAN;    // counts as 0
  p.tonal = 1;
  p.width = 0;
  return p;
}

TEST(EarFeatures, AppendsTheProfileAndTheLengthToTheTaggerBytes) {
  const std::vector<std::uint8_t> tagger(40, 7);
  const auto ear = ear_features(tagger, plain_profile(), 2.0);
  ASSERT_TRUE(ear);
  ASSERT_EQ(ear->size(), 50u);
  EXPECT_EQ((*ear)[0], 7);
  EXPECT_EQ((*ear)[39], 7);
  const std::vector<std::uint8_t> tail(ear->begin() + 40, ear->end());
  // low, voice, high, brightness of 20 Hz, noisiness, punch, active, tonal, width, length of 2 s
  EXPECT_EQ(tail, (std::vector<std::uint8_t>{128, 64, 255, 0, 0, 128, 0, 255, 0, 255}));
}

TEST(EarFeatures, ExistsOnlyForSoundsUpToTwoSecondsWithAWholeTaggerPart) {
  const std::vector<std::uint8_t> tagger(40, 0);
  EXPECT_FALSE(ear_features(tagger, plain_profile(), 2.01));
  EXPECT_FALSE(ear_features(tagger, plain_profile(), 0.0));
  EXPECT_FALSE(ear_features(std::vector<std::uint8_t>(39, 0), plain_profile(), 1.0));
  EXPECT_FALSE(ear_features({}, plain_profile(), 1.0));
  const auto short_sound = ear_features(tagger, plain_profile(), 0.005);
  ASSERT_TRUE(short_sound);
  EXPECT_EQ(short_sound->back(), 0);  // 10 ms or less is the bottom of the length scale
}

TEST(LookDescriptor, ScalesBrightnessAndLengthOnTheirOwnRanges) {
  analysis::SoundProfile p = plain_profile();
  p.centroid_hz = 16000;
  const std::string at_30ms = look_descriptor(p, 0.03);
  ASSERT_EQ(at_30ms.size(), 18u);
  EXPECT_EQ(at_30ms.substr(6, 2), "ff");   // 16 kHz is the top of the brightness scale
  EXPECT_EQ(at_30ms.substr(10, 2), "ff");  // a punch of 30 dB tops its scale
  EXPECT_EQ(at_30ms.substr(16, 2), "00");  // 30 ms: bottom of the length scale
  EXPECT_EQ(look_descriptor(p, 20.0).substr(16, 2), "ff");
  EXPECT_EQ(look_descriptor(p, std::nullopt), "");
  EXPECT_EQ(look_descriptor(p, 0.0), "");
  p.centroid_hz = 0;
  EXPECT_EQ(look_descriptor(p, 1.0), "");
}

TEST(ShapeDescriptor, BandsEnvelopeAndWidth) {
  std::vector<float> tone(16, -30.0f);
  tone[0] = -70.0f;
  tone[15] = 3.0f;
  audio::Envelope envelope{48, 480'000, 48'000'000, -30.0f};  // 1 ms, 10 s and beyond at 48 kHz
  const std::string shape = shape_descriptor(tone, envelope, 48000, 1.0f);
  ASSERT_EQ(shape.size(), 42u);
  EXPECT_EQ(shape.substr(0, 2), "00");   // -70 dB
  EXPECT_EQ(shape.substr(2, 2), "80");   // -30 dB: 127.5 rounds away from zero
  EXPECT_EQ(shape.substr(30, 2), "ff");  // +3 dB
  EXPECT_EQ(shape.substr(32, 2), "00");  // attack of 1 ms
  EXPECT_EQ(shape.substr(34, 2), "ff");  // decay of 10 s
  EXPECT_EQ(shape.substr(36, 2), "ff");
  EXPECT_EQ(shape.substr(38, 2), "80");
  EXPECT_EQ(shape.substr(40, 2), "ff");
  EXPECT_EQ(shape_descriptor(tone, std::nullopt, 48000, 0), "");
  EXPECT_EQ(shape_descriptor(tone, envelope, 0, 0), "");
  EXPECT_EQ(shape_descriptor(tone, envelope, std::nullopt, 0), "");
  EXPECT_EQ(shape_descriptor(std::vector<float>(15, 0), envelope, 48000, 0), "");
}

TEST(ShapedEar, AppendsTheBandsAndTheEnvelopeCutToTheHeardLength) {
  const std::vector<std::uint8_t> ear(50, 9);
  std::vector<float> tone(16, -30.0f);
  tone[3] = 0.0f;
  // attack 10 ms, decay 5 s, tail 10 s and beyond, sustain -30 dB, width 1 (left to the ear)
  const audio::Envelope envelope{441, 220'500, 882'000, -30.0f};
  const std::string shape = shape_descriptor(tone, envelope, 44100, 1.0f);
  const struct {
    double heard_secs;
    std::uint8_t decay, tail;
  } cases[] = {
      {10.0, 236, 255},  // nothing cut: 5 s and 10 s on the shape's scale
      {2.0, 210, 210},   // a sound heard as two seconds long rings no longer than that
      {0.001, 0, 0},
  };
  for (const auto& c : cases) {
    const auto heard = shaped_ear(ear, shape, c.heard_secs);
    ASSERT_TRUE(heard) << c.heard_secs;
    ASSERT_EQ(heard->size(), kShapedEarBytes);
    EXPECT_EQ(std::vector<std::uint8_t>(heard->begin(), heard->begin() + 50), ear);
    EXPECT_EQ((*heard)[50], 128);                                                  // band 0 at -30 dB
    EXPECT_EQ((*heard)[53], 255);                                                  // band 3 at 0 dB
    EXPECT_EQ((*heard)[66], std::min<std::uint8_t>(64, c.decay)) << c.heard_secs;  // the attack of 10 ms
    EXPECT_EQ((*heard)[67], c.decay) << c.heard_secs;
    EXPECT_EQ((*heard)[68], c.tail) << c.heard_secs;
    EXPECT_EQ((*heard)[69], 128) << c.heard_secs;  // the sustain is no time: never cut
  }
  EXPECT_FALSE(shaped_ear(std::vector<std::uint8_t>(49, 0), shape, 1.0));
  EXPECT_FALSE(shaped_ear(ear, "", 1.0));  // a sound without an envelope has no shape
  EXPECT_FALSE(shaped_ear(ear, shape.substr(0, 40), 1.0));
  EXPECT_FALSE(shaped_ear(ear, std::string(42, 'x'), 1.0));
}

TEST(PitchDescriptor, LogFrequenciesSteadinessAndRing) {
  analysis::LowPitch pitch;
  pitch.hz = {640.0f, 40.0f, 20.0f, 10.0f, 0.0f};
  pitch.steadiness = 0.5f;
  pitch.ring_secs = 1.0f;
  // 640 Hz and above is 1; 40 Hz an octave of five above 20 Hz; below 20 Hz and no pitch at all are 0.
  EXPECT_EQ(pitch_descriptor(pitch),
            "ff33000000"
            "80"
            "bf");
  pitch.hz = {2000.0f, 80.0f, 80.0f, 80.0f, 80.0f};
  pitch.steadiness = 1.5f;
  pitch.ring_secs = 0.0f;
  EXPECT_EQ(pitch_descriptor(pitch),
            "ff66666666"
            "ff"
            "00");
  EXPECT_EQ(pitch_descriptor(analysis::LowPitch{}), "00000000000000");  // heard, with nothing low in it
  EXPECT_EQ(pitch_descriptor(std::nullopt), "");
}

TEST(PitchedEar, AppendsThePitchToTheShapedEar) {
  const std::vector<std::uint8_t> ear(50, 9);
  const std::string shape =
      shape_descriptor(std::vector<float>(16, -30.0f), audio::Envelope{441, 220'500, 882'000, -30.0f}, 44100, 1.0f);
  const std::string pitch = "0102030405fe07";
  const auto heard = pitched_ear(ear, shape, pitch, 2.0);
  ASSERT_TRUE(heard);
  ASSERT_EQ(heard->size(), kPitchedEarBytes);
  EXPECT_EQ(std::vector<std::uint8_t>(heard->begin(), heard->begin() + 70), shaped_ear(ear, shape, 2.0).value());
  EXPECT_EQ(std::vector<std::uint8_t>(heard->begin() + 70, heard->end()),
            (std::vector<std::uint8_t>{1, 2, 3, 4, 5, 254, 7}));
  EXPECT_FALSE(pitched_ear(ear, shape, "", 2.0));  // a sound never listened to has no pitch
  EXPECT_FALSE(pitched_ear(ear, shape, pitch.substr(0, 12), 2.0));
  EXPECT_FALSE(pitched_ear(ear, shape, pitch + "00", 2.0));
  EXPECT_FALSE(pitched_ear(ear, shape, "0102030405fe0g", 2.0));
  EXPECT_FALSE(pitched_ear(ear, "", pitch, 2.0));
  EXPECT_FALSE(pitched_ear(std::vector<std::uint8_t>(49, 0), shape, pitch, 2.0));
}

TEST(RingDescriptor, ThePeakShareAndTheHoldAsBytes) {
  EXPECT_EQ(ring_descriptor(analysis::HighRing{0.5f, 1.0f}), "80ff");
  EXPECT_EQ(ring_descriptor(analysis::HighRing{1.5f, -0.2f}), "ff00");
  EXPECT_EQ(ring_descriptor(analysis::HighRing{}), "0000");  // heard, with a silent high band
  EXPECT_EQ(ring_descriptor(std::nullopt), "");
}

TEST(RingedEar, AppendsTheRingToTheShapedEar) {
  const std::vector<std::uint8_t> ear(50, 9);
  const std::string shape =
      shape_descriptor(std::vector<float>(16, -30.0f), audio::Envelope{441, 220'500, 882'000, -30.0f}, 44100, 1.0f);
  const std::string ring = "a1fe";
  const auto heard = ringed_ear(ear, shape, ring, 2.0);
  ASSERT_TRUE(heard);
  ASSERT_EQ(heard->size(), kRingedEarBytes);
  EXPECT_EQ(std::vector<std::uint8_t>(heard->begin(), heard->begin() + 70), shaped_ear(ear, shape, 2.0).value());
  EXPECT_EQ(std::vector<std::uint8_t>(heard->begin() + 70, heard->end()), (std::vector<std::uint8_t>{0xa1, 0xfe}));
  EXPECT_FALSE(ringed_ear(ear, shape, "", 2.0));  // a sound never listened to has no ring
  EXPECT_FALSE(ringed_ear(ear, shape, "a1", 2.0));
  EXPECT_FALSE(ringed_ear(ear, shape, "a1fe00", 2.0));
  EXPECT_FALSE(ringed_ear(ear, shape, "a1fg", 2.0));
  EXPECT_FALSE(ringed_ear(ear, "", ring, 2.0));
  EXPECT_FALSE(ringed_ear(std::vector<std::uint8_t>(49, 0), shape, ring, 2.0));
}

TEST(WaveDescriptor, ShortOutlinesRepeatTheirPointsAcrossNeighbouringBytes) {
  audio::Waveform w;
  for (int i = 0; i < 10; ++i) {
    w.mins.push_back(-0.1f * static_cast<float>(i));
    w.maxs.push_back(0.05f * static_cast<float>(i));
  }
  w.mins[9] = NAN;  // passed over; the max of that point still counts
  w.maxs[9] = 2.0f;
  const std::string wave = wave_descriptor(w);
  ASSERT_EQ(wave.size(), 96u);
  const auto byte_at = [&](std::size_t i) { return std::stoi(wave.substr(i * 2, 2), nullptr, 16); };
  EXPECT_EQ(byte_at(0), 0);
  EXPECT_EQ(byte_at(4), 0);                        // bytes 0 to 4 all read point 0
  EXPECT_EQ(byte_at(5), std::lround(0.1 * 255));   // byte 5 reads point 1
  EXPECT_EQ(byte_at(47), 255);                     // the last point, clamped at full scale
  EXPECT_EQ(byte_at(24), std::lround(0.5 * 255));  // point 5: |-0.5|
  EXPECT_EQ(wave_descriptor({}), "");
}

TEST(HexText, RoundTripsAndRefusesWhatIsNotHex) {
  const std::vector<std::uint8_t> bytes{0x00, 0xab, 0xff};
  EXPECT_EQ(hex_bytes(bytes), "00abff");
  EXPECT_EQ(decode_hex_text("00ABff"), bytes);
  EXPECT_EQ(decode_hex_text(""), std::vector<std::uint8_t>{});
  EXPECT_FALSE(decode_hex_text("abc"));
  EXPECT_FALSE(decode_hex_text("0g"));
  EXPECT_FALSE(decode_hex_text(" 1"));
}

}  // namespace
}  // namespace vorn::samples
