#include "app/commands/pro_tools.hpp"

#include <charconv>
#include <cstdlib>
#include <system_error>

#include <fmt/format.h>

#include "app/context.hpp"
#include "app/paths.hpp"
#include "app/store/audit.hpp"
#include "core/ptsl/build.hpp"
#include "core/ptsl/connection.hpp"
#include "core/ptsl/manifest.hpp"
#include "core/ptsl/records_json.hpp"

namespace vorn::app {

namespace {

namespace fs = std::filesystem;

constexpr std::string_view kBuildRunning = "A Pro Tools build is already running.";
// Pro Tools keeps what it made before the Stop; nothing is undone there.
constexpr std::string_view kStopped =
    "The Pro Tools build was stopped. What it had made so far stays in Pro Tools, in a session that isn't saved.";

// Kinds of their own, so that a build's Stop and the test's Stop each end only their own wait.
constexpr std::string_view kTestJob = "proToolsTest";
constexpr std::string_view kBuildJob = "proTools";

// The page shows both jobs' Stop the moment they are asked, and a Pro Tools that never answers holds them for
// minutes: each registers as its call is queued, so that a Stop sent before its body runs still ends it.
auto registers_when_queued(std::string_view kind) {
  return [kind](Call& call) { call.ticket = call.app->state.build_cancel.start_queued(kind); };
}

BodyResult pt_test_connection(Call& call) {
  const CancelRegistration stop(call.app->state.build_cancel, kTestJob, call.ticket);
  return json_result(ptsl::protools_test_connection(protools_address(), {}, stop.flag().get()));
}

BodyResult pt_build_session(Call& call) {
  AppState& state = call.app->state;
  // First, so that the job registered as the call was queued ends with the body whichever way the body ends.
  const CancelRegistration stop(state.build_cancel, kBuildJob, call.ticket);
  auto out_dir_text = VORN_TRY(arg<std::string>(call, "outDir"));
  auto template_text = VORN_TRY(arg<std::optional<std::string>>(call, "template"));
  auto channel = VORN_TRY(channel_arg(call, "onEvent"));

  const auto out_dir = VORN_TRY(resolve_user_path(out_dir_text));
  std::optional<fs::path> chosen;
  if (template_text && !template_text->empty()) chosen = VORN_TRY(resolve_user_path(*template_text));

  if (!claim(state.pt_building)) return std::unexpected(message_error(std::string(kBuildRunning)));
  BusyClaim building(state.pt_building);

  const auto manifest = VORN_TRY(ptsl::read_pt_manifest(out_dir));
  if (!chosen && manifest.template_path) {
    std::error_code ec;
    if (fs::is_regular_file(*manifest.template_path, ec)) chosen = manifest.template_path;
  }
  // A Stop while connecting (perhaps while Pro Tools asks the user to allow Vorn) ends it there.
  auto connected = ptsl::pt_connect(protools_address(), {}, stop.flag().get());
  if (!connected && connected.error().is<error::Cancelled>()) {
    return std::unexpected(message_error(std::string(ptsl::kPtStoppedBeforeStart)));
  }
  if (!connected) return std::unexpected(connected.error());
  auto connection = std::move(*connected);
  auto result = ptsl::protools_build_session(
      *connection,
      {.manifest = manifest, .template_path = chosen, .channel = channel.as_progress(), .stop = *stop.flag()});
  connection.reset();
  building.release();
  if (!result && result.error().is<error::Cancelled>()) return std::unexpected(message_error(std::string(kStopped)));
  if (!result) return std::unexpected(result.error());

  // The page may reveal the session, but only where the build put it: the path is Pro Tools' word, not ours.
  const fs::path session_path = fs::path(result->session_path).lexically_normal();
  const auto inside = session_path.lexically_relative(out_dir.lexically_normal());
  if (!inside.empty() && *inside.begin() != "..") call.app->grants.allow_file(session_path);
  append_audit_record(AuditAction::ProToolsSession, out_dir, "Pro Tools session built from the bounce", 0,
                      std::nullopt);
  return json_result(*result);
}

}  // namespace

std::string protools_address() {
  if (const char* named = std::getenv("VORN_PROTOOLS_PORT"); named != nullptr) {
    const std::string_view text(named);
    std::uint16_t port = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), port);
    if (!text.empty() && ec == std::errc() && end == text.data() + text.size() && port != 0) {
      return fmt::format("127.0.0.1:{}", port);
    }
  }
  return std::string(ptsl::kProToolsAddress);
}

void register_pro_tools_commands(Dispatcher& dispatcher) {
  dispatcher.add({"pt_test_connection", RunsOn::Task, pt_test_connection, NoArgs{}, registers_when_queued(kTestJob)});
  dispatcher.add({"pt_build_session",
                  RunsOn::Task,
                  pt_build_session,
                  {"outDir", optional_arg("template"), "onEvent"},
                  registers_when_queued(kBuildJob)});
}

}  // namespace vorn::app
