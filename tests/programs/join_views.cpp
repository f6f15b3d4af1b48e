// Material for the join detector: generated songs of known bars, sections and lead notes, analysed as the program
// analyses a track folder, with edits laid by hand and rendered by the program's own renderer, each moment written
// as the two views the detector hears (the program's own front end), with its label and kind.
//
//   vorn_join_views BEATS_MODEL WIDE_FILTERBANK ZOOM_FILTERBANK OUT_PREFIX SPLIT FIRST COUNT SEED
//   vorn_join_views --songs OUT_DIR SPLIT FIRST COUNT SEED
//   vorn_join_views --compare BEATS_MODEL WIDE_FILTERBANK ZOOM_FILTERBANK SPLIT FIRST COUNT SEED
//
// SPLIT is "train" or "check" (songs from the training pools: tempi, kits and programs) or "held" (songs from the
// pools kept for judging the detector). Songs FIRST to FIRST + COUNT - 1 of the split are made; a song that can't be
// made is skipped. Appends to OUT_PREFIX.wide.f32 and OUT_PREFIX.zoom.f32 (one patch per moment, frame by frame) and
// OUT_PREFIX.tsv (song, kind, heard, moment in seconds, tempo, meter, drums, lead), one line per moment. With
// --songs, the same songs are only made, each kept as a track folder under OUT_DIR (one line per song on standard
// output: its folder, meter, tempo and drums), for bench_cutdown to make cutdowns of. With --compare, every edit
// out of one bar line into the same bar of a section of the same label is rendered beside the song playing on
// through that line, and the two are measured against each other (difference energy in bands around the join,
// level step, click, the lag at which they match best, how far apart the detector's two views of them are), with why
// the music either side differs, if it does; one line per edit on standard output.
//
// Not heard: unedited moments (on a bar line or anywhere in a bar) and clean edits (whole bars, into the same
// place of a section of the same label, where the bar before and the bars after are the same music as the song's
// own through everything the views hear). Heard: edits off the bar, out of a held lead note, through a sung phrase,
// with the drums entering off the grid, with a level or tone jump on the incoming side, or with a click.

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <numbers>
#include <optional>
#include <string>
#include <string_view>
#include <unistd.h>
#include <vector>

#include "core/analysis/beats.hpp"
#include "core/analysis/f32_file.hpp"
#include "core/cutdown/candidate_render.hpp"
#include "core/cutdown/memory_budget.hpp"
#include "core/cutdown/pool.hpp"
#include "core/cutdown/render_profiles.hpp"
#include "core/edits/join_detector.hpp"
#include "core/structure/resample.hpp"
#include "core/structure/track_stems.hpp"
#include "tests/support/structure_songs.hpp"

namespace {

namespace fs = std::filesystem;
using namespace vorn;
using test::song_detail::Dice;

// The pools. The held-out songs use tempi, kits and programs no training song uses; the checking songs, on which
// the line is chosen, use kits and programs of their own (and the training tempi), so that the line is chosen on
// sounds the network never trained on, as it will be used.
struct Pools {
  std::vector<std::pair<double, double>> tempi;  // of the counted beat, for 4/4 and 3/4
  std::vector<std::pair<double, double>> tempi_68;
  std::vector<std::string> hydrogen;
  std::vector<int> gm_kits;
  std::vector<int> bass, keys, pad, synth_lead;
  // The shares of 4/4 and of 4/4 and 3/4 together; the rest is 6/8.
  double four_four = 0.7;
  double up_to_three_four = 0.85;
  // Whether a song's drum stem is sometimes played through another room and tone (`vary_kit`), so that the kits
  // sound like more kits than the few there are.
  bool vary_kit = false;
};

// Training tempi lie close on both sides of the held-out bands (never in them), the meters other than 4/4 come
// more often than in the other pools, and every General MIDI program no other pool uses is played.
const Pools kTrainPools{.tempi = {{70, 92}, {102, 140}, {152, 180}, {88, 93}, {101, 106}, {136, 143}, {151, 156}},
                        .tempi_68 = {{50, 66}, {74, 90}, {62, 67}, {73, 78}},
                        .hydrogen = {"Audiophob", "ElectricEmpireKit", "ForzeeStereo", "Millo-Drums_v.1",
                                     "Millo_MultiLayered2", "VariBreaks",
                                     // hand drums without a kick: the song maker can't lay a groove with them,
                                     // so its songs are skipped (kept so that the material is made as before)
                                     "circAfrique v4"},
                        .gm_kits = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 24},
                        .bass = {33, 34, 35, 38, 42, 43, 58, 70, 87, 44, 45, 57, 67, 71, 47},
                        .keys = {0,  1,  3,  4, 5, 6,  11, 12, 14, 16, 17, 18, 20,  24,  25,
                                 26, 27, 46, 8, 9, 13, 15, 21, 22, 23, 29, 30, 105, 107, 108},
                        .pad = {88, 89, 90, 94, 48, 49, 50, 52, 53, 61, 62, 54, 63, 96, 97, 99, 100, 101, 102},
                        .synth_lead = {80, 81, 83, 85, 86, 56, 65, 73, 40, 71, 57, 60, 64, 69, 72, 75, 78, 79, 41, 109},
                        .four_four = 0.5,
                        .up_to_three_four = 0.75,
                        .vary_kit = true};
const Pools kCheckPools{.tempi = {{70, 92}, {102, 140}, {152, 180}},
                        .tempi_68 = {{50, 66}, {74, 90}},
                        .hydrogen = {},  // the kits left (BJA_Pacific, Gimme A Hand 1.0) lack a groove's sounds
                        .gm_kits = {41, 42},
                        .bass = {37, 39},
                        .keys = {7, 10, 28},
                        .pad = {92, 95, 51},
                        .synth_lead = {66, 68, 74}};
const Pools kHeldPools{.tempi = {{94, 100}, {144, 150}},
                       .tempi_68 = {{68, 72}},
                       .hydrogen = {"Millo_MultiLayered3", "rumpf_kit_z01_h2"},
                       .gm_kits = {32, 48},
                       .bass = {36, 32},
                       .keys = {2, 19},
                       .pad = {91, 93},
                       .synth_lead = {82, 84}};

template <class T>
const T& pick(Dice& dice, const std::vector<T>& from) {
  return from[static_cast<std::size_t>(dice.below(static_cast<int>(from.size())))];
}

double pick_tempo(Dice& dice, const std::vector<std::pair<double, double>>& ranges) {
  const auto& [lo, hi] = pick(dice, ranges);
  return std::round(dice.between(lo, hi));
}

const Pools& pools_of(const std::string& split) {
  return split == "held" ? kHeldPools : (split == "check" ? kCheckPools : kTrainPools);
}

test::SongPlan plan_for(const std::string& split, int index, std::uint64_t seed) {
  const Pools& pools = pools_of(split);
  // Each split draws from its own stream, so no two splits share a song.
  Dice dice(seed * 1000003ULL + test::song_detail::text_seed(split) + static_cast<std::uint64_t>(index) * 7919ULL);
  test::SongPlan plan;
  const double meter = dice.unit();
  plan.meter = meter < pools.four_four
                   ? test::SongMeter::FourFour
                   : (meter < pools.up_to_three_four ? test::SongMeter::ThreeFour : test::SongMeter::SixEight);
  plan.bpm = pick_tempo(dice, plan.meter == test::SongMeter::SixEight ? pools.tempi_68 : pools.tempi);
  plan.pickup_beats = dice.chance(0.3) ? 1 : 0;
  // Forms of many shapes, so that where a section starts says nothing of where an edit is.
  const int intro = std::array{1, 2, 4}[static_cast<std::size_t>(dice.below(3))];
  const int verse = dice.chance(0.5) ? 4 : 8;
  const int chorus = dice.chance(0.7) ? 4 : 8;
  const int bridge = dice.chance(0.5) ? 2 : 4;
  const std::string middle = dice.chance(0.25) ? "solo" : "bridge";
  plan.sections = {{"intro", intro},   {"verse", verse}, {"chorus", chorus}, {"verse", verse},
                   {"chorus", chorus}, {middle, bridge}, {"chorus", chorus}, {"outro", dice.chance(0.5) ? 2 : 4}};
  if (dice.chance(0.3)) plan.sections.insert(plan.sections.begin() + 2, {"pre-chorus", dice.chance(0.7) ? 2 : 4});
  plan.lead = dice.chance(0.6) ? test::SongLead::Sung : test::SongLead::Synth;
  plan.ending = std::array{test::SongEnding::Fade, test::SongEnding::RingingHit,
                           test::SongEnding::HardStop}[static_cast<std::size_t>(dice.below(3))];
  // A pool without a Hydrogen kit the song maker can lay out plays its General MIDI kits only.
  if (dice.chance(0.5) && !pools.hydrogen.empty()) {
    plan.drums = test::SongDrums::HydrogenKit;
    plan.hydrogen_kit = pick(dice, pools.hydrogen);
  } else {
    plan.drums = test::SongDrums::GeneralMidi;
    plan.gm_kit = pick(dice, pools.gm_kits);
  }
  plan.band = dice.chance(0.25) ? test::SongBand::Full : test::SongBand::Core;
  plan.programs = {{"Bass", pick(dice, pools.bass)},
                   {"Keys", pick(dice, pools.keys)},
                   {"Pad", pick(dice, pools.pad)},
                   {"Lead Synth", pick(dice, pools.synth_lead)}};
  plan.seed = dice.next() % 1000000;
  plan.title = "Song " + std::to_string(index);
  return plan;
}

// --- one analysed song ------------------------------------------------------------------------------------------

// How far either side of a moment the wide view hears (its 172 frames every 512 samples at 22,050 Hz), with a
// little to spare for a training moment moved off its time.
constexpr double kViewReach = 2.1;

struct Moment {
  std::vector<float> audio;  // interleaved stereo render
  double at = 0;             // seconds into it
  std::string kind;
  bool heard = false;
};

class SongEdits {
 public:
  SongEdits(const test::Song& song, const cutdown::AnalysedTrack& track, const cutdown::PreparedStems& prepared,
            cutdown::TailCache& tails, std::vector<bool> heard_lines, std::size_t step, Dice& dice)
      : song_(song),
        track_(track),
        source_{prepared, track.stems, &tails},
        heard_lines_(std::move(heard_lines)),
        step_(step),
        dice_(dice) {
    parts_ = cutdown::stem_parts_for_mix(source_, cutdown::MixType::Full);
    for (const auto& part : parts_) (part.role == "drums" ? drum_parts_ : other_parts_).push_back(part);
    const double bar = song.bar_lines[1] - song.bar_lines[0];
    // Whole bars of the analysis either side, so that a run starts and ends on lines it heard.
    reach_ = static_cast<std::size_t>(std::ceil(2.7 / bar / static_cast<double>(step_))) * step_;
  }

  std::size_t plan_bars() const { return song_.bar_lines.size() - 1; }
  std::size_t reach() const { return reach_; }
  bool has_drums() const { return !drum_parts_.empty(); }

  // The section of plan bar `b` and its place in the section's four-bar cycle.
  std::pair<std::string, std::size_t> place(std::size_t b) const {
    for (const auto& s : song_.sections) {
      if (b >= s.first_bar && b < s.end_bar) return {s.label, (b - s.first_bar) % 4};
    }
    return {"", 0};
  }

  // Lines a run of `reach` bars can end on and start from.
  bool fits(std::size_t line) const {
    return line >= reach_ && line + reach_ <= plan_bars() && heard_lines_[line - reach_] && heard_lines_[line] &&
           heard_lines_[line + reach_];
  }

  // Whether joining out of line `k` into line `m` plays on as the song itself would.
  bool same_place(std::size_t k, std::size_t m) const { return k != m && place(k) == place(m); }

  bool note_starting_on(double line) const {
    return std::any_of(song_.lead.begin(), song_.lead.end(), [&](const test::SongNote& n) {
      return std::fabs(n.start - line) < 0.02 && n.end - n.start >= 0.45;
    });
  }
  bool sung_across(double line) const {
    bool before = false;
    bool after = false;
    for (const auto& n : song_.lead) {
      before = before || (n.end > line - 0.3 && n.start < line);
      after = after || (n.start >= line && n.start < line + 0.3);
    }
    return before && after;
  }
  double line(std::size_t b) const { return song_.bar_lines[b]; }

  std::uint64_t bar_near(double seconds) const {
    const auto& bars = track_.map.bars;
    const auto it = std::min_element(
        bars.begin(), bars.end(), [&](double a, double b) { return std::fabs(a - seconds) < std::fabs(b - seconds); });
    return static_cast<std::uint64_t>(it - bars.begin());
  }

  // Renders runs of plan bars [first, end) of `parts` with the analysed bar lines of `map`.
  cutdown::RenderedEdit render(std::span<const cutdown::StemPart> parts, const structure::StructureMap& map,
                               const std::vector<std::pair<std::size_t, std::size_t>>& runs, double lead_shift,
                               bool carry) const {
    cutdown::Candidate candidate;
    double target = 0;
    for (const auto& [first, end] : runs) {
      const std::uint64_t a = bar_near(line(first));
      const std::uint64_t b = bar_near(line(end));
      candidate.segments.emplace_back(a, b);
      target += map.bars[b] - map.bars[a];
    }
    const std::size_t joins = runs.size() - 1;
    candidate.carry.assign(joins, cutdown::CarryFlags{.finer = true});
    candidate.lead_shift.assign(joins, lead_shift);
    candidate.drum_shift.assign(joins, 0.0);
    candidate.join_q.assign(joins, 1.0);
    candidate.end_kind = "button";
    const std::vector<double> factors(std::max<std::size_t>(joins, 1), 1.0);
    return cutdown::render_edit(parts, track_.stems.rate, map, candidate, target, factors, carry, source_.tail_cache);
  }

  // Whether the song itself goes into a section of another label on line `k` (a verse into its chorus).
  bool section_change(std::size_t k) const { return k > 0 && place(k - 1).first != place(k).first; }

  Moment unedited(std::size_t k, bool off_line) const {
    auto edit = render(parts_, track_.map, {{k - reach_, k + reach_}}, 0.0, true);
    const double bar = line(k + 1) - line(k);
    double at = track_.map.bars[bar_near(line(k))] - track_.map.bars[bar_near(line(k - reach_))];
    if (off_line) at += dice_.between(-0.5, 0.5) * bar;
    const char* kind = off_line ? "unedited" : (section_change(k) ? "unedited section change" : "unedited bar line");
    return {std::move(edit.audio), at, kind, false};
  }

  Moment joined(std::size_t k, std::size_t m, std::string kind, bool heard, double lead_shift = 0.0,
                bool carry = true) const {
    auto edit = render(parts_, track_.map, {{k - reach_, k}, {m, m + reach_}}, lead_shift, carry);
    return {std::move(edit.audio), edit.joins.at(0).at, std::move(kind), heard};
  }

  // What plan bar `b` plays, as the arrangement decides it: the same for two bars exactly when they are the same
  // music (the label's chords and melody go round a four-bar cycle; a section's first bar may open on a crash, its
  // last may hold a fill and lead into the next section; a fading ending lowers every bar it reaches).
  struct BarMusic {
    std::string label;
    std::size_t cycle = 0;
    bool first = false;
    std::string last_into;  // the next section's label on a section's last bar, else empty
    std::optional<std::size_t> faded;
    bool operator==(const BarMusic&) const = default;
  };
  BarMusic bar_music(std::size_t b) const {
    BarMusic music;
    for (std::size_t s = 0; s < song_.sections.size(); ++s) {
      const auto& part = song_.sections[s];
      if (b < part.first_bar || b >= part.end_bar) continue;
      music.label = part.label;
      music.cycle = (b - part.first_bar) % 4;
      music.first = b == part.first_bar;
      if (b + 1 == part.end_bar) music.last_into = s + 1 < song_.sections.size() ? song_.sections[s + 1].label : "end";
    }
    if (song_.fade_bar && b >= *song_.fade_bar) music.faded = b;
    return music;
  }

  // Why joining out of line `k` into line `m` would not play as the song itself plays on through line `k`, over
  // the bars either side of the line within `seconds`: empty when it would.
  std::string differs(std::size_t k, std::size_t m, double seconds) const {
    std::string why;
    const auto note = [&](const char* word) {
      if (why.find(word) == std::string::npos) why += why.empty() ? word : std::string(",") + word;
    };
    if (k == 0 || m == 0 || bar_music(k - 1) != bar_music(m - 1)) note("bar before");
    for (std::size_t i = 0; k + i < plan_bars() && m + i < plan_bars(); ++i) {
      if (line(k + i) - line(k) >= seconds) break;
      const BarMusic a = bar_music(k + i);
      const BarMusic b = bar_music(m + i);
      if (a == b) continue;
      if (a.label != b.label || a.cycle != b.cycle) note(i == 0 ? "incoming bar" : "bars after");
      if (a.first != b.first) note(i == 0 ? "section start" : "section start after");
      if (a.last_into != b.last_into) note(i == 0 ? "section end" : "section end after");
      if (a.faded != b.faded) note("fade");
    }
    if (k + 1 >= plan_bars() || m + 1 >= plan_bars()) note("song end");
    return why;
  }

  // The edit out of line `k` into line `m` against the song playing on through line `k`, both rendered alike and
  // lined up on the join: how much the two differ around it.
  struct Comparison {
    double pre_db = 0;                 // difference energy over the 1 s before the join's last 50 ms, re the song
    std::array<double, 3> join_db{};   // the 100 ms around the join: below 250 Hz, 250-2,500 Hz, above
    std::array<double, 3> after_db{};  // 50 ms to 1 s after the join, the same bands
    double late_db = 0;                // 1 to 2 s after, all bands
    double step_db = 0;                // the edit's level over the 50 ms after the join re the song's
    double click = 0;                  // the difference's peak above 5 kHz in the 3 ms around the join re the song's
    double tail = 0;                   // seconds of ringing the renderer carried
    bool sample_equal_before = false;
    double music_db = 0;   // the song through line `m` against the song through line `k`, 1 s after the line
    double splice_db = 0;  // the edit against the song through line `m`, 5 ms to 1 s after the join
    double fade_db = 0;    // the edit's level re the song's over the crossfade's 20 ms before the join
    // The lag (ms, the edit later) at which the edit's 50 ms to 1 s after the join best matches the song's, the
    // correlation there and with none; the same for the song through line `m` against the song through line `k`.
    double lag_ms = 0, best_r = 0, zero_r = 0;
    double music_lag_ms = 0, music_best_r = 0, music_zero_r = 0;
    // Where the renderer cut (ms after the plan's line `k`) and where the incoming run starts (after line `m`).
    double out_ms = 0, in_ms = 0;
  };
  Comparison compare(std::size_t k, std::size_t m) const {
    const auto edit = render(parts_, track_.map, {{k - reach_, k}, {m, m + reach_}}, 0.0, true);
    const auto own = render(parts_, track_.map, {{k - reach_, k}, {k, k + reach_}}, 0.0, true);
    const std::uint32_t rate = track_.stems.rate;
    const auto mono = [](const std::vector<float>& x) {
      std::vector<double> m(x.size() / 2);
      for (std::size_t i = 0; i < m.size(); ++i) m[i] = 0.5 * (x[2 * i] + x[2 * i + 1]);
      return m;
    };
    const auto into = render(parts_, track_.map, {{m - reach_, m}, {m, m + reach_}}, 0.0, true);
    const std::vector<double> e = mono(edit.audio);
    const std::vector<double> s = mono(own.audio);
    const std::vector<double> t = mono(into.audio);
    const std::size_t n = std::min(e.size(), s.size());
    std::vector<double> d(n);
    for (std::size_t i = 0; i < n; ++i) d[i] = e[i] - s[i];
    const auto filtered = [&](const std::vector<double>& x, double hz, bool low) {
      const double w0 = 2 * std::numbers::pi * hz / rate;
      const double alpha = std::sin(w0) / (2 * 0.707);
      const double c = std::cos(w0);
      const double b0 = low ? (1 - c) / 2 : (1 + c) / 2;
      const double b1 = low ? 1 - c : -(1 + c);
      const double a0 = 1 + alpha, a1 = -2 * c, a2 = 1 - alpha;
      std::vector<double> y(x.size());
      double x1 = 0, x2 = 0, y1 = 0, y2 = 0;
      for (std::size_t i = 0; i < x.size(); ++i) {
        y[i] = (b0 * x[i] + b1 * x1 + b0 * x2 - a1 * y1 - a2 * y2) / a0;
        x2 = x1, x1 = x[i], y2 = y1, y1 = y[i];
      }
      return y;
    };
    const auto bands = [&](const std::vector<double>& x) {
      std::array<std::vector<double>, 3> b{filtered(x, 250, true), {}, filtered(x, 2500, false)};
      b[1].resize(x.size());
      for (std::size_t i = 0; i < x.size(); ++i) b[1][i] = x[i] - b[0][i] - b[2][i];
      return b;
    };
    const double at = edit.joins.at(0).at;
    const auto frame = [&](double t) {
      return static_cast<std::size_t>(std::clamp(std::llround((at + t) * rate), 0LL, static_cast<long long>(n)));
    };
    const auto energy = [&](const std::vector<double>& x, double from, double to) {
      double sum = 1e-20;
      for (std::size_t i = frame(from); i < frame(to); ++i) sum += x[i] * x[i];
      return sum;
    };
    const auto ratio_db = [&](const std::vector<double>& x, const std::vector<double>& ref, double from, double to) {
      return 10 * std::log10(energy(x, from, to) / energy(ref, from, to));
    };
    Comparison c;
    c.tail = edit.joins.at(0).tail;
    c.out_ms = 1000 * (edit.joins.at(0).out_src - line(k));
    c.in_ms = 1000 * (edit.joins.at(0).in_src - line(m));
    c.pre_db = ratio_db(d, s, -1.0, -0.05);
    c.sample_equal_before = energy(d, -1.0, -0.03) <= 1e-18;
    const auto db = bands(d);
    const auto sb = bands(s);
    for (int b = 0; b < 3; ++b) {
      c.join_db[b] = ratio_db(db[b], sb[b], -0.05, 0.05);
      c.after_db[b] = ratio_db(db[b], sb[b], 0.05, 1.0);
    }
    c.late_db = ratio_db(d, s, 1.0, 2.0);
    c.step_db = ratio_db(e, s, 0.0, 0.05);
    const auto dh = filtered(d, 5000, false);
    const auto sh = filtered(s, 5000, false);
    double peak = 0;
    for (std::size_t i = frame(-0.003); i < frame(0.003); ++i) peak = std::max(peak, std::fabs(dh[i]));
    c.click = peak / std::sqrt(energy(sh, -0.05, 0.05) / std::max<double>(frame(0.05) - frame(-0.05), 1.0));
    c.fade_db = ratio_db(e, s, -0.02, 0.0);
    // The song through line `m`, moved so that its line falls where the edit's join does.
    const auto shift = std::llround((into.joins.at(0).at - at) * rate);
    std::vector<double> moved(n, 0.0);
    for (std::size_t i = 0; i < n; ++i) {
      const long long j = static_cast<long long>(i) + shift;
      if (j >= 0 && j < static_cast<long long>(t.size())) moved[i] = t[static_cast<std::size_t>(j)];
    }
    std::vector<double> dm(n), ds(n);
    for (std::size_t i = 0; i < n; ++i) {
      dm[i] = moved[i] - s[i];
      ds[i] = e[i] - moved[i];
    }
    const auto correlate = [&](const std::vector<double>& x, double& lag, double& best, double& zero) {
      const std::size_t a = frame(0.05);
      const std::size_t b = frame(1.0);
      const long long most = std::llround(0.03 * rate);
      best = -2;
      for (long long l = -most; l <= most; ++l) {
        double xy = 0, xx = 1e-20, yy = 1e-20;
        for (std::size_t i = a; i < b; ++i) {
          const long long j = static_cast<long long>(i) + l;
          if (j < 0 || j >= static_cast<long long>(n)) continue;
          const double xv = x[static_cast<std::size_t>(j)];
          xy += xv * s[i];
          xx += xv * xv;
          yy += s[i] * s[i];
        }
        const double r = xy / std::sqrt(xx * yy);
        if (l == 0) zero = r;
        if (r > best) best = r, lag = 1000.0 * static_cast<double>(l) / rate;
      }
    };
    correlate(e, c.lag_ms, c.best_r, c.zero_r);
    correlate(moved, c.music_lag_ms, c.music_best_r, c.music_zero_r);
    c.music_db = ratio_db(dm, s, 0.0, 1.0);
    c.splice_db = ratio_db(ds, moved, 0.005, 1.0);
    return c;
  }

  // A whole number of beats and a share of one, the share well away from the beat, so that the step falls off
  // the beat grid too.
  double off_beat(std::uint64_t bar, const structure::StructureMap& map, int most_beats) const {
    // The plan's beat: a bar the analysis heard may hold `step_` of the plan's.
    const double beat =
        (map.bars[bar + 1] - map.bars[bar]) / static_cast<double>(song_.beats_per_bar * static_cast<int>(step_));
    return (dice_.below(most_beats) + dice_.between(0.3, 0.7)) * beat;
  }

  // The incoming run starts (or the outgoing run ends) off the beat, less than a bar away from its bar line.
  Moment off_bar(std::size_t k, std::size_t m) const {
    structure::StructureMap map = track_.map;
    if (dice_.chance(0.5)) {
      const std::uint64_t b = bar_near(line(m));
      map.bars[b] += off_beat(b, map, song_.beats_per_bar);
    } else {
      const std::uint64_t b = bar_near(line(k));
      map.bars[b] -= off_beat(b - 1, map, song_.beats_per_bar);
    }
    auto edit = render(parts_, map, {{k - reach_, k}, {m, m + reach_}}, 0.0, true);
    return {std::move(edit.audio), edit.joins.at(0).at, "off the bar", true};
  }

  // Everything but the drums joins on the bar; the drums come in off the beat, late or early.
  Moment drums_broken(std::size_t k, std::size_t m) const {
    auto rest = render(other_parts_, track_.map, {{k - reach_, k}, {m, m + reach_}}, 0.0, true);
    structure::StructureMap map = track_.map;
    const std::uint64_t b = bar_near(line(m));
    const double shift = off_beat(b, map, 2) * (dice_.chance(0.5) ? 1.0 : -1.0);
    map.bars[b] = std::clamp(map.bars[b] + shift, map.bars[b - 1] + 0.05, map.bars[b + 1] - 0.05);
    auto drums = render(drum_parts_, map, {{k - reach_, k}, {m, m + reach_}}, 0.0, true);
    const std::size_t n = std::min(rest.audio.size(), drums.audio.size());
    for (std::size_t i = 0; i < n; ++i) rest.audio[i] += drums.audio[i];
    return {std::move(rest.audio), rest.joins.at(0).at, "drums broken", true};
  }

  Moment level_jump(std::size_t k, std::size_t m) const {
    Moment moment = joined(k, m, "level jump", true);
    const double db = dice_.between(6.0, 12.0) * (dice_.chance(0.5) ? 1.0 : -1.0);
    const double gain = std::pow(10.0, db / 20.0);
    const double ramp = dice_.between(0.002, 0.03);
    const std::uint32_t rate = track_.stems.rate;
    for (std::size_t i = 0; i < moment.audio.size() / 2; ++i) {
      const double t = static_cast<double>(i) / rate - moment.at;
      const double w = std::clamp(t / ramp + 0.5, 0.0, 1.0);
      const auto g = static_cast<float>(1.0 + (gain - 1.0) * w);
      moment.audio[2 * i] *= g;
      moment.audio[2 * i + 1] *= g;
    }
    return moment;
  }

  // The incoming side through a low-pass or a high-pass filter.
  Moment tone_jump(std::size_t k, std::size_t m) const {
    Moment moment = joined(k, m, "tone jump", true);
    const std::uint32_t rate = track_.stems.rate;
    const bool low = dice_.chance(0.5);
    const double hz = low ? dice_.between(700.0, 2500.0) : dice_.between(250.0, 900.0);
    const double w0 = 2 * std::numbers::pi * hz / rate;
    const double alpha = std::sin(w0) / (2 * 0.707);
    const double c = std::cos(w0);
    const double b0 = low ? (1 - c) / 2 : (1 + c) / 2;
    const double b1 = low ? 1 - c : -(1 + c);
    const double a0 = 1 + alpha;
    const double a1 = -2 * c;
    const double a2 = 1 - alpha;
    const double ramp = 0.02;
    for (int ch = 0; ch < 2; ++ch) {
      double x1 = 0, x2 = 0, y1 = 0, y2 = 0;
      for (std::size_t i = 0; i < moment.audio.size() / 2; ++i) {
        const double x = moment.audio[2 * i + ch];
        const double y = (b0 * x + b1 * x1 + b0 * x2 - a1 * y1 - a2 * y2) / a0;
        x2 = x1, x1 = x, y2 = y1, y1 = y;
        const double t = static_cast<double>(i) / rate - moment.at;
        const double w = std::clamp(t / ramp + 0.5, 0.0, 1.0);
        moment.audio[2 * i + ch] = static_cast<float>(x + (y - x) * w);
      }
    }
    return moment;
  }

  // A click laid on the join: a short impulse or a decaying step, as loud as the loudest of the music around it
  // give or take 10 dB, so that the drum hit the join opens on doesn't hide it.
  Moment click(std::size_t k, std::size_t m) const {
    Moment moment = joined(k, m, "click", true);
    const std::uint32_t rate = track_.stems.rate;
    const auto at = static_cast<std::size_t>(std::llround(moment.at * rate));
    double peak = 0;
    for (std::size_t i = at > rate / 2 ? at - rate / 2 : 0; i < std::min(at + rate / 2, moment.audio.size() / 2); ++i) {
      peak = std::max(peak, static_cast<double>(std::fabs(moment.audio[2 * i])));
    }
    const double size = std::max(peak, 0.05) * dice_.between(0.5, 1.5) * (dice_.chance(0.5) ? 1.0 : -1.0);
    const bool step = dice_.chance(0.5);
    const double decay = (step ? dice_.between(0.002, 0.01) : dice_.between(0.0002, 0.0015)) * rate;
    for (std::size_t i = at; i < std::min(at + static_cast<std::size_t>(10 * decay) + 1, moment.audio.size() / 2);
         ++i) {
      const double e = std::exp(-static_cast<double>(i - at) / decay);
      const double v = step ? size * e : size * e * std::cos(0.9 * static_cast<double>(i - at));
      moment.audio[2 * i] += static_cast<float>(v);
      moment.audio[2 * i + 1] += static_cast<float>(v);
    }
    return moment;
  }

 private:
  const test::Song& song_;
  const cutdown::AnalysedTrack& track_;
  cutdown::RenderSource source_;
  std::vector<bool> heard_lines_;  // per plan bar line: the analysis heard it where the plan put it
  std::size_t step_ = 1;           // plan bars in one bar the analysis heard
  Dice& dice_;
  std::vector<cutdown::StemPart> parts_;
  std::vector<cutdown::StemPart> drum_parts_;
  std::vector<cutdown::StemPart> other_parts_;
  std::size_t reach_ = 1;
};

// The two views of the moment, as the judging call makes them: the 2.5 s either side mixed to mono, brought to the
// judging rate, and cut into patches centred on the moment. A `tilt` other than 0 first leans the whole moment's
// sound, lows against highs (up to about 3.5 dB either way at 0.5), as another mix or master would: the same on
// both sides of the moment, so it is no edit. (A gain alone would change nothing: each view is scaled to its peak.)
// A `peak_db` other than 0 also raises or lowers one band around `peak_hz`, an octave or so wide.
std::pair<std::vector<float>, std::vector<float>> views_of(const edits::ViewFrontEnd& wide,
                                                           const edits::ViewFrontEnd& zoom,
                                                           const std::vector<float>& audio, std::uint32_t rate,
                                                           double at, double tilt, double peak_hz = 0.0,
                                                           double peak_db = 0.0) {
  const std::uint64_t frames = audio.size() / 2;
  const auto frame_at = [&](double position) -> std::uint64_t {
    if (!(position > 0.0)) return 0;
    return std::min<std::uint64_t>(frames, static_cast<std::uint64_t>(position));
  };
  const std::uint64_t start = frame_at(std::floor((at - 2.5) * rate));
  const std::uint64_t end = frame_at(std::ceil((at + 2.5) * rate));
  std::vector<float> mono(end - start);
  for (std::uint64_t i = start; i < end; ++i) mono[i - start] = (audio[2 * i] + audio[2 * i + 1]) * 0.5f;
  if (tilt != 0.0) {
    // The low part from a one-pole low-pass at about 800 Hz, added or taken away.
    const double a = std::exp(-2.0 * std::numbers::pi * 800.0 / rate);
    double low = 0.0;
    for (float& v : mono) {
      low = (1.0 - a) * v + a * low;
      v = static_cast<float>(v + tilt * low);
    }
  }
  if (peak_db != 0.0 && peak_hz > 0.0 && peak_hz < 0.45 * rate) {
    // A peaking band of one octave's width (the usual biquad), the same over the whole moment.
    const double a = std::pow(10.0, peak_db / 40.0);
    const double w0 = 2.0 * std::numbers::pi * peak_hz / rate;
    const double alpha = std::sin(w0) * std::sinh(std::log(2.0) / 2.0 * w0 / std::sin(w0));
    const double c = std::cos(w0);
    const double b0 = 1 + alpha * a, b1 = -2 * c, b2 = 1 - alpha * a;
    const double a0 = 1 + alpha / a, a1 = -2 * c, a2 = 1 - alpha / a;
    double x1 = 0, x2 = 0, y1 = 0, y2 = 0;
    for (float& v : mono) {
      const double y = (b0 * v + b1 * x1 + b2 * x2 - a1 * y1 - a2 * y2) / a0;
      x2 = x1, x1 = v, y2 = y1, y1 = y;
      v = static_cast<float>(y);
    }
  }
  if (rate != edits::kJudgeRate) mono = structure::resample_mono(mono, edits::kJudgeRate, rate);
  const auto centre = static_cast<std::int64_t>(
      std::round((at - static_cast<double>(start) / rate) * static_cast<double>(edits::kJudgeRate)));
  return {edits::view_patch(wide, mono, centre), edits::view_patch(zoom, mono, centre)};
}

std::optional<edits::ViewFrontEnd> front_end(const fs::path& file, const edits::ViewSpec& spec) {
  auto floats = analysis::read_f32_file(file);
  if (!floats) return std::nullopt;
  return edits::new_view_front_end(spec, *floats);
}

// Plays a training song's drum stem through another tone and, half the time, a room: a bass and a treble shelf and
// one band of the middle raised or lowered, and a reverb's tail under the dry hits, so that the few kits there are
// sound like many. The hits stay where they were struck (no effect moves them) and the stem keeps its length.
bool vary_kit(const test::Song& song, Dice& dice) {
  const auto drums =
      std::find_if(song.stems.begin(), song.stems.end(), [](const auto& s) { return s.name == "Drums"; });
  if (drums == song.stems.end()) return false;
  const auto number = [](double v) { return std::to_string(std::round(v * 10.0) / 10.0); };
  const fs::path varied = fs::path(drums->path).replace_extension(".varied.wav");
  std::vector<std::string> args = {"-G",
                                   drums->path.string(),
                                   "-b",
                                   "24",
                                   varied.string(),
                                   "bass",
                                   number(dice.between(-8.0, 8.0)),
                                   number(dice.between(60.0, 160.0)),
                                   "treble",
                                   number(dice.between(-9.0, 6.0)),
                                   number(dice.between(2500.0, 6000.0)),
                                   "equalizer",
                                   number(std::exp(dice.between(std::log(200.0), std::log(5000.0)))),
                                   "1q",
                                   number(dice.between(-9.0, 9.0))};
  if (dice.chance(0.5)) {
    args.insert(args.end(), {"reverb", number(dice.between(20.0, 80.0)), "50", number(dice.between(30.0, 100.0)), "100",
                             "0", number(dice.between(-10.0, -2.0))});
  }
  args.insert(args.end(), {"trim", "0", std::to_string(song.frames) + "s"});
  const auto ran = test::song_detail::run_tool("sox", std::move(args));
  std::error_code ec;
  if (!ran.ok) {
    std::fprintf(stderr, "vorn_join_views: the drums of %s could not be varied: %s\n", song.folder.c_str(),
                 ran.why.c_str());
    fs::remove(varied, ec);
    return false;
  }
  fs::rename(varied, drums->path, ec);
  return !ec;
}

const char* meter_word(test::SongMeter m) {
  return m == test::SongMeter::FourFour ? "4/4" : (m == test::SongMeter::ThreeFour ? "3/4" : "6/8");
}

std::string drums_of(const test::SongPlan& plan) {
  return plan.drums == test::SongDrums::HydrogenKit ? plan.hydrogen_kit : "GM " + std::to_string(plan.gm_kit);
}

// The songs of a split kept as track folders.
int make_songs(const fs::path& out, const std::string& split, int first, int count, std::uint64_t seed) {
  int made = 0;
  for (int index = first; index < first + count; ++index) {
    const test::SongPlan plan = plan_for(split, index, seed);
    const auto song = test::make_song(out / (split + "-" + std::to_string(index)), plan);
    if (!song) {
      std::fprintf(stderr, "vorn_join_views: %s song %d could not be made\n", split.c_str(), index);
      continue;
    }
    std::printf("%s\t%s\t%g\t%s\n", song->folder.c_str(), meter_word(plan.meter), plan.bpm, drums_of(plan).c_str());
    ++made;
  }
  return made > 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 7 && std::string_view(argv[1]) == "--songs") {
    return make_songs(argv[2], argv[3], std::atoi(argv[4]), std::atoi(argv[5]),
                      static_cast<std::uint64_t>(std::strtoull(argv[6], nullptr, 10)));
  }
  const bool comparing = argc == 9 && std::string_view(argv[1]) == "--compare";
  if (argc != 9 && !comparing) {
    std::fprintf(
        stderr,
        "usage: vorn_join_views BEATS_MODEL WIDE_FILTERBANK ZOOM_FILTERBANK OUT_PREFIX SPLIT FIRST COUNT "
        "SEED\n       vorn_join_views --songs OUT_DIR SPLIT FIRST COUNT SEED\n"
        "       vorn_join_views --compare BEATS_MODEL WIDE_FILTERBANK ZOOM_FILTERBANK SPLIT FIRST COUNT SEED\n");
    return 2;
  }
  // With --compare, every clean edit of each song is rendered beside the song playing on through the same bar
  // line and the two are measured against each other, one line per edit on standard output.
  char** args = comparing ? argv + 1 : argv;
  analysis::set_beats_model_path(args[1]);
  std::optional<edits::ViewFrontEnd> wide;
  std::optional<edits::ViewFrontEnd> zoom;
  wide = front_end(args[2], edits::kWideView);
  zoom = front_end(args[3], edits::kZoomView);
  if (!wide || !zoom) {
    std::fprintf(stderr, "vorn_join_views: the filterbanks can't be read or are the wrong size\n");
    return 1;
  }
  const int at_split = comparing ? 4 : 5;
  const std::string prefix = comparing ? std::string() : std::string(argv[4]);
  const std::string split = args[at_split];
  const int first = std::atoi(args[at_split + 1]);
  const int count = std::atoi(args[at_split + 2]);
  const auto seed = static_cast<std::uint64_t>(std::strtoull(args[at_split + 3], nullptr, 10));
  std::ofstream wide_out;
  std::ofstream zoom_out;
  std::ofstream labels;
  if (!comparing) {
    wide_out.open(prefix + ".wide.f32", std::ios::binary | std::ios::app);
    zoom_out.open(prefix + ".zoom.f32", std::ios::binary | std::ios::app);
    labels.open(prefix + ".tsv", std::ios::app);
  }
  if (comparing) {
    std::printf(
        "song\tk\tm\tbar\tdiffers\ttail\tequal_before\tpre_db\tjoin_low\tjoin_mid\tjoin_high\tafter_low\t"
        "after_mid\tafter_high\tlate_db\tstep_db\tclick\tmusic_db\tsplice_db\tfade_db\tlag_ms\tbest_r\tzero_r\tmusic_"
        "lag_ms\tmusic_best_r\tmusic_zero_r\tout_ms\tin_ms\twide_apart\tzoom_apart\tjump_wide_apart\tjump_zoom_"
        "apart\tclick_wide_apart\tclick_zoom_apart\n");
  }
  // Training moments are written a little off their exact time, as a search's moments may fall, and leant in
  // tone as another mix would be.
  const bool jitter = split == "train";

  for (int index = first; index < first + count; ++index) {
    const test::SongPlan plan = plan_for(split, index, seed);
    // The song's stems live only while its moments are made.
    const fs::path dir = fs::temp_directory_path() /
                         ("vorn-join-views-" + std::to_string(::getpid()) + "-" + split + "-" + std::to_string(index));
    fs::create_directories(dir);
    struct Removed {
      fs::path dir;
      ~Removed() {
        std::error_code ec;
        fs::remove_all(dir, ec);
      }
    } removed{dir};
    const auto song = test::make_song(dir, plan);
    if (!song) {
      std::fprintf(stderr, "vorn_join_views: %s song %d (%s, %s) could not be made\n", split.c_str(), index,
                   meter_word(plan.meter), drums_of(plan).c_str());
      continue;
    }
    Dice kit_dice(plan.seed ^ 0x6B1DULL);
    const bool varied = pools_of(split).vary_kit && kit_dice.chance(0.7) && vary_kit(*song, kit_dice);
    const std::atomic<bool> cancel{false};
    auto track = cutdown::analyse_with_memory_budget(structure::collect_track_stems(song->folder), std::nullopt, cancel,
                                                     cutdown::spectral_shape_measures());
    if (!track) {
      std::fprintf(stderr, "vorn_join_views: song %d: %s\n", index, core_error_message(track.error()).c_str());
      continue;
    }
    // The edits land where they are meant only on bar lines the analysis heard where the plan put them. The
    // analysis may hear a bar of two of the plan's (a slow 6/8 as bars of four dotted quarters): then every other
    // plan line is one of its bar lines, and the song is kept with those lines only. A song heard on another grid
    // (bar lines off the plan's, or bars of another length) is left out.
    std::vector<bool> heard_lines;
    for (const double l : song->bar_lines) {
      const auto it = std::min_element(track->map.bars.begin(), track->map.bars.end(),
                                       [&](double a, double b) { return std::fabs(a - l) < std::fabs(b - l); });
      heard_lines.push_back(it != track->map.bars.end() && std::fabs(*it - l) <= 0.03);
    }
    std::size_t step = 1;
    std::size_t off = static_cast<std::size_t>(std::count(heard_lines.begin(), heard_lines.end(), false));
    if (off > 3) {
      for (std::size_t phase = 0; phase < 2 && step == 1; ++phase) {
        // Lines of the other phase heard, or lines of this phase missed, count against it.
        std::size_t wrong = 0;
        for (std::size_t i = 0; i < heard_lines.size(); ++i) wrong += heard_lines[i] != (i % 2 == phase) ? 1 : 0;
        if (wrong <= 3) {
          step = 2;
          off = wrong;
          for (std::size_t i = 0; i < heard_lines.size(); ++i) heard_lines[i] = heard_lines[i] && i % 2 == phase;
        }
      }
    }
    if (off > 3) {
      std::fprintf(stderr, "vorn_join_views: %s song %d (%s, %s): %zu bar lines not heard where planned; skipped\n",
                   split.c_str(), index, meter_word(plan.meter), drums_of(plan).c_str(), off);
      continue;
    }
    cutdown::PreparedStemsSlot slot;
    cutdown::TailCache tails;
    const auto& prepared =
        cutdown::prepared_stems(slot, track->map, track->stems, track->roles, cutdown::spectral_shape_measures());
    Dice dice(plan.seed ^ 0x5151ULL);
    const SongEdits song_edits(*song, *track, prepared, tails, heard_lines, step, dice);

    std::vector<std::size_t> lines;
    for (std::size_t b = 0; b <= song_edits.plan_bars(); ++b) {
      if (song_edits.fits(b)) lines.push_back(b);
    }
    if (lines.size() < 4) continue;
    const auto any_line = [&] { return lines[static_cast<std::size_t>(dice.below(static_cast<int>(lines.size())))]; };
    std::vector<std::pair<std::size_t, std::size_t>> clean_pairs;
    std::vector<std::pair<std::size_t, std::size_t>> same_label_pairs;  // what --compare measures
    std::vector<std::pair<std::size_t, std::size_t>> other_pairs;
    for (const std::size_t k : lines) {
      for (const std::size_t m : lines) {
        if (song_edits.same_place(k, m)) same_label_pairs.emplace_back(k, m);
        // A clean edit goes on as the song itself would through everything the views hear of it: the same bar
        // before the line (whose ringing the incoming run brings), and the same bars after it, section starts and
        // ends, crashes and fills alike. A bar of the same label and place alone is not enough: an edit from the
        // fifth bar of a chorus into the first of another opens on a crash the song doesn't play there.
        if (song_edits.same_place(k, m) && song_edits.differs(k, m, kViewReach).empty()) clean_pairs.emplace_back(k, m);
        else if (k != m && song_edits.place(k).first != song_edits.place(m).first) other_pairs.emplace_back(k, m);
      }
    }
    if (comparing) {
      for (const auto& [k, m] : same_label_pairs) {
        const auto c = song_edits.compare(k, m);
        const std::string why = song_edits.differs(k, m, kViewReach);
        // The two views of the edit and of the song playing on, at the join: their mean difference, 0 to 1.
        const Moment edit = song_edits.joined(k, m, "clean", false);
        const Moment own = song_edits.joined(k, k, "unedited bar line", false);
        const auto [ew, ez] = views_of(*wide, *zoom, edit.audio, track->stems.rate, edit.at, 0.0);
        const auto [ow, oz] = views_of(*wide, *zoom, own.audio, track->stems.rate, edit.at, 0.0);
        const auto apart = [](const std::vector<float>& a, const std::vector<float>& b) {
          double sum = 0;
          for (std::size_t i = 0; i < a.size(); ++i) sum += std::fabs(a[i] - b[i]);
          return sum / static_cast<double>(std::max<std::size_t>(a.size(), 1));
        };
        // For scale: the same edit with a level jump and with a click, as the heard material lays them.
        const Moment jump = song_edits.level_jump(k, m);
        const Moment clicked = song_edits.click(k, m);
        const auto [jw, jz] = views_of(*wide, *zoom, jump.audio, track->stems.rate, edit.at, 0.0);
        const auto [cw, cz] = views_of(*wide, *zoom, clicked.audio, track->stems.rate, edit.at, 0.0);
        std::printf("%s-%d\t%zu\t%zu\t%.3f\t%s\t%.3f\t%d", split.c_str(), index, k, m,
                    song_edits.line(k + 1) - song_edits.line(k), why.empty() ? "same" : why.c_str(), c.tail,
                    c.sample_equal_before ? 1 : 0);
        for (const double v :
             {c.pre_db,       c.join_db[0],  c.join_db[1], c.join_db[2],  c.after_db[0],  c.after_db[1],
              c.after_db[2],  c.late_db,     c.step_db,    c.click,       c.music_db,     c.splice_db,
              c.fade_db,      c.lag_ms,      c.best_r,     c.zero_r,      c.music_lag_ms, c.music_best_r,
              c.music_zero_r, c.out_ms,      c.in_ms,      apart(ew, ow), apart(ez, oz),  apart(jw, ow),
              apart(jz, oz),  apart(cw, ow), apart(cz, oz)})
          std::printf("\t%.5g", v);
        std::printf("\n");
      }
      std::fflush(stdout);
      continue;
    }
    if (clean_pairs.empty() || other_pairs.empty()) continue;
    const auto clean_pair = [&] {
      return clean_pairs[static_cast<std::size_t>(dice.below(static_cast<int>(clean_pairs.size())))];
    };
    const auto other_in = [&](std::size_t k) {
      std::vector<std::size_t> ms;
      for (const auto& [a, b] : other_pairs) {
        if (a == k) ms.push_back(b);
      }
      return ms.empty() ? std::optional<std::size_t>{}
                        : std::optional(ms[static_cast<std::size_t>(dice.below(static_cast<int>(ms.size())))]);
    };
    std::vector<std::size_t> held_lines;
    std::vector<std::size_t> phrase_lines;
    for (const std::size_t k : lines) {
      if (song_edits.note_starting_on(song_edits.line(k))) held_lines.push_back(k);
      else if (song_edits.sung_across(song_edits.line(k))) phrase_lines.push_back(k);
    }

    // Each fault but those of the lead is laid on a join that is also rendered clean, so that the two differ only
    // by the fault.
    std::vector<Moment> moments;
    // The song's own bar lines and section changes, unedited, as often as the edits on them, so that neither alone
    // says "heard".
    std::vector<std::size_t> change_lines;
    for (const std::size_t k : lines) {
      if (song_edits.section_change(k)) change_lines.push_back(k);
    }
    for (int i = 0; i < 8; ++i) moments.push_back(song_edits.unedited(any_line(), false));
    for (int i = 0; i < 6 && !change_lines.empty(); ++i) {
      moments.push_back(song_edits.unedited(
          change_lines[static_cast<std::size_t>(dice.below(static_cast<int>(change_lines.size())))], false));
    }
    for (int i = 0; i < 6; ++i) moments.push_back(song_edits.unedited(any_line(), true));
    std::vector<std::pair<std::size_t, std::size_t>> pairs;
    for (int i = 0; i < 24; ++i) {
      pairs.push_back(clean_pair());
      moments.push_back(song_edits.joined(pairs.back().first, pairs.back().second, "clean", false));
    }
    std::size_t next = 0;
    const auto paired = [&] { return pairs[next++ % pairs.size()]; };
    for (int i = 0; i < 6; ++i) {
      const auto [k, m] = paired();
      moments.push_back(song_edits.off_bar(k, m));
    }
    for (int i = 0; i < 6 && song_edits.has_drums(); ++i) {
      const auto [k, m] = paired();
      moments.push_back(song_edits.drums_broken(k, m));
    }
    for (int i = 0; i < 6; ++i) {
      const auto [k, m] = paired();
      moments.push_back(song_edits.level_jump(k, m));
    }
    for (int i = 0; i < 6; ++i) {
      const auto [k, m] = paired();
      moments.push_back(song_edits.tone_jump(k, m));
    }
    for (int i = 0; i < 6; ++i) {
      const auto [k, m] = paired();
      moments.push_back(song_edits.click(k, m));
    }
    for (int i = 0; i < 6 && !held_lines.empty(); ++i) {
      const std::size_t k = held_lines[static_cast<std::size_t>(dice.below(static_cast<int>(held_lines.size())))];
      if (const auto m = other_in(k)) {
        moments.push_back(song_edits.joined(k, *m, "held note", true, dice.between(0.2, 0.4), false));
      }
    }
    for (int i = 0; i < 6 && !phrase_lines.empty(); ++i) {
      const std::size_t k = phrase_lines[static_cast<std::size_t>(dice.below(static_cast<int>(phrase_lines.size())))];
      if (const auto m = other_in(k)) moments.push_back(song_edits.joined(k, *m, "sung phrase", true));
    }

    const std::string drums = drums_of(plan);
    std::size_t written = 0;
    for (const Moment& moment : moments) {
      const double at = moment.at + (jitter ? dice.between(-0.02, 0.02) : 0.0);
      const double tilt = jitter ? dice.between(-0.5, 0.5) : 0.0;
      // Half the training moments also have one band raised or lowered by up to 6 dB, from their own dice so that
      // the moments and their times are drawn as before.
      const bool peaked = jitter && kit_dice.chance(0.5);
      const double peak_hz = peaked ? std::exp(kit_dice.between(std::log(120.0), std::log(8000.0))) : 0.0;
      const double peak_db = peaked ? kit_dice.between(-6.0, 6.0) : 0.0;
      const auto [w, z] = views_of(*wide, *zoom, moment.audio, track->stems.rate, at, tilt, peak_hz, peak_db);
      wide_out.write(reinterpret_cast<const char*>(w.data()), static_cast<std::streamsize>(w.size() * 4));
      zoom_out.write(reinterpret_cast<const char*>(z.data()), static_cast<std::streamsize>(z.size() * 4));
      labels << split << "-" << index << '\t' << moment.kind << '\t' << (moment.heard ? 1 : 0) << '\t' << at << '\t'
             << plan.bpm << '\t' << meter_word(plan.meter) << '\t' << drums << '\t'
             << (plan.lead == test::SongLead::Sung ? "sung" : "synth") << '\n';
      ++written;
    }
    wide_out.flush();
    zoom_out.flush();
    labels.flush();
    std::fprintf(stderr, "vorn_join_views: %s song %d: %zu moments%s\n", split.c_str(), index, written,
                 varied ? " (drums varied)" : "");
  }
  return 0;
}
