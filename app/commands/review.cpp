#include "app/commands/review.hpp"

#include <algorithm>
#include <string>
#include <vector>

#include "app/context.hpp"
#include "app/paths.hpp"
#include "app/state/app_state.hpp"
#include "core/base/result.hpp"
#include "core/base/text.hpp"
#include "core/review/project_archive.hpp"
#include "core/review/project_archive_json.hpp"
#include "core/review/stem_set.hpp"
#include "core/review/stem_set_json.hpp"

namespace vorn::app {

namespace {

// The stored scan of the folder named by the call's `root`, copied out so that no lock is held while reviewing.
Result<std::pair<std::filesystem::path, std::vector<scan::Asset>>> stored_assets(Call& call) {
  auto root_text = VORN_TRY(arg<std::string>(call, "root"));
  auto root = VORN_TRY(resolve_user_path(root_text));
  auto assets = VORN_TRY(scan_results(call.app->state, root));
  return std::pair{std::move(root), std::move(assets)};
}

BodyResult review_session(Call& call) {
  auto stored = VORN_TRY(stored_assets(call));
  auto& assets = stored.second;
  // The review's order follows its input; the page lists findings file by file in path order.
  std::ranges::sort(assets, [](const scan::Asset& a, const scan::Asset& b) { return a.rel_path < b.rel_path; });
  return json_result(review::review_files(assets));
}

BodyResult review_archive(Call& call) {
  auto stored = VORN_TRY(stored_assets(call));
  // The project lying directly in the chosen folder is named after the folder.
  const std::string root_name = path_text(stored.first.filename());
  return json_result(review::review_project_folder(stored.second, root_name));
}

}  // namespace

void register_review_commands(Dispatcher& dispatcher) {
  dispatcher.add({"review_session", RunsOn::Task, review_session, {"root"}});
  dispatcher.add({"review_archive", RunsOn::Task, review_archive, {"root"}});
}

}  // namespace vorn::app
