#pragma once

// How a song ends, so that a cutdown can end the same way or on a clean button: it fades out (from which bar), is
// cut off while still sounding, or has a real ending, a last hit that rings out. Also the level arc, the mean
// level of every section in song order.
//
// The last hit is the latest loud onset of the mix in the last 12 seconds of the music, moved later to a drum or
// bass hit when one follows it. The sound ends at the last frame within 60 dB of the loud level after the hit,
// or, when the mix is still loud and drops 30 dB within three frames (or the audio runs out), at that stop.

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "core/structure/section_records.hpp"
#include "core/structure/structure_map.hpp"

namespace vorn::structure {

// What the ending stage reads. Envelopes are dB per 20 ms frame, all on the mix envelope's grid.
struct EndingInputs {
  std::span<const SectionSpan> spans;
  std::span<const double> bar_db;  // unrounded
  std::span<const std::string> groups;
  std::span<const std::vector<std::uint8_t>> active;     // one flag per group in every row
  std::span<const std::vector<double>> group_envelopes;  // one per group
  std::span<const std::vector<double>> group_db;         // per bar, one level per group
  std::size_t intro_bar = 0;
  std::span<const double> bars;  // the bar lines, one more than the bars
  std::span<const double> mix_envelope;
  double loud_db = 0.0;    // the mix envelope's 99.5th percentile
  double music_end = 0.0;  // seconds: the last loud frame / 50
  double duration = 0.0;   // seconds of mix
};

struct EndingSummary {
  std::vector<double> arc;  // per section: its mean bar level rounded to 0.1 dB; NaN without bars
  Ending ending;
};

// What the fade test reads: the unrounded bar levels, the groups active and their levels in every bar, and the
// first bar of the music proper.
struct FadeInputs {
  std::span<const double> bar_db;
  std::span<const std::vector<std::uint8_t>> active;
  std::span<const std::vector<double>> group_db;
  std::size_t intro_bar = 0;
};

// The bar a fade-out begins at: the song's last bars fall steadily, 10 dB or more, with most of the groups of the
// fade's first bar still playing, by their activity or their balance with the mix. None when the song doesn't
// fade. The section boundaries read it too, so that no section starts inside the fade.
[[nodiscard]] std::optional<std::size_t> fade_bar(const FadeInputs& inputs);

[[nodiscard]] EndingSummary find_ending(const EndingInputs& inputs);

// The frames from `first` to `last` (both included, `last` cut to the rises' length) at which a group hits: its
// rise passes `threshold`, the group sounds within 12 dB of `reference` 40 to 100 ms later, the mix rises by
// 1.5 dB or more within three frames and sounds within 25 dB of `loud_db` over the next 100 ms. In increasing
// order.
struct GroupHitInputs {
  std::span<const double> envelope;
  std::span<const double> rises;
  double threshold = 0.0;
  double reference = 0.0;
  std::size_t first = 0;
  std::size_t last = 0;
  std::span<const double> mix_envelope;
  std::span<const double> mix_rises;
  double loud_db = 0.0;
};

[[nodiscard]] std::vector<std::size_t> stem_hit_frames(const GroupHitInputs& inputs);

}  // namespace vorn::structure
