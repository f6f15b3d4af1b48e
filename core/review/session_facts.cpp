/*
 * Votes the tempo, key and sample rate that a set of files shares. The tempo and key votes first
 * pool the drum or tonal files into one estimate, then let each file vote by its name or, failing
 * that, by its own sound, unless the pool already speaks for it. The weights add up to a support
 * and a share, which set the confidence; a strong enough rival lowers it and adds a warning.
 * Tempos an octave apart support each other, and a key gains half the weight of its relative.
 * Nothing is kept between calls.
 */
#include "core/review/session_facts.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <map>
#include <string>
#include <tuple>

#include <fmt/format.h>

#include "core/analysis/chroma.hpp"
#include "core/analysis/tempo.hpp"
#include "core/base/text.hpp"
#include "core/lexicon/tempo_key.hpp"

namespace vorn::review {

namespace {

// A name outweighs one file's own sound, except a drum or reference file heard with high
// confidence, which reaches 2.0 × 2.0 = 4.0. A pooled vote of high confidence, at 6.0, equals two
// names.
constexpr float kNameWeight = 3.0f;
constexpr std::array<float, 3> kOwnWeight = {0.3f, 1.0f, 2.0f};     // by confidence low, medium, high
constexpr std::array<float, 3> kPooledWeight = {0.9f, 3.0f, 6.0f};  // by confidence low, medium, high
constexpr float kOwnFactorDrumsReference = 2.0f;

// log2(1.015) in single precision: the same tempo, or an octave of it, within 1.5 %.
constexpr float kTempoTolerance = 0.021479707f;
// The window from 0.75 to 1.5 times the candidate is exactly one octave wide, so doubling a tempo
// from below it or halving one from above it can't jump past the other end.
constexpr float kFoldLow = 0.75f;
constexpr float kFoldHigh = 1.5f;

constexpr float kHighSupport = 4.0f;
constexpr float kHighShare = 0.6f;
constexpr float kMediumShare = 0.4f;
constexpr float kMediumSupport = 1.5f;
constexpr float kWarnShare = 0.2f;
constexpr float kLowShare = 0.4f;
// Lower bound for a divisor, so that a total weight of zero can't cause a division by zero.
constexpr float kSmallestWeight = 0.000001f;

constexpr std::size_t kOverlapFrames = 500;
// `beats_from` counts blocks of this many frames: a strip with `beats_from` 3 starts at frame 150.
constexpr std::size_t kActivationBlock = 50;
// The limits keep the log-odds finite when the mean is exactly 0 or 1. At 0.002 they come to about
// -6.2, so a frame no strip covers, at -6.0, reads much like a frame where a beat is very
// unlikely.
constexpr float kProbabilityLow = 0.002f;
constexpr float kProbabilityHigh = 0.998f;
constexpr float kUncoveredLogOdds = -6.0f;
constexpr float kOnsetFramesPerSecond = 25.0f;
// The onset tempo estimator only calls a tempo sure with more than 12 of contrast; a pooled strip is given exactly
// 12, so it is taken but never called sure: summed strips of several drums blur what one clean strip shows.
constexpr float kPooledOnsetContrast = 12.0f;

constexpr float kRelativeKeyWeight = 0.5f;

// Uses the enumerator's number as the index, so Confidence has to stay numbered low, medium, high
// from 0 to match the tables.
float by_confidence(const std::array<float, 3>& table, lexicon::Confidence c) {
  return table[static_cast<std::size_t>(c)];
}

// Support is an amount of weight and share a part of the whole, and both must be high enough. One
// name alone has support 3.0 and share 1.0, which is Medium; two agreeing names reach 6.0 and
// High. A single vote of weight 1.0 stays Low even when nothing opposes it.
lexicon::Confidence level_of(float support, float share) {
  if (support >= kHighSupport && share >= kHighShare) return lexicon::Confidence::High;
  if (share >= kMediumShare && support >= kMediumSupport) return lexicon::Confidence::Medium;
  return lexicon::Confidence::Low;
}

lexicon::Confidence raised(lexicon::Confidence c) {
  return c == lexicon::Confidence::Low ? lexicon::Confidence::Medium : lexicon::Confidence::High;
}

// What a competing vote with this share does to the level; true when it is worth a warning.
bool apply_competition(lexicon::Confidence& level, float competing_share) {
  // Written as a negated comparison so that a share that is not a number counts as no competition.
  // From 0.2 the level is capped at Medium, and from 0.4 it drops to Low whatever it was.
  if (!(competing_share >= kWarnShare)) return false;
  level = competing_share >= kLowShare ? lexicon::Confidence::Low : std::min(level, lexicon::Confidence::Medium);
  return true;
}

std::string_view verb_for(std::size_t count) { return count == 1 ? "says" : "say"; }

float round_tenth(float value) { return std::round(value * 10.0f) / 10.0f; }

bool is_drums(const scan::Asset& a) { return a.label.group == lexicon::TrackGroup::Drums; }

bool is_eligible_drum(const scan::Asset& a) {
  return is_drums(a) && a.features && (!a.features->beats.empty() || !a.features->onsets.empty());
}

bool is_tonal_group(lexicon::TrackGroup g) {
  return g == lexicon::TrackGroup::Bass || g == lexicon::TrackGroup::Guitars || g == lexicon::TrackGroup::Keys ||
         g == lexicon::TrackGroup::Synths || g == lexicon::TrackGroup::StringsBrass;
}

// The chroma is read as rows of twelve values, one for each pitch class. A length that is not a
// multiple of twelve would give some pitch classes more entries than others when the rows are
// folded together.
bool is_eligible_tonal(const scan::Asset& a) {
  return is_tonal_group(a.label.group) && a.features && !a.features->chroma.empty() &&
         a.features->chroma.size() % 12 == 0;
}

// Lays the beat strips on one time axis, averages them frame by frame and estimates the tempo from
// the log-odds of the average. Each file must have features, which pooled_drum_tempo makes sure
// of.
std::optional<analysis::TempoEstimate> pooled_beat_tempo(const std::vector<const scan::Asset*>& stems) {
  std::size_t axis_end = 0;
  for (const scan::Asset* a : stems) {
    // Strips may start at different blocks, so the axis runs to the furthest end: a strip from
    // block 2 with 300 values ends at 2 × 50 + 300 = 400.
    axis_end = std::max(axis_end, std::size_t{a->features->beats_from} * kActivationBlock + a->features->beats.size());
  }
  std::vector<double> sums(axis_end, 0.0);
  std::vector<std::uint16_t> counts(axis_end, 0);
  for (const scan::Asset* a : stems) {
    const std::size_t start = std::size_t{a->features->beats_from} * kActivationBlock;
    for (std::size_t i = 0; i < a->features->beats.size(); ++i) {
      sums[start + i] += a->features->beats[i] / 255.0;
      ++counts[start + i];
    }
  }
  // The first and last frame, both included, that at least `least` strips cover. Frames between
  // the two may be covered by fewer strips, or by none.
  const auto span_of = [&](std::uint16_t least) -> std::optional<std::pair<std::size_t, std::size_t>> {
    std::optional<std::size_t> first;
    std::size_t last = 0;
    for (std::size_t i = 0; i < axis_end; ++i) {
      if (counts[i] >= least) {
        if (!first) first = i;
        last = i;
      }
    }
    if (!first) return std::nullopt;
    return std::pair{*first, last};
  };
  // Counts the shared frames wherever they lie; they need not form one unbroken run.
  const auto shared = std::ranges::count_if(counts, [](std::uint16_t c) { return c >= 2; });
  // Where enough of the drums play together, only that stretch is read: one stem alone sets no common beat.
  const auto span = static_cast<std::size_t>(shared) >= kOverlapFrames ? span_of(2) : span_of(1);
  if (!span) return std::nullopt;

  std::vector<float> logits;
  logits.reserve(span->second - span->first + 1);
  for (std::size_t i = span->first; i <= span->second; ++i) {
    // Skipping the frame would shift all later beats and change the tempo, and averaging it would
    // divide by zero, so a fixed value holds its place.
    if (counts[i] == 0) {
      logits.push_back(kUncoveredLogOdds);
      continue;
    }
    // Dividing by the number of strips on this frame keeps a stretch where many drums play from
    // counting as surer than one with few.
    const float p = std::clamp(static_cast<float>(sums[i] / counts[i]), kProbabilityLow, kProbabilityHigh);
    logits.push_back(std::log(p / (1.0f - p)));
  }
  return analysis::tempo_from_beat_activations(logits);
}

// Needs two drum files, since a pool of one would only repeat that file's own vote. Beat strips
// are preferred when at least two files have them; otherwise the onset strips are summed.
std::optional<analysis::TempoEstimate> pooled_drum_tempo(std::span<const scan::Asset> assets) {
  std::vector<const scan::Asset*> drums;
  for (const scan::Asset& a : assets) {
    if (is_eligible_drum(a)) drums.push_back(&a);
  }
  if (drums.size() < 2) return std::nullopt;

  std::vector<const scan::Asset*> with_beats;
  for (const scan::Asset* a : drums) {
    if (!a->features->beats.empty()) with_beats.push_back(a);
  }
  if (with_beats.size() >= 2) return pooled_beat_tempo(with_beats);

  // At most one of these files has a beat strip and there are two or more of them, so at least one
  // has onsets and the sum is never empty. Shorter strips add nothing past their own end.
  std::size_t longest = 0;
  for (const scan::Asset* a : drums) longest = std::max(longest, a->features->onsets.size());
  std::vector<float> summed(longest, 0.0f);
  for (const scan::Asset* a : drums) {
    for (std::size_t i = 0; i < a->features->onsets.size(); ++i)
      summed[i] += static_cast<float>(a->features->onsets[i]);
  }
  return analysis::tempo_from_onsets(summed, kOnsetFramesPerSecond, kPooledOnsetContrast);
}

// Adds the confidence, the counts and the source to what vote_tempo finds, and appends at most one
// warning. Without a usable vote it returns nothing and leaves `warnings` as it was.
std::optional<SessionTempo> vote_session_tempo(std::span<const scan::Asset> assets,
                                               std::vector<std::string>& warnings) {
  const auto pooled = pooled_drum_tempo(assets);
  std::vector<TempoVoter> voters;
  for (const scan::Asset& a : assets) {
    // Tested before the pool, so a drum file with a tempo in its name votes by that name while its
    // sound still counts in the pooled vote.
    if (a.tempo_bpm) {
      voters.push_back({*a.tempo_bpm, kNameWeight, true});
    } else if (pooled && is_eligible_drum(a)) {
      continue;  // already counted in the pooled vote
    } else if (a.features && a.features->tempo) {
      const bool doubled =
          a.label.group == lexicon::TrackGroup::Drums || a.label.group == lexicon::TrackGroup::Reference;
      const float weight =
          by_confidence(kOwnWeight, a.features->tempo->confidence) * (doubled ? kOwnFactorDrumsReference : 1.0f);
      voters.push_back({a.features->tempo->bpm, weight, false});
    }
  }
  // Comes last, and vote_tempo gives a complete tie to the later voter, so the pooled vote wins
  // against an equal single one.
  if (pooled) voters.push_back({pooled->bpm, by_confidence(kPooledWeight, pooled->confidence), false});

  const auto vote = vote_tempo(voters);
  if (!vote) return std::nullopt;

  SessionTempo tempo;
  tempo.value = round_tenth(vote->mean_bpm);
  tempo.voters = static_cast<std::uint32_t>(voters.size());
  std::size_t named_agreers = 0;
  float total = 0.0f;
  std::vector<TempoVoter> others;
  for (const auto& v : voters) {
    total += v.weight;
    // Compared with the winner's own tempo and not with the mean, so the voters counted here are
    // the same ones that vote_tempo added up as support.
    if (tempos_compatible(v.bpm, vote->candidate_bpm)) {
      ++tempo.agree;
      if (v.from_name) ++named_agreers;
    } else {
      others.push_back(v);
    }
  }
  tempo.confidence = level_of(vote->support, vote->share);

  // A second vote among the losers finds the strongest single rival, instead of treating scattered
  // votes as one block.
  const auto competing = vote_tempo(others);
  // With no rival left, the level goes up one step when both kinds of evidence agree: fewer named
  // agreers than agreers means that at least one came from the audio.
  if (!competing && named_agreers > 0 && named_agreers < tempo.agree) tempo.confidence = raised(tempo.confidence);
  if (competing) {
    // The share is taken of all the weight, not only the losers'. Names saying 120, 120 and 90
    // give the rival 3.0 / 9.0 = 0.33, so a High level becomes Medium and a warning is added.
    const float share = competing->support / std::max(total, kSmallestWeight);
    if (apply_competition(tempo.confidence, share)) {
      const float other_value = round_tenth(competing->mean_bpm);
      const auto n = std::ranges::count_if(
          others, [&](const TempoVoter& v) { return tempos_compatible(v.bpm, competing->candidate_bpm); });
      tempo.others.push_back(fmt::format("{} BPM", tempo_text(other_value)));
      warnings.push_back(fmt::format(
          "The files disagree on the tempo: {} {} {} BPM, {} {} {} BPM. Check it and confirm the right one: it goes "
          "into every bounce.",
          tempo.agree, verb_for(tempo.agree), tempo_text(tempo.value), n, verb_for(static_cast<std::size_t>(n)),
          tempo_text(other_value)));
    }
  }

  if (named_agreers == 0) {
    tempo.source = "from the audio";
  } else if (named_agreers == tempo.agree) {
    tempo.source = "from the file names";
  } else {
    tempo.source = "from the file names and the audio";
  }
  return tempo;
}

struct KeyVoter {
  std::string tonic;
  lexicon::KeyMode mode = lexicon::KeyMode::Major;
  float weight = 0;
  bool from_name = false;
};

// The votes for one pitch class and mode. C# and Db share a tally and stay apart only in
// `spellings`.
struct KeyTally {
  std::uint64_t count = 0;
  float weight = 0;
  bool any_name = false;
  std::map<std::string, float> spellings;  // byte order, so a tie goes to the smallest text
};

using KeyId = std::pair<int, lexicon::KeyMode>;  // pitch class, mode

// A minor, pitch class 9, gives (9 + 3) % 12 = 0, C major; C major gives 0 + 9 = 9, A minor again.
// Applying it twice returns the same key.
KeyId relative_of(KeyId key) {
  return key.second == lexicon::KeyMode::Minor ? KeyId{(key.first + 3) % 12, lexicon::KeyMode::Major}
                                               : KeyId{(key.first + 9) % 12, lexicon::KeyMode::Minor};
}

// With 3.0 for C major and 2.0 for A minor, C major scores 4.0 and A minor 3.5. A key without
// votes counts as zero.
float key_score(const std::map<KeyId, KeyTally>& tally, KeyId key) {
  const auto weight_of = [&](KeyId k) {
    const auto found = tally.find(k);
    return found == tally.end() ? 0.0f : found->second.weight;
  };
  return weight_of(key) + kRelativeKeyWeight * weight_of(relative_of(key));
}

// Only a greater weight replaces the current best, which is what gives a tie to the smallest text.
// `first` lets a spelling be chosen even when its weight is zero.
std::string best_spelling(const std::map<std::string, float>& spellings) {
  std::string best;
  float best_weight = 0.0f;
  bool first = true;
  for (const auto& [text, weight] : spellings) {
    if (first || weight > best_weight) {
      best = text;
      best_weight = weight;
      first = false;
    }
  }
  return best;
}

std::string key_name(const std::string& tonic, lexicon::KeyMode mode) {
  return fmt::format("{} {}", tonic, mode == lexicon::KeyMode::Major ? "major" : "minor");
}

std::optional<analysis::KeyEstimate> pooled_chroma_key(std::span<const scan::Asset> assets) {
  std::vector<const scan::Asset*> tonal;
  for (const scan::Asset& a : assets) {
    if (is_eligible_tonal(a)) tonal.push_back(&a);
  }
  if (tonal.size() < 2) return std::nullopt;
  const std::size_t length = tonal.front()->features->chroma.size();
  // Rows are added one to one only when all the files have the same number of them. Otherwise they
  // don't line up, and everything is folded into twelve sums: index 25 goes to pitch class 1.
  const bool same_length =
      std::ranges::all_of(tonal, [&](const scan::Asset* a) { return a->features->chroma.size() == length; });
  std::vector<double> sums(same_length ? length : 12, 0.0);
  for (const scan::Asset* a : tonal) {
    const auto& chroma = a->features->chroma;
    for (std::size_t i = 0; i < chroma.size(); ++i) sums[same_length ? i : i % 12] += chroma[i];
  }
  return analysis::key_from_chroma(sums);
}

std::optional<SessionKey> vote_session_key(std::span<const scan::Asset> assets, std::vector<std::string>& warnings) {
  const auto pooled = pooled_chroma_key(assets);
  std::vector<KeyVoter> voters;
  for (const scan::Asset& a : assets) {
    if (a.key) {
      voters.push_back({a.key->tonic, a.key->mode, kNameWeight, true});
      continue;
    }
    if (pooled && is_eligible_tonal(a)) continue;  // already counted in the pooled vote
    const lexicon::TrackGroup g = a.label.group;
    // These groups get no vote by sound. Their names still count, because a key in the name is
    // taken earlier in the loop.
    if (g == lexicon::TrackGroup::Drums || g == lexicon::TrackGroup::Fx || g == lexicon::TrackGroup::Unknown) continue;
    if (!a.features || !a.features->key) continue;
    const float weight = by_confidence(kOwnWeight, a.features->key->confidence) *
                         (g == lexicon::TrackGroup::Reference ? kOwnFactorDrumsReference : 1.0f);
    voters.push_back({a.features->key->key.tonic, a.features->key->key.mode, weight, false});
  }
  if (pooled) {
    voters.push_back({pooled->key.tonic, pooled->key.mode, by_confidence(kPooledWeight, pooled->confidence), false});
  }

  // Voters whose tonic can't be read are part of this total though they back no key, so they lower
  // every share.
  float total = 0.0f;
  for (const auto& v : voters) total += v.weight;
  total = std::max(total, kSmallestWeight);

  std::map<KeyId, KeyTally> tally;
  for (const auto& v : voters) {
    const auto pc = parse_pitch_class(v.tonic);
    if (!pc) continue;
    KeyTally& t = tally[{*pc, v.mode}];
    ++t.count;
    t.weight += v.weight;
    t.any_name = t.any_name || v.from_name;
    t.spellings[v.tonic] += v.weight;
  }
  if (tally.empty()) return std::nullopt;

  std::vector<KeyId> order;
  for (const auto& entry : tally) order.push_back(entry.first);
  // The score comes first, so a key and its relative can win together: with C major 3.0, A minor
  // 3.0 and G major 4.0, the first two score 4.5 each and beat G major. Their tie then goes to the
  // smaller pitch class, C major.
  std::ranges::sort(order, [&](KeyId a, KeyId b) {
    const float sa = key_score(tally, a);
    const float sb = key_score(tally, b);
    if (sa != sb) return sa > sb;
    const float wa = tally.at(a).weight;
    const float wb = tally.at(b).weight;
    if (wa != wb) return wa > wb;
    return a < b;  // smaller pitch class, then major before minor
  });

  const KeyId winner = order.front();
  const KeyTally& won = tally.at(winner);
  const float score = key_score(tally, winner);
  lexicon::Confidence level = level_of(score, score / total);

  const auto audio_agreers = std::ranges::count_if(voters, [&](const KeyVoter& v) {
    return !v.from_name && v.mode == winner.second && parse_pitch_class(v.tonic) == winner.first;
  });

  // A key and its relative share their notes, so the relative never competes.
  std::optional<KeyId> competing;
  // `order` is sorted, so the first key after the winner that isn't its relative is the strongest
  // rival.
  for (std::size_t i = 1; i < order.size(); ++i) {
    if (order[i] != relative_of(winner)) {
      competing = order[i];
      break;
    }
  }

  SessionKey key;
  key.value = lexicon::MusicalKey{best_spelling(won.spellings), winner.second};
  if (!competing && won.any_name && audio_agreers > 0) level = raised(level);
  if (competing) {
    const KeyTally& rival = tally.at(*competing);
    // The rival is measured by its own weight alone, while the winner's level also counts half the
    // weight of its relative.
    if (apply_competition(level, rival.weight / total)) {
      const std::string rival_name = key_name(best_spelling(rival.spellings), competing->second);
      key.others.push_back(rival_name);
      warnings.push_back(fmt::format(
          "The files disagree on the key: {} {} {}, {} {} {}. Check it and confirm the right one: it goes into every "
          "bounce.",
          won.count, verb_for(won.count), key_name(key.value.tonic, key.value.mode), rival.count, verb_for(rival.count),
          rival_name));
    }
  }
  key.confidence = level;
  key.agree = static_cast<std::uint32_t>(won.count);
  key.voters = static_cast<std::uint32_t>(voters.size());
  if (!won.any_name) {
    key.source = "from the tonal stems";
  } else if (audio_agreers == 0) {
    key.source = "from the file names";
  } else {
    key.source = "from the file names and the tonal stems";
  }
  return key;
}

// Files without a known rate don't vote. Two files at 44100 and two at 48000 give 48000.
std::optional<std::uint32_t> common_sample_rate(std::span<const scan::Asset> assets) {
  std::map<std::uint32_t, std::size_t> counts;
  for (const scan::Asset& a : assets) {
    if (a.audio && a.audio->sample_rate) ++counts[*a.audio->sample_rate];
  }
  std::optional<std::uint32_t> best;
  std::size_t best_count = 0;
  for (const auto& [rate, count] : counts) {  // ascending rates: a later equal count is the higher rate
    if (count >= best_count) {
      best = rate;
      best_count = count;
    }
  }
  return best;
}

}  // namespace

// Compares distances in octaves, leaving out whole ones. For 120 and 60.5 the distance is 0.988,
// only 0.012 from 1, so they agree; for 120 and 90 it is 0.415, so they don't. Zero, negative and
// not-a-number tempos agree with nothing.
bool tempos_compatible(float a, float b) {
  if (!(a > 0.0f) || !(b > 0.0f)) return false;
  const float octaves = std::log2(a / b);
  return std::abs(octaves - std::round(octaves)) <= kTempoTolerance;
}

std::string tempo_text(float bpm) {
  if (bpm == std::trunc(bpm)) return fmt::format("{:.0f}", bpm);
  return fmt::format("{:.1f}", bpm);
}

// Tries each voter's tempo as the candidate and adds up the weight of all votes compatible with
// it. Returns nothing when there are no voters, no weight or no positive tempo.
std::optional<TempoVote> vote_tempo(std::span<const TempoVoter> voters) {
  float total = 0.0f;
  for (const auto& v : voters) total += v.weight;
  if (voters.empty() || !(total > 0.0f)) return std::nullopt;

  std::optional<TempoVote> best;
  const TempoVoter* best_voter = nullptr;
  for (const auto& candidate : voters) {
    if (!(candidate.bpm > 0.0f)) continue;  // a tempo that isn't positive has no support
    const float c = candidate.bpm;
    TempoVote vote;
    vote.candidate_bpm = c;
    float weighted = 0.0f;
    for (const auto& v : voters) {
      if (!tempos_compatible(v.bpm, c)) continue;
      // Brings the vote into the candidate's octave before averaging. With 120 at weight 3 and
      // 60.5 at weight 1, the second becomes 121 and the mean 120.25; unfolded, the mean would be
      // about 105. Both tempos are positive here, so the loops end.
      float folded = v.bpm;
      while (folded < kFoldLow * c) folded *= 2.0f;
      while (folded > kFoldHigh * c) folded /= 2.0f;
      vote.support += v.weight;
      weighted += v.weight * folded;
      vote.any_name = vote.any_name || v.from_name;
    }
    vote.share = vote.support / total;
    vote.mean_bpm = vote.support > 0.0f ? weighted / vote.support : c;
    // Greater support, then a vote from a name, then the greater own weight; a complete tie goes to the later.
    const bool wins = !best || std::tuple(vote.support, candidate.from_name, candidate.weight) >=
                                   std::tuple(best->support, best_voter->from_name, best_voter->weight);
    if (wins) {
      best = vote;
      best_voter = &candidate;
    }
  }
  if (!best || !(best->support > 0.0f)) return std::nullopt;
  return best;
}

std::optional<int> parse_pitch_class(std::string_view text) {
  std::u32string chars;
  // Works on code points because ♯ and ♭ take several bytes each in UTF-8.
  for (std::size_t pos = 0; pos < text.size();) chars.push_back(next_code_point(text, pos));
  std::size_t begin = 0;
  std::size_t end = chars.size();
  while (begin < end && is_unicode_space(chars[begin])) ++begin;
  while (end > begin && is_unicode_space(chars[end - 1])) --end;
  if (begin == end) return std::nullopt;

  static constexpr std::array<int, 7> kBase = {9, 11, 0, 2, 4, 5, 7};  // A B C D E F G
  const char32_t first = chars[begin];
  int base = 0;
  if (first >= U'A' && first <= U'G') {
    base = kBase[first - U'A'];
  } else if (first >= U'a' && first <= U'g') {
    base = kBase[first - U'a'];
  } else {
    return std::nullopt;
  }
  int shift = 0;
  // Starts after the letter, so a leading "b" is the note B and only a later one is a flat: "bb"
  // gives 11 - 1 = 10.
  for (std::size_t i = begin + 1; i < end; ++i) {
    if (chars[i] == U'#' || chars[i] == U'\u266F') ++shift;  // ♯
    if (chars[i] == U'b' || chars[i] == U'\u266D') --shift;  // ♭
  }
  // The remainder of a negative number is negative in C++: Cb gives 0 - 1 = -1, which is moved up
  // to 11.
  const int pc = (base + shift) % 12;
  return pc < 0 ? pc + 12 : pc;
}

SessionFacts session_facts(std::span<const scan::Asset> assets) {
  SessionFacts facts;
  facts.tempo = vote_session_tempo(assets, facts.warnings);
  facts.key = vote_session_key(assets, facts.warnings);
  facts.sample_rate = common_sample_rate(assets);
  return facts;
}

}  // namespace vorn::review
