/*
 * Finishes one stem's render buffer in place, on the song's own final hit or on a button. The real
 * ending fades first, then measures the ring left in the buffer and lays a room under it. The
 * button ending collects its mutes in a gain curve, applies them in one pass and then adds the
 * room. The closing fade comes after the room, since the room runs to the last frame and would
 * otherwise be cut off there.
 */
#include "core/cutdown/endings.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

#include "core/structure/numeric.hpp"

namespace vorn::cutdown {

namespace render_steps {

void end_fade_frames(std::span<float> buffer, std::int64_t first, std::int64_t end) {
  // The range is clipped before its length is taken, so the curve spans only frames inside the
  // buffer, and an empty range changes nothing.
  first = std::max<std::int64_t>(first, 0);
  end = std::min<std::int64_t>(end, static_cast<std::int64_t>(buffer.size() / 2));
  if (end <= first) return;
  const std::int64_t n = end - first;
  for (std::int64_t i = 0; i < n; ++i) {
    const double g = end_fade_gain(static_cast<std::size_t>(i), static_cast<std::size_t>(n));
    for (int c = 0; c < 2; ++c) {
      float& s = buffer[static_cast<std::size_t>(2 * (first + i) + c)];
      s = static_cast<float>(static_cast<double>(s) * g);
    }
  }
}

}  // namespace render_steps

using render_steps::end_fade_frames;

namespace {

double round_ms(double x) { return structure::round_to(x, 3); }

// Sum of squares of both channels of interleaved frames first … end − 1.
double stereo_energy(std::span<const float> buffer, std::int64_t first, std::int64_t end) {
  double sum = 0;
  for (std::int64_t i = first; i < end; ++i) {
    for (int c = 0; c < 2; ++c) {
      const double v = buffer[static_cast<std::size_t>(2 * i + c)];
      sum += v * v;
    }
  }
  return sum;
}

// One channel of frames first … end − 1 as 64-bit samples.
std::vector<double> channel_of(std::span<const float> buffer, int channel, std::int64_t first, std::int64_t end) {
  std::vector<double> out;
  if (end <= first) return out;
  out.reserve(static_cast<std::size_t>(end - first));
  for (std::int64_t i = first; i < end; ++i) out.push_back(buffer[static_cast<std::size_t>(2 * i + channel)]);
  return out;
}

}  // namespace

void shape_real_ending(const EndingFrame& frame, EndingStem& stem, TailScratch& scratch, FinalHit& facts) {
  const std::uint32_t rate = frame.rate;
  const std::int64_t total = frame.total;
  // With the hit 6 s after the last segment's first bar, 20 s of segments before it and an offset
  // of 0.1 s, this gives 26.1 s; a 28 s target then leaves 1.9 s.
  const double hit_out = (frame.song_hit - frame.last_first_bar) + frame.before_last + frame.offset;
  const double remaining = frame.target - hit_out;
  const double written = static_cast<double>(stem.written) / static_cast<double>(rate);

  if (written <= frame.target) {
    // The stem ends inside the cutdown: only its own last 150 ms fade.
    if (written > 0.15) {
      const std::int64_t end = std::min(stem.written, total);
      end_fade_frames(stem.buffer, std::max<std::int64_t>(end - trunc_frames(0.15, rate), 0), end);
    }
    facts.at.reset();
    facts.fade_from.reset();
    facts.intact = true;
  } else {
    // Keep close to half the ring after the hit, within 0.3 to 1.2 s, and never closer than 150 ms to the hit
    // while there is room for that.
    double fade = std::clamp(remaining * 0.45, 0.3, 1.2);
    // The order of these limits matters: the 0.1 s floor comes last and wins over the gap to the
    // hit. With 2 s remaining the fade is 0.9 s; with 0.4 s it is cut from 0.3 to 0.25 s; with 0.2
    // s it would be 0.05 s, is raised to 0.1 s, and `intact` turns false.
    fade = std::min(fade, remaining - 0.15);
    fade = std::max(fade, 0.1);
    const std::int64_t n = std::max<std::int64_t>(round_frames(fade, rate), 0);
    const std::int64_t start = std::max<std::int64_t>(total - n, 0);
    end_fade_frames(stem.buffer, start, total);
    const double start_s = static_cast<double>(start) / static_cast<double>(rate);
    facts.at = round_ms(hit_out);
    facts.fade_from = round_ms(start_s);
    facts.intact = start_s >= hit_out + 0.15;
  }
  facts.ring_kept = round_ms(remaining);
  facts.button = false;

  // A short ring with time left after it: let a room carry the stop on, well under the ring.
  const double ring = frame.song_end - frame.song_hit;
  const std::int64_t h = std::max<std::int64_t>(round_frames(hit_out, rate), 0);
  const std::int64_t r = std::clamp<std::int64_t>(round_frames(hit_out + ring, rate), 0, total);
  // A room needs at least 50 ms of ring to work from, a ring under 1 s and at least 250 ms after
  // it. A 0.4 s ring with 1.5 s left after the hit leaves 1.1 s, so it qualifies. Since r is at
  // most total, a hit past the end fails here too.
  if (!(h + trunc_frames(0.05, rate) <= r && ring < 1.0 && total - r >= trunc_frames(0.25, rate))) return;
  const std::int64_t n = total - h;
  const double rt = std::max(0.8, static_cast<double>(n) / static_cast<double>(rate));
  RoomTail rooms[2];
  const std::uint32_t seeds[2] = {kLeftTailSeed, kRightTailSeed};
  for (int c = 0; c < 2; ++c) {
    const std::vector<double> input = channel_of(stem.buffer, c, h, r);
    rooms[c] = render_reverb_tail(
        scratch, TailRequest{input, static_cast<std::uint64_t>(n), rate, seeds[c], rt, static_cast<std::uint64_t>(n)});
  }
  const auto span = static_cast<std::size_t>(r - h);
  // Both levels are RMS over the same frames, hit to ring end, and are read before the mix below
  // changes the buffer.
  const double ring_level = std::sqrt(stereo_energy(stem.buffer, h, r) / (2.0 * static_cast<double>(span)));
  double room_energy = 0;
  for (int c = 0; c < 2; ++c) {
    for (std::size_t i = 0; i < std::min(span, rooms[c]->size()); ++i) room_energy += (*rooms[c])[i] * (*rooms[c])[i];
  }
  const double room_level = std::sqrt(room_energy / (2.0 * static_cast<double>(span)));
  if (ring_level <= 1e-9 || room_level <= 1e-9) return;
  // A quarter of the ring's level, about 12 dB under it: a ring at 0.2 gets a room at 0.05.
  const double gain = ring_level * 0.25 / room_level;
  const std::int64_t fade_in = std::min(trunc_frames(0.08, rate), n);
  for (std::int64_t k = 0; k < n; ++k) {
    const double v =
        k < fade_in ? std::sin(static_cast<double>(k) * std::numbers::pi / (2.0 * static_cast<double>(fade_in))) : 1.0;
    for (int c = 0; c < 2; ++c) {
      float& s = stem.buffer[static_cast<std::size_t>(2 * (h + k) + c)];
      s += static_cast<float>((*rooms[c])[static_cast<std::size_t>(k)] * gain * v);
    }
  }
  // Half the time after the ring is faded: 1.1 s gives a 0.55 s fade. It multiplies with the
  // earlier fade where the two overlap.
  const double after = static_cast<double>(total - r) / static_cast<double>(rate);
  const double fade = std::clamp(after * 0.5, 0.3, 1.2);
  const std::int64_t start = std::max(total - std::max<std::int64_t>(round_frames(fade, rate), 0), h);
  end_fade_frames(stem.buffer, start, total);
  const double carried = round_ms(after);
  // Stems can share one `facts`, so the longest carry is kept.
  facts.ring_on = facts.ring_on ? std::max(*facts.ring_on, carried) : carried;
}

void shape_button_ending(const EndingFrame& frame, EndingStem& stem, TailScratch& scratch) {
  const std::uint32_t rate = frame.rate;
  const std::int64_t total = frame.total;
  const std::int64_t bf = frame.button_frame;
  // Source positions are placed relative to bf, which stays unclamped; bt is the same frame held
  // inside the edit for indexing. A button at or past the end makes bt equal total, which rules
  // out both the room and the closing fade.
  const std::int64_t bt = std::min(bf, total);
  const double hs = frame.button_source;
  const std::int64_t len = static_cast<std::int64_t>(stem.frames.size());
  const std::int64_t b10 = trunc_frames(0.01, rate);
  std::vector<float> gains(static_cast<std::size_t>(total), 1.0f);

  // Silence from `p` on, the 10 or 80 ms before it faded.
  const auto mute_from = [&](std::int64_t p, std::int64_t fade) {
    std::fill(gains.begin() + p, gains.end(), 0.0f);
    end_fade(gains, static_cast<std::size_t>(std::max<std::int64_t>(p - fade, 0)), static_cast<std::size_t>(p));
  };

  // A lead that rests before the hit must not come in around the button.
  if (stem.lead && b10 > 0 && hs - 0.6 >= 0.0) {
    const std::span<const float> mono = stem.mono->samples();
    const double threshold = activity_threshold_db(mono, rate);
    const std::int64_t a = trunc_frames(hs - 0.6, rate);
    // One second from 600 ms before the hit, cut to whole 10 ms blocks: at 48 kHz, 100 blocks of
    // 480 frames with the hit at block 60. The lead rests when blocks 0 to 44 stay at or below the
    // threshold, which is 600 to 150 ms before the hit.
    const std::int64_t window = static_cast<std::int64_t>(rate) - static_cast<std::int64_t>(rate) % b10;
    if (a + window <= static_cast<std::int64_t>(mono.size())) {
      const std::vector<double> levels = block_power_db(
          mono.subspan(static_cast<std::size_t>(a), static_cast<std::size_t>(window)), static_cast<std::size_t>(b10));
      const bool rests = levels.size() > 45 &&
                         std::all_of(levels.begin(), levels.begin() + 45, [&](double l) { return l <= threshold; });
      if (rests) {
        for (std::size_t j = 45; j < levels.size(); ++j) {
          if (!(levels[j] > threshold)) continue;
          // The block's offset from the hit, less one block so that the mute starts ahead of the
          // entry. At 48 kHz block 55 gives 26400 − 28800 − 480 = −2880 frames, so the lead is
          // silent from 60 ms before the button to the end.
          const double at = static_cast<double>(static_cast<std::int64_t>(j) * b10) - 0.6 * rate - 0.01 * rate;
          const std::int64_t p = std::max<std::int64_t>(static_cast<std::int64_t>(std::nearbyint(at)) + bf, 0);
          if (p < total) mute_from(p, trunc_frames(0.01, rate));
          break;
        }
      }
    }
  }

  // Nothing may start again after the button: find where the stem comes back in after the hit.
  std::vector<double> kept[2];
  std::int64_t reentry = -1;
  const double source_end = static_cast<double>(total) / static_cast<double>(rate) - frame.button_time + hs;
  // Starting 150 ms after the hit keeps the hit's own attack from being taken for a new entry.
  const std::int64_t q0 = trunc_frames(hs + 0.15, rate);
  const std::int64_t q1 = std::min(trunc_frames(source_end, rate), len);
  if (b10 > 0 && q1 > q0 && q1 - q0 >= b10) {
    const std::int64_t blocks = (q1 - q0) / b10;
    const std::span<const float> mono = stem.mono->samples();
    const std::int64_t usable = std::min<std::int64_t>(blocks * b10, static_cast<std::int64_t>(mono.size()) - q0);
    const std::vector<double> levels =
        usable > 0 ? block_power_db(mono.subspan(static_cast<std::size_t>(q0), static_cast<std::size_t>(usable)),
                                    static_cast<std::size_t>(b10))
                   : std::vector<double>{};
    std::optional<std::size_t> found;
    // A new entry is a block above −70 dB and more than 6 dB over the quietest block so far, so a
    // steadily falling ring never counts. With −30, −36, −41 and −34 dB the low is −41 and the
    // fourth block is found.
    if (levels.size() >= 2) {
      if (levels[1] > levels[0] + 6.0 && levels[1] > -70.0) {
        found = 1;
      } else {
        double low = std::isnan(levels[1]) ? levels[0] : std::min(levels[0], levels[1]);
        for (std::size_t j = 2; j < levels.size(); ++j) {
          if (levels[j] > low + 6.0 && levels[j] > -70.0) {
            found = j;
            break;
          }
          low = std::min(low, levels[j]);
        }
      }
    }
    if (found) {
      const double t = static_cast<double>(static_cast<std::int64_t>(*found) * b10) / rate + hs + 0.15;
      if (t < source_end) {
        const std::int64_t p = std::max<std::int64_t>(round_frames(t - hs, rate) + bf, 0);
        if (p < total) {
          mute_from(p, trunc_frames(0.08, rate));
          if (p > bf) {
            reentry = p;
            // These last 30 ms are copied before the gains are applied, because the room is later
            // matched to the level the music had without its fade.
            const std::int64_t from = std::max(p - trunc_frames(0.03, rate), bt);
            for (int c = 0; c < 2; ++c) kept[c] = channel_of(stem.buffer, c, from, p);
          }
        }
      }
    }
  }

  for (std::int64_t i = 0; i < total; ++i) {
    const float g = gains[static_cast<std::size_t>(i)];
    stem.buffer[static_cast<std::size_t>(2 * i)] *= g;
    stem.buffer[static_cast<std::size_t>(2 * i + 1)] *= g;
  }

  // A stem that came back in is faded out under a room that carries the stop to the end.
  if (reentry >= 0 && total > bt) {
    const std::int64_t p = reentry;
    const std::uint32_t seeds[2] = {kLeftTailSeed, kRightTailSeed};
    const auto out_len = static_cast<std::uint64_t>(total - bt);
    const auto response = static_cast<std::uint64_t>(std::min(total - bt, trunc_frames(4.0, rate)));
    RoomTail rooms[2];
    for (int c = 0; c < 2; ++c) {
      const std::vector<double> input = channel_of(stem.buffer, c, bt, std::min(p, bt + trunc_frames(0.3, rate)));
      rooms[c] = render_reverb_tail(scratch, TailRequest{input, response, rate, seeds[c], 3.0, out_len});
    }
    double pre = 0;
    for (int c = 0; c < 2; ++c) {
      for (const double v : kept[c]) pre += v * v;
    }
    const double pre_level = std::sqrt(pre / (2.0 * static_cast<double>(std::max<std::size_t>(kept[0].size(), 1))));
    // The room is measured over the same 30 ms as the copy, counted from the button because the
    // room starts there.
    const std::int64_t from = std::max<std::int64_t>(std::max<std::int64_t>(p - trunc_frames(0.03, rate), 0) - bt, 0);
    const std::int64_t to = p - bt;
    double room_energy = 0;
    for (int c = 0; c < 2; ++c) {
      for (std::int64_t k = from; k < to && k < static_cast<std::int64_t>(rooms[c]->size()); ++k) {
        room_energy += (*rooms[c])[static_cast<std::size_t>(k)] * (*rooms[c])[static_cast<std::size_t>(k)];
      }
    }
    const double room_level =
        std::sqrt(room_energy / (2.0 * static_cast<double>(std::max<std::int64_t>(to - from, 1))));
    if (pre_level > 1e-9 && room_level > 1e-9 && bf < total) {
      const double gain = pre_level * 0.7 / room_level;
      const std::int64_t e0 = p - bt;
      // The room rises over the 80 ms in which the mute fades the stem and is full at the
      // re-entry. With the re-entry 8640 frames after the button at 48 kHz, it stays silent for
      // 4800 frames (100 ms) and is full at 180 ms.
      const std::int64_t s0 = std::max<std::int64_t>(e0 - trunc_frames(0.08, rate), 0);
      for (std::int64_t k = 0; k < total - bt; ++k) {
        double v = 1.0;
        if (k < s0) {
          v = 0.0;
        } else if (k < e0) {
          v = std::sin(static_cast<double>(k - s0) * std::numbers::pi /
                       (2.0 * static_cast<double>(std::max<std::int64_t>(e0 - s0, 1))));
        }
        if (v == 0.0) continue;
        for (int c = 0; c < 2; ++c) {
          float& s = stem.buffer[static_cast<std::size_t>(2 * (bt + k) + c)];
          s += static_cast<float>((*rooms[c])[static_cast<std::size_t>(k)] * gain * v);
        }
      }
    }
  }

  // After the button the music stays whole for 250 ms, then fades to silence at the end.
  const std::int64_t hold = bt + round_frames(0.25, rate);
  // This runs last so that it also takes the room down. A button within 250 ms of the end leaves
  // no time for the fade.
  if (hold < total) end_fade_frames(stem.buffer, std::min(hold, total), total);
}

}  // namespace vorn::cutdown
