/*
 * Renders a candidate in each mix of the track, checks its joins and repeats with changed joins
 * until the checks pass or the retries run out. The memory estimate settles once, before the first
 * pass, whether the mixes run side by side or in turn. Each pass then goes through
 * `render_mixes_parallel` to `render_one`, which gathers the stem parts, renders them and checks
 * the joins. One list of crossfade factors and one tail setting serve all mixes, so a join that
 * fails in a single mix changes that join in all of them on the next pass.
 */
#include "core/cutdown/candidate_render.hpp"

#include <tbb/parallel_for.h>

#include <algorithm>
#include <charconv>
#include <cmath>

#include "core/cutdown/frames.hpp"
#include "core/cutdown/memory_budget.hpp"
#include "core/os/system.hpp"

namespace vorn::cutdown {
namespace {

using structure::StereoFrame;

// A join's crossfade is widened threefold at a time while its factor is below this.
constexpr double kWidestFactor = 6.0;
// The bound is tested before multiplying, so a factor may end above it: 1 goes to 3, then to 9,
// and 9 is widened no more.
constexpr double kWiden = 3.0;
// Enough for one join starting at factor 1 to use every remedy: x3 after the first pass, x9 after
// the second, tails off after the third, and a fourth to check the result.
constexpr int kMostPasses = 4;

// The pointer goes into `source.prepared.mixes` and holds only while that list is unchanged; null
// means the track has no such mix.
const PreparedMix* prepared_mix(const RenderSource& source, MixType type) {
  for (const PreparedMix& mix : source.prepared.mixes) {
    if (mix.type == type) return &mix;
  }
  return nullptr;
}

// The factor as the shortest decimal that reads back as the same number: 3, 9, 2.5.
std::string shortest(double value) {
  // The shortest form of a double needs at most 24 characters, so the "?" below is only a
  // fallback.
  char text[32];
  const auto [end, ec] = std::to_chars(text, text + sizeof text, value);
  return ec == std::errc{} ? std::string(text, end) : std::string("?");
}

// May run on several threads at once: it writes nothing but its own result, and what the calls
// share is the source they read and its tail cache.
MixRender render_one(const RenderSource& source, const structure::StructureMap& map, const Candidate& candidate,
                     MixType type, const RenderSettings& settings) {
  const std::vector<StemPart> parts = stem_parts_for_mix(source, type);
  MixRender out;
  out.type = type;
  out.render = render_edit(parts, settings.rate, map, candidate, settings.target, settings.crossfade_factors,
                           settings.carry_tails, source.tail_cache);
  // Stays empty when the mix has no premix; otherwise it borrows the prepared frames without
  // copying them.
  std::span<const StereoFrame> premix;
  if (const PreparedMix* mix = prepared_mix(source, type); mix != nullptr && mix->premix) premix = *mix->premix;
  std::vector<JoinPosition> joins;
  joins.reserve(out.render.joins.size());
  for (const RenderedJoin& join : out.render.joins) {
    joins.push_back(JoinPosition{.at = join.at,
                                 .out_src = join.out_src,
                                 .in_src = join.in_src,
                                 .shifted_at = join.shifted_at,
                                 .tail = join.tail,
                                 .lead_sounding = join.lead_sounding});
  }
  // The render is interleaved floats, viewed below as left/right pairs without a copy; padding in
  // `StereoFrame` would shift every frame, so it stops the build here.
  static_assert(sizeof(StereoFrame) == 2 * sizeof(float));
  const std::span<const StereoFrame> edit(reinterpret_cast<const StereoFrame*>(out.render.audio.data()),
                                          out.render.audio.size() / 2);
  out.checks = check_joins(edit, premix, settings.rate, joins);
  return out;
}

bool fails(const JoinCheck& check) { return check.clicks || !check.level_ok || check.lead_sounding || !check.tone_ok; }

}  // namespace

std::vector<StemPart> stem_parts_for_mix(const RenderSource& source, MixType type) {
  std::vector<StemPart> parts;
  const PreparedMix* mix = prepared_mix(source, type);
  if (mix == nullptr) return parts;
  parts.reserve(mix->stems.size());
  for (const MixStem& stem : mix->stems) {
    // An index outside the analysed set is passed over, so the parts can be fewer than the mix's
    // stems, or none.
    if (stem.stem >= source.set.stems.size()) continue;
    const structure::StemAudio& audio = source.set.stems[stem.stem];
    parts.push_back(StemPart{
        .frames = stem.shaped ? std::span<const StereoFrame>(*stem.shaped) : std::span<const StereoFrame>(audio.audio),
        .index = stem.stem,
        .role = audio.role});
  }
  return parts;
}

std::vector<StemPart> stem_parts_by_name(const RenderSource& source, std::string_view word) {
  const std::optional<MixType> type = mix_type_from_word(word);
  if (!type) return {};
  return stem_parts_for_mix(source, *type);
}

std::vector<MixType> mixes_to_render(const RenderSource& source) {
  std::vector<MixType> mixes;
  for (const MixType type : kMixTypes) {
    const PreparedMix* mix = prepared_mix(source, type);
    if (mix == nullptr || mix->same_as_full) continue;
    // Asks for the parts rather than the mix's stem list, because a mix whose stem indices all
    // fall outside the set has nothing to play.
    if (!stem_parts_for_mix(source, type).empty()) mixes.push_back(type);
  }
  return mixes;
}

std::uint64_t estimate_pass_memory(const RenderSource& source, std::span<const MixType> mixes, std::uint32_t rate,
                                   double target, bool in_turn) {
  const auto total = static_cast<std::uint64_t>(trunc_frames(target, rate));
  // Mirrors the buffer `render_stem` allocates, which runs two seconds past the edit; the two must
  // change together.
  const std::uint64_t working = total + 2ull * rate;
  constexpr std::uint64_t kFrameBytes = 2 * sizeof(float);
  std::uint64_t kept = 0;
  std::uint64_t work_sum = 0;
  std::uint64_t work_most = 0;
  for (const MixType type : mixes) {
    const PreparedMix* mix = prepared_mix(source, type);
    const std::uint64_t stems = mix == nullptr ? 0 : mix->stems.size();
    kept += (stems + 1) * total * kFrameBytes;
    const std::uint64_t work = stems * working * kFrameBytes;
    work_sum += work;
    work_most = std::max(work_most, work);
  }
  // Two mixes of four stems, 30 s at 48 kHz: a kept buffer is 11.52 MB and a working one 12.288
  // MB, so 115.2 MB are kept, plus 98.3 MB of work at once or 49.2 MB in turn.
  return kept + (in_turn ? work_most : work_sum);
}

std::vector<MixRender> render_mixes_parallel(const RenderSource& source, const structure::StructureMap& map,
                                             const Candidate& candidate, std::span<const MixType> mixes,
                                             const RenderSettings& settings) {
  // Sized up front so that each task fills only its own slot: no lock is needed, and the order is
  // that of `mixes` whichever finishes first.
  std::vector<MixRender> renders(mixes.size());
  if (settings.in_turn) {
    for (std::size_t i = 0; i < mixes.size(); ++i) renders[i] = render_one(source, map, candidate, mixes[i], settings);
  } else {
    tbb::parallel_for(std::size_t{0}, mixes.size(), std::size_t{1},
                      [&](std::size_t i) { renders[i] = render_one(source, map, candidate, mixes[i], settings); });
  }
  return renders;
}

CandidateRenders render_candidate(const RenderSource& source, const structure::StructureMap& map, std::uint32_t rate,
                                  const Candidate& candidate, double target, std::vector<double> crossfade_factors,
                                  bool carry_tails, std::optional<std::uint64_t> memory_budget) {
  CandidateRenders out;
  // The size is unsigned, so subtracting one from an empty list would wrap to a huge count.
  const std::size_t joins = candidate.segments.empty() ? 0 : candidate.segments.size() - 1;
  if (crossfade_factors.size() < joins) crossfade_factors.resize(joins, 1.0);
  out.crossfade_factors = std::move(crossfade_factors);
  out.carry_tails = carry_tails;

  const std::vector<MixType> mixes = mixes_to_render(source);
  const std::uint64_t budget = memory_budget ? *memory_budget : analysis_memory_budget(os::total_memory_bytes());
  const std::uint64_t at_once = estimate_pass_memory(source, mixes, rate, target, false);
  // An estimate exactly equal to the budget still renders at once.
  out.mixes_in_turn = at_once > budget;
  out.pass_bytes = out.mixes_in_turn ? estimate_pass_memory(source, mixes, rate, target, true) : at_once;

  for (int pass = 1;; ++pass) {
    // The last pass's renders go before the next are made, so two passes are never held at once.
    out.renders.clear();
    // The settings only view `out.crossfade_factors`, so that list may be resized only after the
    // pass has returned, as the retry loop below does.
    out.renders = render_mixes_parallel(source, map, candidate, mixes,
                                        RenderSettings{.rate = rate,
                                                       .target = target,
                                                       .crossfade_factors = out.crossfade_factors,
                                                       .carry_tails = out.carry_tails,
                                                       .in_turn = out.mixes_in_turn});

    std::vector<std::size_t> failing;
    for (const MixRender& mix : out.renders) {
      for (std::size_t j = 0; j < mix.checks.size(); ++j) {
        if (fails(mix.checks[j])) failing.push_back(j);
      }
    }
    // A join that fails in several mixes is treated once per pass: 2, 0, 2 becomes 0, 2, and join
    // 2 is widened by 3, not by 9.
    std::sort(failing.begin(), failing.end());
    failing.erase(std::unique(failing.begin(), failing.end()), failing.end());

    if (failing.empty()) {
      out.clean = true;
      if (!out.renders.empty()) {
        const std::optional<FinalHit>& hit = out.renders.back().render.final_hit;
        // A faded hit takes away the clean mark without another pass, as the retries only change
        // how joins are crossed.
        if (hit && !hit->intact) {
          out.notes.emplace_back("final hit would be faded");
          out.clean = false;
        }
      }
      return out;
    }

    for (const std::size_t j : failing) {
      // A render may report more joins than factors were given; those keep the standard crossfade.
      if (j >= out.crossfade_factors.size()) out.crossfade_factors.resize(j + 1, 1.0);
      // Taken after the resize, which may move the list and leave an earlier reference dangling.
      double& factor = out.crossfade_factors[j];
      const bool clicks = std::any_of(out.renders.begin(), out.renders.end(), [j](const MixRender& mix) {
        return j < mix.checks.size() && mix.checks[j].clicks;
      });
      const auto widen = [&] {
        factor *= kWiden;
        // Notes count joins from 1: index 0 going from factor 1 reads "join 1: crossfade x3".
        out.notes.push_back("join " + std::to_string(j + 1) + ": crossfade x" + shortest(factor));
      };
      if (clicks && factor < kWidestFactor) {
        widen();
      } else if (out.carry_tails) {
        // Holds for every join and mix, and at once: a join later in this same list already finds
        // the tails off and goes on to widening.
        out.carry_tails = false;
        out.notes.emplace_back("tails off");
      } else if (factor < kWidestFactor) {
        widen();
      } else {
        // This join has no remedy left, so the others are not tried further; the renders of this
        // pass are what the caller gets.
        out.clean = false;
        return out;
      }
    }
    if (pass >= kMostPasses) {
      out.clean = false;
      return out;
    }
  }
}

}  // namespace vorn::cutdown
