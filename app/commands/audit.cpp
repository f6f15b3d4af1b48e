/*
 * Answers the page's two requests about the audit trail: one hands the selected entries back as
 * JSON, the other writes them to a file the user chose. Both read the same log and first turn the
 * query's folder into its full path, so both ask about a folder in the same form. Arguments and
 * paths are checked before anything is written, and the first failure ends the command with its
 * error.
 */
#include "app/commands/audit.hpp"

#include <cstdint>
#include <filesystem>
#include <limits>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/context.hpp"
#include "app/paths.hpp"
#include "app/store/audit.hpp"
#include "core/audit/exports.hpp"
#include "core/audit/trail.hpp"
#include "core/base/text.hpp"
#include "core/reports/branding_json.hpp"
#include "core/reports/dates.hpp"

namespace vorn::app {

namespace {

namespace fs = std::filesystem;

BodyResult audit_list(Call& call) {
  auto query = VORN_TRY(arg<audit::AuditQuery>(call, "query"));
  const fs::path log = VORN_TRY(audit_log_path());
  if (query.folder) query.folder = VORN_TRY(resolve_user_path(path_text(*query.folder)));
  return json_result(audit::collect_audit_trail(log, query));
}

BodyResult audit_export(Call& call) {
  auto query = VORN_TRY(arg<audit::AuditQuery>(call, "query"));
  auto path_arg = VORN_TRY(arg<std::string>(call, "path"));
  auto branding = VORN_TRY(arg<std::optional<reports::Branding>>(call, "branding"));
  auto offset_mins = VORN_TRY(arg<std::int32_t>(call, "offsetMins"));
  VORN_TRY(reports::check_offset_mins(offset_mins));
  // The page's clock over the years ([instant, offset from it on] pairs, earliest first): the entries of a trail lie
  // months apart, on both sides of a change for summer time, and each is dated by the offset of its own instant.
  const auto changes = VORN_TRY(arg<std::optional<std::vector<std::vector<std::int64_t>>>>(call, "offsetChanges"));
  std::vector<std::pair<std::int64_t, std::int32_t>> pairs;
  for (const auto& change : changes.value_or(std::vector<std::vector<std::int64_t>>{})) {
    // The size is tested first, so `change[1]` is read only when it exists, and the range before
    // the cast below, which would alter a larger value: [1000] and [1000, 3000000000] are both
    // refused, [1000, 60] passes.
    if (change.size() != 2 || change[1] < std::numeric_limits<std::int32_t>::min() ||
        change[1] > std::numeric_limits<std::int32_t>::max()) {
      return std::unexpected(message_error("Each change of the clock is an instant and an offset in minutes."));
    }
    pairs.emplace_back(change[0], static_cast<std::int32_t>(change[1]));
  }
  // Read before the next statement moves the pairs away. With [1000, 60], [2000, 120] it is 60,
  // and `offset_mins` then goes no further than its check.
  const std::int32_t before = pairs.empty() ? offset_mins : pairs.front().second;
  const auto clock = VORN_TRY(reports::clock_offsets(before, std::move(pairs)));
  const fs::path log = VORN_TRY(audit_log_path());
  const fs::path target = VORN_TRY(resolve_save_path(path_arg));
  VORN_TRY(refuse_read_only_target(target, "Couldn't save the audit trail: "));
  if (query.folder) query.folder = VORN_TRY(resolve_user_path(path_text(*query.folder)));
  const auto written =
      VORN_TRY(audit::export_audit_trail(log, query, target, branding.value_or(reports::Branding{}), clock));
  // Reached only once the export has succeeded, so a failed one grants nothing.
  call.app->grants.allow_file(target);
  return json_result(static_cast<std::uint64_t>(written));
}

}  // namespace

void register_audit_commands(Dispatcher& dispatcher) {
  dispatcher.add({"audit_list", RunsOn::Task, audit_list, {"query"}});
  dispatcher.add({"audit_export",
                  RunsOn::Task,
                  audit_export,
                  {"query", "path", optional_arg("branding"), "offsetMins", optional_arg("offsetChanges")}});
}

}  // namespace vorn::app
