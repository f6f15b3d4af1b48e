#pragma once

// A delivery spec: the rules one delivery of audio files must meet, where the spec came from and its history.
// Plain values throughout; copying a spec copies every part of it. Every member has an initializer, so a record
// can be made naming only the members it sets (`QualityRules{.no_clipping = true}`).
//
// The spec area, in the order a caller uses it:
//
//   example_specs() / loudness_presets()         the built-in specs and loudness targets a new spec starts from
//                                                (example_specs.hpp, loudness_presets.hpp)
//   open_spec(path) / parse_spec(text)           a spec file read and checked, every refusal a sentence (spec_read.hpp)
//   spec_problems(spec) / joined_problems(...)   what keeps a spec from being used, in words (spec_read.hpp)
//   prepare_spec_for_save(original, edited, ...) an edit as the next revision with its change-log entry (spec_save.hpp)
//   save_spec(path, spec) / spec_to_json(spec)   the spec written as a ".vornspec" file (spec_write.hpp)
//   remember_given_spec(folder, spec)            a spec someone gave the user, kept and compared (given_specs.hpp)
//   given_spec_cautions(spec) / share_note_text  a given spec's cautions, the note sent with one (spec_sharing.hpp)
//   spec_rules_text(spec) / spec_origin_text     a spec's rules and origin in words (spec_text.hpp)

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/spec/rule_id.hpp"
#include "core/spec/version_kind.hpp"
#include "core/tags/tag_field.hpp"

namespace vorn::delivery {

// The newest format number of the spec's file form; a spec is written with the lowest number that holds it.
inline constexpr std::uint32_t kNewestSpecFormat = 5;

// The file formats a spec can ask for.
enum class DeliveryFormat : std::uint8_t {
  Wav = 0,
  Aiff = 1,
  Flac = 2,
  Mp3 = 3,
  M4a = 4,
  Ogg = 5,
};

// Which files the loudness and true-peak rules cover.
enum class AppliesTo : std::uint8_t {
  Mixes = 0,  // every file the check doesn't count as a stem
  All = 1,    // every file, stems included
};

// Which files the quality rules cover. Not the same choice as AppliesTo: the order differs and stems alone can be
// chosen here.
enum class QualityScope : std::uint8_t {
  All = 0,
  Mixes = 1,
  Stems = 2,
};

// How the files of an audiobook are named.
enum class BookNaming : std::uint8_t {
  IsbnPartOfTotal = 0,  // ISBN_1of3
  IsbnNumbered = 1,     // ISBN_01
};

// Where a spec came from.
enum class OriginKind : std::uint8_t {
  Official = 0,     // the destination's own published spec
  Customer = 1,     // supplied by the customer
  VornExample = 2,  // one of the program's built-in examples
};

// How a format is named in words ("WAV", "M4A/AAC"); never its JSON name.
std::string_view display_name(DeliveryFormat format);
// "Official", "Supplied by the customer", "Vorn example (unofficial: check the source)".
std::string_view display_name(OriginKind kind);

// What the audio of every delivered file must be. An empty list puts no requirement on its property; lists keep
// their order and repeats.
struct AudioRules {
  std::vector<std::uint32_t> sample_rates{};  // Hz
  std::vector<std::uint16_t> bit_depths{};    // bits per sample
  std::vector<DeliveryFormat> formats{};
  std::vector<std::uint16_t> channels{};

  bool operator==(const AudioRules&) const = default;
};

struct NamingRule {
  std::string pattern{};       // the file-naming pattern as the user wrote it
  bool include_stems = false;  // stems must fit the pattern too

  bool operator==(const NamingRule&) const = default;
};

// The stems of a track start together and are equally long.
struct StemsTogetherRule {
  std::uint64_t tolerance_frames = 0;  // the largest difference allowed, in sample frames

  bool operator==(const StemsTogetherRule&) const = default;
};

struct LoudnessRule {
  std::optional<std::string> preset{};  // id of the built-in preset the numbers came from; the numbers rule
  double target_lufs = 0;               // integrated loudness
  double tolerance_lu = 0;              // allowed distance from the target, either side
  AppliesTo applies_to = AppliesTo::Mixes;
  bool dialogue_gated = false;  // the target is for loudness measured on dialogue only
  std::optional<double> max_short_term_lufs{};
  std::optional<double> max_range_lu{};  // loudness range (LRA)
  std::optional<double> min_range_lu{};

  bool operator==(const LoudnessRule&) const = default;
};

struct TruePeakRule {
  double max_dbtp = 0;      // the ceiling
  double tolerance_db = 0;  // allowance above the ceiling
  AppliesTo applies_to = AppliesTo::Mixes;

  bool operator==(const TruePeakRule&) const = default;
};

// A switch that is off and a limit that is none both set no rule.
struct QualityRules {
  bool no_clipping = false;
  std::optional<double> max_dc_offset_pct{};  // percent
  bool no_silent_files = false;
  std::optional<double> min_headroom_db{};
  bool no_limiting = false;
  bool no_dual_mono = false;
  std::optional<double> min_correlation{};  // -1 to +1
  QualityScope applies_to = QualityScope::All;

  bool operator==(const QualityRules&) const = default;
};

// The null test of a track's stems against its mix.
struct NullRule {
  double max_residual_db = 0;  // the residual's level relative to the mix

  bool operator==(const NullRule&) const = default;
};

// A range of lengths in seconds; either bound may be none.
struct SecsRange {
  std::optional<double> min{};
  std::optional<double> max{};

  bool operator==(const SecsRange&) const = default;
};

// Levels in dB relative to full scale, sizes in megabytes of 1,000,000 bytes.
struct AudiobookRules {
  std::optional<double> rms_min_db{};
  std::optional<double> rms_max_db{};
  std::optional<double> peak_max_db{};
  std::optional<double> noise_floor_max_db{};  // measured in the room tone
  bool no_digital_silence = false;
  std::optional<SecsRange> head_room_tone{};  // before the first word
  std::optional<SecsRange> tail_room_tone{};  // after the last word
  std::optional<double> max_pause_secs{};
  bool mp3_constant_bit_rate = false;
  std::optional<std::uint32_t> mp3_min_kbps{};
  std::optional<double> max_file_secs{};
  std::optional<double> max_file_mb{};
  std::optional<double> max_book_mb{};  // all the book's files together
  bool consistent = false;              // same format, rate, channels and bit rate in every file
  std::optional<double> max_rms_spread_db{};
  bool opening_credits = false;
  bool closing_credits = false;
  std::optional<SecsRange> retail_sample{};  // the book must have one, of a length in this range
  bool no_retail_sample = false;
  bool chapter_numbering = false;
  std::optional<BookNaming> naming{};

  bool operator==(const AudiobookRules&) const = default;
};

struct MetadataRules {
  std::vector<metadata::TagField> required{};  // must hold a value in every checked file
  bool required_on_stems = false;
  bool valid_codes = false;  // ISRC, ISWC and IPI codes must be well formed
  std::vector<metadata::TagField> same_across_versions{};

  bool operator==(const MetadataRules&) const = default;
};

// Date texts here are YYYY-MM-DD.
struct Origin {
  OriginKind kind = OriginKind::Official;
  std::string source{};   // where the spec's source can be found
  std::string checked{};  // when the spec was last compared with its source
  bool changed_by_you = false;
  std::string changed_on{};  // the day of the first saved edit
  std::optional<std::uint32_t> based_on_revision{};

  bool operator==(const Origin&) const = default;
};

// One entry of the change log.
struct SpecChange {
  std::uint32_t revision = 0;
  std::string date{};
  std::vector<std::string> changes{};  // one line per changed setting

  bool operator==(const SpecChange&) const = default;
};

struct DeliverySpec {
  std::uint32_t vornspec = 1;  // format number of the file form, set afresh on every write
  std::string name{};
  std::uint32_t revision = 1;
  std::string author{};
  std::string notes{};
  AudioRules audio{};
  std::optional<NamingRule> naming{};
  std::vector<VersionKind> versions{};  // every track must come in each
  bool require_stems = false;
  std::optional<LoudnessRule> loudness{};
  std::optional<TruePeakRule> true_peak{};
  // The most a version's length may differ from the full mix's, in seconds and in frames; either, both or neither.
  std::optional<double> max_length_variance_secs{};
  std::optional<std::uint64_t> max_length_variance_frames{};
  std::optional<NullRule> null_test{};
  std::optional<QualityRules> quality{};
  std::optional<StemsTogetherRule> stems_start_together{};
  SeverityMap severity{};
  std::optional<Origin> origin{};
  std::optional<AudiobookRules> audiobook{};
  std::optional<MetadataRules> metadata{};
  std::string id{};  // shared by every revision of one spec; empty until one is given
  std::vector<SpecChange> changelog{};

  bool operator==(const DeliverySpec&) const = default;
};

// What changed between two revisions of one spec.
struct RevisionGap {
  std::string name{};
  std::string id{};
  std::uint32_t from = 0;  // the older revision
  std::uint32_t to = 0;    // the newer revision
  std::vector<std::string> changes{};
  std::vector<SpecChange> log{};

  bool operator==(const RevisionGap&) const = default;
};

}  // namespace vorn::delivery
