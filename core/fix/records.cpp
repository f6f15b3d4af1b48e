#include "core/fix/records.hpp"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "core/base/text.hpp"
#include "core/json/error.hpp"
#include "core/json/writer.hpp"

namespace vorn::fix {

void add_manual_fix(std::vector<ManualFix>& manual, Handled& handled, delivery::RuleId rule, std::string subject,
                    std::string what, std::string why) {
  handled.emplace(rule, subject);
  manual.push_back(ManualFix{rule, std::move(subject), std::move(what), std::move(why)});
}

RecordPosition position_of_equal_record(std::span<const delivery::TrackVersions> tracks,
                                        const delivery::TrackVersions& track) {
  RecordPosition position;
  for (const auto& entry : tracks) {
    ++position.looked;
    if (entry == track) {
      position.found = true;
      return position;
    }
  }
  return position;
}

delivery::FixRecord fix_record_from_plan(const FixPlan& plan) {
  delivery::FixRecord record;
  for (const auto& step : plan.steps) {
    auto line = step.file.empty() ? step.what : fmt::format("{}: {}", step.file, step.what);
    // Only neighbours are folded: the same change made again later in the plan is told again.
    if (!record.changes.empty() && record.changes.back() == line) continue;
    record.changes.push_back(std::move(line));
  }
  const auto name = plan.root.filename();
  record.from = name.empty() ? std::string{} : utf8_lossy(name.native());
  for (const auto& fix : plan.manual) {
    record.left_to_you.push_back(fmt::format("{}: {}. {}", fix.subject, fix.what, fix.why));
  }
  for (const auto& entry : plan.coming) record.coming.push_back(entry.what);
  return record;
}

Result<std::string> make_it_pass_record_text(const FixPlan& plan) {
  // Built as a parsed tree, whose objects keep their keys in byte order: the file's keys come out sorted at every
  // level without this code naming an order.
  const auto record = fix_record_from_plan(plan);
  nlohmann::json text_lists = nlohmann::json::object();
  text_lists["from"] = record.from;
  text_lists["changes"] = record.changes;
  text_lists["leftToYou"] = record.left_to_you;
  text_lists["coming"] = record.coming;
  nlohmann::json marker = nlohmann::json::object();
  marker["plan"] = std::move(text_lists);
  marker["spec"] = plan.spec_name;
  marker["specRevision"] = plan.spec_revision;
  json::Writer writer(json::Writer::Layout::Indented);
  writer.tree(marker);
  auto text = std::move(writer).finish();
  if (!text) return std::unexpected(json::to_core_error(text.error()));
  return std::move(*text);
}

namespace {

bool same_source(const Source& a, const Source& b) {
  if (a.index() != b.index()) return false;
  if (const auto* rendered = std::get_if<source::Rendered>(&a)) {
    // Compared component by component, so "a//b" and "a/b" name the same file.
    const auto& other = std::get<source::Rendered>(b).path;
    return std::equal(rendered->path.begin(), rendered->path.end(), other.begin(), other.end());
  }
  return a == b;
}

bool same_planned_file(const PlannedFile& a, const PlannedFile& b) {
  if (a.keep != b.keep || a.out != b.out || !same_source(a.source, b.source) || a.convert != b.convert ||
      a.tags != b.tags) {
    return false;
  }
  if (a.gain_db.has_value() != b.gain_db.has_value()) return false;
  // Exactly the same double: a gain that differs in its last bit is a different plan.
  return !a.gain_db || std::memcmp(&*a.gain_db, &*b.gain_db, sizeof(double)) == 0;
}

}  // namespace

float gain_factor(std::optional<double> gain_db) {
  return gain_db ? static_cast<float>(std::pow(10.0, *gain_db / 20.0)) : 1.0f;
}

bool plans_match(const FixPlan& page, const FixPlan& fresh) {
  return std::equal(page.files.begin(), page.files.end(), fresh.files.begin(), fresh.files.end(), same_planned_file) &&
         page.steps == fresh.steps && page.manual == fresh.manual;
}

namespace {

bool is_ascii_letter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

}  // namespace

bool is_plain_relative_path(std::string_view path) {
  if (path.empty() || path.front() == '/' || path.find('\\') != std::string_view::npos) return false;
  // A drive ("C:", "C:x") means a place outside the copy on Windows, whatever it means here.
  if (path.size() >= 2 && is_ascii_letter(path[0]) && path[1] == ':') return false;
  return stays_inside(path);
}

bool stays_inside(std::string_view path) {
  if (path.empty() || path.front() == '/' || path.find('\0') != std::string_view::npos) return false;
  // A drive's root ("C:/", "C:\\") is the top of a disk on Windows.
  if (path.size() >= 3 && is_ascii_letter(path[0]) && path[1] == ':' && (path[2] == '/' || path[2] == '\\')) {
    return false;
  }
  std::size_t start = 0;
  while (true) {
    const auto slash = path.find('/', start);
    const auto part = path.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start);
    if (part.empty() || part == "." || part == "..") return false;
    if (slash == std::string_view::npos) return true;
    start = slash + 1;
  }
}

std::optional<std::string> first_unsafe_plan_path(const FixPlan& plan) {
  for (const auto& file : plan.files) {
    if (!is_plain_relative_path(file.out)) return file.out;
    if (const auto* from = std::get_if<source::File>(&file.source)) {
      if (!is_plain_relative_path(from->rel)) return from->rel;
    } else if (const auto* sum = std::get_if<source::Sum>(&file.source)) {
      for (const auto& input : sum->inputs) {
        if (!is_plain_relative_path(input)) return input;
      }
      if (sum->length_of && !is_plain_relative_path(*sum->length_of)) return *sum->length_of;
    }
  }
  for (const auto& extra : plan.extras) {
    if (!is_plain_relative_path(extra)) return extra;
  }
  return std::nullopt;
}

}  // namespace vorn::fix
