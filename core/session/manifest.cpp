/*
 * Turns a build plan into two records of the same tracks, one as JSON and one as CSV, and returns
 * them as text. Both walk the plan's items in order, number them from 1 and take the action word
 * and the group name from the same calls, so a row in one matches an entry in the other. The JSON
 * adds what concerns the whole session: its settings, the findings, the files set aside and the
 * picture.
 */
#include "core/session/manifest.hpp"

#include <chrono>
#include <cmath>
#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "core/base/text.hpp"
#include "core/base/version.hpp"
#include "core/daw/daw_json.hpp"
#include "core/json/writer.hpp"
#include "core/lexicon/style.hpp"
#include "core/lexicon/tempo_key.hpp"
#include "core/reports/csv.hpp"

namespace vorn::session {

namespace {

// round(x × 10^n) ÷ 10^n, halves away from zero; null when not finite.
nlohmann::json rounded(double value, int decimals) {
  // JSON has no spelling for NaN or infinity, so such a value becomes null before any scaling.
  if (!std::isfinite(value)) return nullptr;
  const double scale = std::pow(10.0, decimals);
  // With three decimals, 1.23456 becomes 1234.56, then 1235, then 1.235.
  return std::round(value * scale) / scale;
}

// The action is a variant: Copy reads "copied", and whatever else it holds reads "converted".
std::string_view action_word(const daw::BuildItem& item) {
  return std::holds_alternative<audio::convert_action::Copy>(item.action) ? "copied" : "converted";
}

// The manifest's texts are always quoted; those that came with the session's files are guarded as well.
std::string csv_quoted(std::string_view text) { return reports::csv_field(text, {.always_quoted = true}); }

std::int64_t created_now() {
  const auto secs =
      std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
  // A clock set before 1970 counts negative seconds; the manifest then says 0.
  return std::max<std::int64_t>(secs, 0);
}

}  // namespace

std::string manifest_json(const daw::BuildPlan& plan, const std::filesystem::path& root) {
  // An object of nlohmann::json keeps its keys in byte order, which is the order this text is written in.
  nlohmann::json tracks = nlohmann::json::array();
  for (std::size_t i = 0; i < plan.items.size(); ++i) {
    const daw::BuildItem& item = plan.items[i];
    // The number is the item's place in the plan, not a stored value. The group goes in twice:
    // "group" is worded by the plan's style, while "groupId" doesn't depend on the style, so a
    // program should match on the id.
    tracks.push_back({{"number", i + 1},
                      {"name", item.name},
                      {"group", lexicon::group_display_name(plan.style, item.group)},
                      {"groupId", std::string(lexicon::track_group_name(item.group))},
                      {"positionSecs", rounded(item.position_secs, 6)},
                      {"source", item.source_rel},
                      {"output", item.file},
                      {"action", std::string(action_word(item))},
                      {"lengthSecs", rounded(item.length_secs, 3)},
                      {"channels", item.channels},
                      {"blake3", item.hash ? nlohmann::json(*item.hash) : nlohmann::json(nullptr)},
                      {"verified", item.verified}});
  }
  nlohmann::json findings = nlohmann::json::array();
  for (const auto& finding : plan.findings) {
    findings.push_back({{"assetId", finding.asset_id},
                        {"code", finding.code},
                        {"area", finding.area == review::FindingArea::Clean ? "clean" : "check"},
                        {"severity", std::string(scan::severity_name(finding.severity))},
                        {"measured", finding.measured},
                        {"message", finding.message}});
  }
  // Optional values go in as explicit nulls, so the same keys are there for every plan and a
  // reader tests the value, not the key. A tempo that isn't finite counts as missing.
  nlohmann::json manifest = {
      {"schema", 1},
      {"app", kProgramName},
      {"createdUnix", created_now()},
      {"source", path_text(root)},
      {"daw", std::string(json::form_of<daw::Daw>().name_of(plan.daw))},
      {"sessionFile", plan.session_file ? nlohmann::json(*plan.session_file) : nlohmann::json(nullptr)},
      {"template",
       plan.template_record ? nlohmann::json(path_text(plan.template_record->path)) : nlohmann::json(nullptr)},
      {"sampleRate", plan.sample_rate},
      {"format", std::string(audio::sample_format_name(plan.format))},
      {"tempo", plan.tempo && std::isfinite(*plan.tempo) ? nlohmann::json(static_cast<double>(*plan.tempo))
                                                         : nlohmann::json(nullptr)},
      {"key", plan.key ? nlohmann::json{{"tonic", plan.key->tonic},
                                        {"mode", plan.key->mode == lexicon::KeyMode::Minor ? "minor" : "major"}}
                       : nlohmann::json(nullptr)},
      {"tracks", std::move(tracks)},
      {"setAside", plan.set_aside},
      {"findings", std::move(findings)},
      {"video", plan.video ? nlohmann::json(plan.video->file) : nlohmann::json(nullptr)},
  };
  json::Writer writer(json::Writer::Layout::Indented);
  writer.tree(manifest);
  // A writer that fails gives an empty string, so empty text is the caller's only sign of it.
  return std::move(writer).finish().value_or(std::string());
}

// The header names the columns in the order of the arguments below, so the two must change
// together. The length keeps three decimals (12.5 gives 12.500), and a missing digest leaves its
// field empty.
std::string manifest_csv(const daw::BuildPlan& plan) {
  std::string out = "number,name,group,source,output,action,length_secs,channels,blake3,verified\n";
  for (std::size_t i = 0; i < plan.items.size(); ++i) {
    const daw::BuildItem& item = plan.items[i];
    out += fmt::format("{},{},{},{},{},{},{:.3f},{},{},{}\n", i + 1, csv_quoted(item.name),
                       csv_quoted(lexicon::group_display_name(plan.style, item.group)), csv_quoted(item.source_rel),
                       csv_quoted(item.file), action_word(item), item.length_secs, item.channels,
                       item.hash.value_or(""), item.verified ? "yes" : "no");
  }
  return out;
}

}  // namespace vorn::session
