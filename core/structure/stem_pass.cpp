#include "core/structure/stem_pass.hpp"

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>
#include <tbb/partitioner.h>
#include <tbb/task_arena.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <map>
#include <utility>

#include <fmt/format.h>

#include "core/audio/probe.hpp"
#include "core/audio/sniff.hpp"
#include "core/base/error.hpp"
#include "core/base/text.hpp"
#include "core/os/file.hpp"
#include "core/structure/numeric.hpp"
#include "core/structure/resample.hpp"
#include "core/structure/stem_copies.hpp"
#include "core/structure/stem_roles.hpp"

namespace vorn::structure {

namespace {

namespace fs = std::filesystem;

// The rate the mix test compares stems at: enough for the body of a mix, cheap to correlate.
constexpr std::uint32_t kMixTestRate = 4'000;
// A stem is a mix of the others when its level is within these ratios of theirs and it follows their sum closely.
constexpr double kMixLevelLow = 0.4;
constexpr double kMixLevelHigh = 2.5;
constexpr double kMixCorrelation = 0.85;
// Decoding and grouping of a large set go a few stems at a time, so that only the group sums and one batch of
// stems are ever held.
constexpr std::size_t kGroupedBatch = 4;
// The most frames reserved up front for one stem (2 GiB of stereo frames).
constexpr std::uint64_t kMostReservedFrames = std::uint64_t{1} << 28;
// The highest bit rate a lossy stream is made at, so that its bytes carry at least this many frames.
constexpr double kHighestLossyBitsPerSecond = 512'000.0;
constexpr std::uint16_t kAssumedLosslessBits = 16;

// Runs `work(i)` for every i below `count` as tasks of the arena the caller is in; the caller runs tasks while it
// waits, so nothing waits for a thread the arena doesn't have. `work` keeps its result by index.
template <class Work>
void each_stem(std::size_t count, const Work& work) {
  tbb::parallel_for(
      tbb::blocked_range<std::size_t>(0, count, 1),
      [&](const tbb::blocked_range<std::size_t>& range) {
        for (std::size_t i = range.begin(); i != range.end(); ++i) work(i);
      },
      tbb::simple_partitioner());
}

std::vector<float> mono_of(const std::vector<StereoFrame>& frames) {
  std::vector<float> mono(frames.size());
  for (std::size_t i = 0; i < frames.size(); ++i) mono[i] = (frames[i].left + frames[i].right) * 0.5f;
  return mono;
}

std::vector<float> mono_at(const std::vector<StereoFrame>& frames, std::uint32_t rate, std::uint32_t target) {
  std::vector<float> mono = mono_of(frames);
  if (rate == target) return mono;
  return resample_mono(mono, target, rate);
}

std::vector<StereoFrame> converted(const std::vector<StereoFrame>& frames, std::uint32_t from, std::uint32_t to) {
  std::vector<float> left(frames.size());
  std::vector<float> right(frames.size());
  for (std::size_t i = 0; i < frames.size(); ++i) {
    left[i] = frames[i].left;
    right[i] = frames[i].right;
  }
  const std::vector<float> l = resample_mono(left, to, from);
  const std::vector<float> r = resample_mono(right, to, from);
  std::vector<StereoFrame> out(std::min(l.size(), r.size()));
  for (std::size_t i = 0; i < out.size(); ++i) out[i] = {l[i], r[i]};
  return out;
}

// The fewest frames the file's bytes can carry, so that a header claiming more than the file holds reserves no
// more than the file itself. The samples of a WAV or AIFF file lie bare, clipped to the file by its header's
// reader; a lossless stream never takes more bytes than its samples would bare, and a lossy one no more than its
// highest bit rate.
std::uint64_t frames_the_file_holds(const audio::ProbedAudio& probed, std::uint32_t rate, std::uint64_t file_bytes) {
  if (probed.header) return probed.header->frames();
  const std::string_view codec = probed.info.codec;
  const bool lossless = codec == "FLAC" || codec == "ALAC";
  if (lossless) {
    const std::uint64_t channels = std::max<std::uint64_t>(1, probed.info.channels.value_or(1));
    const std::uint64_t bits = probed.info.bits_per_sample.value_or(kAssumedLosslessBits);
    return file_bytes * 8 / (channels * std::max<std::uint64_t>(bits, 1));
  }
  const double frames = static_cast<double>(file_bytes) * 8.0 / kHighestLossyBitsPerSecond * rate;
  return frames >= static_cast<double>(kMostReservedFrames) ? kMostReservedFrames : static_cast<std::uint64_t>(frames);
}

std::size_t frames_to_reserve(const audio::ProbedAudio& probed, const fs::path& path, std::uint32_t rate) {
  const double expected = probed.info.duration_secs.value_or(0.0) * static_cast<double>(rate);
  if (!(expected > 0.0) || !std::isfinite(expected)) return 0;
  const auto size = os::file_size_of(path);
  const std::uint64_t bound = size ? std::min(frames_the_file_holds(probed, rate, *size), kMostReservedFrames) : 0;
  const double frames = std::min(expected, static_cast<double>(bound));
  return static_cast<std::size_t>(frames) + 1;
}

void append_frames(std::vector<StereoFrame>& frames, const std::vector<float>& block, std::size_t channels) {
  const auto sample = [](float s) { return std::isfinite(s) ? s : 0.0f; };
  if (channels == 1) {
    for (const float s : block) frames.push_back({sample(s), sample(s)});
    return;
  }
  // An incomplete last frame of a block is dropped.
  for (std::size_t i = 0; i + channels <= block.size(); i += channels) {
    frames.push_back({sample(block[i]), sample(block[i + 1])});
  }
}

struct Kept {
  const StemFile* file = nullptr;
  std::string role;
};

struct Group {
  std::vector<StereoFrame> audio;
  fs::path first_path;
  std::vector<LeadCopy> copies;
  std::size_t count = 0;
};

bool is_lead_role(std::string_view role) { return role == kRoleLead || role == kRoleVocal; }

// Pearson's correlation of two signals of one length; 0 when either is flat.
double correlation(const std::vector<double>& x, const std::vector<double>& y) {
  const auto n = static_cast<double>(x.size());
  double mx = 0.0;
  double my = 0.0;
  for (std::size_t i = 0; i < x.size(); ++i) {
    mx += x[i];
    my += y[i];
  }
  mx /= n;
  my /= n;
  double xy = 0.0;
  double xx = 0.0;
  double yy = 0.0;
  for (std::size_t i = 0; i < x.size(); ++i) {
    const double dx = x[i] - mx;
    const double dy = y[i] - my;
    xy += dx * dy;
    xx += dx * dx;
    yy += dy * dy;
  }
  const double denominator = std::sqrt(xx * yy);
  return denominator > 0.0 ? xy / denominator : 0.0;
}

// The records that are the sum of the others: a full mix or bounce saved among the stems. A record that one other
// stem alone follows as closely as the sum of all others is a copy of that stem, not a mix (two copies of one part
// would otherwise each pass for the mix of the rest), unless it still follows the stems left once its copies are
// taken out: a mix saved twice.
std::vector<bool> mixes_of_the_others(const std::vector<StemAudio>& records, std::uint32_t rate) {
  const std::size_t count = records.size();
  std::vector<std::vector<float>> low(count);
  each_stem(count, [&](std::size_t i) { low[i] = mono_at(records[i].audio, rate, kMixTestRate); });
  std::size_t longest = 0;
  for (const auto& signal : low) longest = std::max(longest, signal.size());
  std::vector<float> mix32(longest, 0.0f);
  for (auto& signal : low) {
    signal.resize(longest, 0.0f);
    for (std::size_t s = 0; s < longest; ++s) mix32[s] += signal[s];
  }
  std::vector<std::vector<double>> wide(count);
  for (std::size_t i = 0; i < count; ++i) wide[i].assign(low[i].begin(), low[i].end());
  const std::vector<double> mix(mix32.begin(), mix32.end());

  std::vector<bool> marked(count, false);
  if (longest == 0) return marked;
  const auto g = static_cast<double>(longest);
  for (std::size_t i = 0; i < count; ++i) {
    const std::vector<double>& x = wide[i];
    std::vector<double> y(longest);
    double a = 0.0;
    double b = 0.0;
    for (std::size_t s = 0; s < longest; ++s) {
      y[s] = mix[s] - x[s];
      a += x[s] * x[s];
      b += y[s] * y[s];
    }
    a /= g;
    b /= g;
    if (!(a > 0.0) || !(b > 0.0)) continue;
    const double ratio = std::sqrt(a) / std::sqrt(b);
    if (!(ratio > kMixLevelLow && ratio < kMixLevelHigh)) continue;
    const double rho = correlation(x, y);
    if (!(rho > kMixCorrelation)) continue;
    std::vector<std::size_t> copies;
    for (std::size_t j = 0; j < count; ++j) {
      if (j != i && correlation(x, wide[j]) >= rho) copies.push_back(j);
    }
    if (copies.empty()) {
      marked[i] = true;
      continue;
    }
    // Its copies taken out of the rest, a mix saved twice still follows the stems left, where a copied part
    // follows only what little is left beside it.
    std::vector<double> rest = y;
    for (const std::size_t j : copies) {
      for (std::size_t s = 0; s < longest; ++s) rest[s] -= wide[j][s];
    }
    double rest_power = 0.0;
    for (const double v : rest) rest_power += v * v;
    rest_power /= g;
    if (!(rest_power > 0.0)) continue;
    const double rest_ratio = std::sqrt(a) / std::sqrt(rest_power);
    marked[i] = rest_ratio > kMixLevelLow && rest_ratio < kMixLevelHigh && correlation(x, rest) > kMixCorrelation;
  }
  return marked;
}

// A stem whose file ends before its header says, named as the folder shows it, with where it runs out.
CoreError cut_short_error(const StemFile& file, const DecodedStem& decoded) {
  return message_error(
      fmt::format("{} {}, and its part would be missing from the cutdowns after that. Copy the stem again, then open "
                  "the track again.",
                  path_text(file.path.filename()), audio::ended_early_words(decoded.frames.size(), decoded.rate)));
}

}  // namespace

Result<DecodedStem> decode_stem(const std::filesystem::path& path) {
  const audio::AudioContainer container = VORN_TRY(audio::sniff_container(path));
  audio::ProbedAudio probed = VORN_TRY(audio::probe_audio(path, container));
  if (!probed.info.sample_rate || *probed.info.sample_rate == 0) {
    return std::unexpected(invalid_audio("no sample rate"));
  }
  DecodedStem decoded;
  decoded.rate = *probed.info.sample_rate;
  decoded.frames.reserve(frames_to_reserve(probed, path, decoded.rate));
  std::vector<float> block;
  for (;;) {
    const std::size_t frames = VORN_TRY(probed.reader->read_block(block));
    if (frames == 0) break;
    append_frames(decoded.frames, block, std::max<std::size_t>(probed.reader->channels(), 1));
  }
  decoded.cut_short = probed.cut_short() || probed.ended_short(decoded.frames.size());
  return decoded;
}

Result<StemAudioSet> analyse_stems_parallel(const TrackStems& track,
                                            const std::optional<std::vector<std::filesystem::path>>& found) {
  std::vector<StemFile> listed = track.stems;
  std::vector<OtherFile> set_aside = set_aside_copies(listed);
  std::vector<std::string> names;
  names.reserve(listed.size());
  for (const auto& stem : listed) names.push_back(stem.name);
  const std::vector<std::string> shortened = strip_shared_leading_words(names);
  std::vector<Kept> kept;
  std::vector<OtherFile> skipped;
  for (std::size_t i = 0; i < listed.size(); ++i) {
    const std::string_view role = stem_role_from_name(shortened[i]);
    if (role != kRoleSkip) {
      kept.push_back({&listed[i], std::string(role)});
    } else {
      skipped.push_back(
          OtherFile{listed[i].path, std::string(kKindSkip), std::string(kSkippedTrackNote), std::nullopt});
    }
  }
  if (kept.empty()) return std::unexpected(invalid_audio("no stems in this track"));

  StemAudioSet set;
  set.copies = std::move(set_aside);
  set.skipped = std::move(skipped);
  set.grouped = kept.size() >= kGroupedStems;
  const bool restoring = found.has_value();
  std::size_t batch = static_cast<std::size_t>(std::max(1, tbb::this_task_arena::max_concurrency()));
  if (set.grouped) batch = std::min(batch, kGroupedBatch);

  std::optional<std::uint32_t> common;
  std::map<std::string, Group, std::less<>> groups;
  for (std::size_t first = 0; first < kept.size(); first += batch) {
    const std::size_t count = std::min(batch, kept.size() - first);
    std::vector<Result<DecodedStem>> decoded(count, std::unexpected(internal_error("not decoded")));
    each_stem(count, [&](std::size_t i) { decoded[i] = decode_stem(kept[first + i].file->path); });
    for (std::size_t i = 0; i < count; ++i) {
      auto& result = decoded[i];
      // Among a folder of stems the reader's sentence alone doesn't say which file it is about.
      if (!result) {
        return std::unexpected(
            error_with_context(std::move(result.error()), path_text(kept[first + i].file->path.filename())));
      }
      // Padded with silence like a shorter stem, its part would drop out of every cutdown from the cut on.
      if (result->cut_short) return std::unexpected(cut_short_error(*kept[first + i].file, *result));
    }
    if (!common) common = decoded.front()->rate;
    for (std::size_t i = 0; i < count; ++i) {
      auto& result = decoded[i];
      if (result->rate != *common) {
        set.resampled.emplace_back(kept[first + i].file->name, result->rate);
        result->frames = converted(result->frames, result->rate, *common);
        result->rate = *common;
      }
    }

    std::vector<std::optional<LeadCopy>> copies(count);
    if (set.grouped && !restoring) {
      each_stem(count, [&](std::size_t i) {
        const Kept& stem = kept[first + i];
        if (!is_lead_role(stem.role)) return;
        copies[i] = LeadCopy{stem.file->name, mono_at(decoded[i]->frames, *common, kAnalysisRate)};
      });
    }

    for (std::size_t i = 0; i < count; ++i) {
      const Kept& stem = kept[first + i];
      std::vector<StereoFrame> frames = std::move(decoded[i]->frames);
      if (!set.grouped) {
        set.stems.push_back(
            StemAudio{stem.file->name, stem.file->path, std::move(frames), {}, std::nullopt, stem.role});
        continue;
      }
      auto [at, opened] = groups.try_emplace(stem.role);
      Group& group = at->second;
      if (opened) {
        group.audio = std::move(frames);
        group.first_path = stem.file->path;
      } else {
        if (frames.size() > group.audio.size()) group.audio.resize(frames.size());
        for (std::size_t f = 0; f < frames.size(); ++f) {
          group.audio[f].left += frames[f].left;
          group.audio[f].right += frames[f].right;
        }
        std::vector<StereoFrame>().swap(frames);
      }
      ++group.count;
      if (copies[i]) group.copies.push_back(std::move(*copies[i]));
    }
  }
  set.rate = *common;
  if (set.rate < kLowestStemRate) {
    return std::unexpected(message_error(fmt::format(
        "These stems are at {} Hz, which is too low a sample rate for Cutdowns (8,000 Hz or more).", set.rate)));
  }

  if (set.grouped) {
    for (const std::string_view role : kGroupOrder) {
      const auto at = groups.find(role);
      if (at == groups.end()) continue;
      Group& group = at->second;
      StemAudio record;
      record.name = fmt::format("{} ({} tracks)", role, group.count);
      record.path = group.first_path.parent_path() / fmt::format("__group_{}", role);
      record.audio = std::move(group.audio);
      if (!group.copies.empty()) record.lead_copies = std::move(group.copies);
      record.role = std::string(role);
      set.stems.push_back(std::move(record));
    }
  }

  if (restoring && !set.grouped) {
    const auto named = [&](const fs::path& path) { return std::ranges::find(*found, path) != found->end(); };
    const auto count = static_cast<std::size_t>(
        std::ranges::count_if(set.stems, [&](const StemAudio& stem) { return named(stem.path); }));
    if (count < set.stems.size()) {
      std::vector<StemAudio> staying;
      for (auto& stem : set.stems) {
        if (named(stem.path)) {
          set.found.push_back(stem.path);
        } else {
          staying.push_back(std::move(stem));
        }
      }
      set.stems = std::move(staying);
    }
  } else if (!restoring && !set.grouped && set.stems.size() >= 3) {
    const std::vector<bool> marked = mixes_of_the_others(set.stems, set.rate);
    const auto k = static_cast<std::size_t>(std::ranges::count(marked, true));
    if (k >= 1 && k < set.stems.size() - 1) {
      std::vector<StemAudio> staying;
      for (std::size_t i = 0; i < set.stems.size(); ++i) {
        if (marked[i]) {
          set.found.push_back(set.stems[i].path);
        } else {
          staying.push_back(std::move(set.stems[i]));
        }
      }
      set.stems = std::move(staying);
    }
  }

  std::size_t longest = 0;
  for (const auto& stem : set.stems) longest = std::max(longest, stem.audio.size());
  for (auto& stem : set.stems) stem.audio.resize(longest);
  if (!restoring) {
    each_stem(set.stems.size(),
              [&](std::size_t i) { set.stems[i].signal = mono_at(set.stems[i].audio, set.rate, kAnalysisRate); });
  }
  set.title = track.title;
  return set;
}

void release_stem_audio(StemAudioSet& set) {
  for (auto& stem : set.stems) {
    std::vector<float>().swap(stem.signal);
    stem.lead_copies.reset();
  }
}

}  // namespace vorn::structure
