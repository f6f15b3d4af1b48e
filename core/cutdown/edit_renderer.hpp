#pragma once

// One cutdown edit turned into sound for one mix type. An edit is a list of runs of whole bars played one after
// the other; every stem is cut at the same bar lines, each cut first moved onto the sharpest drum attack within
// 40 ms of the bar line so that it falls just before that hit. Every cut is an equal-power crossfade (sine in,
// cosine out) of 20 ms — 2 ms for drums, which cut in on the attack and ring out past the cut — times a per-join
// factor; lead and drum stems may cross a join a little earlier or later than the rest; a stem still ringing at
// a cut can carry that ringing over the join; and the edit ends on the song's own ending or on a button.
//
// The result is bit-for-bit the same for the same inputs whichever thread renders it: each call works on its own
// buffers, and the stems, the map and the candidate are only read.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "core/cutdown/endings.hpp"
#include "core/structure/structure_map.hpp"

namespace vorn::cutdown {

// How a join may carry material over: a pickup, a fill, and the finer check of a lead still sounding at the cut.
struct CarryFlags {
  bool pickup = false;
  bool fill = false;
  bool finer = false;
  bool operator==(const CarryFlags&) const = default;
};

// One candidate edit of a track: which stretches of the song it plays and how each join and the ending behave.
// Bars are indices into the map's `bars` and times are seconds, so a candidate stays valid as long as its map. The
// fields are in the order its JSON text writes them. Two candidates are equal when every field is; a NaN never
// equals anything, so a candidate holding one equals no other.
struct Candidate {
  // Runs of bars [first boundary, end boundary), at least one, in playing order; join k lies between runs k and
  // k + 1.
  std::vector<std::pair<std::uint64_t, std::uint64_t>> segments;
  std::vector<double> join_q;      // one quality per join, 0 to 1
  double score = 0;                // higher is better
  double hook_at = 0;              // seconds into the edit at which the first whole hook phrase begins
  std::vector<double> lead_shift;  // per join: how much later (negative: earlier) the lead stems cross it
  std::vector<double> drum_shift;  // per join: the same for the drum stems
  std::vector<CarryFlags> carry;   // per join
  std::string kind;                // the edit's pieces in playing order, as people read them
  std::string end_kind;            // exactly "button" ends on a button; anything else ("real") on the song's ending
  std::optional<double> button;    // button edits: seconds the edit runs on after the button's bar line
  std::optional<std::uint64_t> button_bar;  // button edits: the bar line the edit ends on
  std::optional<double> tail_kept;          // real endings: seconds of the song's own tail the edit keeps
  std::optional<double> tail_natural;       // real endings: seconds of the song's own tail after its final hit
  std::optional<double> pad;                // real endings: seconds left to fill once the natural tail has run out
  std::optional<std::string> confidence;    // "Likely" or "Unsure"; absent as the search makes it
  std::optional<double> head_wait;          // seconds after the first bar during which the lead stems stay silent
  bool head_through = false;                // the head has no clear cut after its bar line
  std::optional<double> pickup;             // real endings: seconds the edit starts before its first bar
  bool operator==(const Candidate&) const = default;
};

// One stem of the mix being rendered: its frames at the render rate, read only.
struct StemPart {
  std::span<const StereoFrame> frames;
  std::uint64_t index = 0;  // the stem's position in the track's stem list
  std::string role;         // its role word; "drums" marks a drum stem
};

struct RenderedStem {
  std::uint64_t index = 0;
  std::vector<float> frames;  // interleaved stereo, exactly the edit's length
};

// What a render reports of one join.
struct RenderedJoin {
  std::vector<double> shifted_at;  // output times at which the lead, then the drum stems cross it when shifted
  double out_src = 0;              // source time where the outgoing run is cut
  double in_src = 0;               // source time where the incoming run starts
  double at = 0;                   // output time of the join for the stems without a shift
  double tail = 0;                 // seconds of ringing the first stem carried past the cut
  double lead_shift = 0;
  double drum_shift = 0;
  bool lead_sounding = false;  // a lead stem was still sounding at a cut checked finely
  bool operator==(const RenderedJoin&) const = default;
};

struct RenderedEdit {
  std::optional<FinalHit> final_hit;  // absent only for a real ending without any stem
  std::vector<RenderedStem> stems;    // in input order
  std::vector<float> audio;           // the mix: the sum of the stem renders, interleaved stereo
  std::vector<RenderedJoin> joins;    // in join order
};

// Renders `candidate` from `stems` (one mix's stems in the mix's order) to exactly round(target × rate) frames.
// `crossfade_factors` holds at least one factor per join (1 is the standard crossfade); with `carry_tails` the
// ringing at each cut is measured and carried over. The endings' rooms are kept in the track's `tail_cache`
// when one is given (it may be shared by renders on other threads). The caller guarantees at least one segment, bar
// numbers inside `map.bars`, target ≥ 0 and a rate of at least 100 Hz.
[[nodiscard]] RenderedEdit render_edit(std::span<const StemPart> stems, std::uint32_t rate,
                                       const structure::StructureMap& map, const Candidate& candidate, double target,
                                       std::span<const double> crossfade_factors, bool carry_tails,
                                       TailCache* tail_cache = nullptr);

}  // namespace vorn::cutdown
