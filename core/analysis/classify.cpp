/*
 * Sorts a sound into one of eight track groups, using measured features and, when there are enough
 * of them, a tagger's per-class scores. One constant table ties tagger classes to groups:
 * `tagger_terms` folds the scores through it into one strength per group, and `heard_sounds` uses
 * it to name what was heard. `classify_instrument` turns the features into soft rule scores
 * between 0 and 1, blends them with the strengths, and ranks the groups. The evidence gathered on
 * the way then supplies the wording of the reason. Nothing is kept between calls; the functions
 * share only constants.
 */
#include "core/analysis/classify.hpp"

#include "core/base/text.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cctype>
#include <cmath>

namespace vorn::analysis {

namespace {

// Each row holds an index into the tagger's score list, a name, a group and a weight. The weight
// scales the score before it counts for the group: 0.6 for "Breathing" gives 0.6 × 0.3 = 0.18.
// Classes without a row count for nothing. Indices must stay below `kTaggerClassCount`, because
// `tagger_terms` reads them without a bounds check. Row order settles ties wherever rows are
// sorted later.
constexpr TaggerClass kTaggerClasses[] = {
    {0, "Speech", lexicon::TrackGroup::Vocals, 0.8f},
    {1, "Male speech, man speaking", lexicon::TrackGroup::Vocals, 0.8f},
    {2, "Female speech, woman speaking", lexicon::TrackGroup::Vocals, 0.8f},
    {4, "Conversation", lexicon::TrackGroup::Vocals, 0.7f},
    {5, "Narration, monologue", lexicon::TrackGroup::Vocals, 0.8f},
    {7, "Speech synthesizer", lexicon::TrackGroup::Vocals, 0.5f},
    {8, "Shout", lexicon::TrackGroup::Vocals, 0.5f},
    {11, "Yell", lexicon::TrackGroup::Vocals, 0.5f},
    {14, "Screaming", lexicon::TrackGroup::Vocals, 0.5f},
    {15, "Whispering", lexicon::TrackGroup::Vocals, 0.6f},
    {16, "Laughter", lexicon::TrackGroup::Vocals, 0.4f},
    {26, "Sigh", lexicon::TrackGroup::Vocals, 0.4f},
    {27, "Singing", lexicon::TrackGroup::Vocals, 1.0f},
    {28, "Choir", lexicon::TrackGroup::Vocals, 1.0f},
    {29, "Yodeling", lexicon::TrackGroup::Vocals, 0.9f},
    {30, "Chant", lexicon::TrackGroup::Vocals, 0.8f},
    {31, "Mantra", lexicon::TrackGroup::Vocals, 0.8f},
    {32, "Male singing", lexicon::TrackGroup::Vocals, 1.0f},
    {33, "Female singing", lexicon::TrackGroup::Vocals, 1.0f},
    {34, "Child singing", lexicon::TrackGroup::Vocals, 1.0f},
    {35, "Synthetic singing", lexicon::TrackGroup::Vocals, 0.9f},
    {36, "Rapping", lexicon::TrackGroup::Vocals, 1.0f},
    {37, "Humming", lexicon::TrackGroup::Vocals, 0.9f},
    {40, "Whistling", lexicon::TrackGroup::Vocals, 0.6f},
    {41, "Breathing", lexicon::TrackGroup::Vocals, 0.3f},
    {62, "Finger snapping", lexicon::TrackGroup::Drums, 0.9f},
    {63, "Clapping", lexicon::TrackGroup::Drums, 0.9f},
    {65, "Heart murmur", lexicon::TrackGroup::Drums, 0.3f},
    {66, "Cheering", lexicon::TrackGroup::Fx, 0.9f},
    {67, "Applause", lexicon::TrackGroup::Fx, 0.9f},
    {69, "Crowd", lexicon::TrackGroup::Fx, 0.9f},
    {92, "Cowbell", lexicon::TrackGroup::Drums, 0.9f},
    {111, "Bird", lexicon::TrackGroup::Fx, 0.6f},
    {112, "Bird vocalization, bird call, bird song", lexicon::TrackGroup::Fx, 0.8f},
    {139, "Plucked string instrument", lexicon::TrackGroup::Guitars, 0.6f},
    {140, "Guitar", lexicon::TrackGroup::Guitars, 1.0f},
    {141, "Electric guitar", lexicon::TrackGroup::Guitars, 1.0f},
    {142, "Bass guitar", lexicon::TrackGroup::Bass, 1.0f},
    {143, "Acoustic guitar", lexicon::TrackGroup::Guitars, 1.0f},
    {144, "Steel guitar, slide guitar", lexicon::TrackGroup::Guitars, 1.0f},
    {145, "Tapping (guitar technique)", lexicon::TrackGroup::Guitars, 0.9f},
    {146, "Strum", lexicon::TrackGroup::Guitars, 0.9f},
    {147, "Banjo", lexicon::TrackGroup::Guitars, 0.9f},
    {148, "Sitar", lexicon::TrackGroup::Guitars, 0.8f},
    {149, "Mandolin", lexicon::TrackGroup::Guitars, 0.9f},
    {150, "Zither", lexicon::TrackGroup::Guitars, 0.6f},
    {151, "Ukulele", lexicon::TrackGroup::Guitars, 0.9f},
    {152, "Keyboard (musical)", lexicon::TrackGroup::Keys, 0.6f},
    {153, "Piano", lexicon::TrackGroup::Keys, 1.0f},
    {154, "Electric piano", lexicon::TrackGroup::Keys, 1.0f},
    {155, "Organ", lexicon::TrackGroup::Keys, 1.0f},
    {156, "Electronic organ", lexicon::TrackGroup::Keys, 1.0f},
    {157, "Hammond organ", lexicon::TrackGroup::Keys, 1.0f},
    {158, "Synthesizer", lexicon::TrackGroup::Synths, 1.0f},
    {159, "Sampler", lexicon::TrackGroup::Synths, 0.6f},
    {160, "Harpsichord", lexicon::TrackGroup::Keys, 1.0f},
    {161, "Percussion", lexicon::TrackGroup::Drums, 0.8f},
    {162, "Drum kit", lexicon::TrackGroup::Drums, 1.0f},
    {163, "Drum machine", lexicon::TrackGroup::Drums, 1.0f},
    {164, "Drum", lexicon::TrackGroup::Drums, 1.0f},
    {165, "Snare drum", lexicon::TrackGroup::Drums, 1.0f},
    {166, "Rimshot", lexicon::TrackGroup::Drums, 0.9f},
    {167, "Drum roll", lexicon::TrackGroup::Drums, 0.8f},
    {168, "Bass drum", lexicon::TrackGroup::Drums, 1.0f},
    {169, "Timpani", lexicon::TrackGroup::Drums, 0.8f},
    {170, "Tabla", lexicon::TrackGroup::Drums, 1.0f},
    {171, "Cymbal", lexicon::TrackGroup::Drums, 1.0f},
    {172, "Hi-hat", lexicon::TrackGroup::Drums, 1.0f},
    {173, "Wood block", lexicon::TrackGroup::Drums, 0.9f},
    {174, "Tambourine", lexicon::TrackGroup::Drums, 1.0f},
    {175, "Rattle (instrument)", lexicon::TrackGroup::Drums, 0.9f},
    {176, "Maraca", lexicon::TrackGroup::Drums, 1.0f},
    {177, "Gong", lexicon::TrackGroup::Drums, 0.7f},
    {178, "Tubular bells", lexicon::TrackGroup::Keys, 0.6f},
    {179, "Mallet percussion", lexicon::TrackGroup::Keys, 0.7f},
    {180, "Marimba, xylophone", lexicon::TrackGroup::Keys, 0.9f},
    {181, "Glockenspiel", lexicon::TrackGroup::Keys, 0.9f},
    {182, "Vibraphone", lexicon::TrackGroup::Keys, 0.9f},
    {183, "Steelpan", lexicon::TrackGroup::Drums, 0.7f},
    {184, "Orchestra", lexicon::TrackGroup::StringsBrass, 0.8f},
    {185, "Brass instrument", lexicon::TrackGroup::StringsBrass, 1.0f},
    {186, "French horn", lexicon::TrackGroup::StringsBrass, 1.0f},
    {187, "Trumpet", lexicon::TrackGroup::StringsBrass, 1.0f},
    {188, "Trombone", lexicon::TrackGroup::StringsBrass, 1.0f},
    {189, "Bowed string instrument", lexicon::TrackGroup::StringsBrass, 0.9f},
    {190, "String section", lexicon::TrackGroup::StringsBrass, 1.0f},
    {191, "Violin, fiddle", lexicon::TrackGroup::StringsBrass, 1.0f},
    {192, "Pizzicato", lexicon::TrackGroup::StringsBrass, 0.8f},
    {193, "Cello", lexicon::TrackGroup::StringsBrass, 1.0f},
    {194, "Double bass", lexicon::TrackGroup::Bass, 0.9f},
    {195, "Wind instrument, woodwind instrument", lexicon::TrackGroup::StringsBrass, 0.9f},
    {196, "Flute", lexicon::TrackGroup::StringsBrass, 1.0f},
    {197, "Saxophone", lexicon::TrackGroup::StringsBrass, 1.0f},
    {198, "Clarinet", lexicon::TrackGroup::StringsBrass, 1.0f},
    {199, "Harp", lexicon::TrackGroup::Keys, 0.8f},
    {205, "Chime", lexicon::TrackGroup::Keys, 0.5f},
    {206, "Wind chime", lexicon::TrackGroup::Fx, 0.5f},
    {208, "Harmonica", lexicon::TrackGroup::StringsBrass, 0.6f},
    {209, "Accordion", lexicon::TrackGroup::Keys, 0.8f},
    {210, "Bagpipes", lexicon::TrackGroup::StringsBrass, 0.9f},
    {211, "Didgeridoo", lexicon::TrackGroup::StringsBrass, 0.6f},
    {212, "Shofar", lexicon::TrackGroup::StringsBrass, 0.4f},
    {213, "Theremin", lexicon::TrackGroup::Vocals, 0.3f},
    {218, "Beatboxing", lexicon::TrackGroup::Vocals, 0.8f},
    {239, "Electronic music", lexicon::TrackGroup::Synths, 0.3f},
    {241, "Techno", lexicon::TrackGroup::Synths, 0.2f},
    {242, "Dubstep", lexicon::TrackGroup::Synths, 0.2f},
    {244, "Electronica", lexicon::TrackGroup::Synths, 0.2f},
    {246, "Ambient music", lexicon::TrackGroup::Synths, 0.3f},
    {250, "Flamenco", lexicon::TrackGroup::Guitars, 0.5f},
    {254, "Vocal music", lexicon::TrackGroup::Vocals, 0.8f},
    {255, "A capella", lexicon::TrackGroup::Vocals, 0.9f},
    {261, "Carnatic music", lexicon::TrackGroup::Vocals, 0.4f},
    {271, "Lullaby", lexicon::TrackGroup::Vocals, 0.5f},
    {272, "Video game music", lexicon::TrackGroup::Synths, 0.2f},
    {283, "Wind", lexicon::TrackGroup::Fx, 1.0f},
    {284, "Rustling leaves", lexicon::TrackGroup::Fx, 0.8f},
    {285, "Wind noise (microphone)", lexicon::TrackGroup::Fx, 0.8f},
    {287, "Thunder", lexicon::TrackGroup::Fx, 0.9f},
    {288, "Water", lexicon::TrackGroup::Fx, 0.8f},
    {289, "Rain", lexicon::TrackGroup::Fx, 1.0f},
    {291, "Rain on surface", lexicon::TrackGroup::Fx, 1.0f},
    {292, "Stream", lexicon::TrackGroup::Fx, 0.9f},
    {294, "Ocean", lexicon::TrackGroup::Fx, 1.0f},
    {295, "Waves, surf", lexicon::TrackGroup::Fx, 1.0f},
    {300, "Vehicle", lexicon::TrackGroup::Fx, 0.4f},
    {391, "Ringtone", lexicon::TrackGroup::Synths, 0.3f},
    {407, "Tick", lexicon::TrackGroup::Drums, 0.4f},
    {408, "Tick-tock", lexicon::TrackGroup::Drums, 0.4f},
    {426, "Explosion", lexicon::TrackGroup::Fx, 0.7f},
    {435, "Eruption", lexicon::TrackGroup::Fx, 0.4f},
    {436, "Boom", lexicon::TrackGroup::Fx, 0.6f},
    {457, "Sonar", lexicon::TrackGroup::Fx, 0.3f},
    {459, "Whoosh, swoosh, swish", lexicon::TrackGroup::Fx, 1.0f},
    {462, "Electronic tuner", lexicon::TrackGroup::Guitars, 0.25f},
    {467, "Slap, smack", lexicon::TrackGroup::Drums, 0.3f},
    {481, "Beep, bleep", lexicon::TrackGroup::Fx, 0.4f},
    {494, "Plop", lexicon::TrackGroup::Drums, 0.3f},
    {501, "Sine wave", lexicon::TrackGroup::Synths, 0.4f},
    {502, "Harmonic", lexicon::TrackGroup::Synths, 0.3f},
    {504, "Sound effect", lexicon::TrackGroup::Fx, 0.6f},
    {511, "Reverberation", lexicon::TrackGroup::Fx, 0.3f},
    {512, "Echo", lexicon::TrackGroup::Fx, 0.3f},
    {513, "Noise", lexicon::TrackGroup::Fx, 0.6f},
    {515, "Static", lexicon::TrackGroup::Fx, 0.6f},
    {517, "Distortion", lexicon::TrackGroup::Guitars, 0.5f},
    {520, "White noise", lexicon::TrackGroup::Fx, 0.7f},
    {521, "Pink noise", lexicon::TrackGroup::Fx, 0.7f},
};

// Sizes the arrays that are indexed by `TrackGroup`, so the enum's values must run from 0 to 7.
constexpr std::size_t kGroups = 8;
// Fewer scores than the full AudioSet ontology means some other network: its indices can't be trusted.
constexpr std::size_t kTaggerClassCount = 527;
// These three are indices into the score list and must agree with the rows of `kTaggerClasses`.
constexpr std::uint16_t kPluckedString = 139;
constexpr std::uint16_t kGuitar = 140;
constexpr std::uint16_t kBassGuitar = 142;
// Applied to the weighted score, and the score must exceed it; `kHeardFloor` applies to the raw
// score, which may equal it.
constexpr float kEvidenceFloor = 0.05f;
constexpr float kHeardFloor = 0.05f;

// Rises from 0 at lo to 1 at hi; not-a-number counts as 0.
float ramp(float x, float lo, float hi) {
  // Needs lo < hi. With lo = 0.2 and hi = 0.4, an x of 0.3 gives 0.5.
  const float v = (x - lo) / (hi - lo);
  // Checked before clamping, since `std::max` and `std::min` in this argument order would hand a
  // not-a-number straight through.
  if (std::isnan(v)) {
    return 0.0f;
  }
  return std::min(std::max(v, 0.0f), 1.0f);
}

// The mirror of `ramp`: 1 up to lo, 0 from hi on. Not-a-number therefore counts as 1 here, so such
// a value passes a `falling` condition but fails a `ramp` one.
float falling(float x, float lo, float hi) { return 1.0f - ramp(x, lo, hi); }

// A key whose signed order is the IEEE total order of the floats.
std::int32_t total_order_key(float x) {
  // Floats store sign and magnitude, so as plain integers the negative ones would sort backwards.
  // The arithmetic shift gives all ones for a negative value, and the mask then flips every bit
  // but the sign: −2 ends up below −1, and −0 just below +0. Non-negative values stay as they are.
  const auto bits = std::bit_cast<std::int32_t>(x);
  return bits ^ ((bits >> 31) & 0x7FFFFFFF);
}

// Ties the enum to the fixed positions in `classify_instrument`: 0 drums, 1 bass, 2 guitars, 3
// keys, 4 synths, 5 strings and brass, 6 vocals, 7 effects. Reordering the enum means reordering
// those too.
std::size_t group_index(lexicon::TrackGroup group) { return static_cast<std::size_t>(group); }

// A weighted score and the table row it came from. The pointer stays valid because the table has
// static storage.
struct Evidence {
  float w;
  const TaggerClass* row;
};

// Left at its defaults when there is no usable tagger output: all strengths 0 and no evidence,
// which the later formulas accept without a special case.
struct TaggerTerms {
  std::array<float, kGroups> strength{};
  std::vector<Evidence> evidence;
};

// Combines the weighted scores of each group as the root of their summed squares, so related
// classes support each other without adding up in full: 0.3 and 0.4 give 0.5, not 0.7. A strength
// can exceed 1. The caller must make sure that `scores` has at least `kTaggerClassCount` entries.
TaggerTerms tagger_terms(std::span<const float> scores, float low) {
  TaggerTerms terms;
  // A bass guitar is not also counted as a guitar.
  const bool bass_not_guitar =
      low > 0.35f && scores[kBassGuitar] >= 0.3f && 0.75f * scores[kGuitar] <= scores[kBassGuitar];
  std::array<float, kGroups> squares{};
  for (const auto& row : kTaggerClasses) {
    // Drops only the two general rows; specific ones such as "Electric guitar" still count. With
    // `low` at 0.5, a bass guitar score of 0.4 and a guitar score of 0.5, 0.75 × 0.5 = 0.375
    // doesn't exceed 0.4, so both rows are skipped.
    if (bass_not_guitar && (row.index == kPluckedString || row.index == kGuitar)) {
      continue;
    }
    const float w = scores[row.index] * row.weight;
    squares[group_index(row.group)] += w * w;
    // A not-a-number fails this test, so the evidence can be sorted later with a plain comparison.
    if (w > kEvidenceFloor) {
      terms.evidence.push_back({w, &row});
    }
  }
  for (std::size_t g = 0; g < kGroups; ++g) {
    terms.strength[g] = std::sqrt(squares[g]);
  }
  return terms;
}

}  // namespace

// A view of the static table, valid for the whole run of the program.
std::span<const TaggerClass> tagger_classes() { return kTaggerClasses; }

// Each rule below is a product of ramps, so one condition that fails completely brings it to 0,
// while `std::max` joins alternative ways to qualify. `band_shares` needs at least nine entries.
// The scores are optional, and a list that is too short is treated as if none were given.
std::optional<InstrumentGuess> classify_instrument(const SoundSummary& summary,
                                                   std::optional<std::span<const float>> scores) {
  const auto& b = summary.band_shares;
  const float tonal = summary.tonal_share;
  const float pitch = summary.median_pitch;
  const float glide = summary.glide_share;
  const float onsets = summary.onset_rate;
  const float attack = summary.attack_drop_db;
  const float pauses = summary.pauses_per_minute;
  const float variety = summary.pitch_variety;
  const float timbre = summary.timbre_variation;

  // All three must hold: a very short sound with a single onset or any tonal share is still
  // classified. The tagger's scores aren't consulted here.
  if (summary.active_share < 0.005f && summary.onset_count == 0 && tonal == 0.0f) {
    return std::nullopt;
  }
  // Band 2 counts half, as it straddles low and middle: shares of 0.2, 0.2 and 0.2 give 0.5.
  const float low = b[0] + b[1] + 0.5f * b[2];

  const bool tagged = scores && scores->size() >= kTaggerClassCount;
  TaggerTerms terms;
  float audio_weight = 0.0f;
  if (tagged) {
    terms = tagger_terms(*scores, low);
    // Zero comes first on purpose: `std::max` returns its first argument when the comparison
    // fails, so a not-a-number from `max_element` becomes 0. A strongest group of 0.2 gives a
    // weight of 0.25; from 0.3 on the weight is 0.
    const float strongest = std::max(0.0f, *std::max_element(terms.strength.begin(), terms.strength.end()));
    // The rules below count half when the tagger hears little, and not at all once it hears clearly.
    audio_weight = 0.5f * (1.0f - ramp(strongest, 0.1f, 0.3f));
  }
  const auto& t = terms.strength;

  // The first factor pulls the cue down only when the tagger puts drums well above bass and the
  // attack also drops sharply; without tagger scores it is 1. The last factor accepts either
  // varied pitch or a soft, sparse sound, so one long held note with variety 0.1, attack 2 and
  // onset rate 0.3 still gets the full 1 from it.
  const float changing_low_notes =
      (1.0f - ramp(t[0] - t[1], 0.15f, 0.3f) * ramp(attack, 5.0f, 8.0f)) * ramp(tonal, 0.25f, 0.5f) *
      ramp(low, 0.45f, 0.65f) * falling(pitch, 47.0f, 53.0f) *
      std::max(ramp(variety, 0.3f, 0.45f), falling(attack, 2.0f, 5.0f) * falling(onsets, 0.3f, 0.8f));
  // The counterpart of the cue above: it wants frequent onsets, and either a tonal sound whose
  // pitch hardly varies or a very sharp drop. The second way ignores tone and pitch, so an untuned
  // thump qualifies as well.
  const float repeated_low_hit =
      ramp(onsets, 0.3f, 0.8f) * ramp(low, 0.45f, 0.65f) *
      std::max(ramp(tonal, 0.2f, 0.4f) * falling(variety, 0.2f, 0.35f), ramp(attack, 10.0f, 18.0f));

  // How percussive the sound is, shared by the drum rules. A drop of 14 dB gives 0.5. A softer
  // sound can still reach 1 through steady pitch with many pauses.
  const float hit = std::max(ramp(attack, 8.0f, 20.0f), falling(variety, 0.3f, 0.5f) * ramp(pauses, 25.0f, 50.0f));
  // Single drums need a timbre that hardly changes; `kit` below asks for the opposite.
  const float steady_timbre = falling(timbre, 0.45f, 0.6f);
  // Kick, snare and hat differ mainly in where the energy lies: low bands with little on top, the
  // middle bands, or the top bands.
  const float kick = steady_timbre * falling(b[6] + b[7] + b[8], 0.15f, 0.3f) * ramp(b[0] + b[1], 0.35f, 0.6f) * hit;
  const float snare = falling(b[7] + b[8], 0.4f, 0.6f) * falling(tonal, 0.6f, 0.85f) *
                      falling(b[0] + b[1], 0.2f, 0.4f) * ramp(b[3] + b[4] + b[5] + b[6], 0.45f, 0.65f) * hit *
                      steady_timbre;
  // Band 6 counts half because the snare rule claims it too. Shares of 0.2 in each of bands 6, 7
  // and 8 give 0.5, which ramps to 0.6.
  const float hat =
      falling(b[0] + b[1], 0.2f, 0.4f) * hit * ramp(0.5f * b[6] + b[7] + b[8], 0.35f, 0.6f) * steady_timbre;
  // Overlaps the snare in bands 3 and 4, but here a tonal sound raises the score, where it lowers
  // the snare's.
  const float tom = falling(timbre, 0.4f, 0.6f) * ramp(b[2] + b[3] + b[4], 0.6f, 0.8f) * hit *
                    ramp(tonal, 0.35f, 0.75f) * falling(variety, 0.4f, 0.6f);
  // A full kit mixes different sounds, so changing timbre is the main sign. The floor of 0.6 keeps
  // the rule alive when no clear hit was measured: a timbre variation of 0.625 with no hit and
  // little glide gives 0.5 × 0.6 = 0.3.
  const float kit = ramp(timbre, 0.5f, 0.75f) * std::max(hit, 0.6f) * falling(glide, 0.6f, 0.8f);
  // The fallback for hits that match no particular drum, capped at 0.6 so that a clear match wins.
  const float percussion = 0.6f * hit * steady_timbre;
  // The best rule counts, not the sum, so a sound that resembles several drums gains nothing from
  // it.
  const float drums = std::max({kick, snare, hat, tom, kit, percussion});

  // Like `changing_low_notes`, but blind to the tagger, and it also demands little energy in bands
  // 6 to 8.
  const float bass = std::max(ramp(variety, 0.2f, 0.4f), falling(attack, 2.0f, 8.0f)) * ramp(tonal, 0.4f, 0.7f) *
                     ramp(b[0] + b[1] + b[2], 0.5f, 0.7f) * falling(pitch, 45.0f, 52.0f) *
                     falling(b[6] + b[7] + b[8], 0.1f, 0.25f);
  // The two pitch factors form a window that is fully open from 52 to 84. Glide is what separates
  // a voice from other tonal sounds in this range.
  const float vocals = falling(b[0] + b[1], 0.15f, 0.3f) * falling(pitch, 84.0f, 90.0f) * ramp(pitch, 45.0f, 52.0f) *
                       ramp(tonal, 0.45f, 0.7f) * ramp(glide, 0.35f, 0.55f);
  // Looks for what the other rules lack: no sharp attack, few onsets and almost no tone.
  const float fx = falling(attack, 6.0f, 10.0f) * falling(onsets, 0.5f, 1.5f) * falling(tonal, 0.05f, 0.2f);

  std::array<float, kGroups> score{};
  if (tagged) {
    // The low-note cue competes with the tagger's strength instead of adding to it, and it still
    // applies when `audio_weight` is 0. Only the general rule is added on top: strength 0.2 as the
    // strongest group, no cue and `drums` at 0.8 give 0.2 + 0.25 × 0.8 = 0.4.
    score[0] = std::max(t[0], 0.9f * repeated_low_hit) + audio_weight * drums;
    score[1] = std::max(t[1], 0.9f * changing_low_notes) + audio_weight * bass;
    // Guitars, keys, synths and strings rest on the tagger alone in this branch; their feature
    // rules exist only in the other one.
    score[2] = t[2];
    score[3] = t[3];
    score[4] = t[4];
    score[5] = t[5];
    score[6] = t[6] + audio_weight * vocals;
    score[7] = t[7] + audio_weight * fx;
  } else {
    const float mids = b[3] + b[4] + b[5];
    // A moderate attack, fully accepted from 4 to 12: softer sounds count as sustained, sharper
    // ones as hits.
    const float pluck = falling(attack, 12.0f, 16.0f) * ramp(attack, 2.0f, 4.0f) * falling(glide, 0.15f, 0.3f) *
                        ramp(tonal, 0.35f, 0.75f);
    const float guitars = ramp(b[2] + b[3], 0.4f, 0.6f) * pluck * ramp(variety, 0.5f, 0.7f);
    // Two ways in: plucked notes of varied pitch, or soft, sparse, steady chords in the middle
    // bands.
    const float keys = std::max(ramp(variety, 0.5f, 0.7f) * pluck * ramp(mids, 0.6f, 0.75f),
                                ramp(mids, 0.6f, 0.8f) * ramp(tonal, 0.35f, 0.75f) * falling(attack, 2.0f, 8.0f) *
                                    falling(glide, 0.1f, 0.2f) * falling(onsets, 0.5f, 1.0f));
    // Either a fast run of varied notes without much low end, or a slow, even pad. The pad needn't
    // be tonal, but the floor then limits it to 0.5.
    const float synths =
        std::max(falling(b[0] + b[1], 0.2f, 0.4f) * ramp(onsets, 4.0f, 6.0f) * ramp(tonal, 0.35f, 0.75f) *
                     ramp(variety, 0.5f, 0.7f),
                 std::max(ramp(tonal, 0.35f, 0.75f), 0.5f) * falling(onsets, 0.3f, 0.8f) * falling(attack, 2.0f, 8.0f) *
                     falling(glide, 0.1f, 0.2f) * falling(timbre, 0.3f, 0.5f));
    // The first way wants some glide, fully accepted from 0.3 to 0.55, above which the vocal rule
    // takes over. The second accepts little glide but asks for purer tone and varied pitch.
    const float strings_brass = std::max(
        ramp(tonal, 0.8f, 0.9f) * ramp(glide, 0.2f, 0.3f) * falling(glide, 0.55f, 0.7f) * falling(attack, 2.0f, 8.0f),
        ramp(variety, 0.4f, 0.6f) * ramp(tonal, 0.85f, 0.95f) * falling(glide, 0.25f, 0.4f) *
            falling(attack, 2.0f, 8.0f) * ramp(mids, 0.6f, 0.8f));
    // Cue and rule are added here, so these two groups can reach 1.9 while the others stop at 1.
    score[0] = 0.9f * repeated_low_hit + drums;
    score[1] = 0.9f * changing_low_notes + bass;
    score[2] = guitars;
    score[3] = keys;
    score[4] = synths;
    score[5] = strings_brass;
    score[6] = vocals;
    score[7] = fx;
  }

  InstrumentGuess guess;
  // Every group stays in the list, even at score 0, so reading the first two entries later is
  // always valid.
  for (std::size_t g = 0; g < kGroups; ++g) {
    guess.candidates.push_back({static_cast<lexicon::TrackGroup>(g), score[g]});
  }
  // The total order keeps the comparison consistent even for not-a-number, which a plain `>`
  // wouldn't, and `stable_sort` requires that. Equal scores keep enum order, so if all are 0 the
  // first group wins, with `Low` confidence.
  std::stable_sort(guess.candidates.begin(), guess.candidates.end(),
                   [](const auto& x, const auto& y) { return total_order_key(x.score) > total_order_key(y.score); });
  guess.group = guess.candidates[0].group;
  const float top = guess.candidates[0].score;
  const float lead = top - guess.candidates[1].score;
  // `High` is reserved for results backed by the tagger. A top of 0.6 with a lead of 0.15 gives
  // `Medium`, as does any untagged result, however strong, whose lead is at least 0.1.
  if (tagged && top >= 0.5f && lead >= 0.25f) {
    guess.confidence = lexicon::Confidence::High;
  } else if (top >= 0.25f && lead >= 0.1f) {
    guess.confidence = lexicon::Confidence::Medium;
  } else {
    guess.confidence = lexicon::Confidence::Low;
  }

  // Strongest first, so the names picked below are the best ones for the chosen group.
  std::stable_sort(terms.evidence.begin(), terms.evidence.end(),
                   [](const Evidence& x, const Evidence& y) { return x.w > y.w; });
  std::string names;
  int taken = 0;
  // Takes at most two names and skips rows of other groups, even stronger ones, so that the reason
  // supports the group that was chosen.
  for (const auto& e : terms.evidence) {
    if (taken == 2) {
      break;
    }
    if (e.row->group == guess.group) {
      if (taken > 0) {
        names += ", ";
      }
      names += e.row->name;
      ++taken;
    }
  }
  std::string& reason = guess.reason;
  if (taken > 0) {
    reason = "Sounds like " + ascii_lower(names);
  }
  // These cues are added whichever group won, after a semicolon if names came first. Without
  // tagger scores they are the only specific wording possible.
  for (const auto& [cue, value] : {std::pair{"low notes that change", changing_low_notes},
                                   std::pair{"the same low hit repeated", repeated_low_hit}}) {
    if (value > 0.5f) {
      if (!reason.empty()) {
        reason += "; ";
      }
      reason += cue;
    }
  }
  // Reached when no evidence fits the group and neither cue exceeds 0.5, so the reason is never
  // empty.
  if (reason.empty()) {
    reason = "From its pitch, tone and rhythm";
  }
  return guess;
}

// Uses raw scores, without the table's weights, and reports only classes that have a row.
std::vector<HeardSound> heard_sounds(std::span<const float> scores, std::size_t limit) {
  std::vector<HeardSound> heard;
  for (const auto& row : kTaggerClasses) {
    // The bounds check for each row lets a list of any length through, unlike
    // `classify_instrument`, which ignores short ones.
    if (row.index < scores.size() && scores[row.index] >= kHeardFloor) {
      heard.push_back({std::string(row.name), scores[row.index]});
    }
  }
  // Sorted before cutting, so that the limit drops the weakest; equal scores stay in table order.
  // A limit of 0 gives an empty list.
  std::stable_sort(heard.begin(), heard.end(), [](const HeardSound& a, const HeardSound& b) {
    return total_order_key(a.score) > total_order_key(b.score);
  });
  if (heard.size() > limit) {
    heard.resize(limit);
  }
  return heard;
}

}  // namespace vorn::analysis
