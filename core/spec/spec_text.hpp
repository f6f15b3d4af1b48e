#pragma once

// A spec in the words people read: one line per rule, and one line on where the spec came from. The report
// documents, receipts, the share note and the cautions of a spec someone gave you all print these same lines.
// Pure functions of the record: nothing is read or written, nothing fails.

#include <span>
#include <string>
#include <vector>

#include "core/spec/spec.hpp"

namespace vorn::delivery {

// "A", "A or B", "A, B or C"; the empty text for no items.
std::string join_with_or(std::span<const std::string> items);

// A rate in kilohertz: whole ones without a decimal ("48 kHz"), others with one ("44.1 kHz").
std::string kilohertz(std::uint32_t rate);

// A channel count in words: "mono", "stereo", else "6 channels".
std::string channel_words(std::uint32_t count);

// A DC offset limit in percent as it is shown and judged: to the hundredth, with a second decimal only when it
// needs one ("0.05", "0.1", "1.0"). One decimal alone wrote a limit of 0.05% as "0.1%".
double shown_dc_offset_limit(double pct);
std::string dc_offset_limit_text(double pct);

// The spec's rules, one line each, in a fixed order: audio, naming, versions, stems, loudness, true peak, quality,
// lengths, stems together, warning-only rules, null test. Audiobook and metadata rules, the notes, the origin and
// the history make no line; a spec without rules gives none.
std::vector<std::string> spec_rules_text(const DeliverySpec& spec);

// The audiobook and tag rules, one line each, for whoever must meet them before sending (the read-me of a package
// for senders): the lines above leave them out, since the audiobook and tag checks word their own findings, but a
// spec of tag rules alone is no spec without rules. The MP3 rules are said of MP3 files, which alone the check holds
// to them; a naming rule gives the pattern the check holds names to.
std::vector<std::string> spec_book_and_tag_rules_text(const DeliverySpec& spec);

// Who issued the spec, its source, when it was checked and whether the user changed it, joined by " · ":
// "Official · https://… · checked 2026-01-05 · changed by you (2026-02-01, from revision 3)".
std::string spec_origin_text(const Origin& origin);

}  // namespace vorn::delivery
