/*
 * Puts a confirmation of track details into words for the audit trail: track_details_audit_entry
 * counts the values for the summary and has tag_value_lines write the details, once for the
 * accepted values and once for the typed ones.
 */
#include "core/audit/track_details.hpp"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <cstddef>

#include "core/tags/tags.hpp"

namespace vorn::audit {

namespace {

// Adds up the values, not the fields: one field with two values counts as 2.
std::size_t value_count(const TagValues& values) {
  std::size_t n = 0;
  for (const auto& [field, texts] : values) n += texts.size();
  return n;
}

std::string_view plural(std::size_t n) { return n == 1 ? "" : "s"; }

}  // namespace

std::vector<std::string> tag_value_lines(const TagValues& values, std::string_view how) {
  std::vector<std::string> lines;
  for (const auto& [field, texts] : values) {
    // A field can be present with no values; it gets no line.
    if (texts.empty()) continue;
    lines.push_back(fmt::format("{}: {} ({})", metadata::display_name(field), fmt::join(texts, ", "), how));
  }
  return lines;
}

TrackDetailsEntry track_details_audit_entry(const Confirmation& confirmation) {
  const std::size_t accepted = value_count(confirmation.accepted);
  const std::size_t typed = value_count(confirmation.typed);
  TrackDetailsEntry entry;
  entry.summary = fmt::format("Track details confirmed{}: {} of Vorn's suggestion{} accepted, {} value{} of your own",
                              confirmation.how == "acceptSure" ? " (Accept the sure ones)" : "", accepted,
                              plural(accepted), typed, plural(typed));
  entry.details = tag_value_lines(confirmation.accepted, "Vorn's suggestion, accepted");
  // Typed lines follow the accepted ones, so a field found in both maps gets two lines, told apart
  // by the words in brackets.
  for (auto& line : tag_value_lines(confirmation.typed, "typed")) entry.details.push_back(std::move(line));
  return entry;
}

}  // namespace vorn::audit
