/*
 * Answers the page's calls about studio profiles and the logo for reports. Each handler reads its
 * arguments by name, resolves any path among them and passes the work on to the profile, report or
 * audit code. No profile is kept here between calls, so a check or a save carries the whole
 * profile with it. VORN_TRY ends a handler at its first failure, before any later step runs.
 */
#include "app/commands/profiles.hpp"

#include <fmt/format.h>

#include <string>
#include <vector>

#include "app/paths.hpp"
#include "app/store/audit.hpp"
#include "core/base/result.hpp"
#include "core/profiles/profile_json.hpp"
#include "core/profiles/profiles.hpp"
#include "core/reports/branding.hpp"
#include "core/reports/branding_json.hpp"

namespace vorn::app {

namespace {

BodyResult profile_open(Call& call) {
  auto text = VORN_TRY(arg<std::string>(call, "path"));
  auto path = VORN_TRY(resolve_user_path(text));
  return json_result(VORN_TRY(profiles::read_studio_profile(path)));
}

BodyResult profile_check(Call& call) {
  const auto profile = VORN_TRY(arg<profiles::StudioProfile>(call, "profile"));
  // The two lists carry no labels: the page tells them apart by position, so the summary must stay
  // first.
  const std::vector<std::vector<std::string>> answer = {profiles::profile_summary(profile),
                                                        profiles::check_profile(profile)};
  return json_result(answer);
}

BodyResult profile_save(Call& call) {
  auto text = VORN_TRY(arg<std::string>(call, "path"));
  auto profile = VORN_TRY(arg<profiles::StudioProfile>(call, "profile"));
  // The extension goes on before the read-only check, so that the check looks at the very file the
  // next step writes, not at the name as typed.
  const auto target = profiles::with_profile_extension(VORN_TRY(resolve_save_path(text)));
  VORN_TRY(refuse_read_only_target(target, "Couldn't save the profile: "));
  VORN_TRY(profiles::write_studio_profile(target, profiles::normalise_profile(std::move(profile))));
  return null_result();
}

BodyResult profile_applied(Call& call) {
  const auto name = VORN_TRY(arg<std::string>(call, "name"));
  const auto revision = VORN_TRY(arg<std::uint32_t>(call, "revision"));
  // Applying a profile has no folder of its own, so the record is filed under the audit log's
  // folder. If the log's path can't be had, the command fails with nothing recorded.
  const auto log = VORN_TRY(audit_log_path());
  append_audit_record(AuditAction::ProfileApplied, log.parent_path(),
                      fmt::format("Studio profile \"{}\" (revision {}) applied", name, revision), 0, std::nullopt);
  return null_result();
}

BodyResult brand_logo(Call& call) {
  auto text = VORN_TRY(arg<std::string>(call, "path"));
  auto path = VORN_TRY(resolve_user_path(text));
  return json_result(VORN_TRY(reports::load_brand_logo(path)));
}

}  // namespace

void register_profile_commands(Dispatcher& dispatcher) {
  // Opening and saving touch the user's files, so they run as tasks rather than hold up the page's other calls.
  dispatcher.add({"profile_open", RunsOn::Task, profile_open, {"path"}});
  dispatcher.add({"profile_check", RunsOn::MainThread, profile_check, {"profile"}});
  // In order, so that of two saves to one path the later one is what stays in the file.
  dispatcher.add({"profile_save", RunsOn::TaskInOrder, profile_save, {"path", "profile"}});
  dispatcher.add({"profile_applied", RunsOn::TaskInOrder, profile_applied, {"name", "revision"}});
  dispatcher.add({"brand_logo", RunsOn::MainThread, brand_logo, {"path"}});
}

}  // namespace vorn::app
