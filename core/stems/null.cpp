/*
 * Turns a measured null test into one sentence, with the residual and pass result carried along
 * beside it. The outcomes are tried in order, and the first that fits returns: nothing to compare,
 * over the limit, nothing left over, within the limit, measured without a limit. The wording
 * changes only the verbs, singular for an alternate and plural for grouped stems.
 */
#include "core/stems/null.hpp"

#include <algorithm>
#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "core/base/text.hpp"

namespace vorn::stems {

namespace {

constexpr std::size_t kSpansNamed = 3;
constexpr double kNothingLeftDb = -240.0;

// "0:12", "1:03", "75:00": whole seconds, minutes unbounded.
std::string clock_text(double whole_secs) {
  const auto secs = static_cast<long long>(whole_secs);
  return fmt::format("{}:{:02}", secs / 60, secs % 60);
}

// A stretch as whole seconds that cover it, never empty: 12.3–12.4 s reads "0:12–0:13".
std::string span_text(const audio::DiffSpan& span) {
  const double start = std::floor(std::max(span.start_secs, 0.0));
  // A stretch from 12.0 to 12.0 s would end where it starts, so the end is raised to 13 and it
  // reads "0:12–0:13".
  const double end = std::max(std::ceil(span.end_secs), start + 1);
  return fmt::format("{}\u2013{}", clock_text(start), clock_text(end));
}

// "; they differ at 0:12–0:15, 1:03–1:04 and 2 more places", or nothing without stretches.
std::string where_they_differ(const std::vector<audio::DiffSpan>& spans) {
  if (spans.empty()) return "";
  std::vector<std::string> named;
  for (std::size_t i = 0; i < spans.size() && i < kSpansNamed; ++i) named.push_back(span_text(spans[i]));
  if (spans.size() > kSpansNamed) {
    // With five stretches, three are named and the last entry reads "2 more places".
    const std::size_t rest = spans.size() - kSpansNamed;
    named.push_back(fmt::format("{} more place{}", rest, rest == 1 ? "" : "s"));
  }
  return "; they differ at " + joined_with_and(named);
}

std::string db_text(double db) { return fmt::format("{:.1f} dB", db); }
// Drops trailing zeros, so a limit of -60 reads "-60 dB" where db_text gives "-60.0 dB".
std::string limit_text(double db) { return fmt::format("{:g} dB", db); }

}  // namespace

StemNullTest describe_null_test(const audio::NullResult& result, std::string_view label, std::string_view name,
                                NullTestWording wording) {
  StemNullTest out{fmt::format("{} against {}", label, name), result.residual_db, result.passed, ""};
  // Must come before the residual is dereferenced below.
  if (!result.residual_db) {
    out.said = fmt::format("{} is silent, so there's nothing to compare.", name);
    return out;
  }
  const bool alternate = wording == NullTestWording::AlternateAgainstBounce;
  const double residual = *result.residual_db;
  const std::string differ = where_they_differ(result.differences);

  // An empty `passed` means no limit was applied and doesn't equal false, so it falls through;
  // `!result.passed` would test for emptiness instead.
  if (result.passed == std::optional<bool>(false)) {
    out.said = fmt::format("{} {} {}: {} left over, above the {} limit{}.", label,
                           alternate ? "doesn't match" : "don't add up to", name, db_text(residual),
                           limit_text(result.limit_db), differ);
    return out;
  }
  const std::string verb = alternate ? "matches" : "add up to";
  if (residual <= kNothingLeftDb) {
    out.said = fmt::format("{} {} {} exactly, with nothing left over{}.", label, verb, name,
                           result.passed.has_value() ? "" : " (measured without a limit)");
    return out;
  }
  if (result.passed.has_value()) {
    out.said = fmt::format("{} {} {}: {} left over, within the {} limit{}.", label, verb, name, db_text(residual),
                           limit_text(result.limit_db), differ);
    return out;
  }
  // Reached only when `passed` is empty, so no limit is quoted.
  out.said = fmt::format("{} {} {} against {}, measured without a limit{}.", label, alternate ? "leaves" : "leave",
                         db_text(residual), name, differ);
  return out;
}

}  // namespace vorn::stems
