/*
 * Turns the record of a delivery spec into lines of plain words. `spec_rules_text` and
 * `spec_book_and_tag_rules_text` each build their own list, covering different rules, and neither
 * calls the other. The helpers append to the list they are handed, so the order of the calls is
 * the order of the lines, and a rule that isn't set adds nothing. `spec_origin_text` builds its
 * single line from the origin alone. No state is shared, so the functions can be called in any
 * order.
 */
#include "core/spec/spec_text.hpp"

#include <cmath>
#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include "core/base/text.hpp"
#include "core/spec/rule_id.hpp"
#include "core/spec/version_kind.hpp"
#include "core/tags/tags.hpp"

namespace vorn::delivery {

namespace {

// Written before each part of the origin line that follows the first, so a part left out leaves no
// stray dot.
constexpr std::string_view kSeparator = " \u00b7 ";

// The name and its list as "Label: a, b or c"; nothing for an empty list.
template <class T, class Words>
void list_line(std::vector<std::string>& out, std::string_view label, const std::vector<T>& values, Words words) {
  // An empty list means the spec doesn't limit this value, and returning here keeps a bare label
  // with nothing after it out of the rules.
  if (values.empty()) return;
  std::vector<std::string> texts;
  texts.reserve(values.size());
  for (const T& value : values) texts.push_back(words(value));
  out.push_back(fmt::format("{}: {}", label, join_with_or(texts)));
}

// Several values in one list are alternatives, hence the "or": rates of 44100 and 48000 give
// "Sample rate: 44.1 kHz or 48 kHz".
void audio_lines(const AudioRules& audio, std::vector<std::string>& out) {
  list_line(out, "Format", audio.formats, [](DeliveryFormat f) { return std::string(display_name(f)); });
  list_line(out, "Sample rate", audio.sample_rates, kilohertz);
  list_line(out, "Bit depth", audio.bit_depths, [](std::uint16_t depth) { return fmt::format("{}-bit", depth); });
  list_line(out, "Channels", audio.channels, channel_words);
}

// The target line is written whenever there is a loudness rule; the other limits add lines only
// when set. A target of -23 with a tolerance of 1, dialogue-gated and applied to all files, gives
// "Loudness -23.0 LUFS ±1.0 LU, dialogue-gated, stems too".
void loudness_lines(const LoudnessRule& loudness, std::vector<std::string>& out) {
  out.push_back(fmt::format("Loudness {:.1f} LUFS \u00b1{:.1f} LU{}{}", loudness.target_lufs, loudness.tolerance_lu,
                            loudness.dialogue_gated ? ", dialogue-gated" : "",
                            loudness.applies_to == AppliesTo::All ? ", stems too" : ""));
  if (loudness.max_short_term_lufs) {
    out.push_back(fmt::format("Loudest 3 s (short-term) at most {:.1f} LUFS", *loudness.max_short_term_lufs));
  }
  const auto& low = loudness.min_range_lu;
  const auto& high = loudness.max_range_lu;
  // Either bound may be missing, and two bounds share one line: 4 and 18 give "Loudness range 4.0
  // to 18.0 LU".
  if (low && high) {
    out.push_back(fmt::format("Loudness range {:.1f} to {:.1f} LU", *low, *high));
  } else if (low) {
    out.push_back(fmt::format("Loudness range at least {:.1f} LU", *low));
  } else if (high) {
    out.push_back(fmt::format("Loudness range at most {:.1f} LU", *high));
  }
}

void true_peak_line(const TruePeakRule& peak, std::vector<std::string>& out) {
  // The allowance is mentioned only when it is above zero: a limit of -1 with a tolerance of 0.1
  // gives "True peak at most -1.0 dBTP (+0.1 dB allowed)".
  const std::string allowance = peak.tolerance_db > 0 ? fmt::format(" (+{:.1f} dB allowed)", peak.tolerance_db) : "";
  out.push_back(fmt::format("True peak at most {:.1f} dBTP{}{}", peak.max_dbtp, allowance,
                            peak.applies_to == AppliesTo::All ? ", stems too" : ""));
}

std::string_view quality_suffix(QualityScope scope) {
  switch (scope) {
    case QualityScope::Mixes: return " (mixes)";
    case QualityScope::Stems: return " (stems)";
    case QualityScope::All: return "";
  }
  // Reached only by a value outside the three named scopes, which then reads like `All`, with no
  // suffix.
  return "";
}

// One scope holds for the whole block, so each line ends in the same suffix. A block with none of
// its rules set adds no line.
void quality_lines(const QualityRules& quality, std::vector<std::string>& out) {
  const std::string_view suffix = quality_suffix(quality.applies_to);
  if (quality.min_headroom_db) {
    out.push_back(
        fmt::format("Headroom: peaks at least {:.1f} dB below full scale{} (space above the peaks, not loudness)",
                    *quality.min_headroom_db, suffix));
  }
  if (quality.no_limiting) out.push_back(fmt::format("No master limiting{}", suffix));
  if (quality.no_clipping) out.push_back(fmt::format("No clipping{}", suffix));
  if (quality.max_dc_offset_pct) {
    out.push_back(fmt::format("DC offset at most {}%{}", dc_offset_limit_text(*quality.max_dc_offset_pct), suffix));
  }
  if (quality.no_silent_files) out.push_back(fmt::format("No silent or blank files{}", suffix));
  if (quality.no_dual_mono) out.push_back(fmt::format("No dual mono (stereo files really stereo){}", suffix));
  if (quality.min_correlation) {
    // The sign is written for positive figures too, since correlation can fall on either side of
    // zero: 0.2 reads "+0.20".
    out.push_back(fmt::format("Phase: correlation at least {:+.2f} throughout{}", *quality.min_correlation, suffix));
  }
}

void length_line(const DeliverySpec& spec, std::vector<std::string>& out) {
  const auto& secs = spec.max_length_variance_secs;
  const auto& frames = spec.max_length_variance_frames;
  // With both limits set they go into one sentence, so the length rule takes at most one line.
  if (secs && frames) {
    out.push_back(fmt::format("Versions within {:.1f} s and {} frames of the full mix's length", *secs, *frames));
  } else if (secs) {
    out.push_back(fmt::format("Versions within {:.1f} s of the full mix's length", *secs));
  } else if (frames) {
    out.push_back(fmt::format("Versions within {} frames of the full mix's length", *frames));
  }
}

void warning_only_line(const SeverityMap& severity, std::vector<std::string>& out) {
  std::string names;
  for (const auto& [rule, level] : severity) {
    // Entries of any other level are passed over, so a severity map without a warning-only rule
    // adds no line.
    if (level != RuleSeverity::WarningOnly) continue;
    if (!names.empty()) names += ", ";
    names += display_name(rule);
  }
  if (!names.empty()) out.push_back("Warning only (doesn't fail the delivery): " + names);
}

// The text without the Unicode white space at either end.
std::string_view trimmed(std::string_view text) {
  // Both loops move by whole code points, because `next_code_point` advances `at` past the one it
  // reads, so a cut never falls inside a multi-byte character. The result is a view into `text`
  // and mustn't outlive it.
  std::size_t begin = 0;
  for (std::size_t at = 0; at < text.size();) {
    if (!is_unicode_space(next_code_point(text, at))) break;
    begin = at;
  }
  std::size_t end = begin;
  // `end` moves only past characters that aren't white space, so spaces inside the text stay. For
  // " ab " `begin` is 1 and `end` stops at 3, giving "ab"; for white space alone both stand at the
  // end of the text and the result is empty.
  for (std::size_t at = begin; at < text.size();) {
    if (!is_unicode_space(next_code_point(text, at))) end = at;
  }
  return text.substr(begin, end - begin);
}

// "-1", "-18.5": a figure of a rule as a sender reads it, without trailing zeros.
std::string figure(double value) { return fmt::format("{:g}", value); }

// The words fit into the middle of a caller's sentence: 0.5 and 1 give "0.5 to 1 s", and a range
// with neither bound still reads well as "room tone of any length before the first word".
std::string secs_range_text(const SecsRange& range) {
  if (range.min && range.max) return fmt::format("{} to {} s", figure(*range.min), figure(*range.max));
  if (range.min) return fmt::format("at least {} s", figure(*range.min));
  if (range.max) return fmt::format("at most {} s", figure(*range.max));
  return "of any length";
}

std::string field_list(std::span<const metadata::TagField> fields) {
  std::string names;
  for (const auto field : fields) {
    if (!names.empty()) names += ", ";
    names += metadata::display_name(field);
  }
  return names;
}

}  // namespace

std::string kilohertz(std::uint32_t rate) {
  const double khz = static_cast<double>(rate) / 1000.0;
  // The rate is a whole number of hertz, so one that isn't a multiple of 1000 lies at least 0.001
  // from a whole kilohertz, far outside this tolerance. It absorbs only floating-point error.
  if (std::abs(khz - std::round(khz)) <= 1e-9) return fmt::format("{:.0f} kHz", khz);
  return fmt::format("{:.1f} kHz", khz);
}

std::string channel_words(std::uint32_t count) {
  if (count == 1) return "mono";
  if (count == 2) return "stereo";
  return fmt::format("{} channels", count);
}

std::string join_with_or(std::span<const std::string> items) {
  if (items.empty()) return {};
  std::string out = items.front();
  for (std::size_t i = 1; i < items.size(); ++i) {
    // Only the last item is joined by "or"; with three items, the second gets a comma and the
    // third the "or".
    out += i + 1 == items.size() ? " or " : ", ";
    out += items[i];
  }
  return out;
}

// Rounds to the nearest hundredth: 0.054 becomes 5.4, then 5, then 0.05.
double shown_dc_offset_limit(double pct) { return std::round(pct * 100.0) / 100.0; }

std::string dc_offset_limit_text(double pct) {
  // At most one zero is dropped, so one decimal always remains: 0.1 goes from "0.10" to "0.1", and
  // 1 from "1.00" to "1.0".
  auto text = fmt::format("{:.2f}", shown_dc_offset_limit(pct));
  if (text.ends_with('0')) text.pop_back();
  // A tiny negative limit such as -0.004 rounds to negative zero, which would otherwise be printed
  // with its minus sign.
  return text == "-0.0" ? "0.0" : text;
}

std::vector<std::string> spec_rules_text(const DeliverySpec& spec) {
  std::vector<std::string> out;
  audio_lines(spec.audio, out);
  // The pattern is passed as an argument and not as part of the format string, so any braces in it
  // are printed as they stand.
  if (spec.naming) {
    out.push_back(
        fmt::format("Names fit {}{}", spec.naming->pattern, spec.naming->include_stems ? " (stems too)" : ""));
  }
  if (!spec.versions.empty()) {
    std::string kinds;
    for (const VersionKind kind : spec.versions) {
      if (!kinds.empty()) kinds += ", ";
      kinds += display_name(kind);
    }
    out.push_back("Every track has: " + kinds);
  }
  if (spec.require_stems) out.emplace_back("Every track comes with stems");
  if (spec.loudness) loudness_lines(*spec.loudness, out);
  if (spec.true_peak) true_peak_line(*spec.true_peak, out);
  if (spec.quality) quality_lines(*spec.quality, out);
  // Called without a test, unlike the rules around it, because its two limits sit directly in the
  // spec and `length_line` checks them itself.
  length_line(spec, out);
  if (spec.stems_start_together) {
    const std::uint64_t frames = spec.stems_start_together->tolerance_frames;
    // A tolerance of zero gets words of its own instead of "within 0 frames".
    out.push_back(frames > 0 ? fmt::format("Stems start together (within {} frames)", frames)
                             : std::string("Stems start together (same start and length)"));
  }
  warning_only_line(spec.severity, out);
  if (spec.null_test) {
    out.push_back(
        fmt::format("Stems null against the full mix (at most {:.0f} dB left)", spec.null_test->max_residual_db));
  }
  return out;
}

std::vector<std::string> spec_book_and_tag_rules_text(const DeliverySpec& spec) {
  std::vector<std::string> lines;
  // Figures here go through `figure`, which drops trailing zeros: bounds of -23 and -18.5 give
  // "RMS level between -23 and -18.5 dB". With one bound missing the line says "at least" or "at
  // most" instead.
  if (const auto& book = spec.audiobook) {
    if (book->rms_min_db && book->rms_max_db) {
      lines.push_back(fmt::format("Audiobook files: RMS level between {} and {} dB", figure(*book->rms_min_db),
                                  figure(*book->rms_max_db)));
    } else if (book->rms_min_db) {
      lines.push_back(fmt::format("Audiobook files: RMS level at least {} dB", figure(*book->rms_min_db)));
    } else if (book->rms_max_db) {
      lines.push_back(fmt::format("Audiobook files: RMS level at most {} dB", figure(*book->rms_max_db)));
    }
    if (book->peak_max_db) {
      lines.push_back(fmt::format("Audiobook files: peaks at most {} dB", figure(*book->peak_max_db)));
    }
    if (book->noise_floor_max_db) {
      lines.push_back(fmt::format("Audiobook files: noise floor at most {} dB", figure(*book->noise_floor_max_db)));
    }
    if (book->no_digital_silence) lines.emplace_back("Audiobook files: no digital silence");
    if (book->head_room_tone) {
      lines.push_back(
          fmt::format("Audiobook files: room tone {} before the first word", secs_range_text(*book->head_room_tone)));
    }
    if (book->tail_room_tone) {
      lines.push_back(
          fmt::format("Audiobook files: room tone {} after the last word", secs_range_text(*book->tail_room_tone)));
    }
    if (book->max_pause_secs) {
      lines.push_back(fmt::format("Audiobook files: no pause longer than {} s", figure(*book->max_pause_secs)));
    }
    // The check holds only MP3 files to these, whatever other formats the spec allows.
    if (book->mp3_constant_bit_rate || book->mp3_min_kbps) {
      std::string mp3 = "Audiobook MP3 files:";
      if (book->mp3_constant_bit_rate) mp3 += " at a constant bit rate";
      if (book->mp3_min_kbps) {
        // "of" ties the minimum to the constant rate before it: both rules with 192 give "at a
        // constant bit rate of at least 192 kbps", the minimum alone "at least 192 kbps".
        mp3 += fmt::format("{} at least {} kbps", book->mp3_constant_bit_rate ? " of" : "", *book->mp3_min_kbps);
      }
      lines.push_back(std::move(mp3));
    }
    if (book->max_file_secs) {
      // The limit is held in seconds but shown in minutes, so 7200 reads "120 minutes".
      lines.push_back(fmt::format("Audiobook files: each at most {} minutes long", figure(*book->max_file_secs / 60)));
    }
    if (book->max_file_mb) {
      lines.push_back(fmt::format("Audiobook files: each at most {} MB", figure(*book->max_file_mb)));
    }
    if (book->max_book_mb) {
      lines.push_back(fmt::format("The whole book: at most {} MB", figure(*book->max_book_mb)));
    }
    if (book->consistent) {
      lines.emplace_back("The whole book: the same format, sample rate, channels and bit rate in every file");
    }
    if (book->max_rms_spread_db) {
      lines.push_back(
          fmt::format("The whole book: RMS levels within {} dB of each other", figure(*book->max_rms_spread_db)));
    }
    if (book->opening_credits) lines.emplace_back("The book has opening credits");
    if (book->closing_credits) lines.emplace_back("The book has closing credits");
    if (book->retail_sample) {
      lines.push_back(fmt::format("The book has a retail sample, {}", secs_range_text(*book->retail_sample)));
    }
    if (book->no_retail_sample) lines.emplace_back("The book has no retail sample");
    if (book->chapter_numbering) lines.emplace_back("Chapters numbered in order, with none missing");
    // Any value other than `IsbnNumbered` takes the second wording, so a new kind of naming needs
    // its own branch here.
    if (book->naming) {
      // The patterns the check holds the names to.
      lines.emplace_back(*book->naming == BookNaming::IsbnNumbered
                             ? "Files named by the book's 13-digit ISBN, an underscore and the part: ISBN_01, "
                               "ISBN_02 and so on (the retail sample ISBN_sample)"
                             : "Files named by the book's 13-digit ISBN, an underscore and the part of the whole: "
                               "ISBN_1of3, ISBN_2of3 and so on");
    }
  }
  if (const auto& tagged = spec.metadata) {
    if (!tagged->required.empty()) {
      // Stems are mentioned only as part of this line, so `required_on_stems` shows nothing when
      // no tag is required.
      lines.push_back(fmt::format("Tags every file must hold{}: {}",
                                  tagged->required_on_stems ? ", stems included" : "", field_list(tagged->required)));
    }
    if (tagged->valid_codes) lines.emplace_back("ISRC, ISWC and IPI codes well formed");
    if (!tagged->same_across_versions.empty()) {
      lines.push_back(
          fmt::format("Tags the same in every version of a track: {}", field_list(tagged->same_across_versions)));
    }
  }
  return lines;
}

// The kind always comes first. Source and check date are trimmed before the test, so one holding
// only white space is left out along with its separator.
std::string spec_origin_text(const Origin& origin) {
  std::string line(display_name(origin.kind));
  if (const auto source = trimmed(origin.source); !source.empty()) {
    line += kSeparator;
    line += source;
  }
  if (const auto checked = trimmed(origin.checked); !checked.empty()) {
    line += kSeparator;
    line += "checked ";
    line += checked;
  }
  if (origin.changed_by_you) {
    line += kSeparator;
    line += "changed by you";
    // `compare_specs` fills in both the date and the revision on the first edit, but an origin may
    // hold only one or neither. Each case has its own wording, so no empty brackets appear:
    // revision 3 without a date gives "changed by you (from revision 3)".
    const bool dated = !origin.changed_on.empty();
    if (dated && origin.based_on_revision) {
      line += fmt::format(" ({}, from revision {})", origin.changed_on, *origin.based_on_revision);
    } else if (dated) {
      line += fmt::format(" ({})", origin.changed_on);
    } else if (origin.based_on_revision) {
      line += fmt::format(" (from revision {})", *origin.based_on_revision);
    }
  }
  return line;
}

}  // namespace vorn::delivery
