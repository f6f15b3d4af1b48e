#include "core/samples/analyse.hpp"

#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/samples/descriptors.hpp"

namespace vorn::samples {
namespace {

using lexicon::Confidence;

// An asset as the sample scan makes it: read audio of `secs` seconds at 44.1 kHz, and, with `heard`, the sound's
// features with what the tagger heard and a plain profile that no profile rule names.
scan::Asset sample_asset(std::string rel_path, std::optional<double> secs,
                         std::vector<analysis::HeardSound> heard = {}) {
  scan::Asset a;
  a.id = "id-" + rel_path;
  a.rel_path = rel_path;
  a.abs_path = "/lib/" + rel_path;
  a.file_name = rel_path.substr(rel_path.rfind('/') == std::string::npos ? 0 : rel_path.rfind('/') + 1);
  a.kind = scan::AssetKind::Audio;
  a.audio = audio::AudioInfo{};
  a.audio->duration_secs = secs;
  a.audio->sample_rate = 44100;
  a.audio->channels = 2;
  a.stats = audio::AudioStats{};
  a.stats->peak = 0.9f;
  a.stats->loudest_rms = 0.5f;
  analysis::SoundFeatures f;
  f.heard = std::move(heard);
  f.profile.centroid_hz = 1000;
  f.profile.active = 0.2f;
  a.features = f;
  return a;
}

TEST(AnalyseSample, PackIsTheFirstFolder) {
  EXPECT_EQ(analyse_sample(sample_asset("kick 01.wav", 0.3)).pack, std::nullopt);
  const auto item = analyse_sample(sample_asset("Kicks/Hard/kick 01.wav", 0.3));
  EXPECT_EQ(item.pack, "Kicks");
  EXPECT_EQ(item.sample_class, SampleClass::Kick);
  EXPECT_EQ(item.reason, "Named \u201ckick\u201d");
  EXPECT_EQ(item.confidence, Confidence::High);
  EXPECT_EQ(item.suggested_name, "Kick - 01");
}

TEST(AnalyseSample, ATempoInTheNameMakesALoopOnlyWhenLongEnough) {
  const auto loop = analyse_sample(sample_asset("Kick 120bpm.wav", 1.5));
  EXPECT_EQ(loop.sample_class, SampleClass::Loop);
  EXPECT_EQ(loop.reason, "Named as a loop");
  EXPECT_EQ(loop.confidence, Confidence::High);
  EXPECT_EQ(loop.bpm, 120.0f);
  EXPECT_EQ(loop.bpm_confidence, Confidence::High);
  EXPECT_EQ(loop.loop_part, "Drum");
  const auto hit = analyse_sample(sample_asset("Kick 120bpm.wav", 0.8));
  EXPECT_EQ(hit.sample_class, SampleClass::Kick);
  EXPECT_EQ(hit.confidence, Confidence::High);
  EXPECT_EQ(hit.bpm, 120.0f);
  EXPECT_EQ(hit.loop_part, std::nullopt);
}

TEST(AnalyseSample, AWeakKeywordIsSureOnlyWithTheTaggerAgreeing) {
  const auto alone = analyse_sample(sample_asset("rim 2.wav", 0.2));
  EXPECT_EQ(alone.sample_class, SampleClass::Snare);
  EXPECT_EQ(alone.confidence, Confidence::Medium);
  const auto heard = analyse_sample(sample_asset("rim 2.wav", 0.2, {{"Snare drum", 0.4f}}));
  EXPECT_EQ(heard.confidence, Confidence::High);
}

TEST(AnalyseSample, TheTaggerNamesWhatTheNameDoesNot) {
  const struct {
    std::vector<analysis::HeardSound> heard;
    double secs;
    SampleClass expected;
    std::string reason;
    Confidence confidence;
  } cases[] = {
      {{{"Bass drum", 0.8f}}, 0.4, SampleClass::Kick, "Sounds like bass drum", Confidence::High},
      {{{"Percussion", 0.5f}, {"Clapping", 0.2f}}, 0.4, SampleClass::Perc, "Sounds like percussion", Confidence::Low},
      {{{"Singing", 0.2f}}, 1.0, SampleClass::VocalChop, "Sounds like singing", Confidence::Low},
      {{{"Singing", 0.2f}}, 3.0, SampleClass::Other, "Not clear enough to name", Confidence::Low},  // threshold 0.3
      {{{"Whoosh, swoosh, swish", 0.5f}},
       1.0,
       SampleClass::Fx,
       "Sounds like whoosh, swoosh, swish",
       Confidence::Medium},
  };
  for (const auto& c : cases) {
    const auto item = analyse_sample(sample_asset("hit.wav", c.secs, c.heard));
    EXPECT_EQ(item.sample_class, c.expected) << c.reason;
    EXPECT_EQ(item.reason, c.reason);
    EXPECT_EQ(item.confidence, c.confidence) << c.reason;
  }
}

TEST(AnalyseSample, FallsBackOnFoldersTheProfileAndTheLength) {
  const auto in_folder = analyse_sample(sample_asset("Claps/hit.wav", 0.3));
  EXPECT_EQ(in_folder.sample_class, SampleClass::Clap);
  EXPECT_EQ(in_folder.reason, "In a \u201cclaps\u201d folder");
  EXPECT_EQ(in_folder.confidence, Confidence::Medium);

  auto bright = sample_asset("hit.wav", 0.3);
  bright.features->profile.high = 0.7f;
  bright.features->profile.centroid_hz = 8000;
  const auto hat = analyse_sample(bright);
  EXPECT_EQ(hat.sample_class, SampleClass::Hat);
  EXPECT_EQ(hat.reason, "Bright and airy, like a hat");

  EXPECT_EQ(analyse_sample(sample_asset("take.wav", 10.0)).reason, "Long and not a loop: perhaps a song or stem");
  EXPECT_EQ(analyse_sample(sample_asset("take.wav", std::nullopt)).reason, "Not clear enough to name");
}

TEST(AnalyseSample, AnUnreadableFileIsNamedByItsNameAlone) {
  scan::Asset a = sample_asset("808 long.wav", 1.0);
  a.audio.reset();
  a.features.reset();
  a.stats.reset();
  a.issues.push_back(scan::measured_issue("empty", scan::Severity::Warning, "The file holds no audio."));
  const auto item = analyse_sample(a);
  EXPECT_EQ(item.sample_class, SampleClass::Bass808);
  EXPECT_EQ(item.reason, "Couldn't be read, so only the name was used");
  EXPECT_EQ(item.confidence, Confidence::Low);
  EXPECT_EQ(item.problem, "The file holds no audio.");
  EXPECT_EQ(item.level_db, std::nullopt);
}

TEST(AnalyseSample, ALoopWithoutATempoEstimateTakesOnlyAnUnambiguousBeatCount) {
  const auto padded = analyse_sample(sample_asset("pad loop.wav", 3.0));
  EXPECT_EQ(padded.sample_class, SampleClass::Loop);
  EXPECT_EQ(padded.bpm, std::nullopt);  // 4 and 8 beats give 80 and 160 BPM
  const auto one = analyse_sample(sample_asset("pad loop.wav", 2.5));
  EXPECT_EQ(one.bpm, 96.0f);  // only 4 beats fit: 96 BPM
  EXPECT_EQ(one.bpm_confidence, Confidence::Low);
}

TEST(AnalyseSample, ASoundThatRepeatsInWholeBarsIsALoopAtItsBarTempo) {
  auto a = sample_asset("groove 7.wav", 4.0);
  // A hit on every beat of 120 BPM: the onset strip (25 a second) and the beat strip (50 a second).
  for (int i = 0; i < 100; ++i) a.features->onsets.push_back(i % 25 == 0 || i % 25 == 12 ? 255 : 10);
  for (int i = 0; i < 200; ++i) a.features->beats.push_back(i % 25 == 0 ? 255 : 0);
  const auto item = analyse_sample(a);
  EXPECT_EQ(item.sample_class, SampleClass::Loop);
  EXPECT_EQ(item.reason, "Repeats itself in whole bars");
  ASSERT_TRUE(item.bpm);
  EXPECT_FLOAT_EQ(*item.bpm, 120.0f);
  EXPECT_EQ(item.bpm_confidence, Confidence::Medium);
  EXPECT_EQ(item.suggested_name, "Loop - groove 7 - 120 BPM");
}

TEST(AnalyseSample, TheKeyComesFromTheNameOrForPitchedClassesFromTheSound) {
  auto a = sample_asset("808 C.wav", 1.0);
  a.key = lexicon::MusicalKey{"C", lexicon::KeyMode::Major};
  EXPECT_EQ(analyse_sample(a).key_confidence, Confidence::High);
  auto heard = sample_asset("kick.wav", 0.4);
  heard.features->key =
      analysis::KeyEstimate{lexicon::MusicalKey{"A", lexicon::KeyMode::Minor}, {}, Confidence::Medium};
  EXPECT_EQ(analyse_sample(heard).key, std::nullopt);  // a drum has no key
  auto pitched = sample_asset("808 low.wav", 1.0);
  pitched.features->key = heard.features->key;
  EXPECT_EQ(analyse_sample(pitched).key, (lexicon::MusicalKey{"A", lexicon::KeyMode::Minor}));
}

TEST(AnalyseSample, LevelAndDescriptors) {
  auto a = sample_asset("kick.wav", 0.5);
  a.features->ear.assign(40, 10);
  a.features->tone.assign(16, -20.0f);
  a.stats->envelope = audio::Envelope{441, 4410, 44100, -12.0f};
  a.waveform = audio::Waveform{{-0.5f, -0.2f}, {0.5f, 0.1f}};
  a.features->low_pitch = analysis::LowPitch{{150.0f, 60.0f, 50.0f, 50.0f, 50.0f}, 0.9f, 1.0f};
  a.features->high_ring = analysis::HighRing{0.6f, 0.4f};
  const auto item = analyse_sample(a);
  EXPECT_EQ(item.level_db, -6.0f);
  EXPECT_EQ(item.peak, 0.9f);
  EXPECT_EQ(item.ear.size(), 100u);
  EXPECT_EQ(item.look.size(), 18u);
  EXPECT_EQ(item.shape.size(), 42u);
  EXPECT_EQ(item.wave.size(), 96u);
  EXPECT_EQ(item.pitch, pitch_descriptor(a.features->low_pitch));
  EXPECT_EQ(item.pitch.size(), 14u);
  EXPECT_EQ(item.ring, ring_descriptor(a.features->high_ring));
  EXPECT_EQ(item.ring.size(), 4u);
  a.stats->loudest_rms = 0;
  EXPECT_EQ(analyse_sample(a).level_db, std::nullopt);
}

TEST(LoopEvidence, HighForARepeatingStripLowForNoise) {
  std::vector<std::uint8_t> repeating;
  for (int i = 0; i < 100; ++i) repeating.push_back(i % 25 == 0 ? 255 : 0);
  EXPECT_GT(loop_evidence(repeating, 4.0, 2), 0.5);
  std::vector<std::uint8_t> noise;
  std::uint32_t x = 12345;
  for (int i = 0; i < 100; ++i) {
    x = x * 1103515245u + 12345u;
    noise.push_back(static_cast<std::uint8_t>(x >> 24));
  }
  EXPECT_LT(loop_evidence(noise, 4.0, 2), 0.15);
  EXPECT_EQ(loop_evidence(repeating, 0.6, 2), 0.0);  // fewer than 16 values a duration gives
}

TEST(FitLoopTempo, FindsTheWholeBeatCountNearTheEstimate) {
  const auto fit = fit_loop_tempo(119.0f, 4.0);  // 8 beats of 120 in 4 s
  ASSERT_TRUE(fit);
  EXPECT_TRUE(fit->fits);
  EXPECT_FLOAT_EQ(fit->bpm, 120.0f);
  const auto half = fit_loop_tempo(240.0f, 4.0);  // the estimate an octave high: 120 fills the loop
  ASSERT_TRUE(half);
  EXPECT_FLOAT_EQ(half->bpm, 120.0f);
  EXPECT_FALSE(fit_loop_tempo(0.0f, 4.0));
  EXPECT_FALSE(fit_loop_tempo(120.0f, 0.9));
}

}  // namespace
}  // namespace vorn::samples

namespace vorn::samples {
namespace {

// A model that answers `top` with probability near `p` for any ear: only its biases differ.
SoundClassModel model_answering(std::string top, float p,
                                std::vector<std::string> classes = {"Kick", "Snare", "Hat", "Clap", "Perc", "Other"}) {
  SoundClassModel m;
  m.classes = std::move(classes);
  const std::size_t k_count = m.classes.size();
  m.mean.assign(50, 0.0f);
  m.scale.assign(50, 1.0f);
  m.w.assign(k_count, std::vector<float>(50, 0.0f));
  const float rest = (1 - p) / static_cast<float>(k_count - 1);
  for (std::size_t k = 0; k < k_count; ++k) m.b.push_back(std::log(m.classes[k] == top ? p : rest));
  m.use_from = 0.71f;
  m.sure_from = 1.01f;
  return m;
}

// A short sound with an ear, which the tagger hears as a snare and whose profile says kick.
scan::Asset heard_hit(std::string name) {
  scan::Asset a = sample_asset(std::move(name), 0.4, {{"Snare drum", 0.5f}});
  a.features->ear.assign(40, 20);
  a.features->profile.low = 0.8f;
  a.features->profile.centroid_hz = 100;
  return a;
}

TEST(AnalyseSampleWithModel, TheModelsClassComesAfterTheNameAndBeforeTheTagger) {
  const SoundClassModel kick = model_answering("Kick", 0.8f);
  const auto heard = analyse_sample(heard_hit("hit.wav"), &kick);
  EXPECT_EQ(heard.sample_class, SampleClass::Kick);
  EXPECT_EQ(heard.reason, "Sounds like a kick");
  EXPECT_EQ(heard.confidence, Confidence::Medium);
  const auto named = analyse_sample(heard_hit("snare 3.wav"), &kick);
  EXPECT_EQ(named.sample_class, SampleClass::Snare);  // a name keyword beats the model
}

TEST(AnalyseSampleWithModel, TheModelIsAskedWhenTheTaggerHearsAVoiceAnEffectOrAn808) {
  const std::vector<std::string> classes = {"Kick", "808", "Vocal Chop", "FX", "Other"};
  const struct {
    std::string label;  // what the tagger hears, sure of it
    std::string model_top;
    float p;
    SampleClass want;
  } cases[] = {
      {"Speech", "FX", 0.8f, SampleClass::Fx},         // a synthetic sweep the tagger takes for a voice
      {"Speech", "FX", 0.5f, SampleClass::VocalChop},  // an unsure model leaves it to the tagger
      {"Speech", "Vocal Chop", 0.8f, SampleClass::VocalChop},
      {"Explosion", "Vocal Chop", 0.8f, SampleClass::VocalChop},
      {"Explosion", "Kick", 0.5f, SampleClass::Fx},
  };
  for (const auto& c : cases) {
    const SoundClassModel model = model_answering(c.model_top, c.p, classes);
    scan::Asset a = sample_asset("take 1.wav", 0.4, {{c.label, 0.8f}});
    a.features->ear.assign(40, 20);
    const auto item = analyse_sample(a, &model);
    EXPECT_EQ(item.sample_class, c.want) << c.label << " / " << c.model_top << " " << c.p;
  }
}

TEST(AnalyseSampleWithModel, AnUnsureGuessOutweighsAProfileRuleItDisagreesWith) {
  const std::vector<std::string> classes = {"Snare", "Clap", "FX", "Other"};
  const struct {
    std::string model_top;
    float p;  // below `use_from`
    SampleClass want;
  } cases[] = {
      {"FX", 0.6f, SampleClass::Fx},
      {"Snare", 0.6f, SampleClass::Snare},  // agreeing: the profile's own reason stands
      {"FX", 0.45f, SampleClass::Snare},    // too unsure to count
      {"Other", 0.6f, SampleClass::Snare},  // an unsure Other is no veto
  };
  for (const auto& c : cases) {
    const SoundClassModel model = model_answering(c.model_top, c.p, classes);
    // A short voiced mid-range sound, which the profile takes for a snare or clap.
    scan::Asset a = sample_asset("take 2.wav", 0.3);
    a.features->ear.assign(40, 20);
    a.features->profile.voice = 0.7f;
    a.features->profile.centroid_hz = 2000;
    a.features->profile.noisiness = 0.5f;
    const auto item = analyse_sample(a, &model);
    EXPECT_EQ(item.sample_class, c.want) << c.model_top << " " << c.p;
    EXPECT_EQ(item.confidence, Confidence::Low) << c.model_top << " " << c.p;
    if (c.want == SampleClass::Snare) {
      EXPECT_EQ(item.reason, "A short mid-range hit, like a snare or clap");
    } else {
      EXPECT_EQ(item.reason, "Perhaps fx (60% sure)");
    }
  }
}

TEST(AnalyseSampleWithModel, AOneShotPastTheEarsLengthIsStillHeardButKeepsNoEar) {
  const SoundClassModel hat = model_answering("Hat", 0.8f);
  const struct {
    double secs;
    SampleClass want;
    std::string reason;
  } cases[] = {
      {2.5, SampleClass::Hat, "Sounds like a hat or cymbal"},  // a cymbal left to ring
      {8.0, SampleClass::Hat, "Sounds like a hat or cymbal"},
      {8.5, SampleClass::Other, "Long and not a loop: perhaps a song or stem"},  // too long to be asked
  };
  for (const auto& c : cases) {
    auto long_sound = sample_asset("take 7.wav", c.secs);
    long_sound.features->ear.assign(40, 20);
    const auto item = analyse_sample(long_sound, &hat);
    EXPECT_EQ(item.sample_class, c.want) << c.secs;
    EXPECT_EQ(item.reason, c.reason) << c.secs;
    EXPECT_TRUE(item.ear.empty()) << c.secs;
  }
  // Without the tagger's part there is nothing to hear it by.
  const auto unheard = analyse_sample(sample_asset("take 8.wav", 3.0), &hat);
  EXPECT_EQ(unheard.reason, "Not clear enough to name");
  // The model's Other still says "a note, not a drum" of a long sound the tagger takes for a drum.
  const SoundClassModel other = model_answering("Other", 0.8f);
  auto ringing = sample_asset("take 9.wav", 4.0, {{"Snare drum", 0.5f}});
  ringing.features->ear.assign(40, 20);
  EXPECT_EQ(analyse_sample(ringing, &other).reason, "A pitched note, not a drum");
}

TEST(AnalyseSampleWithModel, ALoopTooShortToBeFoundRepeatingIsHeardByTheModel) {
  const std::vector<std::string> classes = {"Kick", "Snare", "FX", "Loop", "Other"};
  const struct {
    double secs;
    float estimate;  // the tempo estimate, an octave low
    float p;
    SampleClass want;
    std::string reason;
    std::optional<float> bpm;
  } cases[] = {
      {1.6, 75, 0.8f, SampleClass::Loop, "Sounds like a loop", 150.0f},             // one bar of 150 BPM
      {1.6, 75, 0.6f, SampleClass::Snare, "Sounds like snare drum", std::nullopt},  // unsure: the tagger's word
      {4.0, 60, 0.8f, SampleClass::Loop, "Sounds like a loop", 120.0f},  // past the ear's length, heard all the same
  };
  for (const auto& c : cases) {
    const SoundClassModel model = model_answering("Loop", c.p, classes);
    scan::Asset a = sample_asset("take 4.wav", c.secs, {{"Snare drum", 0.5f}});
    a.features->ear.assign(40, 20);
    a.features->tempo = analysis::TempoEstimate{};
    a.features->tempo->bpm = c.estimate;
    const auto item = analyse_sample(a, &model);
    EXPECT_EQ(item.sample_class, c.want) << c.secs << " " << c.p;
    EXPECT_EQ(item.reason, c.reason) << c.secs << " " << c.p;
    EXPECT_EQ(item.bpm, c.bpm) << c.secs << " " << c.p;
    // A loop the model hears takes its part from what the tagger heard, as any loop found by its sound.
    if (c.want == SampleClass::Loop) {
      EXPECT_EQ(item.loop_part, "Drum") << c.secs << " " << c.p;
    }
  }
}

// A model of the ear with its shape that hears only the shape's decay byte: a short decay is a kick, one of about
// two seconds percussion, one far longer a note.
SoundClassModel decay_model() {
  SoundClassModel m;
  m.format = 3;
  m.classes = {"Kick", "Perc", "Other"};
  m.mean.assign(70, 0.0f);
  m.scale.assign(70, 1.0f);
  m.w.assign(3, std::vector<float>(70, 0.0f));
  m.w[1][67] = 50.0f;
  m.w[2][67] = 150.0f;
  m.b = {0.0f, -40.0f, -130.5f};
  m.use_from = 0.71f;
  m.sure_from = 1.01f;
  return m;
}

TEST(AnalyseSampleWithModel, AModelOfTheShapedEarHearsTheDecayNoLongerThanTheEarsLength) {
  const SoundClassModel model = decay_model();
  const struct {
    double secs;
    std::optional<double> decay_secs;  // none: no envelope, so no shape
    SampleClass want;
    std::string reason;
  } cases[] = {
      {0.5, 0.02, SampleClass::Kick, "Sounds like a kick"},
      {2.0, 2.0, SampleClass::Perc, "Sounds like percussion"},
      // Heard as a sound of two seconds, as its ear is: five seconds of decay would make it a note.
      {6.0, 5.0, SampleClass::Perc, "Sounds like percussion"},
      {0.5, std::nullopt, SampleClass::Snare, "Sounds like snare drum"},  // unheard: the tagger's word
  };
  for (const auto& c : cases) {
    scan::Asset a = sample_asset("take 5.wav", c.secs, {{"Snare drum", 0.5f}});
    a.features->ear.assign(40, 20);
    a.features->tone.assign(16, -20.0f);
    if (c.decay_secs) {
      const auto frames = static_cast<std::uint64_t>(*c.decay_secs * 44100);
      a.stats->envelope = audio::Envelope{441, frames, frames, -12.0f};
    }
    const auto item = analyse_sample(a, &model);
    EXPECT_EQ(item.sample_class, c.want) << c.secs;
    EXPECT_EQ(item.reason, c.reason) << c.secs;
    EXPECT_EQ(item.ear.size(), c.secs <= 2 ? 100u : 0u) << c.secs;  // the ear kept is the 50-byte one
  }
}

// A model of `format` over `inputs` bytes that hears only byte `heard`: the first class when it is low, the second
// when it is high (the third never wins).
SoundClassModel one_byte_model(unsigned format, std::vector<std::string> classes, std::size_t inputs,
                               std::size_t heard) {
  SoundClassModel m;
  m.format = format;
  m.classes = std::move(classes);
  m.mean.assign(inputs, 0.0f);
  m.scale.assign(inputs, 1.0f);
  m.w.assign(3, std::vector<float>(inputs, 0.0f));
  m.w[1][heard] = 60.0f;
  m.b = {0.0f, -30.0f, -20.0f};
  m.use_from = 0.71f;
  m.sure_from = 1.01f;
  return m;
}

// A model of the ear with its shape and pitch that hears only the pitch's steadiness: a low note that holds after
// its fall is an 808, one that dies a kick.
SoundClassModel steadiness_model() { return one_byte_model(4, {"Kick", "808", "Other"}, 77, 75); }

TEST(AnalyseSampleWithModel, AModelOfThePitchedEarHearsWhetherThePitchHolds) {
  const SoundClassModel pitched = steadiness_model();
  const SoundClassModel shaped = decay_model();
  const struct {
    const SoundClassModel* model;
    std::optional<float> steadiness;  // none: never listened to, so no pitch
    SampleClass want;
    std::string reason;
  } cases[] = {
      {&pitched, 0.95f, SampleClass::Bass808, "Sounds like an 808"},
      {&pitched, 0.1f, SampleClass::Kick, "Sounds like a kick"},
      {&pitched, std::nullopt, SampleClass::Snare, "Sounds like snare drum"},  // unheard: the tagger's word
      // A model of the shaped ear needs no pitch.
      {&shaped, std::nullopt, SampleClass::Kick, "Sounds like a kick"},
  };
  for (const auto& c : cases) {
    scan::Asset a = sample_asset("take 6.wav", 0.8, {{"Snare drum", 0.5f}});
    a.features->ear.assign(40, 20);
    a.features->tone.assign(16, -20.0f);
    a.stats->envelope = audio::Envelope{441, 882, 882, -12.0f};
    if (c.steadiness)
      a.features->low_pitch = analysis::LowPitch{{150.0f, 60.0f, 50.0f, 50.0f, 50.0f}, *c.steadiness, 0.7f};
    const auto item = analyse_sample(a, c.model);
    EXPECT_EQ(item.sample_class, c.want) << c.model->format << " " << c.steadiness.value_or(-1);
    EXPECT_EQ(item.reason, c.reason) << c.model->format << " " << c.steadiness.value_or(-1);
  }
}

// A model of the ear with its shape and ring that hears only how long the high band's strongest partials hold: a
// strike whose jingles ring on is percussion, one whose high band is moving noise a hat.
SoundClassModel ring_model() { return one_byte_model(5, {"Hat", "Perc", "Other"}, 72, 71); }

TEST(AnalyseSampleWithModel, AModelOfTheRingedEarHearsWhetherTheHighPartialsHold) {
  const SoundClassModel ringing = ring_model();
  const SoundClassModel pitched = steadiness_model();
  const struct {
    const SoundClassModel* model;
    std::optional<float> hold;  // none: never listened to, so no ring
    SampleClass want;
    std::string reason;
  } cases[] = {
      {&ringing, 0.9f, SampleClass::Perc, "Sounds like percussion"},
      {&ringing, 0.05f, SampleClass::Hat, "Sounds like a hat or cymbal"},
      {&ringing, std::nullopt, SampleClass::Snare, "Sounds like snare drum"},  // unheard: the tagger's word
      // A model of the pitched ear needs no ring.
      {&pitched, std::nullopt, SampleClass::Kick, "Sounds like a kick"},
  };
  for (const auto& c : cases) {
    scan::Asset a = sample_asset("take 7.wav", 0.8, {{"Snare drum", 0.5f}});
    a.features->ear.assign(40, 20);
    a.features->tone.assign(16, -20.0f);
    a.stats->envelope = audio::Envelope{441, 882, 882, -12.0f};
    a.features->low_pitch = analysis::LowPitch{{150.0f, 60.0f, 50.0f, 50.0f, 50.0f}, 0.1f, 0.7f};
    if (c.hold) a.features->high_ring = analysis::HighRing{0.5f, *c.hold};
    const auto item = analyse_sample(a, c.model);
    EXPECT_EQ(item.sample_class, c.want) << c.model->format << " " << c.hold.value_or(-1);
    EXPECT_EQ(item.reason, c.reason) << c.model->format << " " << c.hold.value_or(-1);
  }
}

TEST(AnalyseSampleWithModel, AnOtherFromTheModelVetoesDrumTagsAndDrumProfiles) {
  const SoundClassModel other = model_answering("Other", 0.8f);
  const auto item = analyse_sample(heard_hit("hit.wav"), &other);
  EXPECT_EQ(item.sample_class, SampleClass::Other);
  EXPECT_EQ(item.reason, "A pitched note, not a drum");
  EXPECT_EQ(item.confidence, Confidence::Medium);
}

TEST(AnalyseSampleWithModel, AnUnsureModelIsOnlyAGuessAfterEveryOtherWitness) {
  const struct {
    float p;
    std::string reason;
  } cases[] = {{0.70f, "Perhaps clap (70% sure)"}, {0.45f, "Not clear enough to name"}};
  for (const auto& c : cases) {
    const SoundClassModel clap = model_answering("Clap", c.p);
    auto plain = sample_asset("hit.wav", 0.4);
    plain.features->ear.assign(40, 20);
    const auto item = analyse_sample(plain, &clap);
    EXPECT_EQ(item.reason, c.reason) << c.p;
    EXPECT_EQ(item.confidence, Confidence::Low);
  }
  // From `use_from` on the model is used, and with these thresholds never sure.
  const SoundClassModel used = model_answering("Clap", 0.75f);
  auto plain = sample_asset("hit.wav", 0.4);
  plain.features->ear.assign(40, 20);
  const auto item = analyse_sample(plain, &used);
  EXPECT_EQ(item.reason, "Sounds like a clap");
  EXPECT_EQ(item.confidence, Confidence::Medium);
}

}  // namespace
}  // namespace vorn::samples
