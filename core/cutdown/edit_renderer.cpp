#include "core/cutdown/edit_renderer.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "core/structure/envelope.hpp"
#include "core/structure/millisecond_peaks.hpp"
#include "core/structure/numeric.hpp"

namespace vorn::cutdown {

namespace render_steps {

namespace {

std::int64_t frame_count(std::span<const float> frames) { return static_cast<std::int64_t>(frames.size() / 2); }

// A position from a time, truncated but kept signed (NaN gives 0).
std::int64_t trunc_position(double seconds, std::uint32_t rate) {
  const double x = std::trunc(seconds * static_cast<double>(rate));
  if (std::isnan(x)) return 0;
  return static_cast<std::int64_t>(std::clamp(x, -0x1p62, 0x1p62));
}

double mono_at(std::span<const float> frames, std::int64_t i) {
  return (static_cast<double>(frames[static_cast<std::size_t>(2 * i)]) +
          static_cast<double>(frames[static_cast<std::size_t>(2 * i + 1)])) *
         0.5;
}

}  // namespace

double drum_onset_offset(std::span<const std::span<const float>> drums, std::uint32_t rate, double at) {
  if (drums.empty()) return 0.0;
  const std::int64_t a = trunc_position(at - 0.04, rate);
  const std::int64_t b = trunc_position(at + 0.04, rate);
  if (!(0 <= a && a < b && frame_count(drums.front()) >= b)) return 0.0;
  std::vector<float> sum(static_cast<std::size_t>(b - a), 0.0f);
  for (const std::span<const float> stem : drums) {
    const std::int64_t end = std::min(b, frame_count(stem));
    for (std::int64_t i = a; i < end; ++i) {
      const std::size_t f = static_cast<std::size_t>(i);
      sum[static_cast<std::size_t>(i - a)] += (stem[2 * f] + stem[2 * f + 1]) * 0.5f;
    }
  }
  return structure::millisecond_peaks(sum, a, rate, at);
}

double ringing_tail_at_cut(std::span<const float> frames, std::uint32_t rate, double cut) {
  const std::int64_t len = frame_count(frames);
  const std::int64_t p = std::clamp<std::int64_t>(trunc_position(cut, rate), 0, len);
  const std::int64_t w0 = std::max<std::int64_t>(p - trunc_frames(0.02, rate), 0);
  const std::int64_t w1 = std::min(p + trunc_frames(0.6, rate), len);
  if (p <= w0) return 0.0;
  const auto rms_db = [&](std::int64_t from, std::int64_t to) {
    double sum = 0;
    for (std::int64_t i = from; i < to; ++i) {
      const auto v = static_cast<double>(static_cast<float>(mono_at(frames, i)));
      sum += v * v;
    }
    return 20.0 * std::log10(std::sqrt(sum / static_cast<double>(to - from) + 1e-12) + 1e-9);
  };
  const double before = rms_db(w0, p);
  if (before < -70.0) return 0.0;
  const std::int64_t block = std::max<std::int64_t>(static_cast<std::int64_t>(rate) * 5 / 1000, 1);
  const std::int64_t blocks = (w1 - p) / block;
  const std::int64_t sustain_block = static_cast<std::int64_t>(std::trunc(0.05 * rate / static_cast<double>(block)));
  if (blocks > sustain_block && rms_db(p + sustain_block * block, p + (sustain_block + 1) * block) > before - 3.0) {
    return 0.0;
  }
  for (std::int64_t j = 0; j < blocks; ++j) {
    if (rms_db(p + j * block, p + (j + 1) * block) > before + 3.0) {
      return static_cast<double>(j * block) / static_cast<double>(rate);
    }
  }
  return static_cast<double>(w1 - p) / static_cast<double>(rate);
}

bool tail_outweighs_incoming(std::span<const float> frames, std::uint32_t rate, std::int64_t incoming_start,
                             std::int64_t outgoing_end, double tail) {
  const std::int64_t n = trunc_frames(tail, rate);
  if (n < 1) return false;
  const std::int64_t len = frame_count(frames);
  const auto plain_rms_db = [&](std::int64_t from, std::int64_t to, double empty) {
    from = std::max<std::int64_t>(from, 0);
    if (to <= from) return empty;
    double sum = 0;
    for (std::int64_t i = from; i < to; ++i) {
      const double v = mono_at(frames, i);
      sum += v * v;
    }
    return 20.0 * std::log10(std::sqrt(sum / static_cast<double>(to - from)) + 1e-9);
  };
  const double incoming =
      plain_rms_db(incoming_start, std::min(std::max<std::int64_t>(incoming_start + n, 0), len), -150.0);
  const double carried =
      plain_rms_db(outgoing_end, std::min(std::max<std::int64_t>(outgoing_end + n, 0), len), -150.0) - 6.0;
  return !(carried < incoming);
}

bool lead_sounding_at_cut(std::span<const float> mono, std::uint32_t rate, double threshold_db, double cut) {
  const auto len = static_cast<std::int64_t>(mono.size());
  const std::int64_t lo = std::max<std::int64_t>(trunc_position(cut - 2.0, rate), 0);
  const std::int64_t hi = std::min(std::max<std::int64_t>(trunc_position(cut + 2.0, rate), 0), len);
  const std::int64_t block = trunc_frames(0.02, rate);
  if (hi <= lo || block <= 0 || (hi - lo) / block < 3) return false;
  const std::int64_t blocks = (hi - lo) / block;
  std::vector<double> kept;
  for (const double level :
       block_power_db(mono.subspan(static_cast<std::size_t>(lo), static_cast<std::size_t>(hi - lo)),
                      static_cast<std::size_t>(block))) {
    if (level > threshold_db) kept.push_back(level);
  }
  const double reference =
      (static_cast<double>(kept.size()) >= 0.1 * static_cast<double>(blocks) ? structure::percentile(kept, 90.0)
                                                                             : -120.0) -
      20.0;
  const std::int64_t p = std::clamp<std::int64_t>(trunc_position(cut, rate), 0, len);
  const std::int64_t q = std::clamp<std::int64_t>(p - block, 0, len);
  double at_cut = -120.0;
  if (p > q) {
    double sum = 0;
    for (std::int64_t i = q; i < p; ++i)
      sum += static_cast<double>(mono[static_cast<std::size_t>(i)]) * mono[static_cast<std::size_t>(i)];
    at_cut = 10.0 * std::log10(sum / static_cast<double>(p - q) + 1e-12);
  }
  return reference < at_cut && threshold_db < at_cut;
}

}  // namespace render_steps

namespace {

using render_steps::round_frames;
using render_steps::trunc_frames;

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
  double head_start = 0;          // S
  std::int64_t head_frame = 0;    // F0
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

  std::vector<std::span<const float>> drums;
  for (const StemPart& stem : stems) {
    if (stem.role == "drums") drums.push_back(stem.frames);
  }
  const auto onset = [&](double at) { return render_steps::drum_onset_offset(drums, rate, at); };

  const std::size_t n = candidate.segments.size();
  const std::size_t joins = n - 1;
  for (const auto& [first, end] : candidate.segments) {
    plan.bar_first.push_back(map.bars[first]);
    plan.bar_end.push_back(map.bars[end]);
  }
  plan.onset_in.resize(joins);
  plan.onset_out.resize(joins);
  for (std::size_t k = 0; k < joins; ++k) {
    plan.onset_in[k] = onset(plan.bar_first[k + 1]);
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
                               std::span<const double> factors, bool carry_tails, const RoomTail& room,
                               std::vector<bool>& lead_sounding, std::vector<RenderedJoin>* joins, FinalHit* facts) {
  const std::uint32_t rate = plan.rate;
  const double rate_d = static_cast<double>(rate);
  const std::size_t n = candidate.segments.size();
  const std::span<const float> src = part.frames;
  const auto len = static_cast<std::int64_t>(src.size() / 2);

  const bool lead = std::find(map.lead_groups.begin(), map.lead_groups.end(), part.role) != map.lead_groups.end();
  const bool drum = part.role == "drums";
  std::vector<double> shift(n - 1, 0.0);
  for (std::size_t k = 0; k + 1 < n; ++k) shift[k] = lead ? plan.lead_shift[k] : drum ? plan.drum_adjust[k] : 0.0;
  const double unit = drum ? 0.002 : 0.02;
  std::vector<std::int64_t> xfade(n - 1);
  for (std::size_t k = 0; k + 1 < n; ++k) xfade[k] = std::max<std::int64_t>(trunc_frames(factors[k] * unit, rate), 1);

  std::vector<float> mono;
  bool mono_made = false;
  const auto mono_copy = [&]() -> std::span<const float> {
    if (!mono_made) {
      mono = render_steps::mono_mixdown(src);
      mono_made = true;
    }
    return mono;
  };
  double threshold = -60.0;
  if (lead && std::find(plan.finer.begin(), plan.finer.end(), true) != plan.finer.end()) {
    threshold = render_steps::activity_threshold_db(mono_copy(), rate);
  }

  std::vector<float> buffer(static_cast<std::size_t>(2 * plan.buffer_frames), 0.0f);
  const std::int64_t buf_len = plan.buffer_frames;
  std::int64_t w = 0;
  const auto add = [&](std::int64_t at, std::int64_t from, double gain) {
    for (int c = 0; c < 2; ++c) {
      buffer[static_cast<std::size_t>(2 * at + c)] +=
          static_cast<float>(static_cast<double>(src[static_cast<std::size_t>(2 * from + c)]) * gain);
    }
  };
  const auto start_frame = [&](std::size_t i) {
    if (i == 0) return std::max<std::int64_t>(round_frames(plan.head_start, rate), 0);
    return std::max<std::int64_t>(
        round_frames(plan.bar_first[i] + plan.onset_in[i - 1], rate) + round_frames(shift[i - 1], rate), 0);
  };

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
    if (!last) {
      xo = xfade[i];
      if (carry_tails) {
        tail = render_steps::ringing_tail_at_cut(src, rate, e_i);
        if (!(tail * rate_d > 2.0 * static_cast<double>(xo))) tail = 0;
        if (!drum && tail > 0 && !render_steps::tail_outweighs_incoming(src, rate, start_frame(i + 1), es, tail)) {
          tail = 0;
        }
      }
    }

    std::int64_t fade_in = 0;  // 0: no fade-in
    if (i == 0) {
      if (ss_c != 0) fade_in = std::max<std::int64_t>(trunc_frames(0.002, rate), 1);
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
      fade_in = xfade[i - 1];
    }

    const bool fade_out = !last && tail == 0 && !drum;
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
      } else if (drum) {
        const std::int64_t r = std::min(es + xo, len) - es_c;
        for (std::int64_t j = 0; j < r && j < room_left; ++j) {
          add(at + j, es_c + j, std::cos(std::min(static_cast<double>(j) / static_cast<double>(xo), 1.0) * kHalfPi));
        }
      }

      if (lead && tail == 0 && plan.finer[i] && render_steps::lead_sounding_at_cut(mono_copy(), rate, threshold, e_i)) {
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

  EndingStem ending{buffer, w, src, lead, mono_copy};
  if (plan.button) {
    shape_button_ending(plan.ending, ending, room);
  } else {
    shape_real_ending(plan.ending, ending, room, *facts);
  }
  buffer.resize(static_cast<std::size_t>(2 * plan.total));
  buffer.shrink_to_fit();
  return buffer;
}

}  // namespace

RenderedEdit render_edit(std::span<const StemPart> stems, std::uint32_t rate, const structure::StructureMap& map,
                         const Candidate& candidate, double target, std::span<const double> crossfade_factors,
                         bool carry_tails, const RoomTail& room) {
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
  std::vector<bool> lead_sounding = plan.lead_sounding;
  for (std::size_t s = 0; s < stems.size(); ++s) {
    RenderedStem rendered;
    rendered.index = stems[s].index;
    rendered.frames = render_stem(plan, stems[s], s == 0, map, candidate, target, crossfade_factors, carry_tails, room,
                                  lead_sounding, s == 0 ? &edit.joins : nullptr, &facts);
    for (std::size_t j = 0; j < edit.audio.size(); ++j) edit.audio[j] += rendered.frames[j];
    if (!plan.button) edit.final_hit = facts;
    edit.stems.push_back(std::move(rendered));
  }
  for (std::size_t k = 0; k < edit.joins.size(); ++k) edit.joins[k].lead_sounding = lead_sounding[k];
  return edit;
}

}  // namespace vorn::cutdown
