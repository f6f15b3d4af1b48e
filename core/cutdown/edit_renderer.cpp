#include "core/cutdown/edit_renderer.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <optional>

#include "core/structure/numeric.hpp"

namespace vorn::cutdown {

namespace {

constexpr double kHalfPi = std::numbers::pi / 2.0;

double round_ms(double x) { return structure::round_to(x, 3); }
double round_tenth_ms(double x) { return structure::round_to(x, 4); }
// NaN counts as a shift too.
bool shifted(double v) { return !(v == 0.0); }

// The per-call values every stem renders with.
struct Plan {
  std::uint32_t rate = 0;
  std::int64_t total = 0;
  std::int64_t buffer_frames = 0;
  bool button = false;
  std::vector<double> bar_first;  // t(first(i))
  std::vector<double> bar_end;    // t(end(i))
  std::vector<double> onset_in;   // per join
  std::vector<double> onset_out;  // per join
  // Per join, where the drum hit that opens the bar after the outgoing run begins (source seconds), if any.
  std::vector<std::optional<double>> attack_out;
  // Per join, where the drum hit the drum stems cross onto begins (source seconds), if any.
  std::vector<std::optional<double>> attack_in;
  double head_start = 0;        // S
  std::int64_t head_frame = 0;  // F0
  std::vector<double> lead_shift;
  std::vector<double> drum_adjust;
  std::vector<bool> finer;
  std::vector<bool> lead_sounding;
  EndingFrame ending;
};

Plan make_plan(std::span<const StemPart> stems, std::uint32_t rate, const structure::StructureMap& map,
               const Candidate& candidate, double target) {
  Plan plan;
  plan.rate = rate;
  plan.total = std::max<std::int64_t>(round_frames(target, rate), 0);
  plan.buffer_frames = plan.total + 2 * static_cast<std::int64_t>(rate);
  plan.button = candidate.end_kind == "button";

  std::vector<std::span<const StereoFrame>> drums;
  for (const StemPart& stem : stems) {
    if (stem.role == "drums") drums.push_back(stem.frames);
  }
  const auto onset = [&](double at) { return drum_onset_offset(drums, rate, at); };

  const std::size_t n = candidate.segments.size();
  const std::size_t joins = n - 1;
  for (const auto& [first, end] : candidate.segments) {
    plan.bar_first.push_back(map.bars[first]);
    plan.bar_end.push_back(map.bars[end]);
  }
  plan.onset_in.resize(joins);
  plan.onset_out.resize(joins);
  plan.attack_out.resize(joins);
  plan.attack_in.resize(joins);
  for (std::size_t k = 0; k < joins; ++k) {
    plan.attack_in[k] = drum_attack_start(drums, rate, plan.bar_first[k + 1]);
    plan.onset_in[k] = onset(plan.bar_first[k + 1]);
    plan.attack_out[k] = drum_attack_start(drums, rate, plan.bar_end[k]);
    plan.onset_out[k] = onset(plan.bar_end[k]);
  }

  // The head starts on the drums' attack, never before the stems' first frame.
  const double pickup = candidate.pickup.value_or(0.0);
  const double t0 = plan.bar_first[0] - pickup;
  const double head_onset = onset(t0);
  const double h = std::isnan(-t0) ? head_onset : std::max(head_onset, -t0);
  plan.head_start = t0 + h;
  plan.head_frame = std::max<std::int64_t>(round_frames(plan.head_start, rate), 0);
  double offset = pickup - h;
  for (std::size_t k = 0; k < joins; ++k) offset += plan.onset_out[k] - plan.onset_in[k];

  plan.lead_shift = candidate.lead_shift.size() == joins ? candidate.lead_shift : std::vector<double>(joins, 0.0);
  plan.drum_adjust.assign(joins, 0.0);
  for (std::size_t k = 0; k < joins && k < candidate.drum_shift.size(); ++k) {
    const double v = candidate.drum_shift[k];
    if (drums.empty() || !shifted(v)) continue;
    // The drums cross on the sharpest attack near the point v seconds after the bar line.
    plan.drum_adjust[k] = v + onset(plan.bar_first[k + 1] + v) - plan.onset_in[k];
    plan.attack_in[k] = drum_attack_start(drums, rate, plan.bar_first[k + 1] + v);
  }
  plan.finer.assign(joins, false);
  if (candidate.carry.size() == joins) {
    for (std::size_t k = 0; k < joins; ++k) plan.finer[k] = candidate.carry[k].finer;
  }
  plan.lead_sounding.assign(joins, false);

  double before_last = 0;
  for (std::size_t i = 0; i + 1 < n; ++i) before_last += plan.bar_end[i] - plan.bar_first[i];
  const double all = before_last + (plan.bar_end[n - 1] - plan.bar_first[n - 1]);

  EndingFrame& e = plan.ending;
  e.rate = rate;
  e.target = target;
  e.total = plan.total;
  e.offset = offset;
  e.last_first_bar = plan.bar_first[n - 1];
  e.before_last = before_last;
  e.song_hit = map.ending.hit.value_or(0.0);
  e.song_end = map.ending.end.value_or(e.song_hit);
  if (plan.button) {
    const double last_end = plan.bar_end[n - 1];
    e.button_source = last_end + onset(last_end);
    e.button_time = (e.button_source - last_end) + all + offset;
    e.button_frame = std::max<std::int64_t>(round_frames(e.button_time, rate), 0);
  }
  return plan;
}

// Renders one stem into a buffer of its own and gives its first `total` frames. The joins are recorded while
// the first stem renders: `w` already holds that stem's shift, so their times hold for every stem.
std::vector<float> render_stem(const Plan& plan, const StemPart& part, bool first_stem,
                               const structure::StructureMap& map, const Candidate& candidate, double target,
                               std::span<const double> factors, bool carry_tails, TailScratch& rooms,
                               std::vector<bool>& lead_sounding, std::vector<RenderedJoin>* joins, FinalHit* facts) {
  const std::uint32_t rate = plan.rate;
  const double rate_d = static_cast<double>(rate);
  const std::size_t n = candidate.segments.size();
  const std::span<const StereoFrame> src = part.frames;
  const auto len = static_cast<std::int64_t>(src.size());

  const bool lead = std::find(map.lead_groups.begin(), map.lead_groups.end(), part.role) != map.lead_groups.end();
  const bool drum = part.role == "drums";
  std::vector<double> shift(n - 1, 0.0);
  for (std::size_t k = 0; k + 1 < n; ++k) shift[k] = lead ? plan.lead_shift[k] : drum ? plan.drum_adjust[k] : 0.0;
  const double unit = drum ? 0.002 : 0.02;
  std::vector<std::int64_t> xfade(n - 1);
  for (std::size_t k = 0; k + 1 < n; ++k) xfade[k] = std::max<std::int64_t>(trunc_frames(factors[k] * unit, rate), 1);

  LazyMonoMixdown mono(src);
  double threshold = -60.0;
  if (lead && std::find(plan.finer.begin(), plan.finer.end(), true) != plan.finer.end()) {
    threshold = activity_threshold_db(mono.samples(), rate);
  }

  std::vector<float> buffer(static_cast<std::size_t>(2 * plan.buffer_frames), 0.0f);
  const std::int64_t buf_len = plan.buffer_frames;
  std::int64_t w = 0;
  const auto add = [&](std::int64_t at, std::int64_t from, double gain) {
    const StereoFrame& f = src[static_cast<std::size_t>(from)];
    buffer[static_cast<std::size_t>(2 * at)] += static_cast<float>(static_cast<double>(f.left) * gain);
    buffer[static_cast<std::size_t>(2 * at + 1)] += static_cast<float>(static_cast<double>(f.right) * gain);
  };
  const auto start_frame = [&](std::size_t i) {
    if (i == 0) return std::max<std::int64_t>(round_frames(plan.head_start, rate), 0);
    return std::max<std::int64_t>(
        round_frames(plan.bar_first[i] + plan.onset_in[i - 1], rate) + round_frames(shift[i - 1], rate), 0);
  };
  // A join whose incoming run starts on the very frame where the outgoing one stops (two runs that follow each
  // other in the song) plays the stem straight on: a crossfade there would sum the same frames twice, 3 dB up in
  // its middle, and a carried tail would double what the stem goes on playing anyway.
  std::vector<bool> seam(n - 1);
  for (std::size_t k = 0; k + 1 < n; ++k) {
    const std::int64_t out_end = std::max<std::int64_t>(
        round_frames(plan.bar_end[k] + plan.onset_out[k], rate) + round_frames(shift[k], rate), 0);
    seam[k] = out_end == start_frame(k + 1);
  }

  for (std::size_t i = 0; i < n; ++i) {
    const bool last = i + 1 == n;
    const double s_i = i == 0 ? plan.head_start : plan.bar_first[i] + plan.onset_in[i - 1] + shift[i - 1];
    const std::int64_t ss = start_frame(i);
    double e_i = 0;
    std::int64_t es = 0;
    if (!last) {
      e_i = plan.bar_end[i] + plan.onset_out[i] + shift[i];
      es = round_frames(plan.bar_end[i] + plan.onset_out[i], rate) + round_frames(shift[i], rate);
    } else {
      // A real ending plays the stem out; a button runs to the asked length.
      e_i = plan.button ? s_i + target - static_cast<double>(w) / rate_d : static_cast<double>(len) / rate_d;
      es = round_frames(e_i, rate);
    }
    es = std::max<std::int64_t>(es, 0);
    const std::int64_t ss_c = std::min(ss, len);
    const std::int64_t es_c = std::min(es, len);
    const std::int64_t avail = std::max<std::int64_t>(es_c - ss_c, 0);
    const std::int64_t nominal = std::max<std::int64_t>(es - ss, 0);

    std::int64_t xo = 0;
    double tail = 0;
    const bool cut_out = !last && !seam[i];
    const bool cut_in = i > 0 && !seam[i - 1];
    if (cut_out) {
      xo = xfade[i];
      if (carry_tails) {
        tail = ringing_tail_at_cut(src, rate, e_i);
        if (!(tail * rate_d > 2.0 * static_cast<double>(xo))) tail = 0;
        if (!drum && tail > 0 && !tail_outweighs_incoming(src, rate, start_frame(i + 1), es, tail)) {
          tail = 0;
        }
      }
    }

    std::int64_t fade_in = 0;  // 0: no fade-in
    if (i == 0) {
      if (ss_c != 0) fade_in = std::max<std::int64_t>(trunc_frames(0.002, rate), 1);
    } else if (!cut_in) {
      // The stem plays on from the outgoing run.
    } else if (!drum) {
      // The incoming run's frames just before its start fade in under the outgoing run's last frames.
      if (w <= buf_len) {
        const std::int64_t m = std::min({xfade[i - 1], ss_c, w});
        for (std::int64_t j = 0; j < m; ++j) {
          add(w - m + j, ss_c - m + j,
              std::sin(static_cast<double>(j) * std::numbers::pi / (2.0 * static_cast<double>(m))));
        }
      }
    } else {
      // The fade-in is over before the hit the drums cross onto begins, so that its attack arrives whole.
      fade_in = xfade[i - 1];
      if (plan.attack_in[i - 1]) {
        fade_in = std::clamp<std::int64_t>(round_frames(*plan.attack_in[i - 1], rate) - ss, 1, fade_in);
      }
    }

    const bool fade_out = cut_out && tail == 0 && !drum;
    const std::int64_t q = std::min(xo, avail);
    const std::int64_t c = std::min(avail, buf_len - std::min(w, buf_len));
    for (std::int64_t j = 0; j < c; ++j) {
      double g = 1.0;
      if (fade_in > 0) g *= std::sin(std::min(static_cast<double>(j) / static_cast<double>(fade_in), 1.0) * kHalfPi);
      if (fade_out && j >= avail - q) {
        g *= std::cos(static_cast<double>(j - (avail - q)) * std::numbers::pi /
                      (2.0 * static_cast<double>(std::max<std::int64_t>(q, 1))));
      }
      add(w + j, ss_c + j, g);
    }

    if (!last) {
      // What rings past the cut: a carried tail fading over its last frames, or a drum's short ring-out.
      const std::int64_t at = w + nominal;
      const std::int64_t room_left = buf_len - at;
      if (tail > 0) {
        const std::int64_t r = std::min(es + trunc_frames(tail, rate), len) - es_c;
        const std::int64_t fade = std::max(trunc_frames(std::min(tail * 0.5, 0.06), rate), xo);
        const std::int64_t start = std::max<std::int64_t>(r - fade, 0);
        for (std::int64_t j = 0; j < r && j < room_left; ++j) {
          const double g = j < start ? 1.0
                                     : std::cos(static_cast<double>(j - start) * std::numbers::pi /
                                                (2.0 * static_cast<double>(std::max<std::int64_t>(r - start, 1))));
          add(at + j, es_c + j, g);
        }
      } else if (drum && cut_out) {
        // The ring-out is over before the hit that follows the cut in the source begins, however wide the
        // crossfade: playing its start here would sound the hit early, before the incoming one.
        std::int64_t ring_end = std::min(es + xo, len);
        if (plan.attack_out[i]) ring_end = std::min(ring_end, round_frames(*plan.attack_out[i], rate));
        const std::int64_t r = ring_end - es_c;
        // Cut short by that hit, it fades over what is left of it, so that it has died away when it stops.
        const auto span = static_cast<double>(std::max<std::int64_t>(std::min(r, xo), 1));
        for (std::int64_t j = 0; j < r && j < room_left; ++j) {
          add(at + j, es_c + j, std::cos(std::min(static_cast<double>(j) / span, 1.0) * kHalfPi));
        }
      }

      if (lead && cut_out && tail == 0 && plan.finer[i] && lead_sounding_at_cut(mono.samples(), rate, threshold, e_i)) {
        lead_sounding[i] = true;
      }

      if (first_stem && joins != nullptr) {
        RenderedJoin join;
        join.at = static_cast<double>(w + nominal) / rate_d - shift[i];
        if (shifted(plan.lead_shift[i])) join.shifted_at.push_back(round_tenth_ms(plan.lead_shift[i] + join.at));
        if (shifted(plan.drum_adjust[i])) join.shifted_at.push_back(round_tenth_ms(plan.drum_adjust[i] + join.at));
        join.out_src = plan.bar_end[i] + plan.onset_out[i];
        join.in_src = plan.bar_first[i + 1] + plan.onset_in[i];
        join.tail = round_ms(tail);
        join.lead_shift = plan.lead_shift[i];
        join.drum_shift = round_tenth_ms(plan.drum_adjust[i]);
        joins->push_back(std::move(join));
      }
    }
    w += nominal;
  }

  // The lead holds back for the head's wait and enters 10 ms early over a sine fade-in.
  if (lead && candidate.head_wait && *candidate.head_wait > 0) {
    const std::int64_t p = std::clamp<std::int64_t>(
        round_frames(plan.bar_first[0] + *candidate.head_wait, rate) - plan.head_frame, 0, buf_len);
    const std::int64_t m = std::min(trunc_frames(0.01, rate), p);
    std::fill(buffer.begin(), buffer.begin() + 2 * (p - m), 0.0f);
    for (std::int64_t j = 0; j < m; ++j) {
      const double g = std::sin(static_cast<double>(j) * std::numbers::pi /
                                (2.0 * static_cast<double>(std::max<std::int64_t>(m, 1))));
      for (int ch = 0; ch < 2; ++ch) {
        float& s = buffer[static_cast<std::size_t>(2 * (p - m + j) + ch)];
        s = static_cast<float>(static_cast<double>(s) * g);
      }
    }
  }

  EndingStem ending{buffer, w, src, lead, &mono};
  if (plan.button) {
    shape_button_ending(plan.ending, ending, rooms);
  } else {
    shape_real_ending(plan.ending, ending, rooms, *facts);
  }
  buffer.resize(static_cast<std::size_t>(2 * plan.total));
  buffer.shrink_to_fit();
  return buffer;
}

}  // namespace

RenderedEdit render_edit(std::span<const StemPart> stems, std::uint32_t rate, const structure::StructureMap& map,
                         const Candidate& candidate, double target, std::span<const double> crossfade_factors,
                         bool carry_tails, TailCache* tail_cache) {
  const Plan plan = make_plan(stems, rate, map, candidate, target);
  RenderedEdit edit;
  edit.audio.assign(static_cast<std::size_t>(2 * plan.total), 0.0f);
  FinalHit facts;
  if (plan.button) {
    facts.at = round_ms(plan.ending.button_time);
    facts.intact = true;
    facts.button = true;
    edit.final_hit = facts;
  }
  // The rooms' FFT plans and responses, kept for this call only.
  TailScratch rooms(tail_cache);
  std::vector<bool> lead_sounding = plan.lead_sounding;
  for (std::size_t s = 0; s < stems.size(); ++s) {
    RenderedStem rendered;
    rendered.index = stems[s].index;
    rendered.frames = render_stem(plan, stems[s], s == 0, map, candidate, target, crossfade_factors, carry_tails, rooms,
                                  lead_sounding, s == 0 ? &edit.joins : nullptr, &facts);
    for (std::size_t j = 0; j < edit.audio.size(); ++j) edit.audio[j] += rendered.frames[j];
    if (!plan.button) edit.final_hit = facts;
    edit.stems.push_back(std::move(rendered));
  }
  for (std::size_t k = 0; k < edit.joins.size(); ++k) edit.joins[k].lead_sounding = lead_sounding[k];
  return edit;
}

}  // namespace vorn::cutdown
