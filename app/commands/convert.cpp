#include "app/commands/convert.hpp"

#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <variant>
#include <vector>

#include <fmt/format.h>

#include "app/context.hpp"
#include "app/paths.hpp"
#include "app/state/app_state.hpp"
#include "app/state/refresh_after_convert.hpp"
#include "app/store/audit.hpp"
#include "core/base/result.hpp"
#include "core/convert/plan.hpp"
#include "core/convert/records_json.hpp"
#include "core/convert/run.hpp"
#include "core/scan/asset_json.hpp"

namespace vorn::app {

namespace {

struct ConvertInputs {
  std::filesystem::path root;
  convert::ConvertRequest request;
  std::vector<scan::Asset> assets;
  // The relative paths of files a copy stood in for that this conversion starts from the folder's own file.
  std::vector<std::string> from_sources;
};

// What `run_convert` answers: the run's summary and the folder's records of the converted files as they now stand
// in its scan, for the page to take in place of the files they were made from.
struct ConvertAnswer {
  std::filesystem::path out_dir;
  std::uint64_t files = 0;
  std::uint64_t converted = 0;
  std::uint64_t verified = 0;
  std::vector<scan::Asset> assets;
};

auto json_form(json::For<ConvertAnswer>) {
  using A = ConvertAnswer;
  return json::record<A>("ConvertResult", json::field("outDir", &A::out_dir), json::field("files", &A::files),
                         json::field("converted", &A::converted), json::field("verified", &A::verified),
                         json::field("assets", &A::assets));
}

struct ConvertArgs {
  std::string root;
  convert::ConvertRequest request;
};

Result<ConvertArgs> convert_args(Call& call) {
  auto root = VORN_TRY(arg<std::string>(call, "root"));
  auto request = VORN_TRY(arg<convert::ConvertRequest>(call, "request"));
  return ConvertArgs{std::move(root), std::move(request)};
}

// The open folder goes on with the files an earlier conversion made, and one of them already in the wanted form is
// copied as it is. One that would be converted again is converted from the folder's own file instead, when that
// gives the same rate and encoding: a second conversion of a copy would resample and dither it twice, and a file
// already right would not be copied exactly. A rate or encoding the request keeps is the one the open folder holds
// now, the copy's, so where the file itself has another the copy is converted as before.
Result<void> from_the_folders_own_files(AppState& state, ConvertInputs& inputs) {
  StoredScan originals;
  state.converted_sources.with([&](auto& sources) {
    if (const auto entry = sources.find(root_key(inputs.root.string())); entry != sources.end()) {
      originals = entry->second;
    }
  });
  if (originals.empty()) return {};
  const auto as_held = VORN_TRY(convert::plan_conversions(inputs.root, inputs.assets, inputs.request));
  std::map<std::string, const audio::ConvertItem*> held_items;
  for (const audio::ConvertItem& item : as_held.items) {
    if (std::holds_alternative<audio::convert_action::Convert>(item.action)) held_items.emplace(item.asset_id, &item);
  }
  std::vector<scan::Asset> from_files = inputs.assets;
  bool any = false;
  for (scan::Asset& asset : from_files) {
    const auto original = originals.find(asset.rel_path);
    if (original != originals.end() && original->second.id == asset.id && held_items.contains(asset.id)) {
      asset = original->second;
      any = true;
    }
  }
  if (!any) return {};
  const auto from_the_files = VORN_TRY(convert::plan_conversions(inputs.root, from_files, inputs.request));
  std::set<std::string> same_form;
  for (const audio::ConvertItem& item : from_the_files.items) {
    const auto held = held_items.find(item.asset_id);
    if (held != held_items.end() && held->second->rate == item.rate && held->second->format == item.format) {
      same_form.insert(item.asset_id);
    }
  }
  for (std::size_t i = 0; i < inputs.assets.size(); ++i) {
    if (!same_form.contains(inputs.assets[i].id) || from_files[i].abs_path == inputs.assets[i].abs_path) continue;
    inputs.assets[i] = std::move(from_files[i]);
    inputs.from_sources.push_back(inputs.assets[i].rel_path);
  }
  return {};
}

// Makes the root and then the destination full, and takes the root's kept scan.
Result<ConvertInputs> convert_inputs(Call& call, ConvertArgs args) {
  auto root = VORN_TRY(resolve_user_path(args.root));
  auto destination = VORN_TRY(resolve_user_path(args.request.destination.native()));
  args.request.destination = std::move(destination);
  auto assets = VORN_TRY(scan_results(call.app->state, root));
  ConvertInputs inputs{std::move(root), std::move(args.request), std::move(assets), {}};
  VORN_TRY(from_the_folders_own_files(call.app->state, inputs));
  return inputs;
}

BodyResult plan_convert(Call& call) {
  auto args = VORN_TRY(convert_args(call));
  auto inputs = VORN_TRY(convert_inputs(call, std::move(args)));
  auto plan = VORN_TRY(convert::plan_conversions(inputs.root, inputs.assets, inputs.request));
  return json_result(plan);
}

BodyResult run_convert(Call& call) {
  auto args = VORN_TRY(convert_args(call));
  auto channel = VORN_TRY(channel_arg(call, "onEvent"));
  auto inputs = VORN_TRY(convert_inputs(call, std::move(args)));

  AppState& state = call.app->state;
  if (!claim(state.build_running)) return std::unexpected(message_error("A build or conversion is already running."));
  BusyClaim running(state.build_running);
  // This run's own stop flag: a Stop sent before it started can't end it.
  const CancelRegistration stop(state.build_cancel, "convert");
  auto summary = convert::run_conversions(inputs.root, inputs.assets, inputs.request, *stop.flag(),
                                          [&](const progress::ConvertEvent& event) { channel.send(event); });
  if (!summary) return std::unexpected(summary.error());
  call.app->grants.allow_folder(summary->out_dir);

  append_audit_record(AuditAction::Convert, inputs.root,
                      fmt::format("{} files written ({} converted)", summary->files, summary->converted),
                      summary->files, summary->out_dir);
  // The open folder goes on with the converted files, so its review and session plan read them from now on. The
  // run holds its claim until then, so no build reads the records they replace; a Stop leaves the rest as scanned.
  // Files this run took from the folder itself stand for themselves again first: copied exactly, the file is its
  // copy's source, and converted, the copy is measured in its place below.
  auto restored = restore_converted_sources(state, inputs.root, inputs.from_sources);
  auto assets = refresh_after_convert(
      *call.app, inputs.root, summary->outputs, *stop.flag(), [&](std::uint64_t done, std::uint64_t total) {
        channel.send(progress::ConvertEvent{progress::convert_event::Measured{done, total}});
      });
  // The page takes the records as the folder's scan now holds them: a file put back that no copy replaced since
  // (copied exactly, or its copy's measuring stopped) is answered as itself.
  for (auto& record : restored) {
    const bool replaced = std::ranges::any_of(assets, [&](const scan::Asset& asset) { return asset.id == record.id; });
    if (!replaced) assets.push_back(std::move(record));
  }
  return json_result(
      ConvertAnswer{summary->out_dir, summary->files, summary->converted, summary->verified, std::move(assets)});
}

}  // namespace

void register_convert_commands(Dispatcher& dispatcher) {
  dispatcher.add({"plan_convert", RunsOn::Task, plan_convert, {"root", "request"}});
  dispatcher.add({"run_convert", RunsOn::Task, run_convert, {"root", "request", "onEvent"}});
}

}  // namespace vorn::app
