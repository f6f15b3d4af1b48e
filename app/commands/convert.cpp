#include "app/commands/convert.hpp"

#include <fmt/format.h>

#include "app/context.hpp"
#include "app/paths.hpp"
#include "app/store/audit.hpp"
#include "core/convert/records_json.hpp"
#include "core/convert/run.hpp"

namespace vorn::app {

namespace {

struct ConvertInputs {
  std::filesystem::path root;
  convert::ConvertRequest request;
  std::vector<scan::Asset> assets;
};

struct ConvertArgs {
  std::string root;
  convert::ConvertRequest request;
};

Result<ConvertArgs> convert_args(Call& call) {
  auto root = arg<std::string>(call, "root");
  if (!root) return std::unexpected(root.error());
  auto request = arg<convert::ConvertRequest>(call, "request");
  if (!request) return std::unexpected(request.error());
  return ConvertArgs{std::move(*root), std::move(*request)};
}

// Makes the root and then the destination full, and takes the root's kept scan.
Result<ConvertInputs> convert_inputs(Call& call, ConvertArgs args) {
  auto root = resolve_user_path(args.root);
  if (!root) return std::unexpected(root.error());
  auto destination = resolve_user_path(args.request.destination.native());
  if (!destination) return std::unexpected(destination.error());
  args.request.destination = std::move(*destination);
  auto assets = scan_results(call.app->state, *root);
  if (!assets) return std::unexpected(assets.error());
  return ConvertInputs{std::move(*root), std::move(args.request), std::move(*assets)};
}

BodyResult plan_convert(Call& call) {
  auto args = convert_args(call);
  if (!args) return std::unexpected(args.error());
  auto inputs = convert_inputs(call, std::move(*args));
  if (!inputs) return std::unexpected(inputs.error());
  auto plan = convert::plan_conversions(inputs->root, inputs->assets, inputs->request);
  if (!plan) return std::unexpected(plan.error());
  return json_result(*plan);
}

BodyResult run_convert(Call& call) {
  auto args = convert_args(call);
  if (!args) return std::unexpected(args.error());
  auto channel = channel_arg(call, "onEvent");
  if (!channel) return std::unexpected(channel.error());
  auto inputs = convert_inputs(call, std::move(*args));
  if (!inputs) return std::unexpected(inputs.error());

  AppState& state = call.app->state;
  if (!claim(state.build_running)) return std::unexpected(message_error("A build or conversion is already running."));
  BusyClaim running(state.build_running);
  // This run's own stop flag: a Stop sent before it started can't end it.
  const CancelRegistration stop(state.build_cancel, "convert");
  auto summary = convert::run_conversions(inputs->root, inputs->assets, inputs->request, *stop.flag(),
                                 [&](const progress::ConvertEvent& event) { channel->send(event); });
  running.release();
  if (!summary) return std::unexpected(summary.error());

  append_audit_record(AuditAction::Convert, inputs->root,
                      fmt::format("{} files written ({} converted)", summary->files, summary->converted),
                      summary->files, summary->out_dir);
  return json_result(*summary);
}

}  // namespace

void register_convert_commands(Dispatcher& dispatcher) {
  dispatcher.add({"plan_convert", RunsOn::Task, plan_convert});
  dispatcher.add({"run_convert", RunsOn::Task, run_convert});
}

}  // namespace vorn::app
