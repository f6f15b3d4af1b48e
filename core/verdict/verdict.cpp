/*
 * Turns a finished report into short texts: its one-line verdict, the subtitle of its documents
 * and the name of its folder. The verdict and title draw on the report's stored headline, counts,
 * spec and root; only read_every_file goes through the results one by one. The title and the
 * folder name share one trimming routine, which also serves a bare path.
 */
#include "core/verdict/verdict.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "core/base/text.hpp"

namespace vorn::delivery {

namespace {

std::string_view plural(std::uint64_t count) { return count == 1 ? "" : "s"; }

}  // namespace

std::string not_full_pass_text(std::uint64_t not_checked) {
  return fmt::format("Nothing failed, but {} rule{} couldn't be measured, so this isn't a full pass: check {} by hand.",
                     not_checked, plural(not_checked), not_checked == 1 ? "it" : "them");
}

std::string check_verdict_text(const DeliveryReport& report) {
  if (!report.plain.headline.empty()) return report.plain.headline;
  // The order of these tests is the ranking: with 1 failure, 2 unmeasured rules and 3 warnings,
  // the text is "Doesn't meet the spec: 1 rule failed".
  if (report.counts.fail > 0) {
    return fmt::format("Doesn't meet the spec: {} rule{} failed", report.counts.fail, plural(report.counts.fail));
  }
  // A check that left something unread vouches for none of it, so it never meets the spec outright.
  if (report.counts.not_checked > 0) return not_full_pass_text(report.counts.not_checked);
  if (report.counts.warn > 0) {
    return fmt::format("Meets the spec, with {} thing{} to check", report.counts.warn, plural(report.counts.warn));
  }
  if (!report.results.empty()) return "Meets the spec";
  return "Nothing to check";
}

bool read_every_file(const DeliveryReport& report) {
  // A report without results counts as fully read, since none_of is true for an empty range.
  return std::none_of(report.results.begin(), report.results.end(), [](const RuleResult& result) {
    return result.rule == RuleId::Readable && result.outcome == Outcome::NotChecked;
  });
}

std::string spec_title_text(const DeliveryReport& report, std::string_view checked) {
  const auto& spec = report.spec;
  std::string out = fmt::format("{} against {} (revision {})", delivery_folder_name(report),
                                spec.name.empty() ? std::string_view("an untitled spec") : std::string_view(spec.name),
                                spec.revision);
  if (!spec.author.empty()) out += " from " + spec.author;
  if (spec.origin && spec.origin->changed_by_you) out += " (changed by you)";
  if (!checked.empty()) out += " \u00b7 checked " + std::string(checked);
  return out;
}

std::string delivery_folder_name(const DeliveryReport& report) { return folder_display_name(report.root); }

std::string folder_display_name(const std::filesystem::path& folder) {
  // "Album/" and "Album/." both name Album.
  std::filesystem::path trimmed = folder;
  // "/music/Album/./" becomes "/music/Album/.", then "/music/Album". A root is its own parent, so
  // has_relative_path is what ends the loop there.
  while (trimmed.has_relative_path() && (trimmed.filename().empty() || trimmed.filename() == ".")) {
    trimmed = trimmed.parent_path();
  }
  const auto name = trimmed.filename();
  // The folder is given back untrimmed, so ".", which trims to nothing, still has a name.
  if (name.empty() || name == "." || name == ".." || !trimmed.has_relative_path()) return path_text(folder);
  return path_text(name);
}

}  // namespace vorn::delivery
