#pragma once

// The musical structure of one track as the analysis leaves it: its grid, levels, harmony, timbre, sections, hook
// and ending, with the stems it was made from and the roles found for them. Plain records, never changed once
// made; their JSON forms are in structure_map_json.hpp.
//
// Terms: B is the bar count, the entries of `bars` minus one; bar i runs from `bars`[i] to `bars`[i + 1]. A stem
// index is a position in `stems`, a group index a position in `groups`. Times are seconds, levels dB.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace vorn::structure {

// [start, end] in seconds.
struct Span {
  double start = 0;
  double end = 0;
  bool operator==(const Span&) const = default;
};

// A key as a tonic pitch class (0 = C … 11 = B, the order of `chroma`) and a mode, "major" or "minor".
struct BarKey {
  std::uint64_t tonic = 0;
  std::string mode;
  bool operator==(const BarKey&) const = default;
};

// One stretch of the song on whole bars: bars `start` to `end` − 1.
struct Section {
  std::uint64_t start = 0;
  std::uint64_t end = 0;
  std::string label;                // "intro", "quiet", or one capital letter naming its material
  double db = 0;                    // mean bar level, rounded to 0.01; NaN for a section without bars
  double lead = 0;                  // mean share of its bars in which a lead line plays, 0 to 1, rounded to 0.01
  double vocal_rep = 0;             // mean of the bars' `vocal_rep` counts, rounded to 0.01
  std::vector<std::string> groups;  // the groups that play in at least half of its bars, in `groups` order
  bool operator==(const Section&) const = default;
};

// The material the hook is made of and the occurrence that edits are built around.
struct Hook {
  std::string label;
  std::vector<std::uint64_t> sections;  // positions in the map's `sections` carrying `label`, ascending
  std::uint64_t use = 0;                // the occurrence edits are built around
  std::uint64_t start = 0;
  std::uint64_t end = 0;
  std::uint64_t repeats = 0;  // the length of `sections`
  bool lead = false;          // that occurrence's `lead` is above 0.3
  double score = 0;           // rounded to 0.001; higher is stronger
  bool operator==(const Hook&) const = default;
};

// How the song ends. "fades out" carries `fade_bar` alone; "real ending" and "stops dead" carry the four others.
struct Ending {
  std::string kind;  // "real ending", "fades out" or "stops dead"
  std::string say;   // a short text for the user on how the song ends
  std::optional<std::uint64_t> fade_bar;
  std::optional<double> hit;  // the final hit, rounded to the millisecond
  std::optional<std::uint64_t> hit_bar;
  std::optional<double> tail;  // how long the sound goes on after the hit
  std::optional<double> end;   // when the last sound has died away (or stopped)
  bool operator==(const Ending&) const = default;
};

// One stem as the analysis used it.
struct StemInfo {
  std::string name;
  std::string group;  // a role word: "drums", "bass", "keys", "guitar", "pads", "lead", "vocal", "fx" or "other"
  std::string file;   // the last component of the stem's path
  bool operator==(const StemInfo&) const = default;
};

// A stem that plays a lead line while the vocal rests: one flag per bar, set where it does.
struct LeadBars {
  std::uint64_t stem = 0;
  std::vector<bool> bars;
  bool operator==(const LeadBars&) const = default;
};

// One finding about a stem and the sentence that says it.
struct RoleReason {
  std::string stem;
  std::string why;
  bool operator==(const RoleReason&) const = default;
};

// What the stems do besides their groups: lead lines while the vocal rests (taken out of the Underscore mix in
// those bars) and stems that behave like a vocal (left out of Instrumental and Underscore).
struct Roles {
  std::vector<LeadBars> lead_bars;
  std::vector<std::uint64_t> vocal_like;
  std::vector<RoleReason> why;  // lead-line findings first, then vocal-like ones, each in stem order
  bool operator==(const Roles&) const = default;
};

// The structure of one track. Fields in the order they are written.
struct StructureMap {
  std::string id;  // the track folder's name
  double duration = 0;
  Span music;                          // where the audible music starts and ends
  bool grid = false;                   // the bars follow a steady beat grid; else they are 2-second units
  std::optional<std::uint64_t> meter;  // beats per bar; present exactly when `tempo` is
  std::optional<double> tempo;         // beats per minute
  std::vector<double> beats;           // empty when `grid` is false
  bool pickup = false;
  std::vector<double> bars;                            // the bar lines: B + 1 times
  std::vector<std::string> groups;                     // role groups present, in the fixed role order
  std::vector<double> bar_db;                          // B levels, rounded to 0.01
  std::vector<std::vector<std::uint8_t>> active;       // B rows, one 0/1 per group
  std::vector<std::vector<double>> group_db;           // B rows, one level per group, rounded to 0.1
  std::vector<std::vector<std::uint8_t>> stem_active;  // B rows, one 0/1 per stem
  std::vector<StemInfo> stems;
  std::vector<std::string> lead_groups;  // "vocal" and/or "lead" when present
  std::vector<bool> lead_across;         // B + 1 flags, one per bar line
  std::vector<double> lead_bar;          // B shares 0 to 1; NaN for a bar without frames
  std::vector<Span> lead_spans;
  std::vector<Span> lead_spans_in;
  std::vector<Span> lead_spans_out;
  std::vector<std::uint8_t> fill;           // B fill marks, kept only before a phrase boundary
  std::vector<std::uint8_t> fill_busy;      // B fill marks: 0 none, 1 second half busy, 2 both halves
  std::vector<std::vector<double>> chroma;  // B rows of 12; NaN for a bar without chroma frames
  std::vector<std::vector<double>> timbre;  // B rows of 13
  std::string key;                          // such as "Eb major"
  std::vector<BarKey> bar_key;              // B local keys
  std::uint64_t intro_bar = 0;
  std::uint64_t phrase = 4;              // 4, 8 or 16 bars
  std::vector<std::uint32_t> vocal_rep;  // B counts
  std::vector<Section> sections;
  std::optional<Hook> hook;
  std::vector<double> arc;  // one level per section, rounded to 0.1; NaN for a section without bars
  Ending ending;

  // Not part of the JSON form: B rows of B similarities of bar i to bar j (1 means alike). The analysis fills it;
  // a map read from JSON alone has it empty, and the cache puts it back from the table it keeps beside the map.
  std::vector<std::vector<double>> similarity;

  bool operator==(const StructureMap&) const = default;
};

// B: the entries of `bars` minus one, 0 when there are none.
std::size_t bar_count(const StructureMap& map);

}  // namespace vorn::structure
